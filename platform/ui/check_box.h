#pragma once

#include <memory>

#include "platform/ui/control.h"

namespace platform {

class CheckBox;

// Told after a tap has flipped the box.
class CheckBoxDelegate {
 public:
  virtual ~CheckBoxDelegate() = default;
  virtual void didTapCheckBox(CheckBox& box) = 0;
};

enum class CheckBoxType { Circle, Square };

// A check box that flips itself on a tap: off, an outline in `tintColor`; on, a ring in
// `onTintColor` and a tick in `onCheckColor`. Taps reach it only while user interaction is
// on. Main thread only.
class CheckBox : public Control {
 public:
  CheckBox() = default;
  explicit CheckBox(const Rect& frame) : Control(frame) {}
  std::string kind() const override { return "CheckBox"; }
  std::string displayText() const override { return on_ ? "on" : "off"; }

  bool on() const { return on_; }
  void setOn(bool on) { setOnAnimated(on, false); }
  void setOnAnimated(bool on, bool animated);

  CheckBoxType boxType() const { return type_; }
  void setBoxType(CheckBoxType t) { type_ = t; }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w; }
  Color tintColor() const { return tint_; }
  void setTintColor(Color c) { tint_ = c; }
  Color onTintColor() const { return onTint_; }
  void setOnTintColor(Color c) { onTint_ = c; }
  Color onCheckColor() const { return onCheck_; }
  void setOnCheckColor(Color c) { onCheck_ = c; }
  double animationDuration() const { return duration_; }
  void setAnimationDuration(double d) { duration_ = d; }

  std::shared_ptr<CheckBoxDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CheckBoxDelegate> d) { delegate_ = std::move(d); }

  void touchesEnded(const Touch& t) override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  bool on_ = false;
  CheckBoxType type_ = CheckBoxType::Circle;
  double lineWidth_ = 2;
  Color tint_ = Color::lightGray();
  Color onTint_ = Color::systemBlue();
  Color onCheck_ = Color::systemBlue();
  double duration_ = 0.5;
  std::weak_ptr<CheckBoxDelegate> delegate_;
};

}  // namespace platform
