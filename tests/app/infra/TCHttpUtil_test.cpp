/*
 * Tests the layer that builds request URLs from the chosen server and decides whether, how and how
 * often a request goes out. Rules on URLs, retries and the offline gate are checked with a
 * scripted transport that answers before returning. Escaping, sign-in, reply bounds and the REST
 * paths use a real transport against a local conference server, with replies delivered while the
 * fixture's loop runs. Requests are refused until the reachability status is positive, so tests
 * that send first set it by hand. Server settings go into the store before the object is
 * constructed, or are followed by resetServer.
 */
#include "app/infra/TCHttpUtil.h"

#include <deque>

#include <gtest/gtest.h>

#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "tests/app/infra/test_support.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

using namespace std::chrono_literals;
using confserver::ConfServer;
using confserver::Reply;

namespace {

// A transport that records each attempt and answers from a script of error codes (0 = success).
class ScriptedTransport : public HttpUtil {
 public:
  // Both request methods are overridden below, so the base needs no transport of its own.
  ScriptedTransport() : HttpUtil(WithoutTransport{}) {}
  struct Attempt {
    std::string method, url;
    nlohmann::json para;
  };
  std::vector<Attempt> attempts;
  std::deque<int> script;

  void requestUrlOkBlockNgBlock(const std::string& url, OkBlock ok, NgBlock ng) override {
    // A GET is recorded with null parameters, which keeps comparisons between attempts uniform for
    // both methods.
    attempts.push_back({"GET", url, nullptr});
    answer(ok, ng);
  }
  void postRequestUrlParaOkBlockNgBlock(const std::string& url, const nlohmann::json& para, OkBlock ok,
                                        NgBlock ng) override {
    attempts.push_back({"POST", url, para});
    answer(ok, ng);
  }

 private:
  void answer(const OkBlock& ok, const NgBlock& ng) {
    // An empty script means success, so tests that care only about URLs need not fill it.
    const int code = script.empty() ? 0 : script.front();
    // The code is taken off before the callback runs, because a retry started inside ng comes back
    // into this method. With the script -1001, 0 the first attempt takes -1001, and the retry
    // nested in its callback must find 0.
    if (!script.empty()) script.pop_front();
    if (code == 0) {
      ok(nlohmann::json{{"status", 0}});
    } else {
      ng(FailureRecord::make(code, "attempt failed", NSURLErrorDomain));
    }
  }
};

// Callbacks are counted rather than flagged, so that a request answering twice, or through both
// callbacks, is noticed.
struct Outcome {
  int oks = 0, ngs = 0;
  std::optional<FailureRecord> failure;
};

class TCHttpUtilTest : public ::testing::Test {
 protected:
  // The returned callback refers to the Outcome, which has to outlive the request.
  HttpUtil::OkBlock okInto(Outcome& o) {
    return [&o](const nlohmann::json&) { ++o.oks; };
  }
  HttpUtil::NgBlock ngInto(Outcome& o) {
    return [&o](const FailureRecord& f) {
      ++o.ngs;
      o.failure = f;
    };
  }

  TempDir dir_;
  platform::SettingsStore store_{dir_.file("settings.plist")};
  // Must precede reachability_, which is constructed with it.
  platform::MainLoop loop_;
  platform::Reachability reachability_{loop_};
  ScriptedTransport transport_;
};

using Getter = const std::string& (TCHttpUtil::*)() const;

TEST_F(TCHttpUtilTest, EveryPathPropertyIsTheChosenServersBaseFollowedByItsPath) {
  // Paths ending in "?" or "/" are prefixes to which the caller adds a query or an id.
  const std::vector<std::pair<Getter, const char*>> props = {
      {&TCHttpUtil::sendInstallPcLinkRequestInterface, "/account/mobile/sendPCUrl"},
      {&TCHttpUtil::userLoginInterface, "/user/login/loginAccount"},
      {&TCHttpUtil::userLogoutInterface, "/user/logout/logoutAccount"},
      {&TCHttpUtil::sendActiveCodeInterface, "/account/mobile/sendRegistActiveCode"},
      {&TCHttpUtil::validActiveCodeInterface, "/account/mobile/validRegistActiveCode"},
      {&TCHttpUtil::sendResetRequestInterface, "/account/mobile/sendResetRequest"},
      {&TCHttpUtil::resetValidActiveCodeInterface, "/account/mobile/validActiveCode"},
      {&TCHttpUtil::resetPasswordInterface, "/account/mobile/resetPassword"},
      {&TCHttpUtil::getVersionInterface, "/user/setting/getVersion"},
      {&TCHttpUtil::getTimelyconfListInterface, "/conference/business/getTimelyconfList"},
      {&TCHttpUtil::getConferenceListInterface, "/conference/business/getConferenceList"},
      {&TCHttpUtil::uploadLogsInterface, "/account/mobile/uploadBugFiles"},
      {&TCHttpUtil::createConference, "/conference/conference/reservConference"},
      {&TCHttpUtil::updateConference, "/conference/conference/updateReservConference"},
      {&TCHttpUtil::cancelConference, "/conference/conference/cancelReservConference"},
      {&TCHttpUtil::getContactsListInterface, "/contacts/contacts/getContactsList"},
      {&TCHttpUtil::get_serverTime, "/rs/web/getSysTime"},
      {&TCHttpUtil::roleSetting, "/conference/setting/RoleSetting"},
      {&TCHttpUtil::getRoleSetting, "/conference/setting/getRoleSetting"},
      {&TCHttpUtil::enterNowInterface, "/conference/conference/joinConference"},
      {&TCHttpUtil::getMeetingInfoInterface, "/conference/business/getClientDate"},
      {&TCHttpUtil::resendActiveCodeInterface, "/user/setting/userInfo"},
      {&TCHttpUtil::mobileAddressInterface, "/contacts/contacts/import"},
      {&TCHttpUtil::getoAuthConfigInterface, "/user/login/getoAuthConfig"},
      {&TCHttpUtil::uploadUserInfo, "/user/setting/userInfo"},
      {&TCHttpUtil::getEnterpriseContacts, "/contacts/organization/getNodeInfoById/"},
      {&TCHttpUtil::searchFromEnterpriseContacts, "/contacts/organization/searchContacts?"},
      {&TCHttpUtil::getMobileVersion, "/account/mobile/getVersion/"},
      {&TCHttpUtil::getConfLink, "/conference/conference/getConfLinkToUC?"},
  };
  // A path added to the class without a row here fails at this point instead of going untested.
  ASSERT_EQ(props.size(), static_cast<std::size_t>(TCHttpUtil::kPathCount));
  const auto& servers = TCHttpUtil::serverList();
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0].title, "线上E环境");
  EXPECT_EQ(servers[1].title, "线下D单套部署");
  EXPECT_EQ(servers[2].title, "平台测试环境");

  struct Case {
    std::optional<std::string> stored;
    std::size_t index;
  };
  // The index is stored as text. Anything that is not the index of a listed server, such as "7",
  // "-1" or "x", falls back to the first server, as does a missing setting.
  const std::vector<Case> cases = {{std::nullopt, 0}, {"0", 0}, {"1", 1}, {"2", 2}, {"7", 0}, {"-1", 0}, {"x", 0}};
  TCHttpUtil util(transport_, reachability_, store_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    if (c.stored) {
      store_.set("indexOfChoseServer", platform::PlistValue(*c.stored));
    } else {
      store_.remove("indexOfChoseServer");
    }
    // One object serves every row, so it has to be told to read the changed setting and rebuild
    // its paths.
    util.resetServer();
    const auto& url = servers[c.index].url;
    EXPECT_EQ(url.substr(0, 8), "https://");
    // The base ends without a slash because every path begins with one.
    EXPECT_EQ(url.substr(url.size() - 5), "/rest");
    EXPECT_EQ(util.mainHost, url);
    // The parentheses around util.*getter are needed, since a call binds more tightly than the
    // member-pointer operator.
    for (const auto& [getter, path] : props) EXPECT_EQ((util.*getter)(), url + path);
  }
  EXPECT_EQ(util.resendActiveCodeInterface(), util.uploadUserInfo());
}

TEST_F(TCHttpUtilTest, BaseUrlSettingPointsEveryPathAtAnotherServer) {
  store_.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue("http://127.0.0.1:9/rest"));
  TCHttpUtil util(transport_, reachability_, store_);
  EXPECT_EQ(util.mainHost, "http://127.0.0.1:9/rest");
  EXPECT_EQ(util.userLoginInterface(), "http://127.0.0.1:9/rest/user/login/loginAccount");
}

TEST_F(TCHttpUtilTest, ServerListSettingReplacesEnvironmentsEntryByEntryAndTheBaseUrlStillWins) {
  // Entries replace the built-in servers by position, so the list can change servers 0 and 2 while
  // index 1 still gives the built-in URL.
  store_.set(TCHttpUtil::kServerUrlsSetting,
             platform::PlistValue(platform::PlistValue::Array{platform::PlistValue("http://127.0.0.1:1/rest"),
                                                              platform::PlistValue(""),
                                                              platform::PlistValue("http://127.0.0.1:3/rest")}));
  struct Case {
    std::optional<std::string> index;
    std::optional<std::string> baseUrl;
    std::string host;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "http://127.0.0.1:1/rest"},
      {"1", std::nullopt, TCHttpUtil::serverList()[1].url},
      {"2", std::nullopt, "http://127.0.0.1:3/rest"},
      {"2", "http://127.0.0.1:9/rest", "http://127.0.0.1:9/rest"},
  };
  // Settings pile up from row to row because the store is not cleared. The row without an index
  // has to come first, and the row with a base URL last, since that setting would decide every row
  // after it.
  for (const auto& c : cases) {
    if (c.index) store_.set("indexOfChoseServer", platform::PlistValue(*c.index));
    if (c.baseUrl) store_.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(*c.baseUrl));
    TCHttpUtil util(transport_, reachability_, store_);
    EXPECT_EQ(util.mainHost, c.host) << c.index.value_or("none");
    EXPECT_EQ(util.userLoginInterface(), c.host + "/user/login/loginAccount");
  }
}

TEST_F(TCHttpUtilTest, OfflineRequestsFailAtOnceWith1002AndSendNothing) {
  TCHttpUtil util(transport_, reachability_, store_);
  // A new object starts at 0 and turns to -1 when monitoring starts, before any report has come
  // in, so both values must hold requests back.
  for (const int status : {0, -1}) {
    SCOPED_TRACE(status);
    util.setNetworkReachabilityStatus(status);
    Outcome get, post;
    util.requestUrlOkBlockNgBlock(util.getMeetingInfoInterface(), okInto(get), ngInto(get));
    util.postRequestUrlParaOkBlockNgBlock(util.userLoginInterface(), {{"a", 1}}, okInto(post), ngInto(post));
    for (const Outcome* o : {&get, &post}) {
      EXPECT_EQ(o->oks, 0);
      ASSERT_EQ(o->ngs, 1);  // synchronously, before the call returned
      EXPECT_EQ(o->failure->code, 1002);
      EXPECT_EQ(o->failure->domain, NSURLErrorKey);
      EXPECT_EQ(o->failure->message, "你的网络连接有问题，检查后再重连…");
    }
  }
  EXPECT_TRUE(transport_.attempts.empty());
  // With both callbacks absent the immediate failure has nobody to tell, and the call must simply
  // return.
  util.requestUrlOkBlockNgBlock(util.getMeetingInfoInterface(), nullptr, nullptr);  // absent callbacks
}

TEST_F(TCHttpUtilTest, RetriesOnceAndPostsAgainOnlyWhenTheFirstNeverReachedTheServer) {
  // The script feeds the transport; attempts is how many requests it may see, and failureCode is
  // compared only when a failure is expected.
  struct Case {
    const char* name;
    bool post;
    std::vector<int> script;
    std::size_t attempts;
    int oks, ngs;
    int failureCode;
  };
  // A GET is repeated once after a failure, and the second error is the one reported. A POST is
  // repeated only for -1003 and -1004, where no connection to the server was made. After a
  // time-out or a lost connection the server may already have acted, and sending again could
  // create a second meeting. A cancelled first attempt calls neither callback, but a cancelled
  // repeat is reported, or the caller would wait for an answer that never comes.
  const std::vector<Case> cases = {
      {"GET time-out then success", false, {-1001, 0}, 2, 1, 0, 0},
      {"GET fails twice: second error", false, {-1001, -1004}, 2, 0, 1, -1004},
      {"GET cancelled first: silence", false, {-999}, 1, 0, 0, 0},
      {"GET cancelled second: failure", false, {-1001, -999}, 2, 0, 1, -999},
      {"POST refused then success", true, {-1004, 0}, 2, 1, 0, 0},
      {"POST unresolved twice", true, {-1003, -1003}, 2, 0, 1, -1003},
      {"POST time-out not resent", true, {-1001}, 1, 0, 1, -1001},
      {"POST lost connection not resent", true, {-1005}, 1, 0, 1, -1005},
      {"POST bad reply not resent", true, {-1011}, 1, 0, 1, -1011},
      {"POST cancelled first: silence", true, {-999}, 1, 0, 0, 0},
  };
  TCHttpUtil util(transport_, reachability_, store_);
  util.setNetworkReachabilityStatus(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport_.attempts.clear();
    // Replaces whatever the previous row left, so an unused code cannot leak into this one.
    transport_.script.assign(c.script.begin(), c.script.end());
    Outcome o;
    if (c.post) {
      util.postRequestUrlParaOkBlockNgBlock(util.createConference(), {{"title", "t"}}, okInto(o), ngInto(o));
    } else {
      util.requestUrlOkBlockNgBlock(util.getMeetingInfoInterface(), okInto(o), ngInto(o));
    }
    ASSERT_EQ(transport_.attempts.size(), c.attempts);
    // The repeat has to be the same request, with the same URL and the same body as the first
    // attempt.
    for (const auto& a : transport_.attempts) {
      EXPECT_EQ(a.url, transport_.attempts[0].url);
      EXPECT_EQ(a.para, transport_.attempts[0].para);
    }
    EXPECT_EQ(o.oks, c.oks);
    EXPECT_EQ(o.ngs, c.ngs);
    if (c.ngs) {
      EXPECT_EQ(o.failure->code, c.failureCode);
    }
  }
}

TEST_F(TCHttpUtilTest, GetUrlsAreEscapedOnceAndPostUrlsSentUnchanged) {
  TCHttpUtil util(transport_, reachability_, store_);
  util.setNetworkReachabilityStatus(1);
  // The space and the Chinese characters are escaped, while the existing %26 stays as it is:
  // escaping the percent sign again would give %2526. The "?" and "=" keep their role as
  // separators.
  util.requestUrlOkBlockNgBlock("http://h/rest/a b/会议?k=%26x", nullptr, nullptr);
  util.postRequestUrlParaOkBlockNgBlock("http://h/rest/a b", {}, nullptr, nullptr);
  ASSERT_EQ(transport_.attempts.size(), 2u);
  EXPECT_EQ(transport_.attempts[0].url, "http://h/rest/a%20b/%E4%BC%9A%E8%AE%AE?k=%26x");
  EXPECT_EQ(transport_.attempts[1].url, "http://h/rest/a b");
}

TEST_F(TCHttpUtilTest, SearchTextArrivesAtTheServerAsOneQueryValue) {
  ConfServer server;
  confserver::installRestDefaults(server);
  store_.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
  HttpUtil transport(loop_);
  TCHttpUtil util(transport, reachability_, store_);
  util.setNetworkReachabilityStatus(2);
  // Nearly every character here would do harm unescaped: "&" would end the value, "#" would cut
  // off the rest of the URL, "%" would start an escape, and "+" could be read as a space.
  const std::string keyword = "a&b=c#d?e'f %g+h";
  // The value is escaped by queryString, and the whole URL then passes through the escaping done
  // for a GET. The server gets the original text back only if the second step leaves the first
  // one's escapes alone.
  const std::string url = util.searchFromEnterpriseContacts() +
                          TCHttpUtil::queryString({{"wqz_p", "b"}, {"user_id", "123"}, {"keyword", keyword}});
  std::optional<nlohmann::json> reply;
  util.requestUrlOkBlockNgBlock(url, [&](const nlohmann::json& j) { reply = j; }, nullptr);
  ASSERT_TRUE(loop_.runUntil([&] { return reply.has_value(); }, duvtest::kHangDeadline));
  const auto reqs = server.requestsTo("/rest/contacts/organization/searchContacts");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].params.count("keyword"), 1u);
  EXPECT_EQ(reqs[0].params.find("keyword")->second, keyword);
  EXPECT_EQ(reqs[0].params.find("user_id")->second, "123");
  // An unescaped "&b=c" would have arrived as a fourth parameter.
  EXPECT_EQ(reqs[0].params.size(), 3u);
  EXPECT_TRUE((*reply)["result"]["contacts"].is_array()) << reply->dump();
}

TEST_F(TCHttpUtilTest, SignInAgainstTheFakeServiceSucceedsAndAWrongPasswordGetsItsStatus) {
  ConfServer server;
  confserver::installRestDefaults(server);
  store_.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
  HttpUtil transport(loop_);
  TCHttpUtil util(transport, reachability_, store_);
  util.setNetworkReachabilityStatus(2);
  // The default account is expected to be the one the server's default routes accept, so its
  // password signs in and "wrong" does not.
  const confserver::RestAccount account;
  struct Case {
    std::string password;
    int status;
  };
  for (const auto& c : std::vector<Case>{{account.password, 0}, {"wrong", 50402}}) {
    std::optional<nlohmann::json> reply;
    // A rejected password is still a delivered reply, so it reaches the success callback with a
    // nonzero status. No failure callback is given; a transport failure would leave reply empty
    // and end in the deadline below.
    util.postRequestUrlParaOkBlockNgBlock(util.userLoginInterface(),
                                          {{"userName", account.loginId}, {"password", c.password}},
                                          [&](const nlohmann::json& j) { reply = j; }, nullptr);
    ASSERT_TRUE(loop_.runUntil([&] { return reply.has_value(); }, duvtest::kHangDeadline));
    EXPECT_EQ((*reply)["status"], c.status);
    if (c.status == 0) {
      EXPECT_EQ((*reply)["result"]["userId"], std::to_string(account.userId));
    } else {
      EXPECT_EQ(TCHttpUtil::commonStatusText(c.status), "输入的账号与密码不匹配");
    }
  }
}

// One reply size is read for a list and refused for a sign-in record: each request has the
// bound of its row. A reply past it fails as a transport failure, retried as any (a GET once
// more, a POST not), and a large one is dropped rather than read to the end.
TEST_F(TCHttpUtilTest, RepliesPastTheirRequestsBoundFailUnreadWhereOthersAreRead) {
  ConfServer server;
  store_.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
  HttpUtil transport(loop_);
  TCHttpUtil util(transport, reachability_, store_);
  util.setNetworkReachabilityStatus(2);
  // The padding member sets the size, and the rest of the JSON adds a little, so a body is
  // slightly larger than the number asked for.
  const auto padded = [](std::size_t bytes) {
    return Reply::json({{"status", 0}, {"result", {{"list", nlohmann::json::array()}, {"pad", std::string(bytes, 'x')}}}});
  };
  // 200 KB is 204,800 bytes and 30 MB is 31,457,280.
  constexpr std::size_t kListSized = 200u << 10, kHuge = 30u << 20;
  struct Case {
    std::string name;
    bool post;
    std::string url;
    std::size_t replyBytes;
    bool read;
    std::size_t sent;  // times the request went out
  };
  // The first two rows get the same body, and only the request differs: the sign-in refuses it and
  // the list accepts it. The 30 MB rows are past the bound of every request tried, and only the
  // GET goes out twice.
  const std::vector<Case> cases = {
      {"a sign-in the size of a list", true, util.userLoginInterface(), kListSized, false, 1},
      {"that list", true, util.getConferenceListInterface(), kListSized, true, 1},
      {"a sign-in of 30 MB", true, util.userLoginInterface(), kHuge, false, 1},
      {"a list of 30 MB", true, util.getConferenceListInterface(), kHuge, false, 1},
      {"a meeting of 30 MB, asked again", false, util.getMeetingInfoInterface() + "/6/1/2/1/zh", kHuge, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server knows its routes by path, so the scheme, host and port are cut off the front and
    // the path from "/rest" on remains.
    const std::string path = c.url.substr(server.baseUrl().size());
    const Reply reply = padded(c.replyBytes);
    // Forgets the requests of earlier rows, two of which use the same path, so the count below
    // belongs to this row alone.
    server.clearRequests();
    if (c.post) {
      server.reply("POST", path, reply);
    } else {
      server.reply("GET", path, reply);
    }
    // The body is sent in paced pieces so that the server can tell how much of it went out; that
    // count is read below as pacedBodySent.
    server.paceReplies(path, "", 64u << 10, std::chrono::milliseconds(0), c.sent);
    Outcome o;
    if (c.post) {
      util.postRequestUrlParaOkBlockNgBlock(c.url, {{"userId", "7"}}, okInto(o), ngInto(o));
    } else {
      util.requestUrlOkBlockNgBlock(c.url, okInto(o), ngInto(o));
    }
    ASSERT_TRUE(loop_.runUntil([&] { return o.oks + o.ngs > 0; }, 30s));
    // The client may report its failure while the server is still writing, so the byte counts are
    // read only after the sending has ended.
    ASSERT_TRUE(server.waitForPacedBodiesToEnd(path, 30s));
    const auto seen = server.requestsTo(path);
    ASSERT_EQ(seen.size(), c.sent);
    if (c.read) {
      EXPECT_EQ(o.oks, 1);
      EXPECT_EQ(seen[0].pacedBodySent, reply.body.size());
      continue;
    }
    EXPECT_EQ(o.oks, 0);
    ASSERT_EQ(o.ngs, 1);
    EXPECT_EQ(o.failure->code, platform::HttpError::DataLengthExceedsMaximum);
    if (c.replyBytes < kHuge) continue;  // the connection's buffers may take a small one whole
    for (const auto& r : seen) {
      // Half of the 30 MB body is a generous limit: it allows for bytes already in the
      // connection's buffers when the client gave up, yet fails if the reply was read through.
      EXPECT_LT(r.pacedBodySent, reply.body.size() / 2) << "read on past the bound";
    }
  }
}

TEST_F(TCHttpUtilTest, CommonStatusTableWordsKnownStatusesOnly) {
  // Codes are matched one by one, not by range: 50103 has no text although 50101 and 50104 share
  // one. Status 0 has none either, so success yields no message.
  const std::vector<std::pair<long long, std::optional<std::string>>> cases = {
      {50101, "朗越服务器出了小问题，等等再试…"}, {50104, "朗越服务器出了小问题，等等再试…"},
      {50401, "验证码不正确"},                   {50403, "帐号未激活"},
      {50405, "帐号已在其他移动设备上登录"},     {50409, "简约版用户不能登录"},
      {-1, "你的网络连接有问题，检查后再重连…"}, {50103, std::nullopt},
      {0, std::nullopt}};
  for (const auto& [status, text] : cases) EXPECT_EQ(TCHttpUtil::commonStatusText(status), text) << status;
}

TEST_F(TCHttpUtilTest, ReachabilityReportsSetTheGateAndWarnOnlyWhenAskedAndNeverForUnknown) {
  struct Alert {
    std::string title, message, button;
  };
  struct Case {
    platform::ReachabilityStatus status;
    bool notice;
    std::optional<std::string> alert;
  };
  using S = platform::ReachabilityStatus;
  // The Wi-Fi row skips the detour made in the loop, relying on the row before it to have left
  // another status. Moved to the top it would no longer be a change. The last two rows repeat the
  // warning cases with the notice setting off.
  const std::vector<Case> cases = {
      {S::ViaWWAN, true, "你正在使用移动网络开会，可能会被运营商收取流量费用"},
      {S::NotReachable, true, "你正处于离线状态"},
      {S::ViaWiFi, true, std::nullopt},
      {S::Unknown, true, std::nullopt},
      {S::ViaWWAN, false, std::nullopt},
      {S::NotReachable, false, std::nullopt},
  };
  TCHttpUtil util(transport_, reachability_, store_);
  std::vector<Alert> alerts;
  util.setAlertPresenter([&](const std::string& t, const std::string& m, const std::string& b) {
    alerts.push_back({t, m, b});
  });
  EXPECT_EQ(util.networkReachabilityStatus(), 0);
  reachability_.setFakeStatus(S::ViaWiFi);
  util.startNetWorkMonitor();
  // Starting the monitor does not adopt the faked status at once. The value is -1 until the first
  // report is delivered by the loop, which is why the next step runs it.
  EXPECT_EQ(util.networkReachabilityStatus(), -1);
  ASSERT_TRUE(loop_.runUntil([&] { return util.networkReachabilityStatus() == 2; }, duvtest::kHangDeadline));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // Changed while the monitor is running, so the setting has to be looked up at each report and
    // not remembered from the start.
    store_.set("networkNoticeConfig", platform::PlistValue(c.notice));
    // Pass through Wi-Fi so every case is a change the monitor reports.
    if (c.status != S::ViaWiFi) {
      reachability_.setFakeStatus(S::ViaWiFi);
      loop_.runUntil([&] { return util.networkReachabilityStatus() == 2; }, duvtest::kHangDeadline);
    }
    // Cleared after the detour through Wi-Fi, so that only alerts caused by the row's own change
    // are counted.
    alerts.clear();
    reachability_.setFakeStatus(c.status);
    ASSERT_TRUE(loop_.runUntil([&] { return util.networkReachabilityStatus() == static_cast<int>(c.status); }, duvtest::kHangDeadline));
    ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(alerts[0].title, "提示");
      EXPECT_EQ(alerts[0].message, *c.alert);
      EXPECT_EQ(alerts[0].button, "确定");
    }
  }
  // The reachability object belongs to the fixture and outlives util and alerts, which are locals
  // that its reports would still reach.
  reachability_.stopMonitoring();
}

TEST_F(TCHttpUtilTest, FakeServiceAnswersTheRestPathsTheAppSends) {
  ConfServer server;
  confserver::installRestDefaults(server);
  store_.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
  HttpUtil transport(loop_);
  TCHttpUtil util(transport, reachability_, store_);
  util.setNetworkReachabilityStatus(2);
  // Tomorrow morning by the service's clock (the application's "now"), clear of its meetings.
  const platform::Calendar calendar;
  const std::string tomorrow =
      platform::formatDate(calendar.addDays(platform::currentDate(), 1), "yyyy-MM-dd") + "T09:00:00";
  struct Case {
    std::string url;
    bool post;
    nlohmann::json body;
    int status;
    const char* resultKey;  // a member the caller reads from "result", or "" for none
  };
  // All rows talk to one server. The row asking for an activation code and the one that then
  // validates it name the same mobile number, so keep them in this order. The second reservation
  // differs from the first in its start time, whose form the server turns down with 50503.
  const std::vector<Case> cases = {
      {util.getConferenceListInterface(), true, {{"userId", "10001"}}, 0, "list"},
      {util.getTimelyconfListInterface(), true, {{"userId", "10001"}}, 0, ""},
      {util.getMeetingInfoInterface() + "/6/5001/10001/0/zh-cn", false, nullptr, 0, "conferenceTitle"},
      {util.validActiveCodeInterface(), true, {{"activeCode", "000000"}}, 52008, ""},
      {util.sendActiveCodeInterface(), true, {{"name", "新用户"}, {"mobile", "13955550009"}}, 0, ""},
      {util.validActiveCodeInterface(), true, {{"activeCode", "123456"}, {"mobile", "13955550009"}}, 0, "userId"},
      {util.createConference(), true,
       {{"userId", "10001"}, {"title", "t"}, {"starttime", tomorrow}, {"length", "30"}}, 0, "conferenceId"},
      {util.createConference(), true, {{"userId", "10001"}, {"title", "t"}, {"starttime", "3月2日"}, {"length", "30"}},
       50503, ""},
      {util.getConfLink(), true, {{"conferenceId", "6001"}}, 0, ""},
      {util.getEnterpriseContacts() + "0?wqz_p=b&user_id=1", false, nullptr, 0, "nodes"},
      {util.getMobileVersion() + "10001", true, nlohmann::json::object(), 0, "version"},
      {util.uploadLogsInterface(), true, {{"userId", "1"}, {"description", "d"}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<nlohmann::json> reply;
    auto ok = [&](const nlohmann::json& j) { reply = j; };
    // A failure is turned into a reply without a status, so the wait ends at once and the status
    // check reports the mismatch, instead of the test running into the deadline.
    auto ng = [&](const FailureRecord& f) { reply = nlohmann::json{{"failed", f.code}}; };
    if (c.post) {
      util.postRequestUrlParaOkBlockNgBlock(c.url, c.body, ok, ng);
    } else {
      util.requestUrlOkBlockNgBlock(c.url, ok, ng);
    }
    ASSERT_TRUE(loop_.runUntil([&] { return reply.has_value(); }, duvtest::kHangDeadline));
    EXPECT_EQ((*reply)["status"], c.status);
    if (*c.resultKey) {
      EXPECT_TRUE((*reply)["result"].contains(c.resultKey)) << reply->dump();
    } else if (c.url == util.getConfLink()) {
      EXPECT_EQ((*reply)["result"], "https://meet.tvbox.example/j/6001");
    }
  }
}

}  // namespace
