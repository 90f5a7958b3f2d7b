/*
 * Checks how text fields raise and close the on-screen keyboard, and what Done on the bar above it
 * does. The driver taps a field; as the keyboard comes and goes, notifications reach the fixture's
 * observers, which fill three parallel lists that the first test compares. The other tests give
 * fields a bar through the shared KeyboardManager and count how often the screen's own action
 * runs. Observers and focus live in shared objects, so teardown undoes them, and the class switch
 * is put back within its test.
 */
#include "platform/ui/keyboard.h"

#include <any>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

class KeyboardTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The second field sits 60 points lower: the first spans y 100 to 154, the second 160 to 214.
    // They don't overlap, and both stay above the keyboard's top at 667 - 216 = 451, so the second
    // can be tapped while the keyboard is still up for the first.
    for (auto* f : {&first, &second}) {
      *f = std::make_shared<TextField>(Rect(15, 100 + 60 * (f == &second), 345, 54));
      window->addSubview(*f);
    }
    first->setPlaceholder("手机号");
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification}) {
      NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) {
        heard.push_back(n.name);
        frames.push_back(std::any_cast<Rect>(n.userInfo.at(UIKeyboardFrameEndUserInfoKey)));
        durations.push_back(std::any_cast<double>(n.userInfo.at(UIKeyboardAnimationDurationUserInfoKey)));
      });
    }
  }
  void TearDown() override {
    // Observers go first: their lambdas hold this, and the resignation below would otherwise add a
    // hide notification to the lists.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (auto* f = Responder::currentFirstResponder()) f->resignFirstResponder();
    UiTest::TearDown();
  }

  std::shared_ptr<TextField> first, second;
  std::vector<std::string> heard;
  std::vector<Rect> frames;
  std::vector<double> durations;
};

TEST_F(KeyboardTest, FieldsPostTheKeyboardsFrameAndDurationAsTheyTakeAndLeaveIt) {
  EXPECT_FALSE(driver.isKeyboardUp());
  ASSERT_TRUE(driver.tap(first));
  EXPECT_TRUE(driver.isKeyboardUp());
  ASSERT_TRUE(first->resignFirstResponder());
  EXPECT_FALSE(driver.isKeyboardUp());
  EXPECT_EQ(heard, (std::vector<std::string>{UIKeyboardWillShowNotification, UIKeyboardWillHideNotification}));
  for (const auto& f : frames) EXPECT_EQ(f, Rect(0, 667 - 216, 375, 216));
  for (double d : durations) EXPECT_DOUBLE_EQ(d, 0.25);
  EXPECT_FALSE(driver.tapKeyboardDone()) << "no keyboard to close";
}

TEST_F(KeyboardTest, DoneRunsTheScreensActionOrElseClosesTheKeyboard) {
  int doneRuns = 0;
  auto bar = KeyboardManager::shared().addToolbar(first, true, false, [&] { ++doneRuns; });
  KeyboardManager::shared().addToolbar(second, false, true);
  EXPECT_EQ(first->inputAccessoryView(), bar);
  EXPECT_TRUE(bar->isPreviousEnabled());
  EXPECT_FALSE(bar->isNextEnabled());
  EXPECT_EQ(bar->title(), "手机号");

  struct Case {
    std::shared_ptr<TextField> field;
    // Running total of doneRuns after this row, not the row's own count: the second field has no
    // action, so it stays at 1.
    int runs;
    bool upAfterDone;
  };
  for (const auto& c : std::vector<Case>{{first, 1, true}, {second, 1, false}}) {
    ASSERT_TRUE(driver.tap(c.field));
    ASSERT_TRUE(driver.tapKeyboardDone());
    EXPECT_EQ(doneRuns, c.runs);
    EXPECT_EQ(driver.isKeyboardUp(), c.upAfterDone);
  }
}

// A screen class whose bar is switched off: Done there only closes the keyboard, whatever
// bar the field was given; other screens keep theirs.
TEST_F(KeyboardTest, ScreensOfAClassWithTheBarSwitchedOffShowNone) {
  class Home : public ViewController {
   public:
    std::string className() const override { return "KeyboardTestHome"; }
  };
  auto home = std::make_shared<Home>();
  auto other = std::make_shared<ViewController>();
  auto& keyboard = KeyboardManager::shared();
  int doneRuns = 0;
  auto inHome = std::make_shared<TextField>(Rect(15, 300, 345, 54));
  auto inOther = std::make_shared<TextField>(Rect(15, 400, 345, 54));
  home->view()->addSubview(inHome);
  other->view()->addSubview(inOther);
  window->addSubview(home->view());
  window->addSubview(other->view());
  home->view()->setFrame(Rect(0, 0, 375, 360));
  other->view()->setFrame(Rect(0, 360, 375, 300));
  // In window coordinates the field now spans 380 to 434, inside the other screen's 360 to 660 and
  // above the keyboard. At its first y of 400 it would lie outside its 300-point-high view.
  inOther->setFrame(Rect(15, 20, 345, 54));
  for (const auto& f : {inHome, inOther}) keyboard.addToolbar(f, false, false, [&] { ++doneRuns; });

  keyboard.setToolbarDisabledInClass("KeyboardTestHome", true);
  EXPECT_TRUE(keyboard.isToolbarDisabledInClass("KeyboardTestHome"));
  EXPECT_EQ(keyboard.shownToolbarOf(*inHome), nullptr);
  EXPECT_NE(keyboard.shownToolbarOf(*inOther), nullptr);
  ASSERT_TRUE(driver.tap(inHome));
  ASSERT_TRUE(driver.tapKeyboardDone());
  EXPECT_EQ(doneRuns, 0);
  EXPECT_FALSE(driver.isKeyboardUp()) << "closed as by a field without a bar";
  ASSERT_TRUE(driver.tap(inOther));
  ASSERT_TRUE(driver.tapKeyboardDone());
  EXPECT_EQ(doneRuns, 1);

  // The bar was withheld, not removed, so switching the class back on shows the same object the
  // field still holds.
  keyboard.setToolbarDisabledInClass("KeyboardTestHome", false);
  EXPECT_EQ(keyboard.shownToolbarOf(*inHome), inHome->inputAccessoryView());
  inOther->resignFirstResponder();
}

}  // namespace
}  // namespace platform::testing
