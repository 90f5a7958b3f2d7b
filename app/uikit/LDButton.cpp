/*
 * Centres a fixed square image by setting its frame after the base layout, which would otherwise
 * have the last word on its place.
 */
#include "app/uikit/LDButton.h"

#include "platform/ui/image_view.h"

platform::Rect LDButton::imageRectForContentRect(const platform::Rect& content) const {
  return platform::Rect((content.width() - kImageSide) / 2, (content.height() - kImageSide) / 2, kImageSide,
                        kImageSide);
}

void LDButton::layoutSubviews() {
  UIButtonEnlargeEdge::layoutSubviews();
  imageView()->setFrame(imageRectForContentRect(bounds().insetBy(contentEdgeInsets())));
}
