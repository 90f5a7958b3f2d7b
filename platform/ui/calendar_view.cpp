/*
 * Shows a strip of weeks that is paged by dragging, with a title band that follows it.
 * CalendarManager holds the date; setting it reloads three pages (previous, current, next), puts
 * the scroll offset back on the current one, then refreshes the titles. A finished drag goes the
 * other way: the content view compares its offset with the current page and calls didLoadPage,
 * which sets the new date and so recentres the strip. The manager owns the views and they hold it
 * weakly, so it must already be in a shared_ptr when they are attached.
 */
#include "platform/ui/calendar_view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/current_date.h"
#include "platform/foundation/text_transform.h"
#include "platform/ui/gesture_recognizer.h"

namespace platform {

// --- CalendarDateHelper ------------------------------------------------------------------

CalendarDateHelper::CalendarDateHelper(std::string zoneId)
    : zone_(zoneId.empty() ? defaultTimeZone() : std::move(zoneId)), calendar_(zone_) {}

Date CalendarDateHelper::firstDayOfWeek(Date date) const {
  // The ordinal counts from 1 at the calendar's first weekday, so a date with ordinal 4 moves back
  // 3 days and one with ordinal 1 stays. startOfDay comes last and drops the time of day.
  return calendar_.startOfDay(calendar_.addDays(date, 1 - calendar_.weekdayOrdinal(date)));
}

// --- CalendarDayView ---------------------------------------------------------------------

CalendarDayView::CalendarDayView() {
  circle_ = std::make_shared<View>();
  // The circle and the dot start hidden; a delegate can show them from calendarPrepareDayView.
  circle_->setHidden(true);
  circle_->setUserInteractionEnabled(false);
  dot_ = std::make_shared<View>();
  dot_->setHidden(true);
  dot_->setUserInteractionEnabled(false);
  textLabel_ = std::make_shared<Label>(Rect());
  textLabel_->setTextAlignment(TextAlignment::Center);
  textLabel_->setFont(Font::systemFontOfSize(13));
  textLabel_->setUserInteractionEnabled(false);
  // Order matters: later subviews lie on top, so the number stays readable over the circle and the
  // dot.
  addSubview(circle_);
  addSubview(dot_);
  addSubview(textLabel_);
  // The recognizer is owned by this view and fed only while attached to it.
  addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) {
    // Once the manager is gone a tap does nothing.
    if (auto m = manager_.lock()) m->didTouchDayView(*this);
  }));
}

void CalendarDayView::setDate(Date date, const CalendarManager& manager) {
  date_ = date;
  textLabel_->setText(std::to_string(manager.dateHelper().calendar().components(date).day));
}

void CalendarDayView::layoutSubviews() {
  const Size size = bounds().size;
  // The shorter side keeps the circle round and inside the cell. With the default ratios a 50 by
  // 40 cell gives side 40, a circle of 36 at (7, 2) and a dot of about 4.4 centred about 11 below
  // the middle.
  const double side = std::min(size.width, size.height);
  const double circle = side * circleRatio_;
  const double dot = side * dotRatio_;
  const Point mid{size.width / 2, size.height / 2};
  circle_->setFrame(Rect(mid.x - circle / 2, mid.y - circle / 2, circle, circle));
  circle_->layer().cornerRadius = circle / 2;
  // The dot sits under the number, inside the circle.
  dot_->setFrame(Rect(mid.x - dot / 2, mid.y + dot * 2.5 - dot / 2, dot, dot));
  dot_->layer().cornerRadius = dot / 2;
  textLabel_->setFrame(bounds());
}

// --- CalendarWeekDayView -----------------------------------------------------------------

CalendarWeekDayView::CalendarWeekDayView() {
  for (int i = 0; i < 7; ++i) {
    auto label = std::make_shared<Label>(Rect());
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFontOfSize(11));
    labels_.push_back(label);
    addSubview(label);
  }
}

void CalendarWeekDayView::reload(const CalendarManager& manager) {
  const char* pattern = "EEE";
  switch (manager.settings().weekDayFormat) {
    case CalendarWeekDayFormat::Single: pattern = "EEEEE"; break;
    case CalendarWeekDayFormat::Short: pattern = "EEE"; break;
    case CalendarWeekDayFormat::Full: pattern = "EEEE"; break;
  }
  const auto& helper = manager.dateHelper();
  // Uses the helper's zone because the dates are midnights there; in another zone a midnight can
  // fall on the day before and shift every name.
  const DateFormatter names(pattern, helper.zoneId(), manager.localeId());
  // Any week will do: its days from the first weekday on.
  const Date first = helper.firstDayOfWeek(manager.date());
  for (int i = 0; i < 7; ++i) {
    const std::string name = names.format(helper.addToDateDays(first, i));
    labels_[i]->setText(manager.settings().weekDayFormat == CalendarWeekDayFormat::Full ? name
                                                                                        : TextTransform::uppercase(name));
  }
}

void CalendarWeekDayView::layoutSubviews() {
  const double w = bounds().width() / 7;
  for (int i = 0; i < 7; ++i) labels_[i]->setFrame(Rect(i * w, 0, w, bounds().height()));
}

// --- CalendarPageView --------------------------------------------------------------------

void CalendarPageView::load(Date date, CalendarManager& manager) {
  date_ = date;
  // Built on the first load and then kept, so a delegate set later does not replace the row.
  if (!weekDay_) {
    if (auto d = manager.delegate()) weekDay_ = d->calendarBuildWeekDayView(manager);
    if (!weekDay_) weekDay_ = std::make_shared<CalendarWeekDayView>();
    addSubview(weekDay_);
  }
  weekDay_->reload(manager);
  // The seven cells are created once and reused for every later week.
  if (days_.empty()) {
    for (int i = 0; i < 7; ++i) {
      auto day = std::make_shared<CalendarDayView>();
      day->setManager(manager.weak_from_this());
      days_.push_back(day);
      addSubview(day);
    }
  }
  const Date first = manager.dateHelper().firstDayOfWeek(date);
  for (int i = 0; i < 7; ++i) {
    days_[i]->setDate(manager.dateHelper().addToDateDays(first, i), manager);
    // Runs after setDate so that the delegate sees the new date. As cells are reused, a delegate
    // has to undo its earlier decoration as well as apply new ones.
    manager.prepareDayView(*days_[i]);
  }
  setNeedsLayout();
}

void CalendarPageView::layoutSubviews() {
  // The weekday row and the week share the height.
  const double w = bounds().width() / 7, h = bounds().height() / 2;
  if (weekDay_) weekDay_->setFrame(Rect(0, 0, bounds().width(), h));
  for (size_t i = 0; i < days_.size(); ++i) days_[i]->setFrame(Rect(static_cast<double>(i) * w, h, w, h));
}

// --- CalendarContentView -----------------------------------------------------------------

CalendarContentView::CalendarContentView() {
  setPagingEnabled(true);
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
  for (auto& page : pages_) {
    page = std::make_shared<CalendarPageView>();
    addSubview(page);
  }
}

void CalendarContentView::setManager(const std::shared_ptr<CalendarManager>& manager) {
  manager_ = manager;
  // Page turns are seen through the scroll view's own notifications, beside its delegate.
  removeScrollObserver(this);
  // Removing first keeps a repeated call from registering this view twice. shared_from_this needs
  // the view to be owned by a shared_ptr already, so this cannot run from the constructor.
  addScrollObserver(std::static_pointer_cast<CalendarContentView>(shared_from_this()));
}

void CalendarContentView::reloadPages() {
  auto m = manager_.lock();
  if (!m) return;
  const auto& helper = m->dateHelper();
  const Date date = m->date();
  const Date previous = helper.addToDateWeeks(date, -1), next = helper.addToDateWeeks(date, 1);
  // Both answers are stored before placePages, which lays out the strip from them. A refused
  // neighbour is still loaded, only hidden.
  hasPrevious_ = m->canDisplayPageWithDate(previous);
  hasNext_ = m->canDisplayPageWithDate(next);
  pages_[0]->load(previous, *m);
  pages_[1]->load(date, *m);
  pages_[2]->load(next, *m);
  placePages();
}

void CalendarContentView::placePages() {
  const Size size = bounds().size;
  pages_[0]->setHidden(!hasPrevious_);
  pages_[2]->setHidden(!hasNext_);
  // Offered pages are packed from the left. At width 320 with both neighbours they sit at 0, 320
  // and 640, with content width 960 and offset 320; without a previous page the current one sits
  // at 0 and the offset is 0.
  double x = 0;
  if (hasPrevious_) {
    pages_[0]->setFrame(Rect(x, 0, size.width, size.height));
    x += size.width;
  }
  const double current = x;
  pages_[1]->setFrame(Rect(x, 0, size.width, size.height));
  x += size.width;
  if (hasNext_) {
    pages_[2]->setFrame(Rect(x, 0, size.width, size.height));
    x += size.width;
  }
  for (auto& page : pages_) page->layoutIfNeeded();
  // The size is set before the offset so that the offset lies within the new content.
  setContentSize({x, size.height});
  setContentOffset({current, 0});
}

void CalendarContentView::layoutSubviews() {
  // Only a change of size moves the pages; a drag in progress keeps its offset.
  if (pages_[1]->frame().size != bounds().size) placePages();
}

void CalendarContentView::scrollViewDidEndDecelerating(ScrollView&) {
  const double width = bounds().width();
  if (width <= 0) return;
  // Rounds to the nearest page: at width 320 an offset of 650 gives 2, which is past current page
  // 1 and loads the next week. An equal index means the drag fell back, and nothing is reloaded.
  const int shown = static_cast<int>(std::lround(contentOffset().x / width));
  const int current = hasPrevious_ ? 1 : 0;
  if (shown > current) {
    loadNextPageWithAnimation();
  } else if (shown < current) {
    loadPreviousPageWithAnimation();
  }
}

bool CalendarContentView::loadNextPageWithAnimation() {
  auto m = manager_.lock();
  if (!m || !hasNext_) return false;
  // The date is passed by value, so it survives the reload that gives this same page a new week.
  m->didLoadPage(true, pages_[2]->date());
  return true;
}

bool CalendarContentView::loadPreviousPageWithAnimation() {
  auto m = manager_.lock();
  if (!m || !hasPrevious_) return false;
  m->didLoadPage(false, pages_[0]->date());
  return true;
}

// --- CalendarMenuView --------------------------------------------------------------------

CalendarMenuView::CalendarMenuView() { setClipsToBounds(true); }

void CalendarMenuView::setManager(const std::shared_ptr<CalendarManager>& manager) {
  manager_ = manager;
  // Dropping the items makes the next reloadItems build them again through the new manager's
  // delegate.
  for (auto& item : items_) {
    if (item) item->removeFromSuperview();
    item.reset();
  }
}

void CalendarMenuView::reloadItems() {
  auto m = manager_.lock();
  if (!m) return;
  auto delegate = m->delegate();
  // Stands in when no delegate is set, so the default label and month title come from the same
  // calls.
  CalendarDelegate plain;
  CalendarDelegate& d = delegate ? *delegate : plain;
  // The three items are built together, so the middle one tells whether any exist.
  if (!items_[1]) {
    for (auto& item : items_) {
      item = d.calendarBuildMenuItemView(*m);
      if (!item) {
        auto label = std::make_shared<Label>(Rect());
        label->setTextAlignment(TextAlignment::Center);
        item = label;
      }
      addSubview(item);
    }
  }
  const auto& helper = m->dateHelper();
  const Date date = m->date();
  // The dates are a week apart, so neighbouring titles often name the same month: the 8th, 15th
  // and 22nd give three equal titles.
  const Date dates[3] = {helper.addToDateWeeks(date, -1), date, helper.addToDateWeeks(date, 1)};
  for (int i = 0; i < 3; ++i) d.calendarPrepareMenuItemViewDate(*m, *items_[i], dates[i]);
  if (auto content = m->contentView()) {
    items_[0]->setHidden(!content->hasPreviousPage());
    items_[2]->setHidden(!content->hasNextPage());
  }
  setNeedsLayout();
}

void CalendarMenuView::layoutSubviews() {
  // At width 300 and ratio 0.5 the area is 150 and the items start at -75, 75 and 225, so half of
  // each neighbour shows and the rest is clipped. At ratio 1 both neighbours lie outside the band.
  const double area = bounds().width() * contentRatio_;
  const double x0 = (bounds().width() - area) / 2;
  for (int i = 0; i < 3; ++i) {
    if (items_[i]) items_[i]->setFrame(Rect(x0 + (i - 1) * area, 0, area, bounds().height()));
  }
}

// --- CalendarDelegate --------------------------------------------------------------------

void CalendarDelegate::calendarPrepareMenuItemViewDate(CalendarManager& manager, View& item, Date date) {
  // An item that is not a Label is left as it is, so a delegate with its own item views has to
  // override this to fill them.
  if (auto* label = dynamic_cast<Label*>(&item)) {
    label->setText(DateFormatter("MMMM yyyy", manager.dateHelper().zoneId(), manager.localeId()).format(date));
  }
}

// --- CalendarManager ---------------------------------------------------------------------

CalendarManager::CalendarManager() : locale_(defaultLocale()), date_(currentDate()) {}

void CalendarManager::setMenuView(const std::shared_ptr<CalendarMenuView>& menu) {
  menu_ = menu;
  if (menu_) {
    menu_->setManager(shared_from_this());
    menu_->reloadItems();
  }
}

void CalendarManager::setContentView(const std::shared_ptr<CalendarContentView>& content) {
  content_ = content;
  if (content_) {
    content_->setManager(shared_from_this());
    content_->reloadPages();
  }
  // The titles come after the pages because reloadItems reads which neighbours the content view
  // offers; setDate keeps the same order.
  if (menu_) menu_->reloadItems();
}

void CalendarManager::setDate(Date date) {
  date_ = date;
  if (content_) content_->reloadPages();
  if (menu_) menu_->reloadItems();
}

void CalendarManager::reload() {
  if (!content_) return;
  // Only the decoration is renewed; dates, weekday names and titles stay as they were loaded.
  for (const auto& page : content_->pages()) {
    for (const auto& day : page->dayViews()) prepareDayView(*day);
  }
}

void CalendarManager::didTouchDayView(CalendarDayView& day) {
  // Holds the cell until the callback returns, even if the delegate drops the views that own it.
  auto keep = day.sharedSelf();
  if (auto d = delegate()) d->calendarDidTouchDayView(*this, day);
}

bool CalendarManager::canDisplayPageWithDate(Date date) {
  auto d = delegate();
  return !d || d->calendarCanDisplayPageWithDate(*this, date);
}

void CalendarManager::didLoadPage(bool next, Date newDate) {
  // Comes before the callbacks, so the delegate finds the new date and rebuilt pages.
  setDate(newDate);
  if (auto d = delegate()) {
    if (next) {
      d->calendarDidLoadNextPage(*this);
    } else {
      d->calendarDidLoadPreviousPage(*this);
    }
  }
}

void CalendarManager::prepareDayView(CalendarDayView& day) {
  if (auto d = delegate()) d->calendarPrepareDayView(*this, day);
}

}  // namespace platform
