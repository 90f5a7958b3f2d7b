/*
 * Holds the camera permission and the frame in front of the camera in two shared objects, each
 * with its own mutex. Pictures, texts and clearing all become a Frame that passes through replace,
 * which numbers it, stores it and then calls the observers on the calling thread. When access is
 * granted, the scene sends its current frame again. Callbacks run after the locks are released, so
 * they may call back into either object.
 */
#include "platform/media/camera.h"

#include <vector>

#include "platform/media/png_codec.h"
#include "platform/runloop/dispatch_queue.h"

namespace platform {

CameraAuthorization& CameraAuthorization::shared() {
  static CameraAuthorization* auth = new CameraAuthorization;
  return *auth;
}

CameraAuthorizationStatus CameraAuthorization::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void CameraAuthorization::setStatus(CameraAuthorizationStatus status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  if (status == CameraAuthorizationStatus::Authorized) CameraScene::shared().redeliver();
}

void CameraAuthorization::setRequestAnswer(bool allow) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = allow;
}

void CameraAuthorization::requestAccess(std::function<void(bool granted)> done) {
  DispatchQueue::global().async([this, done = std::move(done)] {
    bool granted;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only an undecided status takes the prepared answer; a restricted or denied one stays and
      // reports false.
      if (status_ == CameraAuthorizationStatus::NotDetermined) {
        status_ = answer_ ? CameraAuthorizationStatus::Authorized : CameraAuthorizationStatus::Denied;
      }
      granted = status_ == CameraAuthorizationStatus::Authorized;
    }
    // Observers get the current frame before `done` hears of the grant.
    if (granted) CameraScene::shared().redeliver();
    if (done) done(granted);
  });
}

void CameraAuthorization::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = CameraAuthorizationStatus::NotDetermined;
  answer_ = true;
}

CameraScene& CameraScene::shared() {
  static CameraScene* scene = new CameraScene;
  return *scene;
}

void CameraScene::show(Frame frame) { replace(std::move(frame), std::nullopt); }

void CameraScene::replace(Frame frame, std::optional<std::uint64_t> onlyIfOnceFrame) {
  std::vector<std::shared_ptr<Observer>> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the same lock as the change: if frame 6 came up while a reader worked on frame
    // 5, frameWasRead(5) leaves 6 in place.
    if (onlyIfOnceFrame && (frame_.serial != *onlyIfOnceFrame || !frame_.once)) return;
    frame.serial = nextSerial_++;
    frame_ = frame;
    // Copying the shared pointers keeps each function alive while it runs, even if it removes
    // itself; one removed meanwhile may still get this frame.
    for (auto& [token, fn] : observers_) observers.push_back(fn);
  }
  for (auto& fn : observers) (*fn)(frame);
}

void CameraScene::showPicture(Image picture, bool once, bool held) {
  Frame f;
  f.picture = std::make_shared<const Image>(std::move(picture));
  f.once = once;
  f.held = held;
  show(std::move(f));
}

bool CameraScene::showPictureFile(const std::string& path, bool once, std::string* error, bool held) {
  auto image = png::readFile(path, error);
  if (!image) return false;
  showPicture(std::move(*image), once, held);
  return true;
}

void CameraScene::showText(std::string text, bool once) {
  Frame f;
  f.text = std::move(text);
  f.once = once;
  show(std::move(f));
}

void CameraScene::clear() { show(Frame{}); }

CameraScene::Frame CameraScene::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_;
}

void CameraScene::frameWasRead(std::uint64_t serial) { replace(Frame{}, serial); }

void CameraScene::redeliver() {
  std::vector<std::shared_ptr<Observer>> observers;
  Frame frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frame = frame_;
    for (auto& [token, fn] : observers_) observers.push_back(fn);
  }
  // The frame sent again keeps its serial, so an observer can meet the same serial twice.
  if (frame.empty()) return;
  for (auto& fn : observers) (*fn)(frame);
}

// Adding does not deliver the frame already up; current() or redeliver() gives it.
std::uint64_t CameraScene::addObserver(Observer fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t token = nextToken_++;
  observers_[token] = std::make_shared<Observer>(std::move(fn));
  return token;
}

void CameraScene::removeObserver(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.erase(token);
}

bool CameraScene::hasObservers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !observers_.empty();
}

}  // namespace platform
