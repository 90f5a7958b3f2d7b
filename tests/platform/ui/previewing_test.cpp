/*
 * Checks previews opened by a firm press, and what committing, cancelling or unregistering does to
 * them. The fixture puts a previewing screen at the root of a navigation controller, with a source
 * view and a subview inside it, and the driver plays the finger. A press on a registered view asks
 * the delegate for a screen, which becomes the shown preview; a commit hands that same screen back
 * to the delegate, which shows it. The force touch setting lives in the shared device object, so
 * the fixture resets it before and after each test.
 */
#include "platform/ui/previewing.h"

#include "platform/foundation/device.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

// Previews a new screen for presses in the upper half of its source view.
class Previewer : public ViewController, public ViewControllerPreviewingDelegate {
 public:
  std::shared_ptr<ViewController> previewingContextViewControllerForLocation(ViewControllerPreviewing&,
                                                                              Point location) override {
    locations.push_back(location);
    // The tests' source view is 200 points high: a press at y = 50 gets a new screen, one at y =
    // 150 gets none, and 100 itself still previews. A refused press leaves `made` at the screen of
    // the press before.
    if (location.y > 100) return nullptr;
    made = std::make_shared<ViewController>();
    return made;
  }
  void previewingContextCommitViewController(ViewControllerPreviewing&,
                                             const std::shared_ptr<ViewController>& vc) override {
    committed = vc;
    // The previewer is the root of a navigation controller, so this ends as a push: the test finds
    // the screen last on the stack.
    showViewController(vc);
  }
  std::vector<Point> locations;
  std::shared_ptr<ViewController> made, committed;
};

class PreviewingTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Device::current().reset();
    previewer = std::make_shared<Previewer>();
    nav = std::make_shared<NavigationController>(previewer);
    window->setRootViewController(nav);
    source = std::make_shared<View>(Rect(0, 100, 300, 200));
    previewer->view()->addSubview(source);
    inside = std::make_shared<View>(Rect(10, 10, 50, 50));
    inside->setAccessibilityIdentifier("inside");
    source->addSubview(inside);
    window->layoutIfNeeded();
  }
  void TearDown() override {
    Device::current().reset();
    UiTest::TearDown();
  }
  std::shared_ptr<Previewer> previewer;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<View> source, inside;
};

TEST_F(PreviewingTest, TraitsFollowTheDeviceAndAreOffByDefault) {
  EXPECT_EQ(previewer->traitCollection().forceTouchCapability, ForceTouchCapability::Unavailable);
  Device::current().setForceTouchAvailable(true);
  EXPECT_EQ(previewer->traitCollection().forceTouchCapability, ForceTouchCapability::Available);
  Device::current().reset();
  EXPECT_FALSE(Device::current().isForceTouchAvailable());
}

TEST_F(PreviewingTest, AFirmPressOnARegisteredViewPreviewsAndCommits) {
  auto context = previewer->registerForPreviewingWithDelegateSourceView(previewer, source);
  ASSERT_EQ(previewer->previewingContexts().size(), 1u);
  EXPECT_EQ(context->sourceView(), source);

  // On a subview: the location is in the source view's coordinates.
  auto shown = driver.forcePress(inside, Point{5, 5});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown, previewer->made);
  EXPECT_EQ(previewer->locations.back(), (Point{15, 15}));
  EXPECT_EQ(driver.shownPreview(), shown);
  EXPECT_TRUE(driver.commitPreview());
  EXPECT_EQ(previewer->committed, shown);
  EXPECT_EQ(nav->viewControllers().back(), shown);
  EXPECT_FALSE(driver.commitPreview());  // the preview went with the commit

  // The committed screen covers the source view, so it has to go, and the layout has to settle,
  // before the next presses.
  nav->popViewController(false);
  window->layoutIfNeeded();
  EXPECT_FALSE(driver.forcePress(source, Point{150, 150}));  // the delegate gives none
  EXPECT_FALSE(driver.shownPreview());
  EXPECT_FALSE(driver.commitPreview());
  ASSERT_TRUE(driver.forcePress(source, Point{150, 50}));
  driver.cancelPreview();
  EXPECT_FALSE(driver.commitPreview());
  // Only the root is left: neither the refused press nor the cancelled preview pushed a screen.
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  previewer->unregisterForPreviewingWithContext(context.get());
  EXPECT_TRUE(previewer->previewingContexts().empty());
  // Counted before the press, because a false result alone would not tell an unasked delegate from
  // one that refused.
  const auto asked = previewer->locations.size();
  EXPECT_FALSE(driver.forcePress(inside));
  EXPECT_EQ(previewer->locations.size(), asked);
}

TEST_F(PreviewingTest, WithoutARegistrationAFirmPressIsAnOrdinaryTap) {
  int taps = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
  inside->addGestureRecognizer(tap);
  EXPECT_FALSE(driver.forcePress(inside));
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(previewer->locations.empty());
}

}  // namespace
}  // namespace platform::testing
