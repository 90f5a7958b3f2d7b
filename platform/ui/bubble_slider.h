#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/slider.h"

namespace platform {

class Label;

// A slider that shows a text for its value in a bubble above the thumb. Only a drag that
// starts on the thumb moves the value; the bubble shows while the thumb is dragged and for
// `kBubbleLinger` seconds after, and on request. A touch that ends where it began is a tap
// on the track, reported with its position (whether on the thumb or not; the thumb is
// still highlighted while the report runs). Main thread only.
class BubbleSlider : public Slider {
 public:
  // The bubble's text for a value; without a source the value is written as "%g".
  using TextSource = std::function<std::string(BubbleSlider& slider, float value)>;
  // A tap, at a point of the slider's own coordinates.
  using TapAction = std::function<void(BubbleSlider& slider, Point where)>;

  static constexpr double kBubbleLinger = 0.5;
  static constexpr double kBubbleFade = 0.25;
  // A touch that moves farther than this is a drag, not a tap.
  static constexpr double kTapSlack = 10;

  BubbleSlider();
  explicit BubbleSlider(const Rect& frame);
  ~BubbleSlider() override;
  std::string kind() const override { return "BubbleSlider"; }

  void setTextSource(TextSource source);
  void setTapAction(TapAction action) { tap_ = std::move(action); }

  Color popUpViewColor() const { return bubbleColor_; }
  void setPopUpViewColor(Color c);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  double popUpViewCornerRadius() const { return cornerRadius_; }
  void setPopUpViewCornerRadius(double r);

  void showPopUpViewAnimated(bool animated);
  void hidePopUpViewAnimated(bool animated);
  bool isPopUpViewShown() const;
  // The bubble (a label above the thumb) and its current text.
  std::shared_ptr<Label> popUpView() const { return bubble_; }
  std::string popUpText() const;

  bool pointInside(Point p) const override;
  void layoutSubviews() override;
  void touchesBegan(const Touch& t) override;
  void touchesMoved(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;

 private:
  void setUp();
  void refreshBubble();
  void cancelLinger();
  bool onThumb(Point p) const;

  std::shared_ptr<Label> bubble_;
  TextSource source_;
  TapAction tap_;
  Color bubbleColor_ = Color::systemBlue();
  Color textColor_ = Color::whiteColor();
  double cornerRadius_ = 4;
  bool dragging_ = false;
  bool moved_ = false;
  Point start_;
  std::uint64_t linger_ = 0;
  // Lets a fade's completion find out that the slider is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
