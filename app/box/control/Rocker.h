#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

// Hears the camera pad's presses and releases by direction.
class RockerDelegate {
 public:
  virtual ~RockerDelegate() = default;
  virtual void rockerTouchDown(int direction) = 0;
  virtual void rockerTouchUp(int direction) = 0;
};

// The camera pad of the main control screen: a round pad whose arrows report presses and
// releases to its delegate, held weakly. Main thread only.
class Rocker : public platform::View {
 public:
  using platform::View::View;
  std::string kind() const override { return "Rocker"; }

  std::shared_ptr<RockerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RockerDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  std::weak_ptr<RockerDelegate> delegate_;
  bool enabled_ = true;
};
