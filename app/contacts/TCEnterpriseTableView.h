#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/contacts/TCContactService.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/table_view.h"

// The screen that shows a directory unit.
class TCEnterpriseTableViewDelegate {
 public:
  virtual ~TCEnterpriseTableViewDelegate() = default;
  virtual void didSelectNode(const NodesPtr&) {}
  virtual void didSelectEnterpriseContact(const EnterpriseContactPtr&) {}
  virtual void didTapEnterpriseCheckBlock(const EnterpriseContactPtr&) {}
};

// What serves a table one directory unit: it loads the unit, keeps the people (section 0)
// and sub-units (section 1), ticks the people its owner has chosen and reports taps. No
// sections until the first successful load; a failed load changes nothing. One instance
// serves one unit. Main thread only.
class TCEnterpriseTableView : public platform::TableViewDataSource,
                              public platform::TableViewDelegate,
                              public std::enable_shared_from_this<TCEnterpriseTableView> {
 public:
  using Row = std::variant<std::monostate, EnterpriseContactPtr, NodesPtr>;
  static constexpr const char* kContactCellIdentifier = "contactCellIdentifier";
  static constexpr const char* kNodeCellIdentifier = "nodeCellIdentifier";
  static constexpr double kHeaderHeight = 40;

  explicit TCEnterpriseTableView(TCContactService& service = TCContactService::sharedContactService(),
                                 platform::SettingsStore& store = platform::SettingsStore::standard());

  // Loads `node`; `comple` gets the reply's result after the lists are stored.
  void requestNodeIdCompleBlockNgBlock(const NodesPtr& node, std::function<void(const nlohmann::json&)> comple,
                                       TCContactService::NgBlock ng);
  // Stores the records of a reply's directory object (the lists "nodes" and "contacts").
  void prepareDataSource(const nlohmann::json& directory);
  Row contactForRowAtIndexPath(platform::IndexPath ip) const;

  // Nothing before the first successful load.
  const std::optional<TCDirectoryUnit>& dataSource() const { return dataSource_; }
  const NodesPtr& node() const { return node_; }
  void setNode(NodesPtr n) { node_ = std::move(n); }
  bool showCheck() const { return showCheck_; }
  void setShowCheck(bool s) { showCheck_ = s; }
  const PersonCardList& selectedPeople() const { return selectedPeople_; }
  void setSelectedPeople(PersonCardList people) { selectedPeople_ = std::move(people); }
  std::shared_ptr<TCEnterpriseTableViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCEnterpriseTableViewDelegate> d) { delegate_ = std::move(d); }

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView&, int section) override;
  double tableViewHeightForHeaderInSection(platform::TableView&, int section) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  TCContactService& service_;
  platform::SettingsStore& store_;
  std::optional<TCDirectoryUnit> dataSource_;
  NodesPtr node_;
  bool showCheck_ = false;
  PersonCardList selectedPeople_;
  std::weak_ptr<TCEnterpriseTableViewDelegate> delegate_;
};
