#pragma once

namespace platform {

enum class UserInterfaceIdiom { Phone, Pad };

// The device the application runs on: a phone unless a test or the console says tablet.
// Main thread only.
class Device {
 public:
  static Device& current();
  UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }

 private:
  UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
};

}  // namespace platform
