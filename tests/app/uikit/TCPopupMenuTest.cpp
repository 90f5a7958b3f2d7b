/*
 * Checks the popup menu from its placement beside a target to the moment it has left the window.
 * Showing it adds the menu and an overlay to the host view, and it counts as visible only once the
 * fade-in is over. Choosing an entry runs the handler and closes the menu, a touch on the overlay
 * just closes it, and paging arrows do neither. The expected frames are worked out for entries 60
 * points wide, with an arrow 9 points deep and a gap of 2 points to the target. Rendered pixels
 * confirm the bubble at the end.
 */
#include "app/uikit/TCPopupMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::Point;
using platform::Rect;

// 20 x 20 points: an icon-only entry is 60 wide (its button plus 40) and 20 high.
std::shared_ptr<const platform::Image> glyph() {
  return std::make_shared<platform::Image>(platform::image_ops::imageWithColor({250, 250, 250, 255}, 20, 20));
}

// Shows menus in the view of the fixture's screen and notes the index of each entry whose handler
// runs.
class PopupMenuTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    host = screen->view();
    // White gives the pixel test a background that is clearly lighter than the bubble.
    host->setBackgroundColor(platform::Color::whiteColor());
    // Tests with a table of cases call SetUp once per case, so indexes from an earlier round must
    // go.
    chosen.clear();
  }
  std::vector<std::shared_ptr<TCAction>> icons(int n) {
    std::vector<std::shared_ptr<TCAction>> items;
    for (int i = 0; i < n; ++i) {
      // The index is captured by value, so each handler reports its own entry and not the last
      // value of the loop.
      items.push_back(TCAction::actionWithTitleImgIconHandler("", glyph(), [this, i](TCAction&) { chosen.push_back(i); }));
    }
    return items;
  }
  std::shared_ptr<TCPopupMenu> listMenu(int n, unsigned direction) {
    auto menu = TCPopupMenu::popupMenuWithItems(icons(n));
    menu->setMenuType(TCPopupMenu::kList);
    menu->setArrowDirection(direction);
    return menu;
  }
  int visibleItems(const TCPopupMenu& m) const {
    int n = 0;
    for (const auto& v : m.visibleItemViews()) n += dynamic_cast<TCPopupMenuPagenatorView*>(v.get()) ? 0 : 1;
    return n;
  }
  // Writes the visible page as text, with o for an entry and < or > for a paging arrow, so that
  // one comparison covers both number and order.
  std::string pageShape(const TCPopupMenu& m) const {
    std::string s;
    for (const auto& v : m.visibleItemViews()) {
      auto* p = dynamic_cast<TCPopupMenuPagenatorView*>(v.get());
      s += p ? (p->direction() == TCPopupMenuPagenatorView::kLeft ? "<" : ">") : "o";
    }
    return s;
  }

  std::shared_ptr<platform::View> host;
  std::vector<int> chosen;
};

TEST_F(PopupMenuTest, TwoRowListUnderTheInviteButtonMatchesTheWorkedExample) {
  auto nav = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
  window->setRootViewController(nav);
  auto qq = TCAction::actionWithTitleImgIconHandler("QQ 邀 请", glyph(), {});
  auto dial = TCAction::actionWithTitleImgIconHandler("拨号邀请", glyph(), {});
  auto menu = TCPopupMenu::popupMenuWithItems({qq, dial});
  menu->setMenuType(TCPopupMenu::kList);
  menu->setArrowDirection(TCPopupMenu::kUp);
  menu->setPopupMenuInsets({10, 40, 10, 20});
  menu->setCornerRadius(3);
  menu->setHighlightedColor({0, 0.478, 1, 0.8});
  const Rect button(250, 70, 100, 30);
  // The target is not the button but a strip of 30 points starting at its lower edge, y = 100. The
  // menu therefore begins at 100 + 30 + 2 = 132.
  menu->showInViewTargetRectAnimated(nav->view(), Rect(button.origin.x, button.maxY(), 100, 30), true);

  ASSERT_EQ(menu->visibleItemViews().size(), 2u);
  for (int j = 0; j < 2; ++j) {
    const auto& row = menu->visibleItemViews()[j];
    EXPECT_EQ(row->frame().origin.y, 45.0 * j);
    EXPECT_EQ(row->frame().height(), 45);
    // The 9 points at the top of each row keep its content clear of the depth of the arrow.
    EXPECT_EQ(row->button()->contentEdgeInsets(), (platform::EdgeInsets{9, 0, 0, 0}));
  }
  // 9 points more than the two rows of 45 together.
  EXPECT_EQ(menu->frame().height(), 99);
  EXPECT_EQ(menu->height(), 99);
  EXPECT_EQ(menu->frame().origin.y, 100 + 30 + 2);
  // The right inset of 20 keeps the menu's edge at 355 or less in the 375 point wide view.
  EXPECT_EQ(menu->frame().maxX() <= 375 - 20, true);
  EXPECT_FALSE(menu->isVisible()) << "still fading in";
  driver.wait(TCPopupMenu::kAnimationDuration);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_NE(driver.findByText("QQ 邀 请"), nullptr);
  EXPECT_NE(driver.findByText("拨号邀请"), nullptr);
}

// The menu is centred on its target, then pushed inside the edges, while the arrow goes on
// pointing at the target. For the target at x 350 the centre is 360, so the frame would run from
// 330 to 390; it is moved to 315 and the arrow sits at 360 - 315 = 45.
TEST_F(PopupMenuTest, FrameAndArrowFollowTheTargetDirectionAndEdges) {
  struct Case {
    std::string what;
    unsigned direction;
    Rect target;
    // -1 leaves the place of the arrow to the menu; 12 in one case fixes it.
    double arrowPointX;
    Rect frame;
    // Measured from the menu's own corner. Near an edge it stops 8 points short of the corner: the
    // target at x 0 has its centre at 5, yet the tip is at 8.
    Point tip;
  };
  // One 60-point entry: 45 high with the arrow on top, 36 with it below, 69 wide beside it.
  const std::vector<Case> cases = {
      {"below", TCPopupMenu::kUp, Rect(100, 50, 40, 20), -1, Rect(90, 72, 60, 45), {30, 0}},
      {"above", TCPopupMenu::kDown, Rect(100, 300, 40, 20), -1, Rect(90, 262, 60, 36), {30, 36}},
      {"pushed in from the right edge", TCPopupMenu::kUp, Rect(350, 50, 20, 20), -1, Rect(315, 72, 60, 45), {45, 0}},
      {"pushed in from the left edge", TCPopupMenu::kUp, Rect(0, 50, 10, 20), -1, Rect(0, 72, 60, 45), {8, 0}},
      {"fixed arrow x", TCPopupMenu::kUp, Rect(200, 50, 40, 20), 12, Rect(190, 72, 60, 45), {12, 0}},
      {"right of the target", TCPopupMenu::kLeft, Rect(100, 200, 40, 40), -1, Rect(142, 202, 69, 36), {0, 18}},
      {"left of the target", TCPopupMenu::kRight, Rect(100, 200, 40, 40), -1, Rect(29, 202, 69, 36), {69, 18}},
      {"pushed down from the top inset", TCPopupMenu::kLeft, Rect(100, 0, 40, 10), -1, Rect(142, 10, 69, 36), {0, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    auto menu = listMenu(1, c.direction);
    menu->setArrowPointX(c.arrowPointX);
    menu->showInViewTargetRectAnimated(host, c.target, false);
    // A direction that is asked for is kept as it is; only kAuto makes a choice.
    EXPECT_EQ(menu->actualArrorDirection(), c.direction);
    EXPECT_EQ(menu->frame(), c.frame);
    EXPECT_EQ(menu->arrowPoint(), c.tip);
  }
}

// The direction names where the arrow points, so kDown means a menu above the target and kLeft one
// to its right. Standing above needs 45 points for the menu and 10 for the inset, so a target at y
// 55 just allows it and one at 54 does not.
TEST_F(PopupMenuTest, AutomaticDirectionPrefersAboveThenBelowThenTheRoomierSide) {
  struct Case {
    double hostHeight;
    Rect target;
    unsigned direction;
  };
  const std::vector<Case> cases = {
      {667, Rect(100, 300, 40, 20), TCPopupMenu::kDown},   // room above: the menu stands above
      {667, Rect(100, 55, 40, 20), TCPopupMenu::kDown},    // exactly 45 + 10 above
      {667, Rect(100, 54, 40, 20), TCPopupMenu::kUp},      // one point short
      {667, Rect(100, 40, 40, 20), TCPopupMenu::kUp},      // too little above, room below
      {100, Rect(40, 30, 40, 40), TCPopupMenu::kLeft},     // neither: more room right of it
      {100, Rect(300, 30, 40, 40), TCPopupMenu::kRight},   // more room left of it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.target));
    SetUp();
    // Must come before the menu is shown, since the free room is measured in the host. With a
    // height of 100, a target from 30 to 70 leaves only 30 points above and below. For x 40 to 80
    // there are 295 points on the right against 40 on the left.
    host->setFrame(Rect(0, 0, 375, c.hostHeight));
    auto menu = listMenu(1, TCPopupMenu::kAuto);
    menu->showInViewTargetRectAnimated(host, c.target, false);
    EXPECT_EQ(menu->actualArrorDirection(), c.direction);
  }
}

TEST_F(PopupMenuTest, PagingArrowsAppearAndTurnPagesWithoutClosing) {
  // Twelve entries split into pages of 5, 5 and 2. Five entries take 300 of the 375 points, and
  // the other 75 have to hold both arrows on the middle page.
  auto menu = TCPopupMenu::popupMenuWithItems(icons(12));
  menu->setArrowDirection(TCPopupMenu::kDown);
  menu->showInViewTargetRectAnimated(host, Rect(10, 400, 360, 30), false);
  // 375 points of room: five 60-point entries and an arrow fit on a page.
  ASSERT_EQ(menu->pageCount(), 3u);
  EXPECT_EQ(pageShape(*menu), "ooooo>");

  // Looks through the current page on each call, because turning a page changes the visible views.
  // Gives false if the page has no arrow in that direction.
  auto tapArrow = [&](unsigned direction) {
    for (const auto& v : menu->visibleItemViews()) {
      auto* p = dynamic_cast<TCPopupMenuPagenatorView*>(v.get());
      if (p && p->direction() == direction) return driver.tap(p->button());
    }
    return false;
  };
  ASSERT_TRUE(tapArrow(TCPopupMenuPagenatorView::kRight));
  // Lets the page turn that is already due take place before the new page is read.
  driver.wait(0);
  EXPECT_EQ(menu->page(), 1u);
  EXPECT_EQ(pageShape(*menu), "<ooooo>");
  ASSERT_TRUE(tapArrow(TCPopupMenuPagenatorView::kRight));
  driver.wait(0);
  EXPECT_EQ(pageShape(*menu), "<oo");
  ASSERT_TRUE(tapArrow(TCPopupMenuPagenatorView::kLeft));
  driver.wait(0);
  EXPECT_EQ(menu->page(), 1u);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(chosen.empty());

  // Everything fits: one page, no arrows.
  auto small = TCPopupMenu::popupMenuWithItems(icons(3));
  small->showInViewTargetRectAnimated(host, Rect(10, 400, 360, 30), false);
  EXPECT_EQ(small->pageCount(), 1u);
  EXPECT_EQ(pageShape(*small), "ooo");
}

TEST_F(PopupMenuTest, ItemTapRunsItsHandlerThenFadesTheMenuOut) {
  auto menu = TCPopupMenu::popupMenuWithItems(icons(3));
  menu->setArrowDirection(TCPopupMenu::kDown);
  menu->showInViewTargetRectAnimated(host, Rect(10, 400, 360, 30), false);
  // Held by the test so that its parent can still be checked after the menu has let it go.
  auto overlay = menu->overlayView();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(driver.tap(menu->visibleItemViews()[1]->button()));
  // The handler has run by the time the tap returns, while the menu is still on screen and fading.
  EXPECT_EQ(chosen, std::vector<int>{1});
  EXPECT_NE(menu->superview(), nullptr) << "fading out";
  driver.wait(TCPopupMenu::kAnimationDuration);
  EXPECT_EQ(menu->superview(), nullptr);
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_FALSE(menu->isVisible());
  menu->dismissAnimated(true);  // not visible: nothing happens
}

// "其他邀请" then "拨号邀请" at once: the entry is chosen while the menu still fades in. The
// screen its handler opens must get the person's next tap, not a menu and cover left over it.
TEST_F(PopupMenuTest, AnEntryChosenDuringTheFadeInClosesTheMenuOverTheNextScreen) {
  // Notes the delegate calls in the order they come, so both a missing call and one too many show
  // up in the comparison.
  struct Log : TCPopupMenuDelegate {
    void popupMenuWillAppear(TCPopupMenu&) override { heard.push_back("will appear"); }
    void popupMenuDidAppear(TCPopupMenu&) override { heard.push_back("did appear"); }
    void popupMenuWillDisappear(TCPopupMenu&) override { heard.push_back("will disappear"); }
    void popupMenuDidDisappear(TCPopupMenu&) override { heard.push_back("did disappear"); }
    std::vector<std::string> heard;
  };
  auto log = std::make_shared<Log>();
  auto nav = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
  window->setRootViewController(nav);
  auto next = std::make_shared<platform::ViewController>();
  auto digit = platform::Button::buttonWithType(platform::ButtonType::Custom);
  digit->setTitleForState("1", platform::ControlState::Normal);
  // Right below the menu's target, where a menu or overlay left behind would catch the tap meant
  // for this button.
  digit->setFrame(Rect(150, 250, 80, 80));
  int digits = 0;
  digit->addTargetActionForControlEvents([&](platform::Control&) { ++digits; }, platform::ControlEvent::TouchUpInside);
  next->view()->addSubview(digit);
  auto dial = TCAction::actionWithTitleImgIconHandler("拨号邀请", glyph(), [&](TCAction&) {
    nav->pushViewController(next, true);
  });
  auto menu = TCPopupMenu::popupMenuWithItems({TCAction::actionWithTitleImgIconHandler("QQ 邀 请", glyph(), {}), dial});
  menu->setMenuType(TCPopupMenu::kList);
  menu->setArrowDirection(TCPopupMenu::kUp);
  menu->setDelegate(log);
  menu->showInViewTargetRectAnimated(nav->view(), Rect(150, 100, 100, 30), true);
  // Weak, so that the test itself does not keep the overlay alive; below, being destroyed and
  // being out of the window both count as gone.
  std::weak_ptr<TCPopupMenuOverlayView> overlay = menu->overlayView();
  // Halfway through the fade-in, when the menu can already be tapped but does not yet count as
  // visible.
  driver.wait(TCPopupMenu::kAnimationDuration / 2);
  ASSERT_FALSE(menu->isVisible()) << "still fading in";
  // A second call with another target while the first is still fading in. A new overlay here would
  // leave the first one without an owner to remove it.
  menu->showInViewTargetRectAnimated(nav->view(), Rect(10, 300, 100, 30), true);
  EXPECT_EQ(menu->overlayView().get(), overlay.lock().get()) << "an appearing menu is not shown a second time";
  ASSERT_TRUE(driver.tap(menu->visibleItemViews()[1]->button()));
  driver.wait(1);
  EXPECT_EQ(nav->topViewController(), next);
  EXPECT_EQ(menu->superview(), nullptr);
  EXPECT_TRUE(overlay.expired() || overlay.lock()->superview() == nullptr) << "no cover left over the next screen";
  EXPECT_FALSE(menu->isVisible());
  // Both appearance calls come before the two for disappearing although the fade-in was cut short,
  // so a delegate can rely on them coming in pairs.
  EXPECT_EQ(log->heard, (std::vector<std::string>{"will appear", "did appear", "will disappear", "did disappear"}))
      << "the fade-in's own end, after the menu has gone, changes nothing";
  window->layoutIfNeeded();
  ASSERT_TRUE(driver.tap(digit));
  EXPECT_EQ(digits, 1) << "the first tap on the next screen reaches it";

  // A menu that never appeared is not dismissed: nothing is heard, nothing is removed.
  auto idle = TCPopupMenu::popupMenuWithItems(icons(2));
  auto idleLog = std::make_shared<Log>();
  idle->setDelegate(idleLog);
  idle->dismissAnimated(true);
  driver.wait(1);
  EXPECT_TRUE(idleLog->heard.empty());
}

TEST_F(PopupMenuTest, TouchOnTheOverlayClosesAndAShownMenuIgnoresAnotherShow) {
  auto menu = listMenu(2, TCPopupMenu::kUp);
  menu->showInViewTargetRectAnimated(host, Rect(100, 50, 40, 20), false);
  auto overlay = menu->overlayView();
  // Had this call counted, the menu would stand below the new target at 300 + 20 + 2 = 322 instead
  // of staying at 72.
  menu->showInViewTargetRectAnimated(host, Rect(200, 300, 40, 20), false);
  EXPECT_EQ(menu->overlayView(), overlay);
  EXPECT_EQ(menu->frame().origin.y, 72);
  // The menu covers x 90 to 150 and y 72 to 171, so this point lies well outside it and only the
  // overlay can take the touch.
  ASSERT_TRUE(driver.tapAt({300, 600}));
  driver.wait(TCPopupMenu::kAnimationDuration);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_TRUE(chosen.empty());
}

TEST_F(PopupMenuTest, HostGoingAwayWithTheMenuOpenTakesTheMenuWithIt) {
  std::weak_ptr<TCPopupMenu> weak;
  {
    auto panel = std::make_shared<platform::View>(Rect(0, 0, 375, 667));
    auto menu = listMenu(2, TCPopupMenu::kUp);
    menu->showInViewTargetRectAnimated(panel, Rect(100, 50, 40, 20), false);
    weak = menu;
  }
  // The host view owns the open menu. If the menu, its overlay or its entries held each other in a
  // ring, the weak pointer would still find it here.
  EXPECT_TRUE(weak.expired());
}

TEST_F(PopupMenuTest, MenuWithoutItemsShowsNothing) {
  auto menu = TCPopupMenu::popupMenuWithItems({});
  const size_t before = host->subviews().size();
  menu->showInViewTargetRectAnimated(host, Rect(100, 50, 40, 20), true);
  // Waits although nothing was added, so that views arriving late through an animation would be
  // noticed too.
  driver.wait(1);
  EXPECT_EQ(host->subviews().size(), before);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(menu->overlayView(), nullptr);
}

// The insets make room between icon and title, so they apply only when an entry has both. With one
// alone they would push it off centre.
TEST_F(PopupMenuTest, TitleAndIconTogetherGetTheirInsetsAndOneAloneGetsNone) {
  struct Case {
    std::string title;
    bool icon;
    platform::EdgeInsets titleInsets;
    platform::EdgeInsets imageInsets;
  };
  for (const auto& c : std::vector<Case>{{"Call", true, {0, 16, 0, 10}, {0, -3, 0, 10}},
                                         {"Call", false, {}, {}},
                                         {"", true, {}, {}}}) {
    auto view = TCPopupMenuItemView::itemViewWithItem(
        TCAction::actionWithTitleImgIconHandler(c.title, c.icon ? glyph() : nullptr, {}));
    EXPECT_EQ(view->button()->titleEdgeInsets(), c.titleInsets);
    EXPECT_EQ(view->button()->imageEdgeInsets(), c.imageInsets);
  }
}

TEST_F(PopupMenuTest, RenderedMenuShowsItsBubbleAndArrowAndPressedColour) {
  auto menu = listMenu(2, TCPopupMenu::kUp);
  menu->setHighlightedColor({0, 0.478, 1, 0.8});
  menu->showInViewTargetRectAnimated(host, Rect(100, 50, 40, 20), false);
  const Rect f = menu->frame();
  const Point tip = menu->arrowPoint();
  // Fixes the frame that the sample points below are counted from; with the arrow tip at x 30 the
  // arrow stands at 120 in the host.
  ASSERT_EQ(f, Rect(90, 72, 60, 99));
  const platform::Image shot = platform::render(*host, 2);
  // Takes points and doubles them, as the picture is rendered with two pixels per point.
  auto at = [&](double x, double y) { return shot.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
  auto isBubble = [](platform::Image::Rgba p) { return p.r < 80 && p.g < 80 && p.b < 80; };
  auto isBackground = [](platform::Image::Rgba p) { return p.r > 240 && p.g > 240 && p.b > 240; };

  EXPECT_TRUE(isBubble(at(f.origin.x + tip.x, f.origin.y + 7))) << "inside the arrow, under its tip";
  EXPECT_TRUE(isBackground(at(f.origin.x + tip.x - 7, f.origin.y + 2))) << "beside the arrow";
  EXPECT_TRUE(isBackground(at(f.origin.x + tip.x + 7, f.origin.y + 2)));
  // 8 points in from the left keeps the sample clear of the icon in the middle of the row, whose
  // light grey would pass for background. Heights 30 and 75 fall into the rows from 0 to 45 and
  // from 45 to 90.
  EXPECT_TRUE(isBubble(at(f.origin.x + 8, f.origin.y + 30))) << "the first row's bubble";
  EXPECT_TRUE(isBubble(at(f.origin.x + 8, f.origin.y + 75))) << "the second row's bubble";
  EXPECT_TRUE(isBackground(at(f.origin.x - 3, f.origin.y + 30))) << "outside the menu";

  // Pressing a row swaps in its piece of the pressed bubble.
  auto row = menu->visibleItemViews()[1]->button();
  ASSERT_TRUE(driver.press(row));
  const platform::Image pressed = platform::render(*host, 2);
  const auto p = pressed.pixel(static_cast<int>((f.origin.x + 8) * 2), static_cast<int>((f.origin.y + 75) * 2));
  // The highlight is blue at 80 percent cover. Even over black its blue is 0.8 * 255 = 204, and
  // even over white its red is only 0.2 * 255 = 51, so both limits hold whatever lies beneath.
  EXPECT_GT(p.b, 150);
  EXPECT_LT(p.r, 80);
  driver.release(row, false);
}

}  // namespace
