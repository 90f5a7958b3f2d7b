// The box container with the main control screen, pushed as the navigation does once the
// box has entered the conference, against the simulated box.
#include "app/box/conference/TBSideViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/box/conference/TBAttendeeListController.h"
#include "app/box/conference/TBConfInfoViewController.h"
#include "app/box/conference/TBMeetingInfoHook.h"
#include "app/box/control/TBMainCltViewController.h"
#include "app/box/control/TBUIView.h"
#include "app/shell/BrandViewController.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCAlertView.h"
#include "app/uikit/TextLeftAlignmentButton.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/LDButton.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/runloop/main_loop.h"
#include "platform/services/crash_reporter.h"
#include "platform/ui/slider.h"
#include "tests/app/box/control/BoxScreenFixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/scratch.h"
#include "tests/support/thread_time.h"

namespace {

using boxscreens::BoxScreenTest;
using boxscreens::refuseBoxCommands;
using platform::Rect;
using platform::localized;
using std::chrono::milliseconds;

// Watches the main thread while in scope: with the application's crash reporter (a stall
// report when work waits 1.5 s), and by what the main thread itself did while it ran the
// loop's work. Work that waits (on the box, on a reply, on another thread) sleeps on the
// main thread, and work that spins runs on it: both are the thread's own time held. A busy
// machine only keeps the thread waiting for a processor, which is not counted. Every turn of
// the loop while watched goes through asInput(), pumpUntil() or runs().
class MainThreadWatch {
 public:
  // A wait on a box that acknowledges nothing ends only by a time-out, the engine's shortest
  // being its resend after 200 ms, and the farewell's 1.5 s; the locks the main thread shares
  // with the engine's threads are held for microseconds, and the leave's own work (commands
  // handed over, the screens replaced and laid out) takes a few milliseconds, some tens
  // under the thread sanitizer.
  static constexpr std::chrono::milliseconds kHeldBound{100};

  explicit MainThreadWatch(const std::string& folder) : folder_(folder) {
    platform::CrashReporterConfig config;
    config.blockMonitorEnabled = true;
    config.blockMonitorTimeout = 1.5;
    reporter_.setConfig(config);
    reporter_.setReportFolder(folder_);
    reporter_.startWithAppId("box-screens-test");
  }

  // Runs a person's action as the application gets it, as a task on the main loop (the
  // console posts each line there): the crash reporter watches the loop's tasks, not a test
  // thread that acts outside them.
  bool asInput(const std::function<bool()>& action) {
    bool done = false;
    platform::MainLoop::shared().post([&] { done = action(); });
    runs([] { platform::MainLoop::shared().runPending(); });
    return done;
  }
  // Turns the loop until pred() holds or `timeout` passes; the loop's own waits for work lie
  // outside the account.
  bool pumpUntil(const std::function<bool()>& pred, milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      runs([] { platform::MainLoop::shared().runPending(); });
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  // Main-thread work of the test's own (a manual clock's advance), counted like the loop's.
  void runs(const std::function<void()>& work) { time_.measure(work); }

  // How long the main thread was held, running or asleep, by the work it ran while watched.
  milliseconds held() const { return std::chrono::duration_cast<milliseconds>(time_.held()); }
  std::string account() const {
    const auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<milliseconds>(d).count()) + " ms"; };
    return "the main thread's work took " + ms(time_.wall()) + ": " + ms(time_.ran()) + " on a processor, " +
           ms(time_.queued()) + " waiting for one, " + ms(time_.slept()) + " asleep";
  }
  std::vector<std::string> stallReports() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      if (entry.path().filename().string().find("stall") != std::string::npos) found.push_back(entry.path());
    }
    return found;
  }

 private:
  std::string folder_;
  platform::CrashReporter reporter_{nullptr, true};
  duvtest::ThreadTime time_;
};

class TBSideViewControllerTest : public BoxScreenTest {
 protected:
  void SetUp() override {
    BoxScreenTest::SetUp();
    registerBoxConferenceScreens();
    scanner = std::make_shared<TCPlaceholderViewController>("TBScannerController");
    navigation->pushViewController(scanner, false);
  }

  // The container pushed over the pairing screen, as the pairing screen asks on entering.
  std::shared_ptr<TBMainCltViewController> openBoxScreens() {
    navi->showTvBoxMainWithCurrent(scanner.get());
    advance(1);  // the push
    side = std::dynamic_pointer_cast<TBSideViewController>(navigation->topViewController());
    return side ? side->mainViewController() : nullptr;
  }
  // Over a new container each time, with no question left open.
  std::shared_ptr<TBMainCltViewController> freshBoxScreens() {
    if (side && side->mainViewController()) {
      if (auto q = side->mainViewController()->reconnectAlertView()) q->dismissWithClickedButtonIndexAnimated(0, false);
    }
    advance(1);
    navigation->popToViewController(scanner.get(), false);
    side.reset();
    TCTVBoxCache::sharedVideoCache().setCacheReconnectMsg(std::nullopt);
    return openBoxScreens();
  }
  bool atHome() { return navigation->topViewController().get() == home.get(); }
  // The text of the alert or sheet on top, or "(none)".
  std::string alertMessage() {
    auto alert = driver.alert();
    return alert ? alert->message().value_or("") : "(none)";
  }
  bool tipShows(const std::string& key) { return driver.findByText(localized(key)) != nullptr; }
  std::shared_ptr<TextLeftAlignmentButton> reconnectToast(const std::shared_ptr<TBMainCltViewController>& main) {
    auto toast = main->currentReConnectMessageLabel();
    return toast && toast->superview() && !toast->isHidden() ? toast : nullptr;
  }

  std::shared_ptr<TCPlaceholderViewController> scanner;
  std::shared_ptr<TBSideViewController> side;
  duvtest::ScratchDir scratch{"box-screens"};
};

TEST_F(TBSideViewControllerTest, MainControlScreenIsTheMainPaneAndTheLayoutEditorTheSidePanel) {
  enterBox();
  auto main = openBoxScreens();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(side->right(), main);
  ASSERT_NE(side->attendeeListController(), nullptr);
  EXPECT_EQ(side->sidebar(), side->attendeeListController());
  EXPECT_EQ(side->attendeeListController()->sidebarController(), side);
  EXPECT_EQ(main->sidebarController(), side);
  EXPECT_EQ(side->addContainer(2), nullptr);
  EXPECT_TRUE(navigation->isNavigationBarHidden());
  EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
  EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView());
  EXPECT_EQ(main->title(), localized("BrivaneControler"));
  EXPECT_EQ(main->rcTip(), Rect(0, 0, 375, 30));  // 667 x 60 / 1334
  // The screen's own frames at 375 x 667.
  const Rect list = main->meettingListButton()->frame();
  EXPECT_NEAR(list.origin.x, 375.0 * 20 / 1080, 1e-9);
  EXPECT_NEAR(list.origin.y, 667.0 * 30 / 1334, 1e-9);
  EXPECT_NEAR(list.width(), 375.0 * 154 / 1080, 1e-9);
  EXPECT_NEAR(list.height(), 667.0 * 153 / 1921, 1e-9);
  EXPECT_NEAR(main->quitMeettingButton()->frame().maxX(), 375 - 375.0 * 20 / 1080, 1e-9);
  EXPECT_EQ(main->shotView()->frame(), Rect(0, 80, 375, 580));
  EXPECT_EQ(main->view()->subviews().front(), main->shotView());
  EXPECT_EQ(main->cloudBottomView()->frame().maxY(), 667);
  // The simulated box joins by network voice: the bar shows.
  EXPECT_FALSE(main->cloudBottomView()->isHidden());
  EXPECT_NEAR(main->minusFocusBtn()->frame().maxX(), 187.5, 1e-9);
  EXPECT_NEAR(main->addFocusBtn()->frame().origin.x, 187.5, 1e-9);
  EXPECT_EQ(TBMainCltViewController::cornerRadius(), 18.0);
}

TEST_F(TBSideViewControllerTest, ExitSheetChoicesLeaveTheBoxAsEachSays) {
  struct Case {
    const char* choice;
    bool leaves;
    bool quitCommand;
  };
  for (const Case c : {Case{"ButtonExitMetting", true, true}, Case{"UnExitAndChangeControl", true, false},
                       Case{"Cancel", false, false}}) {
    SCOPED_TRACE(c.choice);
    commandsBefore = sim().commands().size();
    enterBox();
    auto main = openBoxScreens();
    ASSERT_NE(main, nullptr);
    CCameraCtrlCmdWrapper::sharedInstance().setM_CurrentZoomRatio(5);
    const relaysim::Counters before = sim().counters();
    ASSERT_TRUE(driver.tap(main->quitMeettingButton()));
    ASSERT_NE(driver.alert(), nullptr);
    ASSERT_TRUE(driver.choose(localized(c.choice)));
    advance(1);  // the sheet closes
    if (c.quitCommand) {
      EXPECT_EQ(boxReceives(4), nlohmann::json::parse(R"({"CommandID":"4","CommandData":""})"));
    }
    if (!c.leaves) {
      EXPECT_TRUE(model()->isBindedToBox());
      EXPECT_FALSE(atHome());
      EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
      EXPECT_EQ(commandsOf(4), 0u);
      resetBoxSide();
      navigation->popToViewController(scanner.get(), false);
      continue;
    }
    ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
    ASSERT_TRUE(pumpUntil([&] { return atHome(); }, duvtest::kHangDeadline));
    advance(1);
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(platform::Application::shared().isStatusBarHidden());
    EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView());
    EXPECT_EQ(TCTVBoxCache::sharedVideoCache().lPreviewLayoutType(), 1);
    EXPECT_EQ(CCameraCtrlCmdWrapper::sharedInstance().currentZoomRatio(), 1);
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    if (!c.quitCommand) {
      pumpUntil([] { return false; }, milliseconds(300));
      EXPECT_EQ(commandsOf(4), 0u);
    } else {
      // A box that acknowledges has the leave command once, then the goodbye.
      ASSERT_TRUE(pumpUntil([&] { return sim().counters().leavesReceived >= before.leavesReceived + 3; }));
      EXPECT_EQ(commandsOf(4), 1u);
      EXPECT_EQ(sim().counters().disconnectsReceived, before.disconnectsReceived + 3);
    }
    // A later notification reaches no screen.
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    TBMainCltService::sharedInstance()->onDisconnectBoxDelegate(3);
    platform::MainLoop::shared().runPending();
    EXPECT_EQ(reconnectToast(main), nullptr);
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(false);
    // The next round pushes from the pairing screen again.
    navigation->pushViewController(scanner, false);
  }
}

TEST_F(TBSideViewControllerTest, BoxLeavingTheConferenceAlertsByReason) {
  for (const int reason : {4100, 4001}) {
    SCOPED_TRACE(reason);
    commandsBefore = sim().commands().size();
    enterBox();
    auto main = openBoxScreens();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(sim().pushNotification(1003, {{"LeaveConfReason", reason}, {"UserID", 1003}}));
    if (reason == 4001) {
      ASSERT_TRUE(pumpUntil([&] { return driver.alert() != nullptr; }));
      EXPECT_EQ(alertMessage(), localized("leftConfHostKickout"));
      advance(5);
      EXPECT_FALSE(atHome());
      ASSERT_TRUE(driver.choose(localized("MessageIKnow")));
      advance(1);
      EXPECT_TRUE(atHome());
      EXPECT_EQ(commandsOf(4), 0u);
    } else {
      // No alert: the phone leaves at once, asking the box to leave as well.
      EXPECT_FALSE(boxReceives(4).is_null());
      ASSERT_TRUE(pumpUntil([&] { return atHome(); }));
      EXPECT_EQ(driver.alert(), nullptr);
    }
    resetBoxSide();
    navigation->pushViewController(scanner, false);
  }
}

TEST_F(TBSideViewControllerTest, KickOutByAnotherPhoneAlertsThenLeaves) {
  enterBox();
  auto main = openBoxScreens();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(sim().kickOut());
  ASSERT_TRUE(pumpUntil([&] { return driver.alert() != nullptr; }));
  EXPECT_EQ(alertMessage(), localized("connectPromptStrOutbyanother"));
  EXPECT_FALSE(atHome());
  ASSERT_TRUE(driver.choose(localized("MessageIKnow")));
  advance(1);
  EXPECT_TRUE(atHome());
}

TEST_F(TBSideViewControllerTest, RelayRefusalShowsTheReconnectingToastUntilTheBoxIsEnteredAgain) {
  enterBox();
  auto main = openBoxScreens();
  ASSERT_NE(main, nullptr);
  const auto finds = sim().counters().findsReceived;
  ASSERT_TRUE(sim().sendRelayAnswer(-8));
  ASSERT_TRUE(pumpUntil([&] { return reconnectToast(main) != nullptr; }));
  EXPECT_EQ(reconnectToast(main)->frame(), Rect(0, 0, 375, 30));
  EXPECT_EQ(reconnectToast(main)->superview(), main->view().get());
  // The automatic re-entry hides it.
  ASSERT_TRUE(pumpUntil([&] { return reconnectToast(main) == nullptr; }, duvtest::kHangDeadline));
  EXPECT_GT(sim().counters().findsReceived, finds);
  EXPECT_GE(commandsOf(2), 2u);
  EXPECT_FALSE(atHome());
}

TEST_F(TBSideViewControllerTest, ConnectionCodesAskAgainOnlyWhenActive) {
  enterBox();
  auto& app = platform::Application::shared();
  auto& cache = TCTVBoxCache::sharedVideoCache();
  app.launch();
  struct Case {
    std::int64_t code;
    const char* message;  // none: the sub-views are closed, nothing more
  };
  const std::vector<Case> cases = {{1, "MessageReConnectTip"}, {2, "MessageCheckTheBoxNetwork"},
                                   {5, "MessageReConnectTip"}, {0, nullptr}, {4, nullptr}, {7, nullptr},
                                   {-1, nullptr}};
  for (const bool background : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.code) + (background ? " in the background" : " active"));
      auto main = freshBoxScreens();
      ASSERT_NE(main, nullptr);
      main->showTipReconnectToastWith(main->rcTip());
      if (background) app.enterBackground();
      TBMainCltService::sharedInstance()->onDisconnectBoxDelegate(c.code);
      platform::MainLoop::shared().runPending();
      EXPECT_EQ(reconnectToast(main), nullptr);  // the sub-views are closed first
      if (background) {
        EXPECT_EQ(driver.alert(), nullptr);
        EXPECT_EQ(cache.cacheReconnectMsg(), c.message ? std::optional<std::string>(localized(c.message)) : std::nullopt);
        app.enterForeground();
        advance(0.09);
        EXPECT_EQ(driver.alert(), nullptr);
        advance(0.01);
        EXPECT_EQ(cache.cacheReconnectMsg(), std::nullopt);
      }
      EXPECT_EQ(alertMessage(), c.message ? localized(c.message) : "(none)");
      EXPECT_EQ(main->reconnectAlertView() != nullptr, c.message != nullptr);
      advance(1);
      EXPECT_EQ(alertMessage(), c.message ? localized(c.message) : "(none)");  // opened once
    }
  }
}

TEST_F(TBSideViewControllerTest, TwoLossesLeaveOneQuestionAndReconnectFindsTheBoxAgain) {
  enterBox();
  auto main = openBoxScreens();
  ASSERT_NE(main, nullptr);
  // The link is really gone, as after a loss.
  model()->unBindFromBox(false);
  ASSERT_TRUE(pumpUntil([&] { return !model()->isBindedToBox(); }));
  TBMainCltService::sharedInstance()->onDisconnectBoxDelegate(2);
  TBMainCltService::sharedInstance()->onDisconnectBoxDelegate(1);
  platform::MainLoop::shared().runPending();
  const auto question = main->reconnectAlertView();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(alertMessage(), localized("MessageCheckTheBoxNetwork"));
  const auto finds = sim().counters().findsReceived;
  ASSERT_TRUE(driver.choose(localized("MessageReConnect")));
  EXPECT_EQ(main->reconnectAlertView(), nullptr);
  EXPECT_NE(reconnectToast(main), nullptr);
  advance(1);
  EXPECT_EQ(driver.alert(), nullptr);  // the one question is gone
  ASSERT_TRUE(sim().waitUntil([&](const relaysim::Counters& c) { return c.findsReceived > finds; }, duvtest::kHangDeadline));
  // Entered again: the toast goes.
  ASSERT_TRUE(pumpUntil([&] { return reconnectToast(main) == nullptr; }));
  EXPECT_TRUE(model()->isBindedToBox());
}

// The box refuses to enter while the link stays up (its answer carries 1, 2 or 5): the phone is
// still bound, so the reconnect asks the box in again with the enter type kept from the
// pairing, and a box that accepts the second time ends in the conference.
TEST_F(TBSideViewControllerTest, StillBoundTheReconnectAsksTheBoxToEnterAgain) {
  struct Case {
    std::int64_t code;
    const char* message;
  };
  for (const Case c : {Case{1, "MessageReConnectTip"}, Case{2, "MessageCheckTheBoxNetwork"},
                       Case{5, "MessageReConnectTip"}}) {
    SCOPED_TRACE(c.code);
    enterBox();
    auto main = openBoxScreens();
    ASSERT_NE(main, nullptr);
    TBScannerService::sharedInstance()->setLEnterType(1);  // as after taking the control over
    const auto binds = sim().counters().binds;
    const std::size_t enters = commandsOf(2);
    sim().setNextCommandResult(2, c.code);
    // The relay drops the link: the engine binds again by itself and the hub asks the box in,
    // which refuses this once.
    ASSERT_TRUE(sim().sendRelayAnswer(-8));
    ASSERT_TRUE(pumpUntil([&] { return main->reconnectAlertView() != nullptr; }, duvtest::kHangDeadline));
    EXPECT_EQ(alertMessage(), localized(c.message));
    EXPECT_TRUE(model()->isBindedToBox());
    ASSERT_TRUE(driver.choose(localized("MessageReConnect")));
    ASSERT_TRUE(pumpUntil([&] { return model()->isConferenceDataReady() && reconnectToast(main) == nullptr; }));
    ASSERT_TRUE(pumpUntil([&] { return model()->getConferenceUserInfo(model()->getSelfUserID()) != nullptr; }))
        << "the conference data never came";
    advance(1);
    EXPECT_EQ(main->reconnectAlertView(), nullptr);
    EXPECT_EQ(driver.alert(), nullptr) << "the question did not come back";
    EXPECT_FALSE(atHome());
    EXPECT_NE(driver.findByText(localized("BrivaneControl")), nullptr);
    // The box's record: one bind and two enter requests, the second with the kept type.
    EXPECT_EQ(sim().counters().binds, binds + 1);
    ASSERT_EQ(commandsOf(2), enters + 2);
    const auto all = sim().commands();
    const auto last = std::find_if(all.rbegin(), all.rend(), [](const auto& cmd) { return cmd.commandId == 2; });
    EXPECT_EQ(last->json["CommandData"]["EnterType"], "1");
    TBScannerService::sharedInstance()->setLEnterType(0);
    resetBoxSide();
    navigation->popToViewController(scanner.get(), false);
    advance(1);
  }
}

TEST_F(TBSideViewControllerTest, ARefusedRequestHidesTheToastAndAsksAgain) {
  enterBox();
  auto main = openBoxScreens();
  ASSERT_NE(main, nullptr);
  // Still bound, but the engine takes no command text (a link that has just gone): no answer
  // would ever come.
  refuseBoxCommands() = true;
  TBMainCltService::sharedInstance()->onDisconnectBoxDelegate(5);
  platform::MainLoop::shared().runPending();
  ASSERT_TRUE(driver.choose(localized("MessageReConnect")));
  EXPECT_EQ(reconnectToast(main), nullptr);
  EXPECT_NE(main->reconnectAlertView(), nullptr);
  advance(1);
  EXPECT_EQ(alertMessage(), localized("MessageReConnectTip"));
}

// With a box that acknowledges nothing any more, leaving by "退出" or by signing out returns at
// once: the main thread neither waits on the box nor spins on it while it leaves, the crash
// reporter watching the main thread as the application has it records no stall, and the
// engine goes on resending what the box has not acknowledged until its limit, then says
// goodbye.
TEST_F(TBSideViewControllerTest, LeavingABoxThatAcknowledgesNothingNeverHoldsTheMainThread) {
  // The text system looks a font up on a thread of its own the first time a style is laid
  // out, and the layout waits for it: a wait that has nothing to do with the box, and a long
  // one on a loaded machine. An unwatched exit from a box that acknowledges everything lays
  // out once what the roads below show.
  {
    enterBox();
    auto main = openBoxScreens();
    ASSERT_NE(main, nullptr);
    window->layoutIfNeeded();
    const auto goodbyes = sim().counters().leavesReceived;
    ASSERT_TRUE(driver.tap(main->quitMeettingButton()));
    ASSERT_TRUE(driver.choose(localized("ButtonExitMetting")));
    ASSERT_TRUE(pumpUntil([&] { return atHome(); }, duvtest::kHangDeadline));
    advance(1);
    // The goodbye follows the leave command's acknowledgement: nothing of this exit is left.
    ASSERT_TRUE(pumpUntil([&] { return sim().counters().leavesReceived >= goodbyes + 3; }));
    resetBoxSide();
    navigation->pushViewController(scanner, false);
  }
  enum Road { kExit, kSignOut };
  for (const Road road : {kExit, kSignOut}) {
    SCOPED_TRACE(road == kExit ? "exit" : "sign-out");
    commandsBefore = sim().commands().size();
    enterBox();
    auto main = openBoxScreens();
    ASSERT_NE(main, nullptr);
    sim().dropNextAcks(1000000);
    if (road == kSignOut) {
      // A command left unacknowledged: the phone gives up the box without a leave command.
      ASSERT_TRUE(TBMainCltService::sharedInstance()->setLoudspeakerVolume(3));
    }
    const relaysim::Counters before = sim().counters();
    MainThreadWatch watch(scratch.path());
    if (road == kExit) {
      ASSERT_TRUE(watch.asInput([&] { return driver.tap(main->quitMeettingButton()); }));
      ASSERT_TRUE(watch.asInput([&] { return driver.choose(localized("ButtonExitMetting")); }));
      ASSERT_TRUE(watch.pumpUntil([&] { return atHome(); }, duvtest::kHangDeadline));
    } else {
      watch.asInput([] {
        NSUserDefaultsTCUserDefaults().setIsLogin(false);
        return true;
      });
      EXPECT_NE(std::dynamic_pointer_cast<BrandViewController>(window->rootViewController()), nullptr);
    }
    watch.runs([&] { advance(1); });
    EXPECT_FALSE(model()->isBindedToBox());
    EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView());
    ASSERT_TRUE(watch.pumpUntil([&] { return sim().counters().leavesReceived >= before.leavesReceived + 3; },
                                duvtest::kHangDeadline))
        << "no goodbye";
    EXPECT_LT(watch.held(), MainThreadWatch::kHeldBound) << watch.account();
    EXPECT_TRUE(watch.stallReports().empty());
    const relaysim::Counters after = sim().counters();
    EXPECT_GE(after.duplicateFragments - before.duplicateFragments, 3u) << "resent after the screens had gone";
    EXPECT_EQ(after.disconnectsReceived - before.disconnectsReceived, 3u);
    if (road == kExit) {
      EXPECT_EQ(commandsOf(4), 1u) << "the leave command reached the box once";
    }
    sim().dropNextAcks(0);
    if (road == kExit) {
      resetBoxSide();
      navigation->pushViewController(scanner, false);
    }
  }
  navi->loginWindow()->setHidden(true);
  platform::SettingsStore::standard().remove("isLogin");
}

// The conference information hangs over the whole stack the box screens lie in; it goes with
// them whichever road leaves them.
TEST_F(TBSideViewControllerTest, TheConferenceInformationGoesWithTheBoxScreens) {
  // The details are asked for and never answered: only the box's events come.
  TBMeetingInfoHook::install([](const std::string&, const std::string&, const std::string&, const std::string&,
                                TBMeetingInfoHook::OkBlock, TBMeetingInfoHook::NgBlock) {});
  enum Road { kBoxLeaves, kSignOut };
  for (const Road road : {kBoxLeaves, kSignOut}) {
    SCOPED_TRACE(road == kBoxLeaves ? "box leaves" : "sign-out");
    enterBox();
    auto main = openBoxScreens();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(driver.tap(main->meettingListButton()));
    advance(1);
    ASSERT_TRUE(driver.tap(side->attendeeListController()->confInfoBtn()));
    advance(1);
    const auto info = side->attendeeListController()->confInfoViewController();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->view()->window(), nullptr) << "the information shows";
    if (road == kBoxLeaves) {
      ASSERT_TRUE(sim().kickOut());
      ASSERT_TRUE(pumpUntil([&] { return driver.alert() != nullptr; }));
      ASSERT_TRUE(driver.choose(localized("MessageIKnow")));
      advance(1);
      EXPECT_TRUE(atHome());
      EXPECT_EQ(navigation->presentedViewController(), nullptr);
      EXPECT_TRUE(home->isVisible());
    } else {
      NSUserDefaultsTCUserDefaults().setIsLogin(false);
      advance(1);
      NSUserDefaultsTCUserDefaults().setIsLogin(true);
      advance(1);
      auto signedIn = std::dynamic_pointer_cast<TCSideViewController>(window->rootViewController());
      ASSERT_NE(signedIn, nullptr);
      EXPECT_EQ(signedIn->presentedViewController(), nullptr);
      auto* homeStack = dynamic_cast<platform::NavigationController*>(signedIn->mainControl().get());
      ASSERT_NE(homeStack, nullptr);
      EXPECT_NE(std::dynamic_pointer_cast<TCMainViewController>(homeStack->topViewController()), nullptr);
    }
    EXPECT_EQ(info->view()->window(), nullptr) << "the information went with the box screens";
    EXPECT_EQ(info->navigationController(), nullptr) << "nothing holds its navigation any more";
    EXPECT_EQ(driver.findByText(localized("confDeatail")), nullptr);
    resetBoxSide();
    window->setRootViewController(navigation);
    navigation->pushViewController(scanner, false);
  }
  platform::SettingsStore::standard().remove("isLogin");
  TBMeetingInfoHook::install(nullptr);
}

TEST_F(TBSideViewControllerTest, CancelInTheQuestionLeavesAndLeavingClosesAnOpenQuestion) {
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "cancel" : "left while asking");
    enterBox();
    auto main = openBoxScreens();
    ASSERT_NE(main, nullptr);
    TBMainCltService::sharedInstance()->onDisconnectBoxDelegate(2);
    platform::MainLoop::shared().runPending();
    ASSERT_NE(main->reconnectAlertView(), nullptr);
    const auto finds = sim().counters().findsReceived;
    if (answer) {
      ASSERT_TRUE(driver.choose(localized("Cancel")));
    } else {
      TBMainCltService::sharedInstance()->unBindFromBox(false);
      platform::MainLoop::shared().runPending();
      EXPECT_EQ(main->reconnectAlertView(), nullptr);
    }
    advance(1);
    EXPECT_TRUE(atHome());
    EXPECT_EQ(driver.alert(), nullptr);
    pumpUntil([] { return false; }, milliseconds(300));
    EXPECT_EQ(sim().counters().findsReceived, finds);  // nobody bound again
    resetBoxSide();
    navigation->pushViewController(scanner, false);
  }
}

TEST_F(TBSideViewControllerTest, ClosedGateAnswersEveryControlButTheExit) {
  // Never paired: the conference data is not ready, and the box has no audio, so the chooser
  // comes up at once; a touch above its sheet closes it.
  auto main = openBoxScreens();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(main->changeConfVoiceView(), nullptr);
  ASSERT_NE(main->changeConfVoiceView()->window(), nullptr);
  driver.tapAt({187, 100});
  ASSERT_EQ(main->changeConfVoiceView()->window(), nullptr);
  auto gateTip = [&] {
    const bool shown = tipShows("disconnectConference");
    advance(3);  // the tip goes
    return shown;
  };
  for (const auto& control : std::vector<std::shared_ptr<platform::View>>{
           main->meettingListButton(), main->addFocusBtn(), main->minusFocusBtn(), main->voiceChooseBtn()}) {
    SCOPED_TRACE(control->accessibilityIdentifier());
    ASSERT_TRUE(driver.tap(control));
    EXPECT_TRUE(gateTip());
  }
  EXPECT_FALSE(side->isShow());
  // A zoom button asks on the press and again on the release.
  ASSERT_TRUE(driver.press(main->addFocusBtn()));
  EXPECT_TRUE(gateTip());
  ASSERT_TRUE(driver.release(main->addFocusBtn()));
  EXPECT_TRUE(gateTip());
  main->rockerTouchUp(*main->rocker());
  EXPECT_FALSE(gateTip());
  main->cloudBottomView()->setHidden(false);
  for (const auto& control : std::vector<std::shared_ptr<platform::View>>{
           std::static_pointer_cast<platform::View>(main->recordingView()),
           std::static_pointer_cast<platform::View>(main->volumeSmallImageView())}) {
    ASSERT_TRUE(driver.tap(control));
    EXPECT_TRUE(gateTip());
  }
  ASSERT_TRUE(driver.tap(main->quitMeettingButton()));
  EXPECT_FALSE(tipShows("disconnectConference"));
  ASSERT_NE(driver.alert(), nullptr);
  EXPECT_TRUE(driver.findByText(localized("ButtonExitMetting")));
}

TEST_F(TBSideViewControllerTest, TipsRunOnTheWaitingOverlayOnlyWhenItLiesOnTheKeyWindow) {
  auto queue = [](std::vector<std::string> texts) {
    for (auto& t : texts) TCTVBoxCache::sharedVideoCache().addToCacheMessageList(t);
  };
  // The first tips come 0.8 s after the container loaded.
  queue({"first"});
  auto main = openBoxScreens();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(main->currentMessageLabel(), nullptr);
  EXPECT_EQ(main->currentMessageLabel()->currentTitle(), "first");
  EXPECT_EQ(main->currentMessageLabel()->frame(), main->rcTip());
  advance(2.8);
  EXPECT_EQ(main->currentMessageLabel(), nullptr);

  auto overlay = std::make_shared<TBUIView>(Rect(0, 0, 375, 667));
  main->setLoginVoiceWaiting(overlay);
  main->view()->addSubview(overlay);  // deeper than the key window's own subviews
  queue({"deep"});
  main->onConfUserEnterNotify({});
  EXPECT_EQ(overlay->messageLabel(), nullptr);
  ASSERT_NE(main->currentMessageLabel(), nullptr);
  main->exitTipDelayToastOnView();

  window->addSubview(overlay);
  queue({"on top"});
  main->onBoxSMEventNotify(nullptr);
  ASSERT_NE(overlay->messageLabel(), nullptr);
  EXPECT_EQ(overlay->messageLabel()->frame(), main->rcTip());
  EXPECT_EQ(main->currentMessageLabel(), nullptr);

  // The panel opening stops both; while open nothing starts.
  EXPECT_TRUE(side->flipStatus());
  EXPECT_EQ(overlay->messageLabel(), nullptr);
  queue({"later"});
  main->onConfUserQuitNotifyUserName(1001, "bob");
  EXPECT_EQ(overlay->messageLabel(), nullptr);
  EXPECT_EQ(main->currentMessageLabel(), nullptr);
  // Closing it shows them again.
  EXPECT_FALSE(side->flipStatus());
  ASSERT_NE(overlay->messageLabel(), nullptr);
  EXPECT_EQ(overlay->messageLabel()->currentTitle(), "later");
}

}  // namespace
