#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/box/control/TBCommonViewController.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "platform/ui/table_view.h"

// The names of everybody in the box's conference, as the model's attendee table yields
// them (unsorted). A snapshot taken at each appearance and at each join or leave of someone
// else while shown; scrolled to the top whenever it comes and goes. Pushed by the conference
// information. Main thread only.
class TBConfAttendeeListViewController : public TBCommonViewController,
                                         public platform::TableViewDataSource,
                                         public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "attendee_cellIdentifier";

  std::string className() const override { return "TBConfAttendeeListViewController"; }

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dismissSelf() override;
  void onRefreshAllAttendeeList() override;

  // A new snapshot of the attendee records, then the table reloads.
  void refreshAllData();
  void refreshAttendeeListTableView();

  std::shared_ptr<platform::TableView> attendeeListTableView() const { return attendeeListTableView_; }
  const std::vector<std::shared_ptr<CConfUserInfo>>& arrayAttendeeList() const { return arrayAttendeeList_; }

  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 private:
  std::shared_ptr<platform::TableView> attendeeListTableView_;
  std::vector<std::shared_ptr<CConfUserInfo>> arrayAttendeeList_;
};
