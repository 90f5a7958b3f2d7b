/*
 * Checks how the table and collection cell classes work out a cell's size without showing it. Each
 * test hands a setup block to a static sizing call, which passes the block a cell; the block fills
 * it and returns the same cell. The constraints on the box inside then drive the fitted size that
 * the test compares. The sizing cell is kept per class, so calls for the same cell class share
 * state.
 */
#include "app/baselib/ResizingTableViewCell.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"

namespace {

using platform::Size;

// A cell whose content is one box of a height the test chooses, pinned to the edges.
template <typename Base>
class BoxCell : public Base {
 public:
  using Base::Base;
  std::shared_ptr<platform::View> box;
  void fill(double width, double height) {
    auto content = this->contentView();
    // The sizing cell comes back on later calls, so the box is created once; adding another each
    // time would leave old boxes constraining the cell.
    if (!box) {
      box = std::make_shared<platform::View>();
      content->addSubview(box);
    }
    // Remaking the constraints lets a reused cell drop its former size: after 100 x 20, a fill of
    // 100 x 80 must not still be held to 20.
    platform::remakeConstraints(box, [&](platform::ConstraintMaker& m) {
      m.edges().equalTo(content);
      m.size().equalTo(Size{width, height});
    });
  }
};

class TableBoxCell : public BoxCell<ResizingTableViewCell> {
 public:
  using BoxCell::BoxCell;
};
// A class of its own, so the reuse test starts with a sizing cell that no other test has framed.
class OtherTableCell : public BoxCell<ResizingTableViewCell> {
 public:
  using BoxCell::BoxCell;
};
class CollectionBoxCell : public BoxCell<ResizingCollectionViewCell> {
 public:
  using BoxCell::BoxCell;
};

TEST(ResizingCells, TableRowsKeepTheirFloorAndTheWiderWidth) {
  struct Case {
    Size defaultSize;
    Size content;
    Size want;
  };
  const std::vector<Case> cases = {
      {{375, 985}, {100, 20}, {375, 45}},   // short content gets the 45-point floor
      {{375, 985}, {100, 80}, {375, 80}},   // taller content keeps its height
      {{200, 985}, {300, 60}, {300, 60}},   // wider content wins over the default width
  };
  for (const auto& c : cases) {
    Size got = ResizingTableViewCell::sizeForCellWithDefaultSizeSetupCellBlock<TableBoxCell>(
        c.defaultSize, [&](TableBoxCell& cell) {
          cell.fill(c.content.width, c.content.height);
          return std::static_pointer_cast<platform::TableViewCell>(cell.shared_from_this());
        });
    EXPECT_EQ(got, c.want) << c.content.width << "x" << c.content.height;
  }
}

TEST(ResizingCells, OneSizingInstancePerClassReusedWithItsFirstFrame) {
  std::vector<platform::TableViewCell*> seen;
  auto measure = [&](Size defaultSize) {
    return ResizingTableViewCell::sizeForCellWithDefaultSizeSetupCellBlock<OtherTableCell>(
        defaultSize, [&](OtherTableCell& cell) {
          seen.push_back(&cell);
          cell.fill(10, 10);
          return std::static_pointer_cast<platform::TableViewCell>(cell.shared_from_this());
        });
  };
  measure({320, 985});
  measure({500, 100});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]);
  // The second call asked for 500 x 100, yet the cell keeps the frame of the first.
  EXPECT_EQ(seen[0]->frame(), platform::Rect(0, 0, 320, 985));
  EXPECT_EQ(seen[0]->reuseIdentifier(), ResizingTableViewCell::kSizingReuseIdentifier);
  // A different class gets its own instance.
  platform::TableViewCell* other = nullptr;
  ResizingTableViewCell::sizeForCellWithDefaultSizeSetupCellBlock<TableBoxCell>({320, 985}, [&](TableBoxCell& cell) {
    other = &cell;
    return std::static_pointer_cast<platform::TableViewCell>(cell.shared_from_this());
  });
  EXPECT_NE(other, seen[0]);
}

TEST(ResizingCells, CollectionCellsGetExactlyTheirFittedHeight) {
  Size got = ResizingCollectionViewCell::sizeForCellWithDefaultSizeSetupCellBlock<CollectionBoxCell>(
      {100, 100}, [](CollectionBoxCell& cell) {
        cell.fill(60, 20);
        return std::static_pointer_cast<platform::CollectionViewCell>(cell.shared_from_this());
      });
  // Width 60 gives way to the default 100, and height 20 stays, with no floor of 45 as in table
  // rows.
  EXPECT_EQ(got, (Size{100, 20}));
}

}  // namespace
