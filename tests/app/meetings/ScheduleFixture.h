#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/meetings/TCArrangeService.h"
#include "app/meetings/TCMeetingArrangeMentViewController.h"
#include "app/meetings/TCScheduleListView.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/refresh_header.h"
#include "tests/app/meetings/MeetingBackend.h"
#include "tests/app/meetings/MeetingScreenFixture.h"
#include "tests/support/hang_deadline.h"

// The schedule screen against the fake service, with "now" pinned where each test says.
class ScheduleFixture : public MeetingScreenFixture, protected meetingtest::MeetingBackend {
 protected:
  static constexpr const char* kListPath = "/rest/conference/business/getConferenceList";

  static nlohmann::json meeting(long long id, const std::string& start, const std::string& end,
                                const std::string& title, const std::string& user = "主持人") {
    return {{"conferenceId", id},  {"conferenceTitle", title}, {"startTime", start},   {"endTime", end},
            {"isHost", 1},         {"pcode1", "887766"},      {"pcode2", "112233"}, {"userName", user},
            {"creatorAccount", "host@tvbox.example"},         {"attendeeList", nlohmann::json::array()}};
  }

  // Today (Thursday 2 March) two meetings, Friday 3 March one; the week on show runs from
  // Sunday 26 February to Saturday 4 March.
  virtual std::vector<nlohmann::json> meetings() const {
    return {meeting(5001, "2017-03-02 09:05:00", "2017-03-02 10:35:00", "周会", "张三"),
            meeting(5002, "2017-03-02 14:00:00", "2017-03-02 15:00:00", "评审", "李四"),
            meeting(5003, "2017-03-03 16:30:00", "2017-03-03 17:00:00", "复盘", "王五")};
  }

  void SetUp() override {
    MeetingScreenFixture::SetUp();
    platform::setCurrentDate(at("2017-03-02 09:05:00"));
    confserver::RestAccount account;
    // A user of its own per test: the shared schedule cache starts empty for it.
    static long long nextUser = 30001;
    account.userId = nextUser++;
    userId = std::to_string(account.userId);
    account.meetings = meetings();
    start(account);
  }
  void TearDown() override {
    schedule.reset();
    navigation.reset();
    stop();
    MeetingScreenFixture::TearDown();
  }

  template <class Pred>
  bool waitFor(Pred pred) {
    return platform::MainLoop::shared().runUntil(pred, duvtest::kHangDeadline);
  }
  // Lets the replies of requests already answered reach the screen.
  void settle() { platform::MainLoop::shared().runFor(std::chrono::milliseconds(30)); }

  // A new schedule screen at the root of a navigation controller, shown; waits for its first
  // load to end (a list, or the HUD when it fails).
  std::shared_ptr<TCMeetingArrangeMentViewController> open() {
    schedule = std::make_shared<TCMeetingArrangeMentViewController>();
    navigation = std::make_shared<platform::NavigationController>(schedule);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    EXPECT_TRUE(waitFor([&] { return list()->arrDataSource().has_value() || hud(); }));
    settle();
    layout();
    return schedule;
  }
  std::shared_ptr<TCScheduleListView> list() const { return schedule->scheduleListView(); }
  std::shared_ptr<platform::TableView> table() const { return list()->tableViewMain(); }
  void layout() {
    window->layoutIfNeeded();
    table()->layoutIfNeeded();
  }
  // The failure HUD shown by the list, if any.
  std::shared_ptr<platform::ProgressHUD> hud() const {
    auto h = list()->failureViews().HUD();
    return h && h->superview() ? h : nullptr;
  }
  std::vector<nlohmann::json> listRequests() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : server->requestsTo(kListPath)) out.push_back(r.json());
    return out;
  }
  // Pulls the table down past the header and lets go; waits for the answer (an offline
  // failure comes at once). The header must have ended and given its inset back.
  void pull() {
    const double y = table()->contentOffset().y;
    ASSERT_TRUE(driver.pan(table(), {200, y + 200}, {200, y + 200 + 2 * platform::RefreshHeader::kHeight}, 5));
    EXPECT_TRUE(waitFor([&] { return !list()->refreshHeader()->isRefreshing(); }));
    settle();
    layout();
    EXPECT_EQ(table()->contentInset().top, 0);
  }
  // The day cells of the strip's page on show.
  std::vector<std::shared_ptr<platform::CalendarDayView>> days() const {
    return list()->calendarView()->calendarContentView()->currentPage()->dayViews();
  }
  std::shared_ptr<platform::CalendarDayView> day(int dayOfMonth) const {
    for (const auto& d : days()) {
      if (d->textLabel()->text() == std::to_string(dayOfMonth)) return d;
    }
    return nullptr;
  }
  std::vector<std::string> rowTitles() {
    std::vector<std::string> out;
    for (const auto& m : list()->arrDataSource().value_or(std::vector<TCMeetingInfo>{})) {
      out.push_back(m.conferenceTitle().str());
    }
    return out;
  }

  std::shared_ptr<TCMeetingArrangeMentViewController> schedule;
  std::shared_ptr<platform::NavigationController> navigation;
  std::string userId;
};
