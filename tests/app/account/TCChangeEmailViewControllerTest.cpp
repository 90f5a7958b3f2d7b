/*
 * Drives the change-e-mail form from its prefilled field to the reply of the fake server. A
 * malformed address is stopped on the form; an accepted one is stored as the pending address,
 * posts a notification that `notified` counts, and leads to the verification screen. The confirmed
 * address stays as it was. The demo account has to be stored before the form opens, since the
 * field and the request's userId come from it.
 */
#include "app/account/TCChangeEmailViewController.h"

#include "app/account/TCLoginService.h"
#include "app/account/TCVerifyEmailViewController.h"
#include "platform/foundation/notification_center.h"
#include "tests/app/account/account_screen_fixture.h"

namespace accounttest {
namespace {

class ChangeEmailTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    storeSignedInDemo();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kUserPropertyChangeNotification, [this](const platform::Notification&) { ++notified; });
  }
  void TearDown() override {
    // The observer block holds `this` and the default center outlives the fixture, so it has to be
    // removed before the fixture is destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    AccountScreenTest::TearDown();
  }
  std::shared_ptr<TCChangeEmailViewController> open() {
    return pushFromProfile(std::make_shared<TCChangeEmailViewController>());
  }
  void retype(TCChangeEmailViewController& s, const std::string& text) {
    ASSERT_TRUE(driver.type(s.textFieldEmail(), std::string(s.textFieldEmail()->text().size(), '\b') + text));
  }
  int notified = 0;
};

TEST_F(ChangeEmailTest, TheFieldOpensWithTheStoredAddressAndAMalformedOneIsRefused) {
  auto s = open();
  EXPECT_EQ(s->title(), "修改邮箱");
  EXPECT_EQ(s->textFieldEmail()->text(), account.loginId);
  EXPECT_TRUE(s->btnSend()->isEnabled());
  // The endings have one letter and seven letters; the other two carry a space in front or behind,
  // which is refused and not trimmed.
  for (const std::string bad : {"a@b.c", "a@b.abcdefg", " a@b.cn", "a@b.cn "}) {
    SCOPED_TRACE(bad);
    retype(*s, bad);
    ASSERT_TRUE(driver.tap(s->btnSend()));
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{"邮箱格式不正确"});
    // Lets the message disappear, because the next pass compares the complete list of overlays.
    advance(3.5);
  }
  retype(*s, "");
  EXPECT_FALSE(s->btnSend()->isEnabled());
  ASSERT_TRUE(driver.tapKeyboardDone());
  EXPECT_TRUE(overlayTexts().empty()) << "Done on an empty field does nothing";
  // Gives a request sent by mistake time to reach the server before the count is read as zero.
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(server->requestCount(), 0u);
  EXPECT_EQ(notified, 0);
}

TEST_F(ChangeEmailTest, AnAcceptedAddressBecomesPendingAndTheVerificationScreenFollows) {
  auto s = open();
  retype(*s, "new@tvbox.cn");
  ASSERT_TRUE(driver.tapKeyboardDone());
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"提交中"});
  // The three are the home screen, this form and the verification screen.
  ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 3; }));
  const auto sent = server->requestsTo(kInfoPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (nlohmann::json{{"email", "new@tvbox.cn"}, {"userId", std::to_string(account.userId)}}));
  NSUserDefaultsTCUserDefaults defaults;
  EXPECT_EQ(defaults.newMailText(), "new@tvbox.cn");
  EXPECT_EQ(defaults.email(), account.loginId) << "the confirmed address stays until a sign-in brings the new one";
  EXPECT_EQ(notified, 1);
  EXPECT_NE(dynamic_cast<TCVerifyEmailViewController*>(nav->topViewController().get()), nullptr);
  EXPECT_TRUE(overlayTexts().empty());
  nav->popViewController(false);
  advance(0.5);
  EXPECT_EQ(s->textFieldEmail()->text(), "new@tvbox.cn") << "back on the form, the text is still there";
}

TEST_F(ChangeEmailTest, AnAddressAcceptedAfterTheScreenWentIsStillPending) {
  auto s = open();
  retype(*s, "later@tvbox.cn");
  ASSERT_TRUE(driver.tap(s->btnSend()));
  // Back before the reply came.
  std::weak_ptr<TCChangeEmailViewController> gone = s;
  nav->popViewController(false);
  s.reset();
  // Shows that the pending request does not keep the screen alive, so the storing and the
  // notification below happen without it.
  ASSERT_TRUE(gone.expired());
  ASSERT_TRUE(waitFor([&] { return NSUserDefaultsTCUserDefaults().newMailText() == "later@tvbox.cn"; }));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(nav->topViewController(), home) << "no verification screen without this one";
}

TEST_F(ChangeEmailTest, AnAddressAnotherAccountHoldsIsRefused) {
  // Seen from a second account, the demo account's address is taken.
  ASSERT_TRUE(registerByCode("第二个人", "13900000005", account.smsCode));
  advance(0.5);
  // The id alone is enough to switch accounts, because the request carries only the address and
  // the userId.
  store().set("userId", platform::PlistValue(account.userId + 1));
  auto s = open();
  retype(*s, account.loginId);
  ASSERT_TRUE(driver.tap(s->btnSend()));
  // Waits for the exact list, so the progress message must be gone as well as the refusal shown.
  ASSERT_TRUE(waitFor([&] { return overlayTexts() == std::vector<std::string>{"此邮箱已绑定，请输入新邮箱"}; }));
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().newMailText(), "");
  EXPECT_EQ(nav->topViewController(), s);
}

}  // namespace
}  // namespace accounttest
