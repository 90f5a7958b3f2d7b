#pragma once

#include <memory>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

// The pairing screen's two small view factories.
namespace UIImageViewExtension {
// An image view with the frame, the tag and the named box picture.
std::shared_ptr<platform::ImageView> imageViewWithFrameImageNameTag(const platform::Rect& frame,
                                                                    const std::string& imageName, int tag);
}  // namespace UIImageViewExtension

namespace UILabelExtension {
// A label with the frame, text, font, colour, alignment and tag, on a clear background.
std::shared_ptr<platform::Label> labelWithFrameTextFontTextColorAlignmentTag(const platform::Rect& frame,
                                                                             const std::string& text,
                                                                             const platform::Font& font,
                                                                             platform::Color textColor,
                                                                             platform::TextAlignment alignment, int tag);
}  // namespace UILabelExtension

// The pairing screen's overlay: the square scan window with its yellow frame, the scan line
// sweeping down it every 2 s, the two instruction lines, and outside the window the screen
// dimmed by black at 0.5 with the window outlined in grey. Main thread only.
class BoxView : public platform::View {
 public:
  static constexpr double kSweepSeconds = 2.0;

  // Make it with make_shared and start the line with scanAnimate(scanImageView()).
  explicit BoxView(const platform::Rect& frame);
  std::string kind() const override { return "BoxView"; }

  // The scan window's side for an overlay `width` wide on a screen `screenHeight` high.
  static double scanWindowSide(double width, double screenHeight);

  std::shared_ptr<platform::View> rimView() const { return rimView_; }
  std::shared_ptr<platform::ImageView> scanImageView() const { return scanImageView_; }
  bool isStop() const { return isStop_; }

  // Starts (and keeps) the line sweeping; cancelAnimate stops it after the sweep under way.
  void scanAnimate(const std::shared_ptr<platform::ImageView>& line);
  void cancelAnimate();

  void drawRect(cairo_t* cr, const platform::Rect& rect) const override;

 private:
  std::shared_ptr<platform::View> rimView_;
  std::shared_ptr<platform::ImageView> scanImageView_;
  bool isStop_ = false;
};
