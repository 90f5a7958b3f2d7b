/*
 * Drives the change-number form up to the point where the SMS code screen takes over. The number
 * passes a digits check, then an alert that repeats it, and only the confirmed alert sends the
 * request. Acceptance pushes the code screen with the number, the country code and its mode handed
 * on, while the stored number stays the old one. The stored account supplies both the prefilled
 * number and the userId that is sent.
 */
#include "app/account/TCChangePhoneNumViewController.h"

#include "app/account/TCCountryNumButton.h"
#include "app/account/TCLoginService.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "tests/app/account/account_screen_fixture.h"

namespace accounttest {
namespace {

class ChangePhoneTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    storeSignedInDemo();
  }
  std::shared_ptr<TCChangePhoneNumViewController> open() {
    return pushFromProfile(std::make_shared<TCChangePhoneNumViewController>());
  }
};

TEST_F(ChangePhoneTest, TheFieldOpensWithTheStoredNumberAndTheButtonFollowsIt) {
  auto s = open();
  EXPECT_EQ(s->title(), "更换手机号");
  EXPECT_EQ(s->textFieldPhone()->text(), account.mobile);
  EXPECT_EQ(s->btnRegister()->titleForState(platform::ControlState::Normal), "发送验证短信");
  EXPECT_TRUE(s->btnRegister()->isEnabled());
  EXPECT_EQ(s->btnCountryNum()->countryNum(), "+86");
  nav->popViewController(false);

  // The field is filled from the store when the form opens, so the empty state needs the number
  // removed first and a new form after it.
  store().remove("phoneNumber");
  s = open();
  EXPECT_EQ(s->textFieldPhone()->text(), "");
  EXPECT_FALSE(s->btnRegister()->isEnabled());
  ASSERT_TRUE(driver.tap(s->textFieldPhone()));
  ASSERT_TRUE(driver.tapKeyboardDone());
  EXPECT_EQ(driver.alert(), nullptr) << "Done on an empty field does nothing";
  EXPECT_TRUE(overlayTexts().empty());
  // A single digit enables the button: it follows whether there is text, and the format is judged
  // only on sending.
  ASSERT_TRUE(driver.type(s->textFieldPhone(), "1"));
  EXPECT_TRUE(s->btnRegister()->isEnabled());
  ASSERT_TRUE(driver.type(s->textFieldPhone(), "\b"));
  EXPECT_FALSE(s->btnRegister()->isEnabled());
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ChangePhoneTest, ANumberNotAllDigitsGivesTheHudAndNoAlert) {
  store().remove("phoneNumber");
  auto s = open();
  // The plus and the space are what fail here. The digits check runs before the alert, so neither
  // an alert nor a request may follow.
  ASSERT_TRUE(driver.type(s->textFieldPhone(), "+86 138"));
  ASSERT_TRUE(driver.tap(s->btnRegister()));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"手机号格式不正确"});
  EXPECT_EQ(driver.alert(), nullptr);
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(ChangePhoneTest, AConfirmedNumberIsSentAndLeadsToTheCodeScreenInChangeMode) {
  auto s = open();
  // One backspace per stored digit empties the prefilled field before the new number is typed.
  ASSERT_TRUE(driver.type(s->textFieldPhone(), std::string(account.mobile.size(), '\b') + "13900000008"));
  ASSERT_TRUE(driver.tapKeyboardDone()) << "Done with text sends like the button";
  ASSERT_NE(driver.alert(), nullptr);
  // The message joins the button's code, plus included, directly to the number: "+86" and
  // "13900000008".
  EXPECT_EQ(alertMessage(), "我们将发送验证码短信到这个号码:+8613900000008");
  ASSERT_TRUE(driver.choose("确定"));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"发送验证码"});
  // Home, the form and the code screen make three; the last one is pushed only after the server
  // has accepted the number.
  ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 3; }));
  const auto sent = server->requestsTo(kInfoPath);
  ASSERT_EQ(sent.size(), 1u);
  // The country code travels without its plus, "86" for "+86", inside a nested phone object, and
  // the userId is sent as text.
  EXPECT_EQ(sent[0].json(), (nlohmann::json{{"phone", {{"mobile", "13900000008"}, {"countryCode", "86"}}},
                                            {"userId", std::to_string(account.userId)}}));
  auto* verify = dynamic_cast<TCPhoneVerifyViewController*>(nav->viewControllers().back().get());
  ASSERT_NE(verify, nullptr);
  // Type 2 is what puts the code screen in its change mode.
  EXPECT_EQ(verify->type(), 2u);
  EXPECT_EQ(verify->strPhonenum(), "13900000008");
  EXPECT_EQ(verify->ccodeText(), "86");
  EXPECT_FALSE(verify->userId().has_value()) << "the code screen sends the stored id itself";
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().phoneNumberText(), account.mobile) << "nothing stored yet";
}

TEST_F(ChangePhoneTest, ANumberAnotherAccountHoldsIsRefused) {
  // A second account owns 13900000005.
  ASSERT_TRUE(registerByCode("第二个人", "13900000005", account.smsCode));
  advance(0.5);
  // Stores the demo account again after the registration, so that the form opens with the demo
  // number and the request goes out under the demo id.
  storeSignedInDemo();

  auto s = open();
  ASSERT_TRUE(driver.type(s->textFieldPhone(), std::string(account.mobile.size(), '\b') + "13900000005"));
  ASSERT_TRUE(driver.tap(s->btnRegister()));
  ASSERT_TRUE(driver.choose("确定"));
  // The progress message must have given way to the refusal, since the whole overlay list is
  // compared.
  ASSERT_TRUE(waitFor([&] { return overlayTexts() == std::vector<std::string>{"此手机号码已存在！"}; }));
  EXPECT_EQ(nav->topViewController(), s);
  // The refused number stays in the field, so the user can correct it without typing it all again.
  EXPECT_EQ(s->textFieldPhone()->text(), "13900000005");
}

}  // namespace
}  // namespace accounttest
