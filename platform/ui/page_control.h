/*
 * Holds the state of a page indicator, a page count with a zero-based current page, and derives
 * its size from the count alone. Both numbers change through setters that clamp them, so drawing
 * and tap handling can use them unchecked.
 */
#pragma once

#include "platform/ui/control.h"

namespace platform {

// Dots for the pages of a paged view; a tap on either half moves one page.
class PageControl : public Control {
 public:
  PageControl() = default;
  explicit PageControl(const Rect& frame) : Control(frame) {}
  std::string kind() const override { return "PageControl"; }
  std::string displayText() const override;
  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  // Clamped to the pages there are.
  void setCurrentPage(int p);
  bool hidesForSinglePage() const { return hidesForSingle_; }
  void setHidesForSinglePage(bool h) { hidesForSingle_ = h; }
  // With the flag set this is false for no pages as well as for one; drawRect then paints nothing,
  // but the sizes below stay the same.
  bool isShown() const { return !(hidesForSingle_ && pages_ <= 1); }
  Color pageIndicatorTintColor() const { return dot_; }
  void setPageIndicatorTintColor(Color c) { dot_ = c; }
  Color currentPageIndicatorTintColor() const { return currentDot_; }
  void setCurrentPageIndicatorTintColor(Color c) { currentDot_ = c; }
  // The dots' span plus 14 of room: three pages give 39 + 14 = 53. No pages give zero width but
  // still the full height.
  Size sizeForNumberOfPages(int n) const { return {n <= 0 ? 0.0 : n * 16.0 - 9 + 14, 37}; }
  Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
  Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void touchesEnded(const Touch& t) override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  int pages_ = 0;
  // Zero-based, and 0 also when there are no pages.
  int current_ = 0;
  bool hidesForSingle_ = false;
  Color dot_ = Color::white(1, 0.2);
  Color currentDot_ = Color::whiteColor();
};

}  // namespace platform
