/*
 * Places the image and title at fixed offsets from the left, overriding the frames the base layout
 * gives them.
 */
#include "app/uikit/TextLeftAlignmentButton.h"

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

platform::Rect TextLeftAlignmentButton::imageRectForContentRect(const platform::Rect& content) const {
  return platform::Rect(10, (content.height() - kImageSide) / 2, kImageSide, kImageSide);
}

platform::Rect TextLeftAlignmentButton::titleRectForContentRect(const platform::Rect&) const {
  // The width follows the screen, not the button: on a 375-point screen it is 315, so the title
  // ends at x 355.
  return platform::Rect(40, 0, platform::Screen::mainScreen().bounds().width() - 60, bounds().height());
}

void TextLeftAlignmentButton::layoutSubviews() {
  UIButtonEnlargeEdge::layoutSubviews();
  const platform::Rect content = bounds().insetBy(contentEdgeInsets());
  imageView()->setFrame(imageRectForContentRect(content));
  titleLabel()->setFrame(titleRectForContentRect(content));
}
