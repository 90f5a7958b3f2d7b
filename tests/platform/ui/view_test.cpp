/*
 * Checks where views lie, how they nest, which one a touch reaches and when animations finish. The
 * geometry, tree and hit-test tests build small View trees directly, with no window or
 * application. The animation test runs on UiTest instead, because its completions are due on the
 * main loop's clock, which the test moves by hand with advance(). Hit tests start at the root with
 * a point in the root's coordinates and compare the returned pointer with the view expected there.
 */
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::testing {
namespace {

TEST(ViewGeometryTest, FrameFollowsCentreBoundsAndTransform) {
  // The centre is the frame's middle: 10 + 100/2 = 60 and 20 + 50/2 = 45.
  auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  v->setTransform(Transform::translation(0, -50));
  EXPECT_EQ(v->frame(), Rect(10, -30, 100, 50));
  // Scaling works about the centre (60, 45), so the doubled size of 200 by 100 starts at 60 - 100
  // = -40 and 45 - 50 = -5. It replaces the translation rather than adding to it.
  v->setTransform(Transform::scale(2, 2));
  EXPECT_EQ(v->frame(), Rect(-40, -5, 200, 100));
  v->setTransform(Transform::identity());
  v->setCenter({0, 0});
  EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
}

TEST(ViewGeometryTest, AHalfTurnKeepsTheFrameInPlaceAndTheViewHittable) {
  auto root = std::make_shared<View>(Rect(0, 0, 400, 400));
  auto arrow = std::make_shared<View>(Rect(300, 10, 40, 20));
  root->addSubview(arrow);
  // Negative scales about the centre (320, 20) swap the corners, yet the frame must still come out
  // with a positive size.
  arrow->setTransform(Transform::scale(-1, -1));
  EXPECT_EQ(arrow->frame(), Rect(300, 10, 40, 20));
  EXPECT_EQ(arrow->bounds(), Rect(0, 0, 40, 20));
  // A parent laying it out again through its frame leaves it where it was.
  arrow->setFrame(arrow->frame());
  EXPECT_EQ(arrow->frame(), Rect(300, 10, 40, 20));
  EXPECT_EQ(arrow->bounds(), Rect(0, 0, 40, 20));
  EXPECT_EQ(root->hitTest({305, 12}), arrow);
  EXPECT_EQ(root->hitTest({338, 28}), arrow);
  // The frame ends at x = 340, so 345 misses the arrow and falls to the root.
  EXPECT_EQ(root->hitTest({345, 15}), root);
  // Turned over: its own left top is at the frame's right bottom.
  EXPECT_EQ(arrow->convertPointToView({0, 0}, root.get()), (Point{340, 30}));
  arrow->setTransform(Transform::identity());
  EXPECT_EQ(arrow->frame(), Rect(300, 10, 40, 20));
}

TEST(ViewGeometryTest, PointsConvertThroughOffsetsBoundsOriginsAndScale) {
  auto root = std::make_shared<View>(Rect(0, 0, 400, 400));
  auto a = std::make_shared<View>(Rect(50, 60, 200, 200));
  auto b = std::make_shared<View>(Rect(10, 10, 50, 50));
  root->addSubview(a);
  a->addSubview(b);
  struct Case {
    const char* name;
    std::function<void()> setup;
    Point inB;
    Point inRoot;
  };
  // The cases share one tree and run in order, so a setup starts from what the one before left.
  // Plain: 50 + 10 + 5 = 65 and 60 + 10 + 5 = 75; a bounds origin of 30 then lifts y to 45.
  const Case cases[] = {
      {"plain offsets", [] {}, {5, 5}, {65, 75}},
      {"scrolled parent", [&] { a->setBounds(Rect(0, 30, 200, 200)); }, {5, 5}, {65, 45}},
      {"scaled parent", [&] {
         // Takes back the previous case's scroll. Scaled about its centre (150, 160), the parent
         // starts at (-50, -40), and b's offset of 10 counts double, which gives (-30, -20).
         a->setBounds(Rect(0, 0, 200, 200));
         a->setTransform(Transform::scale(2, 2));
       }, {0, 0}, {-30, -20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    Point p = b->convertPointToView(c.inB, root.get());
    EXPECT_NEAR(p.x, c.inRoot.x, 1e-9);
    EXPECT_NEAR(p.y, c.inRoot.y, 1e-9);
    // The way back must undo the same chain of offsets and scale.
    Point back = b->convertPointFromView(c.inRoot, root.get());
    EXPECT_NEAR(back.x, c.inB.x, 1e-9);
    EXPECT_NEAR(back.y, c.inB.y, 1e-9);
  }
}

TEST(ViewTreeTest, SubviewOrderAndMovesBetweenParents) {
  auto p = std::make_shared<View>(), q = std::make_shared<View>();
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  p->addSubview(a);
  p->addSubview(b);
  p->insertSubviewBelowSubview(c, b.get());
  EXPECT_EQ(p->subviews(), (std::vector{a, c, b}));
  p->bringSubviewToFront(a.get());
  EXPECT_EQ(p->subviews(), (std::vector{c, b, a}));
  p->sendSubviewToBack(a.get());
  // b is a child already, so inserting it again moves it from behind c to just above a and adds no
  // second entry.
  p->insertSubviewAboveSubview(b, a.get());
  EXPECT_EQ(p->subviews(), (std::vector{a, b, c}));
  q->addSubview(b);  // moves
  EXPECT_EQ(p->subviews(), (std::vector{a, c}));
  EXPECT_EQ(b->superview(), q.get());
  b->addSubview(q);  // a cycle is refused
  EXPECT_EQ(q->superview(), nullptr);
  c->setTag(9);
  EXPECT_EQ(p->viewWithTag(9), c);
  c->removeFromSuperview();
  // The test still holds c, so the null shows that it left the tree, not that it was destroyed.
  EXPECT_EQ(p->viewWithTag(9), nullptr);
}

TEST(ViewHitTestTest, HonoursHiddenTransparentNonInteractiveAndDisabled) {
  struct Case {
    const char* name;
    std::function<void(View&, Button&)> change;
    bool buttonHit;
  };
  const Case cases[] = {
      {"plain", [](View&, Button&) {}, true},
      {"hidden", [](View&, Button& b) { b.setHidden(true); }, false},
      {"transparent", [](View&, Button& b) { b.setAlpha(0); }, false},
      {"not interactive", [](View&, Button& b) { b.setUserInteractionEnabled(false); }, false},
      {"disabled", [](View&, Button& b) { b.setEnabled(false); }, false},
      {"parent hidden", [](View& p, Button&) { p.setHidden(true); }, false},
      {"widened hit area reaches outside",
       [](View&, Button& b) {
         // The frame alone ends at 10 and would miss (30, 30). Negative insets grow the area by 30
         // on each side, up to 40, which takes the point in.
         b.setFrame(Rect(0, 0, 10, 10));
         b.setHitTestEdgeInsets({-30, -30, -30, -30});
       },
       true},
      {"outside its frame", [](View&, Button& b) { b.setFrame(Rect(100, 100, 10, 10)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps one change from leaking into the next.
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto panel = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(20, 20, 40, 40));
    root->addSubview(panel);
    panel->addSubview(button);
    c.change(*panel, *button);
    auto hit = root->hitTest({30, 30});
    // A false buttonHit says only that the button was not returned, not which view was.
    EXPECT_EQ(hit == button, c.buttonHit);
  }
}

TEST(ViewHitTestTest, FrontSiblingWinsAndLabelsPassTouchesToTheirParent) {
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto back = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto front = std::make_shared<View>(Rect(0, 0, 50, 50));
  auto label = std::make_shared<Label>(Rect(0, 0, 20, 20));
  root->addSubview(back);
  root->addSubview(front);
  front->addSubview(label);
  // The point lies in the label, in front and in back: the label lets it through to its parent,
  // which is above back.
  EXPECT_EQ(root->hitTest({10, 10}), front);
  EXPECT_EQ(root->hitTest({70, 70}), back);
}

class AnimationTest : public UiTest {};

TEST_F(AnimationTest, FinalStateAtOnceCompletionAfterTheDurationOnTheLoopClock) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::string> done;
  View::animateWithDuration(0.3, [&] { v->setAlpha(0); }, [&](bool finished) { done.push_back(finished ? "a" : "a!"); });
  // The duration comes first, then the delay: this one is due at 0.5 + 0.2 = 0.7 seconds.
  View::animateWithDurationDelay(0.2, 0.5, [&] { v->setTransform(Transform::translation(0, 44)); },
                                 [&](bool) { done.push_back("b"); });
  // Both changes show before the clock has moved, even the delayed one.
  EXPECT_EQ(v->alpha(), 0);
  EXPECT_EQ(v->frame().origin.y, 44);
  advance(0.299);
  EXPECT_TRUE(done.empty());
  advance(0.001);
  EXPECT_EQ(done, (std::vector<std::string>{"a"}));
  // Brings the clock to 0.3 + 0.4 = 0.7 seconds, when the second is due.
  advance(0.4);
  EXPECT_EQ(done, (std::vector<std::string>{"a", "b"}));
  const auto& log = AnimationLog::shared().records();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, "animate");
  EXPECT_DOUBLE_EQ(log[0].duration, 0.3);
  EXPECT_DOUBLE_EQ(log[1].delay, 0.5);
}

}  // namespace
}  // namespace platform::testing
