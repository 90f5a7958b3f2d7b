/*
 * Exercises the screen that takes a texted code: its sixty-second resend countdown, the confirm
 * button's state, resending, and submitting a code. The screen's type picks which request is
 * repeated, and the tests open it directly on the sign-in screen's navigation controller or in a
 * presented stack. Time is moved by advancing the main loop, so a minute's countdown is stepped
 * through in known amounts. The last tests cover lifetime: what the countdown and a late reply do
 * once the screen is covered, popped, dismissed or destroyed.
 */
#include "app/account/TCPhoneVerifyViewController.h"

#include "app/account/TCResetPWDByPhoneViewController.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

using confserver::Reply;

class PhoneVerifyTest : public AccountScreenTest {
 protected:
  // Pushes a screen for a fixed number without animation. The navigation controller holds it as
  // well as the caller, so it is destroyed only after it has been popped and the returned pointer
  // let go. Pass nullopt for userId to open it with no name at all, which differs from an empty
  // one.
  std::shared_ptr<TCPhoneVerifyViewController> open(unsigned type, std::optional<std::string> userId) {
    auto verify = std::make_shared<TCPhoneVerifyViewController>();
    verify->setType(type);
    verify->setStrPhonenum("13900000009");
    verify->setCcodeText("86");
    verify->setUserId(std::move(userId));
    nav->pushViewController(verify, false);
    return verify;
  }
  // A button without a title reads as an empty string, so a comparison fails with a readable
  // message instead of throwing.
  std::string resendTitle(const TCPhoneVerifyViewController& v) const {
    return v.btnResendCode()->titleForState(platform::ControlState::Normal).value_or("");
  }
};

TEST_F(PhoneVerifyTest, TheResendButtonCountsDownSixtySecondsOnTheMainLoopsClock) {
  auto verify = open(0, "Alice");
  EXPECT_EQ(verify->title(), "填写验证码");
  EXPECT_FALSE(verify->btnSubmit()->isEnabled());
  struct Step {
    double after;  // seconds since the previous step
    std::string title;
    bool enabled;
  };
  // The waits add up, so the titles are read at 0, 1, 59, 60 and 90 seconds. The title at zero has
  // no " s" suffix, unlike the counted ones. The last row shows that the offer stays once it is
  // made and that no new count begins by itself.
  const std::vector<Step> steps = {
      {0, "正在发送验证码(60)", false},
      {1, "正在发送验证码(59 s)", false},
      {58, "正在发送验证码(1 s)", false},
      {1, "收不到验证码？", true},
      {30, "收不到验证码？", true},
  };
  for (const auto& s : steps) {
    advance(s.after);
    EXPECT_EQ(resendTitle(*verify), s.title);
    EXPECT_EQ(verify->btnResendCode()->isEnabled(), s.enabled) << s.title;
  }
  EXPECT_FALSE(verify->timerRunning());
}

TEST_F(PhoneVerifyTest, ConfirmIsEnabledWhileTheCodeFieldHoldsText) {
  auto verify = open(0, "Alice");
  ASSERT_TRUE(driver.type(verify->textFieldID(), "1"));
  EXPECT_TRUE(verify->btnSubmit()->isEnabled());
  // One character was typed, so a single deletion empties the field and must disable the button
  // again.
  ASSERT_TRUE(verify->textFieldID()->deleteBackward());
  EXPECT_FALSE(verify->btnSubmit()->isEnabled());
}

TEST_F(PhoneVerifyTest, ACodeClearedByTheClearButtonLeavesNothingToConfirm) {
  auto verify = open(0, "Alice");
  ASSERT_TRUE(driver.type(verify->textFieldID(), "123456"));
  ASSERT_TRUE(verify->btnSubmit()->isEnabled());
  // The clear button empties the field in one step rather than by deleting characters, and the
  // confirm button has to follow this route too.
  ASSERT_TRUE(tapClearButton(verify->textFieldID()));
  EXPECT_EQ(verify->textFieldID()->text(), "");
  EXPECT_FALSE(verify->btnSubmit()->isEnabled());
}

TEST_F(PhoneVerifyTest, ResendRepeatsTheRequestThatSentTheFirstCode) {
  // The id is stored as an integer, yet the type 2 body below expects it as the string "10001".
  store().set("userId", platform::PlistValue(std::int64_t{10001}));
  struct Case {
    unsigned type;
    std::optional<std::string> userId;
    std::string path;
    nlohmann::json body;
  };
  // Type 0 sends the name handed to the screen, type 1 sends only the number and its country code,
  // and type 2 nests these two under "phone" and takes the user id from the store, which is why it
  // can be opened with nullopt.
  const std::vector<Case> cases = {
      {0, "Alice", "/rest/account/mobile/sendRegistActiveCode",
       {{"name", "Alice"}, {"mobile", "13900000009"}, {"countryCode", "86"}}},
      {1, "", "/rest/account/mobile/sendResetRequest", {{"mobile", "13900000009"}, {"countryCode", "86"}}},
      {2, std::nullopt, "/rest/user/setting/userInfo",
       {{"phone", {{"mobile", "13900000009"}, {"countryCode", "86"}}}, {"userId", "10001"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.type));
    // The log is emptied for each case because the counts of 0 and 1 below are exact.
    server->clearRequests();
    auto verify = open(c.type, c.userId);
    // The resend button stays disabled until the full count has run out, so a tap before that
    // would not open the sheet.
    advance(60);
    ASSERT_TRUE(driver.tap(verify->btnResendCode()));
    advance(0.5);
    ASSERT_TRUE(driver.choose("取消"));
    advance(0.5);
    EXPECT_EQ(server->requestCount(), 0u) << "cancelling the sheet sends nothing";
    EXPECT_TRUE(verify->btnResendCode()->isEnabled());

    ASSERT_TRUE(driver.tap(verify->btnResendCode()));
    advance(0.5);
    ASSERT_TRUE(driver.choose("重新获取验证码"));
    // The emptiness test must come first, since the first text is read by index. Waiting for that
    // text and not just for some overlay skips whatever is shown while the request is under way.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !overlayTexts().empty() && overlayTexts()[0] == "重发成功"; },
                                                      duvtest::kHangDeadline));
    EXPECT_EQ(overlayTexts(), (std::vector<std::string>{"重发成功", "修改成功"}));
    const auto sent = server->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].json(), c.body);
    // One second after the success the new count reads 59, and at 1.5 s the overlay must be gone,
    // so both are timed from the same moment.
    advance(1);
    EXPECT_EQ(resendTitle(*verify), "正在发送验证码(59 s)") << "the count restarts";
    EXPECT_FALSE(verify->btnResendCode()->isEnabled());
    advance(0.5);
    EXPECT_TRUE(overlayTexts().empty()) << "the overlay leaves after a second";
    // Going back to the root takes this case's screen off the stack before the next case pushes
    // its own.
    nav->popToRootViewController(false);
  }
}

TEST_F(PhoneVerifyTest, AFailedResendKeepsTheButtonOffered) {
  server->reply("POST", "/rest/account/mobile/sendRegistActiveCode", Reply::json({{"status", 7}}));
  auto verify = open(0, "Alice");
  advance(60);
  ASSERT_TRUE(driver.tap(verify->btnResendCode()));
  advance(0.5);
  ASSERT_TRUE(driver.choose("重新获取验证码"));
  ASSERT_TRUE(waitFor([&] { return driver.alert() != nullptr; }));
  EXPECT_EQ(alertMessage(), "朗越服务器出了小问题，等等再试…");
  // Only an accepted resend restarts the count. After a refusal the button keeps its title and
  // stays enabled, so the user can try again at once.
  EXPECT_TRUE(verify->btnResendCode()->isEnabled());
  EXPECT_EQ(resendTitle(*verify), "收不到验证码？");
  EXPECT_TRUE(overlayTexts().empty());
}

TEST_F(PhoneVerifyTest, ANewNumberIsBoundAndTheUserIsAskedToSignInAgain) {
  store().set("userId", platform::PlistValue(std::int64_t{10001}));
  // Asking for the code leaves a request in the log, so the log is cleared afterwards and the
  // submission can be counted alone.
  ASSERT_TRUE(askCodeForNumber("13900000009"));
  server->clearRequests();
  auto verify = open(2, std::nullopt);
  ASSERT_TRUE(driver.type(verify->textFieldID(), account.smsCode));
  ASSERT_TRUE(driver.tap(verify->btnSubmit()));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"验证中"});
  ASSERT_TRUE(waitFor([&] { return driver.alert() != nullptr; }));
  // The submission goes to the same path that a type 2 resend uses. The added "autoCode" in the
  // body is what tells the two apart.
  const auto sent = server->requestsTo("/rest/user/setting/userInfo");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(),
            (nlohmann::json{{"phone", {{"mobile", "13900000009"}, {"countryCode", "86"}, {"autoCode", account.smsCode}}},
                            {"userId", "10001"}}));
  EXPECT_EQ(driver.alert()->alertTitle(), std::optional<std::string>("提示"));
  EXPECT_EQ(alertMessage(), "你绑定了新的手机号码，请重新登录");
  EXPECT_EQ(alertButtons(), std::vector<std::string>{"重新登录"});
  ASSERT_TRUE(driver.choose("重新登录"));
  // Exactly one login change is reported, and it is a sign-out.
  EXPECT_EQ(loginSeen, std::vector<bool>{false});
  EXPECT_FALSE(NSUserDefaultsTCUserDefaults().isLogin());
}

TEST_F(PhoneVerifyTest, TheCountdownRunsWhileCoveredAndNothingReachesTheScreenOnceItIsGone) {
  // Taken before the screen exists, so that the work queued at the end can be compared with it for
  // equality.
  const auto idle = platform::MainLoop::shared().pendingCount();
  // The shared transport's requests not handed back yet; tests before may have left some
  // that never will be.
  const auto transport = []() -> platform::HttpClient& { return *HttpUtil::sharedHttpUtil().manager(); };
  std::size_t calls = 0;
  std::weak_ptr<TCPhoneVerifyViewController> gone;
  {
    // This block holds the test's only strong reference to the screen. After the pop and the
    // closing brace, the weak pointer expires only if neither the countdown nor the unanswered
    // request keeps the screen alive.
    auto verify = open(0, "Alice");
    gone = verify;
    ASSERT_TRUE(driver.type(verify->textFieldID(), "000000"));
    server->reply("POST", "/rest/account/mobile/validRegistActiveCode", Reply::json({{"status", 52008}}));
    // The reply waits until the screen is gone.
    server->holdReplies("/rest/account/mobile/validRegistActiveCode");
    // Read before the tap, so the baseline covers older leftovers but not the request about to be
    // sent.
    calls = transport().outstanding();
    ASSERT_TRUE(driver.tap(verify->btnSubmit()));
    nav->pushViewController(std::make_shared<TCBaseViewController>(), false);
    advance(10);
    EXPECT_EQ(resendTitle(*verify), "正在发送验证码(50 s)") << "counting while covered";
    nav->popToRootViewController(false);
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(overlayTexts().empty()) << "the screen's overlay leaves with it";
  server->releaseHeldReplies();
  // The reply arrives for a screen that is gone: no failure is shown anywhere. Arrived means
  // answered by the service and handed over by the transport, whenever a busy machine gets
  // there.
  const auto sent = [&] { return server->requestsTo("/rest/account/mobile/validRegistActiveCode"); };
  // The size is checked before the element is read. The transport's count is compared with <=
  // because older requests may also finish meanwhile and take it below the baseline.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return sent().size() == 1 && sent()[0].answered() && transport().outstanding() <= calls; },
      duvtest::kHangDeadline));
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(driver.alert(), nullptr);
  advance(60);
  EXPECT_EQ(platform::MainLoop::shared().pendingCount(), idle) << "the countdown stopped with its screen";
}

// Leaving what is shown ends the countdown, even while something still holds the screen: a
// sign-out closes a registration's stack this way. A screen pushed over it does not.
TEST_F(PhoneVerifyTest, TheCountdownEndsWhenTheScreenLeavesWhatIsShown) {
  struct Case {
    const char* how;
    bool presented;  // in a stack of its own presented over the sign-in screen, as registration is
    std::function<void(platform::NavigationController& own)> leave;
    // Whether the countdown should still run after leave has been called.
    bool counting;
  };
  const std::vector<Case> cases = {
      {"covered by a pushed screen", true,
       [](platform::NavigationController& own) {
         own.pushViewController(std::make_shared<TCBaseViewController>(), false);
       },
       true},
      {"popped", false, [](platform::NavigationController& own) { own.popViewController(false); }, false},
      {"its stack dismissed", true, [this](platform::NavigationController&) { nav->dismissViewController(false); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto verify = std::make_shared<TCPhoneVerifyViewController>();
    verify->setStrPhonenum("13900000009");
    // Without a presentation the screen goes onto the sign-in screen's own controller. The
    // dismissed case needs a separate stack, because it is nav that dismisses what it presented.
    std::shared_ptr<platform::NavigationController> own = nav;
    if (c.presented) {
      own = std::make_shared<platform::NavigationController>(std::make_shared<TCBaseViewController>());
      ASSERT_TRUE(nav->presentViewController(own, false));
    }
    own->pushViewController(verify, false);
    window->layoutIfNeeded();
    advance(5);
    // Five seconds in, the count stands at 55. Ten more make it 45 if it goes on, while a stopped
    // one stays frozen at 55. The test still holds the screen here, so the stop cannot come from
    // its destruction.
    ASSERT_EQ(resendTitle(*verify), "正在发送验证码(55 s)");
    c.leave(*own);
    advance(10);
    EXPECT_EQ(verify->timerRunning(), c.counting);
    EXPECT_EQ(resendTitle(*verify), c.counting ? "正在发送验证码(45 s)" : "正在发送验证码(55 s)");
    // The covered case leaves its stack presented while the other two do not, so the dismissal is
    // conditional.
    if (nav->presentedViewController()) nav->dismissViewController(false);
    nav->popToRootViewController(false);
    advance(1);
  }
}

}  // namespace
}  // namespace accounttest
