#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/image.h"

namespace platform {

// The camera permission for video, as the phone keeps it per application.
enum class CameraAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Any thread: guarded by mutex_. The request's answer comes on a background queue, as
// the phone's does; callers move to the main loop themselves.
class CameraAuthorization {
 public:
  static CameraAuthorization& shared();

  CameraAuthorizationStatus status() const;
  void setStatus(CameraAuthorizationStatus status);
  // What the person answers when asked (allow by default).
  void setRequestAnswer(bool allow);
  // Not determined: asks, and the status follows the answer. Otherwise answers at once
  // whether access is authorised. Either way `done` runs on another thread. Access granted
  // lets the camera's readers see what is in front of it (CameraScene::redeliver).
  void requestAccess(std::function<void(bool granted)> done);
  // Not determined and allowing again (tests).
  void reset();

 private:
  mutable std::mutex mutex_;
  CameraAuthorizationStatus status_ = CameraAuthorizationStatus::NotDetermined;
  bool answer_ = true;
};

// What is in front of the back camera: a picture, a text (a code already decoded, for
// runs that skip pictures) or nothing. Each change is a new frame with a new serial.
// Any thread: guarded by mutex_; observers run outside it, on the changing thread.
class CameraScene {
 public:
  struct Frame {
    std::uint64_t serial = 0;  // 0: nothing was ever shown
    std::shared_ptr<const Image> picture;
    std::optional<std::string> text;
    // The person lowers the phone once a reader has read this frame.
    bool once = false;
    // A code the person holds up and aims into the reader's scan area, rather than a whole
    // camera picture: a reader decodes all of it, wherever its scan area lies.
    bool held = false;
    bool empty() const { return !picture && !text; }
  };
  using Observer = std::function<void(const Frame&)>;

  static CameraScene& shared();

  void showPicture(Image picture, bool once = false, bool held = false);
  // A PNG file as the picture; false, with the reason, when it cannot be read.
  bool showPictureFile(const std::string& path, bool once = false, std::string* error = nullptr, bool held = false);
  void showText(std::string text, bool once = false);
  void clear();
  Frame current() const;
  // A reader read `serial`: a frame shown once goes away.
  void frameWasRead(std::uint64_t serial);
  // Tells the observers the current frame again: the camera keeps filming what is in front
  // of it, so a reader that could not take the frame before (no access yet) gets it now.
  void redeliver();

  std::uint64_t addObserver(Observer fn);
  void removeObserver(std::uint64_t token);
  // Whether anything (a running reader) watches the camera.
  bool hasObservers() const;

 private:
  void show(Frame frame);
  // Publishes `frame`; with `onlyIfOnceFrame`, only while that frame, shown once, is up.
  void replace(Frame frame, std::optional<std::uint64_t> onlyIfOnceFrame);

  mutable std::mutex mutex_;
  Frame frame_;
  std::uint64_t nextSerial_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
  std::uint64_t nextToken_ = 1;
};

}  // namespace platform
