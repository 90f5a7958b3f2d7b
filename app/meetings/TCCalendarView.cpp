/*
 * Shows a week strip under a month title and reports the day that is touched. The calendar manager
 * drives it: it calls back to build and fill the title, to decorate each day and to ask whether a
 * page may be shown. Those answers depend on the chosen day, the events by date and the limits set
 * by createMinAndMaxDate. A touch stores the day, animates its circle, redecorates the strip and
 * tells the delegate. New events appear only when the days are prepared again, so relodDate has to
 * follow setEventsByDate.
 */
#include "app/meetings/TCCalendarView.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/current_date.h"
#include "platform/ui/layout_constraint.h"

using platform::LayoutAttribute;
using platform::ViewAttribute;

namespace {
// The titles' "MMMM yyyy", one for the whole process, in the zone and locale of the first
// calendar that asks.
const platform::DateFormatter& titleFormatter(const platform::CalendarManager& manager) {
  static const platform::DateFormatter formatter("MMMM yyyy", manager.dateHelper().zoneId(), manager.localeId());
  return formatter;
}
}  // namespace

// Whoever fills eventsByDate_ has to build its keys in this format and zone; otherwise a meeting
// near midnight would be marked on the neighbouring day. The fifth of March gives a key ending in
// 03-05. The zone and locale are those in force at the first call.
const platform::DateFormatter& TCCalendarView::dateFormatter() {
  static const platform::DateFormatter formatter("yyyy-MM-dd", platform::defaultTimeZone(), platform::defaultLocale());
  return formatter;
}

void TCCalendarView::initViews() {
  TCBaseView::initViews();
  setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  calendarMenuView_ = std::make_shared<platform::CalendarMenuView>();
  calendarContentView_ = std::make_shared<platform::CalendarContentView>();
  calendarManager_ = std::make_shared<platform::CalendarManager>();
  calendarManager_->setDelegate(std::static_pointer_cast<TCCalendarView>(shared_from_this()));
  // Needs the manager for its date helper, and has to come before setDate because
  // calendarCanDisplayPageWithDate reads the limits.
  createMinAndMaxDate();
  calendarMenuView_->setContentRatio(0.75);
  calendarManager_->settings().weekDayFormat = platform::CalendarWeekDayFormat::Short;
  calendarManager_->settings().weekModeEnabled = true;
  addSubview(calendarMenuView_);
  addSubview(calendarContentView_);
  calendarManager_->setMenuView(calendarMenuView_);
  calendarManager_->setContentView(calendarContentView_);
  // Comes after the delegate, settings and both views are in place, so the first page is built
  // with all of them.
  calendarManager_->setDate(platform::currentDate());
  setUpContraint();
}

void TCCalendarView::setUpContraint() {
  platform::makeConstraints(calendarMenuView_, [&](platform::ConstraintMaker& m) {
    m.top().left().right().equalTo(sharedSelf());
    m.height().equalTo(kBandHeight);
  });
  platform::makeConstraints(calendarContentView_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{calendarMenuView_, LayoutAttribute::Bottom});
    m.left().right().equalTo(sharedSelf());
    // The strip takes what is left of the height: a view 120 high leaves 120 - 50 - 7 = 63 for the
    // days.
    m.bottom().equalTo(sharedSelf()).offset(-kStripBottomGap);
  });
}

void TCCalendarView::createMinAndMaxDate() {
  const auto& helper = calendarManager_->dateHelper();
  // The limits are computed from this one moment and do not move with the clock: a view kept past
  // midnight has its old range until this runs again. The outline of today, in contrast, is worked
  // out afresh for each day prepared.
  todayDate_ = platform::currentDate();
  minDate_ = helper.addToDateMonths(todayDate_, -1);
  maxDate_ = helper.addToDateMonths(todayDate_, 1);
}

void TCCalendarView::relodDate() { calendarManager_->reload(); }

bool TCCalendarView::haveEventForDay(platform::Date date) const {
  const auto it = eventsByDate_.find(dateFormatter().format(date));
  // A missing key, a value that is not an array and an empty array all count as no meetings. find
  // also returns end when the JSON is not an object, so a null value gives no dots.
  return it != eventsByDate_.end() && it->is_array() && !it->empty();
}

void TCCalendarView::calendarPrepareDayView(platform::CalendarManager& manager, platform::CalendarDayView& day) {
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const auto main = theme.getAppMainColor();
  const auto& helper = manager.dateHelper();
  auto circle = day.circleView();
  auto dot = day.dotView();
  auto number = day.textLabel();
  dot->setBackgroundColor(main);
  const bool today = helper.dateSameDay(day.date(), platform::currentDate());
  // Cells are reused from day to day: every look is set each time.
  circle->layer().borderWidth = 0;
  // Today is tested before the selection, so touching today keeps the outlined look and does not
  // fill the circle.
  if (today) {
    circle->setHidden(false);
    circle->setBackgroundColor(platform::Color::whiteColor());
    circle->layer().borderWidth = 0.5;
    circle->layer().borderColor = main;
    number->setTextColor(main);
  } else if (dateSelected_ && helper.dateSameDay(day.date(), *dateSelected_)) {
    circle->setHidden(false);
    circle->setBackgroundColor(main);
    // White replaces the main colour set above, because the dot would vanish against the filled
    // circle.
    dot->setBackgroundColor(platform::Color::whiteColor());
    number->setTextColor(platform::Color::whiteColor());
  } else {
    circle->setHidden(true);
    number->setTextColor(platform::Color::black());
  }
  // Today shows no dot even when it has meetings.
  dot->setHidden(today || !haveEventForDay(day.date()));
}

void TCCalendarView::calendarDidTouchDayView(platform::CalendarManager&, platform::CalendarDayView& day) {
  // Stored before the transition starts, so that the reload inside it already draws this day as
  // selected.
  dateSelected_ = day.date();
  auto circle = day.circleView();
  // Shrinks the circle to a tenth so that the transition can grow it back to full size over 0.3
  // seconds.
  circle->setTransform(platform::Transform::scale(0.1, 0.1));
  // The block may run after the view or the circle has gone, so each is held weakly and checked on
  // its own.
  std::weak_ptr<platform::View> weakCircle = circle;
  std::weak_ptr<platform::View> weakSelf = weak_from_this();
  platform::View::transitionWithView(&day, 0.3, [weakCircle, weakSelf] {
    if (auto c = weakCircle.lock()) c->setTransform(platform::Transform::identity());
    if (auto self = std::static_pointer_cast<TCCalendarView>(weakSelf.lock())) self->relodDate();
  });
  // Told on each touch, including a repeated one on the day already selected.
  if (auto d = delegate()) d->didSelectDay(*dateSelected_);
}

bool TCCalendarView::calendarCanDisplayPageWithDate(platform::CalendarManager&, platform::Date date) {
  // Keeps paging within the stored limits; a date outside them gets no page.
  return platform::CalendarDateHelper::dateIsBetween(date, minDate_, maxDate_);
}

// Makes the title label without text; calendarPrepareMenuItemViewDate fills it in for each page's
// date.
std::shared_ptr<platform::View> TCCalendarView::calendarBuildMenuItemView(platform::CalendarManager&) {
  auto label = std::make_shared<platform::Label>(platform::Rect());
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setTextColor(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  label->setFont(platform::Font::fontWithNameSize("Avenir-Medium", 16));
  return label;
}

void TCCalendarView::calendarPrepareMenuItemViewDate(platform::CalendarManager& manager, platform::View& item,
                                                     platform::Date date) {
  // The manager passes the item as a plain View, so its type is checked; anything but a label is
  // left untouched.
  if (auto* label = dynamic_cast<platform::Label*>(&item)) label->setText(titleFormatter(manager).format(date));
}

std::shared_ptr<platform::CalendarWeekDayView> TCCalendarView::calendarBuildWeekDayView(platform::CalendarManager&) {
  auto row = std::make_shared<platform::CalendarWeekDayView>();
  // The row has made its labels by now, so only their colour and font are changed, not their text.
  for (const auto& label : row->dayViews()) {
    label->setTextColor(platform::Color::black());
    label->setFont(platform::Font::fontWithNameSize("Avenir-Light", 14));
  }
  return row;
}
