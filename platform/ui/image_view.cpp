/*
 * Picks the one image to show from the view's state and uses it both for the reported sizes and
 * for drawing, so the two agree.
 */
#include "platform/ui/image_view.h"

#include "platform/ui/image_drawing.h"

namespace platform {

ImageView::ImageView() { setUserInteractionEnabled(false); }

ImageView::ImageView(const Rect& frame) : ImageView() { setFrame(frame); }

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView() {
  image_ = std::move(image);
  if (image_) setFrame(Rect(0, 0, image_->width(), image_->height()));
}

// Animation frames win over the highlighted image, which wins over the plain one; a highlighted
// view without its own image falls back to the plain one.
std::shared_ptr<const Image> ImageView::shownImage() const {
  if (animating_ && !frames_.empty()) return frames_.front();
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

Size ImageView::sizeThatFits(Size) const {
  auto i = shownImage();
  return i ? Size{i->width(), i->height()} : Size{0, 0};
}

// Without an image this reports no metric, where sizeThatFits reports zero.
Size ImageView::intrinsicContentSize() const {
  auto i = shownImage();
  return i ? Size{i->width(), i->height()} : Size{kNoIntrinsicMetric, kNoIntrinsicMetric};
}

void ImageView::drawRect(cairo_t* cr, const Rect& rect) const {
  if (auto i = shownImage()) drawImage(cr, *i, bounds(), contentMode());
  View::drawRect(cr, rect);
}

}  // namespace platform
