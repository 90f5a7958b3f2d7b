/*
 * Drives alerts, action sheets, progress overlays and toasts through the test driver, as a person
 * would see and tap them. The alert tests follow a choice from the tapped button to its handler or
 * delegate, and check when the alert leaves the screen and when its objects are freed. The overlay
 * tests move the loop's clock by hand with advance, so delays are checked just before and exactly
 * at their end. All of them start from a sample screen at the window's root.
 */
#include "platform/ui/alert_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/text_field.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

// Puts a sample screen at the window's root, which gives the alerts something to be presented from
// and to cover.
class AlertTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<SampleScreen>();
    window->setRootViewController(screen);
  }
  std::shared_ptr<SampleScreen> screen;
};

TEST_F(AlertTest, TappedButtonClosesTheAlertAndRunsItsHandler) {
  std::vector<std::string> ran;
  auto alert = AlertController::make("Leave meeting?", "Others stay in it.");
  alert->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel, [&](AlertAction&) { ran.push_back("cancel"); }));
  alert->addAction(AlertAction::make("Leave", AlertActionStyle::Destructive, [&](AlertAction& a) {
    // Records the title of the action passed in, so the list also shows that the handler received
    // its own action.
    ran.push_back(a.title());
    EXPECT_EQ(driver.alert(), nullptr);  // already closed when the handler runs
  }));
  // The refused action is not added, which addAction tells by returning false.
  EXPECT_FALSE(alert->addAction(AlertAction::make("Close", AlertActionStyle::Cancel)));  // one cancel only
  ASSERT_TRUE(screen->presentViewController(alert, true));
  EXPECT_EQ(driver.alert(), alert);
  EXPECT_NE(driver.findByText("Others stay in it."), nullptr);
  EXPECT_FALSE(driver.tap(screen->go));  // the alert covers the screen
  // No button has this title, so nothing is chosen and the alert stays up for the next choice.
  EXPECT_FALSE(driver.choose("Stay"));
  ASSERT_TRUE(driver.choose("Leave"));
  // Exactly one entry: the cancel handler must not run when another button is chosen.
  EXPECT_EQ(ran, std::vector<std::string>{"Leave"});
  EXPECT_EQ(driver.presentedController(), nullptr);
  EXPECT_EQ(driver.findByText("Leave"), nullptr);
}

TEST_F(AlertTest, ActionSheetShowsCancelLastAndClosingInCodeRunsNoHandler) {
  bool ran = false;
  auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
  sheet->addAction(AlertAction::make("Cancel", AlertActionStyle::Cancel, [&](AlertAction&) { ran = true; }));
  sheet->addAction(AlertAction::make("Camera", AlertActionStyle::Default, [&](AlertAction&) { ran = true; }));
  sheet->addAction(AlertAction::make("Photos", AlertActionStyle::Default, [&](AlertAction&) { ran = true; }));
  std::vector<std::string> order;
  // Cancel was added first but is shown last; the other two keep the order in which they were
  // added.
  for (auto& a : sheet->shownActions()) order.push_back(a->title());
  EXPECT_EQ(order, (std::vector<std::string>{"Camera", "Photos", "Cancel"}));
  sheet->addTextFieldWithConfigurationHandler();  // sheets have no fields
  EXPECT_TRUE(sheet->textFields().empty());
  ASSERT_TRUE(screen->presentViewController(sheet, false));
  // Closes the sheet without choosing a button, so none of the three handlers may set the flag.
  sheet->dismissWithoutAction(false);
  EXPECT_FALSE(ran);
  EXPECT_EQ(driver.alert(), nullptr);
}

// Keeps clicks and dismissals in separate lists, because an alert closed in code reports a
// dismissal without a click.
class AlertRecorder : public AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView& a, int i) override {
    clicked.push_back(i);
    // An alert without a text field gives null here, and the text typed earlier is left as it was.
    if (auto f = a.textFieldAtIndex(0)) typed = f->text();
  }
  void alertViewDidDismissWithButtonIndex(AlertView&, int i) override { dismissed.push_back(i); }
  std::vector<int> clicked, dismissed;
  std::string typed;
};

TEST_F(AlertTest, OlderAlertReportsButtonIndexesAndItsTextField) {
  auto rec = std::make_shared<AlertRecorder>();
  // The cancel button takes index 0 and the others follow, so OK is 1 here.
  auto alert = std::make_shared<AlertView>("Rename", "", rec, "Cancel", std::vector<std::string>{"OK"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  ASSERT_TRUE(alert->show());
  EXPECT_TRUE(alert->isVisible());
  ASSERT_TRUE(driver.type(alert->textFieldAtIndex(0), "Room 4"));
  ASSERT_TRUE(driver.choose("OK"));
  EXPECT_EQ(rec->clicked, std::vector<int>{1});
  EXPECT_EQ(rec->typed, "Room 4");
  EXPECT_FALSE(alert->isVisible());

  // Without a cancel button the cancel index is -1 and OK moves to index 0.
  auto second = std::make_shared<AlertView>("Busy", "Try later", rec, std::nullopt, std::vector<std::string>{"OK"});
  EXPECT_EQ(second->cancelButtonIndex(), -1);
  ASSERT_TRUE(second->show());
  second->dismissWithClickedButtonIndexAnimated(0, false);
  EXPECT_EQ(rec->clicked, std::vector<int>{1});  // closing in code is no click
  // The recorder is shared by both alerts: 1 is the OK of the first, 0 the dismissal of the
  // second.
  EXPECT_EQ(rec->dismissed, (std::vector<int>{1, 0}));
  EXPECT_EQ(driver.alert(), nullptr);
}

TEST_F(AlertTest, OlderAlertLivesWhileShownAndGoesWhenAnsweredOrWithTheApplication) {
  auto rec = std::make_shared<AlertRecorder>();
  auto alert = std::make_shared<AlertView>("Busy", "Try later", rec, "Cancel", std::vector<std::string>{"OK"});
  // Weak pointers watch the alert and its controller without keeping them alive, so the checks see
  // only what the platform itself holds.
  std::weak_ptr<AlertView> weakAlert = alert;
  ASSERT_TRUE(alert->show());
  std::weak_ptr<AlertController> weakController = alert->controller();
  // Gives up the test's only strong pointer; from here the alert lives by being shown.
  alert.reset();
  ASSERT_FALSE(weakAlert.expired()) << "the shown alert keeps itself";
  ASSERT_TRUE(driver.choose("OK"));
  EXPECT_EQ(rec->clicked, std::vector<int>{1});
  // Release is checked after the presentation time has passed, not at the moment of the choice.
  driver.wait(ViewController::kPresentDuration);
  EXPECT_TRUE(weakController.expired()) << "answered, the alert and its window go";
  EXPECT_TRUE(weakAlert.expired());

  // The second round leaves the alert unanswered, to check that it does not outlive the
  // application.
  alert = std::make_shared<AlertView>("Busy", "Try later", rec, "Cancel", std::vector<std::string>{"OK"});
  weakAlert = alert;
  ASSERT_TRUE(alert->show());
  weakController = alert->controller();
  alert.reset();
  // Left on screen: the alert and its controller go with the application.
  window.reset();
  screen.reset();
  // The loop and the application are both reset before the weak pointers are checked, so neither
  // still holds on to the alert.
  MainLoop::shared().reset();
  Application::shared().reset();
  EXPECT_TRUE(weakController.expired());
  EXPECT_TRUE(weakAlert.expired());
}

// A window above the key one (the sign-in window over the main window) does not hide an
// alert: it has a window of its own above all others, which takes every touch until the
// alert is answered.
TEST_F(AlertTest, OlderAlertShowsAboveEveryWindowAndTakesTheTouchesUntilAnswered) {
  auto signIn = std::make_shared<Window>();
  // One step below the status bar's level. The window is shown with setHidden and not made key, so
  // the main window stays the key one, as checked below.
  signIn->setWindowLevel(WindowLevel::StatusBar - 1);
  auto front = std::make_shared<SampleScreen>();
  signIn->setRootViewController(front);
  signIn->setHidden(false);
  ASSERT_TRUE(window->isKeyWindow());

  auto rec = std::make_shared<AlertRecorder>();
  auto alert = std::make_shared<AlertView>("Confirm", "Send a code to 139?", rec, "Cancel", std::vector<std::string>{"OK"});
  ASSERT_TRUE(alert->show());
  ASSERT_NE(driver.alert(), nullptr);
  EXPECT_EQ(driver.alert(), alert->controller());
  EXPECT_NE(driver.findByText("Send a code to 139?"), nullptr);
  // While the alert is up, the driver's window is the one the alert made. It is held weakly so
  // that its release can be checked at the end.
  std::weak_ptr<Window> alertWindow = std::static_pointer_cast<Window>(driver.window());
  ASSERT_NE(alertWindow.lock(), signIn);
  EXPECT_GT(alertWindow.lock()->windowLevel(), signIn->windowLevel());
  // The button belongs to the sign-in window, which is above the main one but below the alert, so
  // the tap must not reach it.
  EXPECT_FALSE(driver.tap(front->go)) << "the alert takes the touches";
  EXPECT_EQ(front->taps, 0);

  ASSERT_TRUE(driver.choose("OK"));
  EXPECT_EQ(rec->clicked, std::vector<int>{1});
  EXPECT_EQ(driver.alert(), nullptr);
  EXPECT_TRUE(driver.tap(front->go)) << "answered, the touches reach the window below again";
  EXPECT_EQ(front->taps, 1);
  // The window's release is checked after a wait of no length, and not directly after the choice.
  driver.wait(0);
  EXPECT_TRUE(alertWindow.expired());
}

// Uses the alert fixture as it is, for its sample screen.
class HudTest : public AlertTest {};

TEST_F(HudTest, OverlayShowsItsTextAndHidesAfterItsDelayOnTheLoopClock) {
  auto root = screen->view();
  auto hud = ProgressHUD::showHUDAddedTo(*root, true);
  hud->setMode(ProgressHUDMode::CustomView);
  hud->setCustomView(std::make_shared<ImageView>(std::make_shared<Image>(image_ops::imageWithColor({255, 0, 0, 255}, 37, 37))));
  hud->setDetailsLabelText("Network trouble");
  bool completed = false;
  hud->setCompletionBlock([&] { completed = true; });
  // The delay ends at 3 s: after 2.9 s the overlay still shows, and 0.1 s later it is gone.
  hud->hideAfterDelay(true, 3);
  EXPECT_NE(driver.findByText("Network trouble"), nullptr);
  // The box is centred on the view it covers.
  Rect box = hud->bezel()->frameInWindow();
  EXPECT_DOUBLE_EQ(box.midX(), root->bounds().midX());
  EXPECT_DOUBLE_EQ(box.midY(), root->bounds().midY());
  advance(2.9);
  EXPECT_TRUE(hud->isShowing());
  advance(0.1);
  EXPECT_FALSE(hud->isShowing());
  // The overlay has already left its view when the delay ends, while the completion block runs
  // only after a further kAnimationDuration.
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(driver.findByText("Network trouble"), nullptr);
  EXPECT_FALSE(completed);  // after the fade
  advance(ProgressHUD::kAnimationDuration);
  EXPECT_TRUE(completed);
}

TEST_F(HudTest, HideForViewTakesTheLastOverlayAndTapsReachTheHandler) {
  auto root = screen->view();
  // With no overlay on the view there is nothing to hide, and the call returns false.
  EXPECT_FALSE(ProgressHUD::hideHUDForView(*root, false));
  auto first = ProgressHUD::showHUDAddedTo(*root, false);
  auto second = ProgressHUD::showHUDAddedTo(*root, false);
  second->setMode(ProgressHUDMode::Text);
  second->setLabelText("Saving");
  int taps = 0;
  second->setTapHandler([&](ProgressHUD&) { ++taps; });
  EXPECT_TRUE(driver.tap(second));
  EXPECT_EQ(taps, 1);
  // Of the two overlays on the same view the one added last is hidden; the first stays.
  EXPECT_TRUE(ProgressHUD::hideHUDForView(*root, false));
  EXPECT_FALSE(second->isShowing());
  EXPECT_TRUE(first->isShowing());
  // A pending delayed hide is replaced by a later one.
  first->hideAfterDelay(false, 1);
  // The hide after 1 s is dropped: at 2 s the overlay still shows, and at 2 + 3 = 5 s it goes.
  first->hideAfterDelay(false, 5);
  advance(2);
  EXPECT_TRUE(first->isShowing());
  advance(3);
  EXPECT_FALSE(first->isShowing());
}

TEST_F(HudTest, ToastShowsItsTextForItsTime) {
  auto root = screen->view();
  Toast::showInView(*root, "Copied", 2.0);
  EXPECT_NE(driver.findByText("Copied"), nullptr);
  // The toast still shows at 1.99 s and is gone at 2.00 s, so its time is exact on the loop's
  // clock.
  advance(1.99);
  EXPECT_NE(driver.findByText("Copied"), nullptr);
  advance(0.01);
  EXPECT_EQ(driver.findByText("Copied"), nullptr);
}

}  // namespace
}  // namespace platform::testing
