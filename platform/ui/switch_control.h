#pragma once

#include "platform/ui/control.h"

namespace platform {

// An on/off switch of the platform's fixed size; a tap flips it and sends "value changed".
class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);
  std::string kind() const override { return "Switch"; }
  std::string displayText() const override { return on_ ? "on" : "off"; }
  bool isOn() const { return on_; }
  void setOn(bool on) { on_ = on; }
  void setOnAnimated(bool on, bool animated);
  Color onTintColor() const { return onTint_; }
  void setOnTintColor(Color c) { onTint_ = c; }
  Color thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(Color c) { thumbTint_ = c; }
  // The platform keeps its switch at one size whatever frame it is given.
  void setFrame(const Rect& frame) override { View::setFrame(Rect(frame.origin, {51, 31})); }
  Size sizeThatFits(Size) const override { return {51, 31}; }
  Size intrinsicContentSize() const override { return {51, 31}; }
  void touchesEnded(const Touch& t) override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  bool on_ = false;
  Color onTint_ = Color::rgb(76, 217, 100);
  Color thumbTint_ = Color::whiteColor();
};

}  // namespace platform
