#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/meetings/TCCalendarView.h"
#include "app/meetings/TCMeetingInfo.h"
#include "app/uikit/TCBaseView.h"
#include "platform/ui/table_view.h"

namespace platform {
class RefreshHeader;
}  // namespace platform

// Told which meeting the user tapped.
class TCScheduleListViewDelegate {
 public:
  virtual ~TCScheduleListViewDelegate() = default;
  virtual void didSelectMeetingInfo(const TCMeetingInfo& info) = 0;
};

// The signed-in user's meetings day by day: the calendar as the table's header, the chosen
// day's meetings as a timeline below it (today's until a day is touched), the empty view
// "暂无会议" when the day has none. Loads the calendar's range once when built and again on
// every pull. Make it with BaseView::make. Main thread only.
class TCScheduleListView : public TCBaseView,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate,
                           public TCCalendarProtocol {
 public:
  static constexpr const char* kCellIdentifier = "TCScheduleTableViewCellIdentifier";
  static constexpr double kCalendarHeight = 125;
  static constexpr double kEstimatedRowHeight = 900;
  static constexpr double kSeparatorLeft = 80;

  std::string kind() const override { return "TCScheduleListView"; }

  void initViews() override;
  void initService() override;
  void requestData();
  // The pull-to-refresh action.
  void loadNewData();
  void reloadDayData();
  void didSelectDay(platform::Date date) override;

  // Absent until the first successful load.
  const std::optional<std::vector<TCMeetingInfo>>& arrDataSource() const { return arrDataSource_; }
  std::shared_ptr<TCCalendarView> calendarView() const { return calendarView_; }
  std::shared_ptr<platform::View> viewNull() const { return viewNull_; }
  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  std::shared_ptr<platform::RefreshHeader> refreshHeader() const { return refreshHeader_; }
  void setDelegate(std::weak_ptr<TCScheduleListViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TCScheduleListViewDelegate> delegate() const { return delegate_.lock(); }

  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  double tableViewEstimatedHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return kEstimatedRowHeight;
  }
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 private:
  void setupTableViewMain();
  void setNullView();
  void setUpContraint();
  void endRefreshing();
  const TCMeetingInfo* meetingAt(platform::IndexPath ip) const;

  std::optional<std::vector<TCMeetingInfo>> arrDataSource_;
  std::shared_ptr<TCCalendarView> calendarView_;
  std::shared_ptr<platform::View> viewNull_;
  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<platform::RefreshHeader> refreshHeader_;
  std::weak_ptr<TCScheduleListViewDelegate> delegate_;
};
