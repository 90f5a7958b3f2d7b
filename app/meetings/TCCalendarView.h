#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/uikit/TCBaseView.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/calendar_view.h"

// Told which day the user touched.
class TCCalendarProtocol {
 public:
  virtual ~TCCalendarProtocol() = default;
  virtual void didSelectDay(platform::Date date) = 0;
};

// The schedule list's header: the month title band over a one-week strip paging by week
// within one month either side of the moment it was built, today's circle outlined, the
// touched day's filled, a dot under the other days that have meetings. Make it with
// BaseView::make. Main thread only.
class TCCalendarView : public TCBaseView, public platform::CalendarDelegate {
 public:
  static constexpr double kBandHeight = 50;
  static constexpr double kStripBottomGap = 7;

  std::string kind() const override { return "TCCalendarView"; }

  void initViews() override;
  void setUpContraint();
  // Today and the range: one calendar month before and after, at today's time of day.
  void createMinAndMaxDate();
  // Redecorates the days on the strip.
  void relodDate();
  bool haveEventForDay(platform::Date date) const;
  // The day keys' "yyyy-MM-dd", one for the whole process.
  static const platform::DateFormatter& dateFormatter();

  platform::Date todayDate() const { return todayDate_; }
  platform::Date minDate() const { return minDate_; }
  platform::Date maxDate() const { return maxDate_; }
  std::optional<platform::Date> dateSelected() const { return dateSelected_; }
  const nlohmann::json& eventsByDate() const { return eventsByDate_; }
  void setEventsByDate(nlohmann::json events) { eventsByDate_ = std::move(events); }

  std::shared_ptr<platform::CalendarMenuView> calendarMenuView() const { return calendarMenuView_; }
  std::shared_ptr<platform::CalendarContentView> calendarContentView() const { return calendarContentView_; }
  std::shared_ptr<platform::CalendarManager> calendarManager() const { return calendarManager_; }
  void setDelegate(std::weak_ptr<TCCalendarProtocol> d) { delegate_ = std::move(d); }
  std::shared_ptr<TCCalendarProtocol> delegate() const { return delegate_.lock(); }

  // The facility's questions.
  void calendarPrepareDayView(platform::CalendarManager&, platform::CalendarDayView& day) override;
  void calendarDidTouchDayView(platform::CalendarManager&, platform::CalendarDayView& day) override;
  bool calendarCanDisplayPageWithDate(platform::CalendarManager&, platform::Date date) override;
  std::shared_ptr<platform::View> calendarBuildMenuItemView(platform::CalendarManager&) override;
  void calendarPrepareMenuItemViewDate(platform::CalendarManager&, platform::View& item, platform::Date date) override;
  std::shared_ptr<platform::CalendarWeekDayView> calendarBuildWeekDayView(platform::CalendarManager&) override;

 private:
  platform::Date todayDate_{}, minDate_{}, maxDate_{};
  std::optional<platform::Date> dateSelected_;
  nlohmann::json eventsByDate_ = nlohmann::json::object();
  std::shared_ptr<platform::CalendarMenuView> calendarMenuView_;
  std::shared_ptr<platform::CalendarContentView> calendarContentView_;
  std::shared_ptr<platform::CalendarManager> calendarManager_;
  std::weak_ptr<TCCalendarProtocol> delegate_;
};
