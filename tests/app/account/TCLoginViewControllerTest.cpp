/*
 * Drives the sign-in screen in a test window, taps and types as a user would, and checks what is
 * shown, what is stored and what reaches the test server. Tests usually put a remembered sign-in
 * into the user defaults first and then call load(), since the screen reads those values as it
 * loads. The phone form is a second controller, presented in a navigation of its own and reached
 * through phoneScreen(). Most table-driven tests call TearDown() and SetUp() between cases, so
 * that stored values and server requests start afresh; pointers taken in one case must not be used
 * in the next.
 */
#include "app/account/TCLoginViewController.h"

#include <filesystem>
#include <functional>
#include <tuple>
#include <utility>

#include "app/account/TCAccountActions.h"
#include "app/account/TCCountryNumButton.h"
#include "app/account/TCEnterpriseLoginViewController.h"
#include "app/account/TCRegisterViewController.h"
#include "app/account/TCResetPWDViewController.h"
#include "app/infra/TCServiceSettings.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/media/png_codec.h"
#include "platform/services/image_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/renderer.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/pixels.h"

namespace accounttest {
namespace {

using confserver::Reply;

// The sign-in screen as the shell holds it: the root of the sign-in window's navigation.
class LoginScreenTest : public AccountScreenTest {
 protected:
  // Call it before load() to shape a launch, or before restoreRememberedSignIn() to shape a return
  // to the screen. Type 1 brings up the phone form at load, and type 0 fills the e-mail screen. An
  // empty password is written as an empty string, not left unset, and the signed-in flag is not
  // touched.
  void remember(std::int64_t type, const std::string& id, const std::string& password) {
    NSUserDefaultsTCUserDefaults defaults;
    defaults.setLoginType(type);
    defaults.setLoginId(id);
    defaults.setPassword(password);
  }
  // Builds a new screen and navigation and makes them the window's root. A second call in the same
  // test therefore acts as a next launch over the same stored values. It settles before returning,
  // so a phone form presented at load can be looked up at once.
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
    // A second pass, because views that appeared during the half second have not been laid out by
    // the first.
    window->layoutIfNeeded();
  }
  // Null means that the phone form is not up: nothing is presented, or it is not a navigation, or
  // the navigation is empty or starts with another class. Tests rely on that to assert its
  // absence. The pointer is not an owning one, so fetch it again after a dismissal, a load() or a
  // fixture reset.
  TCLoginByPhoneViewController* phoneScreen() const {
    auto* presented = dynamic_cast<platform::NavigationController*>(driver.presentedController());
    if (!presented || presented->viewControllers().empty()) return nullptr;
    return dynamic_cast<TCLoginByPhoneViewController*>(presented->viewControllers().front().get());
  }
  void TearDown() override {
    // The registration opener is installed through a static call and would otherwise outlast the
    // test that set it.
    TCAccountActions::installOpenRegistration(nullptr);
    login.reset();
    AccountScreenTest::TearDown();
  }
  // A second owner of the loaded screen besides the test's own pointer and the navigation. A test
  // that expects the screen to be destroyed must reset this one too.
  std::shared_ptr<TCLoginViewController> login;
};

TEST_F(LoginScreenTest, FirstLaunchShowsEmptyFieldsAndADisabledLoginButton) {
  auto screen = load();
  EXPECT_EQ(screen->textFieldID()->text(), "");
  EXPECT_EQ(screen->textFieldPassword()->text(), "");
  EXPECT_FALSE(screen->btnLogin()->isEnabled());
  EXPECT_EQ(phoneScreen(), nullptr);
  // The button leaves 74 points of the view's width free in total, whatever the window's size.
  EXPECT_EQ(screen->btnLogin()->frame().width(), screen->view()->bounds().width() - 74);
  EXPECT_EQ(screen->btnLogin()->frame().height(), 44);
  // Half of the 44 point height, which makes both ends of the button full half circles.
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
  // Checked straight after the tap, before the main loop is run to take in the reply; waiting
  // first could let the overlay go.
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"登录中"});
  ASSERT_TRUE(waitFor([] { return NSUserDefaultsTCUserDefaults().isLogin(); }));
  const auto sent = server->requestsTo(kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  // The button shows "+86", but the request carries the country code without the plus sign.
  EXPECT_EQ(sent[0].json()["countryCode"], "86");
  EXPECT_EQ(sent[0].json()["userName"], account.mobile);
  NSUserDefaultsTCUserDefaults defaults;
  EXPECT_EQ(defaults.loginId(), account.mobile);
  EXPECT_EQ(defaults.password(), account.password);
  EXPECT_EQ(defaults.loginType(), 1);
  EXPECT_EQ(loginSeen, std::vector<bool>{true});
  EXPECT_TRUE(overlayTexts().empty());
}

// A sign-in reply past what a user record needs, and one that trickles a byte at a time, each
// end as a failed request does: the network text, the overlay gone, nothing stored; the first
// dropped by the client before the service has sent a sixth of it, the second at the request's
// deadline (shortened here). A sign-in after either succeeds.
TEST_F(LoginScreenTest, ASignInReplyTooLargeOrTricklingFailsAsAFailedRequestAndTheNextSignsIn) {
  // This client is shared by the process, so a deadline set on it affects later requests of other
  // tests as well.
  auto& transport = *HttpUtil::sharedHttpUtil().manager();
  // Puts the default deadline back when the test's scope ends, including when a failed ASSERT
  // returns early from the middle of a case.
  struct DefaultDeadlineAfter {
    platform::HttpClient& client;
    ~DefaultDeadlineAfter() { client.setDefaultDeadline(platform::HttpClient::kDefaultDeadline); }
  } restore{transport};
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::size_t mostSent;  // of the reply's body
  };
  const nlohmann::json record = {{"userId", std::to_string(account.userId)}, {"selfName", account.selfName}};
  // 30 shifted left by 20 bits is 31,457,280 bytes. The limit of a sixth, used below, is 5,242,880
  // bytes.
  const std::size_t huge = 30u << 20;
  const std::vector<Case> cases = {
      {"30 MB of a user record",
       [&] {
         auto padded = record;
         padded["pad"] = std::string(huge, ' ');
         // Two replies are queued: the padded one for the first attempt and the plain record for
         // the retry at the end of the case.
         server->script("POST", kLoginPath,
                        {Reply::json({{"status", 0}, {"result", padded}}), Reply::json({{"status", 0}, {"result", record}})});
         // Pieces of 262,144 bytes with no pause between them, so this case ends by the size of
         // the reply and not by slowness.
         server->paceReplies(kLoginPath, "", 256u << 10, 0ms);
       },
       huge / 6},
      {"a byte every 100 ms",
       [&] {
         // At one byte every 100 ms, about 15 bytes can leave before 1500 ms have passed, far
         // below the 200 allowed for this case.
         transport.setDefaultDeadline(1500ms);
         server->paceReplies(kLoginPath, "", 1, 100ms);
       },
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    remember(1, account.mobile, account.password);
    load();
    auto* phone = phoneScreen();
    ASSERT_NE(phone, nullptr);
    window->layoutIfNeeded();
    ASSERT_TRUE(driver.tap(phone->btnLogin()));
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{"登录中"});
    // Only a hang ends this wait: the failure comes at the bound, or at the deadline.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return driver.alert() != nullptr; }, 60s))
        << "still waiting for the reply";
    advance(0.5);
    EXPECT_EQ(alertMessage(), kNetworkTrouble);
    EXPECT_TRUE(overlayTexts().empty());
    EXPECT_FALSE(NSUserDefaultsTCUserDefaults().isLogin());
    EXPECT_FALSE(store().object("userId").has_value());
    // The count of bytes sent may still grow while the server is writing, so the body has to end
    // before the count is compared.
    ASSERT_TRUE(server->waitForPacedBodiesToEnd(kLoginPath, 30s));
    EXPECT_LT(server->requestsTo(kLoginPath).at(0).pacedBodySent, c.mostSent);

    // The retry has to run under the ordinary deadline, not the shortened one of the trickling
    // case.
    transport.setDefaultDeadline(platform::HttpClient::kDefaultDeadline);
    ASSERT_TRUE(driver.choose("确定"));
    advance(0.5);
    ASSERT_TRUE(driver.tap(phone->btnLogin()));
    ASSERT_TRUE(waitFor([] { return NSUserDefaultsTCUserDefaults().isLogin(); }));
    // One failed request and one retry. A larger number would mean that the client had repeated
    // the failed sign-in by itself.
    EXPECT_EQ(server->requestsTo(kLoginPath).size(), 2u);
    EXPECT_EQ(store().string("userId"), std::to_string(account.userId));
    // Clears the stored sign-in and the server's request list for the next case. SetUp() must
    // follow even after the last case, because the test framework runs TearDown() once more when
    // the test ends.
    TearDown();
    SetUp();
  }
}

// The two forms share one remembered sign-in, and its type decides which of them may use it. With
// type 0 no phone form is presented at load, and one opened by hand starts empty rather than with
// the e-mail address.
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

// Brought back by a sign-out, the screen offers what is remembered then (a password changed
// since included), for an e-mail sign-in; another remembered type leaves the fields alone.
TEST_F(LoginScreenTest, RestoringOffersWhatIsRememberedNowForAnEmailSignIn) {
  struct Case {
    std::int64_t type;
    std::string id, password;
    std::string shownId, shownPassword;
    bool enabled;
  };
  // The second row shows that an empty remembered password replaces the typed one and turns the
  // button off. In the third row the remembered type is 1, so the typed values stay and the button
  // remains enabled.
  const std::vector<Case> cases = {
      {0, "who@tvbox.cn", "changed-2", "who@tvbox.cn", "changed-2", true},
      {0, "who@tvbox.cn", "", "who@tvbox.cn", "", false},
      {1, "13900000009", "730264", "typed@tvbox.cn", "typed-3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Type 0 is stored before each load so that the e-mail screen comes up without a phone form
    // over it. The case's own values are stored later, once the fields hold typed text.
    remember(0, "who@tvbox.cn", "secret-1");
    auto screen = load();
    ASSERT_TRUE(driver.replaceText(screen->textFieldID(), "typed@tvbox.cn"));
    ASSERT_TRUE(driver.replaceText(screen->textFieldPassword(), "typed-3"));
    remember(c.type, c.id, c.password);
    screen->restoreRememberedSignIn();
    EXPECT_EQ(screen->textFieldID()->text(), c.shownId);
    EXPECT_EQ(screen->textFieldPassword()->text(), c.shownPassword);
    EXPECT_EQ(screen->btnLogin()->isEnabled(), c.enabled);
    // This loop does not reset the fixture, so the keyboard focus is taken from the old screen by
    // hand before the next case loads another.
    if (auto* f = platform::Responder::currentFirstResponder()) f->forceResignFirstResponder();
  }
}

// A sign-in by SMS code remembers a placeholder password, which the service refuses: the
// forms leave the password empty then (the number stays), and the placeholder stays stored
// for the box's conference entry. Only the placeholder now configured is hidden.
TEST_F(LoginScreenTest, TheSmsPlaceholderIsNeverOfferedAsThePassword) {
  // An unset placeholderSetting leaves the default placeholder in force. What is offered is the
  // remembered password, or an empty string if that password equals the placeholder in force.
  struct Case {
    const char* what;
    std::int64_t type;
    std::string id;
    std::optional<std::string> placeholderSetting;
    std::string remembered, offered;
  };
  const std::vector<Case> cases = {
      {"phone, default placeholder", 1, "13900000009", std::nullopt, "730264", ""},
      {"phone, configured placeholder", 1, "13900000009", "111222", "111222", ""},
      {"phone, a real password equal to the default one", 1, "13900000009", "111222", "730264", "730264"},
      {"e-mail type left by a later attempt", 0, "who@tvbox.cn", std::nullopt, "730264", ""},
      {"phone, a real password", 1, "13900000009", std::nullopt, "secret-1", "secret-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must be stored before load(), because the form decides while loading whether the remembered
    // password is the placeholder.
    if (c.placeholderSetting) store().set(TCServiceSettings::kSmsPlaceholderPasswordKey, platform::PlistValue(*c.placeholderSetting));
    remember(c.type, c.id, c.remembered);
    auto screen = load();
    TCLoginViewController* form = screen.get();
    if (c.type == 1) {
      // The phone form's class derives from the e-mail screen's class, so the same checks below
      // can run on either one through this pointer.
      form = phoneScreen();
      ASSERT_NE(form, nullptr) << "presented at load";
    }
    EXPECT_EQ(form->textFieldID()->text(), c.id);
    EXPECT_EQ(form->textFieldPassword()->text(), c.offered);
    // The account is filled in every case, so the password alone decides here whether the button
    // is enabled.
    EXPECT_EQ(form->btnLogin()->isEnabled(), !c.offered.empty());
    // A sign-out brings the e-mail screen back with the same rule.
    if (c.type == 0) {
      // Text is typed first so that the restore has something to replace; with a field already
      // empty, the check could not tell clearing from doing nothing.
      ASSERT_TRUE(driver.replaceText(screen->textFieldPassword(), "typed-3"));
      screen->restoreRememberedSignIn();
      EXPECT_EQ(screen->textFieldPassword()->text(), c.offered);
    }
    EXPECT_EQ(NSUserDefaultsTCUserDefaults().password(), c.remembered) << "what is stored stays";
    TearDown();
    SetUp();
  }
}

// A form offers a remembered sign-in of its own type only with an account it would send: the
// service refuses a domain account as a mobile number or an e-mail address.
TEST_F(LoginScreenTest, ARememberedAccountTheFormWouldRefuseIsNotOffered) {
  struct Case {
    std::int64_t type;
    std::string id;
    bool offered;
  };
  // The phone form takes the number and refuses "alice". The e-mail form takes the address and
  // refuses both "alice" and a bare number.
  const std::vector<Case> cases = {
      {1, "13900000009", true},
      {1, "alice", false},
      {0, "who@tvbox.cn", true},
      {0, "alice", false},
      {0, "13900000009", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.id);
    remember(c.type, c.id, "secret-1");
    auto screen = load();
    TCLoginViewController* form = screen.get();
    if (c.type == 1) {
      form = phoneScreen();
      ASSERT_NE(form, nullptr) << "the phone form still comes at launch";
    }
    EXPECT_EQ(form->textFieldID()->text(), c.offered ? c.id : "");
    // The password is held back together with a refused account, so the form does not show a
    // password without the account it belongs to.
    EXPECT_EQ(form->textFieldPassword()->text(), c.offered ? "secret-1" : "");
    EXPECT_EQ(form->btnLogin()->isEnabled(), c.offered);
    if (c.type == 0) {
      // Brought back by a sign-out, the e-mail form keeps what it held rather than take it.
      ASSERT_TRUE(driver.replaceText(screen->textFieldID(), "typed@tvbox.cn"));
      ASSERT_TRUE(driver.replaceText(screen->textFieldPassword(), "typed-3"));
      screen->restoreRememberedSignIn();
      EXPECT_EQ(screen->textFieldID()->text(), c.offered ? c.id : "typed@tvbox.cn");
      EXPECT_EQ(screen->textFieldPassword()->text(), c.offered ? "secret-1" : "typed-3");
    }
    TearDown();
    SetUp();
  }
}

// Last signed in by phone, the user signs in by "企" with a domain account, then signs out:
// the phone form that comes back, and the one of the next launch, hold no domain account.
TEST_F(LoginScreenTest, AfterAnEnterpriseSignInThePhoneFormHoldsNoDomainAccount) {
  remember(1, account.mobile, account.password);
  auto screen = load();
  ASSERT_NE(phoneScreen(), nullptr);
  // The remembered type 1 has already presented the phone form, which has to be closed before the
  // enterprise flow can be presented from the same screen.
  phoneScreen()->actionCancel();
  settle();
  ASSERT_EQ(phoneScreen(), nullptr);
  screen->actionLoginTypeEnt();
  settle();
  auto* flow = dynamic_cast<platform::NavigationController*>(driver.presentedController());
  ASSERT_NE(flow, nullptr);
  auto enterprise = std::dynamic_pointer_cast<TCEnterpriseLoginViewController>(flow->viewControllers().front());
  ASSERT_NE(enterprise, nullptr);
  window->layoutIfNeeded();
  ASSERT_TRUE(driver.type(enterprise->textFieldDomin(), "acme"));
  ASSERT_TRUE(driver.type(enterprise->textFieldID(), "alice"));
  ASSERT_TRUE(driver.type(enterprise->textFieldPassword(), account.password));
  ASSERT_TRUE(driver.tap(enterprise->btnLogin()));
  ASSERT_TRUE(waitFor([] { return NSUserDefaultsTCUserDefaults().isLogin(); }));
  // The enterprise sign-in has replaced the remembered account with the domain account, while the
  // remembered type is still the phone one. That mismatch is what the forms have to cope with
  // after the sign-out.
  ASSERT_EQ(NSUserDefaultsTCUserDefaults().loginId(), "alice");
  // Drops the test's own hold on the enterprise screen, so that it does not keep the screen alive
  // after the flow is dismissed.
  enterprise.reset();

  // The sign-out as the shell makes it: what was presented closes, and the sign-in screen
  // restores the remembered sign-in as at a launch.
  nav->dismissViewController(false);
  settle();
  screen->restoreRememberedSignIn();
  screen->showRemenberdLoginType();
  settle();
  auto checkForms = [&](const char* when) {
    SCOPED_TRACE(when);
    // Reads the member and not the local pointer, because the second call comes after load() has
    // replaced the screen.
    EXPECT_NE(login->textFieldID()->text(), "alice");
    auto* phone = phoneScreen();
    ASSERT_NE(phone, nullptr) << "the phone type is still remembered";
    EXPECT_EQ(phone->textFieldID()->text(), "");
    EXPECT_EQ(phone->textFieldPassword()->text(), "");
    EXPECT_FALSE(phone->btnLogin()->isEnabled());
  };
  checkForms("after the sign-out");
  load();
  checkForms("at the next launch");
}

// Both inputs are stopped on the client. An alert names the problem and the request count stays at
// zero, although the attempted login type has already been written.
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
    // Puts the focus in the password field, so that the keyboard's Done key acts for that field.
    // In the case without a password the login button is disabled, and Done is the way to submit.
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
  // Waits for the exact failure text, because an overlay is already up with the progress text
  // while the request runs.
  ASSERT_TRUE(waitFor([&] { return overlayTexts() == std::vector<std::string>{"输入的账号与密码不匹配"}; }));
  NSUserDefaultsTCUserDefaults defaults;
  EXPECT_EQ(defaults.loginType(), 1);
  EXPECT_FALSE(defaults.loginId().has_value()) << "id and password are stored only after a success";
  EXPECT_FALSE(defaults.isLogin());
}

TEST_F(LoginScreenTest, AnUnregisteredEmailOffersRegistrationInItsOwnNavigation) {
  // Registration is opened through an installed hook, which must be in place before the alert's
  // choice is made. The fixture's TearDown() removes it again.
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
    // Starts editing before each round, since the check that the taps end editing means nothing
    // unless the keyboard was up.
    ASSERT_TRUE(driver.tap(screen->textFieldID()));
    driver.tap(screen->avatorImgView(), taps);
    EXPECT_FALSE(driver.isKeyboardUp()) << taps << " taps end editing";
    EXPECT_EQ(driver.navigationStack().size(), 1u);
  }
  // A copy of the stored values taken before the chooser opens, to show that opening it writes
  // nothing.
  const auto before = store().dictionaryRepresentation();
  driver.tap(screen->avatorImgView(), 3);
  advance(0.5);
  ASSERT_EQ(driver.navigationStack().size(), 2u);
  EXPECT_EQ(driver.navigationStack().back()->className(), "TCChoseServerViewController");
  EXPECT_EQ(store().dictionaryRepresentation(), before);
}

// True when `c` is the theme's main colour (within rounding of the drawing).
bool isMainColour(platform::Image::Rgba c) {
  const auto m = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  auto near = [](int a, double b) { return std::abs(a - static_cast<int>(b * 255 + 0.5)) <= 2; };
  return near(c.r, m.r) && near(c.g, m.g) && near(c.b, m.b) && c.a == 255;
}

TEST_F(LoginScreenTest, AStoredAvatarAddressReloadsTheHiddenScreensPictureWithARing) {
  // With a picture left in the cache, the single request expected below might not be made.
  platform::ImageLoader::shared().clearCache();
  auto screen = load();
  const auto placeholder = TCResourceImage::imageNamed("Login_default_avator");
  EXPECT_EQ(screen->avatorImgView()->image(), placeholder);
  // The sign-in screen is hidden under the registration flow while the profile changes.
  screen->actionRegister();
  settle();
  // Storing the address is the only trigger; the test makes no call on the screen, which has to
  // notice the change by itself while covered.
  NSUserDefaultsTCUserDefaults().setIcon_url(platform::PlistValue(server->baseUrl() + "/static/avatar/10001.png"));
  ASSERT_TRUE(waitFor([&] { return screen->avatorImgView()->image() != placeholder; }));
  EXPECT_TRUE(screen->avatorImgView()->clipsToBounds());
  EXPECT_EQ(screen->avatorImgView()->layer().borderColor, TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  EXPECT_EQ(server->requestsTo("/static/avatar/10001.png").size(), 1u);

  // An address nobody answers at keeps the placeholder without a ring.
  NSUserDefaultsTCUserDefaults().setIcon_url(platform::PlistValue(std::string("http://127.0.0.1:1/avatar.png")));
  // No main loop runs between the change and this check, so the old picture and its ring must go
  // at once and not when the load ends.
  EXPECT_EQ(screen->avatorImgView()->image(), placeholder) << "the placeholder while it loads";
  EXPECT_FALSE(screen->avatorImgView()->clipsToBounds());
  // Gives the failed load time to report, so that the same checks also cover the state after the
  // failure.
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(screen->avatorImgView()->image(), placeholder);
  EXPECT_FALSE(screen->avatorImgView()->clipsToBounds());
  EXPECT_EQ(screen->avatorImgView()->layer().borderColor, platform::Color::clear());
}

TEST_F(LoginScreenTest, APictureArrivingAfterTheScreenIsGoneTouchesNothing) {
  platform::ImageLoader::shared().clearCache();
  NSUserDefaultsTCUserDefaults().setIcon_url(platform::PlistValue(server->baseUrl() + "/static/avatar/7.png"));
  auto screen = load();
  std::weak_ptr<platform::ImageView> avatar = screen->avatorImgView();
  std::weak_ptr<TCLoginViewController> weak = screen;
  // The screen is held by this pointer, by the fixture and by the navigation, which the window
  // holds as well. All of these must let go before the weak pointer can expire.
  screen.reset();
  login.reset();
  nav.reset();
  window->setRootViewController(std::make_shared<TCBaseViewController>());
  settle();
  EXPECT_TRUE(weak.expired());
  // Shows that the picture had really been requested. The loop then runs on, so that a late
  // completion can be delivered with the screen already gone.
  ASSERT_TRUE(server->waitForRequests(1, duvtest::kHangDeadline));
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(300));
}

TEST_F(LoginScreenTest, TheBarIsTransparentHereAndStandardOnTheScreensPushedFromHere) {
  auto screen = load();
  auto bar = nav->navigationBar();
  EXPECT_TRUE(bar->isTranslucent());
  // A clear colour is a value set on the bar, whereas no value at all means the standard
  // background. The checks below keep the two apart.
  EXPECT_EQ(bar->customBackgroundColor(), platform::Color::clear());
  EXPECT_FALSE(bar->showsShadowLine());
  screen->actionChoseServer();
  settle();
  EXPECT_FALSE(bar->customBackgroundColor().has_value());
  EXPECT_TRUE(bar->showsShadowLine());
  nav->popViewController(false);
  settle();
  // Coming back must make the bar transparent again, since the pushed screen has reset the same
  // bar.
  EXPECT_EQ(bar->customBackgroundColor(), platform::Color::clear());

  screen->actionChangeLoginType();
  settle();
  auto* phoneNav = dynamic_cast<platform::NavigationController*>(driver.presentedController());
  ASSERT_NE(phoneNav, nullptr);
  EXPECT_FALSE(phoneNav->navigationBar()->customBackgroundColor().has_value()) << "the phone screen's bar is standard";
  EXPECT_TRUE(phoneNav->navigationBar()->showsShadowLine());
}

TEST_F(LoginScreenTest, EnterpriseAndResetChoicesOpenTheirScreensInTheirOwnNavigation) {
  // An empty choice means that the screen opens directly, with no alert to answer. resetBy is
  // compared just for the reset screens, where 0 stands for the phone choice and 1 for the e-mail
  // choice.
  struct Case {
    std::function<void(TCLoginViewController&)> act;
    std::string choice;
    std::string rootClass;
    std::uint64_t resetBy;
  };
  const std::vector<Case> cases = {
      {[](TCLoginViewController& s) { s.actionLoginTypeEnt(); }, "", "TCEnterpriseLoginViewController", 0},
      {[](TCLoginViewController& s) { s.actionResetPWD(); }, "手机找回", "TCResetPWDViewController", 0},
      {[](TCLoginViewController& s) { s.actionResetPWD(); }, "邮箱找回", "TCResetPWDViewController", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rootClass + " " + c.choice);
    auto screen = load();
    c.act(*screen);
    if (!c.choice.empty()) {
      ASSERT_NE(driver.alert(), nullptr);
      EXPECT_EQ(driver.alert()->alertTitle(), std::optional<std::string>("选择找回方式!"));
      ASSERT_TRUE(driver.choose(c.choice));
    }
    settle();
    auto* presented = dynamic_cast<platform::NavigationController*>(driver.presentedController());
    ASSERT_NE(presented, nullptr);
    auto root = presented->viewControllers().front();
    EXPECT_EQ(root->className(), c.rootClass);
    if (auto* reset = dynamic_cast<TCResetPWDViewController*>(root.get())) {
      EXPECT_EQ(reset->resetBy(), c.resetBy);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(LoginScreenTest, TheRenderedScreenShowsTheRoundAvatarAndTheLoginButtonInTheMainColour) {
  platform::ImageLoader::shared().clearCache();
  NSUserDefaultsTCUserDefaults().setIcon_url(platform::PlistValue(server->baseUrl() + "/static/avatar/10001.png"));
  remember(0, account.loginId, account.password);
  auto screen = load();
  // Clipping is turned on together with the downloaded picture and its ring; the placeholder has
  // neither. Waiting for it ensures that the rendering shows the final avatar.
  ASSERT_TRUE(waitFor([&] { return screen->avatorImgView()->clipsToBounds(); }));
  window->layoutIfNeeded();
  // The process id keeps test processes running side by side from overwriting each other's
  // picture.
  const auto path = std::filesystem::temp_directory_path() / ("login-shot-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(platform::png::writeFile(platform::render(*window), path.string()));
  const auto shot = platform::png::readFile(path.string());
  std::filesystem::remove(path);
  ASSERT_TRUE(shot.has_value());

  // Converts a point of the view to window coordinates, which a null target stands for, and reads
  // that pixel of the saved picture with the fractions cut off.
  auto at = [&](const std::shared_ptr<platform::View>& v, platform::Point p) {
    const auto w = v->convertPointToView(p, nullptr);
    return shot->pixel(static_cast<int>(w.x), static_cast<int>(w.y));
  };
  const auto login = screen->btnLogin();
  // Eight points from the left edge at mid height lies inside the rounded end of the button and
  // away from its centre.
  EXPECT_TRUE(isMainColour(at(login, {8, login->bounds().height() / 2}))) << "the login button";
  const auto avatar = screen->avatorImgView();
  const double side = avatar->bounds().width();
  EXPECT_TRUE(isMainColour(at(avatar, {side / 2, 1.5}))) << "the ring at the top";
  EXPECT_TRUE(isMainColour(at(avatar, {1.5, side / 2}))) << "the ring at the left";
  // A corner point lies farther from the centre than the radius. With a side of 80, for instance,
  // it is about 53.7 points away against a radius of 40, so the background must show through.
  EXPECT_EQ(at(avatar, {2, 2}), (platform::Image::Rgba{255, 255, 255, 255})) << "a corner outside the circle";
  EXPECT_FALSE(isMainColour(at(avatar, {side / 2, side / 2}))) << "the picture inside the ring";
}

// The clear button is drawn in the field being edited while it holds text, and in no other;
// a tap on it empties the field, and the login button follows as it does for typing.
TEST_F(LoginScreenTest, TheEditedFieldShowsItsClearButtonWhichEmptiesItAndDisablesLogin) {
  auto screen = load();
  const auto id = screen->textFieldID(), password = screen->textFieldPassword();
  ASSERT_TRUE(driver.type(id, "ada@tvbox.cn"));
  ASSERT_TRUE(driver.type(password, "secret99"));
  ASSERT_TRUE(screen->btnLogin()->isEnabled());
  // The disc's pixels where each field's button stands, in the picture saved as PNG.
  const auto discs = [&] {
    window->layoutIfNeeded();
    const auto path = std::filesystem::temp_directory_path() / ("clear-shot-" + std::to_string(::getpid()) + ".png");
    EXPECT_TRUE(platform::png::writeFile(platform::render(*window), path.string()));
    const auto shot = platform::png::readFile(path.string());
    std::filesystem::remove(path);
    // Pixels per point, needed because the button's rectangle is in window points while the
    // counting is done on the picture.
    const double scale = shot->pixelWidth() / window->bounds().width();
    const auto at = [&](const std::shared_ptr<platform::TextField>& f) {
      return duvtest::countLike(*shot, f->convertRectToView(f->clearButtonRect(), nullptr), scale,
                                platform::TextField::clearButtonColor());
    };
    return std::pair<int, int>{at(id), at(password)};
  };
  const int disc = 100;  // of the ~150 square points a disc covers, at the picture's scale
  // The password was typed last, so that field has the focus and should be the one showing a
  // button.
  auto [onId, onPassword] = discs();
  EXPECT_EQ(onId, 0) << "the account field is not being edited";
  EXPECT_GT(onPassword, disc);

  ASSERT_TRUE(driver.tap(id));
  std::tie(onId, onPassword) = discs();
  EXPECT_GT(onId, disc);
  EXPECT_EQ(onPassword, 0);

  ASSERT_TRUE(tapClearButton(id));
  EXPECT_EQ(id->text(), "");
  EXPECT_EQ(password->text(), "secret99");
  EXPECT_FALSE(screen->btnLogin()->isEnabled()) << "its editing-changed action ran";
  // The field is still being edited, so the missing button below is due to the empty text and not
  // to a lost focus.
  EXPECT_TRUE(id->isEditing());
  std::tie(onId, onPassword) = discs();
  EXPECT_EQ(onId, 0) << "no text, no button";
}

// How many pixels of the window's picture change when `takeAway` runs (`putBack` undoes it):
// what the thing taken away draws where it stands.
int inkOf(platform::Window& window, const std::function<void()>& takeAway, const std::function<void()>& putBack) {
  window.layoutIfNeeded();
  const platform::Image with = platform::render(window);
  takeAway();
  window.layoutIfNeeded();
  const platform::Image without = platform::render(window);
  putBack();
  window.layoutIfNeeded();
  int changed = 0;
  for (int y = 0; y < with.pixelHeight(); ++y) {
    for (int x = 0; x < with.pixelWidth(); ++x) changed += with.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
  }
  return changed;
}

// A first-time user sees every picture of the sign-in screen: the header's placeholder
// avatar, the icons in the rows' margin and the phone sign-in button's icon on its disc.
TEST_F(LoginScreenTest, EveryPictureOfTheFirstScreenIsDrawn) {
  platform::ImageLoader::shared().clearCache();
  auto screen = load();
  ASSERT_TRUE(waitFor([&] { return screen->avatorImgView()->image() != nullptr; })) << "the placeholder avatar";

  struct Picture {
    std::string what;
    std::shared_ptr<platform::Button> button;  // its image is taken away, or else the view is
    std::shared_ptr<platform::View> view;
  };
  std::vector<Picture> pictures{{"the header's avatar", nullptr, screen->avatorImgView()}};
  auto phone = std::dynamic_pointer_cast<platform::Button>(driver.findByIdentifier("login_type_phone"));
  ASSERT_TRUE(phone);
  // The button is given twice: once to have its image removed, and once as the view whose position
  // is checked at the end.
  pictures.push_back({"the phone sign-in button's icon", phone, phone});
  for (const auto& field : {screen->textFieldID(), screen->textFieldPassword()}) {
    // The row's icon: the button left of its field.
    for (const auto& v : field->superview()->subviews()) {
      auto icon = std::dynamic_pointer_cast<platform::Button>(v);
      // An icon counts for the row if its right edge is at or before the field's left edge; this
      // leaves out buttons that stand over the field or to its right.
      if (icon && v->frame().maxX() <= field->frame().minX()) {
        pictures.push_back({"the icon of the row of " + field->placeholder(), icon, icon});
      }
    }
  }
  // The avatar, the phone button and two row icons. The check also guards the loops below, which
  // would pass without testing a row icon if none had been found.
  ASSERT_EQ(pictures.size(), 4u) << "one icon in each row";
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.what);
    std::shared_ptr<const platform::Image> image;
    const double alpha = p.view->alpha();
    auto takeAway = [&] {
      if (!p.button) return p.view->setAlpha(0);
      // Only the image is removed, so the button's disc stays in both pictures and the difference
      // measures the icon alone. The image is kept here for putBack to set again.
      image = p.button->imageForState(platform::ControlState::Normal);
      p.button->setImageForState(nullptr, platform::ControlState::Normal);
    };
    auto putBack = [&] {
      if (!p.button) return p.view->setAlpha(alpha);
      p.button->setImageForState(image, platform::ControlState::Normal);
    };
    // More than 40 pixels have to change, so an image that is set but draws nothing, or next to
    // nothing, fails.
    EXPECT_GT(inkOf(*window, takeAway, putBack), 40);
  }
  // The row icons stand in the margin left of the fields, clear of the screen's edge.
  for (std::size_t i = 2; i < pictures.size(); ++i) {
    EXPECT_GT(pictures[i].view->frame().width(), 0);
    EXPECT_GE(pictures[i].view->frameInWindow().minX(), 8);
  }
}

}  // namespace
}  // namespace accounttest
