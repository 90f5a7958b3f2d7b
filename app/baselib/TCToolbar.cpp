/*
 * Swaps the bar's item views and sets them out in one row. setItems takes the old custom views
 * out, adds the new ones and calls layoutSubviews, which measures in one pass and places in a
 * second.
 */
#include "app/baselib/TCToolbar.h"

#include <algorithm>

std::shared_ptr<platform::BarButtonItem> TCToolbar::flexibleSpace() {
  return std::make_shared<platform::BarButtonItem>();
}

bool TCToolbar::isFlexibleSpace(const platform::BarButtonItem& item) {
  return !item.customView() && !item.image() && item.title().empty();
}

void TCToolbar::setItems(std::vector<std::shared_ptr<platform::BarButtonItem>> items) {
  // Old views leave before new ones enter; the other way round, an item kept in both lists would
  // lose its view.
  for (auto& item : items_) {
    if (item && item->customView()) item->customView()->removeFromSuperview();
  }
  items_ = std::move(items);
  for (auto& item : items_) {
    if (item && item->customView()) addSubview(item->customView());
  }
  layoutSubviews();
}

void TCToolbar::layoutSubviews() {
  const double h = bounds().size.height;
  double fixed = 0;
  int flexible = 0;
  for (auto& item : items_) {
    if (!item) continue;
    if (isFlexibleSpace(*item)) {
      ++flexible;
    } else if (item->customView()) {
      fixed += item->customView()->frame().width();
    }
  }
  const double gap = 8;
  // At width 320 with 50-wide views either side of one flexible space, free is 320 - 100 - 32 =
  // 188, and the second view runs from 262 to 312.
  double free = std::max(0.0, bounds().size.width - fixed - gap * (items_.size() + 1));
  double x = gap;
  for (auto& item : items_) {
    if (!item) continue;
    if (isFlexibleSpace(*item)) {
      x += flexible ? free / flexible : 0;
    } else if (auto v = item->customView()) {
      platform::Rect f = v->frame();
      v->setFrame(platform::Rect(x, (h - f.height()) / 2, f.width(), f.height()));
      x += f.width();
    }
    x += gap;
  }
}
