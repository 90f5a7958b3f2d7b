#pragma once

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/table_view.h"

// Separators for the rows of plain tables, drawn by the rows themselves: full-width lines at
// a section's outer edges and lines indented by a left space between rows, each one device
// pixel thick. Main thread only.
namespace UITableViewCommon {

// Replaces the cell's background view by one whose lowest layer is a shape filled with the
// cell's colour, with the lines of the row's place in its section above it.
void addLineforPlainCellForRowAtIndexPathWithLeftSpace(platform::TableView& table, platform::TableViewCell& cell,
                                                      platform::IndexPath indexPath, double leftSpace);
// One line at the top (`up`) or bottom of `bounds`, full width (`isLong`) or indented.
void layerAddLineUpAndLongAndColorAndBoundsWithLeftSpace(platform::Layer& layer, bool up, bool isLong,
                                                        platform::Color color, const platform::Rect& bounds,
                                                        double leftSpace);

}  // namespace UITableViewCommon
