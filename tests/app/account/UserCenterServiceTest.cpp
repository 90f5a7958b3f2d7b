/*
 * Tests the profile and feedback requests in three ways: the body each one posts, how a reply
 * becomes success or failure, and what the changes do at the fake service. Each request is wrapped
 * as a `Call` that takes the two callbacks, so tables can hold it and `run` can start it, wait for
 * the callback and return the outcome. The user id in the settings is shared state that the
 * requests rely on, so it has to be set before they run.
 */
#include "app/account/UserCenterService.h"

#include "app/account/TCLoginService.h"
#include "platform/foundation/http_client.h"
#include "tests/app/account/account_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

using confserver::Reply;

constexpr const char* kFeedbackPath = "/rest/account/mobile/uploadBugFiles";

UserCenterService& userCenter() { return *UserCenterService::sharedUserCenterService(); }

using Call = std::function<void(HttpUtil::OkBlock, HttpUtil::NgBlock)>;

// These wrappers are built before any test starts, but the service is first touched when one is
// called. By then the fixture has put the scratch settings home in place.
const Call kPhone = [](auto ok, auto ng) { userCenter().modifyPhoneCountryCodeOkBlockNgBlock("139", "86", ok, ng); };
const Call kCode = [](auto ok, auto ng) {
  userCenter().verifyCodeMobileCountryCodeOkBlockNgBlock("123456", "139", "86", ok, ng);
};
const Call kEmail = [](auto ok, auto ng) { userCenter().modifyEmailOkBlockNgBlock("new@tvbox.example", ok, ng); };
const Call kPassword = [](auto ok, auto ng) { userCenter().modifyPWDNewPwdOkBlockNgBlock("old-pw", "new-pw", ok, ng); };
const Call kAvatar = [](auto ok, auto ng) {
  // The user id is an argument here and in `kName`; the other wrappers pass none, so theirs has to
  // come from the settings.
  userCenter().uploadAvatorUserIdFilenameOkBlockNgBlock("AAEC", "10001", "2026-12-12 23:00:00 +0000.jpg", ok, ng);
};
const Call kName = [](auto ok, auto ng) { userCenter().changeUserNameUserIdOkBlockNgBlock("会议室A", "10001", ok, ng); };
const Call kFeedback = [](auto ok, auto ng) { userCenter().uploadLogsDescriptionOkBlockNgBlock("it hangs", ok, ng); };

class UserCenterServiceTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    AccountServiceTest::SetUp();
    // Must follow the base `SetUp`, which empties the store. The id is stored as a number, yet the
    // bodies below expect the text "10001".
    store().set("userId", platform::PlistValue(std::int64_t{10001}));
  }
};

TEST_F(UserCenterServiceTest, EveryRequestPostsItsBodyWithTheUsersId) {
  struct Case {
    const char* name;
    const char* path;
    Call call;
    nlohmann::json body;
  };
  // A braced list becomes a JSON object when each element is a pair starting with a string, which
  // is how these bodies are written. The phone rows nest one such object under "phone", and the
  // code row adds "autoCode" to it.
  const std::vector<Case> cases = {
      {"phone", kInfoPath, kPhone, {{"phone", {{"mobile", "139"}, {"countryCode", "86"}}}, {"userId", "10001"}}},
      {"code", kInfoPath, kCode,
       {{"phone", {{"mobile", "139"}, {"countryCode", "86"}, {"autoCode", "123456"}}}, {"userId", "10001"}}},
      {"e-mail", kInfoPath, kEmail, {{"email", "new@tvbox.example"}, {"userId", "10001"}}},
      {"password", kInfoPath, kPassword, {{"oldPass", "old-pw"}, {"newPass", "new-pw"}, {"userId", "10001"}}},
      {"avatar", kInfoPath, kAvatar,
       {{"filedata", "AAEC"}, {"userId", "10001"}, {"filename", "2026-12-12 23:00:00 +0000.jpg"}}},
      {"name", kInfoPath, kName, {{"name", "会议室A"}, {"userId", "10001"}}},
      {"feedback", kFeedbackPath, kFeedback, {{"userId", "10001"}, {"description", "it hangs"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second row would see two requests, and `requests[0]` would still be the
    // first row's.
    server->clearRequests();
    run(c.call);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, c.path);
    // Key order does not matter in this comparison, but an extra key or a number in place of a
    // text does.
    EXPECT_EQ(requests[0].json(), c.body);
  }
}

TEST_F(UserCenterServiceTest, RepliesAreJudgedByTheirWords) {
  // `message` is compared for failures alone. The defaults of the last two members let most rows
  // leave them out.
  struct Case {
    const char* name;
    Call call;
    Reply reply;
    int code;  // 0: success
    std::string message;
    bool offline = false;
    const char* path = kInfoPath;
  };
  // Leaves "result" out altogether when none is given: `reply(0)` is {"status":0}, while `reply(0,
  // {{"status", 1}})` is {"status":0,"result":{"status":1}}. The status is a JSON value so that
  // rows can also send it as text.
  auto reply = [](nlohmann::json status, nlohmann::json result = nullptr) {
    nlohmann::json body = {{"status", std::move(status)}};
    if (!result.is_null()) body["result"] = std::move(result);
    return Reply::json(body);
  };
  // Outer and inner status are judged apart, and by different rules for each request. With
  // {"status":0,"result":{"status":0}} the phone change succeeds, but the code, e-mail and
  // password changes fail with 1002. A missing result is fine for phone, name and feedback, yet a
  // failure for the code. The avatar, name and feedback rows fail with 1003 whatever the cause, so
  // a connection problem cannot be told from a bad reply there.
  const std::vector<Case> cases = {
      {"phone taken", kPhone, reply(0, {{"result", "mobileExist"}}), 1002, "此手机号码已存在！"},
      {"phone other result", kPhone, reply(0, {{"status", 0}}), 0, ""},
      {"phone no result", kPhone, reply(0), 0, ""},
      {"phone failing status", kPhone, reply(5), 1002, kServerTrouble},
      {"phone status text", kPhone, reply("0"), 1002, kStatusComplaint},
      {"code confirmed", kCode, reply(0, {{"status", 1}}), 0, ""},
      {"code overdue", kCode, reply(0, {{"result", "ativieCodeOverdue"}}), 1002, "验证码过期，请重新获取！"},
      {"code wrong", kCode, reply(0, {{"result", "activeCodeError"}}), 1002, "验证码不正确"},
      {"code not confirmed", kCode, reply(0, {{"status", 0}}), 1002, "修改失败，请稍后重试"},
      {"code without result", kCode, reply(0), 1002, "修改失败，请稍后重试"},
      {"code failing status", kCode, reply(3), 1002, kNetworkTrouble},
      {"e-mail accepted", kEmail, reply(0, {{"status", 1}}), 0, ""},
      {"e-mail taken", kEmail, reply(0, {{"result", "emailExist"}}), 1002, "此邮箱已绑定，请输入新邮箱"},
      {"e-mail not accepted", kEmail, reply(0, {{"status", 0}}), 1002, kServerTrouble},
      {"e-mail failing status", kEmail, reply(2), 1002, kServerTrouble},
      {"e-mail garbage", kEmail, Reply::garbage(), 1003, kServerTrouble},
      {"password changed", kPassword, reply(0, {{"status", 1}}), 0, ""},
      {"password status as text", kPassword, reply(0, {{"status", "1"}}), 0, ""},
      {"password wrong old", kPassword, reply(0, {{"status", 0}, {"result", "wrong old password"}}), 1002,
       "旧密码输入有误，请重新输入！"},
      {"password not changed", kPassword, reply(0, {{"status", 0}}), 1002, "修改失败，请稍后重试"},
      {"password closed connection", kPassword, Reply::closeWithoutReply(), 1002, kNetworkTrouble},
      {"password offline", kPassword, reply(0, {{"status", 1}}), 1002, kNetworkTrouble, true},
      {"avatar stored", kAvatar, reply(0, {{"url", "http://x/a.jpg"}}), 0, ""},
      {"avatar failing status", kAvatar, reply(1), 1003, kServerTrouble},
      {"avatar offline", kAvatar, reply(0), 1003, kServerTrouble, true},
      {"name without result", kName, reply(0), 0, ""},
      {"name without status", kName, Reply::json({{"result", {{"status", 1}}}}), 1003, kServerTrouble},
      {"name garbage", kName, Reply::garbage(), 1003, kServerTrouble},
      {"feedback status text", kFeedback, reply("0"), 1003, kServerTrouble, false, kFeedbackPath},
      {"feedback stored", kFeedback, reply(0), 0, "", false, kFeedbackPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->reply("POST", c.path, c.reply);
    // Set for every row, not just the offline ones; otherwise "password offline" would leave
    // "avatar stored" offline as well.
    http().setNetworkReachabilityStatus(c.offline ? 0 : 2);
    // The whole store is compared, so a request that saved the new value itself would fail here,
    // even on success.
    const auto before = store().dictionaryRepresentation();
    const auto outcome = run(c.call);
    EXPECT_EQ(store().dictionaryRepresentation(), before) << "the service stores nothing";
    if (c.code == 0) {
      EXPECT_TRUE(outcome.reply.has_value());
      continue;
    }
    // Ends the test when there is no failure, since the next lines read the optional.
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, c.code);
    EXPECT_EQ(outcome.failure->message, c.message);
  }
}

TEST_F(UserCenterServiceTest, SimpleRepliesHandOverTheirResult) {
  server->reply("POST", kInfoPath, Reply::json({{"status", 0}, {"result", {{"url", "http://x/a.jpg"}}}}));
  const auto avatar = run(kAvatar);
  ASSERT_TRUE(avatar.reply.has_value());
  // The callback receives the inner `result`, not the whole reply with its status.
  EXPECT_EQ(*avatar.reply, (nlohmann::json{{"url", "http://x/a.jpg"}}));
  server->reply("POST", kInfoPath, Reply::json({{"status", 0}}));
  const auto name = run(kName);
  ASSERT_TRUE(name.reply.has_value());
  // With no result the success callback still comes, carrying a JSON null, so a receiver has to
  // allow for that before looking up keys.
  EXPECT_TRUE(name.reply->is_null());
}

TEST_F(UserCenterServiceTest, ProfileChangesTakeEffectAtTheFakeService) {
  // A second account that owns a number and an address the demo account cannot take.
  ASSERT_TRUE(registerByCode("第二个人", "13900000005", account.smsCode));
  // Registering signed the second account in; the id goes back so that the changes below apply to
  // the first one.
  store().set("userId", platform::PlistValue(std::int64_t{10001}));

  const auto taken = run([](auto ok, auto ng) {
    userCenter().modifyPhoneCountryCodeOkBlockNgBlock("13900000005", "86", ok, ng);
  });
  ASSERT_TRUE(taken.failure.has_value());
  EXPECT_EQ(taken.failure->message, "此手机号码已存在！");

  // The code has to be asked for first, and for this very number. The wrong try that follows does
  // not use it up: the right code is still accepted afterwards.
  ASSERT_TRUE(askCodeForNumber("13900000004"));
  const auto wrongCode = run([](auto ok, auto ng) {
    userCenter().verifyCodeMobileCountryCodeOkBlockNgBlock("000000", "13900000004", "86", ok, ng);
  });
  ASSERT_TRUE(wrongCode.failure.has_value());
  EXPECT_EQ(wrongCode.failure->message, "验证码不正确");
  EXPECT_TRUE(run([&](auto ok, auto ng) {
                userCenter().verifyCodeMobileCountryCodeOkBlockNgBlock(account.smsCode, "13900000004", "86", ok, ng);
              }).reply.has_value());

  // A refused change must leave the password alone, which the next call proves by succeeding with
  // the old one.
  const auto wrongOld = run([](auto ok, auto ng) { userCenter().modifyPWDNewPwdOkBlockNgBlock("nope", "n3w-pw", ok, ng); });
  ASSERT_TRUE(wrongOld.failure.has_value());
  EXPECT_EQ(wrongOld.failure->message, "旧密码输入有误，请重新输入！");
  ASSERT_TRUE(run([&](auto ok, auto ng) {
                userCenter().modifyPWDNewPwdOkBlockNgBlock(account.password, "n3w-pw", ok, ng);
              }).reply.has_value());
  struct SignIn {
    std::string password;
    bool accepted;
  };
  // Signing in with the new number checks both changes at once: the number must have moved to this
  // account, and the new password must have replaced the old.
  for (const auto& s : std::vector<SignIn>{{account.password, false}, {"n3w-pw", true}}) {
    const auto outcome = run([&](auto ok, auto ng) {
      TCLoginService::sharedLoginService()->loginUserNamePasswordCountryCodeOkBlockNgBlock("13900000004", s.password,
                                                                                          "86", ok, ng);
    });
    EXPECT_EQ(outcome.reply.has_value(), s.accepted) << s.password;
  }

  // The picture comes back from the address the reply names.
  const auto avatar = run([](auto ok, auto ng) {
    userCenter().uploadAvatorUserIdFilenameOkBlockNgBlock("/9j/4A==", "10001", "a.jpg", ok, ng);
  });
  ASSERT_TRUE(avatar.reply.has_value());
  // `value` covers an object without "url", which the next line then catches; on a reply that is
  // not an object it throws.
  const std::string url = avatar.reply->value("url", "");
  ASSERT_FALSE(url.empty());
  // Empty until an answer comes, which keeps "no answer yet" apart from an empty body. The error
  // callback stores an empty text, so a failed download ends the wait and fails the comparison
  // instead of running to the deadline.
  std::optional<std::string> picture;
  platform::HttpClient client;
  platform::HttpRequest request;
  request.url = url;
  client.send(request, [&](const platform::HttpResponse& r) { picture = r.body; },
              [&](const platform::HttpError&) { picture = ""; });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return picture.has_value(); }, duvtest::kHangDeadline));
  // The upload was sent as text, but what comes back is the raw picture, so the bytes are compared
  // and not the string that was sent.
  EXPECT_EQ(*picture, std::string("\xff\xd8\xff\xe0", 4));
}

}  // namespace
}  // namespace accounttest
