// Presentations stacked two deep and ended in every order a screen can end them: from the
// screen below, from the one above, twice, and before the presentation's own transition is
// over. Whatever the order, the screen that shows again is back in the window and takes the
// touches, and what was dismissed is off the window and unlinked.

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/navigation_controller.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

enum class Who { Nav, Home, NavA, A, NavB, B };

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
  ViewController& operator[](Who who) const {
    switch (who) {
      case Who::Nav: return *nav;
      case Who::Home: return *home;
      case Who::NavA: return *navA;
      case Who::A: return *a;
      case Who::NavB: return *navB;
      case Who::B: return *b;
    }
    return *nav;
  }
};

struct Order {
  std::string id;  // the test's name
  bool animatedPresentations, animatedDismissals;
  ModalPresentationStyle middle;  // how `a` is presented
  std::vector<Who> dismissers;    // each asks for a dismissal in turn, right after both presentations
  Who shown;                      // the screen shown again: `home` (both gone) or `a` (`b` gone)
};

const std::vector<Order>& orders() {
  using enum Who;
  constexpr auto full = ModalPresentationStyle::FullScreen;
  static const std::vector<Order> all = {
      // From below: the root's stack ends both presentations.
      {"FromBelow", false, false, full, {Nav}, Home},
      {"FromBelowAnimated", true, true, full, {Nav}, Home},
      {"FromBelowUnanimated", true, false, full, {Nav}, Home},
      {"FromBelowOverFullScreenMiddle", false, false, ModalPresentationStyle::OverFullScreen, {Nav}, Home},
      // From the middle stack: only what it presents goes.
      {"FromTheMiddle", false, false, full, {NavA}, A},
      // From above: the top screen ends its own presentation; a screen inside the middle stack
      // ends the middle one's, and what lies over it goes with it.
      {"FromAboveTheTop", true, true, full, {B}, A},
      {"FromAboveInsideTheMiddle", false, false, full, {A}, Home},
      {"FromAboveTopThenMiddle", true, true, full, {B, A}, Home},
      // Twice: the second finds nothing left to dismiss.
      {"TwiceFromBelow", true, true, full, {Nav, Nav}, Home},
      {"TwiceFromAbove", true, true, full, {NavB, NavB}, A},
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
  Scene s;
  window->setRootViewController(s.nav);
  s.navA->setModalPresentationStyle(order.middle);
  int presented = 0;
  ASSERT_TRUE(s.home->presentViewController(s.navA, order.animatedPresentations, [&] { ++presented; }));
  ASSERT_TRUE(s.a->presentViewController(s.navB, order.animatedPresentations, [&] { ++presented; }));
  ASSERT_EQ(driver.topController(), s.navB.get());
  if (GetParam().settledFirst) advance(1);
  int dismissed = 0;
  for (const Who who : order.dismissers) s[who].dismissViewController(order.animatedDismissals, [&] { ++dismissed; });
  advance(1);
  EXPECT_EQ(presented, 2) << "each presentation's completion runs once";
  EXPECT_EQ(dismissed, static_cast<int>(order.dismissers.size())) << "each dismissal's completion runs once";

  const bool backHome = order.shown == Who::Home;
  SampleScreen& shown = backHome ? *s.home : *s.a;
  ViewController& shownTop = backHome ? static_cast<ViewController&>(*s.nav) : *s.navA;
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
  gone(*s.navB, *s.b);
  if (backHome) gone(*s.navA, *s.a);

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
    if (order.animatedPresentations) all.push_back({&order, false});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Orders, PresentationTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.order->id + (info.param.settledFirst ? "" : "DuringThePresentations");
                         });

}  // namespace
}  // namespace platform::testing
