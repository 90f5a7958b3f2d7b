/*
 * Drives the application's life from launch to termination. Launch brings up the model and hub
 * first, then crash reporting, network monitoring and theme, then the window and its first screen,
 * and finally queues the upgrade check. The calls to the model, hub and upgrade check go through
 * replaceable functions that the constructor fills in where they are empty. Going to the
 * background and coming back share one process-wide task identifier, which is reset whenever the
 * task is ended.
 */
#include "app/shell/AppDelegate.h"

#include <chrono>

#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "app/shell/NaviManager.h"
#include "app/shell/TVBackgroundEngine.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

// The running background task; a process-wide value, as the platform's identifiers are.
platform::Application::BackgroundTaskId g_backgroundTask = platform::Application::kInvalidBackgroundTask;

// The last path component of the first argument: "/apps/demo" gives "demo", and a name without a
// slash is returned whole. A missing or empty argument gives the fixed name.
std::string processName() {
  const auto& args = platform::Application::shared().arguments();
  if (args.empty() || args.front().empty()) return "tvboxremote";
  const auto slash = args.front().rfind('/');
  return slash == std::string::npos ? args.front() : args.front().substr(slash + 1);
}

}  // namespace

AppDelegate::AppDelegate() : AppDelegate(Parts{}) {}

AppDelegate::AppDelegate(Parts parts) : parts_(std::move(parts)) {
  // Filling the empty members here lets the rest of the class call them without a check. The two
  // pointers stay null and are resolved at each use instead.
  if (!parts_.initializeModule) parts_.initializeModule = [] { return RemoteControllerModel::initializeModule(); };
  if (!parts_.startHub) parts_.startHub = [] { TBRemoteCltService::sharedInstance()->start(); };
  if (!parts_.stopHub) parts_.stopHub = [] { TBRemoteCltService::sharedInstance()->stop(); };
  if (!parts_.unInitializeModule) parts_.unInitializeModule = [] { RemoteControllerModel::unInitializeModule(); };
  if (!parts_.checkAppNeedUpgrade) {
    parts_.checkAppNeedUpgrade = [] { TBMainCltService::sharedInstance()->checkAppNeedUpgrade(); };
  }
  if (!parts_.offerModelAgain) {
    parts_.offerModelAgain = [](std::function<bool()> start) { TBRemoteCltService::setModelStarter(std::move(start)); };
  }
}

platform::Application::BackgroundTaskId AppDelegate::backgroundTaskIdentifier() { return g_backgroundTask; }

TVBackgroundEngine& AppDelegate::backgroundEngine() {
  return parts_.backgroundEngine ? *parts_.backgroundEngine : TVBackgroundEngine::sharedInstance();
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions() {
  auto& app = platform::Application::shared();
  initializeControlModule();
  startCrashReporter();
  initAppFunc();
  applicationState_ = kStateActive;
  app.setStatusBarHidden(false, platform::Application::StatusBarAnimation::Fade);

  window_ = std::make_shared<platform::Window>(platform::Screen::mainScreen().bounds());
  app.setMainWindow(window_);
  NSUserDefaultsAddition defaults;
  if (!defaults.everLaunched()) defaults.setEverLaunched(true);

  auto navi = NaviManager::sharedNaviManager();
  // The window must be handed over before loginStatusChange, which sets the root view controller
  // on it; without it the navigation manager would fall back to the application's key window.
  navi->setMainWindow(window_);
  navi->loginStatusChange();
  window_->makeKeyAndVisible();
  // Until this has run multitaskingSupported_ is false, and didEnterBackground would end the
  // process.
  initializeBackgroundTask();

  // A weak reference, so the pending check does not keep the delegate alive; if the delegate is
  // gone by then, the check is skipped.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  platform::MainLoop::shared().postDelayed(
      std::chrono::duration_cast<platform::MainLoop::Duration>(std::chrono::duration<double>(kUpgradeCheckDelaySeconds)),
      [weak] {
        if (auto self = weak.lock()) self->checkAppNeedUpgrade();
      });
  return true;
}

void AppDelegate::initializeControlModule() {
  if (parts_.initializeModule()) {
    parts_.startHub();
  } else {
    TC_FLOG << "AppDelegate::initializeModule failed";
    // The box side stays on offer: the next scan tries again (said here once, not per try).
    parts_.offerModelAgain([initialize = parts_.initializeModule, startHub = parts_.startHub] {
      if (!initialize()) return false;
      startHub();
      return true;
    });
  }
  const auto bounds = platform::Screen::mainScreen().bounds();
  TC_FLOG << "iphone bundleVersion:" << TCTVBoxCache::sharedVideoCache().bundleVersion().value_or("")
          << " screen height:" << bounds.size.height << " width:" << bounds.size.width;
}

void AppDelegate::startCrashReporter() {
  auto& reporter = parts_.crashReporter ? *parts_.crashReporter : platform::CrashReporter::shared();
  platform::CrashReporterConfig config;
  config.reportLogLevel = 2;
  config.blockMonitorEnabled = true;
  config.blockMonitorTimeout = kStallTimeoutSeconds;
  config.channel = kCrashReporterChannel;
  // Configuration and delegate go in before the start, so the reporter has both from its first
  // moment. The delegate is passed as a weak reference, which requires this object to be owned by
  // a shared_ptr.
  reporter.setConfig(config);
  reporter.setDelegate(weak_from_this());
  reporter.startWithAppId(kCrashReporterAppId);
  // With no stored login id the identifier ends in "(null)".
  reporter.setUserIdentifier("用户名:" + NSUserDefaultsAddition().loginId().value_or("(null)"));
  reporter.setUserValueForKey(processName(), "Process");
}

void AppDelegate::initAppFunc() {
  TCHttpUtil::sharedHttpUtil().startNetWorkMonitor();
  TCThemeHelper::sharedGTThemeHelper().updateSysTheme();
}

void AppDelegate::initializeBackgroundTask() {
  multitaskingSupported_ = platform::Application::shared().isMultitaskingSupported();
  g_backgroundTask = platform::Application::kInvalidBackgroundTask;
}

void AppDelegate::checkAppNeedUpgrade() { parts_.checkAppNeedUpgrade(); }

void AppDelegate::didBecomeActive() {
  TC_FLOG << "1";
  applicationState_ = kStateActive;
}

void AppDelegate::didEnterBackground() {
  TC_FLOG << "1";
  applicationState_ = kStateBackground;
  auto& app = platform::Application::shared();
  if (!multitaskingSupported_) {
    // The process ends here, so the hub and model are shut down first by a direct call.
    willTerminate();
    app.exitProcess(0);
    return;
  }
  TVBackgroundEngine* engine = &backgroundEngine();
  // The handler reads g_backgroundTask when it runs, because the identifier is known only once
  // beginBackgroundTask has returned. It captures the engine pointer and not the delegate, so the
  // engine must outlive the task.
  g_backgroundTask = app.beginBackgroundTask([engine] {
    engine->startKeepAwake();
    platform::Application::shared().endBackgroundTask(g_backgroundTask);
    g_backgroundTask = platform::Application::kInvalidBackgroundTask;
  });
  engine->startKeepAwake();
}

void AppDelegate::willEnterForeground() {
  TC_FLOG << "1";
  // The task's own handler may have ended it already and reset the identifier; the check keeps it
  // from being ended twice. The keep-awake is stopped in either case.
  if (g_backgroundTask != platform::Application::kInvalidBackgroundTask) {
    platform::Application::shared().endBackgroundTask(g_backgroundTask);
    g_backgroundTask = platform::Application::kInvalidBackgroundTask;
  }
  backgroundEngine().stopKeepAwake();
}

void AppDelegate::willTerminate() {
  TC_FLOG << "1";
  // The reverse of the launch order: the hub stops while the model still exists. After a failed
  // launch the default unInitializeModule finds no holder and returns at once.
  parts_.stopHub();
  parts_.unInitializeModule();
}

void AppDelegate::didRegisterUserNotificationSettings(int) {
  platform::Application::shared().registerForRemoteNotifications();
}

// Uses no member of the delegate, which matters because it can run on any thread. Name "E", reason
// "r" and user info that yields no JSON give "Callback: trap exception: E-r-(null)". The reporter
// gets the full text, the log only an excerpt.
std::string AppDelegate::attachmentForException(const platform::CrashException& exception) {
  const auto info = Tool::DataTOjsonString(exception.userInfo);
  const std::string text =
      "Callback: trap exception: " + exception.name + "-" + exception.reason + "-" + info.value_or("(null)");
  TC_FLOG << duv::LogExcerptOf(text);
  return text;
}
