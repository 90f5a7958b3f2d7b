#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/contacts/TCChosedContactView.h"
#include "app/contacts/TCContactService.h"
#include "app/contacts/TCDirectorySearch.h"
#include "app/uikit/TCBaseViewController.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"

// The invitee picker of accounts that are not shown the contact lists: the user searches
// the enterprise directory by name, ticks people (gathered in the strip, which rides on the
// keyboard) and commits with the strip's invite button. The phone's address book is never
// read. The picker works on a copy of the opener's selection: a commit hands the copy back,
// a cancel hands back nothing. Main thread only.
class TCUnshowContactSearchViewController : public TCBaseViewController,
                                            public platform::SearchBarDelegate,
                                            public platform::TableViewDataSource,
                                            public platform::TableViewDelegate,
                                            public TCChosedContactViewDelegate {
 public:
  // The chosen contacts on a commit; nothing on a cancel.
  using ContactInviteBlock = std::function<void(std::optional<PersonCardList> chosen)>;
  using Row = std::variant<std::monostate, PersonCardPtr, EnterpriseContactPtr>;
  static constexpr const char* kCellIdentifier = "cellID";
  static constexpr const char* kSearchLimit = "60";
  static constexpr std::size_t kMaxInvitees = 30;
  static constexpr double kHeaderHeight = 54;
  static constexpr const char* kFirmHeaderResource = "default.bundle/files/FirmHeader.plist";

  explicit TCUnshowContactSearchViewController(
      TCContactService& service = TCContactService::sharedContactService(),
      platform::SettingsStore& store = platform::SettingsStore::standard());
  ~TCUnshowContactSearchViewController() override;
  std::string className() const override { return "TCUnshowContactSearchViewController"; }

  void initViews() override;
  void setUpContraint() override;
  void initService() override;

  // A copy of the opener's selection to work on.
  void setSelectedPeople(PersonCardList people) { selectedPeople_ = std::move(people); }
  const PersonCardList& selectedPeople() const { return selectedPeople_; }
  void setContactInviteBlock(ContactInviteBlock block) { contactInviteBlock_ = std::move(block); }

  // Shows the alert of a choice over the invitee limit on `screen` and answers true when
  // `count` is over it; false (nothing shown) otherwise.
  static bool refuseOverLimit(platform::ViewController& screen, std::size_t count);

  void searchEnterpriseContactKeyWord(const std::string& text);
  void reloadView();
  void addSeletcedContact(const PersonCardPtr& contact);
  void actionCancel();
  Row contactForRowAtIndexPath(platform::IndexPath ip) const;
  // Whether the firm header and the empty-state hint are shown.
  bool showsEmptyState() const;

  const std::shared_ptr<platform::SearchBar>& searchBar() const { return searchBar_; }
  const std::shared_ptr<platform::TableView>& tableViewMain() const { return tableViewMain_; }
  const std::shared_ptr<platform::View>& viewNull() const { return viewNull_; }
  const std::shared_ptr<TCChosedContactView>& chosedContactView() const { return chosedContactView_; }
  // The strip's bottom offset from the view's bottom (minus the keyboard's height while up).
  double stripBottomOffset() const;

  // Search bar.
  void searchBarTextDidChange(platform::SearchBar&, const std::string& text) override;
  void searchBarSearchButtonClicked(platform::SearchBar&) override;
  // Table.
  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView&, int section) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void scrollViewWillBeginDragging(platform::ScrollView&) override;
  // Strip.
  void didCommitChose() override;
  void didSelectedContact(const PersonCardPtr& contact) override;

 private:
  std::shared_ptr<platform::View> tableViewHeader();
  void setNullView();
  void moveStrip(double offset);
  void dismissThen(std::optional<PersonCardList> chosen);

  TCDirectorySearch search_;
  std::shared_ptr<platform::SearchBar> searchBar_;
  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<platform::View> viewNull_;
  std::shared_ptr<TCChosedContactView> chosedContactView_;
  std::shared_ptr<platform::LayoutConstraint> stripBottom_;
  PersonCardList contacts_;  // the phone section: always empty here
  std::optional<std::vector<EnterpriseContactPtr>> enterprise_;
  PersonCardList selectedPeople_;
  ContactInviteBlock contactInviteBlock_;
};
