#pragma once

#include "app/uikit/UIButtonEnlargeEdge.h"

// A button whose image is always a 20 x 20 square in the middle of its content area; the
// title keeps the platform's place. Main thread only.
class LDButton : public UIButtonEnlargeEdge {
 public:
  static constexpr double kImageSide = 20;
  using UIButtonEnlargeEdge::UIButtonEnlargeEdge;

  platform::Rect imageRectForContentRect(const platform::Rect& content) const;
  void layoutSubviews() override;
};
