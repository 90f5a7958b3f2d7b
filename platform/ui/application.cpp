#include "platform/ui/application.h"

#include <algorithm>

#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform {

Screen& Screen::mainScreen() {
  static Screen screen;
  return screen;
}

Application& Application::shared() {
  static Application app;
  return app;
}

void Application::setKeyWindow(const std::shared_ptr<Window>& w) {
  key_ = w;
  bool known = std::any_of(windows_.begin(), windows_.end(), [&](const auto& x) { return x.lock() == w; });
  if (!known) windows_.push_back(w);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  for (auto& w : windows_) {
    if (auto s = w.lock()) out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
  return out;
}

void Application::forgetWindow(const Window* w) {
  std::erase_if(windows_, [w](const auto& x) {
    auto s = x.lock();
    return !s || s.get() == w;
  });
}

void Application::notify(const char* name) {
  auto snapshot = observers_;  // an observer may remove itself
  for (auto& [token, entry] : snapshot) {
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
  auto snapshot = tasks_;
  for (auto& [id, fn] : snapshot) {
    if (fn && tasks_.count(id)) fn();
  }
}

static std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

bool Application::canOpenURL(const std::string& url) const {
  std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  auto it = schemes_.find(scheme);
  return it == schemes_.end() || it->second;
}

bool Application::openURL(const std::string& url) {
  if (!canOpenURL(url)) return false;
  opened_.push_back(url);
  return true;
}

void Application::setSchemeAvailable(const std::string& scheme, bool available) { schemes_[scheme] = available; }

void Application::reset() {
  *this = Application();
}

}  // namespace platform
