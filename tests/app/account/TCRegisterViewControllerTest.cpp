/*
 * Walks through registration from the opened form to the signed-in state, with the refusals and
 * side exits on the way. SetUp opens the form through the installed opener and finds it as the
 * root of the presented navigation controller, so each test starts with empty fields and no code
 * requested. Confirming first checks the number's format, then asks the user, and only then sends;
 * an accepted request pushes the code screen, where a correct code signs the user in.
 */
#include "app/account/TCRegisterViewController.h"

#include "app/account/CountryCodeViewController.h"
#include "app/account/TCAccountActions.h"
#include "app/account/TCCountryNumButton.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "app/baselib/UIWebLoaderView.h"
#include "app/baselib/UIWebViewController.h"
#include "tests/app/account/account_screen_fixture.h"

namespace accounttest {
namespace {

constexpr const char* kRegisterPath = "/rest/account/mobile/sendRegistActiveCode";

class RegisterScreenTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    // As the services' "open registration" link does it.
    TCRegisterViewController::installOpener();
    // The opener has to be installed first, since this call fetches it and runs it on the sign-in
    // screen.
    TCAccountActions::openRegistration()(home.get());
    advance(0.5);
    auto* presented = dynamic_cast<platform::NavigationController*>(driver.presentedController());
    ASSERT_NE(presented, nullptr);
    screen = std::dynamic_pointer_cast<TCRegisterViewController>(presented->viewControllers().front());
    ASSERT_NE(screen, nullptr);
  }
  // The opener is installed through a static call and would outlive the test, so it is cleared
  // here. The form is released before the base fixture tears down.
  void TearDown() override {
    TCAccountActions::installOpenRegistration(nullptr);
    screen.reset();
    AccountScreenTest::TearDown();
  }
  // A failed ASSERT leaves only this helper; the calling test records the failure and carries on.
  void fill(const std::string& name, const std::string& mobile) {
    ASSERT_TRUE(driver.type(screen->textFieldID(), name));
    ASSERT_TRUE(driver.type(screen->textFieldPhone(), mobile));
  }
  std::shared_ptr<TCRegisterViewController> screen;
};

TEST_F(RegisterScreenTest, ConfirmIsEnabledOnlyWhileBothFieldsHoldText) {
  auto confirm = screen->confirmButton();
  EXPECT_EQ(screen->title(), "注册");
  EXPECT_FALSE(confirm->isEnabled());
  ASSERT_TRUE(driver.type(screen->textFieldID(), "A"));
  EXPECT_FALSE(confirm->isEnabled());
  ASSERT_TRUE(driver.type(screen->textFieldPhone(), "1"));
  EXPECT_TRUE(confirm->isEnabled());
  ASSERT_TRUE(screen->textFieldPhone()->deleteBackward());
  EXPECT_FALSE(confirm->isEnabled()) << "emptied by typing";
}

TEST_F(RegisterScreenTest, TheNumberIsCheckedAndConfirmedBeforeAnythingIsSent) {
  struct Case {
    std::string mobile;
    bool chooseHongKong;
    std::string hud;      // the format complaint, or ""
    std::string message;  // the confirmation's message otherwise
  };
  // A hyphen or a leading plus is refused as a format error. A single digit passes with +852
  // chosen, and the message simply joins code and number: "+852" and "1" give "+8521".
  const std::vector<Case> cases = {
      {"138-0000", false, "手机号格式不正确", ""},
      {"+8613800000000", false, "手机号格式不正确", ""},
      {"13900000009", false, "", "我们将发送验证码短信到这个号码:+8613900000009"},
      {"1", true, "", "我们将发送验证码短信到这个号码:+8521"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mobile);
    if (c.chooseHongKong) {
      window->layoutIfNeeded();  // the field places its left view when laid out
      ASSERT_TRUE(driver.tap(screen->btnCountryNum()));
      advance(0.5);
      auto list = std::dynamic_pointer_cast<CountryCodeViewController>(driver.navigationStack().back());
      ASSERT_NE(list, nullptr);
      int row = 0;
      // The row is searched for by its code, so the test does not depend on the list's order. If
      // the code were absent, row would end at the list's size, one past the last entry.
      for (; row < static_cast<int>(list->arrDataSource().size()); ++row) {
        if (*list->arrDataSource()[row].find("code")->string() == "+852") break;
      }
      window->layoutIfNeeded();
      ASSERT_TRUE(driver.select(list->tableViewMain(), 0, row));
      advance(0.5);
      EXPECT_EQ(screen->btnCountryNum()->countryNum(), "+852");
    }
    fill("Alice", c.mobile);
    ASSERT_TRUE(driver.tap(screen->confirmButton()));
    // The outcomes exclude each other: a bad format shows an overlay and no alert, while a good
    // one asks for confirmation, which is declined here so that nothing goes out.
    if (!c.hud.empty()) {
      EXPECT_EQ(overlayTexts(), std::vector<std::string>{c.hud});
      EXPECT_EQ(driver.alert(), nullptr);
    } else {
      EXPECT_EQ(driver.alert()->alertTitle(), std::optional<std::string>("确认手机号码"));
      EXPECT_EQ(alertMessage(), c.message);
      EXPECT_EQ(alertButtons(), (std::vector<std::string>{"取消", "确定"}));
      ASSERT_TRUE(driver.choose("取消"));
    }
    // Gives work that is already due a chance to run, so a request queued by the tap would be
    // counted.
    platform::MainLoop::shared().runFor(std::chrono::milliseconds(0));
    EXPECT_EQ(server->requestCount(), 0u);
    // The framework's own SetUp serves the first case and its TearDown matches the last SetUp made
    // here, so the calls stay paired.
    TearDown();  // a fresh form for the next case
    SetUp();
  }
}

TEST_F(RegisterScreenTest, RegistrationAndActivationEndSignedIn) {
  fill("Alice", "13900000009");
  ASSERT_TRUE(driver.tap(screen->confirmButton()));
  ASSERT_TRUE(driver.choose("确定"));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"发送验证码"});
  ASSERT_TRUE(waitFor([&] { return dynamic_cast<TCPhoneVerifyViewController*>(driver.navigationStack().back().get()); }));
  const auto sent = server->requestsTo(kRegisterPath);
  ASSERT_EQ(sent.size(), 1u);
  // The form shows the code as "+86", but the request carries it without the plus.
  EXPECT_EQ(sent[0].json(), (nlohmann::json{{"name", "Alice"}, {"mobile", "13900000009"}, {"countryCode", "86"}}));

  // This pointer is borrowed from the navigation stack, so it is used only up to the submission,
  // while the screen is still there.
  auto* verify = dynamic_cast<TCPhoneVerifyViewController*>(driver.navigationStack().back().get());
  EXPECT_EQ(verify->type(), 0u);
  EXPECT_EQ(verify->userId(), std::optional<std::string>("Alice"));
  ASSERT_TRUE(driver.type(verify->textFieldID(), account.smsCode));
  ASSERT_TRUE(driver.tap(verify->btnSubmit()));
  ASSERT_TRUE(waitFor([&] { return NSUserDefaultsTCUserDefaults().isLogin(); }));
  const auto activation = server->requestsTo("/rest/account/mobile/validRegistActiveCode");
  ASSERT_EQ(activation.size(), 1u);
  EXPECT_EQ(activation[0].json(),
            (nlohmann::json{{"activeCode", account.smsCode}, {"mobile", "13900000009"}, {"countryCode", "86"}}));
  // A single sign-in is reported. The stored login id is the mobile number and not the name typed
  // in the form.
  EXPECT_EQ(loginSeen, std::vector<bool>{true});
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().loginId(), "13900000009");
  EXPECT_TRUE(overlayTexts().empty());
}

TEST_F(RegisterScreenTest, TheAccountsOwnNumberIsOfferedTheSignInInstead) {
  // The only difference from a successful registration is the number: using the account's own
  // leads to the alert that offers to sign in directly.
  fill("Alice", account.mobile);
  ASSERT_TRUE(driver.tap(screen->confirmButton()));
  ASSERT_TRUE(driver.choose("确定"));
  ASSERT_TRUE(waitFor([&] { return driver.alert() != nullptr; }));
  EXPECT_EQ(alertMessage(), "你已开通朗越帐号");
  EXPECT_EQ(alertButtons(), (std::vector<std::string>{"确定", "直接登录"}));
  EXPECT_TRUE(overlayTexts().empty());
  EXPECT_EQ(screen->textFieldPhone()->text(), account.mobile) << "the form keeps its contents";
}

TEST_F(RegisterScreenTest, TheAgreementOpensTitledByItsDocument) {
  ASSERT_TRUE(driver.tap(button("使用协议")));
  advance(0.5);
  auto page = std::dynamic_pointer_cast<UIWebViewController>(driver.navigationStack().back());
  ASSERT_NE(page, nullptr);
  // The title checked below belongs to the loaded document, so the page is given time to load
  // first.
  advance(1);
  ASSERT_NE(page->webView(), nullptr);
  EXPECT_EQ(page->webView()->title(), "朗越云会议使用协议");
}

TEST_F(RegisterScreenTest, CancelClosesTheRegistration) {
  ASSERT_TRUE(driver.tap(std::dynamic_pointer_cast<platform::View>(button("取消"))));
  advance(0.5);
  EXPECT_EQ(driver.presentedController(), nullptr);
}

}  // namespace
}  // namespace accounttest
