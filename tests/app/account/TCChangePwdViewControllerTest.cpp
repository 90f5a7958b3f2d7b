/*
 * Drives the change-password form: when its button is enabled, the checks made before sending, a
 * refused old password, and a success. After a success the new password is stored at once, while
 * the sign-out follows a second later and does not depend on the screen. The last test then signs
 * in at the fake service to see which password it accepts. The demo account and its password are
 * stored before each form opens.
 */
#include "app/account/TCChangePwdViewController.h"

#include "app/account/TCLoginService.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

class ChangePasswordTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    storeSignedInDemo();
    // Gives the tests a known remembered password, which a refusal must leave alone and a success
    // must replace.
    NSUserDefaultsTCUserDefaults().setPassword(account.password);
  }
  std::shared_ptr<TCChangePwdViewController> open() {
    return pushFromProfile(std::make_shared<TCChangePwdViewController>());
  }
  // Nothing is cleared first, so this expects a newly opened form with empty fields.
  void fill(TCChangePwdViewController& s, const std::string& old, const std::string& fresh, const std::string& again) {
    ASSERT_TRUE(driver.type(s.textFieldPrevPwd(), old));
    ASSERT_TRUE(driver.type(s.textFieldNewPwd(), fresh));
    ASSERT_TRUE(driver.type(s.textFieldNewConfirmPwd(), again));
  }
  // Signs in at the fake service with `password`; true when accepted.
  bool signsInWith(const std::string& password) {
    // Stays empty until one of the two blocks runs, which tells a refusal apart from a reply that
    // has not come yet. If none comes, the wait records a failure and the result counts as
    // refused.
    std::optional<bool> accepted;
    TCLoginService::sharedLoginService()->loginUserNamePasswordCountryCodeOkBlockNgBlock(
        account.loginId, password, "", [&](const nlohmann::json&) { accepted = true; },
        [&](const FailureRecord&) { accepted = false; });
    EXPECT_TRUE(waitFor([&] { return accepted.has_value(); }));
    return accepted.value_or(false);
  }
};

TEST_F(ChangePasswordTest, DoneIsEnabledOnlyWhileAllThreeFieldsHoldText) {
  auto s = open();
  EXPECT_EQ(s->title(), "修改密码");
  EXPECT_FALSE(s->btnSend()->isEnabled());
  ASSERT_TRUE(driver.type(s->textFieldPrevPwd(), "a"));
  ASSERT_TRUE(driver.type(s->textFieldNewPwd(), "b"));
  EXPECT_FALSE(s->btnSend()->isEnabled());
  ASSERT_TRUE(driver.type(s->textFieldNewConfirmPwd(), "c"));
  EXPECT_TRUE(s->btnSend()->isEnabled());
  // Deletes the one letter typed above, so the new password is empty while the other two fields
  // still hold text.
  ASSERT_TRUE(driver.type(s->textFieldNewPwd(), "\b"));
  EXPECT_FALSE(s->btnSend()->isEnabled()) << "emptying the new password alone";
  // Typing nothing leaves the "c" in place and serves to put the repeat field in use, so the Done
  // key below is that field's.
  ASSERT_TRUE(driver.type(s->textFieldNewConfirmPwd(), ""));
  ASSERT_TRUE(driver.tapKeyboardDone());
  EXPECT_TRUE(overlayTexts().empty()) << "Done sends only with all three filled";
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ChangePasswordTest, TheNewPasswordIsCheckedBeforeSending) {
  struct Case {
    std::string fresh, again, complaint;
  };
  // Each case breaks one rule only. "12345" is repeated correctly but has five characters, one
  // short of six; "123456" is long enough but differs from its repeat.
  const std::vector<Case> cases = {
      {"12345", "12345", "密码至少包含6个字符"},
      {"123456", "1234567", "两次输入的密码不一致"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complaint);
    auto s = open();
    fill(*s, account.password, c.fresh, c.again);
    ASSERT_TRUE(driver.tap(s->btnSend()));
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{c.complaint});
    EXPECT_EQ(server->requestCount(), 0u);
    // Rebuilds the fixture by hand, so the next pass starts with no message showing and no
    // requests counted. SetUp comes last, which leaves a complete fixture for the framework's own
    // TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(ChangePasswordTest, AWrongOldPasswordKeepsTheUserSignedIn) {
  auto s = open();
  fill(*s, "not-the-old", "n3w-pass", "n3w-pass");
  ASSERT_TRUE(driver.tap(s->btnSend()));
  ASSERT_TRUE(waitFor([&] { return overlayTexts() == std::vector<std::string>{"旧密码输入有误，请重新输入！"}; }));
  const auto sent = server->requestsTo(kInfoPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (nlohmann::json{{"oldPass", "not-the-old"},
                                            {"newPass", "n3w-pass"},
                                            {"userId", std::to_string(account.userId)}}));
  // Five seconds is well past the one second after which a success signs out, so a sign-out
  // started by mistake would have shown by now.
  advance(5);
  EXPECT_TRUE(NSUserDefaultsTCUserDefaults().isLogin());
  EXPECT_TRUE(loginSeen.empty());
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().password(), account.password);
}

// After a success the remembered password is the new one, which alone signs in.
TEST_F(ChangePasswordTest, ASuccessSignsOutASecondLaterAndOnlyTheNewPasswordWorks) {
  auto s = open();
  fill(*s, account.password, "n3w-pass", "n3w-pass");
  ASSERT_TRUE(driver.tapKeyboardDone()) << "the repeat field's Done sends";
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"提交中"});
  // Success arrives while the progress message is still up, so the wait is for both texts
  // together, in this order.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return overlayTexts() == std::vector<std::string>{"提交中", "修改成功"}; }, duvtest::kHangDeadline));
  EXPECT_TRUE(NSUserDefaultsTCUserDefaults().isLogin());
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().password(), "n3w-pass") << "the sign-in form offers the new one";
  // The screen may be gone by then: the sign-out still happens.
  nav->popViewController(false);
  s.reset();
  // Completes the one-second delay. The single false in `loginSeen` below shows that the sign-out
  // was announced exactly once.
  advance(1.0);
  EXPECT_FALSE(NSUserDefaultsTCUserDefaults().isLogin());
  EXPECT_EQ(loginSeen, std::vector<bool>{false});
  advance(0.5);
  EXPECT_TRUE(overlayTexts().empty());

  EXPECT_FALSE(signsInWith(account.password));
  EXPECT_TRUE(signsInWith("n3w-pass"));
  // Two requests mean that both attempts reached the service, so the old password was turned down
  // there and not by a check on this side.
  EXPECT_EQ(server->requestsTo(kLoginPath).size(), 2u);
}

}  // namespace
}  // namespace accounttest
