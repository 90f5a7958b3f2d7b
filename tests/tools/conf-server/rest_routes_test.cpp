#include "tools/conf-server/rest_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/tools/conf-server/loopback_client.h"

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

// The service's meetings, as the schedule asks for them: every day's list of `userId` joined.
class MeetingStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { confserver::installRestDefaults(server); }

  nlohmann::json post(const std::string& path, const nlohmann::json& body) {
    auto res = c.Post("/rest" + path, body.dump(), "application/json");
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
  static nlohmann::json reservation(const std::string& userId, const std::string& title, const std::string& start,
                                    const std::string& length = "30") {
    return {{"userId", userId}, {"title", title}, {"starttime", start}, {"length", length}, {"appId", "6"},
            {"inviteeList", nlohmann::json::array()}};
  }
  // A user registered with the SMS code, as the registration form does it; the new user's id.
  std::string registerByCode(const std::string& name, const std::string& mobile) {
    post("/account/mobile/sendRegistActiveCode", {{"name", name}, {"mobile", mobile}, {"countryCode", "86"}});
    const auto user = post("/account/mobile/validRegistActiveCode",
                           {{"activeCode", "123456"}, {"mobile", mobile}, {"countryCode", "86"}});
    return user["result"].value("userId", "");
  }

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
    const auto reply = post(kReserve, reservation(k.userId, k.title, "2027-03-02T09:05:00"));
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
  EXPECT_EQ(post(kReserve, reservation("10099", "无主的会", "2027-03-02T09:05:00"))["status"], 50102);
  EXPECT_TRUE(meetingsOf("10099").empty());
}

// A start the service cannot read is refused with a status the application has a text for,
// and nothing is filed; a change to such a start changes nothing. Readable starts keep their
// time and end `length` minutes later.
TEST_F(MeetingStoreTest, AStartTheServiceCannotReadIsRefusedAndStoresNothing) {
  struct Case {
    std::string start;
    int reserveStatus;  // 0: filed
    std::string startTime, endTime;
  };
  const std::vector<Case> cases = {
      {"2027-03-02T09:05:00", 0, "2027-03-02 09:05:00", "2027-03-02 09:35:00"},
      {"2027-03-02 09:05:00", 0, "2027-03-02 09:05:00", "2027-03-02 09:35:00"},
      {"2027-12-31T23:45:00", 0, "2027-12-31 23:45:00", "2028-01-01 00:15:00"},
      {"", 50102, "", ""},
      {"明天上午", 50503, "", ""},
      {"2027-02-30T10:00:00", 50503, "", ""},   // no such day
      {"2027-03-02T24:00:00", 50503, "", ""},   // no such hour
      {"2027-13-02T09:05:00", 50503, "", ""},
      {"10000-03-02T09:05:00", 50503, "", ""},  // a year of five digits
      {"2027-3-2T9:05:00", 50503, "", ""},
      {"2027-03-02T09:05", 50503, "", ""},
      {"2027-03-02T09:05:00Z", 50503, "", ""},
      {" 2027-03-02T09:05:00", 50503, "", ""},
      {"2027-03-02X09:05:00", 50503, "", ""},
  };
  const std::string user = "10001";
  // The meeting the changes are tried on.
  const auto made = post(kReserve, reservation(user, "原会议", "2027-05-01T10:00:00"));
  ASSERT_EQ(made["status"], 0);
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
      const auto it = std::find_if(after.begin(), after.end(),
                                   [&](const auto& m) { return m["conferenceId"] == reply["result"]["conferenceId"]; });
      ASSERT_NE(it, after.end());
      EXPECT_EQ((*it)["startTime"], k.startTime);
      EXPECT_EQ((*it)["endTime"], k.endTime);
      post("/conference/conference/cancelReservConference",
           {{"userId", user}, {"conferenceId", reply["result"]["conferenceId"].dump()}, {"endDate", k.endTime}});
    }

    // The same start as a change of the kept meeting.
    const auto unchanged = meetingsOf(user);
    nlohmann::json change = reservation(user, "改过的会议", k.start);
    change["conferenceId"] = made["result"]["conferenceId"];
    const auto changed = post("/conference/conference/updateReservConference", change);
    EXPECT_EQ(changed["status"], k.reserveStatus == 0 ? 0 : 50801) << changed.dump();
    if (k.reserveStatus != 0) {
      EXPECT_EQ(meetingsOf(user), unchanged) << "changed although refused";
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
