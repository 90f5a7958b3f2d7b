#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "app/box/conference/TBConfInfo.h"
#include "app/box/control/TBCommonViewController.h"
#include "platform/ui/table_view.h"

class TBConfAttendeeListViewController;

// The details of the box's conference from the meeting server (title, host, time and both
// passcodes) and the number of its attendees from the model, whose row opens their names.
// Presented over the box container by its side panel, which sets `refresh` at each opening:
// the details are asked for again only then, not when coming back from the names list.
// Main thread only.
class TBConfInfoViewController : public TBCommonViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
 public:
  static constexpr const char* kTitleCellIdentifier = "ConfTitle_CellIdentifier";
  static constexpr const char* kDetailCellIdentifier = "ConfDetail_CellIdentifier";
  static constexpr const char* kAttendeesCellIdentifier = "confAttendees_CellIdentifier";

  std::string className() const override { return "TBConfInfoViewController"; }

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void dismissSelf() override;
  void onRefreshAllAttendeeList() override;

  bool refresh() const { return refresh_; }
  void setRefresh(bool refresh) { refresh_ = refresh; }
  // Asks for the details of the box's conference; a reply fills the record and the rows.
  void refreshAllData();

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  std::shared_ptr<TBConfInfo> confInfo() const { return confInfo_; }
  std::shared_ptr<TBConfAttendeeListViewController> confAttendeeListViewController() const {
    return confAttendeeListViewController_;
  }

  int numberOfSectionsInTableView(platform::TableView& table) override;
  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 private:
  void onMeetingInfo(const nlohmann::json& result);
  void onMeetingInfoFailed(const FailureRecord& failure);

  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<TBConfInfo> confInfo_;
  std::shared_ptr<TBConfAttendeeListViewController> confAttendeeListViewController_;
  bool refresh_ = false;
};
