/*
 * Drives the last step of a phone reset, from the checked SMS code to a signed-in account. The
 * fixture presents the flow with the code screen on top, confirmCode types the code and hands back
 * the screen that the flow pushes next, and the tests fill that screen's two password fields.
 * Outcomes are read from the requests the test server recorded, the overlay texts, the stored user
 * defaults and loginSeen. The last two tests also sign in again with the new password, one through
 * the login service and one through the phone form.
 */
#include "app/account/TCResetPWDByPhoneViewController.h"

#include "app/account/TCLoginService.h"
#include "app/account/TCLoginViewController.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

// The reset flow as the reset request screen leaves it: the code screen in mode 1 pushed in
// a navigation controller presented over the sign-in screen.
class ResetByPhoneTest : public AccountScreenTest {
 protected:
  // The base fixture comes first because home and account are used right after it. The code screen
  // gets its mode, number, country code and user id before the push, so they are in place by the
  // time the flow shows it.
  void SetUp() override {
    AccountScreenTest::SetUp();
    flow = std::make_shared<platform::NavigationController>(std::make_shared<TCBaseViewController>());
    home->presentViewController(flow, false, {});
    verify = std::make_shared<TCPhoneVerifyViewController>();
    verify->setType(1);
    verify->setStrPhonenum(account.mobile);
    verify->setCcodeText("86");
    verify->setUserId("");
    flow->pushViewController(verify, false);
  }
  // Lets go of this fixture's own references to the screens before the base takes down the rest.
  void TearDown() override {
    verify.reset();
    flow.reset();
    AccountScreenTest::TearDown();
  }
  // EXPECT is used here because the ASSERT macros return without a value and so need a void
  // function. When the top controller is not the new-password screen the cast yields null, which
  // is why callers assert on the result before using it.
  std::shared_ptr<TCResetPWDByPhoneViewController> confirmCode() {
    EXPECT_TRUE(driver.type(verify->textFieldID(), account.smsCode));
    EXPECT_TRUE(driver.tap(verify->btnSubmit()));
    // The cast itself is the condition: it gives null until the push has put the new screen on top
    // of the stack.
    EXPECT_TRUE(waitFor([&] { return dynamic_cast<TCResetPWDByPhoneViewController*>(flow->viewControllers().back().get()); }));
    return std::dynamic_pointer_cast<TCResetPWDByPhoneViewController>(flow->viewControllers().back());
  }
  std::shared_ptr<platform::NavigationController> flow;
  std::shared_ptr<TCPhoneVerifyViewController> verify;
};

TEST_F(ResetByPhoneTest, TheCheckedCodeLeadsToTheNewPasswordScreen) {
  auto screen = confirmCode();
  ASSERT_NE(screen, nullptr);
  const auto sent = server->requestsTo("/rest/account/mobile/validActiveCode");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(),
            (nlohmann::json{{"activeCode", account.smsCode}, {"mobile", account.mobile}, {"countryCode", "86"}}));
  EXPECT_EQ(screen->title(), "找回密码");
  EXPECT_EQ(screen->strPhonenum(), account.mobile);
  EXPECT_EQ(screen->ccodeText(), "86");
}

TEST_F(ResetByPhoneTest, ThePasswordAndItsRepeatAreCheckedBeforeSending) {
  auto screen = confirmCode();
  ASSERT_NE(screen, nullptr);
  struct Case {
    std::string password, repeat, complaint;
  };
  // "12345" is one character short of six. "123" with "999" breaks both rules and expects the
  // length complaint, so length is judged before equality. The last pair is long enough and
  // differs in its final digit.
  const std::vector<Case> cases = {
      {"12345", "12345", "密码至少包含6个字符"},
      {"123", "999", "密码至少包含6个字符"},
      {"123456", "123457", "两次输入的密码不一致"},
  };
  // Taken after confirmCode, whose code check is itself a request, so the comparison at the end
  // covers just what this form sends.
  const auto before = server->requestCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + "/" + c.repeat);
    // Typing adds to what a field already holds, so both are emptied before the next pair goes in.
    screen->textFieldNewPwd()->setText("");
    screen->textFieldNewConfirmPwd()->setText("");
    ASSERT_TRUE(driver.type(screen->textFieldNewPwd(), c.password));
    ASSERT_TRUE(driver.type(screen->textFieldNewConfirmPwd(), c.repeat));
    ASSERT_TRUE(screen->confirmButton()->isEnabled());
    ASSERT_TRUE(driver.tap(screen->confirmButton()));
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{c.complaint});
    // Gives the complaint time to go, since the next case compares the whole list of overlay
    // texts.
    advance(3.5);
  }
  EXPECT_EQ(server->requestCount(), before);
}

TEST_F(ResetByPhoneTest, ANewPasswordSignsInClosesTheFlowAndIsTheAccountsFromNowOn) {
  auto screen = confirmCode();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->confirmButton()->isEnabled());
  ASSERT_TRUE(driver.type(screen->textFieldNewPwd(), "n3w-pass"));
  ASSERT_TRUE(driver.type(screen->textFieldNewConfirmPwd(), "n3w-pass"));
  ASSERT_TRUE(driver.tapKeyboardDone()) << "Done of the repeat field sends";
  EXPECT_FALSE(driver.isKeyboardUp());
  ASSERT_TRUE(waitFor([&] { return NSUserDefaultsTCUserDefaults().isLogin(); }));
  const auto sent = server->requestsTo("/rest/account/mobile/resetPassword");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (nlohmann::json{{"mobile", account.mobile}, {"countryCode", "86"}, {"password", "n3w-pass"}}));
  EXPECT_EQ(loginSeen, std::vector<bool>{true});
  // The login flag can be set while the flow is still on screen, so the dismissal gets a further
  // second.
  advance(1);
  EXPECT_EQ(driver.presentedController(), nullptr) << "the reset flow is dismissed";

  // Empty means no answer yet, true means accepted and false refused, so the wait below ends on
  // either outcome and the last check tells them apart.
  std::optional<bool> accepted;
  TCLoginService::sharedLoginService()->loginUserNamePasswordCountryCodeOkBlockNgBlock(
      account.mobile, "n3w-pass", "86", [&](const nlohmann::json&) { accepted = true; },
      [&](const FailureRecord&) { accepted = false; });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return accepted.has_value(); }, duvtest::kHangDeadline));
  EXPECT_TRUE(*accepted);
}

// The sign-in steps after a reset remember the SMS placeholder; the screen then remembers the
// password just set, which the phone sign-in form offers with the number from then on.
TEST_F(ResetByPhoneTest, TheNewPasswordReplacesThePlaceholderForTheSignInForm) {
  auto screen = confirmCode();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(driver.type(screen->textFieldNewPwd(), "n3w-pass"));
  ASSERT_TRUE(driver.type(screen->textFieldNewConfirmPwd(), "n3w-pass"));
  ASSERT_TRUE(driver.tap(screen->confirmButton()));
  // Being signed in is not enough here: the flow must also be gone, because home presents the
  // sign-in form next.
  ASSERT_TRUE(waitFor([&] { return NSUserDefaultsTCUserDefaults().isLogin() && driver.presentedController() == nullptr; }));
  NSUserDefaultsTCUserDefaults defaults;
  EXPECT_EQ(defaults.loginType(), 1);
  EXPECT_EQ(defaults.loginId(), account.mobile);
  EXPECT_EQ(defaults.password(), "n3w-pass");

  auto form = std::make_shared<TCLoginByPhoneViewController>();
  home->presentViewController(std::make_shared<platform::NavigationController>(form), false, {});
  window->layoutIfNeeded();
  advance(0.5);
  // Nothing was typed into this form; both fields were filled from the stored login id and
  // password checked above.
  EXPECT_EQ(form->textFieldID()->text(), account.mobile);
  EXPECT_EQ(form->textFieldPassword()->text(), "n3w-pass");
  ASSERT_TRUE(driver.tap(form->btnLogin()));
  // The reset left one entry in loginSeen, so a second one marks the sign-in made by this form.
  ASSERT_TRUE(waitFor([&] { return loginSeen.size() == 2; })) << "the service took the remembered password";
  EXPECT_EQ(loginSeen, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace accounttest
