/*
 * Checks the application's table view, its base cell and the cell that pairs a caption with a text
 * field. Tables are tested for touch handling, so that controls inside them do not block
 * scrolling. The text field cell is laid out with several captions, then driven with simulated
 * taps and typing while a listener records what its delegate is told. Delegate calls about text
 * arrive later than the typing, so the test has to wait before reading them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/uikit/TCTableViewCell.h"
#include "app/uikit/TCUITableView.h"
#include "app/uikit/UITableViewTextFieldCell.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_layout.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::Rect;

class TablesAndCellsTest : public UikitTest {};

TEST_F(TablesAndCellsTest, FormTablesGetTheSameTouchSettingsFromEitherInitialiser) {
  for (auto style : {platform::TableViewStyle::Plain, platform::TableViewStyle::Grouped}) {
    TCUITableView table(Rect(0, 0, 375, 600), style);
    EXPECT_FALSE(table.delaysContentTouches());
    EXPECT_TRUE(table.canCancelContentTouches());
    EXPECT_EQ(table.separatorStyle(), platform::TableViewSeparatorStyle::SingleLine);
    EXPECT_EQ(table.backgroundColor(), platform::Color::clear());
    EXPECT_EQ(table.style(), style);
  }
  // Default construction goes through the other initialiser, which has to apply the same touch
  // settings.
  TCUITableView plain;
  EXPECT_FALSE(plain.delaysContentTouches());
}

TEST_F(TablesAndCellsTest, DragsStartingOnControlsStillScrollTheTable) {
  TCUITableView table(Rect(0, 0, 375, 600));
  platform::Button button;
  platform::Label label;
  EXPECT_TRUE(table.touchesShouldCancelInContentView(&button));
  // Anything else is the platform table's own answer.
  platform::TableView plain;
  // Comparing with a plain platform table, not a fixed value, keeps this check valid whatever the
  // platform's answer is.
  EXPECT_EQ(table.touchesShouldCancelInContentView(&label), plain.touchesShouldCancelInContentView(&label));
}

// A self-sizing cell of the application.
class NoteCell : public TCTableViewCell {
 public:
  using TCTableViewCell::TCTableViewCell;
};

TEST_F(TablesAndCellsTest, AppCellsLetTheTableBackgroundShowThrough) {
  NoteCell cell(platform::TableViewCellStyle::Subtitle, "note");
  EXPECT_EQ(cell.contentView()->backgroundColor(), platform::Color::clear());
  EXPECT_EQ(cell.reuseIdentifier(), "note");
}

class FieldListener : public UITableViewTextFieldCellDelegate {
 public:
  void cellWantsToSelectNextField(UITableViewTextFieldCell&) override { ++nextRequests; }
  // Stores the field's text as it is when the call arrives, which shows whether the change was
  // already in place.
  void cellTextDidChange(UITableViewTextFieldCell& cell) override { texts.push_back(cell.textField()->text()); }
  int nextRequests = 0;
  std::vector<std::string> texts;
};

TEST_F(TablesAndCellsTest, TextFieldCellKeepsItsLabelWidthOnMultiplesOfFive) {
  const std::vector<std::string> labels = {"", "Name", "A much longer caption for the field"};
  for (const auto& text : labels) {
    SCOPED_TRACE(text);
    auto cell = std::make_shared<UITableViewTextFieldCell>();
    cell->setFrame(Rect(0, 0, 375, 44));
    cell->textLabel()->setText(text);
    cell->layoutIfNeeded();
    const double measured = platform::measureText(text, platform::Font::boldSystemFontOfSize(17)).width;
    // Rounds up to the next multiple of 5, then applies a minimum of 90. A caption measuring 91
    // gives 95, while an empty one gives 90, which is itself a multiple of 5.
    const double width = std::max(std::ceil(measured / 5) * 5, 90.0);
    EXPECT_EQ(cell->labelWidth(), width);
    EXPECT_EQ(std::fmod(width, 5.0), 0);
    EXPECT_EQ(cell->textField()->frame().origin.x, width + 30);
    // With a label width of 90 the field starts at 120 and is 235 wide, ending 20 short of the
    // cell's right edge. A very long caption would make the width negative, so it stops at 0.
    EXPECT_EQ(cell->textField()->frame().width(), std::max(0.0, 375 - width - 50));
    EXPECT_EQ(cell->textField()->frame().origin.y, cell->textLabel()->frame().origin.y);
  }
}

TEST_F(TablesAndCellsTest, TextFieldCellFocusesOnTapAndMovesOnOrDismissesOnReturn) {
  auto listener = std::make_shared<FieldListener>();
  auto cell = std::make_shared<UITableViewTextFieldCell>();
  cell->setDelegate(listener);
  cell->setFrame(Rect(0, 100, 375, 44));
  cell->textLabel()->setText("Name");
  screen->view()->addSubview(cell);
  cell->layoutIfNeeded();

  EXPECT_EQ(cell->textField()->returnKeyType(), platform::ReturnKeyType::Next);
  // The cell covers y 100 to 144 and its field starts at x 120 or further right, so this tap can
  // focus the field only through the cell.
  driver.tapAt({10, 110});  // on the label, not the field
  EXPECT_TRUE(cell->textField()->isFirstResponder());

  driver.type(cell->textField(), "Al");
  EXPECT_TRUE(listener->texts.empty()) << "told only after the change is in place";
  driver.wait(0.1);
  // Two characters cause two calls, but both arrive after the typing is finished, so each reads
  // "Al" and neither sees "A" alone.
  EXPECT_EQ(listener->texts, (std::vector<std::string>{"Al", "Al"}));

  driver.type(cell->textField(), "\n");
  EXPECT_EQ(listener->nextRequests, 1);
  // Return only asks the delegate to move on. This listener just counts the request, so the field
  // keeps its focus.
  EXPECT_TRUE(cell->textField()->isFirstResponder());

  cell->setShouldDismissOnReturn(true);
  EXPECT_EQ(cell->textField()->returnKeyType(), platform::ReturnKeyType::Done);
  driver.type(cell->textField(), "\n");
  EXPECT_FALSE(cell->textField()->isFirstResponder());
  // In dismiss mode Return gives up focus without asking for the next field, so the count stays at
  // 1.
  EXPECT_EQ(listener->nextRequests, 1);
}

}  // namespace
