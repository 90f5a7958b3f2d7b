// Presentations stacked two deep and ended in every order a screen can end them: from the
// screen below, from the one above, twice, and before the presentation's own transition is
// over. Whatever the order, the screen that shows again is back in the window and takes the
// touches, and what was dismissed is off the window and unlinked.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/navigation_controller.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

// The window's stack with its root screen, and two screens presented one over the other, each
// in a navigation controller of its own as the application presents its forms: `a` presented
// from `home`, `b` from `a`.
struct Scene {
  std::shared_ptr<SampleScreen> home = std::make_shared<SampleScreen>();
  std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(home);
  std::shared_ptr<SampleScreen> a = std::make_shared<SampleScreen>();
  std::shared_ptr<NavigationController> navA = std::make_shared<NavigationController>(a);
  std::shared_ptr<SampleScreen> b = std::make_shared<SampleScreen>();
  std::shared_ptr<NavigationController> navB = std::make_shared<NavigationController>(b);
  int completions = 0;
  std::function<void()> count() {
    return [this] { ++completions; };
  }
};

enum class Shown { Home, A };

struct Order {
  std::string id;    // the test's name
  std::string name;
  bool animated;                          // presentations and dismissals
  ModalPresentationStyle middle;          // how `a` is presented
  std::function<void(Scene&, bool)> end;  // the dismissal(s), right after both presentations
  int dismissals;                         // how many completions the dismissals owe
  Shown shown;
  bool bGone, aGone;
};

const std::vector<Order>& orders() {
  static const std::vector<Order> all = {
      {"FromBelow", "from below: the root's stack dismisses both", false, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) { s.nav->dismissViewController(animated, s.count()); }, 1, Shown::Home, true, true},
      {"FromBelowAnimated", "from below, animated", true, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) { s.nav->dismissViewController(animated, s.count()); }, 1, Shown::Home, true, true},
      {"FromBelowOverFullScreenMiddle", "from below, the middle presented over the full screen", false, ModalPresentationStyle::OverFullScreen,
       [](Scene& s, bool animated) { s.nav->dismissViewController(animated, s.count()); }, 1, Shown::Home, true, true},
      {"FromTheMiddle", "from the middle: only the top goes", false, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) { s.navA->dismissViewController(animated, s.count()); }, 1, Shown::A, true, false},
      {"FromAboveTheTop", "from above: the top screen itself", true, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) { s.b->dismissViewController(animated, s.count()); }, 1, Shown::A, true, false},
      {"FromAboveInsideTheMiddle", "from above: a screen inside the middle ends its own presentation", false, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) { s.a->dismissViewController(animated, s.count()); }, 1, Shown::Home, true, true},
      {"FromAboveTopThenMiddle", "from above, top then middle", true, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) {
         s.b->dismissViewController(animated, s.count());
         s.a->dismissViewController(animated, s.count());
       },
       2, Shown::Home, true, true},
      {"TwiceFromBelow", "twice from below", true, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) {
         s.nav->dismissViewController(animated, s.count());
         s.nav->dismissViewController(animated, s.count());
       },
       2, Shown::Home, true, true},
      {"TwiceFromAbove", "twice from above", true, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool animated) {
         s.navB->dismissViewController(animated, s.count());
         s.navB->dismissViewController(animated, s.count());
       },
       2, Shown::A, true, false},
      {"FromBelowUnanimated", "from below, not animated, after animated presentations", true, ModalPresentationStyle::FullScreen,
       [](Scene& s, bool) { s.nav->dismissViewController(false, s.count()); }, 1, Shown::Home, true, true},
  };
  return all;
}

struct Case {
  const Order* order;
  bool settledFirst;  // the presentations' transitions over before the dismissal
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.order->id << (c.settledFirst ? "" : ", during the presentations");
}

class PresentationTest : public UiTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PresentationTest, TheScreenShownAgainIsInTheWindowAndTakesTouches) {
  const Order& order = *GetParam().order;
  SCOPED_TRACE(order.name);
  Scene s;
  window->setRootViewController(s.nav);
  s.navA->setModalPresentationStyle(order.middle);
  int presented = 0;
  ASSERT_TRUE(s.home->presentViewController(s.navA, order.animated, [&] { ++presented; }));
  ASSERT_TRUE(s.a->presentViewController(s.navB, order.animated, [&] { ++presented; }));
  ASSERT_EQ(driver.topController(), s.navB.get());
  if (GetParam().settledFirst) advance(1);
  order.end(s, order.animated);
  advance(1);
  EXPECT_EQ(presented, 2) << "each presentation's completion runs once";
  EXPECT_EQ(s.completions, order.dismissals) << "each dismissal's completion runs once";

  SampleScreen& shown = order.shown == Shown::Home ? *s.home : *s.a;
  ViewController& shownTop = order.shown == Shown::Home ? static_cast<ViewController&>(*s.nav) : *s.navA;
  EXPECT_EQ(driver.topController(), &shownTop);
  EXPECT_EQ(shownTop.presentedViewController(), nullptr);
  EXPECT_EQ(shown.view()->window(), window.get()) << "the presenter's view is back in the window";
  EXPECT_TRUE(shown.isVisible());
  EXPECT_EQ(shown.willAppear - shown.willDisappear, 1);
  const int taps = shown.taps;
  EXPECT_TRUE(driver.tap(shown.go)) << driver.dump();
  EXPECT_EQ(shown.taps, taps + 1) << "the screen shown again takes the tap";

  const auto gone = [&](NavigationController& navi, SampleScreen& screen) {
    EXPECT_EQ(navi.view()->window(), nullptr);
    EXPECT_EQ(navi.presentingViewController(), nullptr);
    EXPECT_EQ(navi.presentedViewController(), nullptr);
    EXPECT_FALSE(screen.isVisible());
    EXPECT_EQ(screen.willAppear, screen.willDisappear) << "every appearance begun is ended by a disappearance";
  };
  if (order.bGone) gone(*s.navB, *s.b);
  if (order.aGone) gone(*s.navA, *s.a);

  // The screen shown again presents as before, over itself.
  auto next = std::make_shared<SampleScreen>();
  ASSERT_TRUE(shown.presentViewController(next, false));
  EXPECT_EQ(next->view()->window(), window.get());
  EXPECT_EQ(shown.view()->window(), nullptr);
  next->dismissViewController(false);
  EXPECT_EQ(shown.view()->window(), window.get());
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Order& order : orders()) {
    all.push_back({&order, true});
    if (order.animated) all.push_back({&order, false});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Orders, PresentationTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.order->id + (info.param.settledFirst ? "" : "DuringThePresentations");
                         });

}  // namespace
}  // namespace platform::testing
