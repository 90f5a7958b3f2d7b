/*
 * Keeps the application-wide state: the list of windows, the lifecycle state, observers and
 * background tasks. windows_ holds plain pointers to windows owned elsewhere, while keptWindows_
 * owns the ones nobody else holds on to. Lifecycle changes set state_ first, then tell the
 * delegate, then the observers. URL questions go on to SystemUrlOpener.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/device.h"
#include "platform/foundation/system_services.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform {

Screen& Screen::mainScreen() {
  static Screen screen;
  return screen;
}

// With the status bar shown, the top moves down by its height and the height shrinks by the same
// amount, but not below 0.
Rect Screen::applicationFrame() const {
  if (Application::shared().isStatusBarHidden()) return bounds_;
  return {bounds_.origin.x, bounds_.origin.y + kStatusBarHeight, bounds_.size.width,
          std::max(0.0, bounds_.size.height - kStatusBarHeight)};
}

Application& Application::shared() {
  static Application app;
  return app;
}

void Application::setKeyWindow(const std::shared_ptr<Window>& w) {
  key_ = w;
  // A key window is also listed; passing null clears the key window and leaves the list alone.
  if (w && std::find(windows_.begin(), windows_.end(), w.get()) == windows_.end()) windows_.push_back(w.get());
}

// Lists the window once, but hands out a new, higher number on each call; windows() uses these to
// order windows of equal level.
std::uint64_t Application::windowShown(Window* w) {
  if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
  return nextShown_++;
}

// Returns the windows from back to front. Level decides first: an alert-level window shown third
// still comes after a lower-level one shown fifth. Within a level the one shown later comes last.
std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  for (Window* w : windows_) {
    // A window being made or destroyed, or not owned by a shared_ptr, is not listed.
    if (auto s = std::static_pointer_cast<Window>(w->weak_from_this().lock())) out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->shownOrder() < b->shownOrder();
  });
  return out;
}

// A window at alpha 0.01 or less counts as not shown, so the front-window searches pass over it.
static bool shown(const Window& w) { return !w.isHidden() && w.alpha() > 0.01; }

std::shared_ptr<Window> Application::frontWindow() const {
  auto all = windows();
  // Walks backwards because the list runs from back to front; the first shown window is the
  // frontmost.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (shown(**it)) return *it;
  }
  return nullptr;
}

std::shared_ptr<Window> Application::frontWindowAt(const Point& p) const {
  auto all = windows();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (shown(**it) && (*it)->frame().contains(p)) return *it;
  }
  return nullptr;
}

void Application::forgetWindow(const Window* w) {
  // A destroyed window must not stay here, because windows() dereferences each plain pointer.
  std::erase(windows_, w);
}

void Application::keepWindow(std::shared_ptr<Window> w) {
  if (w && std::find(keptWindows_.begin(), keptWindows_.end(), w) == keptWindows_.end()) keptWindows_.push_back(std::move(w));
}

void Application::releaseWindow(const Window* w) {
  // Released after the erase: the window going away calls back in here.
  std::vector<std::shared_ptr<Window>> gone;
  for (auto& kept : keptWindows_) {
    if (kept.get() == w) gone.push_back(std::move(kept));
  }
  // Moving an entry out above left a null in its place; this removes those.
  std::erase(keptWindows_, nullptr);
}

void Application::notify(const char* name) {
  auto snapshot = observers_;  // an observer may remove itself
  for (auto& [token, entry] : snapshot) {
    // The second test skips an observer that an earlier one removed during this round. One added
    // during the round is not in the snapshot and first hears the next notification.
    if (entry.first == name && observers_.count(token)) entry.second(name);
  }
}

void Application::launch() {
  if (delegate_) delegate_->didFinishLaunching();
  notify(app_notification::kDidFinishLaunching);
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->didBecomeActive();
  notify(app_notification::kDidBecomeActive);
}

void Application::enterBackground() {
  if (state_ == ApplicationState::Background) return;
  // An active application passes through Inactive, so willResignActive() sees that state. One
  // already inactive goes straight to Background without that call.
  if (state_ == ApplicationState::Active) {
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->willResignActive();
    notify(app_notification::kWillResignActive);
  }
  state_ = ApplicationState::Background;
  if (delegate_) delegate_->didEnterBackground();
  notify(app_notification::kDidEnterBackground);
}

void Application::enterForeground() {
  if (state_ == ApplicationState::Active) return;
  // Only a return from Background announces the foreground, with the state Inactive meanwhile;
  // from Inactive it just becomes active again.
  if (state_ == ApplicationState::Background) {
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->willEnterForeground();
    notify(app_notification::kWillEnterForeground);
  }
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->didBecomeActive();
  notify(app_notification::kDidBecomeActive);
}

void Application::terminate() {
  if (delegate_) delegate_->willTerminate();
  notify(app_notification::kWillTerminate);
}

uint64_t Application::addObserver(const std::string& name, Observer fn) {
  uint64_t token = nextToken_++;
  observers_[token] = {name, std::move(fn)};
  return token;
}

void Application::removeObserver(uint64_t token) { observers_.erase(token); }

Application::BackgroundTaskId Application::beginBackgroundTask(std::function<void()> expiration) {
  BackgroundTaskId id = nextTask_++;
  tasks_[id] = std::move(expiration);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) { tasks_.erase(id); }

void Application::expireBackgroundTasks() {
  // A handler may end its own task or others, which erases from tasks_, so the loop runs over a
  // copy and skips tasks already ended. Running a handler does not end its task;
  // endBackgroundTask() does.
  auto snapshot = tasks_;
  for (auto& [id, fn] : snapshot) {
    if (fn && tasks_.count(id)) fn();
  }
}

void Application::registerUserNotificationSettings(int types) {
  notificationTypes_ = types;
  // The delegate hears from the loop, after this call has returned, and is looked up then, so a
  // delegate replaced in between is not called.
  MainLoop::shared().post([types] {
    if (auto d = Application::shared().delegate()) d->didRegisterUserNotificationSettings(types);
  });
}

bool Application::isMultitaskingSupported() const { return Device::current().isMultitaskingSupported(); }

void Application::exitProcess(int status) {
  exitStatus_ = status;
  // With a handler set, this call returns to the caller; otherwise the process ends here.
  if (exitHandler_) {
    exitHandler_(status);
    return;
  }
  std::exit(status);
}

bool Application::canOpenURL(const std::string& url) const { return SystemUrlOpener::shared().canOpenUrl(url); }

bool Application::openURL(const std::string& url) { return SystemUrlOpener::shared().openUrl(url); }

std::vector<std::string> Application::openedURLs() const { return SystemUrlOpener::shared().openedUrls(); }

void Application::setSchemeAvailable(const std::string& scheme, bool available) {
  if (available) SystemUrlOpener::shared().registerScheme(scheme);
  else SystemUrlOpener::shared().unregisterScheme(scheme);
}

void Application::reset() {
  // Released after the assignment: a window or delegate going away calls back in here.
  auto window = std::move(mainWindow_);
  auto kept = std::move(keptWindows_);
  auto delegate = std::move(delegate_);
  *this = Application();
  SystemUrlOpener::shared().reset();
  MenuController::sharedMenuController().reset();
}

}  // namespace platform
