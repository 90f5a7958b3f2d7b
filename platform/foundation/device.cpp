/*
 * Holds a settable description of the device in one mutex-guarded object, from which readers get
 * copies. The setters store what they are given without checking it or telling anyone, so a screen
 * sees a change when it next asks. The system version starts from the environment, the other
 * values from the initialisers in the class.
 */
#include "platform/foundation/device.h"

#include <cstdlib>

namespace platform {
namespace {

std::string versionFromEnvironment() {
  if (const char* env = std::getenv("DUV_SYSTEM_VERSION"); env && *env) return env;
  return Device::kDefaultSystemVersion;
}

}  // namespace

Device::Device() : systemVersion_(versionFromEnvironment()) {}

Device& Device::current() {
  // Created at first use and not deleted, so it outlives other statics that may read it while the
  // process exits.
  static Device* device = new Device;
  return *device;
}

std::string Device::systemVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return systemVersion_;
}

void Device::setSystemVersion(std::string version) {
  std::lock_guard<std::mutex> lock(mutex_);
  systemVersion_ = std::move(version);
}

bool Device::isForceTouchAvailable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return forceTouch_;
}

void Device::setForceTouchAvailable(bool available) {
  std::lock_guard<std::mutex> lock(mutex_);
  forceTouch_ = available;
}

bool Device::hasBackCamera() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backCamera_;
}

void Device::setHasBackCamera(bool has) {
  std::lock_guard<std::mutex> lock(mutex_);
  backCamera_ = has;
}

bool Device::isMultitaskingSupported() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return multitasking_;
}

void Device::setMultitaskingSupported(bool supported) {
  std::lock_guard<std::mutex> lock(mutex_);
  multitasking_ = supported;
}

int Device::orientation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return orientation_;
}

void Device::setOrientation(int orientation) {
  std::lock_guard<std::mutex> lock(mutex_);
  orientation_ = orientation;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++orientationNotifications_;
}

void Device::endGeneratingDeviceOrientationNotifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An end without a begin is ignored; a count of -1 would swallow the next begin and leave
  // notifications off.
  if (orientationNotifications_ > 0) --orientationNotifications_;
}

bool Device::isGeneratingDeviceOrientationNotifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return orientationNotifications_ > 0;
}

UserInterfaceIdiom Device::userInterfaceIdiom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idiom_;
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
  std::lock_guard<std::mutex> lock(mutex_);
  idiom_ = idiom;
}

// These values repeat the member initialisers in the class, and the two must change together. One
// lock covers them all, so no getter runs between two assignments. Zeroing the count also cancels
// begins still open, whose later ends then do nothing.
void Device::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  systemVersion_ = versionFromEnvironment();
  backCamera_ = true;
  multitasking_ = true;
  forceTouch_ = false;
  orientation_ = kOrientationPortrait;
  orientationNotifications_ = 0;
  idiom_ = UserInterfaceIdiom::Phone;
}

}  // namespace platform
