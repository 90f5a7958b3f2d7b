#pragma once

#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"

namespace TCBarInset {

// A screen laid out under a shown navigation bar starts its scroll view's content below
// the bar, as the phone does on its own for a screen's first scroll view.
inline void startContentBelowBar(const platform::ViewController& screen, platform::ScrollView& scroll) {
  auto* navi = screen.navigationController();
  const double top =
      navi && !navi->isNavigationBarHidden() ? platform::Screen::kStatusBarHeight + navi->navigationBar()->frame().height() : 0;
  platform::EdgeInsets inset = scroll.contentInset();
  if (inset.top == top) return;
  inset.top = top;
  scroll.setContentInset(inset);
  scroll.setContentOffset({scroll.contentOffset().x, -top});
}

}  // namespace TCBarInset
