#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/contacts/TCContactService.h"
#include "app/contacts/TCDirectorySearch.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

// The host of the search results: it keeps the selection and decides what a tick or a tap
// does.
class TCContactResultViewDelegate {
 public:
  virtual ~TCContactResultViewDelegate() = default;
  virtual void addSeletcedContact(const PersonCardPtr&) {}
  virtual void didSelectContact(const PersonCardPtr&) {}
  virtual void didSelectEnterpriseContact(const EnterpriseContactPtr&) {}
};

// The results of a contact search: the matching phone contacts (section 0, handed in by the
// host) and the directory people the server finds for the same text (section 1, at most 10).
// Only the reply to the latest text is applied. Main thread only.
class TCContactResultViewController : public platform::ViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate {
 public:
  using Row = std::variant<std::monostate, PersonCardPtr, EnterpriseContactPtr>;
  static constexpr const char* kCellIdentifier = "cellID";
  static constexpr const char* kSearchLimit = "10";

  explicit TCContactResultViewController(TCContactService& service = TCContactService::sharedContactService(),
                                         platform::SettingsStore& store = platform::SettingsStore::standard());
  std::string className() const override { return "TCContactResultViewController"; }
  void viewDidLoad() override;

  void setSelectedPeople(PersonCardList people) { selectedPeople_ = std::move(people); }
  const PersonCardList& selectedPeople() const { return selectedPeople_; }
  void setContactDataSource(PersonCardList contacts);
  const PersonCardList& contactDataSource() const { return contactDataSource_; }
  void searchEnterpriseContactKeyWord(const std::string& text);
  // The person objects of a search reply.
  void prepareDataSource(const nlohmann::json& people);
  Row contactForRowAtIndexPath(platform::IndexPath ip) const;

  bool showCheck() const { return showCheck_; }
  void setShowCheck(bool s) { showCheck_ = s; }
  std::shared_ptr<TCContactResultViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCContactResultViewDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::optional<std::vector<EnterpriseContactPtr>>& enterpriseContacts() const { return enterprise_; }

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView&, int section) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  void reload();

  TCDirectorySearch search_;
  std::shared_ptr<platform::TableView> tableView_;
  std::optional<PersonCardList> contacts_;
  std::optional<std::vector<EnterpriseContactPtr>> enterprise_;
  PersonCardList contactDataSource_;
  PersonCardList selectedPeople_;
  bool showCheck_ = false;
  std::weak_ptr<TCContactResultViewDelegate> delegate_;
};
