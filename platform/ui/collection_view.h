/*
 * Declares a scrolling collection that shows recycled cells, with its flow layout settings and the
 * interfaces it asks for content and reports to. A client registers a factory per reuse identifier
 * and sets a data source, which can take its cells from the dequeue method. Both the data source
 * and the delegate are held weakly, so someone else must own them. Replacing the layout or the
 * data source reloads, which also clears the selection.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

namespace platform {

class CollectionView;

// One item of a collection: a content view, selection and reuse.
class CollectionViewCell : public View {
 public:
  // A cell with an empty identifier is not pooled when it leaves the screen.
  explicit CollectionViewCell(std::string reuseIdentifier = {});
  std::string kind() const override { return "CollectionViewCell"; }
  std::string displayText() const override;
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  std::shared_ptr<View> contentView() const { return content_; }
  bool isSelected() const { return selected_; }
  // Also called with false when the cell is recycled and with the stored state when it is shown,
  // so overrides must bear repeated calls.
  virtual void setSelected(bool s) { selected_ = s; }
  // Called on pooled cells alone, not on ones a factory has just made.
  virtual void prepareForReuse() {}
  void layoutSubviews() override { content_->setFrame(bounds()); }
  void touchesEnded(const Touch& t) override;

 private:
  std::string reuseIdentifier_;
  std::shared_ptr<View> content_;
  bool selected_ = false;
};

enum class ScrollDirection { Vertical, Horizontal };

// Items in lines: along the scroll direction's cross axis until the line is full, then
// the next line; sections one after the other with their insets and headers.
struct CollectionViewFlowLayout {
  ScrollDirection scrollDirection = ScrollDirection::Vertical;
  Size itemSize{50, 50};
  // Both gaps are used as they are: space left at a line's end is not shared out, so five 50-point
  // items in a width of 320 leave 30 empty.
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  EdgeInsets sectionInset;
  // Only the side along the scrolling counts, the height when vertical; it reserves room and
  // creates no view.
  Size headerReferenceSize;
  Size footerReferenceSize;
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
  virtual int collectionViewNumberOfItemsInSection(CollectionView&, int section) = 0;
  // Null leaves the place blank until the next update asks again.
  virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView&, IndexPath) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  // A size below zero means the layout's item size.
  virtual Size collectionViewSizeForItemAtIndexPath(CollectionView&, IndexPath) { return {-1, -1}; }
  // Asked for taps through userSelectItem, not for selectItemAtIndexPath.
  virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView&, IndexPath) { return true; }
  virtual void collectionViewDidSelectItemAtIndexPath(CollectionView&, IndexPath) {}
  virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView&, IndexPath) {}
};

// Main thread only.
class CollectionView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<CollectionViewCell>(const std::string&)>;
  CollectionView(const Rect& frame, CollectionViewFlowLayout layout);
  std::string kind() const override { return "CollectionView"; }

  const CollectionViewFlowLayout& layout() const { return layout_; }
  void setLayout(CollectionViewFlowLayout l) { layout_ = l; reloadData(); }
  void setDataSource(std::weak_ptr<CollectionViewDataSource> d) { dataSource_ = std::move(d); reloadData(); }
  void setDelegate(std::weak_ptr<CollectionViewDelegate> d);
  void registerCellForReuseIdentifier(const std::string& id, CellFactory f) { factories_[id] = std::move(f); }
  std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifierForIndexPath(const std::string& id, IndexPath);

  void reloadData();
  int numberOfSections();
  int numberOfItemsInSection(int section);
  Rect frameForItemAtIndexPath(IndexPath ip);
  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(IndexPath ip);
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;

  bool allowsMultipleSelection() const { return multiple_; }
  // Turning this off keeps the present selection until the next item is selected.
  void setAllowsMultipleSelection(bool m) { multiple_ = m; }
  std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
  void selectItemAtIndexPath(IndexPath ip, bool animated);
  void deselectItemAtIndexPath(IndexPath ip, bool animated);
  // A person's tap on an item.
  bool userSelectItem(IndexPath ip);
  void scrollToItemAtIndexPath(IndexPath ip, bool animated);

  void layoutSubviews() override;

 protected:
  void contentOffsetDidChange() override;

 private:
  void computeLayout();
  void updateVisibleCells();
  CollectionViewFlowLayout layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  std::map<std::string, CellFactory> factories_;
  // Cells off the screen by reuse identifier; the last one in is the first reused.
  std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
  // The cells now added as subviews; an item in here is not asked for again.
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> shown_;
  std::map<IndexPath, Rect> frames_;
  std::vector<int> counts_;
  std::set<IndexPath> selected_;
  bool dirty_ = true;
  // The width frames_ was computed for; −1 matches no real width.
  double layoutWidth_ = -1;
  bool multiple_ = false;
};

}  // namespace platform
