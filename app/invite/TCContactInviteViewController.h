#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/contacts/Nodes.h"
#include "app/contacts/TCChosedContactView.h"
#include "app/contacts/TCContactResultViewController.h"
#include "app/contacts/TCContactService.h"
#include "app/contacts/TCEnterpriseTableView.h"
#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"

namespace platform {
class Button;
class ProgressHUD;
class TableViewCell;
}  // namespace platform
class TCPopupMenu;

// Chooses meeting invitees from the phone book and the enterprise directory and hands them
// to the opener; without selection it is the plain address book. It also offers the other
// ways to invite (WeChat, QQ, dialling a number).
//
// The screen works on its own copy of the opener's choice: the opener hears of a choice
// through `contactInviteBlock`, on a commit of at most 30 contacts, and, when it sets
// `choiceChangedBlock`, of the whole choice after every change made here, so that what was
// ticked stays with it when the screen is left by Back. Cancelling the search-only picker
// (shown instead of the lists while "showContacts" is off) hands nothing back. Sub-screens
// (the phone book under a directory, directory sub-units) work on copies too, and their
// commit adds to this screen's choice.
// The side menu opens it by name through TCScreenRegistry ("TCContactInviteViewController").
// Main thread only.
class TCContactInviteViewController : public TCBaseViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate,
                                      public platform::SearchResultsUpdating,
                                      public TCContactResultViewDelegate,
                                      public TCEnterpriseTableViewDelegate,
                                      public TCChosedContactViewDelegate,
                                      public TCContactInviteScreen {
 public:
  using ContactInviteBlock = std::function<void(const PersonCardList& chosen)>;
  static constexpr const char* kCellIdentifier = "cellID";
  static constexpr double kSearchBarHeight = 44;
  static constexpr double kHeaderRowHeight = 60;
  static constexpr double kStripHeight = 54;

  explicit TCContactInviteViewController(TCContactService& service = TCContactService::sharedContactService());
  std::string className() const override { return "TCContactInviteViewController"; }

  void initViews() override;
  void setUpContraint() override;
  void initService() override;

  // Set by the opener before the screen is shown.
  const std::optional<std::string>& strTitle() const { return strTitle_; }
  void setStrTitle(const std::string& t) override { strTitle_ = t; }
  // 0 the phone book, 1 the directory unit `node`, 2 the root unit when the user has a
  // directory, else the phone book.
  unsigned mode() const { return mode_; }
  void setMode(unsigned m) { mode_ = m; }
  bool showOther() const { return showOther_; }
  void setShowOther(bool s) override { showOther_ = s; }
  bool showCheck() const { return showCheck_; }
  void setShowCheck(bool s) override { showCheck_ = s; }
  const ContactInviteBlock& contactInviteBlock() const { return contactInviteBlock_; }
  void setContactInviteBlock(ContactInviteBlock b) { contactInviteBlock_ = std::move(b); }
  const ContactInviteBlock& choiceChangedBlock() const { return choiceChangedBlock_; }
  void setChoiceChangedBlock(ContactInviteBlock b) { choiceChangedBlock_ = std::move(b); }
  // The screen keeps a copy of the list.
  const PersonCardList& selectedPeople() const { return selectedPeople_; }
  void setSelectedPeople(const PersonCardList& people) { selectedPeople_ = people; }
  const NodesPtr& node() const { return node_; }
  void setNode(NodesPtr n) { node_ = std::move(n); }

  const TCContactService::Sections& arrDataSource() const { return *phoneBook_; }
  bool hasEnterprise() const { return hasEnterprise_; }
  // WeChat invitations are offered (other ways on and WeChat installed).
  bool showWX() const;

  const std::shared_ptr<platform::TableView>& tableViewMain() const { return tableViewMain_; }
  const std::shared_ptr<TCChosedContactView>& chosedContactView() const { return chosedContactView_; }
  const std::shared_ptr<TCEnterpriseTableView>& enterpriseTableView() const { return enterpriseTableView_; }
  const std::shared_ptr<TCContactResultViewController>& resultsTableViewController() const { return results_; }
  const std::shared_ptr<platform::SearchController>& searchController() const { return searchController_; }
  const std::shared_ptr<platform::Button>& btnOther() const { return btnOther_; }
  const std::shared_ptr<platform::TableViewCell>& wxRow() const { return wxRow_; }
  const std::shared_ptr<platform::TableViewCell>& contactRow() const { return contactRow_; }
  const std::shared_ptr<TCPopupMenu>& popupMenu() const { return popupMenu_; }
  const std::shared_ptr<platform::ProgressHUD>& HUD() const { return hud_; }

  // Own steps.
  void loadContact();
  void setupEnterpriseContacts(const NodesPtr& node);
  void reloadView();
  void addSeletcedContacts(const PersonCardList& contacts);
  void actionInvite();
  void acionWXInvite();
  void actionShowContact();
  std::shared_ptr<platform::View> tableViewHeader();

  // Delegates.
  void addSeletcedContact(const PersonCardPtr& contact) override;
  void didSelectContact(const PersonCardPtr& contact) override;
  void didSelectEnterpriseContact(const EnterpriseContactPtr& person) override;
  void didTapEnterpriseCheckBlock(const EnterpriseContactPtr& person) override;
  void didSelectNode(const NodesPtr& node) override;
  void didCommitChose() override;
  void didSelectedContact(const PersonCardPtr& contact) override;
  void updateSearchResultsForSearchController(platform::SearchController& controller) override;

  // The phone book.
  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView&, int section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(platform::TableView&) override;
  int tableViewSectionForSectionIndexTitleAtIndex(platform::TableView&, const std::string& title, int index) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  std::shared_ptr<TCContactInviteViewController> self();
  void showSearchOnlyPicker();
  void resetTableViewWithDelegate(const std::shared_ptr<TCEnterpriseTableView>& directory);
  void openSubScreen(const std::shared_ptr<TCContactInviteViewController>& sub);
  void showProgress(const std::string& text);
  void hideProgress();
  void dialled(const std::string& number);
  // The choice has changed here: the views follow, the opener hears of it.
  void choiceChanged();
  std::shared_ptr<platform::TableViewCell> headerRow(const std::string& title, const std::string& image,
                                                    double y, std::function<void(TCContactInviteViewController&)> tap);

  TCContactService& service_;
  std::optional<std::string> strTitle_;
  unsigned mode_ = 2;
  bool showOther_ = true;
  bool showCheck_ = true;
  ContactInviteBlock contactInviteBlock_;
  ContactInviteBlock choiceChangedBlock_;
  PersonCardList selectedPeople_;
  NodesPtr node_;
  // Shared with the load started at creation, which may end after the screen is gone.
  std::shared_ptr<TCContactService::Sections> phoneBook_ = std::make_shared<TCContactService::Sections>();
  std::shared_ptr<bool> phoneBookLoaded_ = std::make_shared<bool>(false);
  bool hasEnterprise_ = false;
  std::shared_ptr<TCEnterpriseTableView> enterpriseTableView_;
  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<TCChosedContactView> chosedContactView_;
  std::shared_ptr<platform::SearchController> searchController_;
  std::shared_ptr<TCContactResultViewController> results_;
  std::shared_ptr<platform::Button> btnOther_;
  std::shared_ptr<platform::TableViewCell> wxRow_, contactRow_;
  std::shared_ptr<TCPopupMenu> popupMenu_;
  std::shared_ptr<platform::ProgressHUD> hud_;
};
