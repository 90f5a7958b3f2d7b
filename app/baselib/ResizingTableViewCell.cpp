/*
 * Holds the lists of sizing cells, one for table cells and one for collection cells, each created
 * on the first call and kept for the life of the process.
 */
#include "app/baselib/ResizingTableViewCell.h"

std::vector<std::shared_ptr<ResizingTableViewCell>>& ResizingTableViewCell::sizingCells() {
  static std::vector<std::shared_ptr<ResizingTableViewCell>> cells;
  return cells;
}

std::vector<std::shared_ptr<ResizingCollectionViewCell>>& ResizingCollectionViewCell::sizingCells() {
  static std::vector<std::shared_ptr<ResizingCollectionViewCell>> cells;
  return cells;
}
