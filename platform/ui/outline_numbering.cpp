#include "platform/ui/outline_numbering.h"

#include <algorithm>
#include <optional>

#include "platform/ui/collection_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

// Whether two weak references name the same object: an empty one matches only an empty
// one, and an object gone does not match whatever took its address since.
bool sameObject(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

std::weak_ptr<const void> weakOf(ViewController* vc) {
  if (!vc) return {};
  return std::weak_ptr<const void>(vc->weak_from_this());
}

// The index path of a cell in the table or grid holding it, and that table or grid.
std::optional<IndexPath> itemPlace(View& cell, std::shared_ptr<View>& container) {
  for (View* p = cell.superview(); p; p = p->superview()) {
    std::optional<IndexPath> ip;
    if (auto* table = dynamic_cast<TableView*>(p)) {
      if (auto* c = dynamic_cast<TableViewCell*>(&cell)) ip = table->indexPathForCell(*c);
    } else if (auto* grid = dynamic_cast<CollectionView*>(p)) {
      if (auto* c = dynamic_cast<CollectionViewCell*>(&cell)) ip = grid->indexPathForCell(*c);
    } else {
      continue;
    }
    if (ip) container = p->sharedSelf();
    return ip;
  }
  return std::nullopt;
}

}  // namespace

bool OutlineNumbering::Shown::operator==(const Shown& other) const {
  return sameObject(window, other.window) && sameObject(top, other.top) && sameObject(page, other.page);
}

OutlineNumbering::Shown OutlineNumbering::shownBy(const TestDriver& driver) {
  Shown s;
  if (auto w = driver.window()) s.window = std::weak_ptr<const void>(w);
  s.top = weakOf(driver.topController());
  if (NavigationController* nav = driver.navigationController()) s.page = weakOf(nav->topViewController().get());
  return s;
}

OutlineNumbering::Place OutlineNumbering::placeOf(const std::shared_ptr<View>& view, std::weak_ptr<const void>& anchor) {
  // The way down from the nearest row or grid item, if the view lies in one.
  std::vector<size_t> up;
  for (View* v = view.get(); v && v->superview(); v = v->superview()) {
    if (dynamic_cast<TableViewCell*>(v) || dynamic_cast<CollectionViewCell*>(v)) {
      std::shared_ptr<View> container;
      if (auto ip = itemPlace(*v, container)) {
        anchor = container;
        return Place{container.get(), ip->section, ip->row, {up.rbegin(), up.rend()}};
      }
      break;  // a cell no table or grid shows: the view stands for itself
    }
    const auto& siblings = v->superview()->subviews();
    const auto it = std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
    up.push_back(static_cast<size_t>(it - siblings.begin()));
  }
  anchor = view;
  return Place{view.get(), -1, -1, {}};
}

std::vector<OutlineEntry> OutlineNumbering::outline(const TestDriver& driver) {
  auto w = driver.window();
  if (!w) return {};
  auto entries = screenOutline(*w);
  number(driver, entries);
  return entries;
}

void OutlineNumbering::number(const TestDriver& driver, std::vector<OutlineEntry>& entries) {
  if (const Shown now = shownBy(driver); !(now == shown_)) {
    shown_ = now;
    given_.clear();
    next_ = 1;
  }
  const auto w = driver.window();
  const Rect screen = w ? w->bounds() : Rect();
  // In the outline's order, so that a fresh showing numbers from the top down.
  for (auto& e : entries) {
    if (e.number == 0) continue;
    // Nobody can touch a view parked wholly off the screen (a bar slid away below it, which
    // its animation's end hides a moment later or not): it takes its number when it comes on.
    const Rect f = e.view->frameInWindow();
    if (f.width() > 0 && f.height() > 0 &&
        (f.minX() >= screen.maxX() || f.minY() >= screen.maxY() || f.maxX() <= screen.minX() ||
         f.maxY() <= screen.minY())) {
      e.number = 0;
      continue;
    }
    std::weak_ptr<const void> anchor;
    const Place place = placeOf(e.view, anchor);
    auto it = given_.find(place);
    if (it == given_.end() || !sameObject(it->second.anchor, anchor)) {
      it = given_.insert_or_assign(place, Given{anchor, next_++}).first;
    }
    e.number = it->second.number;
  }
}

}  // namespace platform
