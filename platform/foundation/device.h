#pragma once

#include <mutex>
#include <string>

namespace platform {

enum class UserInterfaceIdiom { Phone, Pad };

// The phone the application believes it runs on: its system version, its cameras, whether
// it multitasks and how it is held. Screens read it; tests and the console change it.
// Any thread: guarded by mutex_.
class Device {
 public:
  // The platform's device orientations.
  enum Orientation : int {
    kOrientationUnknown = 0,
    kOrientationPortrait = 1,
    kOrientationPortraitUpsideDown = 2,
    kOrientationLandscapeLeft = 3,
    kOrientationLandscapeRight = 4,
  };
  // Used when DUV_SYSTEM_VERSION is not set.
  static constexpr const char* kDefaultSystemVersion = "10.3";

  Device();
  static Device& current();

  // A phone-system version text such as "10.3".
  std::string systemVersion() const;
  void setSystemVersion(std::string version);
  bool hasBackCamera() const;
  void setHasBackCamera(bool has);
  // Whether the screen senses a firm press (force touch); off unless a test or the console
  // says so.
  bool isForceTouchAvailable() const;
  void setForceTouchAvailable(bool available);
  bool isMultitaskingSupported() const;
  void setMultitaskingSupported(bool supported);

  // The orientation value as last set (screens force portrait through it).
  int orientation() const;
  void setOrientation(int orientation);
  // Orientation notifications are generated between a begin and its end; nested.
  void beginGeneratingDeviceOrientationNotifications();
  void endGeneratingDeviceOrientationNotifications();
  bool isGeneratingDeviceOrientationNotifications() const;

  // A phone unless a test or the console says tablet.
  UserInterfaceIdiom userInterfaceIdiom() const;
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom);

  // Back to the defaults (and the environment's system version).
  void reset();

 private:
  mutable std::mutex mutex_;
  std::string systemVersion_;
  bool backCamera_ = true;
  bool multitasking_ = true;
  bool forceTouch_ = false;
  int orientation_ = kOrientationPortrait;
  int orientationNotifications_ = 0;
  UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
};

}  // namespace platform
