/*
 * Drives the enterprise sign-in form, which asks for a site, an account and a password, against a
 * fake service. It checks when the login button is enabled, how the typed site and the domain
 * suffix form the address sent, and what is stored after a success or kept after a failure. It
 * also follows the password reset choices to the screen they open. The form is presented over the
 * home screen in its own navigation controller, which the fixture holds together with the form.
 */
#include "app/account/TCEnterpriseLoginViewController.h"

#include "app/account/TCResetPWDViewController.h"
#include "app/infra/TCServiceSettings.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/ui/label.h"
#include "tests/app/account/account_screen_fixture.h"

namespace accounttest {
namespace {

using confserver::Reply;

// The enterprise sign-in as the sign-in screen opens it: presented in a navigation
// controller of its own.
class EnterpriseLoginTest : public AccountScreenTest {
 protected:
  std::shared_ptr<TCEnterpriseLoginViewController> open() {
    screen = std::make_shared<TCEnterpriseLoginViewController>();
    flow = std::make_shared<platform::NavigationController>(screen);
    home->presentViewController(flow, false, {});
    window->layoutIfNeeded();
    advance(0.5);
    return screen;
  }
  // The fixture's own references go first, so that they do not keep the form and its navigation
  // controller alive while the base class takes its part down.
  void TearDown() override {
    screen.reset();
    flow.reset();
    AccountScreenTest::TearDown();
  }
  // Gives nothing both when no site is stored and when the stored value is not text.
  std::optional<std::string> storedSite() const {
    const auto v = NSUserDefaultsTCUserDefaults().userLoginSite();
    const std::string* s = v ? v->string() : nullptr;
    return s ? std::optional<std::string>(*s) : std::nullopt;
  }
  std::shared_ptr<TCEnterpriseLoginViewController> screen;
  std::shared_ptr<platform::NavigationController> flow;
};

// Login is enabled when all three fields hold text after an edit, and disabled again as soon as
// one is emptied. The site counts the same whether it was remembered or typed.
TEST_F(EnterpriseLoginTest, TheRememberedSiteIsShownAndLoginWaitsForAnEditThatFillsAllThree) {
  NSUserDefaultsTCUserDefaults defaults;
  defaults.setUserLoginSite(platform::PlistValue(std::string("acme")));
  // Stored to show two things: the password field still opens empty, and the first letter typed
  // there empties the stored password, while typing an account leaves it alone.
  defaults.setPassword(std::string("remembered-pw"));
  auto s = open();
  EXPECT_EQ(s->title(), "登录");
  EXPECT_EQ(s->textFieldDomin()->text(), "acme");
  EXPECT_EQ(s->textFieldID()->text(), "");
  EXPECT_EQ(s->textFieldPassword()->text(), "");
  auto suffix = std::dynamic_pointer_cast<platform::Label>(s->textFieldDomin()->rightView());
  ASSERT_NE(suffix, nullptr);
  EXPECT_EQ(suffix->text(), TCServiceSettings::kDefaultEnterpriseDomainSuffix);
  EXPECT_FALSE(s->btnLogin()->isEnabled());
  EXPECT_EQ(s->btnLogin()->frame().width(), s->view()->bounds().width() - 74);
  EXPECT_EQ(s->btnLogin()->frame().height(), 44);
  // Half the height of 44, which makes both ends of the button half circles.
  EXPECT_EQ(s->btnLogin()->layer().cornerRadius, 22);

  ASSERT_TRUE(driver.type(s->textFieldID(), "alice"));
  EXPECT_FALSE(s->btnLogin()->isEnabled()) << "no password yet";
  EXPECT_EQ(defaults.password(), "remembered-pw") << "only a password edit forgets it";
  ASSERT_TRUE(driver.type(s->textFieldPassword(), "p"));
  EXPECT_TRUE(s->btnLogin()->isEnabled());
  EXPECT_EQ(defaults.password(), "") << "typing a password empties the stored one at once";
  // Four backspaces for the four letters of the remembered site.
  ASSERT_TRUE(driver.type(s->textFieldDomin(), "\b\b\b\b"));
  EXPECT_FALSE(s->btnLogin()->isEnabled()) << "the site emptied by typing";
  ASSERT_TRUE(driver.type(s->textFieldDomin(), "b"));
  EXPECT_TRUE(s->btnLogin()->isEnabled());
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(EnterpriseLoginTest, ASuccessSendsTheSiteAddressAndRemembersTheSiteAccountAndPassword) {
  // A suffix in the settings replaces the default one. It brings its own leading dot, so "acme"
  // becomes "acme.corp.example.cn" by plain joining.
  store().set(TCServiceSettings::kEnterpriseDomainSuffixKey, platform::PlistValue(std::string(".corp.example.cn")));
  auto s = open();
  ASSERT_TRUE(driver.type(s->textFieldDomin(), "acme"));
  ASSERT_TRUE(driver.type(s->textFieldID(), "alice"));
  ASSERT_TRUE(driver.type(s->textFieldPassword(), account.password));
  ASSERT_TRUE(driver.tap(s->btnLogin()));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"登录中"});
  EXPECT_FALSE(storedSite().has_value()) << "stored only after a success";
  ASSERT_TRUE(waitFor([] { return NSUserDefaultsTCUserDefaults().isLogin(); }));
  const auto sent = server->requestsTo(kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  const auto body = sent[0].json();
  EXPECT_EQ(body["siteUrl"], "acme.corp.example.cn");
  EXPECT_EQ(body["userName"], "alice");
  EXPECT_EQ(body["password"], account.password);
  // The form has no input for these four, yet they have to be in the body as empty texts, not be
  // left out.
  for (const char* key : {"countryCode", "appkey", "other", "from"}) EXPECT_EQ(body[key], "") << key;
  NSUserDefaultsTCUserDefaults defaults;
  EXPECT_EQ(storedSite(), "acme") << "without the suffix";
  EXPECT_EQ(defaults.loginId(), "alice");
  EXPECT_EQ(defaults.password(), account.password);
  EXPECT_TRUE(overlayTexts().empty());
  EXPECT_EQ(driver.presentedController(), flow.get()) << "the screen itself is not dismissed";
}

// The done key goes past the disabled button but not past the password check. An empty password is
// refused with an alert before a request is made, while an empty site or account is let through.
// With no site, the address sent is the bare suffix.
TEST_F(EnterpriseLoginTest, KeyboardDoneSignsInEvenWhenDisabled) {
  struct Case {
    std::string site, account, password;
    std::string alert;    // the refusal shown, empty when the request goes out
    std::string siteUrl;  // what the request carries
  };
  const std::string suffix = TCServiceSettings::kDefaultEnterpriseDomainSuffix;
  const std::vector<Case> cases = {
      {"acme", "alice", "", "请输入密码", ""},
      {"", "", "secret-1", "", suffix},
      {"", "alice", "secret-1", "", suffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site + "/" + c.account + "/" + c.password);
    auto s = open();
    if (!c.site.empty()) {
      ASSERT_TRUE(driver.type(s->textFieldDomin(), c.site));
    }
    if (!c.account.empty()) {
      ASSERT_TRUE(driver.type(s->textFieldID(), c.account));
    }
    ASSERT_TRUE(driver.type(s->textFieldPassword(), c.password));
    EXPECT_FALSE(s->btnLogin()->isEnabled());
    ASSERT_TRUE(driver.tapKeyboardDone());
    if (!c.alert.empty()) {
      EXPECT_EQ(alertMessage(), c.alert);
      EXPECT_EQ(server->requestCount(), 0u);
    } else {
      ASSERT_TRUE(waitForRequests(1));
      // How the service answers these sign-ins does not matter here. The wait only lets the reply
      // arrive, which ends the progress overlay, before the fixture is taken down.
      ASSERT_TRUE(waitFor([&] { return overlayTexts() != std::vector<std::string>{"登录中"}; }));
      const auto sent = server->requestsTo(kLoginPath);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].json()["siteUrl"], c.siteUrl);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(EnterpriseLoginTest, AFailureKeepsTheFormAndStoresNothing) {
  server->reply("POST", kLoginPath, Reply::json({{"status", 50402}}));
  auto s = open();
  ASSERT_TRUE(driver.type(s->textFieldDomin(), "acme"));
  ASSERT_TRUE(driver.type(s->textFieldID(), "alice"));
  ASSERT_TRUE(driver.type(s->textFieldPassword(), "wrong-pw"));
  ASSERT_TRUE(driver.tap(s->btnLogin()));
  // This refusal replaces the progress overlay with another overlay; it is not an alert, so the
  // form stays usable beneath it.
  ASSERT_TRUE(waitFor([&] { return overlayTexts() == std::vector<std::string>{"输入的账号与密码不匹配"}; }));
  EXPECT_FALSE(storedSite().has_value());
  EXPECT_FALSE(NSUserDefaultsTCUserDefaults().loginId().has_value());
  EXPECT_FALSE(NSUserDefaultsTCUserDefaults().isLogin());
  EXPECT_EQ(s->textFieldDomin()->text(), "acme");
  EXPECT_EQ(s->textFieldPassword()->text(), "wrong-pw");
}

// The choice reaches the request screen as its resetBy() value: 0 for the phone, 1 for e-mail.
TEST_F(EnterpriseLoginTest, ResetChoicesOpenTheRequestScreenOfTheirKindAndCancelCloses) {
  for (std::uint64_t kind : {0u, 1u}) {
    SCOPED_TRACE(kind);
    auto s = open();
    ASSERT_TRUE(driver.tap(button("忘记密码?")));
    ASSERT_NE(driver.alert(), nullptr);
    EXPECT_EQ(driver.alert()->alertTitle(), std::optional<std::string>("选择找回方式!"));
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"手机找回", "邮箱找回", "取消"}));
    ASSERT_TRUE(driver.choose(kind == 0 ? "手机找回" : "邮箱找回"));
    advance(0.5);
    // The reset screens come in a further navigation controller presented over this one, with the
    // request screen at its root.
    auto* reset = dynamic_cast<platform::NavigationController*>(flow->presentedViewController());
    ASSERT_NE(reset, nullptr);
    auto* request = dynamic_cast<TCResetPWDViewController*>(reset->viewControllers().front().get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->resetBy(), kind);
    TearDown();
    SetUp();
  }
  // With no alert open, the cancel button found here is the form's own, and it closes the whole
  // presented flow.
  open();
  ASSERT_TRUE(driver.tap(button("取消")));
  advance(0.5);
  EXPECT_EQ(driver.presentedController(), nullptr);
}

}  // namespace
}  // namespace accounttest
