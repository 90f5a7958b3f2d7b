/*
 * Drives the name-change screen through its field, its finish button and the keyboard's done key,
 * against a fake service. The fixture stores a signed-in demo user and counts change
 * notifications; a test opens the screen over the profile, types a name, and runs the main loop
 * until the reply's effects appear in the settings, the overlays and the navigation stack. The
 * delayed pop after a success is checked by moving time on with advance().
 */
#include "app/account/TCChangeUserNameViewController.h"

#include "app/uikit/TCAppearance.h"
#include "app/uikit/TCThemeHelper.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/bar_button_item.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

using confserver::Reply;

class ChangeNameTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    storeSignedInDemo();
    // The observer captures this, so TearDown has to remove it before the fixture object goes.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kUserPropertyChangeNotification, [this](const platform::Notification&) { ++notified; });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Both appearances are shared by the whole process; the clear-button test changes one of them,
    // and the next test's bar would inherit it.
    TCAppearance::shared().reset();
    platform::NavigationBar::setAppearance({});
    AccountScreenTest::TearDown();
  }
  std::shared_ptr<TCChangeUserNameViewController> open() {
    return pushFromProfile(std::make_shared<TCChangeUserNameViewController>());
  }
  // Replaces the field's text by typing.
  void retype(TCChangeUserNameViewController& s, const std::string& text) {
    // One backspace for each byte, so at least one for each character: a Chinese name of three
    // characters and 9 bytes gets 9.
    std::string keys(s.textFieldID()->text().size(), '\b');
    ASSERT_TRUE(driver.type(s.textFieldID(), keys + text));
  }
  int notified = 0;
};

// Length counts characters, not bytes: "会" has 3 bytes and still fails the minimum of 2. Blanks,
// tabs and line breaks at the ends are trimmed before the check, while a blank inside the name is
// refused.
TEST_F(ChangeNameTest, TheNameRuleAfterTrimming) {
  struct Case {
    std::string typed;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"A", false},
      {"会", false},
      {std::string(21, 'a'), false},
      {"会议 室", false},
      {"a.b", false},
      {"", false},
      {"ab", true},
      {std::string(20, 'a'), true},
      {"会议室", true},
      {"张三_li-4", true},
      {"  会议室A  ", true},
      {"\n会议室B\t", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto s = open();
    retype(*s, c.typed);
    ASSERT_TRUE(driver.tap(driver.findByText("完成")));
    if (c.valid) {
      EXPECT_EQ(overlayTexts(), std::vector<std::string>{"提交中..."});
      ASSERT_TRUE(waitForRequests(1));
    } else {
      EXPECT_EQ(overlayTexts(), std::vector<std::string>{"不允许包含非法字符且长度在2-20位"});
      EXPECT_EQ(s->textFieldID()->text(), c.typed) << "the field keeps what was typed";
      // Gives a request sent by mistake the time to reach the server before the count is read.
      platform::MainLoop::shared().runFor(std::chrono::milliseconds(20));
      EXPECT_EQ(server->requestCount(), 0u);
    }
    // Each case gets a fresh server and navigation stack, so the request count starts at 0. The
    // last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(ChangeNameTest, ATrimmedNameIsSentStoredAnnouncedOnceAndTheScreenPopsASecondLater) {
  auto s = open();
  EXPECT_EQ(s->title(), "修改姓名");
  EXPECT_EQ(s->textFieldID()->text(), account.selfName);
  EXPECT_TRUE(driver.isKeyboardUp()) << "the keyboard opens with the screen";
  retype(*s, "  会议室A  ");
  ASSERT_TRUE(driver.tapKeyboardDone());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return overlayTexts() == std::vector<std::string>{"提交中...", "修改成功"}; }, duvtest::kHangDeadline));
  const auto sent = server->requestsTo(kInfoPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["name"], "会议室A");
  EXPECT_EQ(sent[0].json()["userId"], std::to_string(account.userId));
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().nameText(), "会议室A");
  EXPECT_EQ(notified, 1);
  // The pop is due one second after the success: at 0.9 the screen is still on top, at 1.1 it has
  // gone, and by 1.6 the success overlay has gone too.
  advance(0.9);
  EXPECT_EQ(nav->topViewController(), s);
  advance(0.2);
  EXPECT_EQ(nav->topViewController(), home);
  advance(0.5);
  EXPECT_TRUE(overlayTexts().empty());
}

// A name the service gave with a NUL in it shows only up to the NUL, and the rest is out of
// the caret's reach: the clear button empties the whole of it, so a new name can be typed.
TEST_F(ChangeNameTest, TheClearButtonEmptiesANameCutAtANulSoANewOneCanBeTyped) {
  // The explicit length of 7 (3 + 1 + 3 bytes) keeps the NUL and what follows; without it the
  // string would end after the first character.
  store().set("name", platform::PlistValue(std::string("甲\0乙", 7)));
  // The signed-in side's opaque bar, which the field shows below.
  TCThemeHelper::sharedGTThemeHelper().updateSysTheme();
  TCAppearance::shared().applyTo(*nav->navigationBar());
  nav->navigationBar()->setTranslucent(false);
  auto s = open();
  auto field = s->textFieldID();
  ASSERT_TRUE(field->isEditing());
  EXPECT_EQ(field->displayText(), "甲");
  ASSERT_TRUE(field->isClearButtonVisible()) << "shown while the field is edited and holds text";
  ASSERT_TRUE(tapClearButton(field));
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(field->isClearButtonVisible());
  ASSERT_TRUE(driver.type(field, "乙丙"));
  ASSERT_TRUE(driver.tap(driver.findByText("完成")));
  ASSERT_TRUE(waitForRequests(1));
  EXPECT_EQ(server->requestsTo(kInfoPath).at(0).json()["name"], "乙丙");
}

TEST_F(ChangeNameTest, TheUnchangedNameIsSentToo) {
  auto s = open();
  ASSERT_TRUE(driver.tap(driver.findByText("完成")));
  ASSERT_TRUE(waitForRequests(1));
  EXPECT_EQ(server->requestsTo(kInfoPath).at(0).json()["name"], account.selfName);
}

TEST_F(ChangeNameTest, AFailureKeepsTheOldNameAndLeavesNoOverlay) {
  server->reply("POST", kInfoPath, Reply::text("down", "text/plain", 500));
  auto s = open();
  retype(*s, "新名字");
  ASSERT_TRUE(driver.tap(driver.findByText("完成")));
  ASSERT_TRUE(waitFor([&] { return driver.alert() != nullptr; }));
  EXPECT_EQ(alertMessage(), "朗越服务器出了小问题，等等再试…");
  EXPECT_TRUE(overlayTexts().empty());
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().nameText(), account.selfName);
  EXPECT_EQ(notified, 0);
  // Twice the delay of the pop after a success, so a pop started in spite of the failure would
  // show here.
  advance(2);
  EXPECT_EQ(nav->topViewController(), s);
}

TEST_F(ChangeNameTest, ANameAcceptedAfterTheScreenWentIsStillStored) {
  auto s = open();
  retype(*s, "会议室B");
  ASSERT_TRUE(driver.tap(driver.findByText("完成")));
  // Back before the reply came.
  std::weak_ptr<TCChangeUserNameViewController> gone = s;
  // The stack and the test both let go of the screen, and the expired pointer proves that the
  // pending request does not keep it alive. Storing and announcing the name therefore cannot
  // depend on the screen.
  nav->popViewController(false);
  s.reset();
  ASSERT_TRUE(gone.expired());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return NSUserDefaultsTCUserDefaults().nameText() == "会议室B"; }, duvtest::kHangDeadline));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(nav->topViewController(), home);
}

TEST_F(ChangeNameTest, TheDelayedPopLeavesAScreenOpenedMeanwhileAlone) {
  auto s = open();
  ASSERT_TRUE(driver.tap(driver.findByText("完成")));
  // Once the change is announced the delayed pop is pending, so the screen pushed next is on top
  // when it falls due.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return NSUserDefaultsTCUserDefaults().nameText() == account.selfName && notified == 1; },
      duvtest::kHangDeadline));
  auto other = std::make_shared<TCBaseViewController>();
  nav->pushViewController(other, false);
  advance(1.5);
  EXPECT_EQ(nav->topViewController(), other);
  EXPECT_EQ(nav->viewControllers().size(), 3u);
}

}  // namespace
}  // namespace accounttest
