#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Window;
struct Point;

enum class ApplicationState { Active, Inactive, Background };

// Life-cycle hooks of the application object; all optional.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunching() { return true; }
  virtual void willResignActive() {}
  virtual void didEnterBackground() {}
  virtual void willEnterForeground() {}
  virtual void didBecomeActive() {}
  virtual void willTerminate() {}
  // The notification settings asked for were granted (on the main loop, after the request).
  virtual void didRegisterUserNotificationSettings(int /*types*/) {}
  virtual void didFailToRegisterForRemoteNotifications(const std::string& /*error*/) {}
};

// Names of the life-cycle notifications, as observers register for them.
namespace app_notification {
inline constexpr const char* kDidFinishLaunching = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kWillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillTerminate = "UIApplicationWillTerminateNotification";
}  // namespace app_notification

// The process's application object: windows, state, background tasks, status bar and
// system URLs. Main thread only.
class Application {
 public:
  static Application& shared();

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

  // Windows. The key window takes typing; what a person sees and touches is the
  // front-most visible window (highest level, then shown last).
  std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
  void setKeyWindow(const std::shared_ptr<Window>& w);
  // Back to front.
  std::vector<std::shared_ptr<Window>> windows() const;
  // The front-most window that is shown (not hidden, not transparent), anywhere or under
  // a point of the screen.
  std::shared_ptr<Window> frontWindow() const;
  std::shared_ptr<Window> frontWindowAt(const Point& screenPoint) const;
  // Registers the window (windows call it as they are made and shown); answers its new
  // place among the windows shown.
  std::uint64_t windowShown(Window* w);
  void forgetWindow(const Window* w);
  // Windows nobody else holds (an alert's own): kept until released, or until reset.
  void keepWindow(std::shared_ptr<Window> w);
  void releaseWindow(const Window* w);
  // The main window, set by the application's delegate and read by any screen (mail
  // composers and sheets present over it).
  std::shared_ptr<Window> mainWindow() const { return mainWindow_; }
  void setMainWindow(std::shared_ptr<Window> w) { mainWindow_ = std::move(w); }

  // Life cycle: each step calls the delegate, then the observers of its notification.
  ApplicationState state() const { return state_; }
  void launch();
  void enterBackground();
  void enterForeground();
  void terminate();
  using Observer = std::function<void(const std::string& name)>;
  uint64_t addObserver(const std::string& name, Observer fn);
  void removeObserver(uint64_t token);

  // Background tasks: an id per task; the expiration handler runs if time runs out.
  using BackgroundTaskId = uint64_t;
  static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;
  BackgroundTaskId beginBackgroundTask(std::function<void()> expiration);
  void endBackgroundTask(BackgroundTaskId id);
  size_t backgroundTaskCount() const { return tasks_.size(); }
  // Runs the expiration handlers of the tasks still open, as the system does when the
  // background time is used up.
  void expireBackgroundTasks();

  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
  enum class StatusBarAnimation { None, Fade, Slide };
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h, StatusBarAnimation animation = StatusBarAnimation::None) {
    statusBarHidden_ = h;
    statusBarAnimation_ = animation;
  }
  // The animation of the last change.
  StatusBarAnimation statusBarAnimation() const { return statusBarAnimation_; }
  int statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(int s) { statusBarStyle_ = s; }
  bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }
  int applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(int n) { badge_ = n; }

  // Home-screen quick actions of the application, recorded (the home screen is not here).
  struct ShortcutItem {
    std::string type;
    std::string title;
    int iconType = 0;
    bool operator==(const ShortcutItem&) const = default;
  };
  const std::vector<ShortcutItem>& shortcutItems() const { return shortcuts_; }
  void setShortcutItems(std::vector<ShortcutItem> items) { shortcuts_ = std::move(items); }

  // Notifications: the settings asked for are recorded and granted (the delegate hears it
  // on the main loop); remote registration is recorded, and no device token ever arrives.
  void registerUserNotificationSettings(int types);
  std::optional<int> userNotificationSettings() const { return notificationTypes_; }
  void registerForRemoteNotifications() { remoteRegistered_ = true; }
  bool isRegisteredForRemoteNotifications() const { return remoteRegistered_; }

  // Whether the device multitasks (the device stand-in answers).
  bool isMultitaskingSupported() const;

  // Ends the process with `status` through a seam: by default the process exits; tests
  // and applicationMain put their own ending in place. The status is recorded.
  void exitProcess(int status);
  void setExitHandler(std::function<void(int status)> handler) { exitHandler_ = std::move(handler); }
  std::optional<int> exitStatus() const { return exitStatus_; }

  // The program's arguments, as applicationMain got them.
  const std::vector<std::string>& arguments() const { return arguments_; }
  void setArguments(std::vector<std::string> args) { arguments_ = std::move(args); }

  // System URLs go through the system URL opener: recorded, never run. A scheme set as
  // unavailable cannot be opened.
  bool canOpenURL(const std::string& url) const;
  bool openURL(const std::string& url);
  std::vector<std::string> openedURLs() const;
  void setSchemeAvailable(const std::string& scheme, bool available);

  // Back to a fresh application (tests).
  void reset();

 private:
  void notify(const char* name);

  std::shared_ptr<ApplicationDelegate> delegate_;
  std::weak_ptr<Window> key_;
  std::vector<Window*> windows_;  // each removes itself as it goes
  std::uint64_t nextShown_ = 1;
  std::shared_ptr<Window> mainWindow_;
  std::vector<std::shared_ptr<Window>> keptWindows_;
  ApplicationState state_ = ApplicationState::Inactive;
  std::map<uint64_t, std::pair<std::string, Observer>> observers_;
  uint64_t nextToken_ = 1;
  std::map<BackgroundTaskId, std::function<void()>> tasks_;
  BackgroundTaskId nextTask_ = 1;
  bool idleTimerDisabled_ = false;
  bool statusBarHidden_ = false;
  StatusBarAnimation statusBarAnimation_ = StatusBarAnimation::None;
  std::vector<ShortcutItem> shortcuts_;
  std::optional<int> notificationTypes_;
  bool remoteRegistered_ = false;
  std::function<void(int)> exitHandler_;
  std::optional<int> exitStatus_;
  std::vector<std::string> arguments_;
  int statusBarStyle_ = 0;
  bool networkIndicator_ = false;
  int badge_ = 0;
};

}  // namespace platform
