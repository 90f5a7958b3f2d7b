/*
 * Turns touches, typed text and direct choices into a date or a count-down length, and draws the
 * wheels that show it. The wheels hold no positions of their own: shown() derives the value from
 * the stored date or duration, turned() works out what a wheel would show some rows away, and
 * titles, drawing and turning all build on that pair. A person's choice ends in commit(), which
 * rounds, applies the limits and sends the event. Typed text first passes through parseTyped(),
 * which refuses with a reason what commit() would otherwise adjust.
 */
#include "platform/ui/date_picker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <array>
#include <string_view>

#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/renderer.h"
#include "platform/ui/text_layout.h"

namespace platform {
namespace {

// The wheels loop round: one turn past the last row comes back to the first.
int wrap(int value, int count) { return ((value % count) + count) % count; }

std::string twoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string hoursAndMinutes(int minutes) { return std::to_string(minutes / 60) + ":" + twoDigits(minutes % 60); }

// The wheels speak the default locale's language: Chinese, or else English.
bool chinese() { return defaultLocale().rfind("zh", 0) == 0; }

// What the day wheel calls today, in either language; both are taken when typed.
const char* todayWord() { return chinese() ? "今天" : "Today"; }

constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm";

// Reads a typed value from the left; each step consumes only what it matched.
class Scanner {
 public:
  // Holds a view, not a copy, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : rest_(text) {}

  // Takes a whole run of digits or nothing: a run longer than `most` fails instead of being split.
  // With 1 to 2 digits, "12:30" gives 12 and leaves ":30", while "123" fails and stays unread.
  bool digits(std::size_t fewest, std::size_t most, int& out) {
    std::size_t n = 0;
    while (n < rest_.size() && n < most && rest_[n] >= '0' && rest_[n] <= '9') ++n;
    if (n < fewest || (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9')) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) out = out * 10 + (rest_[i] - '0');
    rest_.remove_prefix(n);
    return true;
  }

  bool literal(std::string_view word) {
    if (rest_.substr(0, word.size()) != word) return false;
    rest_.remove_prefix(word.size());
    return true;
  }

  bool end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Checks the shape, not the range: "9:05" passes, "9:5" fails, and "25:70" passes and is left for
// parseTyped to refuse. A failure partway leaves the scanner moved, so callers start another
// attempt with a fresh one.
bool readClock(Scanner& s, std::array<int, 2>& clock) {
  return s.digits(1, 2, clock[0]) && s.literal(":") && s.digits(2, 2, clock[1]);
}

bool readDate(Scanner& s, std::array<int, 3>& date) {
  return s.digits(4, 4, date[0]) && s.literal("-") && s.digits(1, 2, date[1]) && s.literal("-") &&
         s.digits(1, 2, date[2]);
}

bool readToday(Scanner& s) { return s.literal("今天") || s.literal("Today") || s.literal("today"); }

// What a typed date or time names: a date, today, a clock, or a pair of them.
struct TypedMoment {
  std::optional<std::array<int, 3>> date;
  std::optional<std::array<int, 2>> clock;
  // Kept as a flag because reading the text involves no clock; parseTyped fills in the day.
  bool today = false;
};

// Tries a full date, then the word for today, then a clock alone. Once a date or today has been
// read, the rest must fit the mode or the whole text is refused: in date-and-time mode
// "2026-12-24" without a clock gives nothing, while "15:30" falls through to the last attempt.
std::optional<TypedMoment> readMoment(std::string_view text, DatePickerMode mode) {
  const bool takesDate = mode == DatePickerMode::DateAndTime || mode == DatePickerMode::Date;
  const bool takesClock = mode == DatePickerMode::DateAndTime || mode == DatePickerMode::Time;
  std::array<int, 3> date{};
  std::array<int, 2> clock{};
  if (takesDate) {
    Scanner s(text);
    if (readDate(s, date)) {
      if (!takesClock) return s.end() ? std::optional<TypedMoment>(TypedMoment{date, {}, false}) : std::nullopt;
      if ((s.literal(" ") || s.literal("T")) && readClock(s, clock) && s.end()) return TypedMoment{date, clock, false};
      return std::nullopt;
    }
    Scanner t(text);
    if (readToday(t)) {
      if (!takesClock) return t.end() ? std::optional<TypedMoment>(TypedMoment{{}, {}, true}) : std::nullopt;
      if (t.literal(" ") && readClock(t, clock) && t.end()) return TypedMoment{{}, clock, true};
      return std::nullopt;
    }
  }
  if (takesClock) {
    Scanner s(text);
    if (readClock(s, clock) && s.end()) return TypedMoment{{}, clock, false};
  }
  return std::nullopt;
}

}  // namespace

DatePicker::DatePicker() : date_(currentDate()) { setFrame(Rect(0, 0, 320, 216)); }

std::string DatePicker::displayText() const {
  // Formats the value on the wheels, which can differ from date_: 15:37 at an interval of 15 reads
  // 15:30.
  const Choice c = shown();
  switch (mode_) {
    case DatePickerMode::CountDownTimer: return hoursAndMinutes(c.minutes);
    case DatePickerMode::Time: return formatDate(c.date, "HH:mm");
    case DatePickerMode::Date: return formatDate(c.date, "yyyy-MM-dd");
    case DatePickerMode::DateAndTime: break;
  }
  return formatDate(c.date, kDateTimePattern);
}

std::string DatePicker::outlineNotes() const {
  std::string notes;
  auto add = [&](const std::string& note) { notes += (notes.empty() ? "" : " ") + note; };
  if (minuteInterval_ > 1) add("every=" + std::to_string(minuteInterval_) + "min");
  // The limits are dates and have no bearing on a count-down, so that mode leaves them out.
  if (mode_ != DatePickerMode::CountDownTimer) {
    if (min_) add("from=" + formatDate(*min_, "yyyy-MM-dd'T'HH:mm"));
    if (max_) add("to=" + formatDate(*max_, "yyyy-MM-dd'T'HH:mm"));
  }
  return notes;
}

// Keeps the instant as given, seconds included, without rounding to the interval. The maximum is
// applied last, so it wins if the minimum lies after it.
void DatePicker::setDate(TimePoint d) {
  if (min_ && d < *min_) d = *min_;
  if (max_ && d > *max_) d = *max_;
  date_ = d;
}

void DatePicker::setDateAnimated(TimePoint d, bool) { setDate(d); }

void DatePicker::setCountDownDuration(double seconds) {
  double step = 60.0 * minuteInterval_;
  // The longest duration is itself cut to a whole step: at an interval of 30 that is 23:30, not
  // 23:59. Zero is allowed here, unlike in commit().
  double longest = std::floor(kLongestCountDownMinutes * 60.0 / step) * step;
  countDown_ = std::clamp(std::floor(seconds / step) * step, 0.0, longest);
}

void DatePicker::chooseDate(TimePoint d) { commit(Choice{d, 0}); }

void DatePicker::chooseCountDownDuration(double seconds) {
  // The clamp comes before the cast because a double outside the range of int has no defined
  // conversion. Its ends, -1 and 1440 minutes, lie just outside what is offered, so commit() still
  // pulls them to the nearest end.
  commit(Choice{{}, static_cast<int>(std::clamp(std::floor(seconds / 60), -1.0, 24.0 * 60))});
}

// The number of entries is the number of wheels, so the column order in turned() and titleOf() has
// to match these lists. Each list adds up to 1, which makes the wheels fill the width.
std::vector<double> DatePicker::wheelShares() const {
  switch (mode_) {
    case DatePickerMode::DateAndTime: return {0.5, 0.25, 0.25};
    case DatePickerMode::Date: return {0.4, 0.3, 0.3};
    case DatePickerMode::Time:
    case DatePickerMode::CountDownTimer: break;
  }
  return {0.5, 0.5};
}

DatePicker::Choice DatePicker::shown() const {
  if (mode_ == DatePickerMode::CountDownTimer) {
    const int minutes = static_cast<int>(countDown_ / 60);
    return Choice{{}, minutes - minutes % minuteInterval_};
  }
  const Calendar calendar;
  auto c = calendar.components(date_);
  c.second = 0;
  // Rounds down for display and leaves date_ alone, so narrowing the interval later can bring the
  // finer minutes back.
  c.minute -= c.minute % minuteInterval_;
  return Choice{calendar.date(c), 0};
}

// Starts from the value shown and moves one wheel without carrying into the others, except that a
// shorter month lowers the day. Zero rows gives the shown value itself. The limits are left to the
// callers.
DatePicker::Choice DatePicker::turned(int column, int rows) const {
  Choice now = shown();
  const int steps = 60 / minuteInterval_;
  // Counts in rows of the interval, not in minutes: at an interval of 15, one row on from 45 is
  // wrap(3 + 1, 4) = 0, so the wheel shows 00 and the hour stays.
  auto turnMinute = [&](int minute) { return wrap(minute / minuteInterval_ + rows, steps) * minuteInterval_; };
  if (mode_ == DatePickerMode::CountDownTimer) {
    int hours = now.minutes / 60, minutes = now.minutes % 60;
    if (column == 0) hours = wrap(hours + rows, 24);
    if (column == 1) minutes = turnMinute(minutes);
    return Choice{{}, hours * 60 + minutes};
  }
  const Calendar calendar;
  auto c = calendar.components(now.date);
  // The wheel a column stands for in each mode.
  enum Wheel { kYear, kMonth, kDay, kHour, kMinute, kNone };
  Wheel wheel = kNone;
  switch (mode_) {
    case DatePickerMode::DateAndTime: wheel = column == 0 ? kDay : column == 1 ? kHour : column == 2 ? kMinute : kNone; break;
    case DatePickerMode::Date: wheel = column == 0 ? kYear : column == 1 ? kMonth : column == 2 ? kDay : kNone; break;
    case DatePickerMode::Time: wheel = column == 0 ? kHour : column == 1 ? kMinute : kNone; break;
    case DatePickerMode::CountDownTimer: break;
  }
  const auto daysIn = [&](int year, int month) { return calendar.daysInMonth(calendar.date({year, month, 1})); };
  switch (wheel) {
    case kYear:
      c.year += rows;
      // February 29 turned to a common year becomes February 28 instead of running over into
      // March.
      c.day = std::min(c.day, daysIn(c.year, c.month));
      break;
    case kMonth:
      // Months count from 1 and wrap() from 0, hence the shift: December plus one row is wrap(12,
      // 12) + 1 = 1, January of the same year.
      c.month = wrap(c.month - 1 + rows, 12) + 1;
      c.day = std::min(c.day, daysIn(c.year, c.month));
      break;
    case kDay:
      // The date-and-time wheel runs on through the months; the date wheel loops in its month.
      if (mode_ == DatePickerMode::DateAndTime) return Choice{calendar.addDays(now.date, rows), 0};
      c.day = wrap(c.day - 1 + rows, daysIn(c.year, c.month)) + 1;
      break;
    case kHour: c.hour = wrap(c.hour + rows, 24); break;
    case kMinute: c.minute = turnMinute(c.minute); break;
    case kNone: break;
  }
  return Choice{calendar.date(c), 0};
}

// Serves the drawing, which pales the rows a turn would spring back from; commit() applies the
// limits itself.
bool DatePicker::withinLimits(const Choice& c) const {
  if (mode_ == DatePickerMode::CountDownTimer) {
    return c.minutes >= minuteInterval_ && c.minutes <= kLongestCountDownMinutes;
  }
  return !(min_ && c.date < *min_) && !(max_ && c.date > *max_);
}

void DatePicker::commit(Choice c) {
  if (mode_ == DatePickerMode::CountDownTimer) {
    // The wheels offer no zero length: they spring to the first step, as they spring back
    // from past the longest.
    const int longest = kLongestCountDownMinutes - kLongestCountDownMinutes % minuteInterval_;
    // At an interval of 15, 100 minutes becomes 90, and 5 becomes 0 and then 15.
    const int minutes = std::clamp(c.minutes - c.minutes % minuteInterval_, minuteInterval_, longest);
    if (minutes * 60.0 == countDown_) return;
    countDown_ = minutes * 60.0;
  } else {
    const Calendar calendar;
    auto fields = calendar.components(c.date);
    fields.second = 0;
    fields.minute -= fields.minute % minuteInterval_;
    TimePoint d = calendar.date(fields);
    // The limits come after the rounding and win over the interval: at an interval of 15 with a
    // minimum of 10:07, a choice of 10:10 becomes 10:00 and then 10:07.
    if (min_ && d < *min_) d = *min_;
    if (max_ && d > *max_) d = *max_;
    if (d == date_) return;
    date_ = d;
  }
  // Sent after the value is stored, so an action that reads the picker sees the new one. The early
  // returns above keep an unchanged value silent.
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

// True means the wheel exists, not that the value changed: zero rows, or a turn the limits undo,
// also gives true.
bool DatePicker::turnWheel(int column, int rows) {
  if (column < 0 || column >= numberOfWheels()) return false;
  if (rows != 0) commit(turned(column, rows));
  return true;
}

std::string DatePicker::titleOf(int column, const Choice& c) const {
  const bool zh = chinese();
  if (mode_ == DatePickerMode::CountDownTimer) {
    if (column == 0) return std::to_string(c.minutes / 60) + (zh ? " 小时" : " hours");
    return std::to_string(c.minutes % 60) + (zh ? " 分钟" : " min");
  }
  const Calendar calendar;
  const auto f = calendar.components(c.date);
  const std::string hour = twoDigits(f.hour), minute = twoDigits(f.minute);
  switch (mode_) {
    case DatePickerMode::DateAndTime:
      if (column == 0) {
        // Compares calendar days with the current date, so the row's hour and minute play no part.
        if (calendar.daysBetween(currentDate(), c.date) == 0) return todayWord();
        return formatDate(c.date, zh ? "M月d日 EEE" : "EEE MMM d");
      }
      return column == 1 ? hour : minute;
    case DatePickerMode::Date:
      if (column == 0) return std::to_string(f.year) + (zh ? "年" : "");
      if (column == 1) return zh ? std::to_string(f.month) + "月" : formatDate(c.date, "MMM");
      return std::to_string(f.day) + (zh ? "日" : "");
    case DatePickerMode::Time: return column == 0 ? hour : minute;
    case DatePickerMode::CountDownTimer: break;
  }
  return {};
}

std::string DatePicker::wheelTitle(int column, int offset) const {
  if (column < 0 || column >= numberOfWheels()) return {};
  // The row `offset` places below the band is what the wheel would show after turning by `offset`,
  // the same rule drawRect follows.
  return titleOf(column, turned(column, offset));
}

Rect DatePicker::wheelRect(int column) const {
  const auto shares = wheelShares();
  if (column < 0 || column >= static_cast<int>(shares.size())) return {};
  double left = 0;
  // The left edge is the sum of the shares before it: at a width of 320 in date-and-time mode,
  // column 1 starts at 160 and is 80 wide.
  for (int i = 0; i < column; ++i) left += shares[static_cast<std::size_t>(i)] * bounds().width();
  return Rect(left, 0, shares[static_cast<std::size_t>(column)] * bounds().width(), bounds().height());
}

// A point left of the first wheel counts as the first and one past the right edge as the last, so
// a touch in the margin still finds a wheel.
int DatePicker::wheelAt(double x) const {
  for (int i = 0; i < numberOfWheels(); ++i) {
    if (x < wheelRect(i).maxX()) return i;
  }
  return numberOfWheels() - 1;
}

int DatePicker::rowOffsetAt(double y) const {
  // Rounds to the nearest row centre: at a height of 216 the middle is 108, so y = 150 is 42 / 32
  // rows below it, which gives 1.
  return static_cast<int>(std::lround((y - bounds().height() / 2) / kRowHeight));
}

void DatePicker::touchesBegan(const Touch& t) {
  Control::touchesBegan(t);
  touchStart_ = t.locationInView(this);
}

void DatePicker::touchesEnded(const Touch& t) {
  // Read before the base call, which clears tracking. Without it a touch that was cancelled or did
  // not begin here would turn a wheel.
  const bool tracked = isTracking();
  Control::touchesEnded(t);
  if (!tracked) return;
  const Point end = t.locationInView(this);
  // Less than half a row, 16 points, counts as a tap. A drag up by 70 gives -70 / 32, rounded to
  // -2, and so turns the wheel by +2 rows.
  const double dragged = end.y - touchStart_.y;
  // A tap brings the row under the finger to the band; a drag carries the wheel with the
  // finger, so dragging up brings later rows in.
  const int rows = std::abs(dragged) < kRowHeight / 2 ? rowOffsetAt(end.y)
                                                      : -static_cast<int>(std::lround(dragged / kRowHeight));
  // The wheel is picked by where the touch began, so a drag that strays sideways keeps turning the
  // same one.
  turnWheel(wheelAt(touchStart_.x), rows);
}

// Describes in words what readMoment and the count-down branch of parseTyped accept; a change to
// either has to be made here too.
std::string DatePicker::expectedForm() const {
  const std::string today = todayWord();
  switch (mode_) {
    case DatePickerMode::DateAndTime:
      return "a date and time, as 2026-12-24 15:30 or " + today + " 15:30 (15:30 alone keeps the day shown)";
    case DatePickerMode::Date: return "a date, as 2026-12-24 or " + today;
    case DatePickerMode::Time: return "a time, as 15:30";
    case DatePickerMode::CountDownTimer: break;
  }
  return "a length in hours and minutes, as 1:30, or in minutes, as 90";
}

// Changes nothing in the picker. A value off the interval or outside the limits is refused, not
// adjusted, so what a person typed is either taken exactly or explained.
std::optional<DatePicker::Choice> DatePicker::parseTyped(const std::string& text, std::string& refusal) const {
  const std::string takes = "this picker takes " + expectedForm();

  if (mode_ == DatePickerMode::CountDownTimer) {
    int minutes = -1;
    std::array<int, 2> clock{};
    // Two scanners over the same text, because the clock attempt uses up digits even when it
    // fails: "1:30" is read by the first as 90 minutes, "90" by the second.
    Scanner asClock(text), asMinutes(text);
    if (readClock(asClock, clock) && asClock.end()) {
      // Refuses 1:75 instead of quietly reading it as 135 minutes.
      if (clock[1] > 59) {
        refusal = text + " is not hours and minutes: " + takes;
        return std::nullopt;
      }
      minutes = clock[0] * 60 + clock[1];
    } else if (!asMinutes.digits(1, 4, minutes) || !asMinutes.end()) {
      refusal = takes;
      return std::nullopt;
    }
    const int longest = kLongestCountDownMinutes - kLongestCountDownMinutes % minuteInterval_;
    if (minutes < minuteInterval_ || minutes > longest) {
      refusal = "a length from " + hoursAndMinutes(minuteInterval_) + " to " + hoursAndMinutes(longest) +
                " is offered here, not " + hoursAndMinutes(minutes);
      return std::nullopt;
    }
    if (minutes % minuteInterval_ != 0) {
      // Names the steps on either side: 100 minutes at an interval of 15 is answered with 1:30 or
      // 1:45.
      const int below = minutes - minutes % minuteInterval_;
      refusal = "minutes go in steps of " + std::to_string(minuteInterval_) + " here: " + hoursAndMinutes(below) +
                " or " + hoursAndMinutes(std::min(below + minuteInterval_, longest));
      return std::nullopt;
    }
    return Choice{{}, minutes};
  }

  const auto typed = readMoment(text, mode_);
  if (!typed) {
    refusal = takes;
    return std::nullopt;
  }
  // The fields named, the others kept from the value shown.
  const Calendar calendar;
  // Starts from the value shown, not date_, so a typed date alone keeps minutes that already fit
  // the interval.
  auto fields = calendar.components(shown().date);
  fields.second = 0;
  if (typed->today) {
    const auto today = calendar.components(currentDate());
    fields.year = today.year;
    fields.month = today.month;
    fields.day = today.day;
  }
  if (typed->date) {
    fields.year = (*typed->date)[0];
    fields.month = (*typed->date)[1];
    fields.day = (*typed->date)[2];
  }
  if (typed->clock) {
    fields.hour = (*typed->clock)[0];
    fields.minute = (*typed->clock)[1];
  }
  // Four digits reach years the clock cannot count in: those are refused, not wrapped.
  bool beyond = false;
  // Reports two kinds of failure apart: fields past the range of the clock set `beyond`, and
  // fields that name no real time, such as February 30, leave the result empty.
  const auto exact = calendar.exactDate(fields, &beyond);
  if (beyond) {
    // The whole minutes held, on this zone's clock: the earliest instant lies inside a
    // minute, its milliseconds being no zone's offset.
    auto first = calendar.components(kEarliestDate), last = calendar.components(kLatestDate);
    first.second = last.second = 0;
    // Dropping the seconds rounds down, which suits the latest time but would put the earliest
    // before the range begins, so that one moves on a minute.
    ++first.minute;
    refusal = text + " is beyond the times this clock holds, " + formatDate(calendar.date(first), kDateTimePattern) +
              " to " + formatDate(calendar.date(last), kDateTimePattern);
    return std::nullopt;
  }
  if (!exact) {
    refusal = text + " names no time on the calendar: " + takes;
    return std::nullopt;
  }
  const TimePoint date = *exact;
  if (fields.minute % minuteInterval_ != 0) {
    const int below = fields.minute - fields.minute % minuteInterval_;
    refusal = "minutes go in steps of " + std::to_string(minuteInterval_) + " here: :" + twoDigits(below) +
              " or :" + twoDigits((below + minuteInterval_) % 60);
    return std::nullopt;
  }
  // Both limits are inclusive: a value equal to the minimum or maximum is taken.
  if (min_ && date < *min_) {
    refusal = formatDate(date, kDateTimePattern) + " is before the earliest this picker offers, " +
              formatDate(*min_, kDateTimePattern);
    return std::nullopt;
  }
  if (max_ && date > *max_) {
    refusal = formatDate(date, kDateTimePattern) + " is after the latest this picker offers, " +
              formatDate(*max_, kDateTimePattern);
    return std::nullopt;
  }
  return Choice{date, 0};
}

bool DatePicker::typeValue(const std::string& text, std::string& refusal) {
  const auto choice = parseTyped(text, refusal);
  if (!choice) return false;
  // Goes through the same path as a touch, so the event is sent if the value differs. Typing the
  // value already held still returns true.
  commit(*choice);
  return true;
}

void DatePicker::drawRect(cairo_t* cr, const Rect& rect) const {
  const double width = bounds().width(), height = bounds().height();
  const double middle = height / 2;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  // The band the chosen rows sit in.
  const Color band{0.46, 0.46, 0.5, 0.12};
  roundedRectPath(cr, Rect(8, middle - kRowHeight / 2, std::max(0.0, width - 16), kRowHeight), 8);
  cairo_set_source_rgba(cr, band.r, band.g, band.b, band.a);
  cairo_fill(cr);

  // Rows needed on each side to fill the height: at 216 that is (108 - 16) / 32 = 2.875, rounded
  // up to 3, so seven rows are drawn and the clip trims the outer ones.
  const int reach = static_cast<int>(std::ceil((middle - kRowHeight / 2) / kRowHeight));
  for (int column = 0; column < numberOfWheels(); ++column) {
    const Rect strip = wheelRect(column);
    for (int offset = -reach; offset <= reach; ++offset) {
      const Choice row = turned(column, offset);
      TextStyle style;
      style.font = Font::systemFontOfSize(offset == 0 ? 20 : 17);
      style.alignment = TextAlignment::Center;
      TextLayout layout(AttributedString(titleOf(column, row)), style, strip.width());
      // Rows the limits keep the wheel from are paler than the chosen row's neighbours.
      const Color ink = offset == 0 ? Color::black() : withinLimits(row) ? Color::white(0.55) : Color::white(0.82);
      cairo_save(cr);
      // Centres the text on its row by its measured height, since the band's font is larger than
      // the others. The save and restore around it keep one row's shift from adding to the next.
      cairo_translate(cr, strip.minX(), middle + offset * kRowHeight - layout.size().height / 2);
      layout.draw(cr, ink);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
  View::drawRect(cr, rect);
}

}  // namespace platform
