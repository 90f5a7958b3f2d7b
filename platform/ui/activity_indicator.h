/*
 * A spinner view whose visibility follows two flags, animating_ and hidesWhenStopped_. The
 * implementation keeps them in step with the view's hidden state whenever one of them changes.
 */
#pragma once

#include "platform/ui/view.h"

namespace platform {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// A spinner; hidden while stopped unless told otherwise.
class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  std::string kind() const override { return "ActivityIndicator"; }
  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s);
  Color color() const { return color_; }
  void setColor(Color c) { color_ = c; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  Size sizeThatFits(Size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  // Has no initialiser here; the constructor fills it and color_ through setStyle().
  ActivityIndicatorStyle style_;
  Color color_;
  // Together with animating_ being false, this matches the hidden state the constructor sets.
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace platform
