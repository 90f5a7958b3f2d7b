/*
 * Puts a table inside a navigation controller on a window and checks its rows, selection, batch
 * updates, headers, side index and accessory marks, partly through reported geometry and partly
 * through rendered pixels. One list object is both data source and delegate. Tests change its
 * public fields and then reload or update the table, followed where needed by a layout pass,
 * before they look at the result. The list also records what the table does with it, such as cells
 * made and rows selected. Expected numbers rest on a table 375 points wide, a height of 667 and
 * rows of 44 unless a test sets another height.
 */
#include "platform/ui/table_view.h"

#include <sstream>

#include "platform/foundation/indexed_collation.h"
#include "platform/ui/console.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"

namespace platform::testing {
namespace {

// A list of names in sections, like the application's lists.
class NameList : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::vector<std::string>> sections{{"Ada", "Alan", "Anita"}};
  std::vector<std::optional<std::string>> headers;
  double headerHeight = -2;  // a height asked of the delegate; the table's own when negative
  std::vector<std::string> index;
  int cellsMade = 0;
  std::vector<IndexPath> selections;
  std::function<void(IndexPath)> onSelect;
  TableViewCellAccessoryType accessory = TableViewCellAccessoryType::None;
  bool opaqueBackgrounds = false;
  std::vector<Size> sizesWhenFilled;  // each cell's size as the data source gets it

  int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
  int tableViewNumberOfRowsInSection(TableView&, int s) override { return static_cast<int>(sections[s].size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    auto cell = t.dequeueReusableCellWithIdentifierForIndexPath("name", ip);
    sizesWhenFilled.push_back(cell->bounds().size);
    cell->textLabel()->setText(sections[ip.section][ip.row]);
    // Set on every fill, None included, because a cell from the pool may still carry the mark of
    // an earlier use.
    cell->setAccessoryType(accessory);
    if (opaqueBackgrounds) {
      // The background takes its size from the cell as it is now, so it spans the row only if the
      // table sized the cell before handing it out.
      auto background = std::make_shared<View>(cell->bounds());
      background->setBackgroundColor(Color::whiteColor());
      cell->setBackgroundView(background);
    }
    return cell;
  }
  // The headers list may be shorter than the sections: a section past its end has no title, which
  // a test below tells apart from an empty title.
  std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int s) override {
    return s < static_cast<int>(headers.size()) ? headers[s] : std::nullopt;
  }
  // The same answer goes to every section, so a test that sets a height for one header sets it for
  // all of them.
  double tableViewHeightForHeaderInSection(TableView&, int) override { return headerHeight; }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return index; }
  // The selection is recorded before the callback runs, so it is already there when the callback
  // pushes another screen.
  void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath ip) override {
    selections.push_back(ip);
    if (onSelect) onSelect(ip);
  }
};

class PeopleTableScreen : public ViewController {
 public:
  void viewDidLoad() override {
    setTitle("People");
    table = std::make_shared<TableView>(view()->bounds());
    // The count rises only when a new cell is built, not when one is reused, which is what the
    // reuse test measures. The lambda holds a bare pointer to the screen, so the table must not
    // build cells after the screen is gone.
    table->registerCellForReuseIdentifier("name", [this](const std::string& id) {
      ++list->cellsMade;
      return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    });
    table->setDataSource(list);
    table->setDelegate(list);
    view()->addSubview(table);
  }
  // Created together with the screen and not in viewDidLoad, so it is ready when the table is
  // given its data source.
  std::shared_ptr<NameList> list = std::make_shared<NameList>();
  std::shared_ptr<TableView> table;
};

class TableViewTest : public UiTest {
 protected:
  // The base set-up runs first because the window used here comes from it. After the layout pass
  // the tests use screen->table directly, which is null until viewDidLoad has run.
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<PeopleTableScreen>();
    nav = std::make_shared<NavigationController>(screen);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
  }
  // Returns the texts in the order the table reports its visible rows, so front() is the topmost
  // one. Each visible row must have a cell, as the result is used without a null check.
  std::vector<std::string> shownTexts() {
    std::vector<std::string> out;
    for (auto ip : screen->table->indexPathsForVisibleRows()) {
      out.push_back(screen->table->cellForRowAtIndexPath(ip)->textLabel()->text());
    }
    return out;
  }
  std::shared_ptr<PeopleTableScreen> screen;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(TableViewTest, SelectingARowPushesTheNextScreen) {
  screen->list->onSelect = [&](IndexPath ip) {
    auto next = std::make_shared<SampleScreen>();
    // Called for its effect: the view is loaded before the status label is touched.
    next->view();
    next->status->setText(screen->list->sections[ip.section][ip.row]);
    nav->pushViewController(next, true);
  };
  ASSERT_TRUE(driver.select(screen->table, 0, 1));
  EXPECT_EQ(screen->list->selections, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(screen->table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  ASSERT_EQ(driver.navigationStack().size(), 2u);
  EXPECT_NE(driver.findByText("Alan"), nullptr);
  // Section 0 has rows 0 to 2, so row 3 cannot be selected.
  EXPECT_FALSE(driver.select(screen->table, 0, 3));
}

TEST_F(TableViewTest, CellsAreReusedWhileScrolling) {
  auto& names = screen->list->sections[0];
  names.clear();
  for (int i = 0; i < 100; ++i) names.push_back("person " + std::to_string(i));
  screen->table->reloadData();
  // Rows over the whole screen, the part under the bar too (the table starts inset below it).
  screen->table->setContentOffset({0, 0});
  window->layoutIfNeeded();
  // 667 / 44 is about 15.2, rounded up to 16; one more allows for rows cut off at both the top and
  // the bottom edge, giving 17.
  int onScreen = static_cast<int>(std::ceil(667.0 / 44)) + 1;
  EXPECT_LE(screen->list->cellsMade, onScreen);
  int made = screen->list->cellsMade;
  // Twenty steps of 150 end at offset 3000. Row 68 starts at 68 * 44 = 2992 and is therefore the
  // first one visible, which the integer division 3000 / 44 yields.
  for (int step = 1; step <= 20; ++step) screen->table->setContentOffset({0, step * 150.0});
  EXPECT_LE(screen->list->cellsMade, made + 2);  // the pool serves the rows coming in
  auto texts = shownTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "person " + std::to_string(3000 / 44));
  // A drag scrolls too, and the rows it brings in show their own texts.
  screen->table->setContentOffset({0, 0});
  // The finger moves up by 500 - 60 = 440 points, exactly ten rows, so row 10 must be at the top.
  // The whole distance has to count as scrolling, with nothing lost at the start of the drag.
  ASSERT_TRUE(driver.pan(screen->table, {100, 500}, {100, 60}, 4));
  texts = shownTexts();
  EXPECT_EQ(texts.front(), "person " + std::to_string(440 / 44));
}

// A cell handed out for a row is already the row's size, new or reused: what the data source
// draws from its bounds (a background, its lines) spans the row, not a new cell's 320 points.
TEST_F(TableViewTest, CellsComeSizedAsTheirRows) {
  auto& names = screen->list->sections[0];
  names.clear();
  for (int i = 0; i < 40; ++i) names.push_back("person " + std::to_string(i));
  // Sizes from the layout during set-up are dropped, so the list holds only what this test causes.
  screen->list->sizesWhenFilled.clear();
  screen->table->reloadData();
  window->layoutIfNeeded();
  screen->table->setContentOffset({0, 800});  // rows from the pool too
  window->layoutIfNeeded();
  // One screenful is about 16 rows, so more than 20 entries means that the rows scrolled to were
  // filled and measured as well.
  ASSERT_GT(screen->list->sizesWhenFilled.size(), 20u);
  for (const Size& s : screen->list->sizesWhenFilled) {
    EXPECT_EQ(s.width, 375);
    EXPECT_EQ(s.height, 44);
  }
}

TEST_F(TableViewTest, BadBatchUpdatesAreCaughtAsThePlatformWould) {
  struct Case {
    const char* name;
    std::function<void(NameList&, TableView&)> update;
    const char* message;  // empty: the update is valid
    size_t rowsAfter;
  };
  // Each case starts from the three names in one section. The rule under test is that the old row
  // count plus insertions minus deletions equals the model's new count, and the model is changed
  // before the update is completed.
  const std::vector<Case> cases = {
      {"insert matching the model",
       [](NameList& l, TableView& t) {
         l.sections[0].push_back("Barbara");
         t.insertRowsAtIndexPaths({{0, 3}});
       },
       "", 4},
      {"model grew but nothing inserted",
       [](NameList& l, TableView& t) {
         l.sections[0].push_back("Barbara");
         t.beginUpdates();
         t.endUpdates();
       },
       "invalid number of rows in section 0", 4},
      {"two inserted for one added",
       [](NameList& l, TableView& t) {
         // The table would expect 3 + 2 = 5 rows while the model has 4, so the error names both
         // counts.
         l.sections[0].push_back("Barbara");
         t.insertRowsAtIndexPaths({{0, 3}, {0, 2}});
       },
       "(2 inserted, 0 deleted)", 4},
      {"delete past the end",
       [](NameList& l, TableView& t) {
         // The model drops to two rows, but row 5 did not exist before the update either, so the
         // index itself is reported and not the count.
         l.sections[0].pop_back();
         t.deleteRowsAtIndexPaths({{0, 5}});
       },
       "attempt to delete row 5 from section 0", 2},
      {"batch of a delete and an insert",
       [](NameList& l, TableView& t) {
         // The counts agree: 3 - 1 + 2 = 4. The deleted index refers to the rows before the batch
         // and the inserted ones to the rows after it: with Ada gone, Alan and Anita are 0 and 1,
         // Zoe is 2 and Zed is 3.
         t.beginUpdates();
         l.sections[0].erase(l.sections[0].begin());
         t.deleteRowsAtIndexPaths({{0, 0}});
         l.sections[0].push_back("Zoe");
         l.sections[0].push_back("Zed");
         t.insertRowsAtIndexPaths({{0, 2}, {0, 3}});
         t.endUpdates();
       },
       "", 4},
      {"section added without inserting it",
       [](NameList& l, TableView& t) {
         // Section 0 keeps its three rows; what breaks the rule is the second section, which no
         // call announced.
         l.sections.push_back({"X"});
         t.reloadRowsAtIndexPaths({{0, 0}});
         t.deleteRowsAtIndexPaths({});
       },
       "invalid number of sections", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& list = *screen->list;
    // Model and table are both reset, so a case that ended in an error leaves nothing behind for
    // the next.
    list.sections = {{"Ada", "Alan", "Anita"}};
    screen->table->reloadData();
    window->layoutIfNeeded();
    // Tests the first character: an empty message ends at once and marks a valid update.
    if (*c.message) {
      try {
        c.update(list, *screen->table);
        ADD_FAILURE() << "no error";
      } catch (const TableUpdateError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    } else {
      EXPECT_NO_THROW(c.update(list, *screen->table));
    }
    // Either way the table shows what the model says afterwards.
    window->layoutIfNeeded();
    EXPECT_EQ(static_cast<size_t>(screen->table->numberOfRowsInSection(0)), c.rowsAfter);
    // Rows are summed over all sections because the last case shows four, three in section 0 and
    // one in the added section. The comparison works only while every row fits on the screen.
    size_t rows = 0;
    for (auto& sec : list.sections) rows += sec.size();
    EXPECT_EQ(shownTexts().size(), rows);
  }
}

TEST_F(TableViewTest, SectionsWithHeadersAndRowRectsFollowTheHeights) {
  auto& list = *screen->list;
  list.sections = {{"a", "b"}, {"c"}};
  list.headers = {std::string("A"), std::nullopt};
  screen->table->setRowHeight(50);
  screen->table->reloadData();
  window->layoutIfNeeded();
  // The positions add up from the top: a header of 22, rows at 22 and 72, then the second
  // section's row at 122 directly, ending at 172.
  EXPECT_EQ(screen->table->rectForHeaderInSection(0), Rect(0, 0, 375, 22));
  EXPECT_EQ(screen->table->rectForRowAtIndexPath({0, 1}), Rect(0, 72, 375, 50));
  EXPECT_EQ(screen->table->rectForRowAtIndexPath({1, 0}), Rect(0, 122, 375, 50));  // no header for "c"
  EXPECT_EQ(screen->table->contentSize().height, 172);
  auto header = screen->table->headerViewForSection(0);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->displayText(), "A");
  EXPECT_EQ(screen->table->cellForRowAtIndexPath({1, 0})->frame(), Rect(0, 122, 375, 50));
  // Rows under points; none over a header or below the last row.
  struct Case {
    double y;
    std::optional<IndexPath> row;
  };
  // A row owns its top edge but not its bottom one: 71.5 is still row 0, 72 is already row 1, and
  // 172 is past the end. The point at 10 lies in the header.
  const std::vector<Case> cases = {{10, std::nullopt},          {22, IndexPath{0, 0}}, {71.5, IndexPath{0, 0}},
                                   {72, IndexPath{0, 1}},       {171, IndexPath{1, 0}}, {172, std::nullopt},
                                   {-5, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(screen->table->indexPathForRowAtPoint({100, c.y}), c.row) << c.y;
}

// An indexed list titles its empty sections with the empty text: a plain table draws them no
// header band, as for no title. A grouped table keeps its gap, and a height the delegate
// asks for still gets its (empty) band.
TEST_F(TableViewTest, TheEmptyTitleDrawsNoHeaderInAPlainTable) {
  auto& list = *screen->list;
  auto& table = *screen->table;
  list.sections = {{}, {"Ada", "Alan"}};
  // Only section 1's title varies between pictures; section 0 never has one. Reloading and laying
  // out first makes the picture show the new title and height.
  auto picture = [&](std::optional<std::string> title) {
    list.headers = {std::nullopt, title};
    table.reloadData();
    window->layoutIfNeeded();
    return render(*window, 2);
  };
  const Image none = picture(std::nullopt);
  struct Case {
    std::optional<std::string> title;
    double headerHeight;
    double height;  // of section 1's header
  };
  // In the last case the delegate's 30 applies to both sections, so the first row starts at 30 +
  // 30 = 60. The first case repeats the reference picture and shows that equal input draws
  // equally.
  const std::vector<Case> cases = {
      {std::nullopt, -2, 0}, {std::string(), -2, 0}, {std::string("A"), -2, 22}, {std::string(), 30, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.value_or("(none)") + " " + std::to_string(c.headerHeight));
    list.headerHeight = c.headerHeight;
    const Image shown = picture(c.title);
    EXPECT_EQ(table.rectForHeaderInSection(1).height(), c.height);
    EXPECT_EQ(table.rectForHeaderInSection(0).height(), c.headerHeight < 0 ? 0 : c.headerHeight);
    EXPECT_EQ(table.rectForRowAtIndexPath({1, 0}).minY(), table.rectForHeaderInSection(0).height() + c.height);
    const Rect all(0, 0, 375, 667);
    if (c.height == 0) {
      EXPECT_EQ(table.headerViewForSection(1), nullptr);
      EXPECT_EQ(duvtest::countDiffering(shown, none, all, 2), 0) << "nothing drawn for the header";
    } else {
      EXPECT_GT(duvtest::countDiffering(shown, none, all, 2), 0);
    }
  }
  // Without this the 30 left by the last case would be asked for in the grouped table too, and its
  // gap would prove nothing.
  list.headerHeight = -2;

  auto grouped = std::make_shared<TableView>(Rect(0, 0, 375, 400), TableViewStyle::Grouped);
  grouped->registerCellForReuseIdentifier(
      "name", [](const std::string& id) { return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id); });
  list.headers = {std::nullopt, std::string()};
  grouped->setDataSource(screen->list);
  grouped->setDelegate(screen->list);
  grouped->layoutIfNeeded();
  EXPECT_GT(grouped->rectForHeaderInSection(1).height(), 0) << "the gap between groups";
}

TEST_F(TableViewTest, SideIndexIsDrawnInItsColoursOverTheRowsWhereverTheTableIsScrolled) {
  auto& table = *screen->table;
  auto& list = *screen->list;
  // Forty rows of 44 make 1760 points, enough to scroll to 600 below.
  list.sections = {std::vector<std::string>(40, "row")};
  table.reloadData();
  window->layoutIfNeeded();
  EXPECT_EQ(table.sectionIndexFrame(), Rect()) << "no index titles, no index";

  list.index = {IndexedCollation::kSearchIndexTitle, "A", "B", "C", "D", "E", "F", "G", "#"};
  // Both colours differ clearly from the white rows, so pixels counted in them can be put down to
  // the index.
  const Color text = Color::rgb(230, 60, 20), background = Color::rgb(20, 160, 90);
  table.setSectionIndexColor(text);
  table.setSectionIndexBackgroundColor(background);
  table.reloadData();
  for (double offset : {0.0, 600.0}) {
    SCOPED_TRACE(offset);
    table.setContentOffset({0, offset});
    window->layoutIfNeeded();
    // A null target converts to window coordinates, which the rendered picture uses as well.
    const Rect index = table.convertRectToView(table.sectionIndexFrame(), nullptr);
    ASSERT_GT(index.width(), 0);
    EXPECT_EQ(index.maxX(), table.frameInWindow().maxX()) << "at the table's right edge";
    const EdgeInsets in = table.contentInset();
    EXPECT_NEAR(index.height(), table.frameInWindow().height() - in.top - in.bottom, 1)
        << "the whole visible height, below the bar the table is inset by";
    const Image shot = render(*window, 2);
    // A test that accepts every pixel gives the area in pixels, the base for the "more than half"
    // check.
    const int all = duvtest::countPixels(shot, index, 2, [](Image::Rgba) { return true; });
    // Mostly background, with the titles and the glass in the text colour; nothing of the
    // white rows beneath shows through.
    EXPECT_GT(duvtest::countLike(shot, index, 2, background), all / 2);
    // The wide tolerance of 40 also accepts letter edges blended with the background.
    EXPECT_GT(duvtest::countLike(shot, index, 2, text, 40), 80);
    EXPECT_EQ(duvtest::countLike(shot, index, 2, Color::whiteColor(), 3), 0);
    // Left of the index the rows are as they were.
    const Rect beside = index.offsetBy(-index.width(), 0);
    EXPECT_EQ(duvtest::countLike(shot, beside, 2, background), 0);
  }
}

// A row's accessory type shows its mark in the room it takes at the row's right, above the
// row's background: a grey chevron for a row that leads on, a check in the tint colour for
// the chosen one.
TEST_F(TableViewTest, AccessoryTypesDrawTheirMarkAboveTheRowsBackground) {
  struct Case {
    const char* name;
    TableViewCellAccessoryType type;
    Color ink;
  };
  auto& table = *screen->table;
  // With opaque backgrounds a mark drawn beneath them would be invisible, so finding it proves the
  // order of drawing.
  screen->list->opaqueBackgrounds = true;
  table.reloadData();
  window->layoutIfNeeded();
  const Rect row = table.cellForRowAtIndexPath({0, 0})->frameInWindow();
  const Rect room(row.maxX() - TableViewCell::kAccessoryWidth, row.minY(), TableViewCell::kAccessoryWidth, row.height());
  // The reference has the same backgrounds but no accessory, so later differences come from the
  // mark alone.
  const Image plain = render(*window, 2);
  for (const Case& c : {Case{"disclosure", TableViewCellAccessoryType::DisclosureIndicator, Color::rgb(199, 199, 204)},
                        Case{"check", TableViewCellAccessoryType::Checkmark, Color::systemBlue()}}) {
    SCOPED_TRACE(c.name);
    screen->list->accessory = c.type;
    table.reloadData();
    window->layoutIfNeeded();
    const Image marked = render(*window, 2);
    EXPECT_GT(duvtest::countLike(marked, room, 2, c.ink, 20), 20) << "the mark in its colour";
    // The third value is a width; room.minX() serves because the row starts at x 0.
    EXPECT_EQ(duvtest::countDiffering(plain, marked, Rect(row.minX(), row.minY(), room.minX(), row.height()), 2), 0)
        << "nothing left of the accessory's room changes";
    const Rect second = table.cellForRowAtIndexPath({0, 1})->frameInWindow();
    EXPECT_GT(duvtest::countDiffering(plain, marked, Rect(room.minX(), second.minY(), room.width(), second.height()), 2),
              20)
        << "every row with the accessory shows it";
  }
  // The cells have carried marks by now, so matching the reference again shows that None removes
  // them.
  screen->list->accessory = TableViewCellAccessoryType::None;
  table.reloadData();
  window->layoutIfNeeded();
  EXPECT_EQ(duvtest::countDiffering(plain, render(*window, 2), room, 2), 0) << "no accessory, no mark";
}

TEST_F(TableViewTest, ConsoleSelectsRows) {
  // A single number selects in section 0, so "select 2" gives {0, 2}, while two numbers are
  // section and row. Row 9 does not exist and the last line is not numeric; neither adds a
  // selection.
  std::istringstream in("select 2\nselect 0 1\nselect 9\nselect x y z\n");
  std::ostringstream out;
  Console console(in, out);
  EXPECT_EQ(console.run(), 2);
  EXPECT_EQ(screen->list->selections, (std::vector<IndexPath>{{0, 2}, {0, 1}}));
  EXPECT_NE(out.str().find("! no row 9"), std::string::npos);
  EXPECT_NE(out.str().find("[1] TableViewCell \"Ada\""), std::string::npos) << out.str();
}

}  // namespace
}  // namespace platform::testing
