/*
 * Checks the order in which the base screen and the base view run their set-up hooks, then going
 * back, the bar measurements and the sliding tab bar. Subclasses call their parent first in each
 * override and then append a line to one shared log, so the order of the log is the order of the
 * calls. Asking a screen for its view starts its hooks, while a composite view runs them as
 * BaseView::make builds it.
 */
#include "app/baselib/BaseViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/baselib/BaseView.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/baselib/baselib_fixture.h"

namespace {

// Tests compare this log as a whole, so entries left from an earlier test or construction would
// break the equality; clear it before the calls under test.
std::vector<std::string> steps;

class LevelOne : public BaseViewController {
 public:
  void viewDidLoad() override {
    BaseViewController::viewDidLoad();
    steps.push_back("one didLoad");
  }
  void initViews() override {
    BaseViewController::initViews();
    steps.push_back("one initViews");
  }
  void initService() override {
    BaseViewController::initService();
    steps.push_back("one initService");
  }
};

class LevelTwo : public LevelOne {
 public:
  void viewDidLoad() override {
    LevelOne::viewDidLoad();
    steps.push_back("two didLoad");
  }
  void initViews() override {
    LevelOne::initViews();
    steps.push_back("two initViews");
  }
  void initService() override {
    LevelOne::initService();
    steps.push_back("two initService");
  }
};

class ViewOne : public BaseView {
 public:
  using BaseView::BaseView;
  void initViews() override {
    BaseView::initViews();
    steps.push_back("view one initViews");
  }
  void initService() override {
    BaseView::initService();
    steps.push_back("view one initService");
  }
};

class ViewTwo : public ViewOne {
 public:
  // The marker proves the timing: "view two initViews 7" can be logged only when this constructor
  // has already stored 7 and the virtual call reaches the most derived class, which a call from
  // the base constructor could not do.
  explicit ViewTwo(int marker) : marker(marker) {}
  void initViews() override {
    ViewOne::initViews();
    steps.push_back("view two initViews " + std::to_string(marker));
  }
  int marker;
};

class BaseClassesTest : public BaselibTest {
 protected:
  void SetUp() override {
    BaselibTest::SetUp();
    steps.clear();
  }
};

TEST_F(BaseClassesTest, ScreenRunsTemplateBeforeTheRestOfEachViewDidLoad) {
  auto screen2 = std::make_shared<LevelTwo>();
  auto root = screen2->view();
  // An override appends after its parent's call returns, so level one precedes level two within a
  // hook, and both initService lines follow both initViews lines before the first didLoad line.
  EXPECT_EQ(steps, (std::vector<std::string>{"one initViews", "two initViews", "one initService", "two initService",
                                             "one didLoad", "two didLoad"}));
  EXPECT_EQ(root->frame(), platform::Screen::mainScreen().bounds());
  EXPECT_EQ(root->backgroundColor(), platform::Color::whiteColor());
  screen2->view();
  EXPECT_EQ(steps.size(), 6u) << "loading happens once";
}

TEST_F(BaseClassesTest, CompositeViewRunsTemplateOnceForEveryConstruction) {
  struct Case {
    bool withFrame;
    platform::Rect frame;
  };
  for (const Case& c : {Case{true, platform::Rect(5, 6, 70, 80)}, Case{false, platform::Rect()}}) {
    steps.clear();
    auto v = c.withFrame ? BaseView::make<ViewTwo>(c.frame, 7) : BaseView::make<ViewTwo>(platform::Rect(), 7);
    EXPECT_EQ(steps, (std::vector<std::string>{"view one initViews", "view two initViews 7", "view one initService"}));
    EXPECT_EQ(v->frame(), c.frame);
    EXPECT_EQ(v->backgroundColor(), platform::Color::whiteColor());
    v->initWithFrame(platform::Rect(0, 0, 1, 1));
    EXPECT_EQ(steps.size(), 3u) << "never twice";
  }
  steps.clear();
  BaseView::make<ViewOne>();
  EXPECT_EQ(steps, (std::vector<std::string>{"view one initViews", "view one initService"}));
}

TEST_F(BaseClassesTest, GobackPopsAndNavigationBarIsMeasured) {
  auto first = std::make_shared<BaseViewController>();
  auto second = std::make_shared<BaseViewController>();
  auto nav = std::make_shared<platform::NavigationController>(first);
  window->setRootViewController(nav);
  nav->pushViewController(second, false);
  EXPECT_EQ(second->naviHeight(), nav->navigationBar()->frame().height() + 20);
  EXPECT_TRUE(second->naviIsVisble());
  second->goback();
  advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// A container with a tab bar along the bottom of the screen.
class TabHost : public platform::ViewController, public TabBarHost {
 public:
  // The bar's top at 618 plus its height of 49 gives 667, the position expected once it is hidden.
  std::shared_ptr<platform::View> bar = std::make_shared<platform::View>(platform::Rect(0, 618, 375, 49));
  std::shared_ptr<platform::View> tabBar() const override { return bar; }
};

TEST_F(BaseClassesTest, TabBarSlidesByItsHeightOnlyWhenItChangesState) {
  auto host = std::make_shared<TabHost>();
  auto child = std::make_shared<BaseViewController>();
  // The child is never handed the bar itself; the parent link is its way to the host, so this
  // comes before any measuring.
  host->addChildViewController(child);
  child->view();
  EXPECT_EQ(child->tabBarHeight(), 49);
  ASSERT_TRUE(child->tabBarIsVisible());

  struct Step {
    bool visible;
    bool animated;
    double barY;
    int completions;
  };
  // The last number is a running total over the steps: it goes 0, 1, 1, 2 because a request for
  // the state already in force neither moves the bar nor calls the completion.
  const std::vector<Step> steps_ = {
      {true, true, 618, 0},    // already shown: nothing, no completion
      {false, true, 667, 1},   // hides by its height
      {false, false, 667, 1},  // already hidden
      {true, false, 618, 2},   // shows again
  };
  int completions = 0;
  for (const auto& s : steps_) {
    child->setTabBarVisibleAnimatedCompletion(s.visible, s.animated, [&](bool finished) {
      EXPECT_TRUE(finished);
      ++completions;
    });
    advance(0.31);
    EXPECT_EQ(host->bar->frame().origin.y, s.barY);
    EXPECT_EQ(completions, s.completions);
  }
}

}  // namespace
