/*
 * Drives the mail step of the password reset through simulated taps and checks its texts, its
 * layout, how it closes and how a resend is reported. SetUp puts the screen in a stack presented
 * over the sign-in screen, so a closed flow shows up as no presented controller at all. Replies
 * and overlay changes arrive through the main loop, which is why the tests advance it before
 * looking at the result.
 */
#include "app/account/TCMailVerifyViewController.h"

#include "platform/ui/label.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

using confserver::Reply;

// The mail screen as the reset request leaves it: pushed onto the reset flow's navigation
// controller, which is presented over the sign-in screen.
class MailResetTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    flow = std::make_shared<platform::NavigationController>(std::make_shared<TCBaseViewController>());
    home->presentViewController(flow, false, {});
    mail = std::make_shared<TCMailVerifyViewController>();
    mail->setStrMail(account.loginId);
    flow->pushViewController(mail, false);
    window->layoutIfNeeded();
    advance(0.5);
  }
  void TearDown() override {
    // Both references are dropped before the base fixture tears down, so the test itself does not
    // keep the screens alive through it.
    mail.reset();
    flow.reset();
    AccountScreenTest::TearDown();
  }
  std::shared_ptr<platform::NavigationController> flow;
  std::shared_ptr<TCMailVerifyViewController> mail;
};

TEST_F(MailResetTest, TheLabelNamesTheAddressAsTypedAndConfirmClosesTheWholeFlow) {
  EXPECT_EQ(mail->title(), "填写验证码");
  EXPECT_EQ(mail->labelHiMessage()->text(), "我们已将验证邮件发送到:\n\r" + account.loginId);
  EXPECT_EQ(driver.findByText("朗越,你好"), nullptr);
  EXPECT_TRUE(mail->btnSubmit()->isEnabled());
  EXPECT_EQ(mail->btnSubmit()->frame().width(), mail->view()->bounds().width() * 0.9);
  EXPECT_GT(mail->btnSubmit()->frame().minY(), mail->btnResendCode()->frame().maxY());
  ASSERT_TRUE(driver.tap(mail->btnSubmit()));
  advance(0.5);
  EXPECT_EQ(driver.presentedController(), nullptr);
  // Confirming here is purely local: the flow closes without telling the server anything.
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(MailResetTest, ResendingShowsOnlyTheOverlayForThreeSeconds) {
  struct Case {
    bool accepted;
    std::string text;
  };
  // The accepted case runs first, before a failing reply has been scripted for the path.
  for (const auto& c : std::vector<Case>{{true, "重发成功"}, {false, "重发失败"}}) {
    SCOPED_TRACE(c.text);
    if (!c.accepted) server->reply("POST", kResetPath, Reply::json({{"status", 52006}}));
    ASSERT_TRUE(driver.tap(mail->btnResendCode()));
    ASSERT_TRUE(driver.choose("重新获取验证码"));
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{"发送验证码"});
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return overlayTexts() == std::vector<std::string>{c.text}; }, duvtest::kHangDeadline));
    const auto sent = server->requestsTo(kResetPath);
    ASSERT_FALSE(sent.empty());
    // Requests pile up over both cases, so the newest one is compared.
    EXPECT_EQ(sent.back().json(), (nlohmann::json{{"email", account.loginId}}));
    EXPECT_EQ(driver.alert(), nullptr) << "no failure record";
    // The two waits bracket the three seconds: the text is still up at 2.9 s and gone by 3.5 s.
    advance(2.9);
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{c.text});
    advance(0.6);
    EXPECT_TRUE(overlayTexts().empty());
    EXPECT_EQ(flow->topViewController(), mail) << "the screen stays";
  }
  // The resends above are already counted, so the cancel is measured against this number and not
  // against zero.
  const auto before = server->requestCount();
  ASSERT_TRUE(driver.tap(mail->btnResendCode()));
  ASSERT_TRUE(driver.choose("取消"));
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(server->requestCount(), before) << "cancelling the sheet sends nothing";
}

}  // namespace
}  // namespace accounttest
