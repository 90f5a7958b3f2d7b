#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Window;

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

  // Windows.
  std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
  void setKeyWindow(const std::shared_ptr<Window>& w);
  std::vector<std::shared_ptr<Window>> windows() const;
  void forgetWindow(const Window* w);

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
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
  int statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(int s) { statusBarStyle_ = s; }
  bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }
  int applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(int n) { badge_ = n; }

  // System URLs are recorded, not opened. A scheme set as unavailable cannot be opened.
  bool canOpenURL(const std::string& url) const;
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return opened_; }
  void setSchemeAvailable(const std::string& scheme, bool available);

  // Back to a fresh application (tests).
  void reset();

 private:
  void notify(const char* name);

  std::shared_ptr<ApplicationDelegate> delegate_;
  std::weak_ptr<Window> key_;
  std::vector<std::weak_ptr<Window>> windows_;
  ApplicationState state_ = ApplicationState::Inactive;
  std::map<uint64_t, std::pair<std::string, Observer>> observers_;
  uint64_t nextToken_ = 1;
  std::map<BackgroundTaskId, std::function<void()>> tasks_;
  BackgroundTaskId nextTask_ = 1;
  bool idleTimerDisabled_ = false;
  bool statusBarHidden_ = false;
  int statusBarStyle_ = 0;
  bool networkIndicator_ = false;
  int badge_ = 0;
  std::vector<std::string> opened_;
  std::map<std::string, bool> schemes_;
};

}  // namespace platform
