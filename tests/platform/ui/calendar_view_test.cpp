/*
 * Tests a calendar that shows one week per page, with a title menu above a strip of days, and the
 * date arithmetic beneath it. CalendarManager ties the two views to a delegate: it asks the
 * delegate whether a neighbouring page may be shown, has it decorate the day views, and reports
 * touches and page changes to it. The fixture fixes the current date at Wednesday 1 March 2017 and
 * allows pages from 1 February to 1 April. Expected dates and counts follow from these, so
 * changing them in SetUp changes most results.
 */
#include "platform/ui/calendar_view.h"

#include <algorithm>

#include "platform/foundation/current_date.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

// The parsed result is dereferenced unchecked, so the text must be a full date and time in this
// pattern.
Date at(const std::string& text) { return *parseDate(text, "yyyy-MM-dd HH:mm:ss"); }

// Records what the facility asks and answers within a window of dates.
class RangeDelegate : public CalendarDelegate {
 public:
  // Shows the circle on the selected day alone. With no selection the first condition already
  // hides it, which also keeps the empty optional from being read.
  void calendarPrepareDayView(CalendarManager& m, CalendarDayView& day) override {
    ++prepared;
    day.circleView()->setHidden(!selected || !m.dateHelper().dateSameDay(day.date(), *selected));
  }
  void calendarDidTouchDayView(CalendarManager& m, CalendarDayView& day) override {
    // The choice must be stored before the reload, since the reload calls calendarPrepareDayView
    // again and that reads it.
    selected = day.date();
    m.reload();
  }
  bool calendarCanDisplayPageWithDate(CalendarManager&, Date date) override {
    // Refused dates are logged too, so a test can see exactly which date was asked about.
    asked.push_back(date);
    return CalendarDateHelper::dateIsBetween(date, min, max);
  }
  void calendarDidLoadNextPage(CalendarManager&) override { ++nextPages; }
  void calendarDidLoadPreviousPage(CalendarManager&) override { ++previousPages; }

  Date min{}, max{};
  std::optional<Date> selected;
  std::vector<Date> asked;
  int prepared = 0, nextPages = 0, previousPages = 0;
};

class CalendarViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    setDefaultTimeZone("Asia/Shanghai");
    setDefaultLocale("en_US");
    setCurrentDate(at("2017-03-01 08:00:00"));  // a Wednesday
    screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    delegate = std::make_shared<RangeDelegate>();
    // Both limits carry 08:00, the time of day of the current date, so a page that lands on a
    // limit equals it to the second and still counts as inside.
    delegate->min = at("2017-02-01 08:00:00");
    delegate->max = at("2017-04-01 08:00:00");
    manager = std::make_shared<CalendarManager>();
    manager->setDelegate(delegate);
    menu = std::make_shared<CalendarMenuView>();
    menu->setFrame(Rect(0, 100, 375, 50));
    menu->setContentRatio(0.75);
    strip = std::make_shared<CalendarContentView>();
    strip->setFrame(Rect(0, 150, 375, 68));
    screen->view()->addSubview(menu);
    screen->view()->addSubview(strip);
    manager->setMenuView(menu);
    manager->setContentView(strip);
    // The manager has its delegate and both views by now, so the first date set is already subject
    // to the limits.
    manager->setDate(currentDate());
    window->layoutIfNeeded();
  }
  void TearDown() override {
    // The manager goes first, while the date, time zone and locale it was used with still hold;
    // those are shared by the whole process and must not leak into other tests.
    manager.reset();
    setCurrentDate(std::nullopt);
    setDefaultTimeZone("");
    setDefaultLocale("");
    UiTest::TearDown();
  }
  std::vector<std::string> shownDays() const {
    std::vector<std::string> out;
    for (const auto& d : strip->currentPage()->dayViews()) out.push_back(formatDate(d->date(), "MM-dd"));
    return out;
  }
  // A drag across most of the strip, right to left for the next week.
  void swipe(bool next) {
    // The points are in the strip's scrolled content, so the current offset is added to keep the
    // finger over the visible page. It travels 300 of the 375 points, at a height that lies in the
    // row of days.
    const Point right{330 + strip->contentOffset().x, 50}, left{30 + strip->contentOffset().x, 50};
    driver.pan(strip, next ? right : left, next ? left : right, 4);
  }

  std::shared_ptr<ViewController> screen;
  std::shared_ptr<RangeDelegate> delegate;
  std::shared_ptr<CalendarManager> manager;
  std::shared_ptr<CalendarMenuView> menu;
  std::shared_ptr<CalendarContentView> strip;
};

TEST_F(CalendarViewTest, OpensOnTheWeekOfItsDateFromTheFirstWeekdayWithUpperCaseShortNames) {
  // The week starts on Sunday, so the one holding Wednesday 1 March begins on 26 February and
  // spans two months.
  EXPECT_EQ(shownDays(), (std::vector<std::string>{"02-26", "02-27", "02-28", "03-01", "03-02", "03-03", "03-04"}));
  std::vector<std::string> names;
  for (const auto& l : strip->currentPage()->weekDayView()->dayViews()) names.push_back(l->text());
  EXPECT_EQ(names, (std::vector<std::string>{"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"}));
  EXPECT_EQ(strip->currentPage()->dayViews()[3]->textLabel()->text(), "1");
  // Each day sits under its weekday; the week fills the strip's lower half.
  const auto wed = strip->currentPage()->dayViews()[3];
  const Rect cell = wed->frameInWindow();
  // Wednesday is the fourth of seven equal columns, so three widths of about 53.57 precede it and
  // it starts at about 160.7.
  EXPECT_NEAR(cell.minX(), 375.0 / 7 * 3, 1e-9);
  EXPECT_NEAR(cell.width(), 375.0 / 7, 1e-9);
  // The strip starts at y = 150 and is 68 high: the weekday names take the upper 34, the days the
  // lower 34.
  EXPECT_EQ(cell.minY(), 150 + 34);
  EXPECT_EQ(cell.height(), 34);
  // Title band: the page's item in the middle three quarters, its neighbours beside it.
  EXPECT_EQ(static_cast<Label&>(*menu->currentItem()).text(), "March 2017");
  // The ratio 0.75 leaves an eighth of the width at each side: the item starts at 46.875 and is
  // 281.25 wide.
  EXPECT_EQ(menu->currentItem()->frame(), Rect(375 * 0.125, 0, 375 * 0.75, 50));
  EXPECT_EQ(menu->previousItem()->frame().maxX(), 375 * 0.125);
}

TEST_F(CalendarViewTest, PagesByWholeWeeksOnlyWhileTheDelegateAllowsTheDate) {
  // From 1 March: 22, 15, 8 and 1 February may be shown (1 Feb is the limit itself).
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(strip->hasPreviousPage()) << i;
    swipe(false);
  }
  // Four pages are 28 days, which leads from 1 March to 1 February with the time of day kept.
  EXPECT_EQ(formatDate(manager->date(), "yyyy-MM-dd HH:mm"), "2017-02-01 08:00");
  // The limit applies to the page's date and not to each day on it, so the week of 1 February
  // still shows days from 29 January on.
  EXPECT_EQ(shownDays().front(), "01-29");
  EXPECT_EQ(delegate->previousPages, 4);
  EXPECT_FALSE(strip->hasPreviousPage());
  EXPECT_TRUE(menu->previousItem()->isHidden());
  swipe(false);  // springs back
  EXPECT_EQ(formatDate(manager->date(), "yyyy-MM-dd"), "2017-02-01");
  EXPECT_EQ(delegate->previousPages, 4);
  // The refused neighbour was asked about with the page's time of day.
  EXPECT_NE(std::find(delegate->asked.begin(), delegate->asked.end(), at("2017-01-25 08:00:00")), delegate->asked.end());
  // The title goes by the page's date, not by its first day, which is in January.
  EXPECT_EQ(static_cast<Label&>(*menu->currentItem()).text(), "February 2017");

  manager->setDate(currentDate());
  // The loop ends at the first refusal, when loading the next page returns false.
  int forward = 0;
  while (strip->loadNextPageWithAnimation()) ++forward;
  EXPECT_EQ(forward, 4);  // 8, 15, 22, 29 March; 5 April is past the limit
  EXPECT_EQ(formatDate(manager->date(), "yyyy-MM-dd"), "2017-03-29");
  EXPECT_EQ(delegate->nextPages, 4);
  // At the last allowed page a swipe forward must report no page change, yet the swipe back after
  // it still works.
  swipe(true);
  EXPECT_EQ(delegate->nextPages, 4);
  swipe(false);
  EXPECT_EQ(formatDate(manager->date(), "yyyy-MM-dd"), "2017-03-22");
}

TEST_F(CalendarViewTest, TouchingADayTellsTheDelegateAndReloadRedecoratesEveryDay) {
  // Setting up has already prepared days, so only the difference tells what the touch caused.
  const int before = delegate->prepared;
  auto friday = strip->currentPage()->dayViews()[5];
  ASSERT_TRUE(driver.tap(friday));
  ASSERT_TRUE(delegate->selected);
  EXPECT_EQ(formatDate(*delegate->selected, "yyyy-MM-dd"), "2017-03-03");
  // This is the view fetched before the touch: a reload decorates the existing day views again
  // instead of replacing them.
  EXPECT_FALSE(friday->circleView()->isHidden());
  EXPECT_TRUE(strip->currentPage()->dayViews()[3]->circleView()->isHidden());
  EXPECT_EQ(delegate->prepared - before, 21);  // three pages of seven days
  // Circle round and centred, the dot below the number inside it.
  friday->layoutIfNeeded();
  // The circle is 0.9 of the cell's smaller side, its height of 34 and not its width of 53.57,
  // which gives 30.6; half of that as corner radius makes it round.
  EXPECT_EQ(friday->circleView()->frame().width(), 34 * 0.9);
  EXPECT_EQ(friday->circleView()->layer().cornerRadius, 34 * 0.9 / 2);
  EXPECT_GT(friday->dotView()->frame().minY(), friday->bounds().height() / 2);
  EXPECT_LT(friday->dotView()->frame().maxY(), friday->circleView()->frame().maxY());
}

// Runs without the fixture, so it sets the time zone itself and gives it back at the end.
TEST(CalendarDateHelperTest, MonthsClampTheDayAndKeepTheTimeOfDay) {
  setDefaultTimeZone("Asia/Shanghai");
  const CalendarDateHelper helper;
  struct Case {
    const char* from;
    int months;
    const char* to;
  };
  // A day the target month lacks becomes its last day: 31 March goes back to 28 February in 2017
  // but to the 29th in the leap year 2016. The last case carries into the next year.
  const std::vector<Case> cases = {{"2017-03-02 09:05:00", -1, "2017-02-02 09:05:00"},
                                   {"2017-03-31 09:05:00", -1, "2017-02-28 09:05:00"},
                                   {"2017-03-31 09:05:00", 1, "2017-04-30 09:05:00"},
                                   {"2016-03-31 23:59:59", -1, "2016-02-29 23:59:59"},
                                   {"2016-12-15 00:00:00", 1, "2017-01-15 00:00:00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatDate(helper.addToDateMonths(at(c.from), c.months), "yyyy-MM-dd HH:mm:ss"), c.to) << c.from;
  }
  // Calendar days count, not distance: nearly 24 hours apart can be the same day, while one second
  // across midnight is not.
  EXPECT_TRUE(helper.dateSameDay(at("2017-03-02 00:00:00"), at("2017-03-02 23:59:59")));
  EXPECT_FALSE(helper.dateSameDay(at("2017-03-02 23:59:59"), at("2017-03-03 00:00:00")));
  // The week's start is given at midnight, unlike the month arithmetic, which keeps the time. Late
  // Saturday still belongs to the Sunday before, and a Sunday midnight is its own start.
  EXPECT_EQ(formatDate(helper.firstDayOfWeek(at("2017-03-04 23:00:00")), "yyyy-MM-dd HH:mm:ss"), "2017-02-26 00:00:00");
  EXPECT_EQ(formatDate(helper.firstDayOfWeek(at("2017-02-26 00:00:00")), "yyyy-MM-dd HH:mm:ss"), "2017-02-26 00:00:00");
  setDefaultTimeZone("");
}

}  // namespace
}  // namespace platform::testing
