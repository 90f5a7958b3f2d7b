#pragma once

#include <memory>

#include "platform/media/image.h"
#include "platform/ui/control.h"

namespace platform {

// A value between a minimum and a maximum, set by dragging along the track.
class Slider : public Control {
 public:
  Slider();
  explicit Slider(const Rect& frame);
  std::string kind() const override { return "Slider"; }
  std::string displayText() const override;
  double value() const { return value_; }
  // Clamped to the range.
  void setValue(double v);
  void setValueAnimated(double v, bool animated);
  double minimumValue() const { return min_; }
  void setMinimumValue(double v);
  double maximumValue() const { return max_; }
  void setMaximumValue(double v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }
  Color minimumTrackTintColor() const { return minTrack_; }
  void setMinimumTrackTintColor(Color c) { minTrack_ = c; }
  Color maximumTrackTintColor() const { return maxTrack_; }
  void setMaximumTrackTintColor(Color c) { maxTrack_ = c; }
  // Pictures of the track left and right of the thumb (usually stretchable); they replace
  // the tinted lines when set.
  std::shared_ptr<const Image> minimumTrackImage() const { return minTrackImage_; }
  void setMinimumTrackImage(std::shared_ptr<const Image> image) { minTrackImage_ = std::move(image); }
  std::shared_ptr<const Image> maximumTrackImage() const { return maxTrackImage_; }
  void setMaximumTrackImage(std::shared_ptr<const Image> image) { maxTrackImage_ = std::move(image); }
  // The value under a point of the track (own coordinates).
  double valueAtPoint(Point p) const;
  // Where the thumb's centre is for the current value.
  Point thumbCenter() const;

  Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : 100, 31}; }
  void touchesBegan(const Touch& t) override;
  void touchesMoved(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

  static constexpr double kThumbSize = 28;

 protected:
  // Moves the value to the touch and reports the change as the continuity asks.
  void track(const Touch& t, bool last);

 private:
  double value_ = 0;
  double min_ = 0;
  double max_ = 1;
  bool continuous_ = true;
  Color minTrack_ = Color::systemBlue();
  Color maxTrack_ = Color::white(0.72);
  std::shared_ptr<const Image> minTrackImage_;
  std::shared_ptr<const Image> maxTrackImage_;
};

}  // namespace platform
