/*
 * Places items in lines and shows cells for those whose frames meet the visible bounds. Changing
 * the data, delegate or width marks the layout dirty; layoutSubviews then has computeLayout ask
 * the data source and delegate and fill frames_, and updateVisibleCells trade cells between shown_
 * and pool_. Scrolling repeats just the second step. A tap runs from the cell's touchesEnded to
 * userSelectItem, the one path on which selection changes are reported to the delegate.
 */
#include "platform/ui/collection_view.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace platform {

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : View(Rect(0, 0, 50, 50)), reuseIdentifier_(std::move(reuseIdentifier)) {
  content_ = std::make_shared<View>(bounds());
  addSubview(content_);
}

std::string CollectionViewCell::displayText() const {
  // The first text inside the cell names it.
  std::function<std::string(const View&)> first = [&](const View& v) -> std::string {
    // Depth first: a subview's own text comes before that of its descendants, and both before the
    // next sibling's.
    for (auto& s : v.subviews()) {
      std::string t = s->displayText();
      if (!t.empty()) return t;
      t = first(*s);
      if (!t.empty()) return t;
    }
    return {};
  };
  return first(*content_);
}

void CollectionViewCell::touchesEnded(const Touch& t) {
  if (!pointInside(t.locationInView(this))) return;
  // The nearest collection view takes the tap and the walk ends there, even if it does not list
  // this cell, so an outer collection is left alone.
  for (View* p = superview(); p; p = p->superview()) {
    if (auto* cv = dynamic_cast<CollectionView*>(p)) {
      if (auto ip = cv->indexPathForCell(*this)) cv->userSelectItem(*ip);
      return;
    }
  }
}

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout) : layout_(layout) {
  setFrame(frame);
  setBackgroundColor(Color::black());
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
  delegate_ = d;
  setScrollDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
  dirty_ = true;
  setNeedsLayout();
}

// Takes the cell pooled last, after prepareForReuse, or else builds one with the registered
// factory; null when the identifier has none.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifierForIndexPath(const std::string& id,
                                                                                                       IndexPath) {
  auto& pool = pool_[id];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto it = factories_.find(id);
  if (it == factories_.end()) {
    std::fprintf(stderr, "CollectionView: no cell registered for reuse identifier '%s'\n", id.c_str());
    return nullptr;
  }
  return it->second(id);
}

void CollectionView::reloadData() {
  for (auto& [ip, cell] : shown_) {
    cell->removeFromSuperview();
    cell->setSelected(false);
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
  }
  shown_.clear();
  selected_.clear();
  dirty_ = true;
  setNeedsLayout();
}

void CollectionView::computeLayout() {
  if (!dirty_) return;
  // Cleared before the callbacks, so a data source that asks for numberOfSections from inside one
  // does not start the layout again.
  dirty_ = false;
  layoutWidth_ = bounds().size.width;
  frames_.clear();
  auto ds = dataSource_.lock();
  auto d = delegate_.lock();
  int sections = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
  counts_.assign(sections, 0);
  bool vertical = layout_.scrollDirection == ScrollDirection::Vertical;
  // Work in (main, cross) coordinates: main runs with the scrolling, cross across it.
  double crossExtent = vertical ? bounds().size.width : bounds().size.height;
  double main = 0;
  const EdgeInsets& in = layout_.sectionInset;
  double insetMainStart = vertical ? in.top : in.left, insetMainEnd = vertical ? in.bottom : in.right;
  double insetCrossStart = vertical ? in.left : in.top, insetCrossEnd = vertical ? in.right : in.bottom;
  for (int s = 0; s < sections; ++s) {
    counts_[s] = std::max(0, ds->collectionViewNumberOfItemsInSection(*this, s));
    main += vertical ? layout_.headerReferenceSize.height : layout_.headerReferenceSize.width;
    main += insetMainStart;
    double cross = insetCrossStart, lineExtent = 0;
    bool lineEmpty = true;
    for (int i = 0; i < counts_[s]; ++i) {
      Size size = d ? d->collectionViewSizeForItemAtIndexPath(*this, {s, i}) : Size{-1, -1};
      if (size.width < 0 || size.height < 0) size = layout_.itemSize;
      double itemMain = vertical ? size.height : size.width, itemCross = vertical ? size.width : size.height;
      if (!lineEmpty && cross + itemCross > crossExtent - insetCrossEnd + 1e-9) {
        main += lineExtent + layout_.minimumLineSpacing;
        cross = insetCrossStart;
        lineExtent = 0;
      }
      frames_[{s, i}] = vertical ? Rect(cross, main, size.width, size.height) : Rect(main, cross, size.width, size.height);
      cross += itemCross + layout_.minimumInteritemSpacing;
      lineExtent = std::max(lineExtent, itemMain);
      lineEmpty = false;
    }
    // The last line is closed without line spacing. A section without items still takes up its
    // header, insets and footer.
    main += lineExtent + insetMainEnd;
    main += vertical ? layout_.footerReferenceSize.height : layout_.footerReferenceSize.width;
  }
  setContentSize(vertical ? Size{bounds().size.width, main} : Size{main, bounds().size.height});
}

void CollectionView::updateVisibleCells() {
  Rect visible = bounds();
  // Cells that left go first, so the data source can get them back from the pool in the loop
  // below.
  for (auto it = shown_.begin(); it != shown_.end();) {
    auto f = frames_.find(it->first);
    if (f == frames_.end() || !f->second.intersects(visible)) {
      it->second->removeFromSuperview();
      it->second->setSelected(false);
      if (!it->second->reuseIdentifier().empty()) pool_[it->second->reuseIdentifier()].push_back(it->second);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  auto ds = dataSource_.lock();
  if (!ds) return;
  for (auto& [ip, rect] : frames_) {
    if (!rect.intersects(visible) || shown_.count(ip)) continue;
    auto cell = ds->collectionViewCellForItemAtIndexPath(*this, ip);
    if (!cell) continue;
    cell->setFrame(rect);
    // A recycled cell was unselected on its way out, so the state comes from selected_, which
    // outlives cells.
    cell->setSelected(selected_.count(ip) > 0);
    addSubview(cell);
    shown_[ip] = cell;
  }
}

void CollectionView::layoutSubviews() {
  if (layoutWidth_ != bounds().size.width) dirty_ = true;
  computeLayout();
  updateVisibleCells();
}

void CollectionView::contentOffsetDidChange() {
  // While dirty, frames_ may be out of date, and the coming layout pass updates the cells anyway.
  if (!dirty_) updateVisibleCells();
}

int CollectionView::numberOfSections() {
  computeLayout();
  return static_cast<int>(counts_.size());
}

int CollectionView::numberOfItemsInSection(int section) {
  computeLayout();
  return section >= 0 && section < static_cast<int>(counts_.size()) ? counts_[section] : 0;
}

Rect CollectionView::frameForItemAtIndexPath(IndexPath ip) {
  computeLayout();
  auto it = frames_.find(ip);
  // An unknown item gives an empty rectangle, which scrollToItemAtIndexPath takes as nothing to
  // do.
  return it == frames_.end() ? Rect() : it->second;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(IndexPath ip) {
  auto it = shown_.find(ip);
  return it == shown_.end() ? nullptr : it->second;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> out;
  for (auto& [ip, c] : shown_) out.push_back(ip);
  return out;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
  for (auto& [ip, c] : shown_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

// Changes the selection without asking or telling the delegate. In single mode the other items are
// unselected first.
void CollectionView::selectItemAtIndexPath(IndexPath ip, bool) {
  if (!frames_.count(ip)) return;
  if (!multiple_) {
    for (auto old : selected_) {
      if (auto c = cellForItemAtIndexPath(old)) c->setSelected(false);
    }
    selected_.clear();
  }
  selected_.insert(ip);
  if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(IndexPath ip, bool) {
  selected_.erase(ip);
  if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(false);
}

bool CollectionView::userSelectItem(IndexPath ip) {
  computeLayout();
  if (!frames_.count(ip)) return false;
  // A delegate may drop the last owner of this view in a callback; this keeps it alive until
  // return. The view must be owned by a shared_ptr.
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  // In multiple mode a second tap unselects, without asking
  // collectionViewShouldSelectItemAtIndexPath.
  if (multiple_ && selected_.count(ip)) {
    deselectItemAtIndexPath(ip, false);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, ip);
    return true;
  }
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, ip)) return false;
  if (!multiple_) {
    // A copy, because deselectItemAtIndexPath erases from selected_ during the loop. With {0, 1}
    // selected, a tap on {0, 3} reports the deselection of {0, 1}, then the selection of {0, 3}.
    auto previous = selected_;
    for (auto old : previous) {
      if (old == ip) continue;
      deselectItemAtIndexPath(old, false);
      if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, old);
    }
  }
  selectItemAtIndexPath(ip, false);
  if (d) d->collectionViewDidSelectItemAtIndexPath(*this, ip);
  return true;
}

void CollectionView::scrollToItemAtIndexPath(IndexPath ip, bool animated) {
  Rect r = frameForItemAtIndexPath(ip);
  if (!r.isEmpty()) scrollRectToVisible(r, animated);
}

}  // namespace platform
