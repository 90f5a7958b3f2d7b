/*
 * Tests the layout of a table row with a picture, a title and a value, its variant with a check
 * mark, and the separator lines drawn into a row's background. Row tests build a single cell 375
 * by 55, lay it out and compare frames with sums written as shares of the width. Separator tests
 * need a real table, because a line's kind depends on the row's place in its section. They check
 * the lines first as layers and then as rendered pixels.
 */
#include "app/uikit/LeftImage_LRTextCell.h"

#include <gtest/gtest.h>

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UITableViewCommon.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "platform/ui/sublayer.h"
#include "platform/ui/text_layout.h"
#include "tests/app/uikit/shown_row.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::Rect;

// Compares with a small tolerance, since frames derived from fractions such as 45 / 1080 need not
// match to the last bit.
void expectFrame(const Rect& actual, const Rect& expected, const std::string& what) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-6) << what;
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-6) << what;
  EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
  EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

class LeftImage_LRTextCellTest : public UikitTest {
 protected:
  // Builds either kind of row with the same picture, title and height. Type, picture size and
  // accessory are set before layout because the expected frames depend on them.
  template <class Cell>
  std::shared_ptr<Cell> row(std::int64_t type, bool accessory, const std::string& value) {
    auto cell = std::make_shared<Cell>("row");
    cell->setFrame(Rect(0, 0, 375, 55));
    cell->setType(type);
    cell->setLeftImageWidth(18);
    cell->setImageSize({21, 22});
    cell->setAccessoryType(accessory ? platform::TableViewCellAccessoryType::DisclosureIndicator
                                     : platform::TableViewCellAccessoryType::None);
    cell->leftLabel()->setText("Title");
    cell->rightLabel()->setText(value);
    cell->layoutIfNeeded();
    // Runs the layout code directly as well, so the frames are worked out from the values just set
    // even if no layout was pending.
    cell->layoutSubviews();
    return cell;
  }
};

TEST_F(LeftImage_LRTextCellTest, RowGeometryAt375By667) {
  EXPECT_DOUBLE_EQ(LeftImage_LRTextCell::cellHeight(), 55);
  struct Case {
    const char* what;
    std::int64_t type;
    bool accessory;
    Rect title, value;
    bool valueShown;
  };
  // The title starts 40/750 of the width after the picture (18 + 21 + 20).
  const std::vector<Case> cases = {
      {"plain", 0, false, Rect(59, 0, 187.5, 55), Rect(187.5 - 375 * 45.0 / 1080, 0, 187.5, 55), true},
      {"accessory", 0, true, Rect(59, 0, 187.5, 55), Rect(187.5 - 375 * 85.0 / 1080, 0, 187.5, 55), true},
      {"title only", LeftImage_LRTextCell::kTitleOnly, true, Rect(59, 0, 355, 55),
       Rect(187.5 - 375 * 85.0 / 1080, 0, 187.5, 55), false},
  };
  for (const auto& c : cases) {
    auto cell = row<LeftImage_LRTextCell>(c.type, c.accessory, "mic1");
    expectFrame(cell->imageView()->frame(), Rect(18, 16.5, 21, 22), c.what);
    expectFrame(cell->leftLabel()->frame(), c.title, c.what);
    expectFrame(cell->rightLabel()->frame(), c.value, c.what);
    EXPECT_EQ(!cell->rightLabel()->isHidden(), c.valueShown) << c.what;
  }
  // An accessory moves the value 40/1080 of the width to the left.
  EXPECT_NEAR(row<LeftImage_LRTextCell>(0, false, "")->rightLabel()->frame().origin.x -
                  row<LeftImage_LRTextCell>(0, true, "")->rightLabel()->frame().origin.x,
              375 * 40.0 / 1080, 1e-9);
}

TEST_F(LeftImage_LRTextCellTest, MarkerStandsBeforeTheValuesFirstCharacter) {
  for (const std::string value : {"MessageNotConnected", "", "a rather long loudspeaker name"}) {
    auto cell = row<LeftImage_LRTextCell>(0, true, value);
    const Rect before = cell->alertView()->frame();
    EXPECT_EQ(before, Rect(0, 10, 23, 23)) << "no picture, no move";
    // The marker takes its place only once it has a picture, so layout has to run again after the
    // picture is set.
    cell->alertView()->setImage(TCResourceImage::tvboxImageNamed("info_solid_red"));
    cell->layoutSubviews();
    const Rect label = cell->rightLabel()->frame();
    const double text = platform::measureText(value, cell->font(), label.width(), 0).width;
    // The value's text ends at the label's right edge, so its first character lies one text width
    // to the left of that. The marker goes a further 8 of gap and its own 23 before it, centred in
    // height at (55 - 23) / 2 = 16.
    expectFrame(cell->alertView()->frame(), Rect(label.maxX() - text - 23 - 8, 16, 23, 23), value);
    EXPECT_LE(text, label.width());
  }
}

TEST_F(LeftImage_LRTextCellTest, CheckRowsTitleStartsAtFiftyWithAndWithoutTheMark) {
  auto cell = row<LeftImage_LRTextCheckCell>(0, true, "");
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
  EXPECT_EQ(cell->checkImage()->image(), nullptr);
  // Going on, off and on again shows that clearing the mark really removes the picture and that
  // setting it once more brings it back, while the title never moves.
  for (bool check : {true, false, true}) {
    cell->setCheck(check);
    cell->layoutSubviews();
    EXPECT_EQ(cell->checkState(), check);
    EXPECT_EQ(cell->checkImage()->image() != nullptr, check);
    EXPECT_DOUBLE_EQ(cell->leftLabel()->frame().origin.x, 50);
    EXPECT_DOUBLE_EQ(cell->leftLabel()->frame().width(), 187.5);
  }
  // The mark ends at 10 + 30 = 40, which leaves 10 before the title at 50. Its top is (55 - 30) /
  // 2 = 12.5.
  EXPECT_EQ(cell->checkImage()->frame(), Rect(10, 12.5, 30, 30));
}

// A plain table of sections of the given sizes whose rows draw their own separators.
class LinedTable : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  explicit LinedTable(std::vector<int> sections) : sections_(std::move(sections)) {}
  int numberOfSectionsInTableView(platform::TableView&) override { return static_cast<int>(sections_.size()); }
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override { return sections_[section]; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override {
    auto cell = std::make_shared<LeftImage_LRTextCell>("row");
    // The expected lines are measured against this size: full ones span 375, and bottom ones sit
    // just above 55.
    cell->setFrame(Rect(0, 0, 375, 55));
    UITableViewCommon::addLineforPlainCellForRowAtIndexPathWithLeftSpace(table, *cell, ip, 18);
    return cell;
  }
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return 55; }

 private:
  std::vector<int> sections_;
};

// One separator as the tests see it: its frame, and whether it has the table's separator colour
// rather than the inner one. Comparison is exact, so expected frames must be worked out with the
// same sums.
struct Line {
  Rect frame;
  bool outer;
  bool operator==(const Line&) const = default;
};

// Lists the separators in layer order. The lowest layer is the row's filled shape and not a line,
// so counting starts at 1. A cell without a background view has no lines.
std::vector<Line> linesOf(platform::TableViewCell& cell, const platform::Color& outer) {
  std::vector<Line> lines;
  auto background = cell.backgroundView();
  if (!background) return lines;
  const auto& layers = background->layer().sublayers;
  for (std::size_t i = 1; i < layers.size(); ++i) {
    lines.push_back({layers[i]->frame(), layers[i]->backgroundColor() == outer});
  }
  return lines;
}

TEST_F(LeftImage_LRTextCellTest, SeparatorsByTheRowsPlaceInItsSection) {
  for (double scale : {2.0, 3.0}) {
    platform::Screen::mainScreen().setScale(scale);
    // One device pixel in points: 0.5 at scale 2 and a third at scale 3.
    const double px = 1 / scale;
    auto source = std::make_shared<LinedTable>(std::vector<int>{1, 2, 3});
    auto table = std::make_shared<platform::TableView>(Rect(0, 0, 375, 667));
    table->setSeparatorColor(platform::Color::rgb(1, 2, 3));
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
    const platform::Color outer = table->separatorColor();
    const Line topFull{Rect(0, 0, 375, px), true}, bottomFull{Rect(0, 55 - px, 375, px), true};
    // The inner line starts after the left space of 18 and runs to the right edge, so it is 375 -
    // 18 = 357 wide.
    const Line inner{Rect(18, 55 - px, 357, px), false};
    struct Case {
      platform::IndexPath ip;
      std::vector<Line> lines;
    };
    // A section's only row gets both full lines. The first of several gets the full top line and
    // the inner line below, a middle row just the inner line, and the last just the full bottom
    // line, so neighbouring rows never draw the same border twice.
    const std::vector<Case> cases = {
        {{0, 0}, {topFull, bottomFull}},
        {{1, 0}, {topFull, inner}},
        {{1, 1}, {bottomFull}},
        {{2, 1}, {inner}},
        {{2, 2}, {bottomFull}},
    };
    for (const auto& c : cases) {
      auto cell = shownRow<platform::TableViewCell>(*table, c.ip);
      ASSERT_NE(cell, nullptr);
      const auto& layers = cell->backgroundView()->layer().sublayers;
      ASSERT_FALSE(layers.empty());
      auto shape = std::dynamic_pointer_cast<platform::ShapeLayer>(layers.front());
      ASSERT_NE(shape, nullptr) << "the shape lies lowest";
      EXPECT_EQ(shape->fillColor(), platform::Color::whiteColor());
      EXPECT_EQ(linesOf(*cell, outer), c.lines) << c.ip.section << "," << c.ip.row << " at scale " << scale;
      // A second call replaces the lines; a reused row never gathers more.
      UITableViewCommon::addLineforPlainCellForRowAtIndexPathWithLeftSpace(*table, *cell, c.ip, 18);
      EXPECT_EQ(linesOf(*cell, outer), c.lines);
    }
  }
}

TEST_F(LeftImage_LRTextCellTest, SeparatorsRenderOneDevicePixel) {
  auto source = std::make_shared<LinedTable>(std::vector<int>{2});
  auto table = std::make_shared<platform::TableView>(Rect(0, 0, 375, 110));
  table->setSeparatorColor(platform::Color::rgb(255, 0, 0));
  table->setDataSource(source);
  table->setDelegate(source);
  table->reloadData();
  table->layoutIfNeeded();
  // Two rows of 55 points at scale 2 make 220 pixel rows: the first cell covers 0 to 109, the
  // second 110 to 219.
  const platform::Image shot = platform::render(*table, 2);
  // Low green and blue are required as well, because the white row background is also high in red.
  auto red = [&](int x, int y) {
    const auto p = shot.pixel(x, y);
    return p.r > 200 && p.g < 60 && p.b < 60;
  };
  // The first row's full top line, then nothing red until the second row's bottom line.
  EXPECT_TRUE(red(2, 0));
  EXPECT_FALSE(red(2, 1));
  EXPECT_FALSE(red(2, 108));
  EXPECT_TRUE(red(2, 219));
  EXPECT_FALSE(red(2, 218));
  // The line between the rows is indented and in the inner colour.
  EXPECT_FALSE(red(40, 109));
  // The indent of 18 points ends at pixel 36. Column 40 therefore crosses the inner line and
  // differs from the pixel above it, while column 10 lies inside the indent and must match.
  EXPECT_NE(shot.pixel(40, 109), shot.pixel(40, 108));
  EXPECT_EQ(shot.pixel(10, 109), shot.pixel(10, 108));
}

}  // namespace
