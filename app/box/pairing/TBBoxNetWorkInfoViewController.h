/*
 * Lets one page act as both data source and delegate of its own table. viewDidLoad creates the
 * table, and the overrides then answer its questions about count, cells and heights without any
 * state of their own. The table pointer is the only member.
 */
#pragma once

#include <memory>
#include <string>

#include "app/box/pairing/TBSettingController.h"

// The box's network configuration as it last reported it: five read-only rows from the
// box-side cache. Main thread only.
class TBBoxNetWorkInfoViewController : public TBSettingController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate {
 public:
  // viewDidLoad registers the cell class under this name and the cell callback dequeues by it, so
  // both must use the same constant.
  static constexpr const char* kCellIdentifier = "netCellID";

  std::string className() const override { return "TBBoxNetWorkInfoViewController"; }

  void viewDidLoad() override;
  void dismissSelf() override;

  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  double tableViewHeightForFooterInSection(platform::TableView& table, int section) override;

  // Null until viewDidLoad has run.
  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }

 private:
  std::shared_ptr<platform::TableView> settingTableView_;
};
