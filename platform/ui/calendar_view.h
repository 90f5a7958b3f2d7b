#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/date_format.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace platform {

class CalendarManager;

// Gregorian arithmetic of a calendar facility, in one time zone (the phone's unless given).
class CalendarDateHelper {
 public:
  explicit CalendarDateHelper(std::string zoneId = {});
  const std::string& zoneId() const { return zone_; }
  const Calendar& calendar() const { return calendar_; }

  Date addToDateMonths(Date date, int months) const { return calendar_.addMonths(date, months); }
  Date addToDateWeeks(Date date, int weeks) const { return calendar_.addDays(date, 7 * weeks); }
  Date addToDateDays(Date date, int days) const { return calendar_.addDays(date, days); }
  bool dateSameDay(Date a, Date b) const { return calendar_.daysBetween(a, b) == 0; }
  // Both ends included.
  static bool dateIsBetween(Date date, Date from, Date to) { return from <= date && date <= to; }
  // Midnight of the calendar's first weekday on or before `date`.
  Date firstDayOfWeek(Date date) const;

 private:
  std::string zone_;
  Calendar calendar_;
};

enum class CalendarWeekDayFormat { Single, Short, Full };

struct CalendarSettings {
  // One week per page, paged by week; otherwise a month per page (not offered here).
  bool weekModeEnabled = true;
  CalendarWeekDayFormat weekDayFormat = CalendarWeekDayFormat::Short;
};

// One day of the strip: a round background (circle), the day number, a dot under it.
// Touching it tells the manager. Main thread only.
class CalendarDayView : public View {
 public:
  CalendarDayView();
  std::string kind() const override { return "CalendarDayView"; }
  std::string displayText() const override { return textLabel_->text(); }

  Date date() const { return date_; }
  void setDate(Date date, const CalendarManager& manager);
  std::shared_ptr<View> circleView() const { return circle_; }
  std::shared_ptr<View> dotView() const { return dot_; }
  std::shared_ptr<Label> textLabel() const { return textLabel_; }
  // Circle and dot diameters as parts of the cell's short side.
  double circleRatio() const { return circleRatio_; }
  void setCircleRatio(double r) { circleRatio_ = r; setNeedsLayout(); }
  double dotRatio() const { return dotRatio_; }
  void setDotRatio(double r) { dotRatio_ = r; setNeedsLayout(); }

  void setManager(std::weak_ptr<CalendarManager> m) { manager_ = std::move(m); }
  void layoutSubviews() override;

 private:
  Date date_{};
  std::shared_ptr<View> circle_, dot_;
  std::shared_ptr<Label> textLabel_;
  double circleRatio_ = 0.9;
  double dotRatio_ = 1.0 / 9;
  std::weak_ptr<CalendarManager> manager_;
};

// The row of weekday names over a page, from the manager's first weekday.
class CalendarWeekDayView : public View {
 public:
  CalendarWeekDayView();
  std::string kind() const override { return "CalendarWeekDayView"; }
  const std::vector<std::shared_ptr<Label>>& dayViews() const { return labels_; }
  // Fills the names in the manager's format and locale (short names in upper case).
  void reload(const CalendarManager& manager);
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<Label>> labels_;
};

// One page of the strip: the weekday row over one week of days.
class CalendarPageView : public View {
 public:
  std::string kind() const override { return "CalendarPageView"; }
  Date date() const { return date_; }
  const std::vector<std::shared_ptr<CalendarDayView>>& dayViews() const { return days_; }
  std::shared_ptr<CalendarWeekDayView> weekDayView() const { return weekDay_; }
  void load(Date date, CalendarManager& manager);
  void layoutSubviews() override;

 private:
  Date date_{};
  std::shared_ptr<CalendarWeekDayView> weekDay_;
  std::vector<std::shared_ptr<CalendarDayView>> days_;
};

// The week strip: pages of one week that a horizontal drag turns one at a time. Before a
// neighbouring page is offered, the manager's delegate says whether its date may be shown.
class CalendarContentView : public ScrollView, public ScrollViewDelegate {
 public:
  CalendarContentView();
  std::string kind() const override { return "CalendarContentView"; }

  // The page on show (the manager's date's week).
  std::shared_ptr<CalendarPageView> currentPage() const { return pages_[1]; }
  // Previous, current and next; a neighbour not offered is hidden.
  std::vector<std::shared_ptr<CalendarPageView>> pages() const { return {pages_[0], pages_[1], pages_[2]}; }
  // Whether a neighbouring page is offered to a drag.
  bool hasPreviousPage() const { return hasPrevious_; }
  bool hasNextPage() const { return hasNext_; }
  // Turn the page as a drag would; false when the neighbour is not offered.
  bool loadNextPageWithAnimation();
  bool loadPreviousPageWithAnimation();

  void setManager(const std::shared_ptr<CalendarManager>& manager);
  // Rebuilds the three pages around the manager's date.
  void reloadPages();
  void layoutSubviews() override;
  void scrollViewDidEndDecelerating(ScrollView&) override;

 private:
  void placePages();

  std::weak_ptr<CalendarManager> manager_;
  std::shared_ptr<CalendarPageView> pages_[3];  // previous, current, next
  bool hasPrevious_ = false, hasNext_ = false;
};

// The title band: one item per page (previous, current, next), the current one in the
// middle of a centred area that takes `contentRatio` of the band's width.
class CalendarMenuView : public View {
 public:
  CalendarMenuView();
  std::string kind() const override { return "CalendarMenuView"; }
  double contentRatio() const { return contentRatio_; }
  void setContentRatio(double r) { contentRatio_ = r; setNeedsLayout(); }
  // Null before the manager builds them.
  std::shared_ptr<View> previousItem() const { return items_[0]; }
  std::shared_ptr<View> currentItem() const { return items_[1]; }
  std::shared_ptr<View> nextItem() const { return items_[2]; }

  void setManager(const std::shared_ptr<CalendarManager>& manager);
  // Refills the items with the dates of the pages around the manager's date.
  void reloadItems();
  void layoutSubviews() override;

 private:
  std::weak_ptr<CalendarManager> manager_;
  std::shared_ptr<View> items_[3];
  double contentRatio_ = 1;
};

// What the owner of a calendar decides. Every operation is optional.
class CalendarDelegate {
 public:
  virtual ~CalendarDelegate() = default;
  // Decorates a day cell; called for every day on the pages whenever they load or reload.
  virtual void calendarPrepareDayView(CalendarManager&, CalendarDayView&) {}
  virtual void calendarDidTouchDayView(CalendarManager&, CalendarDayView&) {}
  // Whether a page whose date is `date` may be offered.
  virtual bool calendarCanDisplayPageWithDate(CalendarManager&, Date) { return true; }
  virtual void calendarDidLoadNextPage(CalendarManager&) {}
  virtual void calendarDidLoadPreviousPage(CalendarManager&) {}
  // A title item; null gives a centred label.
  virtual std::shared_ptr<View> calendarBuildMenuItemView(CalendarManager&) { return nullptr; }
  // Fills a title item for a page date; the default writes "MMMM yyyy" into a label.
  virtual void calendarPrepareMenuItemViewDate(CalendarManager&, View& item, Date date);
  // The weekday row of a page; null gives the plain one.
  virtual std::shared_ptr<CalendarWeekDayView> calendarBuildWeekDayView(CalendarManager&) { return nullptr; }
};

// Drives a title band and a week strip: holds the settings, the date of the page on show
// and the calendar arithmetic, and calls back its delegate. Make it with make_shared.
// Main thread only.
class CalendarManager : public std::enable_shared_from_this<CalendarManager> {
 public:
  CalendarManager();

  void setDelegate(std::weak_ptr<CalendarDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<CalendarDelegate> delegate() const { return delegate_.lock(); }
  CalendarSettings& settings() { return settings_; }
  const CalendarSettings& settings() const { return settings_; }
  const CalendarDateHelper& dateHelper() const { return helper_; }
  // The locale names and titles are written in (the phone's).
  const std::string& localeId() const { return locale_; }

  void setMenuView(const std::shared_ptr<CalendarMenuView>& menu);
  std::shared_ptr<CalendarMenuView> menuView() const { return menu_; }
  void setContentView(const std::shared_ptr<CalendarContentView>& content);
  std::shared_ptr<CalendarContentView> contentView() const { return content_; }

  // The page on show is the week of `date`.
  void setDate(Date date);
  Date date() const { return date_; }
  // Decorates every day on the pages again.
  void reload();

  // From the views.
  void didTouchDayView(CalendarDayView& day);
  bool canDisplayPageWithDate(Date date);
  void didLoadPage(bool next, Date newDate);
  void prepareDayView(CalendarDayView& day);

 private:
  std::weak_ptr<CalendarDelegate> delegate_;
  CalendarSettings settings_;
  CalendarDateHelper helper_;
  std::string locale_;
  std::shared_ptr<CalendarMenuView> menu_;
  std::shared_ptr<CalendarContentView> content_;
  Date date_{};
};

}  // namespace platform
