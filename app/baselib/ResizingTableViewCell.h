/*
 * Measures a cell by filling an instance kept off screen and fitting its content view to its
 * constraints. Each measure looks for a sizing cell of the wanted class, makes and stores one if
 * there is none, runs setup on it and fits the cell that setup returns. Table and collection cells
 * keep separate lists.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/collection_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view_cell.h"

// Cells that measure their own height from their constraints. One sizing instance per
// cell class is made on first use and reused by every later measure; it is never shown.
// Main thread only.
class ResizingTableViewCell : public platform::TableViewCell {
 public:
  static constexpr const char* kSizingReuseIdentifier = "ResizingTableViewCellSizing";
  // Floor for the measured height: a fitted 30 becomes 45, a fitted 60 stays.
  static constexpr double kMinimumHeight = 45;
  using platform::TableViewCell::TableViewCell;

  // `setup` fills the sizing cell of class Cell and returns the cell to measure.
  template <typename Cell>
  static platform::Size sizeForCellWithDefaultSizeSetupCellBlock(
      platform::Size defaultSize, const std::function<std::shared_ptr<platform::TableViewCell>(Cell&)>& setup) {
    std::shared_ptr<Cell> cell;
    for (const auto& c : sizingCells()) {
      // A failed cast leaves cell null, so null after the loop means that a sizing cell has to be
      // made.
      if ((cell = std::dynamic_pointer_cast<Cell>(c))) break;
    }
    if (!cell) {
      cell = std::make_shared<Cell>(platform::TableViewCellStyle::Default, kSizingReuseIdentifier);
      cell->setFrame(platform::Rect(0, 0, defaultSize.width, defaultSize.height));
      sizingCells().push_back(cell);
    }
    // The sizing cell still holds the content of the measure before, so setup must set everything
    // that affects the size. If setup returns null, the result is the default width, if not
    // negative, and the minimum height.
    auto measured = setup ? setup(*cell) : cell;
    platform::Size fitted = measured ? platform::fittingSize(*measured->contentView(), 0) : platform::Size{};
    // The width only grows: with a default of 320, a fitted 300 gives 320 and a fitted 350 gives
    // 350.
    return {std::max(defaultSize.width, fitted.width), std::max(fitted.height, kMinimumHeight)};
  }

  static std::vector<std::shared_ptr<ResizingTableViewCell>>& sizingCells();
};

// The same scheme for collection cells, with no minimum height, so a null cell from setup gives
// height 0. Cell must be constructible without arguments.
class ResizingCollectionViewCell : public platform::CollectionViewCell {
 public:
  using platform::CollectionViewCell::CollectionViewCell;

  template <typename Cell>
  static platform::Size sizeForCellWithDefaultSizeSetupCellBlock(
      platform::Size defaultSize, const std::function<std::shared_ptr<platform::CollectionViewCell>(Cell&)>& setup) {
    std::shared_ptr<Cell> cell;
    for (const auto& c : sizingCells()) {
      if ((cell = std::dynamic_pointer_cast<Cell>(c))) break;
    }
    if (!cell) {
      cell = std::make_shared<Cell>();
      cell->setFrame(platform::Rect(0, 0, defaultSize.width, defaultSize.height));
      sizingCells().push_back(cell);
    }
    auto measured = setup ? setup(*cell) : cell;
    platform::Size fitted = measured ? platform::fittingSize(*measured->contentView(), 0) : platform::Size{};
    return {std::max(defaultSize.width, fitted.width), fitted.height};
  }

  static std::vector<std::shared_ptr<ResizingCollectionViewCell>>& sizingCells();
};
