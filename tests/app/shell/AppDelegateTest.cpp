/*
 * Drives the application delegate through launch, background, foreground, expiry and termination,
 * and checks what it does to the box side, the window, the sound and the crash reporter. The
 * fixture replaces the box-side steps with lambdas that append to one string, so both the steps
 * and their order are compared at once. The platform application, settings store, audio session
 * and device are shared by the process and are reset around each test. Time moves through
 * advance(), where advance(0) gives queued work a turn of the loop.
 */
#include "app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/box/services/TBMainCltService.h"
#include "app/shell/BrandViewController.h"
#include "app/shell/NaviManager.h"
#include "app/shell/TC3DTouchManager.h"
#include "app/shell/TCSideViewController.h"
#include "app/shell/TVBackgroundEngine.h"
#include "platform/foundation/device.h"
#include "platform/foundation/settings_store.h"
#include "platform/media/audio.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/scratch.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace {

using platform::Application;
using platform::AudioSession;

// The delegate over recorded stand-ins for the box side, a crash reporter without a
// watching thread and a keep-awake engine of its own, launched by the platform.
class AppDelegateTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    auto& store = platform::SettingsStore::standard();
    // Stored settings outlast a test, and these decide the first screen and the first-launch flag,
    // so each test starts without them.
    for (const char* key : {"isLogin", "everLaunched", "loginid"}) store.remove(key);
    AudioSession::shared().reset();
    reporter.setReportFolder(scratch.file("crash"));
    // Exit statuses are collected, so a test can check both that the application asked to exit and
    // how often.
    app().setExitHandler([this](int status) { exits.push_back(status); });
  }
  void TearDown() override {
    // Some tests change the device's multitasking support or system version, which would otherwise
    // reach the next test.
    platform::Device::current().reset();
    AudioSession::shared().reset();
    delegate.reset();
    UikitTest::TearDown();
  }

  static Application& app() { return Application::shared(); }

  AppDelegate::Parts parts() {
    AppDelegate::Parts p;
    p.initializeModule = [this] {
      calls += "init;";
      return modelStarts;
    };
    p.startHub = [this] { calls += "startHub;"; };
    p.stopHub = [this] { calls += "stopHub;"; };
    p.unInitializeModule = [this] { calls += "uninit;"; };
    p.checkAppNeedUpgrade = [this] {
      calls += "upgrade;";
      // Notes which screen was up when the version check ran; it stays null if there was no window
      // yet.
      rootAtCheck = delegate && delegate->window() ? delegate->window()->rootViewController() : nullptr;
    };
    // The retry is kept and not run, so a test decides when and how often the model is tried
    // again.
    p.offerModelAgain = [this](std::function<bool()> start) { offered = std::move(start); };
    p.crashReporter = &reporter;
    p.backgroundEngine = &engine;
    return p;
  }

  void launch(AppDelegate::Parts p) {
    delegate = std::make_shared<AppDelegate>(std::move(p));
    app().setDelegate(delegate);
    app().launch();
  }
  void launch() { launch(parts()); }

  duvtest::ScratchDir scratch{"appdelegate"};
  platform::CrashReporter reporter{nullptr, false};
  TVBackgroundEngine engine;  // the repository's resources
  std::shared_ptr<AppDelegate> delegate;
  bool modelStarts = true;
  std::string calls;
  std::shared_ptr<platform::ViewController> rootAtCheck;
  std::vector<int> exits;
  std::function<bool()> offered;  // what the launch left to bring the box side up later
};

TEST_F(AppDelegateTest, LaunchBuildsTheTopLevelAndStoresTheFirstLaunch) {
  platform::SettingsStore::standard().set("loginid", platform::PlistValue("demo@tvbox.cn"));
  EXPECT_FALSE(platform::SettingsStore::standard().boolean("everLaunched"));
  launch();
  EXPECT_EQ(calls, "init;startHub;");
  EXPECT_FALSE(offered) << "nothing left to bring up later";
  EXPECT_TRUE(platform::SettingsStore::standard().boolean("everLaunched"));
  ASSERT_TRUE(delegate->window());
  EXPECT_EQ(app().mainWindow(), delegate->window());
  EXPECT_EQ(app().keyWindow(), delegate->window());
  EXPECT_EQ(delegate->window()->bounds().size.height, 667);
  // Without a stored "isLogin" the brand screen comes first; the next test stores it and gets the
  // side container.
  EXPECT_TRUE(std::dynamic_pointer_cast<BrandViewController>(delegate->window()->rootViewController()));
  EXPECT_FALSE(app().isStatusBarHidden());
  EXPECT_EQ(app().statusBarAnimation(), Application::StatusBarAnimation::Fade);
  EXPECT_EQ(delegate->multitaskingSupported(), true);
  EXPECT_EQ(AppDelegate::backgroundTaskIdentifier(), Application::kInvalidBackgroundTask);

  const auto config = reporter.config();
  EXPECT_EQ(config.reportLogLevel, 2);
  EXPECT_TRUE(config.blockMonitorEnabled);
  EXPECT_DOUBLE_EQ(config.blockMonitorTimeout, 1.5);
  EXPECT_EQ(config.channel, "盒子测试");
  EXPECT_TRUE(reporter.isStarted());

  // A second launch leaves the flag set.
  launch();
  EXPECT_TRUE(platform::SettingsStore::standard().boolean("everLaunched"));
}

TEST_F(AppDelegateTest, SignedInLaunchShowsTheSideContainer) {
  platform::SettingsStore::standard().set("isLogin", platform::PlistValue(true));
  launch();
  EXPECT_TRUE(std::dynamic_pointer_cast<TCSideViewController>(delegate->window()->rootViewController()));
}

TEST_F(AppDelegateTest, RefusedModelStartsNoHubButLogsVersionAndShowsFirstScreen) {
  modelStarts = false;
  LogCapture log;
  launch();
  EXPECT_EQ(calls, "init;");
  EXPECT_TRUE(log.contains("AppDelegate::initializeModule failed"));
  // The version is taken from the same bundle the application reads, with "?" if it has none, so
  // the test does not depend on a version number.
  EXPECT_TRUE(log.contains("iphone bundleVersion:" + platform::Bundle::main().infoString("CFBundleVersion").value_or("?") +
                           " screen height:667 width:375"));
  EXPECT_TRUE(std::dynamic_pointer_cast<BrandViewController>(delegate->window()->rootViewController()));
  EXPECT_TRUE(delegate->window()->isKeyWindow());

  // The box side stays on offer: each try initialises the model again, the one that works
  // starts the hub, and the failure was said once.
  ASSERT_TRUE(offered);
  // The model still refuses, so the offer must report failure and remain usable for another try.
  EXPECT_FALSE(offered());
  modelStarts = true;
  EXPECT_TRUE(offered());
  // Three inits: the launch, the refused try and the one that worked. The hub starts once, after
  // the last.
  EXPECT_EQ(calls, "init;init;init;startHub;");
  std::size_t failures = 0;
  // Each comparison adds 1 for a matching line and 0 otherwise, which counts the failure lines
  // over the launch and both tries.
  for (const auto& line : log.lines()) failures += line.find("AppDelegate::initializeModule failed") != std::string::npos;
  EXPECT_EQ(failures, 1u);
}

TEST_F(AppDelegateTest, VersionCheckRunsOnceAtATenthOfASecondAfterTheFirstScreen) {
  launch();
  // Stops a millisecond short of the tenth of a second; the next step of 0.001 reaches it, so both
  // sides of the limit are checked.
  advance(0.099);
  EXPECT_EQ(calls, "init;startHub;");
  advance(0.001);
  EXPECT_EQ(calls, "init;startHub;upgrade;");
  EXPECT_TRUE(std::dynamic_pointer_cast<BrandViewController>(rootAtCheck));
  // Ten more seconds without a second "upgrade;" show that the check does not repeat.
  advance(10);
  EXPECT_EQ(calls, "init;startHub;upgrade;");
}

TEST_F(AppDelegateTest, VersionDocumentIsRequestedOnceFromTheConferencingService) {
  confserver::ConfServer server;
  confserver::installRestDefaults(server);
  // The version check's address is read once per process, so only this test asks it.
  platform::SettingsStore::standard().set("restBaseURL", platform::PlistValue(server.baseUrl() + "/rest"));
  auto p = parts();
  p.checkAppNeedUpgrade = [] { TBMainCltService::sharedInstance()->checkAppNeedUpgrade(); };
  launch(std::move(p));
  advance(0.09);
  EXPECT_EQ(server.requestCount(), 0u);
  advance(0.01);
  // The request travels over a real connection, so this waits for the server to see it rather than
  // moving the clock.
  ASSERT_TRUE(server.waitForRequests(1, duvtest::kHangDeadline));
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(0));
  // Leaves time for a second request to show up, so that the count of one below means something.
  advance(5);
  const auto requests = server.requests();
  // Must stop the test on failure, since the next lines index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/rest/rs/boxs/getVersion/app/ios");
  // SetUp does not clear this key, so the address of a server about to go away is removed here.
  platform::SettingsStore::standard().remove("restBaseURL");
}

TEST_F(AppDelegateTest, BackgroundAndBackBeforeExpiryEndsTheTaskAndStopsTheSound) {
  launch();
  EXPECT_EQ(delegate->applicationState(), AppDelegate::kStateActive);
  app().enterBackground();
  EXPECT_EQ(delegate->applicationState(), AppDelegate::kStateBackground);
  EXPECT_EQ(app().backgroundTaskCount(), 1u);
  EXPECT_NE(AppDelegate::backgroundTaskIdentifier(), Application::kInvalidBackgroundTask);
  EXPECT_FALSE(engine.isPlaying());  // the sound starts at the next turn of the loop
  advance(0);
  ASSERT_TRUE(engine.isPlaying());
  // A loop count of -1 repeats without end; the sound still playing after 120 seconds agrees with
  // that.
  EXPECT_EQ(engine.player()->numberOfLoops(), -1);
  EXPECT_EQ(AudioSession::shared().category(), AudioSession::Category::Playback);
  EXPECT_TRUE(AudioSession::shared().mixesWithOthers());
  advance(120);
  EXPECT_TRUE(engine.isPlaying());

  // Coming back has to undo everything the background step set up: the task, its identifier, the
  // sound and the audio session's category and mixing.
  app().enterForeground();
  EXPECT_EQ(app().backgroundTaskCount(), 0u);
  EXPECT_EQ(AppDelegate::backgroundTaskIdentifier(), Application::kInvalidBackgroundTask);
  EXPECT_FALSE(engine.isPlaying());
  EXPECT_EQ(AudioSession::shared().category(), AudioSession::Category::PlayAndRecord);
  EXPECT_FALSE(AudioSession::shared().mixesWithOthers());
  EXPECT_EQ(delegate->applicationState(), AppDelegate::kStateActive);
  // With multitasking supported, going to the background must not lead to an exit.
  EXPECT_TRUE(exits.empty());
}

TEST_F(AppDelegateTest, StayingPastExpiryStartsKeepAwakeAgainAndEndsTheTask) {
  launch();
  app().enterBackground();
  advance(0);
  // Kept for an identity check after the restart, which must reuse this player and not make
  // another.
  const auto* player = engine.player();
  ASSERT_TRUE(player);
  // The sound was interrupted meanwhile: only the second start can bring it back.
  engine.stopKeepAwake();
  ASSERT_FALSE(engine.isPlaying());
  app().expireBackgroundTasks();
  EXPECT_EQ(app().backgroundTaskCount(), 0u);
  EXPECT_EQ(AppDelegate::backgroundTaskIdentifier(), Application::kInvalidBackgroundTask);
  // As when entering the background, the restarted sound waits for the next turn of the loop.
  advance(0);
  EXPECT_TRUE(engine.isPlaying());
  EXPECT_EQ(engine.player(), player);  // the player is made once

  // The expiry has already ended the task, so returning now has only the sound left to stop and
  // must cope with an invalid identifier.
  app().enterForeground();
  EXPECT_EQ(app().backgroundTaskCount(), 0u);
  EXPECT_FALSE(engine.isPlaying());
}

TEST_F(AppDelegateTest, WithoutMultitaskingBackgroundTerminatesWithStatusZero) {
  platform::Device::current().setMultitaskingSupported(false);
  launch();
  EXPECT_FALSE(delegate->multitaskingSupported());
  app().enterBackground();
  // The background step takes the same way out as termination: the hub stops before the model it
  // works with is taken down.
  EXPECT_EQ(calls, "init;startHub;stopHub;uninit;");
  // The braces make a vector holding one 0, not an empty one, so exactly one exit with status 0 is
  // expected.
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(app().exitStatus(), 0);
  EXPECT_EQ(app().backgroundTaskCount(), 0u);
}

TEST_F(AppDelegateTest, WithoutTheSoundNothingPlaysAndTheTaskRunsAsUsual) {
  duvtest::ScratchDir empty{"nosound"};
  // The engine is pointed at an empty folder, so it finds no sound file and makes no player.
  TVBackgroundEngine silent(empty.path());
  auto p = parts();
  p.backgroundEngine = &silent;
  launch(std::move(p));
  app().enterBackground();
  advance(1);
  EXPECT_FALSE(silent.player());
  // Looks at all players of the process, so a sound started outside this engine would be noticed
  // too.
  EXPECT_TRUE(platform::AudioPlayer::playingPlayers().empty());
  EXPECT_EQ(app().backgroundTaskCount(), 1u);
  app().expireBackgroundTasks();
  advance(1);
  EXPECT_EQ(AppDelegate::backgroundTaskIdentifier(), Application::kInvalidBackgroundTask);
  app().enterForeground();
  EXPECT_FALSE(silent.isPlaying());
}

TEST_F(AppDelegateTest, ResigningActivationLeavesTheStateAlone) {
  launch();
  // Called directly on the delegate, once while active and once in the background; neither call
  // may change the recorded state.
  delegate->willResignActive();
  EXPECT_EQ(delegate->applicationState(), AppDelegate::kStateActive);
  app().enterBackground();
  delegate->willResignActive();
  EXPECT_EQ(delegate->applicationState(), AppDelegate::kStateBackground);
  app().enterForeground();
  EXPECT_EQ(delegate->applicationState(), AppDelegate::kStateActive);
}

TEST_F(AppDelegateTest, TerminationStopsTheHubThenTheModel) {
  launch();
  // Capturing begins after the launch, so the lines searched below come from the termination.
  LogCapture log;
  app().terminate();
  EXPECT_EQ(calls, "init;startHub;stopHub;uninit;");
  // The life-cycle lines carry only "1" behind the prefix.
  bool bare = false;
  // Takes a copy of each line because the trailing line breaks are cut off before its end is
  // compared.
  for (auto line : log.lines()) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Both conditions must hold for the same line: the method's name in it and nothing but "1"
    // after the closing bracket.
    bare = bare || (line.find("willTerminate(") != std::string::npos && line.ends_with(")1"));
  }
  EXPECT_TRUE(bare) << ::testing::PrintToString(log.lines());
}

TEST_F(AppDelegateTest, ExceptionAttachmentIsMadeWhateverTheUserInformation) {
  launch();
  struct Case {
    nlohmann::json userInfo;
    std::string expected;
  };
  // Null and plain text both become "(null)", while an object is written with an indent of two.
  // The last case holds two invalid bytes, each replaced by U+FFFD, so bad text still gives an
  // attachment.
  const std::vector<Case> cases = {
      {nullptr, "Callback: trap exception: Name-Reason-(null)"},
      {"a text is no JSON document", "Callback: trap exception: Name-Reason-(null)"},
      {{{"key", "value"}}, "Callback: trap exception: Name-Reason-{\n  \"key\": \"value\"\n}"},
      {{{"bad", std::string("\xff\xfe")}}, "Callback: trap exception: Name-Reason-{\n  \"bad\": \"\xEF\xBF\xBD\xEF\xBF\xBD\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    LogCapture log;
    EXPECT_EQ(delegate->attachmentForException({"Name", "Reason", c.userInfo}), c.expected);
    EXPECT_TRUE(log.contains("Callback: trap exception: Name-Reason-"));
  }
  // The reporter asks the delegate it was given at launch.
  const std::string report = reporter.recordException("Boom", "why", nullptr);
  // An empty path would leave no report file to open below.
  ASSERT_FALSE(report.empty());
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  EXPECT_NE(text.str().find("Callback: trap exception: Boom-why-(null)"), std::string::npos);
}

TEST_F(AppDelegateTest, NotificationAndActivityAnswers) {
  launch();
  EXPECT_TRUE(delegate->applicationContinueUserActivityRestorationHandler());
  // The failure callback must leave the application unregistered; the settings call below then
  // shows the successful way, completed at the next turn of the loop.
  delegate->didFailToRegisterForRemoteNotifications("no");
  EXPECT_FALSE(app().isRegisteredForRemoteNotifications());
  app().registerUserNotificationSettings(7);
  advance(0);
  EXPECT_TRUE(app().isRegisteredForRemoteNotifications());
}

TEST_F(AppDelegateTest, QuickActionsOnlyFromSystemNine) {
  // A version just below nine must leave the list empty, and 9.0 itself must already fill it.
  platform::Device::current().setSystemVersion("8.4");
  TC3DTouchManager::createShortCutItem();
  EXPECT_TRUE(app().shortcutItems().empty());
  platform::Device::current().setSystemVersion("9.0");
  TC3DTouchManager::createShortCutItem();
  // Vector equality also fixes the order of the items, not just their presence.
  const std::vector<Application::ShortcutItem> expected = {
      {"enterMeeting", "一键入会", 1}, {"arrangeMeeting", "会议安排", 0}, {"meetingList", "会议日程", 4}};
  EXPECT_EQ(app().shortcutItems(), expected);
}

}  // namespace
