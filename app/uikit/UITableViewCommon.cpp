/*
 * Builds a new background view for a table cell: a filled shape with thin separator lines over it.
 * The row's place in its section decides which edges get a line, and each line becomes one
 * sublayer. Since the whole background is replaced, repeated calls for one cell do not pile up
 * lines.
 */
#include "app/uikit/UITableViewCommon.h"

#include <memory>

#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/screen.h"
#include "platform/ui/sublayer.h"

namespace UITableViewCommon {

namespace {
bool isNone(const platform::Color& color) { return color.a <= 0; }
}  // namespace

void layerAddLineUpAndLongAndColorAndBoundsWithLeftSpace(platform::Layer& layer, bool up, bool isLong,
                                                        platform::Color color, const platform::Rect& bounds,
                                                        double leftSpace) {
  // One device pixel in points: 0.5 at scale 2, which puts the bottom line of a 44-point row at y
  // = 43.5.
  const double pixel = 1 / platform::Screen::mainScreen().scale();
  const double indent = isLong ? 0 : leftSpace;
  auto line = std::make_shared<platform::Sublayer>();
  line->setBackgroundColor(color);
  line->setFrame(platform::Rect(bounds.minX() + indent, up ? 0 : bounds.height() - pixel, bounds.width() - indent, pixel));
  layer.addSublayer(line);
}

void addLineforPlainCellForRowAtIndexPathWithLeftSpace(platform::TableView& table, platform::TableViewCell& cell,
                                                      platform::IndexPath indexPath, double leftSpace) {
  const platform::Rect bounds = cell.bounds();
  auto shape = std::make_shared<platform::ShapeLayer>();
  shape->setPath(platform::Path::rect(bounds));
  platform::Color fill = cell.backgroundColor();
  // A fully transparent colour counts as none: the old background's colour comes next, then
  // translucent white.
  if (isNone(fill)) fill = cell.backgroundView() ? cell.backgroundView()->backgroundColor() : platform::Color::clear();
  if (isNone(fill)) fill = platform::Color::white(1, 0.8);
  shape->setFillColor(fill);

  auto background = std::make_shared<platform::View>(bounds);
  auto& layer = background->layer();
  layer.insertSublayer(shape, 0);
  const platform::Color outer = table.separatorColor();
  const platform::Color inner = TCThemeHelper::sharedGTThemeHelper().getTableCellViewLineColor();
  const int rows = table.numberOfRowsInSection(indexPath.section);
  auto addLine = [&](bool up, bool isLong, platform::Color color) {
    layerAddLineUpAndLongAndColorAndBoundsWithLeftSpace(layer, up, isLong, color, bounds, leftSpace);
  };
  // Rows after the first draw no top line, because the row above has drawn that boundary. Of three
  // rows, the first gets a full top and an indented bottom line, the second an indented bottom
  // line, the third a full bottom line.
  if (indexPath.row == 0 && rows == 1) {
    addLine(true, true, outer);
    addLine(false, true, outer);
  } else if (indexPath.row == 0) {
    addLine(true, true, outer);
    addLine(false, false, inner);
  } else if (indexPath.row == rows - 1) {
    addLine(false, true, outer);
  } else {
    addLine(false, false, inner);
  }
  cell.setBackgroundView(background);
}

}  // namespace UITableViewCommon
