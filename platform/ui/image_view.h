/*
 * Declares a view that holds a plain image, a highlighted image and a list of animation frames,
 * with two flags that decide between them. The setters only store state; shownImage() works out
 * the choice anew at each call, and sizing and drawing go through it.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/media/image.h"
#include "platform/ui/view.h"

namespace platform {

// Shows an image as its content mode says. Not interactive unless told so.
class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(std::shared_ptr<const Image> image);
  std::string kind() const override { return "ImageView"; }
  // Names the plain image even while a highlighted image or a frame is on screen.
  std::string displayText() const override { return image_ ? image_->name() : std::string(); }

  std::shared_ptr<const Image> image() const { return image_; }
  // The view's reported sizes come from its image, so a new one asks for layout.
  void setImage(std::shared_ptr<const Image> i) { image_ = std::move(i); setNeedsLayout(); }
  std::shared_ptr<const Image> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<const Image> i) { highlightedImage_ = std::move(i); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  // Frame animation: the frames are kept; the first one shows while animating.
  void setAnimationImages(std::vector<std::shared_ptr<const Image>> frames) { frames_ = std::move(frames); }
  const std::vector<std::shared_ptr<const Image>>& animationImages() const { return frames_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  double animationDuration() const { return animationDuration_; }
  // Does nothing lasting without frames, so they must be set before this is called; setting them
  // later does not start the animation.
  void startAnimating() { animating_ = !frames_.empty(); }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }
  // The image on screen now.
  std::shared_ptr<const Image> shownImage() const;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  std::shared_ptr<const Image> image_;
  // Shown only while the highlighted flag is set; may be null.
  std::shared_ptr<const Image> highlightedImage_;
  std::vector<std::shared_ptr<const Image>> frames_;
  double animationDuration_ = 0;
  bool highlighted_ = false;
  bool animating_ = false;
};

}  // namespace platform
