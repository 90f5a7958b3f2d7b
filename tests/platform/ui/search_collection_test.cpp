/*
 * Checks searching from a screen, the look and language of the search bar, and a collection view's
 * flow layout. In the search tests, typing or setActive starts a search, which shows the results
 * inside the presenting screen and, unless told otherwise, hides the navigation bar until the
 * search ends. Looks are checked by rendering the window at scale 2 and counting pixels, so layout
 * has to be settled before each shot. The language test changes the shared main bundle and puts it
 * back.
 */
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/renderer.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"
#include "tests/support/scratch.h"

namespace platform::testing {
namespace {

// Serves as both results updater and bar delegate: it keeps the bar's text at each update, in
// order, and counts presses of the search button.
class Filter : public SearchResultsUpdating, public SearchBarDelegate {
 public:
  void updateSearchResultsForSearchController(SearchController& c) override { queries.push_back(c.searchBar()->text()); }
  void searchBarSearchButtonClicked(SearchBar&) override { ++searches; }
  std::vector<std::string> queries;
  int searches = 0;
};

TEST_F(ScreenTest, SearchShowsResultsWhileActiveAndAsksTheUpdaterOnEveryChange) {
  auto results = std::make_shared<ViewController>();
  auto filter = std::make_shared<Filter>();
  SearchController search(results);
  search.setSearchResultsUpdater(filter);
  // The results become a child of this screen once the search is active, so it is set before any
  // typing.
  search.setPresentingViewController(screen);
  search.searchBar()->setDelegate(filter);
  search.searchBar()->setFrame(Rect(0, 64, 375, 44));
  search.searchBar()->setPlaceholder("Search contacts");
  root->addSubview(search.searchBar());

  ASSERT_TRUE(driver.type(search.searchBar()->textField(), "li\n"));
  EXPECT_TRUE(search.isActive());
  EXPECT_EQ(results->parentViewController(), screen.get());
  // The bar starts at 64 and is 44 high, so the results begin at 108.
  EXPECT_EQ(results->view()->frameInWindow().origin.y, 108);
  // The first, empty query comes from the search starting, before a letter is in; the newline adds
  // no query but counts as the search button.
  EXPECT_EQ(filter->queries, (std::vector<std::string>{"", "l", "li"}));
  EXPECT_EQ(filter->searches, 1);
  ASSERT_TRUE(driver.tap(search.searchBar()->cancelButton()));
  EXPECT_FALSE(search.isActive());
  EXPECT_EQ(results->view()->superview(), nullptr);
  // Cancelling also empties the text, so the bar shows its placeholder again.
  EXPECT_EQ(search.searchBar()->text(), "");
  EXPECT_EQ(search.searchBar()->displayText(), "Search contacts");
}

// The search belongs to the screen that searches: a screen pushed from its results has the
// navigation bar, and the bar goes again when the searching screen is back.
TEST_F(ScreenTest, ScreenPushedFromSearchResultsHasTheNavigationBar) {
  auto searching = std::make_shared<ViewController>();
  auto nav = std::make_shared<NavigationController>(searching);
  window->setRootViewController(nav);
  auto results = std::make_shared<ViewController>();
  SearchController search(results);
  search.setPresentingViewController(searching);
  searching->view()->addSubview(search.searchBar());
  search.searchBar()->setFrame(Rect(0, 64, 375, 44));

  ASSERT_TRUE(driver.type(search.searchBar()->textField(), "li"));
  ASSERT_TRUE(search.isActive());
  EXPECT_TRUE(nav->isNavigationBarHidden());
  nav->pushViewController(std::make_shared<ViewController>(), false);
  EXPECT_FALSE(nav->isNavigationBarHidden()) << "the pushed screen has its bar";
  nav->popViewController(false);
  // The search stayed active under the pushed screen, which is why the bar hides again without a
  // new setActive.
  EXPECT_TRUE(search.isActive());
  EXPECT_TRUE(nav->isNavigationBarHidden()) << "searching again";
  search.setActive(false);
  EXPECT_FALSE(nav->isNavigationBarHidden());

  // A search that keeps the bar leaves it alone throughout.
  search.setHidesNavigationBarDuringPresentation(false);
  search.setActive(true);
  nav->pushViewController(std::make_shared<ViewController>(), false);
  nav->popViewController(false);
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

// A screen whose search bar tops its content, under the navigation bar until a search hides
// that bar: the bar then stands below the status bar, its colour filling the strip above it,
// and goes back when the search ends.
TEST_F(ScreenTest, ActiveSearchBarStandsBelowTheStatusBar) {
  auto searching = std::make_shared<ViewController>();
  // With no extended edges the screen's view begins below the navigation bar, so the search bar's
  // y of 0 is 64 in the window.
  searching->setEdgesForExtendedLayout(kRectEdgeNone);
  auto nav = std::make_shared<NavigationController>(searching);
  window->setRootViewController(nav);
  SearchController search(std::make_shared<ViewController>());
  search.setPresentingViewController(searching);
  auto bar = search.searchBar();
  bar->setFrame(Rect(0, 0, 375, 44));
  searching->view()->addSubview(bar);
  window->layoutIfNeeded();
  const Rect statusBar(0, 0, 375, Screen::kStatusBarHeight);
  ASSERT_EQ(bar->frameInWindow().minY(), 64) << "under the navigation bar";

  search.setActive(true);
  window->layoutIfNeeded();
  ASSERT_TRUE(nav->isNavigationBarHidden());
  // With the navigation bar gone the search bar moves up by 44, to just below the 20 points of the
  // status bar, and the results follow at 20 + 44 = 64.
  EXPECT_EQ(bar->frameInWindow(), Rect(0, 20, 375, 44));
  EXPECT_EQ(search.searchResultsController()->view()->frameInWindow().minY(), 64) << "the results below the bar";
  // The bar draws nothing under the status bar; the strip there has the bar's colour.
  const Image with = render(*window, 2);
  // Two shots that differ only in the bar being hidden show which pixels the bar itself draws. The
  // second count proves that the comparison can see the bar at all, without which a zero in the
  // strip would mean little.
  bar->setHidden(true);
  const Image without = render(*window, 2);
  bar->setHidden(false);
  EXPECT_EQ(duvtest::countDiffering(with, without, statusBar, 2), 0);
  EXPECT_GT(duvtest::countDiffering(with, without, bar->frameInWindow(), 2), 0) << "the bar shows";
  // Every pixel of the strip: 375 by 20 points at scale 2 is 750 by 40, or 30000.
  EXPECT_EQ(duvtest::countLike(with, statusBar, 2, bar->barTintColor(), 2), 375 * 2 * 20 * 2);

  search.setActive(false);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->frameInWindow().minY(), 64);
  const Image after = render(*window, 2);
  EXPECT_EQ(duvtest::countLike(after, statusBar, 2, bar->barTintColor(), 2), 0) << "the strip went with the search";
}

// As on the phone, a search bar's bar tint fills its background and its tint draws the
// cancel title, inherited from the screen when the bar has none of its own.
TEST_F(ScreenTest, SearchBarTakesItsBackgroundFromTheBarTintAndItsCancelFromTheTint) {
  const Color grey = Color::rgb(201, 201, 206), navy = Color::rgb(20, 40, 90), white = Color::whiteColor();
  struct Case {
    const char* name;
    // An empty value leaves that colour unset, so the bar falls back to the default grey or to the
    // tint it inherits.
    std::optional<Color> barTint, tint, screenTint;
    Color background, title;
  };
  const std::vector<Case> cases = {
      {"neither", {}, {}, {}, grey, Color::systemBlue()},
      {"a tint alone", {}, white, {}, grey, white},
      {"a bar tint alone", navy, {}, {}, navy, Color::systemBlue()},
      {"both", navy, white, {}, navy, white},
      {"the screen's tint", {}, {}, Color::red(), grey, Color::red()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The holder stands for the screen: a tint set here reaches the bar only by inheritance, and
    // it leaves with the holder, so no case colours the next.
    auto holder = std::make_shared<View>(root->bounds());
    root->addSubview(holder);
    if (c.screenTint) holder->setTintColor(*c.screenTint);
    auto bar = std::make_shared<SearchBar>(Rect(0, 100, 375, 44));
    holder->addSubview(bar);
    bar->setShowsCancelButtonAnimated(true, false);
    window->layoutIfNeeded();
    // Set while the cancel shows: the title takes the new colour at once.
    if (c.barTint) bar->setBarTintColor(*c.barTint);
    if (c.tint) bar->setTintColor(*c.tint);
    window->layoutIfNeeded();
    const Image shot = render(*window, 2);
    // The top 8 points of the bar lie clear of its text field, so all 750 by 16 pixels must be
    // plain background.
    EXPECT_EQ(duvtest::countLike(shot, Rect(0, 100, 375, 8), 2, c.background, 2), 375 * 2 * 8 * 2) << "above the field";
    const Rect title = bar->cancelButton()->frameInWindow();
    EXPECT_GT(duvtest::countLike(shot, title, 2, c.title, 16), 30) << "the title's glyphs";
    // A colour the title should not have must be missing: white in most cases, and system blue
    // where the title itself is white.
    EXPECT_EQ(duvtest::countLike(shot, title, 2, c.title == white ? Color::systemBlue() : white, 16), 0);
    holder->removeFromSuperview();
  }
}

// The cancel button is a system text: in the application's language.
TEST_F(ScreenTest, SearchCancelSpeaksTheApplicationsLanguage) {
  duvtest::ScratchDir resources("search-bundle");
  std::filesystem::create_directories(resources.file("zh-Hans.lproj"));
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the bundle is pointed at it.
  std::ofstream(resources.file("zh-Hans.lproj/System.strings")) << "\"Cancel\" = \"取消\";\n";
  auto& bundle = Bundle::main();
  // Copies, since both settings are about to change in a bundle that other tests share.
  const std::string root = bundle.resourcePath(), language = bundle.language();
  bundle.setResourcePath(resources.path());
  struct Case {
    const char* language;
    const char* title;
  };
  // The scratch folder holds a table for zh-Hans only; for en the title is the key itself,
  // "Cancel".
  for (const Case c : {Case{"zh-Hans", "取消"}, Case{"en", "Cancel"}}) {
    bundle.setLanguage(c.language);
    auto bar = std::make_shared<SearchBar>();
    // A failed EXPECT carries on, so the lines that restore the bundle still run; an ASSERT here
    // would return before them.
    EXPECT_EQ(bar->cancelButton()->titleForState(ControlState::Normal), c.title) << c.language;
  }
  bundle.setResourcePath(root);
  bundle.setLanguage(language);
}

// Supplies the cells and records the picks. A reused cell still has the text of its former item,
// so the label is written each time a cell is handed out. The cast relies on the registered
// factory having put a Label first in the content view.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  int count = 7;
  int made = 0;
  std::vector<IndexPath> picked;
  int collectionViewNumberOfItemsInSection(CollectionView&, int) override { return count; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    auto cell = cv.dequeueReusableCellWithReuseIdentifierForIndexPath("tile", ip);
    std::static_pointer_cast<Label>(cell->contentView()->subviews().front())->setText("tile " + std::to_string(ip.row));
    return cell;
  }
  void collectionViewDidSelectItemAtIndexPath(CollectionView&, IndexPath ip) override { picked.push_back(ip); }
};

TEST_F(ScreenTest, FlowLayoutFillsLinesAndWrapsAndTapsSelect) {
  CollectionViewFlowLayout flow;
  flow.itemSize = {100, 80};
  flow.minimumInteritemSpacing = 10;
  flow.minimumLineSpacing = 20;
  flow.sectionInset = {10, 15, 10, 15};
  auto grid = std::make_shared<Grid>();
  auto cv = std::make_shared<CollectionView>(Rect(0, 0, 350, 200), flow);
  cv->registerCellForReuseIdentifier("tile", [&](const std::string& id) {
    // Counts the cells really built, as opposed to those taken back into use.
    ++grid->made;
    auto c = std::make_shared<CollectionViewCell>(id);
    c->contentView()->addSubview(std::make_shared<Label>(Rect(0, 0, 100, 20)));
    return c;
  });
  cv->setDataSource(grid);
  cv->setDelegate(grid);
  root->addSubview(cv);
  window->layoutIfNeeded();
  // 350 wide less 30 of insets: three 100-point items with 10 between them per line.
  EXPECT_EQ(cv->frameForItemAtIndexPath({0, 0}), Rect(15, 10, 100, 80));
  // The insets leave 320 points, which 3 * 100 + 2 * 10 fills exactly. The third item starts at 15
  // + 2 * 110 = 235, and each line starts 80 + 20 = 100 below the one before.
  EXPECT_EQ(cv->frameForItemAtIndexPath({0, 2}), Rect(235, 10, 100, 80));
  EXPECT_EQ(cv->frameForItemAtIndexPath({0, 3}), Rect(15, 110, 100, 80));
  EXPECT_EQ(cv->frameForItemAtIndexPath({0, 6}), Rect(15, 210, 100, 80));
  // The last line starts at 210, and 80 of item and 10 of bottom inset make 300.
  EXPECT_EQ(cv->contentSize().height, 300);
  EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 6u);  // the third line is below the fold

  ASSERT_TRUE(driver.tap(driver.findByText("tile 4")));
  EXPECT_EQ(grid->picked, (std::vector<IndexPath>{{0, 4}}));
  // The window now shows 100 to 300: the first line, which ends at 90, has lost its cells, and
  // item 6 at 210 has one. Seven items must not have taken more than seven cells.
  cv->setContentOffset({0, 100});
  EXPECT_NE(cv->cellForItemAtIndexPath({0, 6}), nullptr);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0}), nullptr);
  EXPECT_LE(grid->made, 7);

  flow.scrollDirection = ScrollDirection::Horizontal;
  flow.sectionInset = {};
  cv->setLayout(flow);
  // Lines now run down the 200-point height: two items per column.
  EXPECT_EQ(cv->frameForItemAtIndexPath({0, 1}), Rect(0, 90, 100, 80));
  // Two items and their gap take 170 of the 200 points, and a third would need 260. The spacings
  // swap directions: the 10 between items now runs down, the 20 between lines runs across, so item
  // 2 starts at x = 120.
  EXPECT_EQ(cv->frameForItemAtIndexPath({0, 2}), Rect(120, 0, 100, 80));
}

}  // namespace
}  // namespace platform::testing
