/*
 * Opens and closes a container with a side panel (position 0) and a main pane (position 1), and
 * checks frames, stacking, delegate calls and drawn pixels. The container asks its delegate for
 * both panes while it loads, so load() sets the delegate first and then makes the container the
 * window's root. A test then flips, shows or taps, and compares what the shared Panes object
 * heard, after clearing the lines that loading left there.
 */
#include "app/box/control/SidebarController.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/image_view.h"
#include "platform/ui/renderer.h"
#include "platform/ui/window.h"
#include "tests/app/box/control/control_fixture.h"

namespace {

using platform::Rect;

// The two panes get plain colours so that the render test can tell them apart by a pixel.
class Panes : public SidebarControllerDelegate {
 public:
  bool withPanel = true;
  std::vector<std::string> heard;
  std::shared_ptr<platform::ViewController> panel, main;

  std::shared_ptr<platform::ViewController> addContainer(int position) override {
    // Written down before the answer is chosen, so a panel that is refused still leaves "add 0".
    heard.push_back("add " + std::to_string(position));
    if (position == 0 && withPanel) {
      panel = std::make_shared<platform::ViewController>();
      panel->view()->setBackgroundColor(platform::Color::green());
      return panel;
    }
    if (position == 1) {
      main = std::make_shared<platform::ViewController>();
      main->view()->setBackgroundColor(platform::Color::red());
      return main;
    }
    return nullptr;
  }
  void onShowSideBar(int position) override { heard.push_back("show " + std::to_string(position)); }
  void onHideSideBar(int position) override { heard.push_back("hide " + std::to_string(position)); }
  void onLoadFinish(int position) override { heard.push_back("loaded " + std::to_string(position)); }
};

class SidebarControllerTest : public BoxControlTest {
 protected:
  std::shared_ptr<SidebarController> load(bool withPanel = true) {
    panes->withPanel = withPanel;
    container = std::make_shared<SidebarController>();
    container->setDelegate(panes);
    window->setRootViewController(container);
    return container;
  }
  // Index of a view among the container view's subviews, back to front.
  int place(const platform::View* v) const {
    // A higher index is nearer the front; -1 means the view is not directly in the container's
    // view.
    const auto& subviews = container->view()->subviews();
    for (std::size_t i = 0; i < subviews.size(); ++i) {
      if (subviews[i].get() == v) return static_cast<int>(i);
    }
    return -1;
  }
  std::shared_ptr<Panes> panes = std::make_shared<Panes>();
  std::shared_ptr<SidebarController> container;
};

TEST_F(SidebarControllerTest, LoadsBothPanesClosedWithTheMainPaneInFront) {
  load();
  EXPECT_EQ(panes->heard, (std::vector<std::string>{"add 0", "add 1", "loaded 1"}));
  EXPECT_FALSE(container->isShow());
  EXPECT_TRUE(container->sidebar()->view()->isHidden());
  EXPECT_TRUE(container->aGrayBgImageV()->isHidden());
  // The closed panel is parked one screen width to the left, at full width, besides being hidden.
  EXPECT_EQ(container->sidebar()->view()->frame(), Rect(-375, 0, 375, 667));
  EXPECT_EQ(container->right()->view()->frame(), Rect(0, 0, 375, 667));
  // Index 2 means that two views lie behind the main pane while the panel is closed.
  EXPECT_EQ(place(container->right()->view().get()), 2);
}

TEST_F(SidebarControllerTest, FlipOpensAndClosesAndTellsBothPanes) {
  load();
  panes->heard.clear();
  // Emptied so that the last record read below comes from this flip.
  platform::AnimationLog::shared().clear();
  // flipStatus answers the new state: true once open, false once closed.
  EXPECT_TRUE(container->flipStatus());
  EXPECT_EQ(panes->heard, (std::vector<std::string>{"show 0", "show 1"}));
  auto panel = container->sidebar()->view();
  EXPECT_EQ(panel->frame(), Rect(0, 0, 332.5, 667));  // 375 x 665 / 750
  EXPECT_FALSE(panel->isHidden());
  EXPECT_FALSE(container->aGrayBgImageV()->isHidden());
  // Back to front: main pane, dimming, panel.
  EXPECT_LT(place(container->right()->view().get()), place(container->aGrayBgImageV().get()));
  EXPECT_LT(place(container->aGrayBgImageV().get()), place(panel.get()));
  EXPECT_EQ(panel->layer().shadowOpacity, 1.0);
  EXPECT_EQ(panel->layer().shadowRadius, 2.5);
  ASSERT_FALSE(platform::AnimationLog::shared().records().empty());
  EXPECT_EQ(platform::AnimationLog::shared().records().back().duration, SidebarController::kSlideSeconds);

  panes->heard.clear();
  EXPECT_FALSE(container->flipStatus());
  EXPECT_EQ(panes->heard, (std::vector<std::string>{"hide 0", "hide 1"}));
  EXPECT_TRUE(panel->isHidden());
  // Closing also undoes the width, from 332.5 back to the full 375.
  EXPECT_EQ(panel->frame(), Rect(-375, 0, 375, 667));
  EXPECT_EQ(place(container->right()->view().get()), 2);
  // Opening an open panel runs again.
  container->showSideBar();
  panes->heard.clear();
  container->showSideBar();
  EXPECT_EQ(panes->heard, (std::vector<std::string>{"show 0", "show 1"}));
}

// A tap at a point beside the panel, or on the dimmed view itself (whose middle the panel
// covers: the finger lands where it shows), closes the panel.
TEST_F(SidebarControllerTest, TapOnTheDimmedAreaClosesTheOpenPanel) {
  load();
  // x = 360 lies to the right of the panel's edge at 332.5, so the first tap lands on the dimmed
  // strip.
  const std::vector<std::pair<const char*, std::function<bool()>>> taps = {
      {"at a point", [&] { return driver.tapAt(platform::Point{360, 300}); }},
      {"on the dimmed view", [&] { return driver.tap(container->aGrayBgImageV()); }},
  };
  for (const auto& [how, tap] : taps) {
    SCOPED_TRACE(how);
    // Opened anew for each way of tapping, as the tap before has closed it.
    container->showSideBar();
    panes->heard.clear();
    EXPECT_TRUE(tap());
    EXPECT_FALSE(container->isShow());
    EXPECT_EQ(panes->heard, (std::vector<std::string>{"hide 0", "hide 1"}));
  }
}

TEST_F(SidebarControllerTest, OpenPanelWidthFollowsTheScreen) {
  // Screen and window both get the new size before loading. The open width is then 320 x 665 / 750
  // = 283.73.
  platform::Screen::mainScreen().setBounds(Rect(0, 0, 320, 568));
  window->setFrame(Rect(0, 0, 320, 568));
  load();
  container->showSideBar();
  EXPECT_NEAR(container->sidebar()->view()->frame().width(), 283.73, 0.01);
}

TEST_F(SidebarControllerTest, RenderOfTheOpenContainerShowsTheMainPaneDarkenedBesideThePanel) {
  load();
  auto closed = platform::render(*window, 1);
  EXPECT_EQ(closed.pixel(100, 300), (platform::Image::Rgba{255, 0, 0, 255}));
  container->showSideBar();
  auto open = platform::render(*window, 1);
  // x = 100 now lies within the 332.5 wide panel, so the same pixel turns from the main pane's red
  // to the panel's green.
  EXPECT_EQ(open.pixel(100, 300), (platform::Image::Rgba{0, 255, 0, 255}));
  // Red under black at 0.6: 255 x 0.4.
  const auto dimmed = open.pixel(360, 300);
  EXPECT_NEAR(dimmed.r, 102, 2);
  EXPECT_EQ(dimmed.g, 0);
  EXPECT_EQ(dimmed.b, 0);
}

TEST_F(SidebarControllerTest, WithoutASidePanelNothingIsParkedAndOnlyTheMainPaneIsTold) {
  load(false);
  EXPECT_EQ(container->sidebar(), nullptr);
  EXPECT_EQ(container->right()->view()->frame(), Rect(0, 0, 375, 667));
  panes->heard.clear();
  EXPECT_TRUE(container->flipStatus());
  EXPECT_FALSE(container->flipStatus());
  // The delegate hears about position 0 as well, although it gave no controller for it.
  EXPECT_EQ(panes->heard, (std::vector<std::string>{"show 0", "show 1", "hide 0", "hide 1"}));
}

}  // namespace
