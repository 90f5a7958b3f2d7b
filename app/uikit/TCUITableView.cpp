#include "app/uikit/TCUITableView.h"

#include "platform/ui/control.h"

TCUITableView::TCUITableView(const platform::Rect& frame, platform::TableViewStyle style)
    : platform::TableView(frame, style) {
  setDelaysContentTouches(false);
  setCanCancelContentTouches(true);
  setSeparatorStyle(platform::TableViewSeparatorStyle::SingleLine);
  // The platform's table has no wrapper view with a delayed-touch recogniser of its own,
  // so there is nothing further to switch off.
  setBackgroundColor(platform::Color::clear());
}

bool TCUITableView::touchesShouldCancelInContentView(const platform::View* view) const {
  if (dynamic_cast<const platform::Control*>(view)) return true;
  return platform::TableView::touchesShouldCancelInContentView(view);
}
