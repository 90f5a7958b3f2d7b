#pragma once

#include <cstdint>

#include "platform/ui/button.h"

namespace platform {

// A button that takes a touch only where the picture it shows is not transparent (its
// background picture over the whole button, else its picture where the picture lies), so
// that neighbouring shapes can overlap without stealing each other's touches. With no
// picture it behaves as a plain button. Main thread only.
class ShapeButton : public Button {
 public:
  // The least opacity that still counts as part of the shape.
  static constexpr std::uint8_t kAlphaThreshold = 16;

  using Button::Button;
  static std::shared_ptr<ShapeButton> buttonWithType(ButtonType type = ButtonType::Custom);
  std::string kind() const override { return "ShapeButton"; }

  bool pointInside(Point p) const override;
};

}  // namespace platform
