// The pairing screen against the simulated box: the camera stand-in holds the box's code,
// the real services pair, and the box screens open.
#include "app/box/pairing/TBScannerController.h"

#include <gtest/gtest.h>

#include "app/baselib/ProgressHUDMoreExtensions.h"
#include "app/box/conference/TBSideViewController.h"
#include "app/box/pairing/BoxView.h"
#include "app/meetings/TCAutoCompleteTextField.h"
#include "app/shell/TCMainViewController.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCAlertView.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_services.h"
#include "platform/media/camera.h"
#include "platform/media/qr_code.h"
#include "platform/media/system_sound.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/renderer.h"
#include "tests/app/box/control/BoxScreenFixture.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/support/hang_deadline.h"

namespace {

using boxscreens::BoxScreenTest;
using boxscreens::kBoxCode;
using platform::localized;
using platform::Rect;
using std::chrono::milliseconds;

// Runs the pairing screen on the real services, with a simulated box on the other side. A test
// opens the scanner, holds a code before the simulated camera and then follows the commands the
// box receives. Time-driven behaviour is stepped with advance(), while replies from the box are
// awaited with pumpUntil().
class TBScannerControllerTest : public BoxScreenTest {
 protected:
  // Camera permission, camera scene, device and URL opener are shared by the process, so each test
  // starts them from a known state. The camera is authorized by default; tests about a refusal
  // change that before they open the scanner.
  void SetUp() override {
    BoxScreenTest::SetUp();
    registerBoxConferenceScreens();
    registerBoxPairingScreens();
    platform::CameraAuthorization::shared().reset();
    platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
    platform::CameraScene::shared().clear();
    platform::Device::current().reset();
    platform::SystemUrlOpener::shared().clear();
  }
  // Some tests hold back the answer to command 2. That is undone here, before the base class takes
  // down the rest.
  void TearDown() override {
    sim().withholdAnswer(2, false);
    platform::CameraScene::shared().clear();
    platform::CameraAuthorization::shared().reset();
    platform::Device::current().reset();
    BoxScreenTest::TearDown();
  }

  // The home screen's join action.
  std::shared_ptr<TBScannerController> openScanner() {
    navi->showScannerControllerEnterType(home.get(), 0);
    advance(1);  // the push
    // Cleared first, so a scanner from an earlier round is not mistaken for a new one. If the
    // stack holds several, the last one wins; if it holds none, the result is null, which callers
    // assert against.
    scanner.reset();
    for (const auto& vc : navigation->viewControllers()) {
      if (auto s = std::dynamic_pointer_cast<TBScannerController>(vc)) scanner = s;
    }
    return scanner;
  }
  // Holds a code in front of the camera until a reader reads it, and lets the reader see it.
  void holdCode(const std::string& text) {
    platform::CameraScene::shared().showText(text, true);
    // Two steps are needed: the pending reads must finish, and then the main loop must run to
    // deliver what they found to the screen.
    if (scanner && scanner->capture()) scanner->capture()->waitForPendingReads();
    platform::MainLoop::shared().runPending();
  }
  // Scanning means more than a running capture: the screen must also be its delegate, and no read
  // code may be in progress. A running capture without the delegate would deliver nothing to the
  // screen.
  bool readerScans() {
    auto capture = scanner->capture();
    return capture && capture->isRunning() && capture->delegate().get() == static_cast<platform::BarcodeReaderDelegate*>(scanner.get()) &&
           !scanner->isScannerConnected();
  }
  bool loadingShows() {
    // The label is compared as well, so a HUD that shows some other text does not count as
    // loading.
    auto hud = platform::ProgressHUD::HUDForView(*scanner->view());
    return hud && hud->labelText() == localized("MessageLoading");
  }
  bool tipShows(const std::string& text) {
    // Looks for a view whose whole text equals the tip, wherever the driver finds it, and not just
    // inside the scanner's view.
    for (auto& v : driver.findAll([&](const platform::View& v) { return v.displayText() == text; })) {
      if (v) return true;
    }
    return false;
  }
  bool boxScreensShown() {
    return std::dynamic_pointer_cast<TBSideViewController>(navigation->topViewController()) != nullptr;
  }
  std::string alertMessage() {
    auto alert = driver.alert();
    // "(none)" tells a missing alert apart from an alert with an empty message.
    return alert ? alert->message().value_or("") : "(none)";
  }
  int boxViews() {
    int n = 0;
    // Counts the overlays directly in the scanner's view. A rebuild that left the old one in place
    // would give 2.
    for (const auto& v : scanner->view()->subviews()) n += dynamic_cast<BoxView*>(v.get()) ? 1 : 0;
    return n;
  }

  // Shared ownership keeps the screen alive after it has left the stack, so a test can still
  // inspect its capture and overlay.
  std::shared_ptr<TBScannerController> scanner;
};

TEST_F(TBScannerControllerTest, ReadCodePairsAndOpensTheBoxScreens) {
  // The passcode the home screen's join chose.
  TBScannerService::sharedInstance()->setSelectedPcode("246810");
  ASSERT_NE(openScanner(), nullptr);
  EXPECT_EQ(scanner->title(), localized("ButtonScanQRCode"));
  EXPECT_TRUE(driver.findByText(localized("MessageScanScreenQRCode1")));
  EXPECT_TRUE(driver.findByText(localized("MessageStartControlBox1")));
  ASSERT_TRUE(readerScans());
  // Finds and vibrations are noted before the code is read, because the checks below compare
  // against these earlier counts.
  const auto finds = sim().counters().findsReceived;
  const auto vibrations = platform::SystemSound::shared().vibrationCount();
  // Must exist before the code is held up, since the read writes the log line that is checked
  // below.
  LogCapture log;
  holdCode(kBoxCode);
  EXPECT_EQ(platform::SystemSound::shared().vibrationCount(), vibrations + 1);
  // One read ends the scanning: the capture stops and lets go of its delegate, so the same code
  // cannot start a second pairing while the first is under way.
  EXPECT_FALSE(scanner->capture()->isRunning());
  EXPECT_EQ(scanner->capture()->delegate(), nullptr);
  EXPECT_TRUE(scanner->hasWaitTimer());
  EXPECT_TRUE(loadingShows());
  EXPECT_TRUE(log.contains(std::string(" 扫描结果 =") + kBoxCode));
  // Back does nothing while the box is being reached.
  scanner->dismissSelf();
  EXPECT_EQ(navigation->topViewController(), scanner);

  // Waits for the enter command to arrive at the box; a null result means that it did not.
  const auto enter = boxReceives(2);
  ASSERT_FALSE(enter.is_null());
  EXPECT_GT(sim().counters().findsReceived, finds);
  const auto data = enter["CommandData"];
  ASSERT_TRUE(data.is_object()) << enter.dump();
  EXPECT_EQ(data["EnterType"], "0");
  EXPECT_EQ(data["LoginType"], "0");
  EXPECT_EQ(data["User"], "alice@example.com");
  EXPECT_EQ(data["Pwd"], "pw-alice-1");
  // The passcode set on the service at the start travels with the enter command.
  EXPECT_EQ(data["ConfCode"], "246810");
  ASSERT_TRUE(pumpUntil([&] { return boxScreensShown(); }));
  EXPECT_FALSE(loadingShows());
  EXPECT_FALSE(scanner->hasWaitTimer());
  EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView());
  // Gone from view: the capture is torn down.
  advance(1);
  EXPECT_FALSE(scanner->capture()->isRunning());
  // The overlay's sweeping line has to stop too, and no layer may remain on the view.
  EXPECT_TRUE(scanner->boxView()->isStop());
  EXPECT_TRUE(scanner->view()->layer().sublayers.empty());
}

TEST_F(TBScannerControllerTest, BoxControlledElsewhereOffersToTakeItOver) {
  for (const bool take : {true, false}) {
    SCOPED_TRACE(take ? "take over" : "not now");
    // Both answers run in one test, so each round starts with a fresh box side, an empty stack and
    // a new starting point for the command count. Otherwise commandsOf(2) would include the first
    // round's commands.
    resetBoxSide();
    navigation->popToRootViewController(false);
    commandsBefore = sim().commands().size();
    // Result 1004 is the refusal that leads to the offer to take over instead of a plain error.
    sim().setCommandResult(2, 1004);
    ASSERT_NE(openScanner(), nullptr);
    holdCode(kBoxCode);
    ASSERT_TRUE(pumpUntil([&] { return driver.alert() != nullptr; }));
    EXPECT_EQ(alertMessage(), localized("boxIsUsingConnectOther"));
    EXPECT_FALSE(loadingShows());
    // Set back before the choice is made, because taking over sends command 2 again at once and
    // that attempt has to succeed.
    sim().setCommandResult(2, 0);
    if (take) {
      ASSERT_TRUE(driver.choose(localized("getControlPermission")));
      // The second attempt waits as the first one does.
      EXPECT_TRUE(scanner->hasWaitTimer());
      EXPECT_TRUE(loadingShows());
      // Two enter commands: the refused one and the one that takes over.
      ASSERT_TRUE(pumpUntil([&] { return commandsOf(2) == 2; }));
      const auto all = sim().commands();
      // The whole of the data is compared, so the second attempt carries these two fields and no
      // user, password or passcode.
      EXPECT_EQ(all.back().json["CommandData"],
                nlohmann::json::parse(R"({"EnterType":"1","LeaveConfReason":"0"})"));
      EXPECT_TRUE(model()->isBindedToBox());
      ASSERT_TRUE(pumpUntil([&] { return boxScreensShown(); }));
    } else {
      ASSERT_TRUE(driver.choose(localized("tmpNotControl")));
      // Declining gives up the binding and returns to scanning, without a second enter command.
      ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
      EXPECT_TRUE(readerScans());
      EXPECT_EQ(commandsOf(2), 1u);
    }
  }
}

TEST_F(TBScannerControllerTest, EnterFailuresTipOrAlertThenScanAgain) {
  // For kind 0 the message is a passing tip and scanning resumes by itself; for kind 1 it is an
  // alert and scanning waits for its button.
  struct Case {
    std::int64_t rlt;
    int kind;
    std::string text;
  };
  // Result 1050 gets the general message with its number formatted in, while the other results
  // here have texts of their own.
  const std::vector<Case> cases = {
      {1, 0, localized("unknowError")},
      {1005, 0, localized("enterConferenceTimeOut")},
      {1033, 0, localized("conferenceLockedError")},
      {1038, 0, localized("unregConfUserError")},
      {1050, 0, platform::format(localized("enterConferenceFailError"), std::int64_t{1050})},
      {1002, 1, localized("commonCodeRescanNotInConferenceError")},
      {1003, 1, localized("boxIsInUse")},
  };
  ASSERT_NE(openScanner(), nullptr);
  // One scanner serves all the cases, so each case also depends on the one before having really
  // returned to scanning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rlt);
    sim().setCommandResult(2, c.rlt);
    holdCode(kBoxCode);
    if (c.kind == 0) {
      ASSERT_TRUE(pumpUntil([&] { return tipShows(c.text); }));
      EXPECT_FALSE(loadingShows());
      ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
      // These steps bracket the two second pause: at 1.9 s the reader is still off, and at 2.0 s
      // it scans again.
      advance(1.9);
      EXPECT_FALSE(readerScans());
      advance(0.1);
      EXPECT_TRUE(readerScans());
    } else {
      ASSERT_TRUE(pumpUntil([&] { return driver.alert() != nullptr; }));
      EXPECT_EQ(alertMessage(), c.text);
      ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
      // Five seconds is well past the two second pause after a tip. The alert has no such timer,
      // and the reader stays off until the button is chosen.
      advance(5);
      EXPECT_FALSE(readerScans());
      ASSERT_TRUE(driver.choose(localized("MessageIKnow")));
      EXPECT_TRUE(readerScans());
    }
    advance(3);  // the tip goes
  }
  // The box would accept an enter command now, so the tip below can come only from the text of the
  // code.
  sim().setCommandResult(2, 0);
  // A code that is no box's address.
  holdCode("http://h/d");
  ASSERT_TRUE(pumpUntil([&] { return tipShows(localized("MessageIllegalQTcode")); }));
  advance(2);
  EXPECT_TRUE(readerScans());
}

TEST_F(TBScannerControllerTest, WaitCanBeCancelledFromTheFifthTickAndGivesUpAtTheSixtieth) {
  // Without an answer the screen keeps waiting, which leaves its one second timer as the thing
  // under test.
  sim().withholdAnswer(2);
  ASSERT_NE(openScanner(), nullptr);
  holdCode(kBoxCode);
  ASSERT_FALSE(boxReceives(2).is_null());
  auto hud = std::dynamic_pointer_cast<ProgressHUDMoreExtensions>(platform::ProgressHUD::HUDForView(*scanner->view()));
  ASSERT_NE(hud, nullptr);
  // At ticks 1 to 4 a tap on the HUD is ignored and the loading message stays.
  for (int tick = 1; tick <= 4; ++tick) {
    advance(1);
    EXPECT_EQ(scanner->nTimerCount(), tick);
    ASSERT_TRUE(driver.tap(hud));
    EXPECT_TRUE(loadingShows());
    EXPECT_FALSE(scanner->bCancelScan());
  }
  advance(1);
  EXPECT_TRUE(scanner->bCancelScan());
  // The same tap now ends the wait: the timer goes, the reader scans again and the box is
  // released.
  ASSERT_TRUE(driver.tap(hud));
  EXPECT_FALSE(loadingShows());
  EXPECT_FALSE(scanner->hasWaitTimer());
  EXPECT_TRUE(readerScans());
  ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));

  // Again, left alone: at the sixtieth tick the screen gives up.
  commandsBefore = sim().commands().size();
  holdCode(kBoxCode);
  ASSERT_FALSE(boxReceives(2).is_null());
  // Stops one tick short of the limit: cancelling has long been possible, but without a tap the
  // wait goes on. The next second is the sixtieth tick, which shows the tip and starts the reader
  // at once.
  advance(59);
  EXPECT_TRUE(loadingShows());
  EXPECT_FALSE(tipShows(localized("scanEnterConferenceTimeout")));
  advance(1);
  EXPECT_TRUE(tipShows(localized("scanEnterConferenceTimeout")));
  EXPECT_FALSE(loadingShows());
  EXPECT_TRUE(readerScans());
  ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
}

TEST_F(TBScannerControllerTest, TimeOutAfterTheConferenceWasEnteredOpensTheBoxScreens) {
  ASSERT_NE(openScanner(), nullptr);
  sim().withholdAnswer(2);
  holdCode(kBoxCode);
  ASSERT_FALSE(boxReceives(2).is_null());
  // Entered, though the answer never reached the screen.
  TCTVBoxCache::sharedVideoCache().setIsEnterConference(true);
  advance(60);
  EXPECT_FALSE(loadingShows());
  EXPECT_TRUE(boxScreensShown());
}

TEST_F(TBScannerControllerTest, RefusedCameraOpensThePermissionPageOnEveryAppearance) {
  struct Case {
    platform::CameraAuthorizationStatus status;
    bool answer;  // to the request, when not determined
    bool page;
  };
  for (const Case c : {Case{platform::CameraAuthorizationStatus::Denied, false, true},
                       Case{platform::CameraAuthorizationStatus::Restricted, false, true},
                       Case{platform::CameraAuthorizationStatus::NotDetermined, false, true},
                       Case{platform::CameraAuthorizationStatus::NotDetermined, true, false},
                       Case{platform::CameraAuthorizationStatus::Authorized, false, false}}) {
    // Packs both values into one number: status 2 with answer true is traced as 21.
    SCOPED_TRACE(static_cast<int>(c.status) * 10 + c.answer);
    navigation->popToRootViewController(false);
    platform::CameraAuthorization::shared().setStatus(c.status);
    platform::CameraAuthorization::shared().setRequestAnswer(c.answer);
    ASSERT_NE(openScanner(), nullptr);
    // Where the page is expected, the wait ends as soon as the top screen changes. Where it is
    // not, the 300 ms give an unwanted page time to appear.
    pumpUntil([&] { return navigation->topViewController() != scanner; }, c.page ? milliseconds(duvtest::kHangDeadline) : milliseconds(300));
    advance(1);
    const bool pageShown =
        std::dynamic_pointer_cast<TBCameraNoPermissions>(navigation->topViewController()) != nullptr;
    EXPECT_EQ(pageShown, c.page);
    // The capture is built either way.
    EXPECT_NE(scanner->capture(), nullptr);
    EXPECT_EQ(boxViews(), 1);
  }
}

TEST_F(TBScannerControllerTest, PermissionPageOpensSettingsAndGoesBackToARebuiltScanner) {
  platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Denied);
  ASSERT_NE(openScanner(), nullptr);
  advance(1);
  auto page = std::dynamic_pointer_cast<TBCameraNoPermissions>(navigation->topViewController());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(driver.findByText(localized("MessageSetCameraPermissions")));
  // "10.3" sorts before "8.0" as text, so this row catches a version check that compares strings
  // instead of numbers.
  for (const auto& [version, url] : std::vector<std::pair<std::string, std::string>>{
           {"8.0", platform::SystemUrlOpener::kOpenSettingsURL}, {"10.3", platform::SystemUrlOpener::kOpenSettingsURL},
           {"7.1", "prefs:root=WIFI"}}) {
    platform::Device::current().setSystemVersion(version);
    // Cleared for each version, so the list compared below holds just the address opened by this
    // tap.
    platform::SystemUrlOpener::shared().clear();
    ASSERT_TRUE(driver.tapText(localized("ButtonGoToSetting"))) << driver.dump();
    EXPECT_EQ(platform::SystemUrlOpener::shared().openedUrls(), std::vector<std::string>{url}) << version;
  }
  // Granted in the settings meanwhile: back rebuilds the capture, one overlay, one line.
  platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
  // Held here so that it can still be asked whether it stopped. As it stays alive, the new overlay
  // also cannot reuse its address, which makes the inequality below meaningful.
  auto oldOverlay = scanner->boxView();
  page->dismissSelf();
  advance(1);
  EXPECT_EQ(navigation->topViewController(), scanner);
  EXPECT_NE(scanner->boxView(), oldOverlay);
  EXPECT_EQ(boxViews(), 1);
  EXPECT_TRUE(oldOverlay->isStop());
  EXPECT_FALSE(scanner->boxView()->isStop());
  EXPECT_TRUE(readerScans());
  // One line keeps sweeping, one 2 s sweep after another; the old one has stopped.
  advance(0.5);
  // Records made while the screen was being rebuilt are dropped, so counting starts in the middle
  // of a sweep.
  platform::AnimationLog::shared().clear();
  advance(4);
  int sweeps = 0;
  // Sweeps are recognised by their duration. Four seconds hold two sweeps of 2 s; if the old line
  // were still running too, the count would be 4.
  for (const auto& record : platform::AnimationLog::shared().records()) sweeps += record.duration == BoxView::kSweepSeconds;
  EXPECT_EQ(sweeps, 2);
}

// The camera refused, the pairing screen opened from the signed-in side as a person opens it:
// the home screen's join or the side menu's rescan, both on the container's home stack.
class RefusedCameraTest : public TBScannerControllerTest {
 protected:
  // The two ways in start from different screens, but the way back must end at the home screen for
  // both.
  enum class Opener { HomeJoin, MenuRescan };
  // The page's own "返回", or the stack popped under it as the console's back does.
  enum class WayBack { PageBackButton, StackPop };

  // Replaces the base fixture's navigation with the signed-in container as the window's root. From
  // here on the tests use the container's own stack, so openScanner(), which searches the other
  // one, does not apply.
  void SetUp() override {
    TBScannerControllerTest::SetUp();
    side = std::make_shared<TCSideViewController>();
    window->setRootViewController(side);
    window->layoutIfNeeded();
    stack = side->naviHomeController();
  }
  void TearDown() override {
    // The base fixture's navigation becomes the root again and the container is released before
    // the base class cleans up.
    window->setRootViewController(navigation);
    side.reset();
    TBScannerControllerTest::TearDown();
  }

  // A failed ASSERT only leaves this helper, so the callers check afterwards that the expected
  // screen is up.
  void open(Opener opener) {
    if (opener == Opener::HomeJoin) {
      auto front = side->homeViewController();
      ASSERT_TRUE(driver.type(front->autoCompleteField()->textField(), "246810"));
      ASSERT_TRUE(driver.tap(front->btnEnterMeeting()));
    } else {
      side->showLeftView();
      // The menu needs its second to slide in before its entry can be tapped.
      advance(1);
      ASSERT_TRUE(driver.tapText("扫描重新遥控")) << driver.dump();
    }
    advance(1);
  }
  void goBack(WayBack way) {
    if (way == WayBack::PageBackButton) {
      ASSERT_TRUE(driver.tapText(localized("ButtonBack"))) << driver.dump();
    } else {
      // A null result would mean that nothing was popped, and the checks that follow would be
      // looking at an unchanged stack.
      ASSERT_NE(stack->popViewController(false), nullptr);
    }
    advance(1);
  }
  // The screen on top of the home stack, by its class.
  std::string top() const { return stack->topViewController()->className(); }
  bool homeOnTop() const { return stack->topViewController() == side->homeViewController(); }
  bool pageShown() const {
    return std::dynamic_pointer_cast<TBCameraNoPermissions>(stack->topViewController()) != nullptr;
  }
  // Null means that the pairing screen has left the stack, not merely that another screen covers
  // it.
  std::shared_ptr<TBScannerController> scannerOnStack() const {
    for (const auto& vc : stack->viewControllers()) {
      if (auto s = std::dynamic_pointer_cast<TBScannerController>(vc)) return s;
    }
    return nullptr;
  }

  std::shared_ptr<TCSideViewController> side;
  std::shared_ptr<platform::NavigationController> stack;
};

TEST_F(RefusedCameraTest, BackFromThePermissionPageReachesTheScreenThatOpenedPairing) {
  struct Case {
    const char* name;
    Opener opener;
    WayBack way;
    platform::CameraAuthorizationStatus status;  // refused now, or asked and refused
  };
  using Status = platform::CameraAuthorizationStatus;
  const std::vector<Case> cases = {
      {"join, 返回", Opener::HomeJoin, WayBack::PageBackButton, Status::Denied},
      {"join, popped", Opener::HomeJoin, WayBack::StackPop, Status::Denied},
      {"rescan, 返回", Opener::MenuRescan, WayBack::PageBackButton, Status::Denied},
      {"rescan, popped", Opener::MenuRescan, WayBack::StackPop, Status::Denied},
      {"join, restricted", Opener::HomeJoin, WayBack::PageBackButton, Status::Restricted},
      {"rescan, asked and refused", Opener::MenuRescan, WayBack::StackPop, Status::NotDetermined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the home screen alone, whatever the case before left on the stack.
    stack->popToRootViewController(false);
    platform::CameraAuthorization::shared().setStatus(c.status);
    platform::CameraAuthorization::shared().setRequestAnswer(false);
    open(c.opener);
    // A permission that has to be asked for is answered later, so the page may come after the
    // second that open() allows.
    if (c.status == Status::NotDetermined) pumpUntil([&] { return pageShown(); }, duvtest::kHangDeadline);
    ASSERT_TRUE(pageShown()) << driver.dump();
    // While the page is up, the pairing screen lies beneath it on the stack.
    ASSERT_NE(scannerOnStack(), nullptr);

    // Started after the page has opened, so that the line checked below can come only from going
    // back.
    LogCapture log;
    goBack(c.way);
    EXPECT_TRUE(homeOnTop()) << top();
    // The pairing screen has to go along with the page. Left on the stack it would appear again,
    // and with the camera still refused that appearance would open the page once more.
    EXPECT_EQ(scannerOnStack(), nullptr);
    EXPECT_TRUE(side->isShowMain());
    if (c.way == WayBack::PageBackButton) {
      EXPECT_TRUE(log.contains(" go to ScanViewController:"));
    }
    // And it stays there: no page comes back on its own.
    advance(3);
    EXPECT_TRUE(homeOnTop()) << top();

    // Opened again, still refused: the page comes again.
    open(c.opener);
    if (c.status == Status::NotDetermined) pumpUntil([&] { return pageShown(); }, duvtest::kHangDeadline);
    EXPECT_TRUE(pageShown()) << driver.dump();
    platform::CameraAuthorization::shared().reset();
  }
}

TEST_F(RefusedCameraTest, CameraAllowedOnThePageBackLeadsToAScanningPairingScreen) {
  for (const WayBack way : {WayBack::PageBackButton, WayBack::StackPop}) {
    SCOPED_TRACE(way == WayBack::PageBackButton ? "返回" : "popped");
    stack->popToRootViewController(false);
    platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Denied);
    open(Opener::HomeJoin);
    ASSERT_TRUE(pageShown());
    // Granted while the page is still showing. This is what separates the test from the one above:
    // the pairing screen now stays on the stack and scans.
    platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
    goBack(way);
    // Stored in the fixture because readerScans() and boxViews() work on that member.
    scanner = scannerOnStack();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(stack->topViewController().get(), scanner.get()) << top();
    EXPECT_TRUE(readerScans());
    EXPECT_EQ(boxViews(), 1);
    // Three more seconds show that the scanner neither leaves nor brings the permission page back.
    advance(3);
    EXPECT_EQ(stack->topViewController().get(), scanner.get()) << top();
  }
}

TEST_F(TBScannerControllerTest, NoNetworkAlertRestartsOrOpensWifiSettings) {
  ASSERT_NE(openScanner(), nullptr);
  for (const char* choice : {"Cancel", "ButtonGoToSetting"}) {
    SCOPED_TRACE(choice);
    platform::SystemUrlOpener::shared().clear();
    // The service's callback is called directly, which saves breaking the simulated network. The
    // alert is looked for after the main loop has run.
    TBScannerService::sharedInstance()->onInvalidNetworkDelegate();
    platform::MainLoop::shared().runPending();
    EXPECT_EQ(alertMessage(), localized("MessageNoNetWrok"));
    // Stopped by hand, so that a scanning reader further down proves it was started again by the
    // choice or by the return to the app.
    scanner->capture()->stop();
    ASSERT_TRUE(driver.choose(localized(choice)));
    advance(1);
    if (std::string(choice) == "Cancel") {
      EXPECT_TRUE(readerScans());
    } else {
      EXPECT_EQ(platform::SystemUrlOpener::shared().openedUrls(), std::vector<std::string>{"prefs:root=WIFI"});
      // Back from the settings: the reader runs again.
      EXPECT_FALSE(scanner->capture()->isRunning());
      auto& app = platform::Application::shared();
      // Launching, leaving and returning imitates a visit to the settings. It is the return to the
      // foreground that has to start the reader.
      app.launch();
      app.enterBackground();
      app.enterForeground();
      EXPECT_TRUE(readerScans());
    }
  }
}

TEST_F(TBScannerControllerTest, BackBeforeAReadUnbindsAndReturnsHome) {
  enterBox();
  ASSERT_NE(openScanner(), nullptr);  // the scanner unbinds first
  ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
  // Opening the scanner has just released the box, so it is bound again here; otherwise the
  // unbinding by dismissSelf() could not be seen.
  enterBox();
  scanner->dismissSelf();
  advance(1);
  EXPECT_EQ(navigation->topViewController(), home);
  ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
}

TEST_F(TBScannerControllerTest, OutsideTheScanWindowTheScreenIsDimmed) {
  // The two sizes fall on either side of the height limit of 480, where the scan window's share of
  // the width changes.
  for (const auto& size : {platform::Size{375, 667}, platform::Size{320, 480}}) {
    SCOPED_TRACE(size.height);
    // Screen and window get the new size before the scanner is opened, so its layout is built for
    // that size.
    platform::Screen::mainScreen().setBounds(Rect(0, 0, size.width, size.height));
    window->setFrame(Rect(0, 0, size.width, size.height));
    navigation->popToRootViewController(false);
    scanner.reset();
    ASSERT_NE(openScanner(), nullptr);
    const Rect rim = scanner->boxView()->rimView()->frame();
    // For 375 by 667 this gives 375 * 250 / 320 = 292.97; for 320 by 480, which is not above the
    // limit, it gives 180.
    const double K = size.height > 480 ? size.width * 250 / 320 : size.width * 180 / 320;
    EXPECT_NEAR(rim.width(), K, 1e-9);
    auto shot = platform::render(*window, 1);
    // Samples a point near the middle of the window, one 40 points below its lower edge and one 5
    // points from the screen's left edge.
    const auto inside = shot.pixel(static_cast<int>(rim.midX()), static_cast<int>(rim.minY() + 5 + rim.height() / 2));
    const auto outside = shot.pixel(static_cast<int>(rim.midX()), static_cast<int>(rim.maxY() + 40));
    const auto corner = shot.pixel(5, static_cast<int>(rim.midY()));
    // Half-transparent black halves a channel: 240 inside should be about 120 outside, with 3
    // allowed for rounding.
    EXPECT_NEAR(outside.r, inside.r * 0.5, 3);
    EXPECT_NEAR(outside.g, inside.g * 0.5, 3);
    EXPECT_NEAR(corner.b, inside.b * 0.5, 3);
    // Also keeps the comparisons above from passing on an all-black picture, where half of nothing
    // equals nothing.
    EXPECT_GT(inside.r + inside.g + inside.b, 300);  // clear: the screen's own light background
  }
}

}  // namespace

namespace {

// A camera picture of `side` pixels, white, with the box's code drawn at (x, y).
platform::Image pictureWithCode(const std::string& text, int side, int x0, int y0, int codeSide = 200) {
  // The picture must be large enough for the code at its offset: x0 + codeSide and y0 + codeSide
  // may not exceed side, as the copy below does not check this.
  auto code = platform::QRCodeWriter::encode(text, platform::QRCodeWriter::Level::L, 4, codeSide);
  platform::Image picture(side, side, platform::PixelFormat::RGB8);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) picture.setPixel(x, y, {255, 255, 255, 255});
  }
  for (int y = 0; y < codeSide; ++y) {
    for (int x = 0; x < codeSide; ++x) picture.setPixel(x0 + x, y0 + y, code->pixel(x, y));
  }
  return picture;
}

TEST_F(TBScannerControllerTest, OnlyACodeInsideTheScanWindowIsRead) {
  TBScannerService::sharedInstance()->setSelectedPcode("246810");
  ASSERT_NE(openScanner(), nullptr);
  // The camera sees the code in a corner, outside the window: nothing is read.
  platform::CameraScene::shared().showPicture(pictureWithCode(kBoxCode, 600, 0, 0), true);
  // At (0, 0) the code covers pixels 0 to 200 and so crosses the window's left and top edges. The
  // wait makes sure the picture was examined before the test concludes that nothing was read.
  scanner->capture()->waitForPendingReads();
  platform::MainLoop::shared().runPending();
  EXPECT_TRUE(readerScans());
  // In the window (x 0.11 to 0.89, y 0.13 to 0.57 of the picture).
  platform::CameraScene::shared().showPicture(pictureWithCode(kBoxCode, 600, 200, 113), true);
  // On 600 pixels the window spans about 66 to 534 across and 78 to 342 down. The code covers 200
  // to 400 and 113 to 313, so it lies wholly inside.
  scanner->capture()->waitForPendingReads();
  platform::MainLoop::shared().runPending();
  EXPECT_TRUE(scanner->isScannerConnected());
  ASSERT_TRUE(pumpUntil([&] { return boxScreensShown(); }));
}

TEST_F(TBScannerControllerTest, TextReadIsLoggedOnOneLine) {
  ASSERT_NE(openScanner(), nullptr);
  LogCapture log;
  holdCode("http://h/d\n?boxid=\x01");
  EXPECT_TRUE(log.contains(" 扫描结果 =http://h/d??boxid=?"));
  // The same text is no box's address either, so the read ends with the tip; waiting for it lets
  // the read finish before the test does.
  ASSERT_TRUE(pumpUntil([&] { return tipShows(localized("MessageIllegalQTcode")); }));
}

}  // namespace
