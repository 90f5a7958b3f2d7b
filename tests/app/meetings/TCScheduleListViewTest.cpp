/*
 * Runs the schedule list against a test server and checks its requests, calendar marks, rows and
 * error display. Opening the list sends a request for a date range, and a pull sends it again. The
 * reply is kept by day: it decides which days carry a dot and which rows the selected day lists,
 * so choosing a day or paging the calendar needs no request. The clock and any special reply must
 * be set before open(), since the first request is sent there. In most tests today is 2 March
 * 2017, with meetings also on 3 March.
 */
#include "app/meetings/TCScheduleListView.h"

#include "app/meetings/TCScheduleTableViewCell.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "tests/app/meetings/ScheduleFixture.h"
#include "tests/support/hang_deadline.h"

namespace {

using confserver::Reply;
using nlohmann::json;

class TCScheduleListViewTest : public ScheduleFixture {};

// Records the meetings the list hands over.
class Picks : public TCScheduleListViewDelegate {
 public:
  void didSelectMeetingInfo(const TCMeetingInfo& info) override { titles.push_back(info.conferenceTitle().str()); }
  // Titles in the order handed over, kept as copies so that they do not depend on the meeting's
  // lifetime.
  std::vector<std::string> titles;
};

TEST_F(TCScheduleListViewTest, RequestsOneMonthEitherSideOfItsBuildingAndTheSameRangeOnEveryPull) {
  struct Case {
    const char* now;
    const char* start;
    const char* end;
  };
  // The second case shows the month-end rule: 31 March has no counterpart in February or April, so
  // the range runs from 28 February to 30 April, with the time of day unchanged.
  const std::vector<Case> cases = {{"2017-03-02 09:05:00", "2017-02-02 09:05:00", "2017-04-02 09:05:00"},
                                   {"2017-03-31 09:05:00", "2017-02-28 09:05:00", "2017-04-30 09:05:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    // The server remembers requests across cases; without this the second case would count six
    // instead of three.
    server->clearRequests();
    // The range is taken from the clock when the list is built, so the date has to be set before
    // open().
    platform::setCurrentDate(at(c.now));
    open();
    platform::setCurrentDate(at("2017-03-15 18:00:00"));  // time moves on: the range does not
    pull();
    pull();
    const auto sent = listRequests();
    // One request from open() and one from each of the two pulls.
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& body : sent) {
      // The default "" makes a missing member fail the comparison instead of throwing.
      EXPECT_EQ(body.value("startDate", ""), c.start);
      EXPECT_EQ(body.value("endDate", ""), c.end);
      EXPECT_EQ(body.value("userId", ""), userId);
    }
  }
}

TEST_F(TCScheduleListViewTest, OfflineShowsTheHudAndEmptyViewUntilAPullSucceeds) {
  // Goes offline before the list is built, so its very first request fails and there is no earlier
  // data to show. The value 2 further down brings the network back.
  http().setNetworkReachabilityStatus(0);
  open();
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->detailsLabelText(), "数据刷新失败，等等再试…");
  EXPECT_FALSE(list()->viewNull()->isHidden());
  EXPECT_TRUE(driver.findByText("暂无会议"));
  EXPECT_EQ(table()->numberOfRowsInSection(0), 0);
  for (const auto& d : days()) EXPECT_TRUE(d->dotView()->isHidden()) << d->textLabel()->text();
  // Long enough for the HUD to hide by itself, so the one found after the next pull must be new.
  driver.wait(3.5);
  EXPECT_FALSE(hud());

  // A pull while still offline ends too, and keeps what is shown.
  pull();
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->detailsLabelText(), "数据刷新失败，等等再试…");
  EXPECT_FALSE(list()->viewNull()->isHidden());
  EXPECT_FALSE(list()->refreshHeader()->isRefreshing());

  http().setNetworkReachabilityStatus(2);
  driver.wait(3.5);  // the HUD lies over the list until it hides
  pull();
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"周会", "评审"}));
  EXPECT_TRUE(list()->viewNull()->isHidden());
  EXPECT_FALSE(day(3)->dotView()->isHidden());
  EXPECT_EQ(list()->refreshHeader()->alpha(), 0);
}

TEST_F(TCScheduleListViewTest, EveryEndOfAPullStopsTheHeaderAndAFailureKeepsTheListAndMarks) {
  open();
  ASSERT_EQ(rowTitles().size(), 2u);
  struct Case {
    const char* name;
    Reply reply;
  };
  // Four ways for a refresh to fail: an error status although a list is present, success without a
  // list, a body that cannot be parsed, and no reply at all. They must look the same to the user.
  const std::vector<Case> cases = {
      {"status 50101", Reply::json({{"status", 50101}, {"result", {{"list", json::object()}}}})},
      {"no list", Reply::json({{"status", 0}, {"result", json::object()}})},
      {"not JSON", Reply::garbage()},
      {"connection closed", Reply::closeWithoutReply()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the reply only after open() has loaded the good one, so there are rows and dots
    // that the failure could wrongly wipe.
    server->reply("POST", kListPath, c.reply);
    pull();
    EXPECT_FALSE(list()->refreshHeader()->isRefreshing());
    ASSERT_TRUE(hud());
    EXPECT_EQ(hud()->detailsLabelText(), "数据刷新失败，等等再试…");
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"周会", "评审"}));
    EXPECT_FALSE(day(3)->dotView()->isHidden());
    // The inset that makes room for the refreshing header must be gone, or the list would stay
    // pushed down.
    EXPECT_EQ(table()->contentInset().top, 0);
    // Lets this case's HUD disappear, so that the next case cannot pass on an old one and its pull
    // is not covered.
    driver.wait(3.5);
  }
}

TEST_F(TCScheduleListViewTest, TodayIsOutlinedATouchedDayIsFilledAndListedFromTheCache) {
  open();
  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  // Today's rows: times, title and user name.
  ASSERT_EQ(table()->numberOfRowsInSection(0), 2);
  auto cell = std::dynamic_pointer_cast<TCScheduleTableViewCell>(table()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->labelStartTime()->text(), "09:05");
  EXPECT_EQ(cell->labelEndTIme()->text(), "10:35");
  EXPECT_EQ(cell->labelTitle()->text(), "周会");
  EXPECT_EQ(cell->labelDesc()->text(), "张三");
  EXPECT_TRUE(list()->viewNull()->isHidden());

  // Today, while not picked out by a tap, is a white circle with a thin outline in the main
  // colour. It has no dot even though it has two meetings.
  auto today = day(2);
  ASSERT_TRUE(today);
  EXPECT_FALSE(today->circleView()->isHidden());
  EXPECT_EQ(today->circleView()->backgroundColor(), platform::Color::whiteColor());
  EXPECT_EQ(today->circleView()->layer().borderWidth, 0.5);
  EXPECT_EQ(today->circleView()->layer().borderColor, main);
  EXPECT_EQ(today->textLabel()->textColor(), main);
  EXPECT_TRUE(today->dotView()->isHidden());  // meetings, but today
  EXPECT_FALSE(day(3)->dotView()->isHidden());
  EXPECT_EQ(day(3)->dotView()->backgroundColor(), main);
  EXPECT_TRUE(day(3)->circleView()->isHidden());
  EXPECT_EQ(day(3)->textLabel()->textColor(), platform::Color::black());
  EXPECT_TRUE(day(4)->dotView()->isHidden());

  // Counted after the first load; the same count is expected once the days have been tapped, which
  // proves that their rows came from the cache.
  const auto requests = server->requestsTo(kListPath).size();
  ASSERT_TRUE(driver.tap(day(3)));
  layout();
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"复盘"}));
  EXPECT_EQ(table()->numberOfRowsInSection(0), 1);
  EXPECT_FALSE(day(3)->circleView()->isHidden());
  EXPECT_EQ(day(3)->circleView()->backgroundColor(), main);
  // The dot turns white because it now lies on a circle filled with the main colour, where its
  // usual colour would vanish.
  EXPECT_EQ(day(3)->dotView()->backgroundColor(), platform::Color::whiteColor());
  EXPECT_FALSE(day(3)->dotView()->isHidden());
  EXPECT_EQ(day(3)->textLabel()->textColor(), platform::Color::whiteColor());
  EXPECT_EQ(day(3)->circleView()->transform(), platform::Transform::identity());
  EXPECT_EQ(today->circleView()->layer().borderWidth, 0.5);  // still outlined
  EXPECT_EQ(today->circleView()->backgroundColor(), platform::Color::whiteColor());
  bool transition = false;
  // Looks through the whole log, since other animations may be recorded around the transition.
  for (const auto& r : platform::AnimationLog::shared().records()) transition |= r.kind == "transition" && r.duration == 0.3;
  EXPECT_TRUE(transition);

  // A day without meetings: the empty view; back to today: no filled circle anywhere.
  ASSERT_TRUE(driver.tap(day(4)));
  EXPECT_TRUE(rowTitles().empty());
  EXPECT_FALSE(list()->viewNull()->isHidden());
  EXPECT_TRUE(day(3)->circleView()->isHidden());
  ASSERT_TRUE(driver.tap(today));
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"周会", "评审"}));
  for (const auto& d : days()) {
    if (d != today) {
      EXPECT_TRUE(d->circleView()->isHidden()) << d->textLabel()->text();
    }
  }
  EXPECT_EQ(server->requestsTo(kListPath).size(), requests);

  // The selection stays across a pull.
  ASSERT_TRUE(driver.tap(day(3)));
  // The pull brings new data but must not jump back to today: 3 March stays filled and its single
  // row stays listed.
  pull();
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"复盘"}));
  EXPECT_FALSE(day(3)->circleView()->isHidden());
}

TEST_F(TCScheduleListViewTest, ADayWhoseCachedListIsEmptyHasNoDotAndShowsTheEmptyView) {
  // Covers three states of a day: 2 March has no key, 3 March has a key with an empty array, 4
  // March has one meeting. Only the last may have a dot, so a key alone is not enough.
  server->reply("POST", kListPath,
                Reply::json({{"status", 0},
                             {"result",
                              {{"list",
                                {{"2017-03-03", json::array()},
                                 {"2017-03-04", json::array({meeting(9, "2017-03-04 08:00:00",
                                                                     "2017-03-04 09:00:00", "早会")})}}}}}}));
  open();
  EXPECT_TRUE(rowTitles().empty());  // today is not in the reply
  EXPECT_FALSE(list()->viewNull()->isHidden());
  EXPECT_TRUE(day(3)->dotView()->isHidden());
  EXPECT_FALSE(day(4)->dotView()->isHidden());
  ASSERT_TRUE(driver.tap(day(3)));
  EXPECT_TRUE(rowTitles().empty());
  EXPECT_FALSE(list()->viewNull()->isHidden());
  EXPECT_TRUE(day(3)->dotView()->isHidden());
}

TEST_F(TCScheduleListViewTest, PagingStopsAtTheRangeAndNeverRequests) {
  open();
  auto strip = list()->calendarView()->calendarContentView();
  const auto requests = server->requestsTo(kListPath).size();
  // A page is seven days, and loading one returns false when it would leave the range, which ends
  // the loops.
  int back = 0, forward = 0;
  while (strip->loadPreviousPageWithAnimation()) ++back;
  // From 2 March 09:05: 23, 16, 9 and 2 February (the first moment of the range itself).
  EXPECT_EQ(back, 4);
  EXPECT_EQ(platform::formatDate(list()->calendarView()->calendarManager()->date(), "yyyy-MM-dd HH:mm:ss"),
            "2017-02-02 09:05:00");
  const double offset = strip->contentOffset().x;
  // The points lie in the strip's scrolled content, hence the offset. Dragging 300 to the right
  // asks for the week of 26 January, before the range, so the date must stay at 2 February.
  driver.pan(strip, {offset + 30, 50}, {offset + 330, 50}, 4);  // a drag toward earlier weeks
  EXPECT_EQ(platform::formatDate(list()->calendarView()->calendarManager()->date(), "yyyy-MM-dd"), "2017-02-02");
  // Starts the forward count from today again; from 2 February it would be eight pages instead of
  // four.
  list()->calendarView()->calendarManager()->setDate(platform::currentDate());
  while (strip->loadNextPageWithAnimation()) ++forward;
  EXPECT_EQ(forward, 4);  // 9 ... 30 March; 6 April is past 2 April
  settle();
  EXPECT_EQ(server->requestsTo(kListPath).size(), requests);
  // Paging moves the visible week but not the selected day, so today's rows remain.
  EXPECT_EQ(rowTitles(), (std::vector<std::string>{"周会", "评审"}));
}

TEST_F(TCScheduleListViewTest, RowsSizeThemselvesSeparateAtTheTimelineAndEnterDoesNothing) {
  open();
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    auto cell = std::dynamic_pointer_cast<TCScheduleTableViewCell>(table()->cellForRowAtIndexPath({0, r}));
    ASSERT_TRUE(cell);
    const double height = table()->rectForRowAtIndexPath({0, r}).height();
    EXPECT_GE(height, 45);
    // The labels get their final frames in the content view's layout, so it must run before their
    // heights are added up.
    cell->contentView()->layoutIfNeeded();
    // The row is exactly the two labels plus 15 above and 15 below, with nothing lost to rounding
    // or a fixed height.
    EXPECT_DOUBLE_EQ(height, 15 + cell->labelTitle()->frame().height() + cell->labelDesc()->frame().height() + 15);
    EXPECT_EQ(cell->separatorInset().left, 80);
    EXPECT_EQ(cell->selectionStyle(), platform::TableViewCellSelectionStyle::None);
  }
  EXPECT_EQ(list()->tableViewEstimatedHeightForRowAtIndexPath(*table(), {0, 0}), 900);
  EXPECT_EQ(table()->tableHeaderView(), list()->calendarView());
  EXPECT_EQ(list()->calendarView()->frame().size, (platform::Size{375, 125}));
  EXPECT_EQ(list()->calendarView()->calendarContentView()->frame().height(), 68);

  auto picks = std::make_shared<Picks>();
  list()->setDelegate(picks);
  auto cell = std::dynamic_pointer_cast<TCScheduleTableViewCell>(table()->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(driver.tap(cell->btnEnter()));
  // The button takes the tap for itself: the row is not selected, the delegate hears nothing and
  // no screen is pushed.
  EXPECT_TRUE(picks->titles.empty());
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(TCScheduleListViewTest, AStartTimeThatDoesNotReadLeavesTheTimeEmpty) {
  // The start lacks seconds and a two-digit hour, and the end is no date at all. The row is still
  // listed under the reply's key 2017-03-02, with its title intact.
  server->reply("POST", kListPath,
                Reply::json({{"status", 0},
                             {"result", {{"list", {{"2017-03-02", json::array({meeting(9, "2017-03-02 9:05", "later",
                                                                                       "无时间")})}}}}}}));
  open();
  auto cell = std::dynamic_pointer_cast<TCScheduleTableViewCell>(table()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->labelStartTime()->text(), "");
  EXPECT_EQ(cell->labelEndTIme()->text(), "");
  EXPECT_EQ(cell->labelTitle()->text(), "无时间");
}

TEST_F(TCScheduleListViewTest, TappingARowFlashesItAndHandsItsMeetingOver) {
  open();
  auto picks = std::make_shared<Picks>();
  list()->setDelegate(picks);
  // Drops the animations recorded while opening, so a match below must come from the tap.
  platform::AnimationLog::shared().clear();
  ASSERT_TRUE(driver.select(table(), 0, 1));
  EXPECT_EQ(picks->titles, (std::vector<std::string>{"评审"}));
  bool flash = false;
  for (const auto& r : platform::AnimationLog::shared().records()) {
    flash |= r.kind == "animate" && r.duration == 0.3 && r.delay == 0.2;
  }
  EXPECT_TRUE(flash);
  // The flash has to end on a clear background, or the tapped row would stay tinted.
  EXPECT_EQ(table()->cellForRowAtIndexPath({0, 1})->backgroundColor(), platform::Color::clear());
  // A delegate that has gone is not called.
  picks.reset();
  // The recorder and its titles are gone, so what is checked is that the tap runs through without
  // reaching a dead delegate.
  EXPECT_TRUE(driver.select(table(), 0, 0));
}

TEST_F(TCScheduleListViewTest, AListThatGoesWhileItsRequestRunsIsNotCalledBack) {
  server->reply("POST", kListPath,
                Reply::delayed(std::chrono::milliseconds(200),
                               Reply::json({{"status", 0}, {"result", {{"list", json::object()}}}})));
  // Built directly instead of through open(), so that this pointer is the one the test can drop to
  // end the list's life.
  auto lone = BaseView::make<TCScheduleListView>(platform::Rect(0, 0, 375, 600));
  std::weak_ptr<TCScheduleListView> weak = lone;
  // Waits until the request has reached the server; dropping the list sooner might test a request
  // that was never sent.
  ASSERT_TRUE(server->waitForRequests(1, duvtest::kHangDeadline));
  lone.reset();
  // Expiring at once shows that the running request holds no strong reference to the list.
  EXPECT_TRUE(weak.expired());
  // 400 ms outlasts the 200 ms delay, so the reply comes in while the loop is running.
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(400));  // the reply arrives to nobody
  EXPECT_TRUE(weak.expired());
}

}  // namespace
