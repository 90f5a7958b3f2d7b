#include "app/account/TCLoginViewController.h"

#include "app/account/TCAccountActions.h"
#include "app/account/TCCountryNumButton.h"
#include "app/account/TCRegisterViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/ui/image_view.h"
#include "tests/app/account/account_screen_fixture.h"

namespace accounttest {
namespace {

using confserver::Reply;

constexpr const char* kLoginPath = "/rest/user/login/loginAccount";

// The sign-in screen as the shell holds it: the root of the sign-in window's navigation.
class LoginScreenTest : public AccountScreenTest {
 protected:
  void remember(std::int64_t type, const std::string& id, const std::string& password) {
    NSUserDefaultsTCUserDefaults defaults;
    defaults.setLoginType(type);
    defaults.setLoginId(id);
    defaults.setPassword(password);
  }
  std::shared_ptr<TCLoginViewController> load() {
    login = std::make_shared<TCLoginViewController>();
    nav = std::make_shared<platform::NavigationController>(login);
    window->setRootViewController(nav);
    settle();
    return login;
  }
  // Lets views load, presentations finish and layout catch up.
  void settle() {
    window->layoutIfNeeded();
    advance(0.5);
    window->layoutIfNeeded();
  }
  TCLoginByPhoneViewController* phoneScreen() const {
    auto* presented = dynamic_cast<platform::NavigationController*>(driver.presentedController());
    if (!presented || presented->viewControllers().empty()) return nullptr;
    return dynamic_cast<TCLoginByPhoneViewController*>(presented->viewControllers().front().get());
  }
  void TearDown() override {
    TCAccountActions::installOpenRegistration(nullptr);
    login.reset();
    AccountScreenTest::TearDown();
  }
  std::shared_ptr<TCLoginViewController> login;
};

TEST_F(LoginScreenTest, FirstLaunchShowsEmptyFieldsAndADisabledLoginButton) {
  auto screen = load();
  EXPECT_EQ(screen->textFieldID()->text(), "");
  EXPECT_EQ(screen->textFieldPassword()->text(), "");
  EXPECT_FALSE(screen->btnLogin()->isEnabled());
  EXPECT_EQ(phoneScreen(), nullptr);
  EXPECT_EQ(screen->btnLogin()->frame().width(), screen->view()->bounds().width() - 74);
  EXPECT_EQ(screen->btnLogin()->frame().height(), 44);
  EXPECT_EQ(screen->btnLogin()->layer().cornerRadius, 22);
  EXPECT_FALSE(screen->avatorImgView()->clipsToBounds()) << "the placeholder avatar, no ring";
}

TEST_F(LoginScreenTest, RememberedPhoneSignInOpensThePhoneScreenAndTheDemoAccountSignsIn) {
  remember(1, account.mobile, account.password);
  load();
  auto* phone = phoneScreen();
  ASSERT_NE(phone, nullptr) << "presented at load";
  EXPECT_EQ(phone->textFieldID()->text(), account.mobile);
  EXPECT_EQ(phone->textFieldPassword()->text(), account.password);
  EXPECT_EQ(phone->btnCountryNum()->countryNum(), "+86");
  window->layoutIfNeeded();
  ASSERT_TRUE(driver.tap(phone->btnLogin()));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"登录中"});
  ASSERT_TRUE(waitFor([] { return NSUserDefaultsTCUserDefaults().isLogin(); }));
  const auto sent = server->requestsTo(kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["countryCode"], "86");
  EXPECT_EQ(sent[0].json()["userName"], account.mobile);
  NSUserDefaultsTCUserDefaults defaults;
  EXPECT_EQ(defaults.loginId(), account.mobile);
  EXPECT_EQ(defaults.password(), account.password);
  EXPECT_EQ(defaults.loginType(), 1);
  EXPECT_EQ(loginSeen, std::vector<bool>{true});
  EXPECT_TRUE(overlayTexts().empty());
}

TEST_F(LoginScreenTest, RememberedEmailFillsTheEmailScreenAndThePhoneScreenStartsEmpty) {
  remember(0, "who@tvbox.cn", "secret-1");
  auto screen = load();
  EXPECT_EQ(screen->textFieldID()->text(), "who@tvbox.cn");
  EXPECT_EQ(screen->textFieldPassword()->text(), "secret-1");
  EXPECT_TRUE(screen->btnLogin()->isEnabled());
  EXPECT_EQ(phoneScreen(), nullptr);
  ASSERT_TRUE(driver.tap(driver.findByIdentifier("login_type_phone")));
  settle();
  auto* phone = phoneScreen();
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(phone->textFieldID()->text(), "");
  EXPECT_EQ(phone->textFieldPassword()->text(), "");
}

TEST_F(LoginScreenTest, InputTheServiceRefusesIsShownAndNothingIsSent) {
  struct Case {
    bool phone;
    std::string account, password, alert;
  };
  const std::vector<Case> cases = {
      {false, "who@tvbox.cn", "", "请输入密码"},
      {true, "13a", "secret-1", "手机号格式不正确"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    auto screen = load();
    TCLoginViewController* target = screen.get();
    if (c.phone) {
      screen->actionChangeLoginType();
      settle();
      target = phoneScreen();
      ASSERT_NE(target, nullptr);
    }
    window->layoutIfNeeded();
    ASSERT_TRUE(driver.type(target->textFieldID(), c.account));
    if (!c.password.empty()) {
      ASSERT_TRUE(driver.type(target->textFieldPassword(), c.password));
    }
    ASSERT_TRUE(driver.tap(target->textFieldPassword()));
    ASSERT_TRUE(driver.tapKeyboardDone()) << "Done signs in even with the button disabled";
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(alertMessage(), c.alert);
    EXPECT_EQ(server->requestCount(), 0u);
    EXPECT_EQ(NSUserDefaultsTCUserDefaults().loginType(), c.phone ? 1 : 0) << "the type is remembered first";
    TearDown();
    SetUp();
  }
}

TEST_F(LoginScreenTest, AFailedPhoneSignInStillRemembersThePhoneType) {
  load()->actionChangeLoginType();
  settle();
  auto* phone = phoneScreen();
  ASSERT_NE(phone, nullptr);
  window->layoutIfNeeded();
  ASSERT_TRUE(driver.type(phone->textFieldID(), account.mobile));
  ASSERT_TRUE(driver.type(phone->textFieldPassword(), "wrong-pw"));
  ASSERT_TRUE(driver.tap(phone->btnLogin()));
  ASSERT_TRUE(waitFor([&] { return overlayTexts() == std::vector<std::string>{"输入的账号与密码不匹配"}; }));
  NSUserDefaultsTCUserDefaults defaults;
  EXPECT_EQ(defaults.loginType(), 1);
  EXPECT_FALSE(defaults.loginId().has_value()) << "id and password are stored only after a success";
  EXPECT_FALSE(defaults.isLogin());
}

TEST_F(LoginScreenTest, AnUnregisteredEmailOffersRegistrationInItsOwnNavigation) {
  TCRegisterViewController::installOpener();
  server->reply("POST", kLoginPath, Reply::json({{"status", 50411}}));
  auto screen = load();
  ASSERT_TRUE(driver.type(screen->textFieldID(), "new@tvbox.cn"));
  ASSERT_TRUE(driver.type(screen->textFieldPassword(), "secret-1"));
  ASSERT_TRUE(driver.tap(screen->btnLogin()));
  ASSERT_TRUE(waitFor([&] { return driver.alert() != nullptr; }));
  EXPECT_EQ(alertMessage(), "邮箱地址未注册，重新输入");
  ASSERT_TRUE(driver.choose("立即注册"));
  advance(0.5);
  auto* presented = dynamic_cast<platform::NavigationController*>(driver.presentedController());
  ASSERT_NE(presented, nullptr);
  EXPECT_NE(dynamic_cast<TCRegisterViewController*>(presented->viewControllers().front().get()), nullptr);
}

TEST_F(LoginScreenTest, OnlyThreeTapsOnTheAvatarOpenTheServerChooser) {
  auto screen = load();
  for (int taps : {1, 2}) {
    ASSERT_TRUE(driver.tap(screen->textFieldID()));
    driver.tap(screen->avatorImgView(), taps);
    EXPECT_FALSE(driver.isKeyboardUp()) << taps << " taps end editing";
    EXPECT_EQ(driver.navigationStack().size(), 1u);
  }
  const auto before = store().dictionaryRepresentation();
  driver.tap(screen->avatorImgView(), 3);
  advance(0.5);
  ASSERT_EQ(driver.navigationStack().size(), 2u);
  EXPECT_EQ(driver.navigationStack().back()->className(), "TCChoseServerViewController");
  EXPECT_EQ(store().dictionaryRepresentation(), before);
}

}  // namespace
}  // namespace accounttest
