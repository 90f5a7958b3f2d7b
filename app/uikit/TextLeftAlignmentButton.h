#pragma once

#include "app/uikit/UIButtonEnlargeEdge.h"

// A button that reads like a left-aligned line: a 20 x 20 image 10 points in, the title
// from x 40 across the screen's width less 60. Main thread only.
class TextLeftAlignmentButton : public UIButtonEnlargeEdge {
 public:
  static constexpr double kImageSide = 20;
  using UIButtonEnlargeEdge::UIButtonEnlargeEdge;

  platform::Rect imageRectForContentRect(const platform::Rect& content) const;
  platform::Rect titleRectForContentRect(const platform::Rect& content) const;
  void layoutSubviews() override;
};
