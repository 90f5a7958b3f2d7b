#include "tools/conf-server/rest_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/nested_json.h"
#include "tests/support/scratch.h"
#include "tests/tools/conf-server/loopback_client.h"
#include "tests/tools/conf-server/permissions_bind.h"
#include "tests/tools/conf-server/service_clock.h"
#include "tools/conf-server/mail_drop.h"

namespace {

using confservertest::client;

nlohmann::json getJson(httplib::Client& c, const std::string& target) {
  auto res = c.Get(target);
  return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

// Every answer that carries the user's record (sign-in, the SMS code checks, a reset).
TEST(RestRoutesTest, UserRecordCarriesTheUserIdAsText) {
  confserver::ConfServer server;
  confserver::installRestDefaults(server);
  auto c = client(server);
  struct Case {
    const char* path;
    const char* body;
    const char* userId;
  };
  const Case cases[] = {
      {"/rest/user/login/loginAccount", R"({"userName":"demo@tvbox.cn","password":"demo1234"})", "10001"},
      {"/rest/account/mobile/validActiveCode", R"({"activeCode":"123456","mobile":"13800000000","countryCode":"86"})",
       "10001"},
      {"/rest/account/mobile/resetPassword", R"({"mobile":"13800000000","countryCode":"86","password":"newpass99"})",
       "10001"},
      {"/rest/account/mobile/validRegistActiveCode", R"({"activeCode":"123456","mobile":"13955556666","countryCode":"86"})",
       "10002"},
  };
  ASSERT_TRUE(c.Post("/rest/account/mobile/sendRegistActiveCode", R"({"name":"新用户","mobile":"13955556666","countryCode":"86"})",
                     "application/json"));
  for (const auto& k : cases) {
    auto res = c.Post(k.path, k.body, "application/json");
    ASSERT_TRUE(res) << k.path;
    EXPECT_EQ(nlohmann::json::parse(res->body)["result"]["userId"], std::string(k.userId)) << k.path << ": " << res->body;
  }
}

// Each user's record names that user's picture: a registered user's own demo picture, and
// after an upload the uploaded one.
TEST(RestRoutesTest, UserRecordNamesTheUsersOwnPicture) {
  confserver::ConfServer server;
  confserver::RestAccount account;
  account.iconUrl = "http://pictures.example/static/avatar/10001.png";
  confserver::installRestDefaults(server, account);
  auto c = client(server);
  const auto post = [&](const char* path, const std::string& body) {
    auto res = c.Post(path, body, "application/json");
    return res ? nlohmann::json::parse(res->body, nullptr, false)["result"] : nlohmann::json();
  };
  const std::string signIn = R"({"userName":"demo@tvbox.cn","password":"demo1234"})";
  EXPECT_EQ(post("/rest/user/login/loginAccount", signIn)["icon_url"], account.iconUrl);

  post("/rest/account/mobile/sendRegistActiveCode", R"({"name":"新用户","mobile":"13955556666","countryCode":"86"})");
  const auto registered =
      post("/rest/account/mobile/validRegistActiveCode", R"({"activeCode":"123456","mobile":"13955556666","countryCode":"86"})");
  EXPECT_EQ(registered["userId"], "10002");
  EXPECT_EQ(registered["icon_url"], "http://pictures.example/static/avatar/10002.png");

  const auto uploaded = post("/rest/user/setting/userInfo", R"({"userId":"10001","filedata":"cGljdHVyZQ=="})");
  ASSERT_TRUE(uploaded.contains("url")) << uploaded.dump();
  EXPECT_EQ(post("/rest/user/login/loginAccount", signIn)["icon_url"], uploaded["url"]);
}

TEST(RestRoutesTest, AConferenceOutsideTheScheduleHasDetailsButNoDay) {
  confserver::ConfServer server;
  confserver::RestAccount account;
  account.otherConferences = {{86000123, "会议室演示会议", "Alice Host"}};
  confserver::installRestDefaults(server, account);
  auto c = client(server);
  const auto details = getJson(c, "/rest/conference/business/getClientDate/6/86000123/1003/0/zh-cn");
  ASSERT_EQ(details["status"], 0) << details.dump();
  EXPECT_EQ(details["result"]["conferenceTitle"], "会议室演示会议");
  EXPECT_EQ(details["result"]["confHostName"], "Alice Host");
  EXPECT_EQ(details["result"]["pcode1"], account.pcode1);
  EXPECT_EQ(details["result"]["pcode2"], account.pcode2);
  EXPECT_EQ(getJson(c, "/rest/conference/business/getClientDate/6/86000124/1003/0/zh-cn")["status"], 50101);

  auto days = c.Post("/rest/conference/business/getConferenceList", R"({"userId":"10001"})", "application/json");
  ASSERT_TRUE(days);
  EXPECT_EQ(days->body.find("86000123"), std::string::npos) << days->body;
}

constexpr const char* kReserve = "/conference/conference/reservConference";
constexpr const char* kUpdate = "/conference/conference/updateReservConference";

// The service's meetings, as the schedule asks for them: every day's list of `userId` joined.
// Its clock stands at 08:00 of today's date, where the test moves it.
class MeetingStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    confserver::RestAccount account;
    account.now = clock.function();
    confserver::installRestDefaults(server, account);
  }

  nlohmann::json post(const std::string& path, const nlohmann::json& body) { return postText(path, body.dump()); }
  nlohmann::json postText(const std::string& path, const std::string& body) {
    auto res = c.Post("/rest" + path, body, "application/json");
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }
  std::vector<nlohmann::json> meetingsOf(const std::string& userId) {
    const auto reply = post("/conference/business/getConferenceList", {{"userId", userId}});
    std::vector<nlohmann::json> all;
    for (const auto& [day, list] : reply["result"]["list"].items()) {
      for (const auto& m : list) all.push_back(m);
    }
    return all;
  }
  std::optional<nlohmann::json> meetingOf(const std::string& userId, const nlohmann::json& id) {
    for (const auto& m : meetingsOf(userId)) {
      if (m["conferenceId"] == id) return m;
    }
    return std::nullopt;
  }
  static nlohmann::json reservation(const std::string& userId, const std::string& title, const std::string& start,
                                    const std::string& length = "30") {
    return {{"userId", userId}, {"title", title}, {"starttime", start}, {"length", length}, {"appId", "6"},
            {"inviteeList", nlohmann::json::array()}};
  }
  // `body` with its length given as the JSON text `length` (absent: none), as a client may
  // write one that no value of ours dumps to (an exponent, 40 digits).
  static std::string withLengthText(nlohmann::json body, const std::optional<std::string>& length) {
    body.erase("length");
    std::string text = body.dump();
    if (length) text.insert(text.size() - 1, ",\"length\":" + *length);
    return text;
  }
  static nlohmann::json change(const nlohmann::json& id, const std::string& userId, const std::string& title,
                               const std::string& start, const std::string& length = "30") {
    auto body = reservation(userId, title, start, length);
    body["conferenceId"] = id;
    return body;
  }
  void cancel(const std::string& userId, const nlohmann::json& id) {
    post("/conference/conference/cancelReservConference",
         {{"userId", userId}, {"conferenceId", id.dump()}, {"endDate", ""}});
  }
  // A user registered with the SMS code, as the registration form does it; the new user's id.
  std::string registerByCode(const std::string& name, const std::string& mobile) {
    post("/account/mobile/sendRegistActiveCode", {{"name", name}, {"mobile", mobile}, {"countryCode", "86"}});
    const auto user = post("/account/mobile/validRegistActiveCode",
                           {{"activeCode", "123456"}, {"mobile", mobile}, {"countryCode", "86"}});
    return user["result"].value("userId", "");
  }

  confservertest::ServiceClock clock;
  confserver::ConfServer server;
  httplib::Client c = client(server);
};

// A meeting is filed under the user whose session reserved it (the body's "userId", as the
// sign-in handed it out) and names that user as its host, in the day list and the details;
// nobody else's schedule shows it.
TEST_F(MeetingStoreTest, AMeetingIsFiledUnderAndHostedByTheUserWhoReservedIt) {
  const std::string registered = registerByCode("新用户", "13955556666");
  ASSERT_EQ(registered, "10002");
  const auto demoMeetings = meetingsOf("10001").size();
  struct Case {
    std::string userId, title, host, hostName;
  };
  for (const Case& k : {Case{registered, "新用户的会", "13955556666", "新用户"},
                        Case{"10001", "演示的会", "demo@tvbox.cn", "演示用户"}}) {
    SCOPED_TRACE(k.title);
    const auto reply = post(kReserve, reservation(k.userId, k.title, clock.on(1, "09:05")));
    ASSERT_EQ(reply["status"], 0) << reply.dump();
    const auto id = reply["result"]["conferenceId"];
    const auto own = meetingsOf(k.userId);
    const auto it = std::find_if(own.begin(), own.end(), [&](const auto& m) { return m["conferenceId"] == id; });
    ASSERT_NE(it, own.end()) << "not in the schedule of the user who reserved it";
    EXPECT_EQ((*it)["conferenceTitle"], k.title);
    EXPECT_EQ((*it)["creatorAccount"], k.host);
    EXPECT_EQ((*it)["userName"], k.hostName);
    const auto details =
        getJson(c, "/rest/conference/business/getClientDate/6/" + id.dump() + "/" + k.userId + "/0/zh-cn");
    EXPECT_EQ(details["result"]["confHostName"], k.hostName);
    EXPECT_EQ(details["result"]["creatorAccount"], k.host);
  }
  EXPECT_EQ(meetingsOf("10001").size(), demoMeetings + 1) << "only the demo account's own meeting joined its schedule";
  EXPECT_EQ(meetingsOf(registered).size(), 1u);

  // A session the service never handed out reserves nothing.
  EXPECT_EQ(post(kReserve, reservation("10099", "无主的会", clock.on(1, "09:05")))["status"], 50102);
  EXPECT_TRUE(meetingsOf("10099").empty());
}

// A start the service cannot read is refused with a status the application has a text for,
// and nothing is filed; a change to such a start changes nothing. Readable starts keep their
// time and end `length` minutes later. The clock stands on 1 December of next year, so that
// the turn of the year lies within six months.
TEST_F(MeetingStoreTest, AStartTheServiceCannotReadIsRefusedAndStoresNothing) {
  const int year = clock.year() + 1;
  clock.setOn(year, 12, 1, 8, 0);
  const std::string y = std::to_string(year), next = std::to_string(year + 1);
  struct Case {
    std::string start;
    int reserveStatus;  // 0: filed
    std::string startTime, endTime;
  };
  const std::vector<Case> cases = {
      {y + "-12-02T09:05:00", 0, y + "-12-02 09:05:00", y + "-12-02 09:35:00"},
      {y + "-12-02 09:05:00", 0, y + "-12-02 09:05:00", y + "-12-02 09:35:00"},
      {y + "-12-31T23:45:00", 0, y + "-12-31 23:45:00", next + "-01-01 00:15:00"},
      {"", 50102, "", ""},
      {"明天上午", 50503, "", ""},
      {next + "-02-30T10:00:00", 50503, "", ""},  // no such day
      {y + "-12-02T24:00:00", 50503, "", ""},     // no such hour
      {y + "-13-02T09:05:00", 50503, "", ""},
      {"1" + y + "-12-02T09:05:00", 50503, "", ""},  // a year of five digits
      {y + "-12-2T9:05:00", 50503, "", ""},
      {y + "-12-02T09:05", 50503, "", ""},
      {y + "-12-02T09:05:00Z", 50503, "", ""},
      {" " + y + "-12-02T09:05:00", 50503, "", ""},
      {y + "-12-02X09:05:00", 50503, "", ""},
  };
  const std::string user = "10001";
  // The meeting the changes are tried on.
  const auto made = post(kReserve, reservation(user, "原会议", y + "-12-20T10:00:00"));
  ASSERT_EQ(made["status"], 0) << made.dump();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.start);
    const auto before = meetingsOf(user);
    const auto reply = post(kReserve, reservation(user, "新会议", k.start));
    ASSERT_EQ(reply["status"], k.reserveStatus) << reply.dump();
    const auto after = meetingsOf(user);
    if (k.reserveStatus != 0) {
      EXPECT_FALSE(reply.contains("result")) << reply.dump();
      EXPECT_EQ(after, before) << "filed although refused";
    } else {
      ASSERT_EQ(after.size(), before.size() + 1);
      const auto m = meetingOf(user, reply["result"]["conferenceId"]);
      ASSERT_TRUE(m);
      EXPECT_EQ((*m)["startTime"], k.startTime);
      EXPECT_EQ((*m)["endTime"], k.endTime);
      cancel(user, reply["result"]["conferenceId"]);
    }

    // The same start as a change of the kept meeting.
    const auto unchanged = meetingsOf(user);
    const auto changed = post(kUpdate, change(made["result"]["conferenceId"], user, "改过的会议", k.start));
    EXPECT_EQ(changed["status"], k.reserveStatus == 0 ? 0 : 50801) << changed.dump();
    if (k.reserveStatus != 0) {
      EXPECT_EQ(meetingsOf(user), unchanged) << "changed although refused";
    } else {
      EXPECT_EQ(meetingOf(user, made["result"]["conferenceId"]).value_or(nlohmann::json())["endTime"], k.endTime);
      // Back where it was, clear of the next case's booking.
      ASSERT_EQ(post(kUpdate, change(made["result"]["conferenceId"], user, "原会议", y + "-12-20T10:00:00"))["status"], 0);
    }
  }
}

// A length is whole minutes from 1 to the longest a meeting lasts (24 hours; the form's
// picker stops at 23 h 59 min), written as decimal digits, as text or as a JSON number. Past
// the longest, however many digits it has, a booking and a change are refused with the
// status whose text says so; a length that is no whole number of minutes (nought, a sign, a
// blank, a fraction, an exponent) or none at all is refused too, never taken for the hour the
// form starts with; nothing is filed or changed. Up to the longest the meeting ends that many
// minutes after its start.
TEST_F(MeetingStoreTest, ALengthOfWholeMinutesUpToADayIsTakenAndAnyOtherRefusedAtBookingAndAtAChange) {
  struct Case {
    std::optional<std::string> length;  // the JSON text of the body's length; none: no length
    int booked, changed;                // the statuses; 0: taken
    std::string ends;                   // of a meeting starting in two days at 09:05, when taken: "+<days later> <time>"
  };
  const std::string text40(40, '9');
  const std::vector<Case> cases = {
      {R"("1")", 0, 0, "+0 09:06"},
      {R"("1439")", 0, 0, "+1 09:04"},
      {R"("1440")", 0, 0, "+1 09:05"},
      {"1440", 0, 0, "+1 09:05"},
      {R"("0090")", 0, 0, "+0 10:35"},
      {"90", 0, 0, "+0 10:35"},
      {R"("1441")", 50501, 50501, ""},
      {R"("99999999999")", 50501, 50501, ""},          // an end in year 192159
      {R"("153722867280912931")", 50501, 50501, ""},   // minutes * 60 past the 64-bit integers
      {R"("9223372036854775807")", 50501, 50501, ""},  // an end a minute before the start
      {R"("9223372036854775808")", 50501, 50501, ""},  // past the 64-bit integers already
      {"\"" + text40 + "\"", 50501, 50501, ""},
      {text40, 50501, 50501, ""},  // a JSON number of 40 digits
      {"100000", 50501, 50501, ""},
      {"18446744073709551615", 50501, 50501, ""},
      {R"("0")", 50503, 50801, ""},
      {"0", 50503, 50801, ""},
      {R"("-1")", 50503, 50801, ""},
      {"-1", 50503, 50801, ""},
      {R"("60.5")", 50503, 50801, ""},
      {"60.5", 50503, 50801, ""},
      {R"(" 90")", 50503, 50801, ""},
      {R"("90 ")", 50503, 50801, ""},
      {R"("+90")", 50503, 50801, ""},
      {R"("９０")", 50503, 50801, ""},  // full-width digits
      {"1441.0", 50503, 50801, ""},
      {"60.0", 50503, 50801, ""},
      {"1e3", 50503, 50801, ""},
      {"true", 50503, 50801, ""},
      {"[90]", 50503, 50801, ""},
      {R"("")", 50102, 50801, ""},
      {"null", 50102, 50801, ""},
      {std::nullopt, 50102, 50801, ""},
  };
  const std::string user = "10001";
  // The meeting the changes are tried on: a day long, which a change of "-1" once made an hour.
  const auto kept = post(kReserve, reservation(user, "原会议", clock.on(30, "10:00"), "1440"));
  ASSERT_EQ(kept["status"], 0) << kept.dump();
  const auto keptId = kept["result"]["conferenceId"];
  ASSERT_EQ(meetingOf(user, keptId).value_or(nlohmann::json())["endTime"], clock.on(31, "10:00", ' '));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.length.value_or("(none)"));
    // Two days on, clear of the demo account's meetings of today and tomorrow.
    const std::string endTime =
        k.ends.empty() ? "" : clock.on(2 + std::stoi(k.ends.substr(1, 1)), k.ends.substr(3), ' ');
    const auto before = meetingsOf(user);
    const auto booked = postText(kReserve, withLengthText(reservation(user, "新会议", clock.on(2, "09:05")), k.length));
    ASSERT_EQ(booked["status"], k.booked) << booked.dump();
    if (k.booked != 0) {
      EXPECT_FALSE(booked.contains("result")) << booked.dump();
      EXPECT_EQ(meetingsOf(user), before) << "filed although refused";
    } else {
      EXPECT_EQ(meetingOf(user, booked["result"]["conferenceId"]).value_or(nlohmann::json())["endTime"], endTime);
      cancel(user, booked["result"]["conferenceId"]);
    }

    // The same length as a change of the kept meeting.
    const auto unchanged = meetingsOf(user);
    const auto changed = postText(kUpdate, withLengthText(change(keptId, user, "改过的会议", clock.on(2, "09:05")), k.length));
    ASSERT_EQ(changed["status"], k.changed) << changed.dump();
    if (k.changed != 0) {
      EXPECT_EQ(meetingsOf(user), unchanged) << "changed although refused";
    } else {
      EXPECT_EQ(meetingOf(user, keptId).value_or(nlohmann::json())["endTime"], endTime);
      // Back to the day it was, for the next case.
      ASSERT_EQ(post(kUpdate, change(keptId, user, "原会议", clock.on(30, "10:00"), "1440"))["status"], 0);
    }
  }
}

// When a meeting may be: a booking's start neither gone by nor more than six months ahead,
// its time clear of the host's other meetings (another host's do not matter, and one may
// start as another ends); a change likewise, its own old time aside, and only of a meeting
// not yet over, the time only of one not yet begun. Each refusal has the status whose text
// the application shows, and files or changes nothing. The clock stands at 08:00 today; the
// demo account holds its two meetings, today 10:00 to 11:00 and tomorrow 14:30 to 15:30.
TEST_F(MeetingStoreTest, AMeetingsTimeIsOneAHostCanKeep) {
  const std::string demo = "10001";
  const std::string other = registerByCode("别的主持人", "13955557777");
  ASSERT_EQ(other, "10002");
  struct Booking {
    const char* what;
    std::string user, start, length;
    int status;
  };
  const std::vector<Booking> bookings = {
      {"a minute gone by", demo, clock.after(std::chrono::minutes(-1)), "30", 50502},
      {"yesterday", demo, clock.on(-1, "09:00"), "30", 50502},
      {"now", demo, clock.after(std::chrono::minutes(0)), "30", 0},
      {"tomorrow", demo, clock.on(1, "09:00"), "30", 0},
      {"180 days ahead", demo, clock.on(180, "09:00"), "30", 0},
      {"185 days ahead, past six months whatever the months", demo, clock.on(185, "09:00"), "30", 50505},
      {"a year ahead", demo, clock.on(365, "09:00"), "30", 50505},
      {"over the host's meeting", demo, clock.on(0, "10:30"), "60", 50504},
      {"around the host's meeting", demo, clock.on(0, "09:30"), "120", 50504},
      {"within the host's meeting", demo, clock.on(1, "14:40"), "10", 50504},
      {"ending as the host's begins", demo, clock.on(0, "09:30"), "30", 0},
      {"starting as the host's ends", demo, clock.on(0, "11:00"), "30", 0},
      {"at another host's time", other, clock.on(0, "10:30"), "60", 0},
  };
  for (const auto& k : bookings) {
    SCOPED_TRACE(k.what);
    const auto before = meetingsOf(k.user);
    const auto reply = post(kReserve, reservation(k.user, k.what, k.start, k.length));
    ASSERT_EQ(reply["status"], k.status) << reply.dump();
    if (k.status != 0) {
      EXPECT_EQ(meetingsOf(k.user), before) << "filed although refused";
    } else {
      cancel(k.user, reply["result"]["conferenceId"]);
    }
  }

  // Changes of a meeting of tomorrow 09:00 to 09:30.
  const auto made = post(kReserve, reservation(demo, "要改的会", clock.on(1, "09:00")));
  ASSERT_EQ(made["status"], 0) << made.dump();
  const auto id = made["result"]["conferenceId"];
  struct Change {
    const char* what;
    std::string start, length;
    int status;
  };
  const std::vector<Change> changes = {
      {"to a time gone by", clock.on(0, "07:00"), "30", 50803},
      {"to past six months ahead", clock.on(185, "09:00"), "30", 50505},
      {"over the host's other meeting", clock.on(1, "14:45"), "30", 50807},
      {"over the host's meeting of today", clock.on(0, "10:50"), "30", 50807},
      {"over its own old time", clock.on(1, "09:15"), "30", 0},
      {"later the same day", clock.on(1, "16:00"), "45", 0},
  };
  for (const auto& k : changes) {
    SCOPED_TRACE(k.what);
    const auto before = meetingsOf(demo);
    const auto reply = post(kUpdate, change(id, demo, "改过的会", k.start, k.length));
    ASSERT_EQ(reply["status"], k.status) << reply.dump();
    if (k.status != 0) {
      EXPECT_EQ(meetingsOf(demo), before) << "changed although refused";
    }
  }
  ASSERT_EQ(meetingOf(demo, id).value_or(nlohmann::json())["startTime"], clock.on(1, "16:00", ' '));

  // Today's meeting, 10:00 to 11:00, once begun and once over: its title may change while it
  // runs, its time not; nothing of it once it is over.
  const auto today = meetingOf(demo, 5001);
  ASSERT_TRUE(today);
  struct Later {
    const char* what;
    std::string clockAt, start, length;
    int status;
  };
  const std::vector<Later> later = {
      {"begun, its time kept", "10:30", clock.on(0, "10:00"), "60", 0},
      {"begun, moved later", "10:30", clock.on(0, "12:00"), "60", 50804},
      {"begun, made longer", "10:30", clock.on(0, "10:00"), "90", 50804},
      {"over, its time kept", "11:00", clock.on(0, "10:00"), "60", 50806},
      {"over, moved to tomorrow", "12:00", clock.on(1, "18:00"), "60", 50806},
  };
  for (const auto& k : later) {
    SCOPED_TRACE(k.what);
    clock.setTime(std::stoi(k.clockAt.substr(0, 2)), std::stoi(k.clockAt.substr(3)));
    const auto before = meetingsOf(demo);
    const auto reply = post(kUpdate, change(5001, demo, std::string("今天的会 ") + k.what, k.start, k.length));
    ASSERT_EQ(reply["status"], k.status) << reply.dump();
    if (k.status != 0) {
      EXPECT_EQ(meetingsOf(demo), before) << "changed although refused";
    } else {
      EXPECT_EQ(meetingOf(demo, 5001).value_or(nlohmann::json())["conferenceTitle"], std::string("今天的会 ") + k.what);
    }
  }
}

// Six months ahead is counted on the calendar: from 31 August, the last day of February is
// the latest start, a minute later is refused, and so is 1 March.
TEST_F(MeetingStoreTest, SixMonthsAheadEndOnTheLastDayOfAShorterMonth) {
  const int year = clock.year() + 1;
  clock.setOn(year, 8, 31, 8, 0);
  const int next = year + 1;
  const bool leap = (next % 4 == 0 && next % 100 != 0) || next % 400 == 0;
  const std::string february = std::to_string(next) + "-02-" + (leap ? "29" : "28");
  struct Case {
    std::string start;
    int status;
  };
  for (const Case& k : {Case{february + "T08:00:00", 0}, Case{february + "T08:01:00", 50505},
                        Case{std::to_string(next) + "-03-01T08:00:00", 50505}}) {
    SCOPED_TRACE(k.start);
    EXPECT_EQ(post(kReserve, reservation("10001", "半年后的会", k.start))["status"], k.status);
  }
}

// A title is what is left once the blanks and line breaks at either end are trimmed, as the
// application trims it: none left is refused at a booking and at a change, and nothing is
// filed or changed.
TEST_F(MeetingStoreTest, ATitleBlankOnceTrimmedIsRefused) {
  const std::string user = "10001";
  const auto kept = post(kReserve, reservation(user, "原会议", clock.on(2, "10:00")));
  ASSERT_EQ(kept["status"], 0) << kept.dump();
  struct Case {
    std::string title;
    int status;
  };
  const std::vector<Case> cases = {
      {"", 50102},        {" ", 50102}, {" \r\n\t ", 50102}, {"\u3000", 50102},  // an ideographic blank
      {"\u2028", 50102},  // a line separator
      {" 周会 ", 0},      {"a", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(nlohmann::json(k.title).dump());
    const auto before = meetingsOf(user);
    const auto booked = post(kReserve, reservation(user, k.title, clock.on(1, "09:00")));
    EXPECT_EQ(booked["status"], k.status) << booked.dump();
    if (k.status != 0) {
      EXPECT_EQ(meetingsOf(user), before) << "filed although refused";
    } else {
      cancel(user, booked["result"]["conferenceId"]);
    }
    const auto unchanged = meetingsOf(user);
    const auto changed = post(kUpdate, change(kept["result"]["conferenceId"], user, k.title, clock.on(2, "10:00")));
    EXPECT_EQ(changed["status"], k.status) << changed.dump();
    if (k.status != 0) {
      EXPECT_EQ(meetingsOf(user), unchanged) << "changed although refused";
    }
  }
}

// A meeting is deleted only before it begins: once its start has passed by the service's
// clock, running or over, the deletion is refused with 50903 and the meeting stays. The demo
// account holds today's meeting, 10:00 to 11:00, and tomorrow's, 14:30 to 15:30.
TEST_F(MeetingStoreTest, AMeetingIsDeletedOnlyBeforeItBegins) {
  const std::string demo = "10001";
  struct Case {
    const char* what;
    int hour, minute;
    long long id;
    int status;
  };
  const std::vector<Case> cases = {
      {"today's, as it begins", 10, 0, 5001, 50903},
      {"today's, running", 10, 30, 5001, 50903},
      {"today's, over", 12, 0, 5001, 50903},
      {"tomorrow's", 10, 30, 5002, 0},
      {"tomorrow's again", 10, 30, 5002, 50902},
      {"today's, a minute before it begins", 9, 59, 5001, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    clock.setTime(k.hour, k.minute);
    const auto before = meetingsOf(demo);
    const auto reply = post("/conference/conference/cancelReservConference",
                            {{"userId", demo}, {"conferenceId", std::to_string(k.id)}, {"endDate", ""}});
    EXPECT_EQ(reply["status"], k.status) << reply.dump();
    if (k.status == 50903) {
      EXPECT_EQ(reply.value("message", ""), "会议已召开，不允许删除日志");
    }
    if (k.status == 0) {
      EXPECT_FALSE(meetingOf(demo, k.id)) << "kept although deleted";
    } else {
      EXPECT_EQ(meetingsOf(demo), before) << "changed although refused";
    }
  }
}

TEST(RestRoutesTest, TheHelpSiteServesItsHandbook) {
  confserver::ConfServer server;
  confserver::installRestDefaults(server);
  auto c = client(server);
  auto res = c.Get("/help/box/user/index.html");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->body.find(std::string("<title>") + confserver::kHelpPageTitle + "</title>"), std::string::npos);

  // Each page's links lead to pages the site serves.
  for (const std::string page : {"/help/box/user/index.html", "/help/box/user/faq.html"}) {
    SCOPED_TRACE(page);
    auto served = c.Get(page);
    ASSERT_TRUE(served);
    ASSERT_EQ(served->status, 200);
    size_t links = 0;
    for (size_t at = served->body.find("href=\""); at != std::string::npos; at = served->body.find("href=\"", at + 1)) {
      const size_t start = at + 6, end = served->body.find('"', start);
      const std::string target = "/help/box/user/" + served->body.substr(start, end - start);
      auto linked = c.Get(target);
      ASSERT_TRUE(linked) << target;
      EXPECT_EQ(linked->status, 200) << target;
      ++links;
    }
    EXPECT_GT(links, 0u);
  }
}

TEST(RestRoutesTest, DirectorySearchFindsPeopleWhereThePhonesSearchLooks) {
  confserver::ConfServer server;
  confserver::installRestDefaults(server);
  auto c = client(server);
  struct Case {
    const char* keyword;  // as the application escapes it, quotes included
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"%27%E5%BC%A0%27", {"张三"}},           // '张'
      {"%27zhang%27", {"张三"}},               // the name's reading
      {"%27ZhangSan%27", {"张三"}},            // any case, without blanks
      {"%27wangwu@%27", {"王五"}},             // the e-mail
      {"%270000002%27", {"李四"}},             // the phone's digits
      {"%27li%200000002%27", {"李四"}},        // every term must match
      {"%27li%200000003%27", {}},
      {"%27nobody%27", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keyword);
    const auto reply =
        getJson(c, std::string("/rest/contacts/organization/searchContacts?wqz_p=b&user_id=10001&keyword=") + k.keyword);
    ASSERT_EQ(reply["status"], 0);
    std::vector<std::string> names;
    for (const auto& p : reply["result"]["contacts"]) names.push_back(p["name"]);
    EXPECT_EQ(names, k.names);
  }
}

TEST(RestRoutesTest, ServiceStartedAgainOverItsFolderOnItsPortServesTheUploadedAvatar) {
  duvtest::ScratchDir scratch{"rest-routes"};
  confserver::RestAccount account;
  account.storeFolder = scratch.path();
  int port = 0;
  {
    confserver::ConfServer first;
    confserver::installRestDefaults(first, account);
    port = first.port();
    auto c = client(first);
    // "picture" in base64.
    ASSERT_TRUE(c.Post("/rest/user/setting/userInfo", R"({"userId":"10001","filedata":"cGljdHVyZQ=="})",
                       "application/json"));
    // A second service cannot take the port while the first listens on it.
    confserver::ConfServer other(port);
    EXPECT_NE(other.port(), port);
  }
  confserver::ConfServer again(port);
  EXPECT_EQ(again.port(), port);
  confserver::installRestDefaults(again, account);
  auto c = client(again);
  auto res = c.Get("/avatar/10001");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "picture");
}

}  // namespace

namespace {

using nlohmann::json;

std::string fileText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The service over a folder of its own, started again over it as a person's second run does.
class StoredServiceTest : public ::testing::Test {
 protected:
  StoredServiceTest() {
    account.storeFolder = folder.path();
    account.now = clock.function();
  }

  // A new service over the folder, in place of the one running; what it said of the store.
  std::string restart() {
    server.reset();
    server = std::make_unique<confserver::ConfServer>();
    const auto started = confserver::installRestDefaults(*server, account);
    EXPECT_TRUE(started.serving) << started.problem;
    return started.problem;
  }
  json post(const std::string& path, const json& body) {
    auto c = client(*server);
    auto res = c.Post("/rest" + path, body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json();
  }
  json signIn(const std::string& login, const std::string& password) {
    return post("/user/login/loginAccount", {{"userName", login}, {"password", password}, {"countryCode", ""}});
  }
  json registerByCode(const std::string& name, const std::string& mobile) {
    post("/account/mobile/sendRegistActiveCode", {{"name", name}, {"mobile", mobile}, {"countryCode", "86"}});
    return post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", mobile}, {"countryCode", "86"}});
  }
  std::vector<std::string> titlesOf(const std::string& userId) {
    std::vector<std::string> titles;
    const json reply = post("/conference/business/getConferenceList", {{"userId", userId}});
    for (const auto& [day, list] : reply["result"]["list"].items()) {
      for (const auto& m : list) titles.push_back(m.value("conferenceTitle", ""));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  }
  std::string storeFile() const { return folder.file("store.json"); }
  // Stops the service and removes every file of its folder, as a run with --fresh does.
  void emptyTheFolder() {
    server.reset();
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(e.path());
  }
  // A new service over the folder started by a thread that meets files' permissions as anyone
  // does, root or not.
  confserver::RestStart startBound() {
    server.reset();
    server = std::make_unique<confserver::ConfServer>();
    confservertest::PermissionsBind bound;
    return confserver::installRestDefaults(*server, account);
  }
  // Each entry of the folder: its permission bits and, for a file, its bytes.
  std::map<std::string, std::pair<int, std::string>> folderNow() const {
    std::map<std::string, std::pair<int, std::string>> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
      const std::string path = e.path().string();
      entries[e.path().filename().string()] = {duvtest::permissionsOf(path), e.is_regular_file() ? fileText(path) : ""};
    }
    return entries;
  }

  duvtest::ScratchDir folder{"stored-service"};
  // Stands at 08:00 of today's date.
  confservertest::ServiceClock clock;
  confserver::RestAccount account;
  std::unique_ptr<confserver::ConfServer> server;
};

// Accounts, passwords set by registration, change or reset, profile changes, meetings, a code
// asked for and the identifiers handed out: all there after a restart.
TEST_F(StoredServiceTest, WhatTheServiceWasToldOutlivesARestart) {
  ASSERT_EQ(restart(), "");
  const json user = registerByCode("新用户", "13955550001");
  ASSERT_EQ(user["status"], 0) << user.dump();
  const std::string id = user["result"]["userId"];
  ASSERT_EQ(id, "10002");
  ASSERT_EQ(post("/account/mobile/validActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550001"}})["status"], 0);
  ASSERT_EQ(post("/account/mobile/resetPassword", {{"mobile", "13955550001"}, {"countryCode", "86"}, {"password", "pw-one"}})["status"], 0);
  ASSERT_EQ(post("/user/setting/userInfo", {{"userId", id}, {"name", "改过的名字"}})["result"]["status"], 1);
  ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "10001"}, {"oldPass", "demo1234"}, {"newPass", "demo-new"}})["result"]["status"], 1);
  ASSERT_EQ(post("/user/setting/userInfo", {{"userId", id}, {"phone", {{"mobile", "13955550002"}}}})["result"]["status"], 1);
  ASSERT_EQ(post("/user/setting/userInfo", {{"userId", id}, {"phone", {{"mobile", "13955550002"}, {"autoCode", "123456"}}}})["result"]["status"], 1);
  ASSERT_EQ(post("/conference/conference/reservConference",
                 {{"userId", id}, {"title", "重启前的会"}, {"starttime", clock.on(2, "09:05")}, {"length", "30"}})["status"],
            0);
  post("/account/mobile/sendRegistActiveCode", {{"name", "等码的人"}, {"mobile", "13955550003"}, {"countryCode", "86"}});
  const auto before = titlesOf(id);
  const auto recentBefore = post("/conference/business/getTimelyconfList", {{"userId", id}});

  ASSERT_EQ(restart(), "");
  const json again = signIn("13955550002", "pw-one");
  ASSERT_EQ(again["status"], 0) << again.dump();
  EXPECT_EQ(again["result"]["userId"], id);
  EXPECT_EQ(again["result"]["selfName"], "改过的名字");
  EXPECT_EQ(again["result"]["pcode1"], user["result"]["pcode1"]);
  EXPECT_EQ(signIn("13955550001", "pw-one")["status"], 50411) << "the old number went with the change";
  EXPECT_EQ(signIn("demo@tvbox.cn", "demo1234")["status"], 50402);
  EXPECT_EQ(signIn("demo@tvbox.cn", "demo-new")["status"], 0);
  EXPECT_EQ(titlesOf(id), before);
  EXPECT_EQ(titlesOf(id), std::vector<std::string>{"重启前的会"});
  EXPECT_EQ(post("/conference/business/getTimelyconfList", {{"userId", id}}), recentBefore);
  // The code asked for before the restart registers, under an id not handed out before.
  const json waiting = post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550003"}});
  EXPECT_EQ(waiting["result"]["userId"], "10003");
  EXPECT_EQ(waiting["result"]["selfName"], "等码的人");
  const json next = post("/conference/conference/reservConference",
                         {{"userId", id}, {"title", "重启后的会"}, {"starttime", clock.on(3, "09:05")}, {"length", "30"}});
  EXPECT_GT(next.value("/result/conferenceId"_json_pointer, 0LL), 6001) << next.dump();
}

// An empty folder (what --fresh leaves) starts from the demo account alone.
TEST_F(StoredServiceTest, AnEmptiedFolderStartsFromTheDemoAccountAlone) {
  ASSERT_EQ(restart(), "");
  ASSERT_EQ(registerByCode("新用户", "13955550001")["result"]["userId"], "10002");
  ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "10001"}, {"oldPass", "demo1234"}, {"newPass", "demo-new"}})["result"]["status"], 1);
  emptyTheFolder();
  ASSERT_EQ(restart(), "");
  EXPECT_EQ(signIn("13955550001", "x")["status"], 50411);
  EXPECT_EQ(signIn("demo@tvbox.cn", "demo1234")["status"], 0);
  EXPECT_EQ(registerByCode("又一个", "13955550009")["result"]["userId"], "10002");
}

// The store holds hashes, never a password, and only its owner reads it.
TEST_F(StoredServiceTest, TheStoreHoldsNoPasswordAndIsItsOwnersAlone) {
  duvtest::UmaskScope usual(022);
  ASSERT_EQ(restart(), "");
  registerByCode("新用户", "13955550001");
  ASSERT_EQ(post("/account/mobile/validActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550001"}})["status"], 0);
  ASSERT_EQ(post("/account/mobile/resetPassword", {{"mobile", "13955550001"}, {"password", "Secret-reset-1"}})["status"], 0);
  post("/user/setting/userInfo", {{"userId", "10001"}, {"oldPass", "demo1234"}, {"newPass", "Secret-change-2"}});
  const std::string stored = fileText(storeFile());
  ASSERT_NE(stored.find("13955550001"), std::string::npos);
  for (const char* secret : {"demo1234", "Secret-reset-1", "Secret-change-2"}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(duvtest::permissionsOf(storeFile()), 0600);
}

// A store the service cannot read is said so, kept aside as it was, and the service goes on
// past the counters it shows without writing over it.
TEST_F(StoredServiceTest, ACorruptStoreIsReportedAndKeptAside) {
  const std::string garbage =
      R"({"format":1,"nextUserId":10005,"nextConference":6003,"nextPcode":900001,"users":[{"userId":"tenthousand"}]})";
  std::ofstream(storeFile()) << garbage;
  const std::string problem = restart();
  EXPECT_NE(problem.find(storeFile() + ".bad"), std::string::npos) << problem;
  EXPECT_EQ(fileText(storeFile() + ".bad"), garbage);
  EXPECT_EQ(signIn("demo@tvbox.cn", "demo1234")["status"], 0);
  // Past what the set-aside store had handed out.
  EXPECT_EQ(registerByCode("新用户", "13955550001")["result"]["userId"], "10005");
  EXPECT_EQ(fileText(storeFile() + ".bad"), garbage);
  EXPECT_EQ(restart(), "") << "the new store reads";
  EXPECT_EQ(signIn("13955550001", "x")["status"], 50402);
}

// Where the service's files are but none tells where its counters stood (the store and the
// mark lost, or damaged past showing them), going on from the defaults or from the ids the
// files still show could hand out again what the lost counters had: the service stops, says
// so, names the files it found and leaves the folder as it is. A counter cut at the end of a
// text shows less than it held and tells nothing. Once the folder is empty it counts afresh.
TEST_F(StoredServiceTest, WhereNoFileTellsTheCountersTheServiceStopsUntilTheFolderIsEmptied) {
  const std::string unrelated = "这不是 JSON";
  struct Case {
    const char* what;
    std::optional<std::string> store, mark;  // the file's new text; none: it is removed
  };
  const std::vector<Case> cases = {
      {"the store and the mark both replaced by other text", unrelated, unrelated},
      {"the mark removed and the store replaced by other text", unrelated, std::nullopt},
      {"both removed, the pictures left", std::nullopt, std::nullopt},
      {"the mark removed and the store showing one counter of three",
       R"({"format":1,"nextUserId":10005,"users":[{"userId":"tenthousand"}]})", std::nullopt},
      // Its digits show "1" of what was more: no counter's value.
      {"the mark removed and the store cut inside its last counter",
       "{\n \"format\": 1,\n \"meetings\": {},\n \"nextConference\": 6000,\n \"nextPcode\": 887768,\n \"nextUserId\": 1",
       std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    emptyTheFolder();
    ASSERT_EQ(restart(), "");
    ASSERT_EQ(registerByCode("早先的人", "13955550001")["result"]["userId"], "10002");
    ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "10002"}, {"filedata", "cGljdHVyZQ=="}})["status"], 0);
    server.reset();
    for (const auto& [name, text] : {std::pair{"store.json", k.store}, std::pair{"identifiers.json", k.mark}}) {
      std::filesystem::remove(folder.file(name));
      if (text) std::ofstream(folder.file(name), std::ios::binary) << *text;
    }

    const auto before = folderNow();
    confserver::ConfServer refused;
    const auto started = confserver::installRestDefaults(refused, account);
    EXPECT_FALSE(started.serving);
    EXPECT_TRUE(started.countersLost) << started.problem;
    // It names the files meant: those of the service that are there.
    for (const auto& [name, kept] : before) {
      if (name.starts_with("store.json") || name.starts_with("identifiers.json") || name.starts_with("avatar-")) {
        EXPECT_NE(started.problem.find(name), std::string::npos) << name << " not named: " << started.problem;
      }
    }
    EXPECT_EQ(folderNow(), before) << "the folder changed";
  }
  emptyTheFolder();
  ASSERT_EQ(restart(), "");
  EXPECT_EQ(registerByCode("新来的人", "13955550009")["result"]["userId"], "10002");
}

// After a store is set aside, a new user's identifier and picture are nobody's before: the
// service starts past every identifier on file, the set-aside store's (when it still reads
// as JSON) and the uploaded pictures'.
TEST_F(StoredServiceTest, AfterAStoreIsSetAsideANewUsersIdAndPictureAreNobodysBefore) {
  struct Case {
    const char* what;
    std::function<void(json&)> spoil;  // makes the stored document one the service sets aside
    std::string text;                  // or, when not empty, the file's whole text
    long long known;                   // the highest identifier the folder still shows handed out
  };
  const std::vector<Case> cases = {
      {"not JSON", nullptr, "{\"format\":1,\"users\":[{\"userId\":100", 10003},  // the pictures'
      {"an account incomplete", [](json& j) { j["users"][1].erase("mobile"); }, "", 10004},
      {"a number twice", [](json& j) { j["users"][1]["mobile"] = j["users"][0]["mobile"]; }, "", 10004},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    emptyTheFolder();
    ASSERT_EQ(restart(), "");
    ASSERT_EQ(registerByCode("早先的人", "13955550001")["result"]["userId"], "10002");
    ASSERT_EQ(registerByCode("又一个", "13955550002")["result"]["userId"], "10003");
    ASSERT_EQ(registerByCode("没有照片的人", "13955550003")["result"]["userId"], "10004");
    ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "10002"}, {"filedata", "cGljdHVyZQ=="}})["status"], 0);
    ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "10003"}, {"filedata", "cGljdHVyZQ=="}})["status"], 0);
    server.reset();
    if (k.text.empty()) {
      json stored = json::parse(fileText(storeFile()));
      k.spoil(stored);
      std::ofstream(storeFile(), std::ios::trunc) << stored.dump();
    } else {
      std::ofstream(storeFile(), std::ios::trunc) << k.text;
    }

    EXPECT_NE(restart(), "") << "the store was not set aside";
    const json user = registerByCode("新来的人", "13955550009");
    ASSERT_EQ(user["status"], 0) << user.dump();
    const std::string id = user["result"]["userId"];
    EXPECT_GT(std::stoll(id), k.known) << "an identifier handed out before";
    auto c = client(*server);
    auto picture = c.Get("/avatar/" + id);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 404) << "a picture uploaded before";
    EXPECT_EQ(user["result"]["icon_url"].get<std::string>().find("/avatar/"), std::string::npos) << user.dump();
  }
}

// A store that holds one number or address twice is set aside, not loaded as good.
TEST_F(StoredServiceTest, AStoreHoldingANumberOrAnAddressTwiceIsSetAside) {
  ASSERT_EQ(restart(), "");
  ASSERT_EQ(registerByCode("新用户", "13955550001")["result"]["userId"], "10002");
  server.reset();
  const json good = json::parse(fileText(storeFile()));
  struct Case {
    const char* what;
    const char* key;
    json value;  // given to the second account, equal to the first's
  };
  const std::vector<Case> cases = {
      {"a number", "mobile", "13800000000"},
      {"an address", "email", "demo@tvbox.cn"},
      {"an address in other capitals", "email", "Demo@TVBox.cn"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    json twice = good;
    twice["users"][1][k.key] = k.value;
    std::ofstream(storeFile(), std::ios::trunc) << twice.dump();
    const std::string problem = restart();
    EXPECT_NE(problem.find("store.json.bad"), std::string::npos) << problem;
    EXPECT_EQ(signIn("13955550001", "x")["status"], 50411) << "an account of the set-aside store";
    server.reset();
  }
}

// One service owns a folder: a second service over a folder in use serves none of it and
// writes nothing there, while the first goes on.
TEST_F(StoredServiceTest, ASecondServiceOnAFolderInUseIsRefused) {
  ASSERT_EQ(restart(), "");
  confserver::ConfServer second;
  const auto refused = confserver::installRestDefaults(second, account);
  EXPECT_FALSE(refused.serving);
  EXPECT_NE(refused.problem.find(folder.path() + " is in use"), std::string::npos) << refused.problem;
  auto other = client(second);
  auto res = other.Post("/rest/user/login/loginAccount", R"({"userName":"demo@tvbox.cn","password":"demo1234"})",
                        "application/json");
  ASSERT_TRUE(res);
  const json reply = json::parse(res->body, nullptr, false);
  EXPECT_FALSE(reply.is_object() && reply.value("status", -1) == 0) << res->body;
  other.Post("/rest/account/mobile/sendRegistActiveCode", R"({"name":"第二个","mobile":"13955550002"})", "application/json");
  other.Post("/rest/account/mobile/validRegistActiveCode", R"({"activeCode":"123456","mobile":"13955550002"})",
             "application/json");

  // The first goes on, and what it was told is what the folder keeps.
  EXPECT_EQ(registerByCode("第一个", "13955550001")["result"]["userId"], "10002");
  other.Post("/rest/account/mobile/sendRegistActiveCode", R"({"name":"第三个","mobile":"13955550003"})", "application/json");
  other.Post("/rest/account/mobile/validRegistActiveCode", R"({"activeCode":"123456","mobile":"13955550003"})",
             "application/json");
  EXPECT_EQ(signIn("13955550002", "x")["status"], 50411);
  ASSERT_EQ(restart(), "");
  EXPECT_EQ(signIn("13955550001", "x")["status"], 50402) << "the first service's registration was lost";
  EXPECT_EQ(signIn("13955550003", "x")["status"], 50411);
}

// An identifier the store shows handed out is never handed out again, even when the store's
// counters lag behind it (a store written by hand, or by an older service).
TEST_F(StoredServiceTest, IdentifiersInTheStoreAreNeverHandedOutAgain) {
  ASSERT_EQ(restart(), "");
  ASSERT_EQ(registerByCode("新用户", "13955550001")["result"]["userId"], "10002");
  const json made = post("/conference/conference/reservConference",
                         {{"userId", "10002"}, {"title", "会"}, {"starttime", clock.on(2, "09:05")}, {"length", "30"}});
  ASSERT_EQ(made["status"], 0);
  server.reset();
  json stored = json::parse(fileText(storeFile()));
  stored["nextUserId"] = 10001;
  stored["nextConference"] = 100;
  std::ofstream(storeFile(), std::ios::trunc) << stored.dump();

  ASSERT_EQ(restart(), "");
  EXPECT_EQ(registerByCode("又一个", "13955550009")["result"]["userId"], "10003");
  const json next = post("/conference/conference/reservConference",
                         {{"userId", "10003"}, {"title", "会"}, {"starttime", clock.on(2, "09:05")}, {"length", "30"}});
  EXPECT_GT(next.value("/result/conferenceId"_json_pointer, 0LL), made["result"]["conferenceId"].get<long long>())
      << next.dump();
}

// No identifier is handed out twice, whichever of the folder's files are lost or damaged: a
// store or a mark removed, replaced by text that is not JSON or cut short, both at once, a
// store set aside by an earlier start left alone (and no picture on file to tell of its
// users), or both files closed to the service, which then stops with the folder as it was and
// goes on once they are open. A new user gets an id and passcodes nobody had, and a new
// meeting a conference id nobody had; a file that no longer parses is kept aside as it was.
TEST_F(StoredServiceTest, NoIdentifierIsHandedOutTwiceWhicheverFileOfTheFolderIsLost) {
  // A file's new text, made from the text it had; none: the file is removed.
  using Spoil = std::function<std::optional<std::string>(const std::string& text)>;
  const Spoil removed = [](const std::string&) { return std::optional<std::string>(); };
  const auto replacedBy = [](std::string by) -> Spoil { return [by](const std::string&) { return by; }; };
  const Spoil firstByteLost = [](const std::string& text) { return text.substr(1); };
  const Spoil lastByteLost = [](const std::string& text) { return text.substr(0, text.size() - 1); };
  // Cut short by as much as the last account's id takes, and more.
  const Spoil endLost = [](const std::string& text) { return text.substr(0, text.size() - 40); };
  struct Case {
    const char* what;
    Spoil store, mark;                      // none: the file is left as it is
    const char* storeLies = "store.json";   // where the spoilt store is left
    bool closed = false;                    // both files closed to the service, until it is refused
  };
  const std::vector<Case> cases = {
      {"the store replaced by text that is not JSON", replacedBy("这不是 JSON"), nullptr},
      {"the mark removed", nullptr, removed},
      {"the mark not JSON", nullptr, replacedBy("{\"nextUserId\":")},
      {"the store and the mark both not JSON", firstByteLost, lastByteLost},
      {"the mark removed and the store not JSON", endLost, removed},
      {"the mark removed and a store set aside before, not JSON, alone", firstByteLost, removed, "store.json.bad"},
      {"the store and the mark both closed to the service", nullptr, nullptr, "store.json", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    emptyTheFolder();
    ASSERT_EQ(restart(), "");
    std::set<long long> users = {account.userId};
    std::set<std::string> passcodes = {account.pcode1, account.pcode2};
    for (const char* mobile : {"13955550001", "13955550002", "13955550003"}) {
      const json user = registerByCode("早先的人", mobile);
      ASSERT_EQ(user["status"], 0) << user.dump();
      users.insert(std::stoll(user["result"]["userId"].get<std::string>()));
      passcodes.insert(user["result"]["pcode1"].get<std::string>());
      passcodes.insert(user["result"]["pcode2"].get<std::string>());
    }
    const json made = post("/conference/conference/reservConference",
                           {{"userId", "10004"}, {"title", "会"}, {"starttime", clock.on(2, "09:05")}, {"length", "30"}});
    ASSERT_EQ(made["status"], 0) << made.dump();
    passcodes.insert(made["result"]["pcode2"].get<std::string>());
    EXPECT_EQ(duvtest::permissionsOf(folder.file("identifiers.json")), 0600);
    server.reset();

    std::map<std::string, std::string> spoilt;  // the file each spoilt text lies in, and that text
    for (const auto& [name, spoil, lies] : {std::tuple{"store.json", k.store, k.storeLies},
                                           std::tuple{"identifiers.json", k.mark, "identifiers.json"}}) {
      if (!spoil) continue;
      const auto text = spoil(fileText(folder.file(name)));
      std::filesystem::remove(folder.file(name));
      if (!text) continue;
      std::ofstream(folder.file(lies), std::ios::binary) << *text;
      spoilt[lies] = *text;
    }
    if (k.closed) {
      for (const char* name : {"store.json", "identifiers.json"}) {
        std::filesystem::permissions(folder.file(name), std::filesystem::perms::none);
      }
      const auto before = folderNow();
      const auto refused = startBound();
      EXPECT_FALSE(refused.serving);
      EXPECT_NE(refused.problem.find(storeFile()), std::string::npos) << refused.problem;
      EXPECT_EQ(folderNow(), before) << "the folder changed";
      for (const char* name : {"store.json", "identifiers.json"}) {
        std::filesystem::permissions(folder.file(name), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      }
    }

    restart();
    const json user = registerByCode("新来的人", "13955550009");
    ASSERT_EQ(user["status"], 0) << user.dump();
    const long long id = std::stoll(user["result"]["userId"].get<std::string>());
    EXPECT_GT(id, *users.rbegin()) << "an identifier handed out before";
    EXPECT_FALSE(passcodes.contains(user["result"]["pcode1"].get<std::string>())) << user.dump();
    EXPECT_FALSE(passcodes.contains(user["result"]["pcode2"].get<std::string>())) << user.dump();
    const json next = post("/conference/conference/reservConference",
                           {{"userId", user["result"]["userId"]}, {"title", "会"}, {"starttime", clock.on(3, "09:05")},
                            {"length", "30"}});
    EXPECT_GT(next.value("/result/conferenceId"_json_pointer, 0LL), made["result"]["conferenceId"].get<long long>())
        << next.dump();
    EXPECT_FALSE(passcodes.contains(next.value("/result/pcode2"_json_pointer, std::string()))) << next.dump();
    for (const auto& [lies, text] : spoilt) {
      const std::string aside = folder.file(lies) + (lies.ends_with(".bad") ? "" : ".bad");
      EXPECT_EQ(fileText(aside), text) << lies << " was not kept aside as it was";
    }
  }
}

// Counters near the top of what identifiers can be (the application reads them as 64-bit
// signed integers) hand identifiers out up to the largest and then refuse to, none twice and
// none negative, also after a restart; identifiers that long are read back, and passcodes
// accounts hold are passed whatever the counter says. A counter past the largest, or below
// nought, stops the service, naming it, with the folder as it was.
TEST_F(StoredServiceTest, CountersNearTheTopHandOutNoIdentifierTwiceAndNoneNegative) {
  constexpr long long kTop = std::numeric_limits<long long>::max();
  struct Case {
    const char* what;
    const char* file;                  // edited
    std::function<void(json&)> edit;
    bool runsOut;                      // identifiers of some kind run out
    std::string past;                  // not empty: the service stops, and names what it found
  };
  const auto nearTheTop = [](json& j) {
    j["nextUserId"] = kTop - 1;
    j["nextConference"] = kTop - 1;
    j["nextPcode"] = kTop - 3;
  };
  const std::vector<Case> cases = {
      {"the mark's counters near the top", "identifiers.json", nearTheTop, true, ""},
      {"the store's counters near the top", "store.json", nearTheTop, true, ""},
      {"a meeting's id the largest", "store.json",
       [](json& j) {
         auto& own = j["meetings"]["10002"];
         own[std::to_string(kTop)] = own.begin().value();
         own.erase(own.begin());
       },
       true, ""},
      {"an account holding the passcode the counter gives next", "store.json",
       [](json& j) { j["users"][1]["pcode2"] = std::to_string(j["nextPcode"].get<long long>() + 1); }, false, ""},
      {"the mark's user counter past the top", "identifiers.json",
       [](json& j) { j["nextUserId"] = 9223372036854775808ull; }, false, "nextUserId 9223372036854775808"},
      {"the store's passcode counter past the top", "store.json",
       [](json& j) { j["nextPcode"] = 18446744073709551615ull; }, false, "nextPcode 18446744073709551615"},
      {"the mark's conference counter below nought", "identifiers.json", [](json& j) { j["nextConference"] = -1; },
       false, "nextConference -1"},
  };
  const auto isPasscode = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text != "0";
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    emptyTheFolder();
    ASSERT_EQ(restart(), "");
    ASSERT_EQ(registerByCode("早先的人", "13955550001")["status"], 0);
    ASSERT_EQ(post(kReserve, {{"userId", "10002"}, {"title", "会"}, {"starttime", clock.on(2, "09:05")}, {"length", "30"}})["status"],
              0);
    server.reset();
    json edited = json::parse(fileText(folder.file(k.file)));
    k.edit(edited);
    std::ofstream(folder.file(k.file), std::ios::trunc) << edited.dump(1);

    if (!k.past.empty()) {
      const auto before = folderNow();
      confserver::ConfServer refused;
      const auto started = confserver::installRestDefaults(refused, account);
      EXPECT_FALSE(started.serving);
      EXPECT_NE(started.problem.find(folder.file(k.file)), std::string::npos) << started.problem;
      EXPECT_NE(started.problem.find(k.past), std::string::npos) << started.problem;
      EXPECT_EQ(folderNow(), before) << "the folder changed";
      continue;
    }
    // Whatever the folder holds was handed out.
    std::set<long long> users, conferences;
    std::set<std::string> passcodes = {account.pcode1, account.pcode2};
    const json stored = json::parse(fileText(storeFile()));
    for (const auto& u : stored["users"]) {
      users.insert(u["userId"].get<long long>());
      passcodes.insert(u["pcode1"].get<std::string>());
      passcodes.insert(u["pcode2"].get<std::string>());
    }
    for (const auto& [user, own] : stored["meetings"].items()) {
      for (const auto& [id, m] : own.items()) {
        conferences.insert(std::stoll(id));
        passcodes.insert(m["pcode1"].get<std::string>());
        passcodes.insert(m["pcode2"].get<std::string>());
      }
    }
    int handedOut = 0, refused = 0;
    const auto handed = [&](const json& reply, const std::function<void(const json&)>& check) {
      if (reply["status"] == 0) {
        ++handedOut;
        check(reply["result"]);
      } else {
        ++refused;
        EXPECT_EQ(reply["status"], 50000) << reply.dump();
        EXPECT_FALSE(reply.contains("result")) << reply.dump();
      }
    };
    const auto newPasscode = [&](const json& passcode) {
      const std::string text = passcode.get<std::string>();
      EXPECT_TRUE(isPasscode(text)) << text;
      EXPECT_TRUE(passcodes.insert(text).second) << text << " handed out twice";
    };
    int mobile = 10;
    int day = 2;  // each meeting on a day of its own: a host holds one at a time
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      EXPECT_EQ(restart(), "") << "a store of the service's own was not taken";
      for (int ask = 0; ask < 3; ++ask) {
        handed(registerByCode("新来的人", "139555500" + std::to_string(mobile++)), [&](const json& user) {
          const long long id = std::stoll(user["userId"].get<std::string>());
          EXPECT_GT(id, 0);
          EXPECT_TRUE(users.insert(id).second) << id << " handed out twice";
          newPasscode(user["pcode1"]);
          newPasscode(user["pcode2"]);
        });
        handed(post(kReserve, {{"userId", "10001"}, {"title", "会"}, {"starttime", clock.on(day++, "09:05")}, {"length", "30"}}),
               [&](const json& made) {
                 const long long id = made["conferenceId"].get<long long>();
                 EXPECT_GT(id, 0);
                 EXPECT_TRUE(conferences.insert(id).second) << id << " handed out twice";
                 newPasscode(made["pcode2"]);
               });
      }
    }
    EXPECT_GT(handedOut, 0);
    EXPECT_EQ(refused > 0, k.runsOut) << refused << " refused";
  }
}

// A file of the folder the service may not open, or the folder itself, stops it, naming what
// it may not open, with the folder as it was: nothing set aside, nothing written. Once it may
// be read, the service goes on past every identifier the folder holds.
TEST_F(StoredServiceTest, AFileTheServiceMayNotReadStopsItWithTheFolderAsItWas) {
  struct Case {
    const char* file;  // closed to the service; "": the folder itself
    std::string text;  // when not empty, the file's text (one set aside by an earlier start)
    long long next;    // the id the next new user gets once it is open
  };
  const std::vector<Case> cases = {
      {"store.json", "", 10004},
      {"identifiers.json", "", 10004},
      {"store.json.bad", "{\"format\":1,\"users\":[{\"userId\":20000,\"mobile\":", 20001},
      {"identifiers.json.bad", "{\n \"nextConference\": 6001,\n \"nextPcode\": 887770,\n \"nextUserId\": 30000\n", 30000},
      {"", "", 10004},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(*k.file ? k.file : "the folder");
    emptyTheFolder();
    ASSERT_EQ(restart(), "");
    ASSERT_EQ(registerByCode("早先的人", "13955550001")["result"]["userId"], "10002");
    ASSERT_EQ(registerByCode("又一个", "13955550002")["result"]["userId"], "10003");
    server.reset();
    if (!k.text.empty()) std::ofstream(folder.file(k.file)) << k.text;
    const std::string closed = *k.file ? folder.file(k.file) : folder.path();
    const auto was = std::filesystem::status(closed).permissions();
    const auto before = folderNow();
    std::filesystem::permissions(closed, std::filesystem::perms::none);

    const auto refused = startBound();
    std::filesystem::permissions(closed, was);
    EXPECT_FALSE(refused.serving);
    const std::string said = (*k.file ? "cannot read " : "cannot open the folder ") + closed;
    EXPECT_NE(refused.problem.find(said), std::string::npos) << refused.problem;
    EXPECT_EQ(folderNow(), before) << "the folder changed";
    auto c = client(*server);
    auto res = c.Post("/rest/account/mobile/validRegistActiveCode", R"({"activeCode":"123456","mobile":"13955550003"})",
                      "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << "a service that did not start answered: " << res->body;

    EXPECT_EQ(restart(), "");
    EXPECT_EQ(registerByCode("新来的人", "13955550009")["result"]["userId"], std::to_string(k.next));
  }
}

// The conferences the service knows besides the schedules (the box's, whose details the box
// screens show) are never handed out to a new meeting, whatever counter a folder left by an
// earlier service holds: the box's details stay the box's.
TEST_F(StoredServiceTest, AConferenceTheServiceKnowsIsNeverHandedOut) {
  constexpr long long kBoxConference = 86000123;
  account.otherConferences = {{kBoxConference, "会议室演示会议", "Alice"}};
  struct Case {
    const char* what;
    std::vector<std::string> justBelow;  // the files whose conference counter is left just below it
    std::vector<std::string> removed;
  };
  const std::vector<Case> cases = {
      {"the store and the mark", {"store.json", "identifiers.json"}, {}},
      {"the mark, the store lost", {"identifiers.json"}, {"store.json"}},
      {"the store, the mark lost", {"store.json"}, {"identifiers.json"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    emptyTheFolder();
    ASSERT_EQ(restart(), "");
    ASSERT_EQ(post(kReserve, {{"userId", "10001"}, {"title", "会"}, {"starttime", clock.on(2, "09:05")}, {"length", "30"}})["status"],
              0);
    server.reset();
    for (const auto& name : k.justBelow) {
      json edited = json::parse(fileText(folder.file(name)));
      edited["nextConference"] = kBoxConference - 1;
      std::ofstream(folder.file(name), std::ios::trunc) << edited.dump(1);
    }
    for (const auto& name : k.removed) std::filesystem::remove(folder.file(name));

    restart();
    const json made = post(kReserve, {{"userId", "10001"}, {"title", "新的会"}, {"starttime", clock.on(3, "09:05")}, {"length", "30"}});
    ASSERT_EQ(made["status"], 0) << made.dump();
    EXPECT_NE(made["result"]["conferenceId"], kBoxConference) << "the box's conference handed out";
    auto c = client(*server);
    const json box = getJson(c, "/rest/conference/business/getClientDate/6/" + std::to_string(kBoxConference) + "/10001/0/zh-cn");
    EXPECT_EQ(box.value("/result/conferenceTitle"_json_pointer, std::string()), "会议室演示会议") << box.dump();
  }
}

// Where a store or a mark is set aside, what is said tells plainly why: an account's id out of
// range or no id at all, which account is incomplete, a folder where a file should be.
TEST_F(StoredServiceTest, AFileSetAsideIsSaidPlainlyWhy) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string said;
  };
  const auto storeText = [this](const std::function<void(std::string&)>& edit) {
    return [this, edit] {
      std::string text = fileText(storeFile());
      edit(text);
      std::ofstream(storeFile(), std::ios::trunc) << text;
    };
  };
  const auto idOf10002 = [](const std::string& by) {
    return [by](std::string& text) {
      const std::string id = "\"userId\": 10002";
      const auto at = text.find(id);
      if (at != std::string::npos) text.replace(at, id.size(), "\"userId\": " + by);
    };
  };
  const auto folderInPlaceOf = [this](const char* name) {
    return [this, name] {
      std::filesystem::remove(folder.file(name));
      std::filesystem::create_directories(folder.file(name) + "/in-the-way");
    };
  };
  const std::string range = "(ids are whole numbers from 0 to 9223372036854775807)";
  const std::vector<Case> cases = {
      // As the file writes it, not as the real a parse rounds it to.
      {"an id of 30 digits", storeText(idOf10002("123456789012345678901234567890")),
       "the id 123456789012345678901234567890 of an account is out of range " + range},
      {"an id of 30 digits and an exponent", storeText(idOf10002("123456789012345678901234567890e2")),
       "the id 123456789012345678901234567890e2 of an account is out of range " + range},
      {"an id with an exponent", storeText(idOf10002("1.0002e4")), "the id 1.0002e4 of an account is not a valid id"},
      {"an id below nought", storeText(idOf10002("-2")), "the id -2 of an account is out of range " + range},
      {"an id as text", storeText(idOf10002("\"10002\"")), "the id \"10002\" of an account is not a valid id"},
      {"an id with a fraction", storeText(idOf10002("10002.5")), "the id 10002.5 of an account is not a valid id"},
      {"an account without its number", storeText([](std::string& text) {
         const auto at = text.find("\"mobile\": \"13955550001\",");
         if (at != std::string::npos) text.erase(at, std::string("\"mobile\": \"13955550001\",").size());
       }),
       "account 10002 is incomplete"},
      {"a meeting nested 100,000 deep", storeText([](std::string& text) {
         const std::string list = "\"attendeeList\": [";
         const auto at = text.find(list);
         if (at != std::string::npos) text.insert(at + list.size(), duvtest::nestedJson(100000, duvtest::Nesting::Arrays) + ",");
       }),
       "(it is JSON nested deeper than 64 levels)"},
      {"a folder in place of the mark", folderInPlaceOf("identifiers.json"), "is a directory, not an identifier file"},
      {"a folder in place of the store", folderInPlaceOf("store.json"), "is a directory, not a store file"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    emptyTheFolder();
    ASSERT_EQ(restart(), "");
    ASSERT_EQ(registerByCode("早先的人", "13955550001")["result"]["userId"], "10002");
    server.reset();
    k.spoil();
    const std::string problem = restart();
    EXPECT_NE(problem.find(k.said), std::string::npos) << problem;
  }
}

// The mark of the identifiers handed out is written before the store: a change whose mark
// cannot be written is refused and never reaches the store, so that the store holds no
// identifier the mark has not counted.
TEST_F(StoredServiceTest, TheMarkIsWrittenBeforeTheStore) {
  ASSERT_EQ(restart(), "");
  ASSERT_EQ(registerByCode("早先的人", "13955550001")["result"]["userId"], "10002");
  ASSERT_EQ(post("/account/mobile/sendRegistActiveCode", {{"name", "新来的人"}, {"mobile", "13955550002"}})["status"], 0);
  const std::string stored = fileText(storeFile());
  // A folder in the mark's place, which no file is renamed over.
  std::filesystem::remove(folder.file("identifiers.json"));
  std::filesystem::create_directories(folder.file("identifiers.json") + "/in-the-way");

  const json refused = post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550002"}});
  EXPECT_EQ(refused["status"], 50000) << refused.dump();
  EXPECT_TRUE(fileText(storeFile()) == stored) << "the store took identifiers the mark did not:\n" << fileText(storeFile());

  std::filesystem::remove_all(folder.file("identifiers.json"));
  EXPECT_EQ(post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550002"}})["result"]["userId"],
            "10003");
  EXPECT_EQ(restart(), "");
  EXPECT_EQ(registerByCode("又一个", "13955550003")["result"]["userId"], "10004");
}

// What is not a number of ASCII digits is no mobile number: registration, its code check, the
// reset request and the change of number (the code request and its check) refuse it, nothing
// is kept and no identifier is spent. The demo account keeps its address and its number.
// A code asked for serves its ten minutes across a restart: the time of its request is kept
// with it, a registration's and a new number's alike. A code a store from before those times
// were kept holds was asked for long ago: it has lapsed, and asking again serves.
TEST_F(StoredServiceTest, ACodeAskedForServesItsTimeAcrossARestart) {
  const auto ask = [this](const std::string& mobile) {
    return post("/account/mobile/sendRegistActiveCode", {{"name", "等码的人"}, {"mobile", mobile}, {"countryCode", "86"}});
  };
  const auto check = [this](const std::string& mobile) {
    return post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", mobile}, {"countryCode", "86"}});
  };
  clock.setToday(10, 0);
  ASSERT_EQ(restart(), "");
  ASSERT_EQ(ask("13955550001")["status"], 0);
  ASSERT_EQ(ask("13955550002")["status"], 0);
  ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "10001"}, {"phone", {{"mobile", "13955550003"}}}})["result"]["status"], 1);
  ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "10001"}, {"phone", {{"mobile", "13955550004"}}}})["result"]["status"], 1);

  ASSERT_EQ(restart(), "");
  clock.setToday(10, 5);
  EXPECT_EQ(check("13955550001")["result"]["userId"], "10002");
  EXPECT_EQ(post("/user/setting/userInfo", {{"userId", "10001"}, {"phone", {{"mobile", "13955550003"}, {"autoCode", "123456"}}}})["result"],
            (json{{"result", "activeCodeError"}}))
      << "a code was asked for another number since";
  ASSERT_EQ(restart(), "");
  clock.setToday(10, 30);
  EXPECT_EQ(check("13955550002")["status"], 52007);
  EXPECT_EQ(post("/user/setting/userInfo", {{"userId", "10001"}, {"phone", {{"mobile", "13955550004"}, {"autoCode", "123456"}}}})["result"],
            (json{{"result", "ativieCodeOverdue"}}));

  // A store of before: the name waits, without a time.
  ASSERT_EQ(ask("13955550005")["status"], 0);
  server.reset();
  json stored = json::parse(fileText(storeFile()));
  ASSERT_EQ(stored["codesAsked"].erase("13955550005"), 1u) << stored.dump();
  std::ofstream(storeFile(), std::ios::trunc) << stored.dump();
  ASSERT_EQ(restart(), "");
  EXPECT_EQ(check("13955550005")["status"], 52007);
  ASSERT_EQ(ask("13955550005")["status"], 0);
  const json made = check("13955550005");
  EXPECT_EQ(made["result"]["userId"], "10003") << made.dump();
  EXPECT_EQ(made["result"]["selfName"], "等码的人");
}

TEST_F(StoredServiceTest, WhatIsNoMobileNumberIsRefusedWhereverANumberIsAskedForAndNothingIsKept) {
  ASSERT_EQ(restart(), "");
  ASSERT_EQ(registerByCode("早先的人", "13955550001")["result"]["userId"], "10002");
  const std::string before = fileText(storeFile());
  const std::vector<std::string> forms = {
      "",   "   ", " 13800000000", "13800000000 ", "abc", "\uff11\uff13\uff19\uff15\uff15\uff15\uff15\uff10\uff10\uff10\uff12",
      "demo@tvbox.cn", "+8613955550003", "139-5555-0004", "13955550005\n"};
  for (const auto& form : forms) {
    SCOPED_TRACE("\"" + form + "\"");
    const json asked = post("/account/mobile/sendRegistActiveCode", {{"name", "无号"}, {"mobile", form}, {"countryCode", "86"}});
    EXPECT_NE(asked["status"], 0) << asked.dump();
    const json activated =
        post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", form}, {"countryCode", "86"}});
    EXPECT_NE(activated["status"], 0) << activated.dump();
    EXPECT_FALSE(activated.contains("result")) << activated.dump();
    EXPECT_NE(post("/account/mobile/sendResetRequest", {{"mobile", form}, {"countryCode", "86"}})["status"], 0);
    const json code = post("/user/setting/userInfo", {{"userId", "10002"}, {"phone", {{"mobile", form}, {"countryCode", "86"}}}});
    EXPECT_NE(code["status"], 0) << code.dump();
    const json changed = post("/user/setting/userInfo",
                              {{"userId", "10002"}, {"phone", {{"mobile", form}, {"countryCode", "86"}, {"autoCode", "123456"}}}});
    EXPECT_NE(changed.value("/result/status"_json_pointer, 0), 1) << changed.dump();
    EXPECT_TRUE(fileText(storeFile()) == before) << "something was kept:\n" << fileText(storeFile());
  }
  EXPECT_EQ(signIn("demo@tvbox.cn", "demo1234")["result"]["userId"], "10001");
  EXPECT_EQ(signIn("13800000000", "demo1234")["result"]["userId"], "10001");
  EXPECT_EQ(post("/user/setting/userInfo", {{"userId", "10002"}})["result"]["mobile"], "13955550001");
  EXPECT_EQ(registerByCode("有号的人", "13955550009")["result"]["userId"], "10003") << "an identifier was spent";
}

// An address signs its owner in even when an older store gave another account that address
// as its "number".
TEST_F(StoredServiceTest, AnAddressSignsItsOwnerInWhateverNumberAnOlderStoreHolds) {
  ASSERT_EQ(restart(), "");
  ASSERT_EQ(registerByCode("早先的人", "13955550001")["result"]["userId"], "10002");
  server.reset();
  json stored = json::parse(fileText(storeFile()));
  stored["users"][1]["mobile"] = "demo@tvbox.cn";
  std::ofstream(storeFile(), std::ios::trunc) << stored.dump();
  ASSERT_EQ(restart(), "");
  EXPECT_EQ(signIn("demo@tvbox.cn", "demo1234")["result"]["userId"], "10001");
}

// A change the service cannot keep is refused, and the service goes on as before it.
TEST_F(StoredServiceTest, AChangeThatCannotBeKeptIsRefusedAndChangesNothing) {
  ASSERT_EQ(restart(), "");
  // The registration has its code: only the folder stands in its way.
  ASSERT_EQ(post("/account/mobile/sendRegistActiveCode", {{"name", "新用户"}, {"mobile", "13955550001"}})["status"], 0);
  // The folder gives way to a file: nothing can be written there.
  std::filesystem::remove_all(folder.path());
  std::ofstream(folder.path()) << "in the way";
  struct Case {
    const char* what;
    std::function<json()> change;
  };
  const std::vector<Case> cases = {
      {"code request", [&] { return post("/account/mobile/sendRegistActiveCode", {{"name", "别人"}, {"mobile", "13955550002"}}); }},
      {"registration", [&] { return post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550001"}}); }},
      {"reset", [&] { return post("/account/mobile/resetPassword", {{"mobile", "13800000000"}, {"password", "other-1"}}); }},
      {"meeting", [&] {
         return post("/conference/conference/reservConference",
                     {{"userId", "10001"}, {"title", "留不住的会"}, {"starttime", clock.on(2, "09:05")}, {"length", "30"}});
       }},
  };
  const auto meetings = titlesOf("10001");
  // The reset has its code: only the folder stands in its way.
  ASSERT_EQ(post("/account/mobile/validActiveCode", {{"activeCode", "123456"}, {"mobile", "13800000000"}})["status"], 0);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const json reply = k.change();
    EXPECT_EQ(reply["status"], 50000) << "not refused as a change not kept: " << reply.dump();
    EXPECT_FALSE(reply.contains("result")) << reply.dump();
  }
  EXPECT_EQ(signIn("13955550001", "x")["status"], 50411);
  EXPECT_EQ(signIn("13800000000", "demo1234")["status"], 0);
  EXPECT_EQ(titlesOf("10001"), meetings);
  // Once it can write again, the identifiers refused go out as if never asked for.
  std::filesystem::remove(folder.path());
  std::filesystem::create_directory(folder.path());
  EXPECT_EQ(registerByCode("新用户", "13955550001")["result"]["userId"], "10002");
  // The reset refused so is tried again with the code accepted before.
  EXPECT_EQ(post("/account/mobile/resetPassword", {{"mobile", "13800000000"}, {"password", "other-1"}})["status"], 0);
  EXPECT_EQ(signIn("13800000000", "other-1")["status"], 0);
}

}  // namespace

namespace {

using nlohmann::json;

// The service as the application meets it: one server, in memory.
class AccountRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    confserver::RestAccount account;
    account.now = clock.function();
    confserver::installRestDefaults(server, account);
  }

  json post(const std::string& path, const json& body) {
    auto res = c.Post("/rest" + path, body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json();
  }
  json signIn(const std::string& login, const std::string& password, const std::string& site = "") {
    json body = {{"userName", login}, {"password", password}, {"countryCode", ""}};
    if (!site.empty()) body["siteUrl"] = site;
    return post("/user/login/loginAccount", body);
  }
  std::string registerByCode(const std::string& name, const std::string& mobile) {
    post("/account/mobile/sendRegistActiveCode", {{"name", name}, {"mobile", mobile}, {"countryCode", "86"}});
    return post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", mobile}})["result"].value(
        "userId", "");
  }
  json checkResetCode(const std::string& mobile) {
    return post("/account/mobile/validActiveCode", {{"activeCode", "123456"}, {"mobile", mobile}, {"countryCode", "86"}});
  }
  json reset(const std::string& mobile, const std::string& password) {
    return post("/account/mobile/resetPassword", {{"mobile", mobile}, {"countryCode", "86"}, {"password", password}});
  }
  // The code for a new number, asked for as the change screen asks; the whole reply.
  json askCodeForNumber(const std::string& userId, const std::string& mobile) {
    return post("/user/setting/userInfo", {{"userId", userId}, {"phone", {{"mobile", mobile}, {"countryCode", "86"}}}});
  }
  // A change of number as the code screen confirms it, through `via`; the reply's own result.
  json checkNumber(const std::string& userId, const std::string& mobile, httplib::Client* via = nullptr) {
    const json body = {{"userId", userId}, {"phone", {{"mobile", mobile}, {"countryCode", "86"}, {"autoCode", "123456"}}}};
    auto res = (via ? *via : c).Post("/rest/user/setting/userInfo", body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false).value("result", json()) : json();
  }
  // A change of number as the screens make it: the code asked for, then checked.
  json changeNumber(const std::string& userId, const std::string& mobile) {
    askCodeForNumber(userId, mobile);
    return checkNumber(userId, mobile);
  }

  confservertest::ServiceClock clock;
  confserver::ConfServer server;
  httplib::Client c = client(server);
};

// An account the service does not hold is not registered (the application then offers the
// registration); one it holds, with another password, does not match.
TEST_F(AccountRoutesTest, AnUnknownAccountIsNotRegisteredAndAWrongPasswordDoesNotMatch) {
  registerByCode("没有密码的人", "13955550001");
  struct Case {
    const char* login;
    const char* password;
    const char* site;
    int status;
  };
  const std::vector<Case> cases = {
      {"demo@tvbox.cn", "demo1234", "", 0},
      {"13800000000", "demo1234", "", 0},
      {"demo@tvbox.cn", "demo12345", "", 50402},
      {"13800000000", "", "", 50402},
      {"13955550001", "730264", "", 50402},  // registered by code, no password set yet
      {"nobody@tvbox.cn", "demo1234", "", 50411},
      {"13900009999", "demo1234", "", 50411},
      {"", "demo1234", "", 50411},
      {"alice", "demo1234", "acme.tvbox.cn", 0},  // an enterprise site signs the demo account in
      {"alice", "wrong", "acme.tvbox.cn", 50402},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.login) + " " + k.password);
    const json reply = signIn(k.login, k.password, k.site);
    EXPECT_EQ(reply["status"], k.status) << reply.dump();
    // Only a sign-in carries a password: the one it proved.
    if (k.status == 0) {
      EXPECT_EQ(reply["result"]["password"], k.password);
    }
  }
}

// No other reply gives a password back, and a reset code is only right for a number that
// was sent one: a number the service holds.
TEST_F(AccountRoutesTest, RecordsCarryNoPasswordAndAResetCodeNeedsAKnownNumber) {
  const json checked = post("/account/mobile/validActiveCode", {{"activeCode", "123456"}, {"mobile", "13800000000"}});
  ASSERT_EQ(checked["status"], 0) << checked.dump();
  EXPECT_EQ(checked["result"]["userId"], "10001");
  EXPECT_EQ(post("/account/mobile/validActiveCode", {{"activeCode", "123456"}, {"mobile", "13900009999"}})["status"],
            50401);
  const std::vector<json> records = {
      checked["result"],
      post("/account/mobile/resetPassword", {{"mobile", "13800000000"}, {"password", "fresh-9"}})["result"],
      post("/user/setting/userInfo", {{"userId", "10001"}})["result"],
  };
  for (const auto& record : records) {
    EXPECT_EQ(record["userId"], "10001") << record.dump();
    EXPECT_FALSE(record.contains("password")) << record.dump();
  }
}

// Each user hears their own recent meetings (the passcodes of their own schedule), and a
// new user has a meeting room of their own.
TEST_F(AccountRoutesTest, EachUserHearsTheirOwnRecentMeetings) {
  const auto recent = [&](const std::string& userId) {
    return post("/conference/business/getTimelyconfList", {{"userId", userId}});
  };
  const confserver::RestAccount demo;
  EXPECT_EQ(recent("10001")["result"],
            json::array({{{"email", demo.loginId}, {"hostName", demo.selfName}, {"pcode2", demo.pcode2},
                          {"selfName", demo.selfName}}}));
  const std::string id = registerByCode("新用户", "13955550001");
  ASSERT_EQ(recent(id)["status"], 0);
  EXPECT_EQ(recent(id)["result"], json::array()) << "nothing of the demo account's";

  const json made = post("/conference/conference/reservConference",
                         {{"userId", id}, {"title", "自己的会"}, {"starttime", clock.on(1, "09:05")}, {"length", "30"}});
  ASSERT_EQ(made["status"], 0);
  EXPECT_EQ(recent(id)["result"], json::array({{{"email", ""}, {"hostName", "新用户"}, {"pcode2", made["result"]["pcode2"]},
                                               {"selfName", "新用户"}}}));
  EXPECT_EQ(recent("10001")["result"].size(), 1u) << "the demo account's list is its own";
  EXPECT_EQ(recent("10099")["status"], 50102);

  const json record = signIn("demo@tvbox.cn", "demo1234")["result"];
  const json own = post("/user/setting/userInfo", {{"userId", id}})["result"];
  EXPECT_NE(own["pcode1"], record["pcode1"]);
  EXPECT_NE(own["pcode2"], record["pcode2"]);
  EXPECT_NE(own["pcode1"], own["pcode2"]);
}


// A reset sets a password only for the number whose reset code the service has just
// accepted, and only once; any other is refused as a wrong code and changes nothing.
TEST_F(AccountRoutesTest, APasswordIsResetOnlyForTheNumberWhoseCodeWasAccepted) {
  ASSERT_FALSE(registerByCode("别人", "13955550001").empty());
  EXPECT_EQ(reset("13800000000", "taken-over")["status"], 50401) << "no code was accepted";
  ASSERT_EQ(checkResetCode("13955550001")["status"], 0);
  EXPECT_EQ(reset("13800000000", "taken-over")["status"], 50401) << "the code was accepted for another number";
  EXPECT_EQ(signIn("13800000000", "taken-over")["status"], 50402);
  EXPECT_EQ(signIn("13800000000", "demo1234")["status"], 0);

  const json done = reset("13955550001", "own-new-1");
  ASSERT_EQ(done["status"], 0) << done.dump();
  EXPECT_EQ(done["result"]["mobile"], "13955550001");
  EXPECT_EQ(signIn("13955550001", "own-new-1")["status"], 0);
  EXPECT_EQ(reset("13955550001", "again-2")["status"], 50401) << "an accepted code serves one reset";
  EXPECT_EQ(signIn("13955550001", "own-new-1")["status"], 0);
}

// An accepted code lasts ten minutes: a reset later than that is refused.
TEST(ResetCodeTest, AnAcceptedCodeRunsOutAfterTenMinutes) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  confserver::RestAccount account;
  account.clock = [&now] { return now; };
  confserver::ConfServer server;
  confserver::installRestDefaults(server, account);
  auto c = client(server);
  const auto post = [&](const char* path, const json& body) {
    auto res = c.Post(std::string("/rest") + path, body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json();
  };
  const json code = {{"activeCode", "123456"}, {"mobile", "13800000000"}, {"countryCode", "86"}};
  const json reset = {{"mobile", "13800000000"}, {"countryCode", "86"}, {"password", "later-1"}};
  ASSERT_EQ(post("/account/mobile/validActiveCode", code)["status"], 0);
  now += std::chrono::minutes(10);
  EXPECT_EQ(post("/account/mobile/resetPassword", reset)["status"], 50401);
  ASSERT_EQ(post("/account/mobile/validActiveCode", code)["status"], 0);
  now += std::chrono::minutes(9);
  EXPECT_EQ(post("/account/mobile/resetPassword", reset)["status"], 0);
}

// A number belongs to one account: a change to a number another account holds is refused
// at the code request and again inside the change, and both accounts keep theirs.
TEST_F(AccountRoutesTest, ANumberAnotherAccountHoldsIsRefusedInTheChange) {
  const std::string other = registerByCode("别人", "13955550001");
  ASSERT_FALSE(other.empty());
  ASSERT_EQ(checkResetCode("13955550001")["status"], 0);
  ASSERT_EQ(reset("13955550001", "others-pw")["status"], 0);

  EXPECT_EQ(askCodeForNumber("10001", "13955550001")["result"], (json{{"result", "mobileExist"}}));
  // Taken by another account between the code request and its check.
  ASSERT_EQ(askCodeForNumber("10001", "13955550009").value("/result/status"_json_pointer, 0), 1);
  ASSERT_EQ(changeNumber(other, "13955550009")["status"], 1);
  EXPECT_EQ(checkNumber("10001", "13955550009"), (json{{"result", "mobileExist"}}));
  ASSERT_EQ(changeNumber(other, "13955550001")["status"], 1);
  EXPECT_EQ(signIn("13955550001", "others-pw")["status"], 0) << "the number still signs its own account in";
  EXPECT_EQ(signIn("13955550001", "demo1234")["status"], 50402);
  EXPECT_EQ(signIn("13800000000", "demo1234")["status"], 0);
  // The account's own number, or a free one, is taken.
  EXPECT_EQ(changeNumber("10001", "13800000000")["status"], 1);
  EXPECT_EQ(changeNumber("10001", "13800000002")["status"], 1);
  EXPECT_EQ(signIn("13800000002", "demo1234")["status"], 0);
}

// Two users claiming one free number at the same time: one gets it, the other is refused.
TEST_F(AccountRoutesTest, TwoUsersClaimingOneFreeNumberAtOnceOneIsRefused) {
  const std::string first = registerByCode("甲", "13955550001");
  const std::string second = registerByCode("乙", "13955550002");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::string number = "1397777000" + std::to_string(round);
    json replies[2];
    ASSERT_EQ(askCodeForNumber(first, number).value("/result/status"_json_pointer, 0), 1);
    ASSERT_EQ(askCodeForNumber(second, number).value("/result/status"_json_pointer, 0), 1);
    httplib::Client one = client(server), other = client(server);
    std::thread a([&] { replies[0] = checkNumber(first, number, &one); });
    std::thread b([&] { replies[1] = checkNumber(second, number, &other); });
    a.join();
    b.join();
    int granted = 0, refused = 0;
    for (const auto& r : replies) {
      granted += r.value("status", 0) == 1;
      refused += r == json{{"result", "mobileExist"}};
    }
    EXPECT_EQ(granted, 1) << replies[0].dump() << replies[1].dump();
    EXPECT_EQ(refused, 1) << replies[0].dump() << replies[1].dump();
  }
}

// An empty number registers nobody and spends no identifier.
// The code screen asks for its code again naming the user as its opener did: a registration
// by the name typed, a reset by phone by an empty address. The number says whose code it is.
TEST_F(AccountRoutesTest, ACodeIsSentAgainForANumberWaitingForItOrHeldByAnAccount) {
  post("/account/mobile/sendRegistActiveCode", {{"name", "等码的人"}, {"mobile", "13955550007"}, {"countryCode", "86"}});
  struct Case {
    const char* userId;
    const char* mobile;
    bool sent;
  };
  for (const auto& k : std::vector<Case>{{"等码的人", "13955550007", true},
                                         {"", "13800000000", true},
                                         {"", "13955550008", false},
                                         {"等码的人", "abc", false}}) {
    SCOPED_TRACE(std::string(k.userId) + " " + k.mobile);
    const json reply = post("/user/setting/userInfo", {{"userId", k.userId}, {"phone", {{"mobile", k.mobile}, {"countryCode", "86"}}}});
    if (k.sent) {
      EXPECT_EQ(reply["status"], 0) << reply.dump();
      EXPECT_EQ(reply.value("/result/status"_json_pointer, 0), 1) << reply.dump();
    } else {
      EXPECT_EQ(reply["status"], 50102) << reply.dump();
    }
  }
  // Only a signed-in user changes a number.
  const json taken = post("/user/setting/userInfo",
                          {{"userId", "等码的人"}, {"phone", {{"mobile", "13955550007"}, {"countryCode", "86"}, {"autoCode", "123456"}}}});
  EXPECT_EQ(taken["status"], 50102) << taken.dump();
  EXPECT_EQ(registerByCode("等码的人", "13955550007"), "10002") << "the registration goes on";
}

TEST_F(AccountRoutesTest, AnEmptyNumberDoesNotRegister) {
  EXPECT_NE(post("/account/mobile/sendRegistActiveCode", {{"name", "无号"}, {"mobile", ""}, {"countryCode", "86"}})["status"],
            0);
  const json activated = post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", ""}});
  EXPECT_NE(activated["status"], 0) << activated.dump();
  EXPECT_FALSE(activated.contains("result")) << activated.dump();
  EXPECT_EQ(registerByCode("有号", "13955550001"), "10002");
}

// A name is what the name screen allows: trimmed of blanks and line breaks at either end, then
// 2 to 20 characters (as the screen counts them), each a Latin letter, a digit, an ideograph
// from U+4E00 to U+9FA5, "_" or "-". Any other is refused and the name stays as it was.
TEST_F(AccountRoutesTest, ANameIsWhatTheNameScreenAllows) {
  const std::string twenty = "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸";  // 60 bytes
  struct Case {
    std::string sent;
    std::optional<std::string> kept;  // none: refused
  };
  const std::vector<Case> cases = {
      {"张三", "张三"},
      {"ab", "ab"},
      {"Li_Lei-2", "Li_Lei-2"},
      {twenty, twenty},
      {"一\u9fa5", "一\u9fa5"},  // the ends of the ideographs' range
      {" \t王五\u3000\n", "王五"},
      {"A", std::nullopt},
      {"张", std::nullopt},
      {twenty + "子", std::nullopt},
      {std::string(21, 'a'), std::nullopt},
      {"李 雷", std::nullopt},
      {"a.b", std::nullopt},
      {"http://127.0.0.2/phish", std::nullopt},
      {"名字\n第二行", std::nullopt},
      {std::string("张\0三", 7), std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\uff21\uff22", std::nullopt},  // full-width letters
      {"\u9fa6字", std::nullopt},        // past the range
      {"\U0001F600\U0001F600", std::nullopt},
  };
  std::string name = "演示用户";
  for (const auto& k : cases) {
    SCOPED_TRACE("\"" + k.sent + "\"");
    const json reply = post("/user/setting/userInfo", {{"userId", "10001"}, {"name", k.sent}});
    if (k.kept) {
      EXPECT_EQ(reply["status"], 0) << reply.dump();
      name = *k.kept;
    } else {
      EXPECT_NE(reply["status"], 0) << reply.dump();
    }
    EXPECT_EQ(post("/user/setting/userInfo", {{"userId", "10001"}})["result"]["selfName"], name);
  }
}

// A name at registration is taken as typed (the registration screen leaves it to the
// service), but for one holding a control character, which the name screen's rule refuses at
// a change too and which no name holds, or a line or paragraph separator or a direction
// control (embeddings, overrides, isolates, marks), which would break the greeting that
// shows it or turn it around; one that shows nothing once trimmed (blanks, zero-width and
// default-ignorable characters, the blank braille pattern, a mark on nothing), which would
// greet ",你好"; and one longer than the longest name the name screen allows (20 characters
// once trimmed): the code is not sent, nothing waits for it, and the number's code check
// makes no account.
TEST_F(AccountRoutesTest, ANameAtRegistrationIsTakenAsTypedUnlessItShowsNothingRunsLongOrHoldsAControl) {
  struct Case {
    std::string name;
    bool taken;
  };
  const std::string twenty = "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸";
  const std::vector<Case> cases = {
      {"", false},
      {" ", false},
      {"\u3000", false},  // the ideographic space
      {"\u200b", false},  // zero-width space, word joiner, byte-order mark
      {"\u2060", false},
      {"\ufeff", false},
      {"\u3164", false},  // the Hangul filler
      {"\u2800", false},  // the blank braille pattern
      {"\u00ad", false},  // the soft hyphen
      {"\u0301", false},  // a combining mark on nothing
      {" \u200b\u3000\u2060\u00a0 ", false},
      {std::string(20000, 'a'), false},
      {twenty + "子", false},
      {std::string(21, 'a'), false},
      {twenty, true},
      {"  " + std::string(20, 'a') + "\u3000 ", true},  // twenty once trimmed
      {"e\u0301", true},
      {"张\u200b三", true},
      {"\u2800张", true},
      {"\u00ad-", true},
      {std::string("张\0三", 7), false},
      {std::string("\0", 1), false},
      {"张三\n", false},
      {"\t张三", false},
      {"张\u001b[31m三", false},
      {"张\u007f三", false},
      {"张\u0085三", false},  // a control character of the C1 range
      {"张三\u2028", false},  // a line separator
      {"张\u2029三", false},  // a paragraph separator
      {"\u202a张三", false},  // the direction embeddings, override and pop
      {"张\u202b三", false},
      {"张\u202c三", false},
      {"张\u202d三", false},
      {"甲\u202e乙", false},
      {"\u2066张三", false},  // the direction isolates and their pop
      {"张\u2067三", false},
      {"张\u2068三", false},
      {"张三\u2069", false},
      {"张\u200e三", false},  // the direction marks
      {"张\u200f三", false},
      {"张\u061c三", false},
      {"张三", true},
      {"李 雷", true},  // as typed, though the name screen would not take it
      {"A", true},
      {"张\u2027三", true},  // the characters beside the refused ones
      {"张\u202f三", true},
      {"张\u2065三", true},
      {"张\u206a三", true},
  };
  int mobile = 10;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name.size() > 64 ? std::to_string(k.name.size()) + " bytes" : json(k.name).dump());
    const std::string number = "139555500" + std::to_string(mobile++);
    const json asked = post("/account/mobile/sendRegistActiveCode", {{"name", k.name}, {"mobile", number}, {"countryCode", "86"}});
    EXPECT_EQ(asked["status"], k.taken ? 0 : 52002) << asked.dump();
    const json made = post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", number}});
    if (k.taken) {
      ASSERT_EQ(made["status"], 0) << made.dump();
      EXPECT_EQ(made["result"]["selfName"], k.name);
    } else {
      EXPECT_EQ(made["status"], 52008) << "an account was made for a refused name: " << made.dump();
      EXPECT_FALSE(made.contains("result")) << made.dump();
    }
  }
}

// A registration's code serves ten minutes from its request, or from the latest time the code
// screen asked for it again; checked later, or by a clock set back before the request, it has
// lapsed (52007, "激活码已过期" in the application): no account is made, no identifier spent,
// and a code asked for anew serves again.
TEST_F(AccountRoutesTest, ARegistrationCodeLapsesTenMinutesAfterItsRequest) {
  struct Case {
    const char* what;
    std::vector<int> sentAgainAt;  // seconds after the request
    int checkedAt;                 // seconds after the request
    int status;
  };
  const std::vector<Case> cases = {
      {"at once", {}, 0, 0},
      {"a second short of ten minutes", {}, 599, 0},
      {"ten minutes on", {}, 600, 52007},
      {"half an hour on", {}, 1800, 52007},
      {"by a clock set back a minute", {}, -60, 52007},
      {"sent again at nine minutes, checked at fifteen", {540}, 900, 0},
      {"sent again at nine minutes, checked at twenty", {540}, 1200, 52007},
  };
  const auto check = [this](const std::string& mobile) {
    return post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", mobile}, {"countryCode", "86"}});
  };
  long long next = 10002;
  int mobile = 10;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string number = "139555500" + std::to_string(mobile++);
    clock.setToday(10, 0);
    const auto asked = clock.now();
    ASSERT_EQ(post("/account/mobile/sendRegistActiveCode", {{"name", "等码的人"}, {"mobile", number}, {"countryCode", "86"}})["status"], 0);
    for (const int at : k.sentAgainAt) {
      clock.set(asked + std::chrono::seconds(at));
      ASSERT_EQ(post("/user/setting/userInfo", {{"userId", "等码的人"}, {"phone", {{"mobile", number}, {"countryCode", "86"}}}})
                    .value("/result/status"_json_pointer, 0),
                1);
    }
    clock.set(asked + std::chrono::seconds(k.checkedAt));
    const json made = check(number);
    EXPECT_EQ(made["status"], k.status) << made.dump();
    if (k.status == 0) {
      EXPECT_EQ(made["result"]["userId"], std::to_string(next++)) << made.dump();
      continue;
    }
    EXPECT_FALSE(made.contains("result")) << made.dump();
    EXPECT_EQ(check(number)["status"], k.status) << "still lapsed";
    ASSERT_EQ(post("/account/mobile/sendRegistActiveCode", {{"name", "等码的人"}, {"mobile", number}, {"countryCode", "86"}})["status"], 0);
    EXPECT_EQ(check(number)["result"]["userId"], std::to_string(next++)) << "no identifier was spent";
  }
}

// A new number is taken on its code only for the number the account last asked a code for
// (the change screen's request), within ten minutes of that request, as a registration's code
// is: a check for a number no code was asked for, or for one asked before another, or by
// another account, is a wrong code; a lapsed one is overdue. Either changes nothing, and a
// code serves one change.
TEST_F(AccountRoutesTest, ANewNumberIsTakenOnlyOnTheCodeTheAccountLastAskedFor) {
  struct Case {
    const char* what;
    std::string asked;  // the numbers the account asked codes for, in order: 'a', 'b'
    bool askedByAnother;
    int checkedAt;  // seconds after the last request
    json result;
  };
  const json taken = {{"status", 1}};
  const json wrongCode = {{"result", "activeCodeError"}};
  const json overdue = {{"result", "ativieCodeOverdue"}};
  const std::vector<Case> cases = {
      {"no code asked for", "", false, 0, wrongCode},
      {"a code asked for another number", "b", false, 0, wrongCode},
      {"a code asked for it before another", "ab", false, 0, wrongCode},
      {"a code another account asked for", "", true, 0, wrongCode},
      {"the code asked for it", "a", false, 0, taken},
      {"the code asked for it after another", "ba", false, 0, taken},
      {"nine minutes on", "a", false, 540, taken},
      {"ten minutes on", "a", false, 600, overdue},
      {"by a clock set back a minute", "a", false, -60, overdue},
  };
  const std::string another = registerByCode("别人", "13955559999");
  ASSERT_FALSE(another.empty());
  int mobile = 10;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    clock.setToday(10, 0);
    const std::string own = "139555500" + std::to_string(mobile++);
    const std::string user = registerByCode("换号的人", own);
    ASSERT_FALSE(user.empty());
    const auto number = [&](char which) { return "13966660" + std::to_string(mobile) + (which == 'a' ? "1" : "2"); };
    if (k.askedByAnother) {
      ASSERT_EQ(askCodeForNumber(another, number('a'))["result"], taken);
    }
    for (const char which : k.asked) {
      ASSERT_EQ(askCodeForNumber(user, number(which))["result"], taken);
    }
    clock.set(clock.now() + std::chrono::seconds(k.checkedAt));
    EXPECT_EQ(checkNumber(user, number('a')), k.result);
    const std::string now = post("/user/setting/userInfo", {{"userId", user}})["result"].value("mobile", "");
    EXPECT_EQ(now, k.result == taken ? number('a') : own);
    if (k.result == taken) {
      EXPECT_EQ(checkNumber(user, number('a')), wrongCode) << "a code serves one change";
    }
  }
}

// The code check registers only a number whose code request was taken, under that request's
// name: a number that asked for no code, or whose request was refused, gets no account (its
// check is answered as a wrong code, as no code was sent to it) and spends no identifier.
TEST_F(AccountRoutesTest, OnlyANumberWhoseCodeWasSentIsRegistered) {
  const auto check = [this](const std::string& mobile) {
    return post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", mobile}, {"countryCode", "86"}});
  };
  const json unasked = check("13955550001");
  EXPECT_EQ(unasked["status"], 52008) << unasked.dump();
  EXPECT_FALSE(unasked.contains("result")) << unasked.dump();

  ASSERT_EQ(post("/account/mobile/sendRegistActiveCode", {{"name", "坏\t名"}, {"mobile", "13955550002"}})["status"], 52002);
  EXPECT_EQ(check("13955550002")["status"], 52008);

  // A refused request after a taken one leaves the taken one's name waiting.
  ASSERT_EQ(post("/account/mobile/sendRegistActiveCode", {{"name", "先来的名字"}, {"mobile", "13955550003"}})["status"], 0);
  ASSERT_EQ(post("/account/mobile/sendRegistActiveCode", {{"name", "后来\n的名字"}, {"mobile", "13955550003"}})["status"], 52002);
  const json made = check("13955550003");
  ASSERT_EQ(made["status"], 0) << made.dump();
  EXPECT_EQ(made["result"]["userId"], "10002") << "a refused check spent an identifier";
  EXPECT_EQ(made["result"]["selfName"], "先来的名字");
  EXPECT_EQ(check("13955550003")["status"], 52009) << "registered once";
  EXPECT_EQ(check("13955550001")["status"], 52008) << "still nobody's";
}

// Addresses are matched without regard to case, wherever the service looks one up; they are
// kept as given.
TEST_F(AccountRoutesTest, AddressesAreMatchedWithoutRegardToCase) {
  EXPECT_EQ(signIn("DEMO@TVBOX.CN", "demo1234")["status"], 0);
  EXPECT_EQ(signIn("Demo@TvBox.cn", "demo1234")["status"], 0);
  EXPECT_EQ(signIn("DEMO@TVBOX.CN", "wrong")["status"], 50402);
  EXPECT_EQ(post("/account/mobile/sendResetRequest", {{"email", "DEMO@tvbox.CN"}})["status"], 0);
  const std::string other = registerByCode("别人", "13955550001");
  EXPECT_EQ(post("/user/setting/userInfo", {{"userId", other}, {"email", "Demo@TVBox.cn"}})["result"],
            (json{{"result", "emailExist"}}));
  const json record = post("/user/setting/userInfo", {{"userId", "10001"}})["result"];
  EXPECT_EQ(record["email"], "demo@tvbox.cn");
}

}  // namespace

namespace {

using nlohmann::json;

// A new address becomes the account's once the link mailed to it is followed, as a real
// service has it; the mails lie in a folder a person reads.
class EmailConfirmationTest : public ::testing::Test {
 protected:
  EmailConfirmationTest() {
    account.mailFolder = mail.path() + "/mail";
    account.storeFolder = folder.path();
    start();
  }
  void start() {
    server.reset();
    server = std::make_unique<confserver::ConfServer>();
    ASSERT_TRUE(confserver::installRestDefaults(*server, account).serving);
  }
  json post(const std::string& path, const json& body) {
    auto c = client(*server);
    auto res = c.Post("/rest" + path, body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json();
  }
  json signIn(const std::string& login, const std::string& password = "demo1234") {
    return post("/user/login/loginAccount", {{"userName", login}, {"password", password}, {"countryCode", ""}});
  }
  json changeEmail(const std::string& userId, const std::string& address) {
    return post("/user/setting/userInfo", {{"userId", userId}, {"email", address}})["result"];
  }
  std::vector<confserver::ReceivedMail> mails() const {
    std::vector<confserver::ReceivedMail> all;
    for (const auto& file : confserver::mailFiles(account.mailFolder)) {
      if (auto m = confserver::readMail(file)) all.push_back(*m);
    }
    return all;
  }
  // Follows a link as a browser does; the status and the page.
  std::pair<int, std::string> follow(const std::string& link) {
    auto c = client(*server);
    auto res = c.Get(link.substr(server->baseUrl().size()));
    return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
  }

  duvtest::ScratchDir mail{"mail"};
  duvtest::ScratchDir folder{"email-store"};
  confserver::RestAccount account;
  std::unique_ptr<confserver::ConfServer> server;
};

TEST_F(EmailConfirmationTest, ANewAddressIsTheAccountsOnceTheMailedLinkIsFollowed) {
  ASSERT_EQ(changeEmail("10001", "New@TVBox.cn"), (json{{"status", 1}}));
  EXPECT_EQ(signIn("demo@tvbox.cn")["result"]["email"], "demo@tvbox.cn") << "not before it is confirmed";
  EXPECT_EQ(signIn("new@tvbox.cn")["status"], 50411);

  const auto sent = mails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "New@TVBox.cn");
  EXPECT_EQ(sent[0].from, confserver::MailDrop::kFrom);
  EXPECT_EQ(sent[0].subject, "请确认你的邮箱地址");
  EXPECT_NE(sent[0].text.find("演示用户"), std::string::npos) << sent[0].text;
  const std::string link = sent[0].link;
  const std::string start = server->baseUrl() + "/mail/confirm?token=";
  ASSERT_EQ(link.compare(0, start.size(), start), 0) << link;
  EXPECT_EQ(link.size() - start.size(), 64u) << "a token of 32 random bytes";
  EXPECT_EQ(link.find("10001"), std::string::npos) << "the link names no account";
  EXPECT_EQ(duvtest::permissionsOf(sent[0].file), 0600);
  EXPECT_EQ(duvtest::permissionsOf(account.mailFolder), 0700);

  const auto [status, page] = follow(link);
  EXPECT_EQ(status, 200) << page;
  EXPECT_NE(page.find("New@TVBox.cn"), std::string::npos) << page;
  const json record = signIn("NEW@tvbox.cn");
  ASSERT_EQ(record["status"], 0) << record.dump();
  EXPECT_EQ(record["result"]["email"], "New@TVBox.cn") << "kept as given";
  EXPECT_EQ(signIn("demo@tvbox.cn")["status"], 50411);
  EXPECT_EQ(follow(link).first, 404) << "a link serves once";
}

// The mail's link is the one it was sent for, never one a user typed: a name that reads as a
// link (one the name rule came too late for) neither greets nor is taken for the link.
TEST_F(EmailConfirmationTest, TheMailsLinkIsTheConfirmationNeverAUsersText) {
  const std::string phish = "http://1.2.3.4/phish";  // as long as a name may be
  post("/account/mobile/sendRegistActiveCode", {{"name", phish}, {"mobile", "13955550001"}, {"countryCode", "86"}});
  const json user = post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550001"}});
  ASSERT_EQ(user["status"], 0) << user.dump();
  ASSERT_EQ(changeEmail(user["result"]["userId"], "new@tvbox.cn")["status"], 1);
  const auto sent = mails();
  ASSERT_EQ(sent.size(), 1u);
  const std::string start = server->baseUrl() + "/mail/confirm?token=";
  EXPECT_EQ(sent[0].link.compare(0, start.size(), start), 0) << sent[0].link;
  EXPECT_EQ(sent[0].text.find(phish), std::string::npos) << sent[0].text;
  EXPECT_NE(sent[0].text.find(sent[0].link), std::string::npos) << "a person reads the link in the text";
  EXPECT_EQ(follow(sent[0].link).first, 200);
}

// Only the token of the latest mail confirms; a token nobody was sent confirms nothing.
TEST_F(EmailConfirmationTest, OnlyTheLatestMailsLinkConfirms) {
  ASSERT_EQ(changeEmail("10001", "first@tvbox.cn")["status"], 1);
  ASSERT_EQ(changeEmail("10001", "second@tvbox.cn")["status"], 1);
  const auto sent = mails();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].to, "first@tvbox.cn");
  const std::string guessed = server->baseUrl() + "/mail/confirm?token=" + std::string(64, '0');
  for (const std::string& link : {sent[0].link, guessed, server->baseUrl() + "/mail/confirm?token=10001",
                                  server->baseUrl() + "/mail/confirm"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(follow(link).first, 404);
  }
  EXPECT_EQ(signIn("demo@tvbox.cn")["status"], 0);
  EXPECT_EQ(follow(sent[1].link).first, 200);
  EXPECT_EQ(signIn("second@tvbox.cn")["status"], 0);
}

// An address another account took meanwhile is not given to a second one.
TEST_F(EmailConfirmationTest, AnAddressTakenMeanwhileIsNotConfirmedForASecondAccount) {
  post("/account/mobile/sendRegistActiveCode", {{"name", "别人"}, {"mobile", "13955550001"}, {"countryCode", "86"}});
  const std::string other =
      post("/account/mobile/validRegistActiveCode", {{"activeCode", "123456"}, {"mobile", "13955550001"}})["result"]["userId"];
  ASSERT_EQ(changeEmail(other, "shared@tvbox.cn")["status"], 1);
  ASSERT_EQ(changeEmail("10001", "Shared@tvbox.cn")["status"], 1);
  const auto sent = mails();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(follow(sent[1].link).first, 200);
  EXPECT_EQ(changeEmail(other, "SHARED@tvbox.cn"), (json{{"result", "emailExist"}}));
  const auto [status, page] = follow(sent[0].link);
  EXPECT_EQ(status, 409) << page;
  EXPECT_EQ(post("/user/setting/userInfo", {{"userId", other}})["result"]["email"], "");
  EXPECT_EQ(signIn("shared@tvbox.cn")["result"]["userId"], "10001");
}

// What is no single address is refused, and no mail is written for it.
TEST_F(EmailConfirmationTest, WhatIsNoAddressIsRefusedAndNoMailWritten) {
  for (const std::string text : {"", "new", "new@", "@tvbox.cn", "new@tvbox", "a@b@tvbox.cn", "new@tvbox.cn\r\nBcc: x@y.cn",
                                 "new @tvbox.cn", "<new@tvbox.cn>", "a@tvbox.cn, b@tvbox.cn"}) {
    SCOPED_TRACE(text);
    const json reply = changeEmail("10001", text);
    EXPECT_NE(reply.value("status", -1), 1) << reply.dump();
  }
  EXPECT_TRUE(mails().empty());
  EXPECT_EQ(signIn("demo@tvbox.cn")["result"]["email"], "demo@tvbox.cn");
}

// A mail that cannot be delivered is not reported sent.
TEST_F(EmailConfirmationTest, AMailThatCannotBeWrittenIsNotReportedSent) {
  std::ofstream(mail.file("in-the-way")) << "a file where the mail folder's parent should be";
  account.mailFolder = mail.file("in-the-way") + "/mail";
  start();
  const json reply = changeEmail("10001", "new@tvbox.cn");
  EXPECT_NE(reply.value("status", -1), 1) << reply.dump();
}

// The address waits across a restart of the service; the store keeps no token, only what
// no link can be made from.
TEST_F(EmailConfirmationTest, TheAddressWaitsAcrossARestartAndTheStoreHoldsNoToken) {
  ASSERT_EQ(changeEmail("10001", "new@tvbox.cn")["status"], 1);
  const std::string link = mails().at(0).link;
  const std::string token = link.substr(link.find("token=") + 6);
  std::stringstream stored;
  stored << std::ifstream(folder.file("store.json")).rdbuf();
  EXPECT_NE(stored.str().find("new@tvbox.cn"), std::string::npos);
  EXPECT_EQ(stored.str().find(token), std::string::npos);
  start();
  EXPECT_EQ(follow(link).first, 200);
  EXPECT_EQ(signIn("new@tvbox.cn")["status"], 0);
}

}  // namespace
