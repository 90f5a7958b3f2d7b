/*
 * Checks the calendar's month range, its layout and titles, its lookup of days with meetings, and
 * the pixels it draws. The first two tests make a calendar view directly; the last opens the
 * schedule screen through the fixture and samples points from a rendering of its strip. The view
 * takes the current date when it is made, so the clock has to be set before that.
 */
#include "app/meetings/TCCalendarView.h"

#include <filesystem>

#include "platform/foundation/text_transform.h"
#include "platform/media/image.h"
#include "platform/ui/renderer.h"
#include "tests/app/meetings/ScheduleFixture.h"
#include "tests/support/scratch.h"

namespace {

class TCCalendarViewTest : public ScheduleFixture {};

TEST_F(TCCalendarViewTest, TheRangeIsOneCalendarMonthEitherSideAtTheSameTimeOfDay) {
  struct Case {
    const char* now;
    const char* min;
    const char* max;
  };
  // The day is cut to the length of the target month: 31 March goes back to 28 February and on to
  // 30 April. 31 December crosses into the next year and keeps its day, as January also has 31.
  const std::vector<Case> cases = {{"2017-03-02 09:05:00", "2017-02-02 09:05:00", "2017-04-02 09:05:00"},
                                   {"2017-03-31 09:05:00", "2017-02-28 09:05:00", "2017-04-30 09:05:00"},
                                   {"2016-12-31 23:59:59", "2016-11-30 23:59:59", "2017-01-31 23:59:59"}};
  for (const auto& c : cases) {
    platform::setCurrentDate(at(c.now));
    auto calendar = BaseView::make<TCCalendarView>(platform::Rect(0, 0, 375, 125));
    EXPECT_EQ(calendar->todayDate(), at(c.now));
    EXPECT_EQ(platform::formatDate(calendar->minDate(), "yyyy-MM-dd HH:mm:ss"), c.min) << c.now;
    EXPECT_EQ(platform::formatDate(calendar->maxDate(), "yyyy-MM-dd HH:mm:ss"), c.max) << c.now;
    // Both ends belong to the range; one second past either is refused, so the time of day counts
    // and not just the date.
    EXPECT_TRUE(calendar->calendarCanDisplayPageWithDate(*calendar->calendarManager(), calendar->minDate()));
    EXPECT_TRUE(calendar->calendarCanDisplayPageWithDate(*calendar->calendarManager(), calendar->maxDate()));
    EXPECT_FALSE(calendar->calendarCanDisplayPageWithDate(*calendar->calendarManager(),
                                                          calendar->maxDate() + std::chrono::seconds(1)));
    EXPECT_FALSE(calendar->calendarCanDisplayPageWithDate(*calendar->calendarManager(),
                                                          calendar->minDate() - std::chrono::seconds(1)));
  }
}

TEST_F(TCCalendarViewTest, BandAndStripLayoutTitlesAndWeekdays) {
  // English weekday names have upper and lower case. In a script without case, the uppercase check
  // below would hold for any text.
  platform::setDefaultLocale("en_US");
  auto calendar = BaseView::make<TCCalendarView>(platform::Rect(0, 0, 375, 125));
  calendar->layoutIfNeeded();
  EXPECT_EQ(calendar->calendarMenuView()->frame(), platform::Rect(0, 0, 375, 50));
  // The strip begins where the 50-point band ends and stops at 118, which leaves 7 of the view's
  // 125 points below it.
  EXPECT_EQ(calendar->calendarContentView()->frame(), platform::Rect(0, 50, 375, 68));
  EXPECT_EQ(calendar->calendarMenuView()->contentRatio(), 0.75);
  auto title = std::dynamic_pointer_cast<platform::Label>(calendar->calendarMenuView()->currentItem());
  ASSERT_TRUE(title);
  EXPECT_FALSE(title->text().empty());
  EXPECT_EQ(title->textColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  EXPECT_EQ(title->font().pointSize, 16);
  const auto weekday = calendar->calendarContentView()->currentPage()->weekDayView()->dayViews();
  ASSERT_EQ(weekday.size(), 7u);
  for (const auto& l : weekday) {
    EXPECT_EQ(l->textColor(), platform::Color::black());
    EXPECT_EQ(l->font().pointSize, 14);
    EXPECT_EQ(l->text(), platform::TextTransform::uppercase(l->text()));
  }
  EXPECT_EQ(calendar->backgroundColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  // The shared day-key formatter.
  EXPECT_EQ(&TCCalendarView::dateFormatter(), &TCCalendarView::dateFormatter());
  // Half an hour before midnight still gives 5 March, so the key follows the same time zone as the
  // dates in these tests.
  EXPECT_EQ(TCCalendarView::dateFormatter().format(at("2017-03-05 23:30:00")), "2017-03-05");
  // Only a list with at least one entry marks a day. An empty list, a value that is not a list and
  // a day without a key each count as no meetings.
  calendar->setEventsByDate({{"2017-03-05", nlohmann::json::array({{{"conferenceId", 1}}})},
                             {"2017-03-06", nlohmann::json::array()},
                             {"2017-03-07", "not a list"}});
  EXPECT_TRUE(calendar->haveEventForDay(at("2017-03-05 00:00:00")));
  EXPECT_FALSE(calendar->haveEventForDay(at("2017-03-06 12:00:00")));
  EXPECT_FALSE(calendar->haveEventForDay(at("2017-03-07 12:00:00")));
  EXPECT_FALSE(calendar->haveEventForDay(at("2017-03-08 12:00:00")));
}

TEST_F(TCCalendarViewTest, TheRenderedStripShowsTodaysRingAndTheDotOfADayWithMeetings) {
  open();
  auto strip = list()->calendarView()->calendarContentView();
  const auto image = platform::render(*strip, 2);
  const duvtest::ScratchDir scratch("calendar");
  const std::string path = scratch.file("schedule-strip.png");
  ASSERT_TRUE(platform::saveScreenshot(*strip, 2, path));
  EXPECT_GT(std::filesystem::file_size(path), 0u);

  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  // Colour parts run from 0 to 1 in the theme and from 0 to 255 in the image. The tolerance of 40
  // allows for blending at edges, and the alpha check rejects points that were hardly painted.
  auto near = [&](platform::Image::Rgba p) {
    return std::abs(p.r - main.r * 255) < 40 && std::abs(p.g - main.g * 255) < 40 && std::abs(p.b - main.b * 255) < 40 &&
           p.a > 200;
  };
  // A point of a view on the strip's page, in the strip's visible coordinates, as pixels.
  auto pixel = [&](const platform::View& v, platform::Point p) {
    // The image holds just the visible part, so the scroll offset is taken off first. With an
    // offset of 375, a point at x = 400 lands at 25 points, which is pixel 50 at scale 2.
    const auto inStrip = v.convertPointToView(p, strip.get());
    const double x = inStrip.x - strip->contentOffset().x, y = inStrip.y - strip->contentOffset().y;
    return image.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
  };
  // Today: the ring's edge in the main colour, its inside white.
  auto today = day(2);
  auto ring = today->circleView();
  const auto r = ring->frame();
  // The half-point border covers part of a pixel: the main colour blended over white.
  const auto edge = pixel(*today, {r.midX(), r.minY() + 0.25});
  EXPECT_LT(edge.r, 200);
  EXPECT_GT(edge.b - edge.r, 60);
  // A quarter of the size off centre both ways is about 0.35 of the diameter from the middle:
  // inside the ring, whose radius is 0.5, yet away from the centre.
  EXPECT_EQ(pixel(*today, {r.midX() - r.width() / 4, r.midY() + r.height() / 4}), (platform::Image::Rgba{255, 255, 255, 255}));
  // 3 March: its dot in the main colour; 4 March has none there.
  const auto dot = day(3)->dotView()->frame();
  EXPECT_TRUE(near(pixel(*day(3), {dot.midX(), dot.midY()})));
  // Uses the dot's place from 3 March within the cell of 4 March, so the two days are compared at
  // the same spot.
  EXPECT_FALSE(near(pixel(*day(4), {dot.midX(), dot.midY()})));
}

}  // namespace
