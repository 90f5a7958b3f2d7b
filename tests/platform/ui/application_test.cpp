/*
 * Tests the shared application object together with the windows, screen and system services it
 * works with. URL requests are followed from Application into SystemUrlOpener, and the window
 * tests compare what is in front with where a simulated finger lands. The last test records
 * requests made to the system and reads them back, running the main loop by hand where the answer
 * comes later. Application, SystemUrlOpener, Device and MainLoop are reached through shared
 * instances, so several tests put back what they changed.
 */
#include "platform/ui/application.h"

#include "platform/foundation/device.h"
#include "platform/foundation/system_services.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

using ApplicationTest = UiTest;

TEST_F(ApplicationTest, SystemUrlsGoThroughTheOneOpenerAndOnlyKnownSchemesOpen) {
  std::vector<std::string> observed;
  SystemUrlOpener::shared().setObserver([&](const std::string& url) { observed.push_back(url); });
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"javascript:alert(1)", false},
      {"tel:4008100100", true},
      {"telprompt://4008100100", true},
      {SystemUrlOpener::kOpenSettingsURL, true},
      {"no scheme here", false},
  };
  auto& app = Application::shared();
  for (const auto& c : cases) {
    // Asking is not recorded, opening is: the five URLs go through both calls, yet the record
    // below holds five entries and not ten.
    EXPECT_EQ(app.canOpenURL(c.url), c.opens) << c.url;
    EXPECT_EQ(app.openURL(c.url), c.opens) << c.url;
  }
  // Each URL asked for is recorded once, in order, refused ones included.
  const std::vector<std::string> expected{"javascript:alert(1)", "tel:4008100100", "telprompt://4008100100",
                                          "app-settings:", "no scheme here"};
  EXPECT_EQ(app.openedURLs(), expected);
  EXPECT_EQ(SystemUrlOpener::shared().openedUrls(), expected);
  EXPECT_EQ(observed, expected);
  // The observer holds a reference to the local vector, so it has to go before the test returns; a
  // later open would otherwise write into a dead object.
  SystemUrlOpener::shared().setObserver(nullptr);

  // Availability is set per scheme and overrides the default in both directions: tel opened above
  // and is now refused, weixin is unknown by default and is now accepted.
  app.setSchemeAvailable("tel", false);
  EXPECT_FALSE(app.openURL("tel:110"));
  app.setSchemeAvailable("weixin", true);
  EXPECT_TRUE(app.canOpenURL("weixin://"));
  // A fresh application forgets the record and the schemes changed.
  app.reset();
  // The refused tel:110 followed the five earlier requests, so an empty list here can only come
  // from the reset.
  EXPECT_TRUE(app.openedURLs().empty());
  EXPECT_TRUE(app.canOpenURL("tel:110"));
  EXPECT_FALSE(app.canOpenURL("weixin://"));
}

TEST_F(ApplicationTest, ApplicationFrameLeavesOutTheStatusBarWhileShown) {
  auto& screen = Screen::mainScreen();
  // The bar takes 20 points off the top of the 375 x 667 screen, so the frame starts at y = 20 and
  // is 667 - 20 = 647 high.
  EXPECT_EQ(screen.applicationFrame(), Rect(0, 20, 375, 647));
  Application::shared().setStatusBarHidden(true);
  EXPECT_EQ(screen.applicationFrame(), Rect(0, 0, 375, 667));
}

// The sign-in window lies over the main window, which stays the key window.
TEST_F(ApplicationTest, APersonSeesAndTouchesTheFrontMostVisibleWindow) {
  auto lower = std::make_shared<SampleScreen>();
  window->setRootViewController(lower);
  auto upperWindow = std::make_shared<Window>();
  // One below the status bar's level still puts this window above the main one, whatever order the
  // two are shown in.
  upperWindow->setWindowLevel(WindowLevel::StatusBar - 1);
  auto upper = std::make_shared<SampleScreen>();
  upperWindow->setRootViewController(upper);
  upper->name->setPlaceholder("Upper");
  lower->name->setPlaceholder("Lower");
  window->makeKeyAndVisible();  // shown after the upper one, but at a lower level
  EXPECT_TRUE(window->isKeyWindow());

  struct Step {
    const char* name;
    std::function<void()> change;
    SampleScreen* expected;
  };
  // The steps build on each other. The third restores the alpha, so that in the fourth only the
  // hiding can take the upper window out of the way.
  const Step steps[] = {
      {"upper window on top", [] {}, upper.get()},
      {"faded out", [&] { upperWindow->setAlpha(0); }, lower.get()},
      {"faded in again", [&] { upperWindow->setAlpha(1); }, upper.get()},
      {"hidden", [&] { upperWindow->setHidden(true); }, lower.get()},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    SampleScreen* other = step.expected == upper.get() ? lower.get() : upper.get();
    // The counters run on through the steps, so each step compares with the counts it started
    // from.
    const int before = step.expected->taps, otherBefore = other->taps;
    EXPECT_EQ(driver.window()->rootViewController().get(), step.expected);
    const std::string outline = driver.dump();
    EXPECT_NE(outline.find(step.expected == upper.get() ? "\"Upper\"" : "\"Lower\""), std::string::npos) << outline;
    EXPECT_TRUE(driver.tap(step.expected->go));
    // Under the upper window the finger lands on it, on the same place of the same screen;
    // a hidden or transparent upper window is not touched at all.
    EXPECT_FALSE(driver.tap(other->go));
    // With the upper window in front both taps reach its button, the second one aimed at the lower
    // button in the same place, so its count goes 0 to 2 and later 2 to 4. With the lower one in
    // front the second tap reaches nobody, and its count goes up by 1.
    EXPECT_EQ(step.expected->taps, before + (step.expected == upper.get() ? 2 : 1));
    EXPECT_EQ(other->taps, otherBefore);
  }
}

TEST_F(ApplicationTest, WithinALevelTheWindowShownLastIsOnTop) {
  auto first = std::make_shared<SampleScreen>();
  window->setRootViewController(first);
  auto secondWindow = std::make_shared<Window>();
  auto second = std::make_shared<SampleScreen>();
  secondWindow->setRootViewController(second);
  // Both windows have the same level and the second was made later, which is enough to put it in
  // front without any call to show it.
  EXPECT_EQ(Application::shared().frontWindow(), secondWindow);
  window->makeKeyAndVisible();
  EXPECT_EQ(Application::shared().frontWindow(), window);
  // Hiding and showing again counts as being shown anew, which moves the window from behind to the
  // front.
  secondWindow->setHidden(true);
  secondWindow->setHidden(false);
  EXPECT_EQ(Application::shared().frontWindow(), secondWindow);
  // Back to front, as the screenshot draws them.
  EXPECT_EQ(Application::shared().windows(), (std::vector<std::shared_ptr<Window>>{window, secondWindow}));
  // A window that covers part of the screen takes touches only there.
  secondWindow->setFrame(Rect(0, 500, 375, 167));
  // The second window now covers y from 500 to 667 only: y = 10 falls through to the window
  // behind, y = 600 hits it.
  EXPECT_EQ(Application::shared().frontWindowAt({10, 10}), window);
  EXPECT_EQ(Application::shared().frontWindowAt({10, 600}), secondWindow);
  // This drops the last owner. The application must not keep windows alive itself, or the
  // destroyed one would still be listed.
  secondWindow.reset();
  EXPECT_EQ(Application::shared().windows(), std::vector<std::shared_ptr<Window>>{window});
}

class NotificationSettingsRecorder : public ApplicationDelegate {
 public:
  void didRegisterUserNotificationSettings(int types) override { granted.push_back(types); }
  std::vector<int> granted;
};

TEST_F(ApplicationTest, RecordsWhatTheApplicationAsksOfTheSystem) {
  auto& app = Application::shared();
  auto delegate = std::make_shared<NotificationSettingsRecorder>();
  app.setDelegate(delegate);
  app.setMainWindow(window);
  EXPECT_EQ(app.mainWindow(), window);

  app.setShortcutItems({{"enterMeeting", "一键入会", 1}, {"meetingList", "会议日程", 4}});
  ASSERT_EQ(app.shortcutItems().size(), 2u);
  EXPECT_EQ(app.shortcutItems()[1], (Application::ShortcutItem{"meetingList", "会议日程", 4}));

  app.registerUserNotificationSettings(7);
  EXPECT_TRUE(delegate->granted.empty());  // answered later, on the loop
  // The answer to the registration waits in the loop's queue; without this run the delegate would
  // never hear of it.
  MainLoop::shared().runPending();
  EXPECT_EQ(delegate->granted, std::vector<int>{7});
  app.registerForRemoteNotifications();
  EXPECT_TRUE(app.isRegisteredForRemoteNotifications());

  app.setStatusBarHidden(true, Application::StatusBarAnimation::Fade);
  EXPECT_TRUE(app.isStatusBarHidden());
  EXPECT_EQ(app.statusBarAnimation(), Application::StatusBarAnimation::Fade);

  // The application takes this answer from the shared Device, which is reset straight after the
  // check so that the change does not outlast it.
  Device::current().setMultitaskingSupported(false);
  EXPECT_FALSE(app.isMultitaskingSupported());
  Device::current().reset();

  std::vector<int> ended;
  // With a handler set, exitProcess hands it the status and returns, so the test can go on and
  // read exitStatus.
  app.setExitHandler([&](int status) { ended.push_back(status); });
  app.exitProcess(0);
  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_EQ(app.exitStatus(), 0);
}

}  // namespace
}  // namespace platform::testing
