/*
 * Checks the account service below the screens: the input check, the body and path of its
 * requests, the failure record each reply turns into, and what a sign-in stores. Most tests are
 * tables whose cases script a reply on the fake server, run a call to its end and compare the
 * outcome with the settings. The fixture records login announcements, push sign-ins and screens
 * opened by a failure's action, so a test can show that none took place. Later tests cover secrets
 * in the log and a server certificate that does not verify.
 */
#include "app/account/TCLoginService.h"

#include <sys/stat.h>

#include <mutex>

#include "app/account/TCAccountActions.h"
#include "app/account/UserCenterService.h"
#include "app/infra/TCReplyTextLimits.h"
#include "app/infra/TCServiceSettings.h"
#include "engine/base/duv_logging.h"
#include "platform/ui/view_controller.h"
#include "tests/app/account/account_fixture.h"

namespace accounttest {
namespace {

using confserver::Reply;

TCLoginService& loginService() { return *TCLoginService::sharedLoginService(); }

// Failure records open the registration and sign-in screens through two hooks shared by the
// process. The fixture puts recorders in their place and notes which hook ran and from which
// screen. The recorders capture this, so TearDown has to uninstall them before the object goes.
class TCLoginServiceTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    AccountServiceTest::SetUp();
    // SetUp can run more than once on one fixture object, as the SMS activation test does, so
    // entries from an earlier round have to go.
    opened.clear();
    TCAccountActions::installOpenRegistration([this](platform::ViewController* from) {
      opened.emplace_back("registration", from);
    });
    TCAccountActions::installOpenSignIn([this](platform::ViewController* from) { opened.emplace_back("sign-in", from); });
  }
  void TearDown() override {
    TCAccountActions::installOpenRegistration(nullptr);
    TCAccountActions::installOpenSignIn(nullptr);
    AccountServiceTest::TearDown();
  }

  // Signs in with an empty country code and waits for the result; the outcome holds a reply after
  // a success and a failure record otherwise.
  Outcome signIn(const std::string& user, const std::string& password) {
    return run([&](auto ok, auto ng) {
      loginService().loginUserNamePasswordCountryCodeOkBlockNgBlock(user, password, "", ok, ng);
    });
  }

  std::vector<std::pair<std::string, platform::ViewController*>> opened;
  std::shared_ptr<platform::ViewController> screen = std::make_shared<platform::ViewController>();
};

// An empty password is reported first, whatever the type or user. Then type 1 asks for a phone
// number and type 0 for an e-mail address, while types 2 and 7 accept any user here. An absent
// value differs from an empty one: an absent user is called malformed, not missing, and an absent
// password passes.
TEST_F(TCLoginServiceTest, InputCheckNamesTheFirstProblemAsAnAlert) {
  struct Case {
    int type;
    std::optional<std::string> user, password;
    const char* problem;  // nullptr: the input may be sent
  };
  const std::vector<Case> cases = {
      {0, "", "", "请输入密码"},
      {1, "", "", "请输入密码"},
      {2, "", "", "请输入密码"},
      {2, "", "secret", nullptr},
      {1, "", "secret", "请输入手机号"},
      {1, "138 0000", "secret", "手机号格式不正确"},
      {1, "+8613800000000", "secret", "手机号格式不正确"},
      {1, std::nullopt, "secret", "手机号格式不正确"},
      {1, "13800000000", "secret", nullptr},
      {0, "", "secret", "请输入邮箱"},
      {0, "a@b", "secret", "邮箱格式不正确"},
      {0, std::nullopt, "secret", "邮箱格式不正确"},
      {0, "demo@tvbox.cn", "secret", nullptr},
      {0, "demo@tvbox.cn", std::nullopt, nullptr},
      {7, "anything at all", "secret", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " user '" + c.user.value_or("<absent>") + "'");
    FailureRecord error;
    const bool ok = loginService().validateUserNamePasswordTypeError(c.user, c.password, c.type, error);
    EXPECT_EQ(ok, c.problem == nullptr);
    if (c.problem) {
      EXPECT_EQ(error.code, FailureRecord::kAlert);
      EXPECT_EQ(error.message, c.problem);
    }
  }
}

// The expected body is compared as a whole, so an extra member fails as surely as a missing one.
// Only the two sign-in calls add the product members; the registration, activation, resend and
// reset requests go without them.
TEST_F(TCLoginServiceTest, EveryRequestPostsItsBodyToItsPath) {
  // The resend call uses this id when it is given none. It is stored as a number and has to arrive
  // as the text "10001".
  store().set("userId", platform::PlistValue(std::int64_t{10001}));
  const nlohmann::json product = {{"productId", "60000"}, {"appId", "6"}, {"clientType", "6"}};
  auto with = [&](nlohmann::json body) {
    body.update(product);
    return body;
  };
  struct Case {
    const char* path;
    std::function<void(HttpUtil::OkBlock, HttpUtil::NgBlock)> call;
    nlohmann::json body;
  };
  const std::vector<Case> cases = {
      {"/user/login/loginAccount",
       [](auto ok, auto ng) {
         loginService().loginUserNamePasswordCountryCodeOkBlockNgBlock("13800000000", "pw", "86", ok, ng);
       },
       with({{"userName", "13800000000"}, {"password", "pw"}, {"countryCode", "86"}})},
      {"/user/login/loginAccount",
       [](auto ok, auto ng) {
         loginService().siteLoginUserNamePasswordCountryCodeAppkeyOtherFromSiteUrlOkBlockNgBlock(
             "alice", "pw", "", "k", "o", "f", "acme.tvbox.example", ok, ng);
       },
       with({{"userName", "alice"},
             {"password", "pw"},
             {"countryCode", ""},
             {"appkey", "k"},
             {"other", "o"},
             {"from", "f"},
             {"siteUrl", "acme.tvbox.example"}})},
      {"/account/mobile/sendRegistActiveCode",
       [](auto ok, auto ng) { loginService().registerUserNameMobileCountryCodeOkBlockNgBlock("Alice", "139", "852", ok, ng); },
       {{"name", "Alice"}, {"mobile", "139"}, {"countryCode", "852"}}},
      {"/account/mobile/validRegistActiveCode",
       [](auto ok, auto ng) { loginService().verifyPhoneCodeMobileCountryCodeOkBlockNgBlock("000000", "139", "86", ok, ng); },
       {{"activeCode", "000000"}, {"mobile", "139"}, {"countryCode", "86"}}},
      {"/account/mobile/sendResetRequest",
       [](auto ok, auto ng) { loginService().sendResetByPhoneCountryCodeOkBlockNgBlock("13800000000", "86", ok, ng); },
       {{"mobile", "13800000000"}, {"countryCode", "86"}}},
      {"/account/mobile/sendResetRequest",
       [](auto ok, auto ng) { loginService().sendResetByMailOkBlockNgBlock("demo@tvbox.cn", ok, ng); },
       {{"email", "demo@tvbox.cn"}}},
      {"/user/setting/userInfo",
       [](auto ok, auto ng) {
         loginService().resendActiveCodeCountryCodeUserIdOkBlockNgBlock("139", "86", std::string("777"), ok, ng);
       },
       {{"phone", {{"mobile", "139"}, {"countryCode", "86"}}}, {"userId", "777"}}},
      {"/user/setting/userInfo",
       [](auto ok, auto ng) {
         loginService().resendActiveCodeCountryCodeUserIdOkBlockNgBlock("139", "86", std::nullopt, ok, ng);
       },
       {{"phone", {{"mobile", "139"}, {"countryCode", "86"}}}, {"userId", "10001"}}},
      {"/account/mobile/validActiveCode",
       [](auto ok, auto ng) {
         loginService().resetValidActiveCodeMobileCountryCodeOkBlockNgBlock("000000", "13800000000", "86", ok, ng);
       },
       {{"activeCode", "000000"}, {"mobile", "13800000000"}, {"countryCode", "86"}}},
      {"/account/mobile/resetPassword",
       [](auto ok, auto ng) {
         loginService().resetPasswordByPhoneCountryCodePasswordOkBlockNgBlock("13800000000", "86", "fresh-pw", ok, ng);
       },
       {{"mobile", "13800000000"}, {"countryCode", "86"}, {"password", "fresh-pw"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    // Cleared for each case so that exactly one request may follow. The outcome of the call is
    // dropped, since only what was sent matters here.
    server->clearRequests();
    run(c.call);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, path(c.path));
    EXPECT_EQ(requests[0].json(), c.body);
  }
}

TEST_F(TCLoginServiceTest, EmailSignInStoresTheUserAndSignsInBeforeTheSuccessCallback) {
  NSUserDefaultsTCUserDefaults defaults;
  // Left over on purpose: the sign-in has to empty a pending new address, which is checked below.
  defaults.setNewMail(platform::PlistValue(std::string("pending@tvbox.example")));
  // Copied from loginSeen inside the success callback. One true entry at that moment proves that
  // the login was announced before the callback ran, not merely by the time the test looks.
  std::vector<bool> seenAtSuccess;
  const auto outcome = run([&](auto ok, auto ng) {
    loginService().loginUserNamePasswordCountryCodeOkBlockNgBlock(
        account.loginId, account.password, "",
        [&, ok](const nlohmann::json& reply) {
          seenAtSuccess = loginSeen;
          ok(reply);
        },
        ng);
  });
  ASSERT_TRUE(outcome.reply.has_value());
  EXPECT_EQ((*outcome.reply)["status"], 0);
  EXPECT_EQ(seenAtSuccess, std::vector<bool>{true});
  EXPECT_TRUE(defaults.isLogin());
  EXPECT_FALSE(defaults.isNeedResetPassword());
  EXPECT_EQ(defaults.userID(), std::to_string(account.userId));
  EXPECT_EQ(store().string("name"), account.selfName);
  EXPECT_EQ(store().string("phoneNumber"), account.mobile);
  EXPECT_EQ(store().string("pcode2"), account.pcode2);
  EXPECT_EQ(store().string("newMail"), "");
  EXPECT_TRUE(pushSeen.empty()) << "only the SMS sign-ins sign in to the push server";
}

// Code 1002 goes with wrong credentials, a refused user and a status that is missing or not a
// number; 1003 goes with a disabled or unknown account and with server or network trouble. The
// wording of 50411 follows the stored login type: type 0 speaks of the e-mail address, type 1 of
// the phone number. A text "0" does not count as success, nor does status 0 without a usable user
// record.
TEST_F(TCLoginServiceTest, SignInRepliesBecomeTheirRecordsAndChangeNoSetting) {
  struct Case {
    const char* name;
    Reply reply;
    int loginType;
    int code;
    std::string message;
    std::optional<std::string> link;
    std::string actionEffect;  // "telprompt://…", "registration" or ""
    bool offline = false;
  };
  // The reply carries a message of its own, "m", so a record that passed on the service's text
  // instead of the client's wording would fail the comparison.
  auto status = [](nlohmann::json s) { return Reply::json({{"status", std::move(s)}, {"message", "m"}}); };
  const std::string hotline = TCServiceSettings::kDefaultServiceHotline;
  const std::vector<Case> cases = {
      {"50402", status(50402), 0, 1002, "输入的账号与密码不匹配", {}, ""},
      {"50405", status(50405), 0, 1002, "帐号已在其他移动设备上登录", {}, ""},
      {"50409", status(50409), 0, 1002, "简约版用户不能登录", {}, ""},
      {"50403 with error", Reply::json({{"status", 50403}, {"error", "inactive"}}), 0, 1002, "帐号未激活", {}, ""},
      {"50407", status(50407), 0, 1003, "账号已停用", "拨打" + hotline, "telprompt://" + hotline},
      {"50404", status(50404), 1, 1003, "账号已停用", "拨打" + hotline, "telprompt://" + hotline},
      {"50410", status(50410), 0, 1003, kServerTrouble, {}, ""},
      {"50411 e-mail", status(50411), 0, 1003, "邮箱地址未注册，重新输入", "立即注册", "registration"},
      {"50411 phone", status(50411), 1, 1003, "手机号码未注册，请重新输入", "短信注册", "registration"},
      {"status as text", status("0"), 0, 1002, kStatusComplaint, {}, ""},
      {"no status", Reply::json({{"result", {{"userId", 1}}}}), 0, 1002, kStatusComplaint, {}, ""},
      {"success without result", status(0), 0, 1003, kServerTrouble, {}, ""},
      {"success without user", Reply::json({{"status", 0}, {"result", {{"selfName", "x"}}}}), 0, 1003,
       kServerTrouble, {}, ""},
      {"success with a list", Reply::json({{"status", 0}, {"result", nlohmann::json::array({1})}}), 0, 1003,
       kServerTrouble, {}, ""},
      {"garbage body", Reply::garbage(), 0, 1003, kServerTrouble, {}, ""},
      {"not JSON", Reply::nonJsonContentType({{"status", 0}}), 0, 1003, kServerTrouble, {}, ""},
      {"closed connection", Reply::closeWithoutReply(), 0, 1003, kNetworkTrouble, {}, ""},
      {"offline", status(0), 0, 1003, kNetworkTrouble, {}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->reply("POST", kLoginPath, c.reply);
    server->clearRequests();
    // The cases share one fixture, so each recorder is emptied first; otherwise an action of an
    // earlier case would count for this one.
    platform::SystemUrlOpener::shared().clear();
    opened.clear();
    loginSeen.clear();
    NSUserDefaultsTCUserDefaults().setLoginType(c.loginType);
    // Status 0 makes the client fail with the network text without sending anything, which the
    // request count of 0 below confirms.
    http().setNetworkReachabilityStatus(c.offline ? 0 : 2);
    // Taken after the login type is set, as that is a setting itself. Comparing the whole
    // dictionary afterwards catches a change to any key, not just the ones a sign-in is known to
    // write.
    const auto before = store().dictionaryRepresentation();

    const auto outcome = signIn(account.loginId, account.password);
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, c.code);
    EXPECT_EQ(outcome.failure->message, c.message);
    EXPECT_EQ(outcome.failure->link, c.link);
    EXPECT_FALSE(outcome.failure->title.has_value());
    EXPECT_EQ(server->requestsTo(kLoginPath).size(), c.offline ? 0u : 1u);
    EXPECT_EQ(store().dictionaryRepresentation(), before);
    EXPECT_TRUE(loginSeen.empty());

    EXPECT_EQ(outcome.failure->hasAction(), !c.actionEffect.empty());
    // Runs for records without an action too, so the call has to be accepted there. The screen
    // passed in must reach the opener as the same pointer.
    outcome.failure->runAction(screen.get());
    if (c.actionEffect == "registration") {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], std::make_pair(std::string("registration"), screen.get()));
    } else if (!c.actionEffect.empty()) {
      EXPECT_EQ(platform::SystemUrlOpener::shared().openedUrls(), std::vector<std::string>{c.actionEffect});
    }
  }
}

// A sign-in record whose text is longer than its setting's bound fails as a record without a
// user does, storing nothing; at its bound the text is stored. A name is only shown: past its
// bound it is cut at a whole character and the sign-in goes on.
TEST_F(TCLoginServiceTest, ASignInRecordsTextsAreStoredOnlyWithinTheirBounds) {
  using TCReplyTextLimits::Kind;
  // Ties a member of the reply's record to the setting it is stored under and to the kind that
  // gives its bound. The two names differ only for mobile, which is stored as phoneNumber.
  struct Member {
    const char* member;
    const char* setting;
    Kind kind;
  };
  const std::vector<Member> members = {
      {"userId", "userId", Kind::Identifier},        {"userStatus", "userStatus", Kind::Identifier},
      {"password", "password", Kind::Secret},        {"pcode1", "pcode1", Kind::Code},
      {"pcode2", "pcode2", Kind::Code},              {"mobile", "phoneNumber", Kind::PhoneNumber},
      {"email", "email", Kind::Email},               {"icon_url", "icon_url", Kind::Url},
      {"productType", "productType", Kind::Identifier}, {"organizationId", "organizationId", Kind::Identifier},
      {"deployment", "deployment", Kind::Identifier}, {"identity", "identity", Kind::Identifier},
  };
  struct Case {
    std::string name;
    nlohmann::json record;
    std::optional<std::pair<std::string, std::string>> stored;  // nothing: the sign-in fails
  };
  std::vector<Case> cases;
  for (const auto& m : members) {
    const std::size_t most = TCReplyTextLimits::mostBytes(m.kind);
    // Tries both sides of the bound: a text of exactly the most bytes is stored, one byte more
    // fails the whole sign-in.
    for (const std::size_t bytes : {most, most + 1}) {
      // The rest of the record is valid, so the member set below is the only thing that can make
      // the sign-in fail. For the userId row it replaces the id given here.
      nlohmann::json record = {{"userId", "10001"}, {"selfName", "演示用户"}};
      const std::string text(bytes, '7');
      record[m.member] = text;
      cases.push_back({std::string(m.member) + " of " + std::to_string(bytes) + " bytes", record,
                       bytes <= most ? std::optional(std::make_pair(std::string(m.setting), text)) : std::nullopt});
    }
  }
  // A list where a text belongs is no record either.
  cases.push_back({"identity a list", {{"userId", "10001"}, {"identity", {1, 2}}}, std::nullopt});
  cases.push_back({"selfName a list", {{"userId", "10001"}, {"selfName", {"x"}}}, std::nullopt});
  // Names: 1,000 characters of three bytes keep 85 (255 bytes), of one byte 256.
  std::string han;
  // An 86th character would end at byte 258, past the bound of 256. The cut therefore falls back
  // to 255 and leaves no partial character behind.
  for (int i = 0; i < 1000; ++i) han += "演";
  std::string cutHan;
  for (int i = 0; i < 85; ++i) cutHan += "演";
  cases.push_back({"a long Chinese name", {{"userId", "10001"}, {"selfName", han}}, std::make_pair(std::string("name"), cutHan)});
  cases.push_back({"a long Latin name",
                   {{"userId", "10001"}, {"selfName", std::string(1000, 'n')}},
                   std::make_pair(std::string("name"), std::string(TCReplyTextLimits::kNameBytes, 'n'))});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->reply("POST", kLoginPath, Reply::json({{"status", 0}, {"result", c.record}}));
    loginSeen.clear();
    // Taken anew for each case, because earlier successes have already changed the settings. A
    // refused record has to leave exactly what the last accepted one stored.
    const auto before = store().dictionaryRepresentation();
    const auto outcome = signIn(account.loginId, account.password);
    if (c.stored) {
      ASSERT_TRUE(outcome.reply.has_value());
      EXPECT_EQ(store().string(c.stored->first), c.stored->second);
      EXPECT_EQ(loginSeen, std::vector<bool>{true});
      continue;
    }
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, 1003);
    EXPECT_EQ(outcome.failure->message, kServerTrouble);
    EXPECT_EQ(store().dictionaryRepresentation(), before);
    EXPECT_TRUE(loginSeen.empty());
  }
}

// The reply is held back for 7 seconds, longer than the client waits, so the failure comes from
// the client's own time-out. A count of one request shows that it did not try again.
TEST_F(TCLoginServiceTest, ASignInAnsweredAfterTheTimeOutFailsWithTheNetworkTextAndIsNotSentAgain) {
  server->reply("POST", kLoginPath, Reply::delayed(7s, Reply::json({{"status", 0}})));
  const auto outcome = signIn(account.loginId, account.password);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->code, 1003);
  EXPECT_EQ(outcome.failure->message, kNetworkTrouble);
  EXPECT_EQ(server->requestsTo(kLoginPath).size(), 1u);
  EXPECT_FALSE(store().object("userId").has_value());
}

// The same status is worded by the request it answers. 52009 means an existing account for
// registration and an activated one for activation; 52006 is a plain failure for a reset by phone
// but offers registration for a reset by mail. A status that is missing or not a number gives the
// same complaint in the cases tried.
TEST_F(TCLoginServiceTest, AccountRequestsWordTheirOwnStatuses) {
  struct Case {
    const char* name;
    const char* path;
    Reply reply;
    std::function<void(HttpUtil::OkBlock, HttpUtil::NgBlock)> call;
    int code;  // 0: success
    std::string message;
    std::optional<std::string> link;
    const char* opener = "";
  };
  auto status = [](nlohmann::json s) { return Reply::json({{"status", std::move(s)}}); };
  auto registration = [](auto ok, auto ng) {
    loginService().registerUserNameMobileCountryCodeOkBlockNgBlock("Alice", "13900000009", "86", ok, ng);
  };
  auto activation = [](auto ok, auto ng) {
    loginService().verifyPhoneCodeMobileCountryCodeOkBlockNgBlock("123456", "13900000009", "86", ok, ng);
  };
  auto byPhone = [](auto ok, auto ng) { loginService().sendResetByPhoneCountryCodeOkBlockNgBlock("139", "86", ok, ng); };
  auto byMail = [](auto ok, auto ng) { loginService().sendResetByMailOkBlockNgBlock("who@tvbox.example", ok, ng); };
  auto resend = [](auto ok, auto ng) {
    loginService().resendActiveCodeCountryCodeUserIdOkBlockNgBlock("139", "86", std::string("1"), ok, ng);
  };
  auto resetCode = [](auto ok, auto ng) {
    loginService().resetValidActiveCodeMobileCountryCodeOkBlockNgBlock("1", "139", "86", ok, ng);
  };
  auto newPassword = [](auto ok, auto ng) {
    loginService().resetPasswordByPhoneCountryCodePasswordOkBlockNgBlock("139", "86", "fresh-pw", ok, ng);
  };
  const char* reg = "/rest/account/mobile/sendRegistActiveCode";
  const char* act = "/rest/account/mobile/validRegistActiveCode";
  const char* reset = "/rest/account/mobile/sendResetRequest";
  const char* info = "/rest/user/setting/userInfo";
  const char* code = "/rest/account/mobile/validActiveCode";
  const char* pass = "/rest/account/mobile/resetPassword";
  const std::vector<Case> cases = {
      {"registration ok", reg, status(0), registration, 0, "", {}},
      {"registration 52000", reg, status(52000), registration, 1003, "你已开通朗越帐号", "直接登录", "sign-in"},
      {"registration 52009", reg, status(52009), registration, 1003, "你已开通朗越帐号", "直接登录", "sign-in"},
      {"registration other", reg, status(50101), registration, 1003, kServerTrouble, {}},
      {"registration status text", reg, status("0"), registration, 1002, kStatusComplaint, {}},
      {"activation 52007", act, status(52007), activation, 1003, "激活码已过期", {}},
      {"activation 52008", act, status(52008), activation, 1003, "激活码不正确", {}},
      {"activation 52009", act, status(52009), activation, 1003, "帐号已经激活", {}},
      {"activation other", act, status(1), activation, 1003, "激活失败", {}},
      {"activation without user", act, status(0), activation, 1003, kServerTrouble, {}},
      {"reset by phone ok", reset, status(0), byPhone, 0, "", {}},
      {"reset by phone other", reset, status(52006), byPhone, 1003, "重发失败", {}},
      {"reset by mail 52006", reset, status(52006), byMail, 1003, "邮箱未注册，请重新输入", "立即注册", "registration"},
      {"reset by mail other", reset, status(3), byMail, 1003, "重发失败", {}},
      {"resend ok", info, status(0), resend, 0, "", {}},
      {"resend other", info, status(3), resend, 1003, "重发失败", {}},
      {"reset code ok", code, status(0), resetCode, 0, "", {}},
      {"reset code other", code, status(50401), resetCode, 1003, "验证码不正确", {}},
      {"new password other", pass, status(2), newPassword, 1003, "重置密码失败", {}},
      {"new password status text", pass, status("0"), newPassword, 1002, kStatusComplaint, {}},
      {"new password without status", pass, Reply::json({{"result", {{"userId", 5}}}}), newPassword, 1002,
       kStatusComplaint, {}},
      {"new password garbage", pass, Reply::garbage(), newPassword, 1003, kServerTrouble, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->reply("POST", c.path, c.reply);
    opened.clear();
    loginSeen.clear();
    const auto before = store().dictionaryRepresentation();
    const auto outcome = run(c.call);
    // Holds for the successful cases as well: registration, the reset requests and a resend
    // neither sign in nor store anything. Activation does sign in, which is why status 0 without a
    // user record is a failure for it.
    EXPECT_TRUE(loginSeen.empty());
    EXPECT_EQ(store().dictionaryRepresentation(), before);
    if (c.code == 0) {
      EXPECT_TRUE(outcome.reply.has_value());
      continue;
    }
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, c.code);
    EXPECT_EQ(outcome.failure->message, c.message);
    EXPECT_EQ(outcome.failure->link, c.link);
    outcome.failure->runAction(screen.get());
    if (*c.opener) {
      EXPECT_EQ(opened, (std::vector<std::pair<std::string, platform::ViewController*>>{{c.opener, screen.get()}}));
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

// A user activated by SMS has not chosen a password, so a placeholder is stored: the one from the
// settings if set, else the default, unless the record brings its own. The login type becomes 1
// and the mobile number the login id. A password reset is asked for in all three cases, even when
// the record had a password.
TEST_F(TCLoginServiceTest, SmsActivationSignsInTheNewUserWithThePlaceholderAndStartsThePushSignIn) {
  struct Case {
    const char* name;
    std::optional<std::string> placeholderSetting;
    std::optional<std::string> recordPassword;  // scripted into the reply when given
    std::string storedPassword;
  };
  const std::vector<Case> cases = {
      {"default placeholder", std::nullopt, std::nullopt, "730264"},
      {"placeholder from the settings", "246810", std::nullopt, "246810"},
      {"record's own password", std::nullopt, "from-record", "from-record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs its own SetUp and TearDown inside the pair the framework runs, so both have
    // to bear being repeated on one object.
    SetUp();
    if (c.placeholderSetting) store().set("smsPlaceholderPassword", platform::PlistValue(*c.placeholderSetting));
    const std::string mobile = "13900000009";
    if (c.recordPassword) {
      server->reply("POST", "/rest/account/mobile/validRegistActiveCode",
                    Reply::json({{"status", 0}, {"result", {{"userId", 20002}, {"password", *c.recordPassword}}}}));
    }
    ASSERT_TRUE(run([&](auto ok, auto ng) {
                  loginService().registerUserNameMobileCountryCodeOkBlockNgBlock("Alice", mobile, "86", ok, ng);
                }).reply.has_value());
    std::vector<bool> seenAtSuccess;
    const auto outcome = run([&](auto ok, auto ng) {
      loginService().verifyPhoneCodeMobileCountryCodeOkBlockNgBlock(
          account.smsCode, mobile, "86",
          [&, ok](const nlohmann::json& reply) {
            seenAtSuccess = loginSeen;
            ok(reply);
          },
          ng);
    });
    ASSERT_TRUE(outcome.reply.has_value());
    // A scripted record names its user itself; otherwise the fake service gives the new user the
    // id after the demo account's.
    const std::string newUser = c.recordPassword ? "20002" : std::to_string(account.userId + 1);
    NSUserDefaultsTCUserDefaults defaults;
    EXPECT_EQ(defaults.loginType(), 1);
    EXPECT_EQ(defaults.loginId(), mobile);
    EXPECT_EQ(defaults.password(), c.storedPassword);
    EXPECT_EQ(defaults.userID(), newUser);
    EXPECT_TRUE(defaults.isNeedResetPassword());
    EXPECT_EQ(seenAtSuccess, std::vector<bool>{true});
    // Exactly one push sign-in, for the new user, with the address of the REST service that
    // activated it.
    EXPECT_EQ(pushSeen, (std::vector<std::pair<std::string, std::string>>{{newUser, server->baseUrl() + "/rest"}}));
    TearDown();
  }
}

// The stored user id is compared with the one in the reply. If they differ, the conference code,
// icon, conference history and last entered code of the former user are removed; for 10001 signing
// in again they stay. The login id, password and login type belong to the current sign-in and are
// kept in both cases.
TEST_F(TCLoginServiceTest, AnotherAccountsSignInForgetsThePreviousAccountsOwnData) {
  struct Case {
    const char* name;
    std::int64_t storedUserId;
    bool forgets;
  };
  for (const auto& c : std::vector<Case>{{"another user", 999, true}, {"the same user", 10001, false}}) {
    SCOPED_TRACE(c.name);
    store().removeAll();
    NSUserDefaultsTCUserDefaults defaults;
    store().set("userId", platform::PlistValue(c.storedUserId));
    store().set("pcode1", platform::PlistValue(std::string("old-pcode")));
    store().set("icon_url", platform::PlistValue(std::string("http://old/icon")));
    store().set("confListHistory", platform::PlistValue(platform::PlistValue::Array{platform::PlistValue(std::string("c"))}));
    store().set("recentEnterConferecePcode", platform::PlistValue(std::string("4321")));
    defaults.setLoginType(0);
    defaults.setLoginId(account.loginId);
    defaults.setPassword(account.password);
    // The record leaves out the conference code and the icon on purpose. If it carried them, the
    // new values would hide whether the old ones had been removed.
    server->reply("POST", kLoginPath, Reply::json({{"status", 0}, {"result", {{"userId", 10001}, {"selfName", "N"}}}}));

    ASSERT_TRUE(signIn(account.loginId, account.password).reply.has_value());
    EXPECT_EQ(defaults.userID(), "10001");
    EXPECT_EQ(store().object("pcode1").has_value(), !c.forgets);
    EXPECT_EQ(store().object("icon_url").has_value(), !c.forgets);
    EXPECT_EQ(store().object("confListHistory").has_value(), !c.forgets);
    EXPECT_EQ(store().object("recentEnterConferecePcode").has_value(), !c.forgets);
    EXPECT_EQ(defaults.loginId(), account.loginId);
    EXPECT_EQ(defaults.password(), account.password);
    EXPECT_EQ(defaults.loginType(), 0);
  }
}

// Every line the logger writes, file and console form.
class LogCapture : public duv::LogFileHooks {
 public:
  // Both hooks are shared by the process and point at this object, so the destructor has to take
  // them back before it goes. Two captures at the same time would replace each other.
  LogCapture() {
    duv::SetLogFileHooks(this);
    duv::SetLogSeams({[this](std::string_view line) { add(line); }, nullptr, nullptr});
  }
  ~LogCapture() override {
    duv::SetLogFileHooks(nullptr);
    duv::SetLogSeams({});
  }
  duv::StreamInterface* Attach(const std::string&, int) override { return nullptr; }
  // Attach gives out no stream, so the stream argument is ignored and the line is kept in memory.
  void WriteLine(duv::StreamInterface*, int, std::string_view line) override { add(line); }
  std::string text() const {
    // Lines may be logged on a thread other than the test's. The copy is made under the lock, and
    // the mutex is mutable so that this const method can take it.
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  void add(std::string_view line) {
    std::lock_guard lock(mutex_);
    text_.append(line);
  }
  mutable std::mutex mutex_;
  std::string text_;
};

// Runs the calls that carry a password or an SMS code: sign-in, activation and password change. It
// then searches all captured log text for each secret. The values are unusual enough not to turn
// up in a log line by chance.
TEST_F(TCLoginServiceTest, SecretsStayOutOfTheLogAndTheSettingsFileIsTheUsersAlone) {
  confserver::RestAccount secretAccount;
  secretAccount.password = "Pw7-rq-x!";
  secretAccount.smsCode = "864209";
  confserver::ConfServer secretServer;
  confserver::installRestDefaults(secretServer, secretAccount);
  pointAt(secretServer);
  LogCapture log;

  ASSERT_TRUE(signIn(secretAccount.loginId, secretAccount.password).reply.has_value());
  ASSERT_TRUE(run([&](auto ok, auto ng) {
                loginService().registerUserNameMobileCountryCodeOkBlockNgBlock("Bo", "13900000007", "86", ok, ng);
              }).reply.has_value());
  ASSERT_TRUE(run([&](auto ok, auto ng) {
                loginService().verifyPhoneCodeMobileCountryCodeOkBlockNgBlock(secretAccount.smsCode, "13900000007", "86",
                                                                         ok, ng);
              }).reply.has_value());
  // The activation above signed in another user, so the first account has to sign in again before
  // its password can be changed.
  ASSERT_TRUE(signIn(secretAccount.loginId, secretAccount.password).reply.has_value());
  const auto changed = run([&](auto ok, auto ng) {
    UserCenterService::sharedUserCenterService()->modifyPWDNewPwdOkBlockNgBlock(secretAccount.password,
                                                                               "Nw9-zz-q?", ok, ng);
  });
  ASSERT_TRUE(changed.reply.has_value());

  const auto lines = log.text();
  for (const std::string& secret : {secretAccount.password, secretAccount.smsCode, std::string("Nw9-zz-q?")}) {
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
  }
  // Writes the settings out first, so that the file exists with its final mode. The mask 0777
  // keeps the permission bits alone, and 0600 lets only the owner read and write.
  ASSERT_TRUE(store().synchronize());
  struct stat info {};
  ASSERT_EQ(::stat(store().path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A throw-away certificate for 127.0.0.1 that nothing trusts, made with the openssl tool.
bool makeUntrustedCertificate(const std::string& dir) {
  // The key has no passphrase, so the server can load it without a prompt. The certificate names
  // the address the client connects to, which leaves its unknown issuer as the reason for refusing
  // it.
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout " + dir + "/key.pem -out " + dir +
                          "/cert.pem >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST_F(TCLoginServiceTest, AnUntrustedServerCertificateFailsWithTheNetworkTextAndStoresNothing) {
  // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a string,
  // and dir holds the real path afterwards.
  std::string dir = (std::filesystem::temp_directory_path() / "account-tls-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // Removes the directory on each way out, including a failed assertion or the skip below. The
  // error_code form keeps the destructor from throwing. The TLS server is declared later and so is
  // destroyed before its files are removed.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  if (!makeUntrustedCertificate(dir)) GTEST_SKIP() << "the openssl tool is not installed";
  confserver::ConfServer tlsServer(confserver::ConfServer::Tls{dir + "/cert.pem", dir + "/key.pem"});
  // This service would accept the sign-in, so the failure expected below can only come from the
  // refused certificate.
  confserver::installRestDefaults(tlsServer, account);
  pointAt(tlsServer);
  // Taken after pointAt, so that anything it stores to redirect the client is not mistaken for an
  // effect of the sign-in.
  const auto before = store().dictionaryRepresentation();

  const auto outcome = signIn(account.loginId, account.password);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->code, 1003);
  EXPECT_EQ(outcome.failure->message, kNetworkTrouble);
  EXPECT_EQ(store().dictionaryRepresentation(), before);
  EXPECT_TRUE(loginSeen.empty());
}

}  // namespace
}  // namespace accounttest
