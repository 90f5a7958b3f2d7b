#include "tools/conf-server/rest_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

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
