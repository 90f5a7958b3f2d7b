/*
 * Checks the form that asks for a password reset, in its phone kind (0) and its mail kind (1).
 * open presents the form in a flow of its own; the tests then type, tap the send button, answer
 * the alert if one comes up, and compare the posted body with the screen pushed next. A phone
 * number has to be confirmed in an alert before it is posted, while a mail address is posted
 * straight away. Tests that loop over several inputs tear the fixture down and set it up again
 * between them, so the next input meets a new form.
 */
#include "app/account/TCResetPWDViewController.h"

#include "app/account/CountryCodeViewController.h"
#include "app/account/TCAccountActions.h"
#include "app/account/TCCountryNumButton.h"
#include "app/account/TCMailVerifyViewController.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "app/account/TCRegisterViewController.h"
#include "app/uikit/TCUITableView.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"
#include "tests/app/account/account_screen_fixture.h"

namespace accounttest {
namespace {

using confserver::Reply;

// The reset request as a sign-in screen opens it: the root of a navigation controller
// presented over the sign-in screen.
class ResetRequestTest : public AccountScreenTest {
 protected:
  // The kind is set before the form is presented, since it decides which row and button text
  // appear. The form is also kept in the screen member, which rowFields reads, so open has to run
  // before rowFields.
  std::shared_ptr<TCResetPWDViewController> open(std::uint64_t kind) {
    screen = std::make_shared<TCResetPWDViewController>();
    screen->setResetBy(kind);
    flow = std::make_shared<platform::NavigationController>(screen);
    home->presentViewController(flow, false, {});
    window->layoutIfNeeded();
    advance(0.5);
    return screen;
  }
  // The opener is installed through a static call and would outlive the test that set it, so it is
  // cleared here for the tests that follow.
  void TearDown() override {
    TCAccountActions::installOpenRegistration(nullptr);
    screen.reset();
    flow.reset();
    AccountScreenTest::TearDown();
  }
  // The fields placed in the form's rows.
  std::vector<platform::TextField*> rowFields() {
    // Looks at the direct subviews of each cell and skips rows for which the table gives no cell.
    // The pointers belong to the cells, so they are for use while the table still holds them.
    std::vector<platform::TextField*> out;
    auto table = screen->tableViewMain();
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
      auto cell = table->cellForRowAtIndexPath({0, row});
      if (!cell) continue;
      for (const auto& v : cell->contentView()->subviews()) {
        if (auto* f = dynamic_cast<platform::TextField*>(v.get())) out.push_back(f);
      }
    }
    return out;
  }
  std::shared_ptr<TCResetPWDViewController> screen;
  std::shared_ptr<platform::NavigationController> flow;
};

TEST_F(ResetRequestTest, EachKindShowsItsOneRowAndADisabledSendButton) {
  struct Case {
    std::uint64_t kind;
    std::string placeholder, send;
  };
  for (const auto& c : std::vector<Case>{{0, "输入你账号绑定的手机号", "发送验证短信"}, {1, "输入你账号绑定的邮箱", "发送验证邮件"}}) {
    SCOPED_TRACE(c.kind);
    auto s = open(c.kind);
    EXPECT_EQ(s->title(), "找回密码");
    const auto rows = rowFields();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->placeholder(), c.placeholder);
    EXPECT_EQ(s->btnSendResetCode()->titleForState(platform::ControlState::Normal), c.send);
    EXPECT_FALSE(s->btnSendResetCode()->isEnabled());
    // The country button has its default in the mail kind as well, where no row shows it.
    EXPECT_EQ(s->btnCountryNum()->countryNum(), "+86");
    auto shown = c.kind == 0 ? s->textFieldPhone() : s->textFieldMail();
    ASSERT_TRUE(driver.type(shown, "1"));
    EXPECT_TRUE(s->btnSendResetCode()->isEnabled());
    // The backspace removes the single character typed above, which brings the field back to
    // empty.
    ASSERT_TRUE(driver.type(shown, "\b"));
    EXPECT_FALSE(s->btnSendResetCode()->isEnabled()) << "emptied by typing";
    // Rebuilds the fixture for the next kind. The round has to end with SetUp, because the test
    // framework calls TearDown once more after the body.
    TearDown();
    SetUp();
  }
}

TEST_F(ResetRequestTest, ANumberNotAllDigitsIsRefusedWithoutAnAlert) {
  // One number for each sort of stray character: a plus sign, a space and a hyphen.
  for (const std::string number : {"+8613800000000", "138 0000", "138-0000"}) {
    SCOPED_TRACE(number);
    auto s = open(0);
    ASSERT_TRUE(driver.type(s->textFieldPhone(), number));
    ASSERT_TRUE(driver.tap(s->btnSendResetCode()));
    EXPECT_EQ(overlayTexts(), std::vector<std::string>{"手机号格式不正确"});
    // With no alert up, the refusal came before the confirmation step and not after it.
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_EQ(server->requestCount(), 0u);
    TearDown();
    SetUp();
  }
}

TEST_F(ResetRequestTest, AConfirmedNumberIsPostedAndLeadsToTheCodeScreenInResetMode) {
  auto s = open(0);
  ASSERT_TRUE(driver.type(s->textFieldPhone(), account.mobile));
  ASSERT_TRUE(driver.tap(s->btnSendResetCode()));
  ASSERT_NE(driver.alert(), nullptr);
  EXPECT_EQ(alertMessage(), "我们将发送验证码短信到这个号码:+86" + account.mobile);
  ASSERT_TRUE(driver.choose("取消"));
  advance(0.5);
  EXPECT_EQ(server->requestCount(), 0u) << "cancelling the confirmation sends nothing";

  // Tapping the field brings the keyboard back up with Done belonging to this field; the number
  // typed earlier is still there.
  ASSERT_TRUE(driver.tap(s->textFieldPhone()));
  ASSERT_TRUE(driver.tapKeyboardDone()) << "Done sends like the button";
  ASSERT_TRUE(driver.choose("确定"));
  // Read straight after the choice, while the request is still under way; the same overlay must be
  // gone once the code screen is up.
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"发送验证码"});
  ASSERT_TRUE(waitFor([&] { return flow->viewControllers().size() == 2; }));
  const auto sent = server->requestsTo(kResetPath);
  ASSERT_EQ(sent.size(), 1u);
  // The alert shows the code as "+86", but the request and the code screen carry it as "86".
  EXPECT_EQ(sent[0].json(), (nlohmann::json{{"mobile", account.mobile}, {"countryCode", "86"}}));
  auto* verify = dynamic_cast<TCPhoneVerifyViewController*>(flow->viewControllers().back().get());
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->type(), 1u);
  EXPECT_EQ(verify->strPhonenum(), account.mobile);
  EXPECT_EQ(verify->ccodeText(), "86");
  EXPECT_EQ(verify->userId(), std::optional<std::string>("")) << "an empty user id, not the stored one";
  EXPECT_TRUE(overlayTexts().empty());
}

TEST_F(ResetRequestTest, AnotherCountryTravelsInTheMessageTheRequestAndTheCodeScreen) {
  auto s = open(0);
  ASSERT_TRUE(driver.tap(s->btnCountryNum()));
  advance(0.5);
  auto list = std::dynamic_pointer_cast<CountryCodeViewController>(flow->viewControllers().back());
  ASSERT_NE(list, nullptr);
  // Finds the row by its code and not by a fixed position in the list. If "+852" were missing, row
  // would end at the list's size, one past the last entry.
  int row = 0;
  for (; row < static_cast<int>(list->arrDataSource().size()); ++row) {
    if (*list->arrDataSource()[row].find("code")->string() == "+852") break;
  }
  window->layoutIfNeeded();
  ASSERT_TRUE(driver.select(list->tableViewMain(), 0, row));
  advance(0.5);
  // Choosing a country pops the list, which leaves the request form alone in the flow.
  ASSERT_EQ(flow->viewControllers().size(), 1u);
  EXPECT_EQ(s->btnCountryNum()->countryNum(), "+852");
  ASSERT_TRUE(driver.type(s->textFieldPhone(), "51234567"));
  ASSERT_TRUE(driver.tap(s->btnSendResetCode()));
  EXPECT_EQ(alertMessage(), "我们将发送验证码短信到这个号码:+85251234567");
  ASSERT_TRUE(driver.choose("确定"));
  ASSERT_TRUE(waitFor([&] { return flow->viewControllers().size() == 2; }));
  EXPECT_EQ(server->requestsTo(kResetPath).at(0).json()["countryCode"], "852");
  auto* verify = dynamic_cast<TCPhoneVerifyViewController*>(flow->viewControllers().back().get());
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->ccodeText(), "852");
}

TEST_F(ResetRequestTest, AMailResetAsksNoConfirmationAndNamesTheAddressOnTheMailScreen) {
  auto s = open(1);
  // "a@b" has an at sign but no dot in its domain, and it is refused before anything is sent.
  ASSERT_TRUE(driver.type(s->textFieldMail(), "a@b"));
  ASSERT_TRUE(driver.tap(s->btnSendResetCode()));
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"邮箱格式不正确"});
  EXPECT_EQ(server->requestCount(), 0u);
  advance(3.5);

  // Three backspaces take away "a@b", so the field then holds just the account's address.
  ASSERT_TRUE(driver.type(s->textFieldMail(), "\b\b\b" + account.loginId));
  ASSERT_TRUE(driver.tap(s->btnSendResetCode()));
  EXPECT_EQ(driver.alert(), nullptr);
  EXPECT_EQ(overlayTexts(), std::vector<std::string>{"发送中"});
  ASSERT_TRUE(waitFor([&] { return flow->viewControllers().size() == 2; }));
  EXPECT_EQ(server->requestsTo(kResetPath).at(0).json(), (nlohmann::json{{"email", account.loginId}}));
  auto* mail = dynamic_cast<TCMailVerifyViewController*>(flow->viewControllers().back().get());
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->strMail(), account.loginId);
  EXPECT_EQ(mail->labelHiMessage()->text(), "我们已将验证邮件发送到:\n\r" + account.loginId);
}

TEST_F(ResetRequestTest, AnUnknownAddressOffersRegistration) {
  // Needed for the alert's "立即注册" choice to have a registration screen to open.
  TCRegisterViewController::installOpener();
  auto s = open(1);
  ASSERT_TRUE(driver.type(s->textFieldMail(), "nobody@tvbox.cn"));
  ASSERT_TRUE(driver.tap(s->btnSendResetCode()));
  ASSERT_TRUE(waitFor([&] { return driver.alert() != nullptr; }));
  EXPECT_TRUE(overlayTexts().empty());
  const auto buttons = alertButtons();
  ASSERT_NE(std::find(buttons.begin(), buttons.end(), "立即注册"), buttons.end());
  ASSERT_TRUE(driver.choose("立即注册"));
  advance(0.5);
  // Registration is presented over the flow, not pushed into it, so the request form stays beneath
  // with its address intact.
  auto* presented = dynamic_cast<platform::NavigationController*>(flow->presentedViewController());
  ASSERT_NE(presented, nullptr);
  EXPECT_NE(dynamic_cast<TCRegisterViewController*>(presented->viewControllers().front().get()), nullptr);
  EXPECT_EQ(s->textFieldMail()->text(), "nobody@tvbox.cn");
}

TEST_F(ResetRequestTest, AFailedRequestIsShownAndTheFormStays) {
  server->reply("POST", kResetPath, Reply::text("not json", "text/plain", 500));
  auto s = open(0);
  ASSERT_TRUE(driver.type(s->textFieldPhone(), account.mobile));
  ASSERT_TRUE(driver.tap(s->btnSendResetCode()));
  ASSERT_TRUE(driver.choose("确定"));
  // The request reaching the server does not mean its reply was handled; the change of overlay
  // text after it marks that.
  ASSERT_TRUE(waitForRequests(1));
  ASSERT_TRUE(waitFor([&] { return overlayTexts() != std::vector<std::string>{"发送验证码"}; }));
  EXPECT_EQ(flow->viewControllers().size(), 1u);
  EXPECT_EQ(s->textFieldPhone()->text(), account.mobile);
  EXPECT_EQ(alertMessage(), "你的网络连接有问题，检查后再重连…") << "a reply that is not the service's";
  ASSERT_FALSE(alertButtons().empty());
  // The alert is closed first, so that the tap on "取消" below reaches the form.
  ASSERT_TRUE(driver.choose(alertButtons().front()));
  advance(0.5);
  ASSERT_TRUE(driver.tap(button("取消")));
  advance(0.5);
  EXPECT_EQ(driver.presentedController(), nullptr) << "cancel ends the flow";
}

}  // namespace
}  // namespace accounttest
