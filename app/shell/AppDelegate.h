#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/services/crash_reporter.h"
#include "platform/ui/application.h"

namespace platform {
class Window;
}
class TVBackgroundEngine;

// The application's delegate: brings the box side up at launch (model, then hub), starts the
// crash reporter, the REST layer's reachability monitor and the theme, makes the main window
// and lets the navigation manager choose the first screen by the stored sign-in state, then
// checks for a newer version 0.1 s later. In the background a background task and the
// keep-awake sound keep the process running; a device without multitasking terminates
// instead. Termination stops the hub and un-initialises the model.
// Made as a shared object (the platform holds it so). Main thread only, but for the crash
// reporter's attachment callback (any thread).
class AppDelegate : public platform::ApplicationDelegate,
                    public platform::CrashReporterDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // The platform's numbering of application states.
  static constexpr std::int64_t kStateActive = 0;
  static constexpr std::int64_t kStateBackground = 2;
  static constexpr double kUpgradeCheckDelaySeconds = 0.1;
  static constexpr const char* kCrashReporterAppId = "tvboxremote-ios";
  static constexpr const char* kCrashReporterChannel = "盒子测试";
  static constexpr double kStallTimeoutSeconds = 1.5;

  // What the delegate drives, replaceable by tests; an empty member means the process's own.
  struct Parts {
    std::function<bool()> initializeModule;    // the model
    std::function<void()> startHub;            // the hub, once the model is made
    std::function<void()> stopHub;
    std::function<void()> unInitializeModule;
    std::function<void()> checkAppNeedUpgrade;  // the version check
    // Keeps what brings the box side up later, when the model could not be initialised at
    // launch; the pairing runs it at the user's next scan.
    std::function<void(std::function<bool()>)> offerModelAgain;
    platform::CrashReporter* crashReporter = nullptr;
    TVBackgroundEngine* backgroundEngine = nullptr;
  };

  AppDelegate();
  explicit AppDelegate(Parts parts);

  bool multitaskingSupported() const { return multitaskingSupported_; }
  // Also the platform application's main window.
  std::shared_ptr<platform::Window> window() const { return window_; }
  std::int64_t applicationState() const { return applicationState_; }
  // The running background task, or the platform's invalid identifier.
  static platform::Application::BackgroundTaskId backgroundTaskIdentifier();

  // The launch sequence; true.
  bool applicationDidFinishLaunchingWithOptions();
  void initializeControlModule();
  void initAppFunc();
  void initializeBackgroundTask();
  void checkAppNeedUpgrade();

  // platform::ApplicationDelegate
  bool didFinishLaunching() override { return applicationDidFinishLaunchingWithOptions(); }
  void didBecomeActive() override;
  void willResignActive() override {}
  void didEnterBackground() override;
  void willEnterForeground() override;
  void willTerminate() override;
  void didRegisterUserNotificationSettings(int types) override;
  void didFailToRegisterForRemoteNotifications(const std::string&) override {}

  // Handing over an activity from another device: accepted, nothing else.
  bool applicationContinueUserActivityRestorationHandler() { return true; }

  // platform::CrashReporterDelegate: "Callback: trap exception: <name>-<reason>-<user info
  // as JSON>", also logged.
  std::string attachmentForException(const platform::CrashException& exception) override;

 private:
  void startCrashReporter();
  TVBackgroundEngine& backgroundEngine();

  Parts parts_;
  bool multitaskingSupported_ = false;
  std::shared_ptr<platform::Window> window_;
  std::int64_t applicationState_ = kStateActive;
};
