#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/view.h"

namespace platform {
class ImageView;
class ShapeButton;
}  // namespace platform

class Rocker;

// Hears the camera pad: an arrow pressed, and released (inside or outside); the pad's
// `direction` tells which arrow.
class RockerDelegate {
 public:
  virtual ~RockerDelegate() = default;
  virtual void rockerTouchUp(Rocker&) {}
  virtual void rockerTouchDown(Rocker&) {}
};

// The camera pad of the main control screen: a round background with four arrows whose
// touch area is their picture's shape. Presses and releases go to the delegate, held
// weakly; holding an arrow is the delegate's business. The arrows' sizes and offsets follow
// the screen, not the pad's own size. Main thread only.
class Rocker : public platform::View {
 public:
  // The direction values; the main control screen indexes its turn names by them.
  static constexpr std::int64_t kLeft = 0;
  static constexpr std::int64_t kUp = 1;
  static constexpr std::int64_t kRight = 2;
  static constexpr std::int64_t kDown = 3;
  static constexpr std::int64_t kNone = 4;

  explicit Rocker(const platform::Rect& frame = {});
  std::string kind() const override { return "Rocker"; }

  std::shared_ptr<RockerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RockerDelegate> delegate) { delegate_ = std::move(delegate); }
  // The arrow last pressed or released; kNone until the first press.
  std::int64_t direction() const { return direction_; }
  // Enables or disables the four arrows; the background is unaffected.
  void setEnabled(bool enabled);

  std::shared_ptr<platform::ImageView> bg() const { return bg_; }
  std::shared_ptr<platform::ShapeButton> upBtn() const { return upBtn_; }
  std::shared_ptr<platform::ShapeButton> rightBtn() const { return rightBtn_; }
  std::shared_ptr<platform::ShapeButton> downBtn() const { return downBtn_; }
  std::shared_ptr<platform::ShapeButton> leftBtn() const { return leftBtn_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ShapeButton> makeArrow(std::int64_t direction, const std::string& image);
  void touchDown(std::int64_t direction);
  void touchUp(std::int64_t direction);

  std::weak_ptr<RockerDelegate> delegate_;
  std::int64_t direction_ = kNone;
  std::shared_ptr<platform::ImageView> bg_;
  std::shared_ptr<platform::ShapeButton> upBtn_;
  std::shared_ptr<platform::ShapeButton> rightBtn_;
  std::shared_ptr<platform::ShapeButton> downBtn_;
  std::shared_ptr<platform::ShapeButton> leftBtn_;
};
