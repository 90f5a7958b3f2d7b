/*
 * Tests the tab view and its style object, from plain numbers up to rendered pixels. The geometry
 * tests read the rectangle, the outline and the subviews' frames of a 120 by 32 tab, and others
 * cover the badge and the tap passed to a weakly held delegate. The last two render the tab into
 * an image and look at colours, because the title takes its font, colours and shadow from the
 * style only when the tab is drawn.
 */
#include "app/shell/TCTabView.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image_view.h"
#include "platform/ui/renderer.h"
#include "tests/support/pixels.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

class TabViewTest : public UikitTest {
 protected:
  // Adds the tab to the fixture's screen, which puts it in the window where the driver's touches
  // can find it.
  std::shared_ptr<TCTabView> makeTab() {
    auto tab = std::make_shared<TCTabView>(platform::Rect(0, 0, 120, 32), "会议列表");
    screen->view()->addSubview(tab);
    return tab;
  }
};

// Stores only addresses, to tell which tab reported and how often.
struct Recorder : TCTabViewDelegate {
  void didTapTabView(TCTabView& tab) override { taps.push_back(&tab); }
  std::vector<TCTabView*> taps;
};

// The tolerance is there because values such as 5.3 have no exact binary form and come out of
// several additions.
void expectPoint(platform::Point actual, platform::Point expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

TEST_F(TabViewTest, StyleDefaultsAndTabHeightNeverExceedsTheRow) {
  auto style = TCTabStyle::defaultStyle();
  EXPECT_EQ(style->tabsViewHeight(), 50u);
  EXPECT_EQ(style->tabHeight(), 40u) << "the row height is set first, so the default stands";
  EXPECT_EQ(style->tabBarHeight(), 5u);
  EXPECT_DOUBLE_EQ(style->overlapAsPercentageOfTabWidth(), 0.9);
  EXPECT_DOUBLE_EQ(style->shadowRadius(), 1.0);
  EXPECT_EQ(style->unselectedTitleFont(), platform::Font::boldSystemFontOfSize(14));
  EXPECT_EQ(style->selectedTitleFont(), platform::Font::systemFontOfSize(13));
  EXPECT_DOUBLE_EQ(style->selectedTitleTextColor().r, 80 / 255.0);
  EXPECT_DOUBLE_EQ(style->unselectedTitleTextColor().a, 0.7);
  EXPECT_DOUBLE_EQ(style->unselectedTitleTextColor().r, 80 / 255.0);

  struct Case {
    unsigned asked;
    unsigned stored;
  };
  // The row height is 50 at this point, so 60 is cut to 50 and 49 passes unchanged. Zero is stored
  // as it is: there is no lower limit.
  for (const Case& c : {Case{60, 50}, Case{50, 50}, Case{49, 49}, Case{0, 0}}) {
    style->setTabHeight(c.asked);
    EXPECT_EQ(style->tabHeight(), c.stored) << c.asked;
  }
  // The row height has to be raised first; with 50 still in force the 60 would be cut again.
  style->setTabsViewHeight(70);
  style->setTabHeight(60);
  EXPECT_EQ(style->tabHeight(), 60u) << "the clamp follows the row height in force";
}

TEST_F(TabViewTest, GeometryOfTheHomeScreensTab) {
  auto tab = makeTab();
  const platform::Rect r = tab->tabRect();
  EXPECT_DOUBLE_EQ(r.minX(), 0);
  EXPECT_NEAR(r.minY(), 5.3, 1e-9);
  EXPECT_DOUBLE_EQ(r.width(), 119.5);
  EXPECT_NEAR(r.height(), 27.2, 1e-9);
  EXPECT_DOUBLE_EQ(tab->sectionWidth(), 15);

  // The outline stays half a point inside the rectangle. Its top edge is at 5.3 + 0.5 = 5.8 and
  // ends at 120 - 0.5 - 0.5 - 15 = 104, one section width before the right end at 119.
  const std::vector<platform::Point> ends = tab->makeTabPath().endPoints();
  ASSERT_EQ(ends.size(), 4u) << "move, curve, top edge, curve";
  expectPoint(ends[0], {0.5, 32.0}, "start");
  expectPoint(ends[1], {15, 5.8}, "top edge starts");
  expectPoint(ends[2], {104, 5.8}, "top edge ends");
  expectPoint(ends[3], {119.0, 32.0}, "end");

  EXPECT_EQ(tab->titleLabel()->frame(), r);
  // The icon and the badge sit inside the title label, so their centres are in its coordinates:
  // 13.6 is half of its height of 27.2. The badge is 20 from the right edge, 119.5 - 20 = 99.5.
  expectPoint(tab->iconView()->center(), {22, 13.6}, "icon");
  EXPECT_EQ(tab->iconView()->frame().size, (platform::Size{18, 18}));
  EXPECT_TRUE(tab->iconView()->image() != nullptr);
  expectPoint(tab->badgeValueBtn()->center(), {99.5, 13.6}, "badge");
  EXPECT_EQ(tab->iconView()->superview(), tab->titleLabel().get());
  EXPECT_EQ(tab->badgeValueBtn()->superview(), tab->titleLabel().get());

  // A wider tab widens its title and keeps the title's height and place.
  tab->setFrame({0, 0, 240, 32});
  tab->layoutIfNeeded();
  EXPECT_EQ(tab->titleLabel()->frame(), (platform::Rect{0, r.minY(), 239.5, r.height()}));
  // Doubling the width doubles the section width from 15 to 30, so the top edge now ends at 209.
  EXPECT_DOUBLE_EQ(tab->makeTabPath().endPoints()[2].x, 240 - 0.5 - 0.5 - 30);
}

TEST_F(TabViewTest, BadgeShowsTheCount) {
  auto tab = makeTab();
  auto badge = tab->badgeValueBtn();
  // The badge hides by turning transparent.
  EXPECT_EQ(badge->alpha(), 0) << "a new tab shows no badge";
  struct Case {
    long num;
    std::optional<std::string> shown;
  };
  // The counts go to the same tab in turn, so the order matters: 0 must hide the badge that 5
  // showed, and 99 must bring it back. Above 99 the text is capped, so 120 reads 99+.
  for (const Case& c : {Case{5, "5"}, Case{0, std::nullopt}, Case{99, "99"}, Case{120, "99+"}, Case{1, "1"}}) {
    tab->setNum(c.num);
    EXPECT_EQ(badge->alpha() > 0, c.shown.has_value()) << c.num;
    // The title is not checked while the badge is transparent, since nobody sees it then.
    if (c.shown) {
      EXPECT_EQ(badge->currentTitle(), *c.shown) << c.num;
    }
  }
}

TEST_F(TabViewTest, TapReachesALiveDelegateOnceTheTapHasEnded) {
  auto tab = makeTab();
  // Moves the tab and lays the window out first, so that the touches are aimed at its new place.
  tab->setFrame({100, 300, 120, 32});
  window->layoutIfNeeded();
  auto recorder = std::make_shared<Recorder>();
  tab->setDelegate(recorder);

  ASSERT_TRUE(driver.press(tab));
  EXPECT_TRUE(recorder->taps.empty()) << "a touch still down is no tap";
  ASSERT_TRUE(driver.release(tab));
  ASSERT_EQ(recorder->taps.size(), 1u);
  EXPECT_EQ(recorder->taps[0], tab.get());

  // A tap on the title or the icon is the tab's too: they take no touches.
  ASSERT_TRUE(driver.tap(tab->titleLabel()));
  EXPECT_EQ(recorder->taps.size(), 2u);

  // The tab does not keep its delegate alive, and a gone delegate is never called.
  std::weak_ptr<Recorder> weak = recorder;
  recorder.reset();
  EXPECT_TRUE(weak.expired());
  // The touch is still delivered with the delegate gone; what counts is that nothing is called
  // through the expired reference.
  EXPECT_TRUE(driver.tap(tab));
  EXPECT_EQ(tab->delegate(), nullptr);
}

TEST_F(TabViewTest, DrawingStylesTheTitleAndFillsTheOutlineWithTheGradient) {
  auto tab = makeTab();
  tab->setFrame({0, 0, 120, 32});
  EXPECT_FALSE(tab->selected());
  auto style = std::make_shared<TCTabStyle>();
  // Blue and red are easy to tell from each other and from white in single pixels, which shows
  // which of the two tab colours was used.
  style->setUnselectedTabColor(platform::Color::rgb(0, 0, 255));
  style->setSelectedTabColor(platform::Color::rgb(255, 0, 0));
  style->setUnselectedTitleTextColor(platform::Color::black());
  tab->setStyle(style);
  tab->titleLabel()->setText("Tab");

  // At scale 1 a pixel is a point, so positions from tabRect() can be used as pixel positions
  // after cutting them to integers.
  platform::Image shot = platform::render(*tab, 1);
  EXPECT_EQ(tab->titleLabel()->font(), platform::Font::boldSystemFontOfSize(14)) << "styled at the first drawing";

  // Down the middle of the outline, away from the title: white at the top, the tab colour
  // from 0.4 of the way down.
  const int x = 60;
  const platform::Rect r = tab->tabRect();
  // Column 90 lies right of the short centred title and left of 104, where the outline starts to
  // fall. The rows are int(6.3) = 6 and int(30.5) = 30.
  const auto top = shot.pixel(x + 30, int(r.minY() + 1));
  const auto low = shot.pixel(x + 30, int(r.maxY() - 2));
  EXPECT_GT(top.r, 200) << "white at the top";
  EXPECT_GT(top.g, 200);
  EXPECT_LT(low.r, 40) << "the tab colour below 0.4";
  EXPECT_GT(low.b, 200);
  // Outside the outline (the upper corners) nothing is drawn.
  EXPECT_EQ(shot.pixel(1, 6).a, 0);

  // The title is drawn: dark pixels on the middle row where the text is.
  const int midY = int(r.midY());
  int dark = 0;
  for (int px = 45; px < 75; ++px) {
    const auto p = shot.pixel(px, midY);
    // White and the blue tab colour both have full blue, so the gradient stays bright in that
    // channel all the way down. A low value can only come from the black title.
    if (p.b < 100) ++dark;
  }
  EXPECT_GT(dark, 0) << "the title shows over the gradient";

  // Selecting the tab must take effect at the next drawing, for the title's font as well as for
  // the fill.
  tab->setSelected(true);
  shot = platform::render(*tab, 1);
  EXPECT_EQ(tab->titleLabel()->font(), platform::Font::systemFontOfSize(13));
  EXPECT_GT(shot.pixel(x + 30, int(r.maxY() - 2)).r, 200) << "the selected colour";
}

TEST_F(TabViewTest, TitleCastsTheShadowOfTheStyleAtItsOffset) {
  auto tab = makeTab();
  tab->setFrame({0, 0, 120, 32});
  tab->titleLabel()->setText("Tab");
  auto style = std::make_shared<TCTabStyle>();
  // Both tab colours are white, so that the gradient vanishes and only the title and its shadow
  // stand out.
  style->setUnselectedTabColor(platform::Color::whiteColor());
  style->setSelectedTabColor(platform::Color::whiteColor());
  style->setUnselectedTitleTextColor(platform::Color::black());
  style->setSelectedTitleTextColor(platform::Color::black());
  style->setUnselectedTitleShadowColor(platform::Color::rgb(255, 0, 0));
  style->setUnselectedTitleShadowOffset({2, 3});
  style->setSelectedTitleShadowColor(platform::Color::rgb(0, 200, 0));
  style->setSelectedTitleShadowOffset({-2, 2});
  tab->setStyle(style);
  const platform::Rect all(0, 0, 120, 32);
  // Accepts only dark, nearly opaque pixels, which keeps the coloured shadow and the pale edges of
  // the letters out of the text's extent.
  const auto ink = [](platform::Image::Rgba p) { return p.a > 200 && p.r < 90 && p.g < 90 && p.b < 90; };
  struct Case {
    bool selected;
    std::function<bool(platform::Image::Rgba)> shadow;
    platform::Size offset;
  };
  // The two states move the shadow to opposite sides, so a lost sign or a mix-up of the two styles
  // would show.
  const Case cases[] = {
      {false, [](platform::Image::Rgba p) { return p.r > 200 && p.g < 90 && p.b < 90; }, {2, 3}},
      {true, [](platform::Image::Rgba p) { return p.g > 150 && p.r < 90 && p.b < 90; }, {-2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    tab->setSelected(c.selected);
    platform::render(*tab, 2);  // the first drawing styles the title
    const platform::Image shot = platform::render(*tab, 2);
    const auto text = duvtest::extentOf(shot, all, 2, ink);
    const auto shadow = duvtest::extentOf(shot, all, 2, c.shadow);
    // Both extents are empty when no pixel matches, so this has to hold before they are
    // dereferenced.
    ASSERT_TRUE(text && shadow);
    // The edge the shadow is moved towards sticks out of the text by the offset.
    if (c.offset.width > 0) {
      EXPECT_NEAR(shadow->maxX() - text->maxX(), c.offset.width, 0.6);
    } else {
      EXPECT_NEAR(text->minX() - shadow->minX(), -c.offset.width, 0.6);
    }
    EXPECT_NEAR(shadow->maxY() - text->maxY(), c.offset.height, 0.6);
  }
}

}  // namespace
