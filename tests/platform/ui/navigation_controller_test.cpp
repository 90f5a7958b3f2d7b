/*
 * Runs a navigation stack in the test window and checks what a user would see and reach: pushed,
 * popped and presented screens, the bar's buttons, title, background and hairline, and where a
 * screen and its scroll view lie under the bar. Sample screens count their appearance callbacks
 * and taps, and the driver finds and touches their views. Animated transitions finish on the
 * loop's clock, so a test must advance it before it expects did-appear or a completion; unanimated
 * ones finish within the call. The bar appearance is global, so tests that set it clear it once
 * their bar is made.
 */
#include "platform/ui/navigation_controller.h"

#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "platform/ui/scroll_view.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"

namespace platform::testing {
namespace {

class NavigationTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    home = std::make_shared<SampleScreen>();
    nav = std::make_shared<NavigationController>(home);
    // Counts as the home screen's first appearance, so a test that comes back to it expects
    // didAppear to be 2.
    window->setRootViewController(nav);
  }
  std::shared_ptr<SampleScreen> home;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(NavigationTest, PushedScreenIsOnTopAndItsButtonChangesTheLabel) {
  auto sample = std::make_shared<SampleScreen>();
  nav->pushViewController(sample, true);
  EXPECT_EQ(driver.navigationStack().size(), 2u);
  EXPECT_EQ(driver.topController(), nav.get());
  EXPECT_EQ(nav->topViewController(), sample);
  EXPECT_EQ(sample->navigationController(), nav.get());

  // Did-appear comes at the end of the push animation on the loop's clock.
  EXPECT_EQ(sample->willAppear, 1);
  EXPECT_EQ(sample->didAppear, 0);
  advance(ViewController::kPushDuration);
  EXPECT_EQ(sample->didAppear, 1);
  EXPECT_EQ(home->didDisappear, 1);

  ASSERT_TRUE(driver.tap(driver.findByText("Go")));
  ASSERT_TRUE(driver.tap(driver.findByText("Go")));
  auto status = std::dynamic_pointer_cast<Label>(driver.findByIdentifier("status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status, sample->status);  // the screen on top, not the one under it
  EXPECT_EQ(status->text(), "went 2");
}

TEST_F(NavigationTest, DisabledButtonRefusesTheTapAndHiddenButtonIsNotHit) {
  auto status = home->status;
  EXPECT_FALSE(driver.tap(home->off));
  EXPECT_EQ(status->text(), "idle");
  // The hidden button lies exactly under the disabled one: neither is hit there.
  window->layoutIfNeeded();
  Rect r = home->off->frameInWindow();
  // The hit passes both buttons and lands on some other view, so a result that isn't null is still
  // the right one here.
  auto hit = window->hitTest({r.midX(), r.midY()});
  ASSERT_NE(hit, nullptr);
  EXPECT_NE(hit, home->ghost);
  EXPECT_NE(hit, home->off);
  EXPECT_FALSE(driver.tap(home->ghost));
  EXPECT_EQ(driver.findByText("Ghost"), nullptr);
  EXPECT_EQ(status->text(), "idle");

  home->off->setEnabled(true);
  EXPECT_TRUE(driver.tap(home->off));
  EXPECT_EQ(status->text(), "off tapped");
}

TEST_F(NavigationTest, BackButtonShowsTheTitleBelowAndPops) {
  auto second = std::make_shared<SampleScreen>();
  // The back button takes its title from the item of the screen below, so it is set on home and
  // not on the pushed screen.
  home->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle("返回"));
  nav->pushViewController(second, false);
  EXPECT_EQ(second->didAppear, 1);  // not animated: at once
  auto back = driver.findByText("返回");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isDescendantOfView(nav->navigationBar().get()));
  EXPECT_TRUE(driver.tap(back));
  advance(1);
  ASSERT_EQ(driver.navigationStack().size(), 1u);
  EXPECT_EQ(second->didDisappear, 1);
  EXPECT_EQ(second->parentViewController(), nullptr);
  EXPECT_EQ(home->didAppear, 2);
}

TEST_F(NavigationTest, PopsToRootAndToAController) {
  auto a = std::make_shared<SampleScreen>(), b = std::make_shared<SampleScreen>(), c = std::make_shared<SampleScreen>();
  for (auto& vc : {a, b, c}) nav->pushViewController(vc, false);
  nav->pushViewController(b, false);  // already on the stack: refused
  EXPECT_EQ(nav->viewControllers().size(), 4u);

  // The stack is home, a, b, c. What lies above a is removed and returned from the bottom up, b
  // before c.
  auto popped = nav->popToViewController(a.get(), false);
  ASSERT_EQ(popped.size(), 2u);
  EXPECT_EQ(popped[0], b);
  EXPECT_EQ(popped[1], c);
  EXPECT_EQ(nav->topViewController(), a);
  // b was already covered by c when the pop began. It leaves without showing again, so its counts
  // stay at the 1 from its push and the 1 from being covered.
  EXPECT_EQ(b->didAppear, 1);
  EXPECT_EQ(b->didDisappear, 1);
  EXPECT_EQ(c->didDisappear, 1);

  EXPECT_EQ(nav->popToRootViewController(false).size(), 1u);
  EXPECT_EQ(nav->popViewController(false), nullptr);  // the root stays
  EXPECT_EQ(nav->topViewController(), home);
}

TEST_F(NavigationTest, BarShowsRightItemsAndTitleAndCanHide) {
  int tapped = 0;
  home->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Edit", [&](BarButtonItem&) { ++tapped; }));
  EXPECT_TRUE(driver.tap(driver.findByText("Edit")));
  EXPECT_EQ(tapped, 1);
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "Sample");
  home->setTitle("Renamed");
  EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "Renamed");
  nav->setNavigationBarHidden(true);
  EXPECT_EQ(driver.findByText("Edit"), nullptr);
}

TEST_F(NavigationTest, CustomBarBackgroundCoversTheTintUntilTheStandardLookReturns) {
  auto bar = nav->navigationBar();
  const Color tint = Color::rgb(10, 120, 200);
  bar->setBarTintColor(tint);
  EXPECT_TRUE(bar->showsShadowLine()) << "the standard look has the hairline";

  // The custom colour takes over the background while the tint is remembered separately, so later
  // tint changes don't show until the reset.
  bar->setCustomBackgroundColor(Color::clear());
  bar->setShadowImage(std::make_shared<Image>());
  bar->setBarTintColor(Color::rgb(1, 2, 3));  // a tint set meanwhile stays behind the custom colour
  EXPECT_EQ(bar->backgroundColor(), Color::clear());
  EXPECT_EQ(bar->customBackgroundColor(), Color::clear());
  EXPECT_FALSE(bar->showsShadowLine()) << "an empty shadow picture hides the hairline";
  window->layoutIfNeeded();
  // A point of the bar left of any button or title, in window coordinates.
  const Point spot = bar->convertPointToView(Point{2, bar->bounds().height() / 2}, nullptr);
  const Image::Rgba seen = render(*window).pixel(static_cast<int>(spot.x), static_cast<int>(spot.y));
  EXPECT_NE(seen, (Image::Rgba{1, 2, 3, 255}));
  EXPECT_NE(seen, (Image::Rgba{10, 120, 200, 255})) << "the screen shows through a clear bar";

  // Clears the custom colour and the shadow picture together, so the hairline returns as well.
  bar->resetCustomBackground();
  EXPECT_EQ(bar->backgroundColor(), Color::rgb(1, 2, 3)) << "the latest tint";
  EXPECT_FALSE(bar->customBackgroundColor().has_value());
  EXPECT_TRUE(bar->showsShadowLine());
  EXPECT_EQ(render(*window).pixel(static_cast<int>(spot.x), static_cast<int>(spot.y)), (Image::Rgba{1, 2, 3, 255}));
}

TEST_F(NavigationTest, HairlineRunsUnderTheBarUnlessTheShadowPictureIsEmpty) {
  auto bar = nav->navigationBar();
  home->view()->setBackgroundColor(Color::whiteColor());
  window->layoutIfNeeded();
  // With the bar's bottom at 64, the strip named line runs from y 63.5 to 64, which is pixel row
  // 127 at scale 2.
  const Rect frame = bar->frameInWindow();
  // The last row of pixels of the bar at scale 2, and the row above it.
  const Rect line(frame.minX(), frame.maxY() - 0.5, frame.width(), 0.5);
  const Rect above = line.offsetBy(0, -1);
  // Matches equal channels from 121 to 199, which leaves out the white view behind a clear bar
  // (255) and the red picture.
  const auto grey = [](Image::Rgba p) { return p.r < 200 && p.r > 120 && p.r == p.g && p.g == p.b; };
  const int wide = static_cast<int>(frame.width() * 2);
  struct Case {
    const char* look;
    std::function<void()> set;
    bool line;
  };
  // The looks are applied in this order to one bar and build on each other: the second starts from
  // the reset of the first and so has the standard hairline, and the last keeps the clear colour
  // set before it.
  const Case cases[] = {
      {"standard", [&] { bar->resetCustomBackground(); }, true},
      {"clear with the standard hairline", [&] { bar->setCustomBackgroundColor(Color::clear()); }, true},
      {"clear with an empty shadow picture",
       [&] {
         bar->setCustomBackgroundColor(Color::clear());
         bar->setShadowImage(std::make_shared<Image>());
       },
       false},
      {"a red shadow picture",
       [&] {
         bar->setShadowImage(std::make_shared<Image>(image_ops::imageWithColor({255, 0, 0, 255}, 1, 0.5, 2)));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.look);
    c.set();
    const Image shot = render(*window, 2);
    EXPECT_EQ(duvtest::countPixels(shot, line, 2, grey), c.line ? wide : 0);
    EXPECT_EQ(duvtest::countPixels(shot, above, 2, grey), 0);
  }
  // The picture is stretched along the edge in place of the hairline.
  const Image shot = render(*window, 2);
  // The bar still has the last look of the table, so the whole row must be red.
  EXPECT_EQ(duvtest::countLike(shot, line, 2, Color::red(), 0), wide);
}

// A screen whose view is a table, or whose first subview is one.
class ScrollListScreen : public ViewController {
 public:
  explicit ScrollListScreen(bool listIsTheView, EdgeInsets own = {}) : listIsTheView_(listIsTheView), own_(own) {}
  void loadView() override {
    // Read before the screen's views exist, so a test can check that the guide was already right
    // while they were being built.
    guideAtLoad = topLayoutGuideLength();
    list = std::make_shared<ScrollView>(Rect(0, 0, 375, 667));
    list->setContentSize({375, 2000});
    list->setContentInset(own_);
    // An offset of minus the top inset puts the start of the content just below the inset: with a
    // top of 10 it is -10.
    list->setContentOffset({0, -own_.top});
    // When the list is the view, the base loadView is skipped and later stays null, which is why
    // the test checks it before use.
    if (listIsTheView_) {
      setView(list);
      return;
    }
    ViewController::loadView();
    view()->addSubview(list);
    later = std::make_shared<ScrollView>(Rect(0, 0, 375, 100));
    view()->addSubview(later);
  }
  std::shared_ptr<ScrollView> list, later;
  double guideAtLoad = -1;

 private:
  bool listIsTheView_;
  EdgeInsets own_;
};

// Under a translucent bar the screen's view extends to the top and its scroll view starts
// below the bar by itself; an opaque bar, or a screen that does not extend at the top, puts
// the view below the bar instead.
TEST_F(NavigationTest, ScreensLieUnderTranslucentBarsWithTheirScrollViewInsetAndBelowOpaqueOnes) {
  struct Case {
    const char* name;
    bool translucent;
    int edges;
    bool underOpaque;
    bool adjusts;
    bool listIsTheView;
    // Window y of the screen's view: 0 when it runs under the bar, 64 when it starts at the bar's
    // lower edge.
    double viewTop;
    // Expected top inset of the list. It is 64 when the bar covers the list and adjusting is on,
    // otherwise 0, as these screens bring no inset of their own.
    double inset;
  };
  const Case cases[] = {
      {"translucent", true, kRectEdgeAll, false, true, false, 0, 64},
      {"translucent, the view is the list", true, kRectEdgeAll, false, true, true, 0, 64},
      {"opaque", false, kRectEdgeAll, false, true, false, 64, 0},
      {"translucent, no extended edges", true, kRectEdgeNone, false, true, false, 64, 0},
      {"translucent, the bottom edge only", true, kRectEdgeBottom, false, true, false, 64, 0},
      {"opaque, under opaque bars too", false, kRectEdgeAll, true, true, false, 0, 64},
      {"translucent, no automatic insets", true, kRectEdgeAll, false, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = std::make_shared<ScrollListScreen>(c.listIsTheView);
    screen->setEdgesForExtendedLayout(c.edges);
    screen->setExtendedLayoutIncludesOpaqueBars(c.underOpaque);
    screen->setAutomaticallyAdjustsScrollViewInsets(c.adjusts);
    // The bar is made as the application's theme makes its bars, before any screen loads.
    NavigationBar::setAppearance([&](NavigationBar& bar) { bar.setTranslucent(c.translucent); });
    auto stack = std::make_shared<NavigationController>(screen);
    // Asking for the view makes the bar while the appearance is in force. The appearance is then
    // cleared at once, so that it doesn't reach bars made later and its lambda doesn't outlive the
    // row it refers to.
    stack->view();
    NavigationBar::setAppearance({});
    window->setRootViewController(stack);
    window->layoutIfNeeded();
    EXPECT_EQ(screen->view()->frameInWindow().minY(), c.viewTop);
    EXPECT_EQ(screen->view()->frameInWindow().maxY(), 667);
    // Measured from the top of the screen's view: a view at 0 has 64 points covered, one that
    // starts at 64 has none.
    EXPECT_EQ(screen->topLayoutGuideLength(), c.viewTop == 0 ? 64 : 0);
    EXPECT_EQ(screen->guideAtLoad, screen->topLayoutGuideLength()) << "known as the screen makes its views";
    EXPECT_EQ(screen->list->contentInset().top, c.inset);
    EXPECT_EQ(screen->list->contentOffset().y, -c.inset) << "the content starts at its top";
    if (screen->later) {
      EXPECT_EQ(screen->later->contentInset().top, 0) << "only the first subview is inset";
    }
  }
}

// The inset follows the bar as it hides and shows (the box screens hide it, coming home
// shows it again) without piling up or eating the screen's own inset.
TEST_F(NavigationTest, AutomaticInsetFollowsTheBarAndKeepsTheScreensOwn) {
  auto screen = std::make_shared<ScrollListScreen>(false, EdgeInsets{10, 0, 30, 0});
  auto stack = std::make_shared<NavigationController>(screen);
  window->setRootViewController(stack);
  window->layoutIfNeeded();
  // The bar's 64 is added to the screen's own top of 10; the bottom stays at the screen's own 30.
  EXPECT_EQ(screen->list->contentInset(), (EdgeInsets{74, 0, 30, 0}));
  stack->setNavigationBarHidden(true);
  window->layoutIfNeeded();
  EXPECT_EQ(screen->list->contentInset(), (EdgeInsets{10, 0, 30, 0}));
  EXPECT_EQ(screen->list->contentOffset().y, -10);
  stack->setNavigationBarHidden(false);
  window->layoutIfNeeded();
  // A second pass with nothing changed must leave 74; adding the bar's share again would give 138.
  window->layoutIfNeeded();
  EXPECT_EQ(screen->list->contentInset(), (EdgeInsets{74, 0, 30, 0}));
  EXPECT_EQ(screen->list->contentOffset().y, -74);
  // Scrolled down, the content stays where it is when the inset changes.
  screen->list->setContentOffset({0, 300});
  // An opaque bar moves the view down to 64, so the list loses the bar's share and keeps its own
  // 10. The offset follows the inset while the list rests at its top, as at -10 and -74 above, but
  // not at 300.
  stack->navigationBar()->setTranslucent(false);
  window->layoutIfNeeded();
  EXPECT_EQ(screen->list->contentInset().top, 10);
  EXPECT_EQ(screen->list->contentOffset().y, 300);
  EXPECT_EQ(screen->view()->frameInWindow().minY(), 64);
}

// Bars take the application's appearance when they are made.
TEST_F(NavigationTest, BarsMadeAfterAnAppearanceIsSetTakeIt) {
  NavigationBar::setAppearance([](NavigationBar& bar) {
    bar.setTranslucent(false);
    bar.setBarTintColor(Color::rgb(31, 111, 209));
  });
  auto stack = std::make_shared<NavigationController>(std::make_shared<SampleScreen>());
  stack->view();
  NavigationBar::setAppearance({});
  EXPECT_FALSE(stack->navigationBar()->isTranslucent());
  EXPECT_EQ(stack->navigationBar()->backgroundColor(), Color::rgb(31, 111, 209));
  // This stack is made after the appearance was cleared, so its bar has the default translucency.
  EXPECT_TRUE(std::make_shared<NavigationController>()->navigationBar()->isTranslucent()) << "only while it is set";
}

TEST_F(NavigationTest, PanOnTheCardIsReplayedToItsEndState) {
  window->layoutIfNeeded();
  Point before = home->card->center();
  // The touch moves from (50, 50) to (110, 20), by +60 and -30, and the card's centre must move by
  // the same amount.
  ASSERT_TRUE(driver.pan(home->card, {50, 50}, {110, 20}, 6));
  EXPECT_EQ(home->card->center(), (Point{before.x + 60, before.y - 30}));
}

TEST_F(NavigationTest, ModalIsPresentedAndDismissedWithCompletions) {
  auto modal = std::make_shared<SampleScreen>();
  bool presented = false, dismissed = false;
  ASSERT_TRUE(home->presentViewController(modal, true, [&] { presented = true; }));
  // The presenter is the top of the parent chain.
  EXPECT_EQ(nav->presentedViewController(), modal.get());
  EXPECT_EQ(modal->presentingViewController(), nav.get());
  EXPECT_EQ(driver.presentedController(), modal.get());
  EXPECT_FALSE(nav->presentViewController(std::make_shared<SampleScreen>(), false));  // one at a time

  EXPECT_FALSE(presented);
  // Stops a hundredth of a second short and then covers the rest, which pins the completion to the
  // end of the transition and not to some earlier moment.
  advance(ViewController::kPresentDuration - 0.01);
  EXPECT_FALSE(presented);
  advance(0.01);
  EXPECT_TRUE(presented);
  EXPECT_EQ(home->didDisappear, 1);

  // Taps go to the modal's views, not to the covered screen's.
  ASSERT_TRUE(driver.tap(driver.findByText("Go")));
  EXPECT_EQ(modal->taps, 1);
  EXPECT_EQ(home->taps, 0);

  modal->dismissViewController(true, [&] { dismissed = true; });
  // The link is cut as soon as the dismissal starts; the completion waits for the animation.
  EXPECT_EQ(driver.presentedController(), nullptr);
  EXPECT_FALSE(dismissed);
  advance(ViewController::kPresentDuration);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(modal->didDisappear, 1);
  EXPECT_EQ(home->didAppear, 2);
  ASSERT_TRUE(driver.tap(driver.findByText("Go")));
  EXPECT_EQ(home->taps, 1);
}

TEST_F(NavigationTest, DismissingFromBelowAlsoDismissesWhatIsPresentedAbove) {
  auto first = std::make_shared<SampleScreen>(), second = std::make_shared<SampleScreen>();
  ASSERT_TRUE(nav->presentViewController(first, false));
  ASSERT_TRUE(first->presentViewController(second, false));
  EXPECT_EQ(driver.topController(), second.get());
  bool done = false;
  // Asked of the lowest presenter, so first goes and takes along second, which lies over it.
  // Without animation all of it is done when the call returns, so the clock needn't be advanced.
  nav->dismissViewController(false, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(driver.topController(), nav.get());
  EXPECT_EQ(second->didDisappear, 1);
  EXPECT_EQ(first->didDisappear, 1);
  EXPECT_EQ(second->view()->superview(), nullptr);
}

}  // namespace
}  // namespace platform::testing
