/*
 * Drives the e-mail code screen on a navigation stack against the fake service, then reads back
 * labels, overlay texts and recorded requests. The pending address reaches the screen through the
 * settings, so it is stored before a screen is pushed. Replies arrive over the main loop and
 * on-screen time is moved on with `advance`. Confirming just goes back, while resending is the
 * step that posts.
 */
#include "app/account/TCVerifyEmailViewController.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/text_seen.h"

namespace accounttest {
namespace {

using confserver::Reply;

// Puts a bare controller `form` beneath the screen, so that a pop has a known place to land and
// can be told from staying put.
class VerifyEmailTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    storeSignedInDemo();
    NSUserDefaultsTCUserDefaults().setNewMail(platform::PlistValue(std::string("new@tvbox.cn")));
    form = std::make_shared<TCBaseViewController>();
    nav->pushViewController(form, false);
    screen = pushFromProfile(std::make_shared<TCVerifyEmailViewController>());
  }
  void TearDown() override {
    // Drops the fixture's own references before the base tears down, so these members do not keep
    // controllers alive past it.
    screen.reset();
    form.reset();
    AccountScreenTest::TearDown();
  }
  std::shared_ptr<TCBaseViewController> form;
  std::shared_ptr<TCVerifyEmailViewController> screen;
};

TEST_F(VerifyEmailTest, TheConfirmButtonWakesWithTheFirstDigitAndStaysAwake) {
  EXPECT_EQ(screen->title(), "填写验证码");
  EXPECT_EQ(screen->labelHiMessage()->text(), "我们已将验证码发送到:new@tvbox.cn");
  auto submit = screen->btnSubmit();
  EXPECT_FALSE(submit->isEnabled());
  EXPECT_EQ(submit->backgroundColor(), platform::Color::rgb(207, 215, 227));
  EXPECT_EQ(screen->btnResendCode()->titleColorForState(platform::ControlState::Normal), platform::Color::rgb(42, 178, 181));
  ASSERT_TRUE(driver.type(screen->textFieldID(), "1"));
  EXPECT_TRUE(submit->isEnabled());
  EXPECT_EQ(submit->backgroundColor(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  // Deleting the single digit leaves the field empty, so the button's state cannot simply follow
  // whether there is text.
  ASSERT_TRUE(driver.type(screen->textFieldID(), "\b"));
  EXPECT_TRUE(submit->isEnabled()) << "deleting the digit keeps it enabled";
  ASSERT_TRUE(driver.tap(submit));
  advance(0.5);
  EXPECT_EQ(nav->topViewController(), form) << "confirm goes back to the form";
  EXPECT_EQ(server->requestCount(), 0u) << "the code is neither checked nor sent";
}

TEST_F(VerifyEmailTest, ResendingPostsThePendingAddressAndShowsTheOutcome) {
  ASSERT_TRUE(driver.tap(screen->btnResendCode()));
  ASSERT_TRUE(driver.choose("取消"));
  // Gives a request sent by mistake time to arrive; without this the zero below could pass too
  // early.
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(server->requestCount(), 0u) << "cancelling the sheet sends nothing";

  ASSERT_TRUE(driver.tap(screen->btnResendCode()));
  ASSERT_TRUE(driver.choose("重新获取验证码"));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"提交中"});
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return overlayTexts() == std::vector<std::string>{"重发成功"}; }, duvtest::kHangDeadline));
  EXPECT_EQ(server->requestsTo(kInfoPath).at(0).json(),
            (nlohmann::json{{"email", "new@tvbox.cn"}, {"userId", std::to_string(account.userId)}}));
  // The message still shows at 2.9 and is gone by 3.5, so the two checks bracket its end without
  // depending on the exact moment.
  advance(2.9);
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"重发成功"});
  advance(0.6);
  EXPECT_TRUE(overlayTexts().empty());
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().newMailText(), "new@tvbox.cn");

  // The outer status is 0 here as in a success; the refusal lies in the word inside `result`
  // alone.
  server->reply("POST", kInfoPath, Reply::json({{"status", 0}, {"result", {{"result", "emailExist"}}}}));
  ASSERT_TRUE(driver.tap(screen->btnResendCode()));
  ASSERT_TRUE(driver.choose("重新获取验证码"));
  ASSERT_TRUE(waitFor([&] { return overlayTexts() == std::vector<std::string>{"此邮箱已绑定，请输入新邮箱"}; }));
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(VerifyEmailTest, TheAddressWrapsWithinTheScreenAboveTheCodeField) {
  for (const std::string address : {"new@tvbox.cn", "zhangsan.li@tvbox.com", "a.very.long.mailbox.name.for.testing@subdomain.example.org"}) {
    SCOPED_TRACE(address);
    NSUserDefaultsTCUserDefaults().setNewMail(platform::PlistValue(address));
    auto shown = pushFromProfile(std::make_shared<TCVerifyEmailViewController>());
    // Lays out now, because the frames read below would otherwise be stale.
    window->layoutIfNeeded();
    auto label = shown->labelHiMessage();
    EXPECT_EQ(label->text(), "我们已将验证码发送到:" + address);
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *label));
    EXPECT_TRUE(duvtest::lastCharacterShows(*window, *label)) << "the address is whole, not cut";
    const auto labelFrame = label->convertRectToView(label->bounds(), window.get());
    // Asks what height the text needs at the width it was given; the half point allows for
    // rounding.
    EXPECT_LE(label->sizeThatFits({labelFrame.width(), 0}).height, labelFrame.height() + 0.5)
        << "the label holds every line it wraps to";
    const auto field = shown->textFieldID()->convertRectToView(shown->textFieldID()->bounds(), window.get());
    // Both frames are in window coordinates, so they compare directly: a label ending at 140 needs
    // the field to start at 170.
    EXPECT_EQ(field.minY(), labelFrame.maxY() + 30) << "the code field stays below every line";
    nav->popViewController(false);
    advance(0.5);
  }
}

}  // namespace
}  // namespace accounttest
