/*
 * Checks the view animations by reading what they leave on the layer and the view, and by moving a
 * simulated clock. Finite layer animations sit in the layer's list until their time is up, while
 * the bounce calls put their final alpha and transform on the view at once. The rotation test
 * follows the layer's own time through pause and resume. Reflections and snapshots are images, so
 * they are checked at chosen pixels.
 */
#include "app/baselib/UIViewAnimation.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "app/baselib/UIViewLayer.h"
#include "platform/ui/image_view.h"
#include "tests/app/baselib/baselib_fixture.h"

namespace {

using platform::LayerAnimation;

class ViewAnimationTest : public BaselibTest {
 protected:
  void SetUp() override {
    BaselibTest::SetUp();
    view = std::make_shared<platform::View>(platform::Rect(10, 20, 100, 50));
    screen->view()->addSubview(view);
  }
  // Returns a reference into the layer's list, which must hold at least one animation. Use it
  // before the list changes again, since adding or removing entries can leave the reference
  // dangling.
  const LayerAnimation& only() {
    const auto& list = view->layer().animations;
    EXPECT_EQ(list.size(), 1u);
    return list.back().animation;
  }
  std::shared_ptr<platform::View> view;
};

// The subtype is the direction handed over, except that push turns it round, so fromLeft is
// recorded as fromRight. Ripple and suck take no direction and record fromRight; fade and camera
// record none.
TEST_F(ViewAnimationTest, TransitionsCarryTheirTypeDirectionTimingAndLength) {
  struct Case {
    const char* name;
    std::function<void(platform::View&)> run;
    const char* type;
    const char* subtype;
    double duration;
    const char* timing;
  };
  using namespace UIViewAnimation;
  const std::vector<Case> cases = {
      {"reveal", [](auto& v) { animationRevealDirection(v, "fromTop"); }, "reveal", "fromTop", 0.55, "easeIn"},
      {"fade", [](auto& v) { animationFade(v); }, "fade", "", 0.55, "easeInEaseOut"},
      {"flip", [](auto& v) { animationFlipDirection(v, "fromLeft"); }, "oglFlip", "fromLeft", 0.85, "easeOut"},
      {"push", [](auto& v) { animationPushDirection(v, "fromLeft"); }, "push", "fromRight", 0.55, "easeOut"},
      {"curl", [](auto& v) { animationCurlDirection(v, "fromBottom"); }, "pageCurl", "fromBottom", 0.55, "easeOut"},
      {"uncurl", [](auto& v) { animationUnCurlDirection(v, "fromTop"); }, "pageUnCurl", "fromTop", 0.55, "easeOut"},
      {"move", [](auto& v) { animationMoveDirection(v, "fromRight"); }, "moveIn", "fromRight", 0.55, "easeOut"},
      {"cube", [](auto& v) { animationCubeDirection(v, "fromLeft"); }, "cube", "fromLeft", 0.55, "easeOut"},
      {"ripple", [](auto& v) { animationRippleEffect(v); }, "rippleEffect", "fromRight", 0.55, "easeOut"},
      {"camera", [](auto& v) { animationCameraEffectType(v, "cameraIrisHollowOpen"); }, "cameraIrisHollowOpen", "",
       0.55, "easeOut"},
      {"suck", [](auto& v) { animationSuckEffect(v); }, "suckEffect", "fromRight", 0.55, "easeOut"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These animations have no key and pile up on the layer, so each case starts with an empty
    // list for only() to find its own.
    view->layer().removeAllAnimations();
    c.run(*view);
    const LayerAnimation& a = only();
    EXPECT_EQ(a.kind, LayerAnimation::Kind::Transition);
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.subtype, c.subtype);
    EXPECT_DOUBLE_EQ(a.duration, c.duration);
    EXPECT_EQ(a.timing, c.timing);
    EXPECT_EQ(a.fillMode, "forwards");
    EXPECT_EQ(view->layer().animations.back().key, "");
  }
}

TEST_F(ViewAnimationTest, FinishedTransitionsLeaveTheLayer) {
  UIViewAnimation::animationFlipDirection(*view, "fromLeft");
  UIViewAnimation::animationFade(*view);
  EXPECT_EQ(view->layer().animations.size(), 2u);
  // Fade lasts 0.55 s and flip 0.85 s: at 0.6 s the fade is gone, and at 0.9 s the flip too.
  advance(0.6);
  ASSERT_EQ(view->layer().animations.size(), 1u);
  EXPECT_EQ(view->layer().animations[0].animation.type, "oglFlip");
  advance(0.3);
  EXPECT_TRUE(view->layer().animations.empty());
}

TEST_F(ViewAnimationTest, RotateAndScaleGroupGoesThereAndBackUnderItsKey) {
  UIViewAnimation::animationRotateAndScaleDownUp(*view);
  UIViewAnimation::animationRotateAndScaleDownUp(*view);  // replaces the first: same key
  const LayerAnimation& g = only();
  const auto* byKey = view->layer().animationForKey(UIViewAnimation::kGroupKey);
  ASSERT_EQ(byKey, &g);
  EXPECT_EQ(g.kind, LayerAnimation::Kind::Group);
  EXPECT_TRUE(g.autoreverses);
  EXPECT_EQ(g.repeatCount, 1);
  EXPECT_DOUBLE_EQ(g.duration, 0.75);
  ASSERT_EQ(g.animations.size(), 2u);
  EXPECT_EQ(g.animations[0].keyPath, "transform.rotation.z");
  // The expected angle is narrowed to float and widened again, because 4 * M_PI kept as a double
  // would not compare equal to a value that went through a float.
  EXPECT_EQ(g.animations[0].toValue, std::vector<double>{static_cast<float>(4 * M_PI)});
  EXPECT_EQ(g.animations[1].keyPath, "transform.scale");
  EXPECT_EQ(g.animations[1].toValue, std::vector<double>{0});
  for (const auto& m : g.animations) EXPECT_EQ(m.timing, "easeInEaseOut");
  // The group is still there at 1.4 s and gone at 1.6 s, either side of 2 * 0.75.
  advance(1.4);
  EXPECT_EQ(view->layer().animations.size(), 1u) << "there and back takes 1.5 s";
  advance(0.2);
  EXPECT_TRUE(view->layer().animations.empty());
}

TEST_F(ViewAnimationTest, ViewBlocksEndInTheirFinalState) {
  UIViewAnimation::animationBounceIn(*view);
  EXPECT_DOUBLE_EQ(view->alpha(), 0.8);
  EXPECT_EQ(view->transform(), platform::Transform::scale(0.1, 0.1));
  UIViewAnimation::animationBounceOut(*view);
  EXPECT_DOUBLE_EQ(view->alpha(), 1);
  EXPECT_TRUE(view->transform().isIdentity());

  // Starting from 0.3 makes the later 1 prove that the bounce itself restores full opacity.
  view->setAlpha(0.3);
  const platform::Rect before = view->frame();
  UIViewAnimation::animationBounce(*view);
  EXPECT_EQ(view->frame(), before);
  EXPECT_DOUBLE_EQ(view->alpha(), 1);
  const auto& log = platform::AnimationLog::shared().records();
  // The records are indexed next, so a shorter log has to end the test here.
  ASSERT_GE(log.size(), 3u);
  EXPECT_DOUBLE_EQ(log[0].duration, 0.0001);
  EXPECT_DOUBLE_EQ(log[1].duration, 0.73);
  EXPECT_DOUBLE_EQ(log.back().duration, 0.75);
}

TEST_F(ViewAnimationTest, RotateAndScaleEffectsShrinkSpinningThenGrowBack) {
  UIViewAnimation::animationRotateAndScaleEffects(*view);
  // The view shrinks to 0.001 first and grows back later. The change comes between 0.7 s and 0.8
  // s, after the 0.45 s spin has ended.
  EXPECT_EQ(view->transform(), platform::Transform::scale(0.001, 0.001));
  const LayerAnimation& spin = only();
  EXPECT_EQ(spin.keyPath, "transform");
  EXPECT_EQ(spin.toValue, (std::vector<double>{M_PI, 0.7, 0.4, 0.8}));
  EXPECT_DOUBLE_EQ(spin.duration, 0.45);
  EXPECT_EQ(spin.repeatCount, 1);
  advance(0.7);
  EXPECT_EQ(view->transform(), platform::Transform::scale(0.001, 0.001));
  advance(0.1);
  EXPECT_TRUE(view->transform().isIdentity());
}

TEST_F(ViewAnimationTest, PausedRotationResumesWhereItStopped) {
  // Moving the clock first gives the layer a start time other than zero, so time sums that forget
  // the start would show.
  advance(10);
  UIViewLayer::startRotationAnimatingWithDuration(*view, 2);
  const LayerAnimation& spin = only();
  EXPECT_TRUE(spin.cumulative);
  EXPECT_FALSE(spin.removedOnCompletion);
  EXPECT_EQ(spin.repeatCount, LayerAnimation::kForever);
  EXPECT_EQ(spin.toValue, (std::vector<double>{M_PI, 0, 0, 1}));
  EXPECT_TRUE(view->layer().shouldRasterize);
  EXPECT_EQ(view->layer().rasterizationScale, 2);

  // The layer runs for 3 s and then stands still for 5 s, so it must resume at t0 + 3 and not at
  // t0 + 8.
  const double t0 = UIViewLayer::currentLayerTime(*view);
  advance(3);
  UIViewLayer::pauseAnimating(*view);
  EXPECT_EQ(view->layer().speed, 0);
  advance(5);
  EXPECT_DOUBLE_EQ(UIViewLayer::currentLayerTime(*view), t0 + 3) << "the clock stands still while paused";
  UIViewLayer::startRotationAnimatingWithDuration(*view, 2);  // starting again resumes
  EXPECT_EQ(view->layer().speed, 1);
  EXPECT_DOUBLE_EQ(UIViewLayer::currentLayerTime(*view), t0 + 3);
  advance(1);
  EXPECT_DOUBLE_EQ(UIViewLayer::currentLayerTime(*view), t0 + 4);
  advance(60);
  // The second start added a rotation beside the first, so two are listed, and stopping removes
  // both.
  EXPECT_EQ(view->layer().animations.size(), 2u) << "endless animations stay";
  UIViewLayer::stopRotationAnimating(*view);
  EXPECT_TRUE(view->layer().animations.empty());
}

TEST_F(ViewAnimationTest, ReflectionIsTheMirrorFadingDownwards) {
  // Rows of 4 pixels: opaque red on top, blue at the bottom.
  platform::Image image(4, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, y < 5 ? platform::Image::Rgba{255, 0, 0, 255} : platform::Image::Rgba{0, 0, 255, 255});
  }
  // Row 0 of the mirror is row 9 of the image, so blue comes first. Opacity falls downwards and is
  // zero from row 4 on, before the red rows would begin at row 5.
  const platform::Image mirror = UIViewLayer::reflectedImage(image);
  EXPECT_EQ(mirror.pixel(0, 0), (platform::Image::Rgba{0, 0, 255, 223})) << "the bottom row, mostly opaque";
  // Blue stays 255 although alpha is lower here: colours are not multiplied by alpha.
  EXPECT_EQ(mirror.pixel(0, 1).b, 255);
  EXPECT_GT(mirror.pixel(0, 0).a, mirror.pixel(0, 2).a);
  for (int y = 4; y < 10; ++y) EXPECT_EQ(mirror.pixel(1, y).a, 0) << y;

  auto host = std::make_shared<platform::View>(platform::Rect(0, 0, 200, 200));
  auto shared = std::make_shared<const platform::Image>(image);
  EXPECT_EQ(&UIViewLayer::reflectImageWithFrameOpacityAtView(shared, platform::Rect(5, 6, 40, 100), 0.4, *host),
            host.get());
  ASSERT_EQ(host->subviews().size(), 2u);
  EXPECT_EQ(host->subviews()[0]->frame(), platform::Rect(5, 6, 40, 100));
  // The reflection sits right below the picture: 6 + 100 = 106.
  EXPECT_EQ(host->subviews()[1]->frame(), platform::Rect(5, 106, 40, 100));
  EXPECT_DOUBLE_EQ(host->subviews()[1]->alpha(), 0.4);
  EXPECT_FALSE(host->subviews()[1]->isUserInteractionEnabled());
  // This point lies inside the reflection, 5 to 45 across and 106 to 206 down, so a touchable view
  // there would have been found first.
  EXPECT_EQ(host->hitTest({10, 120}), host) << "the reflection takes no touches";
}

TEST_F(ViewAnimationTest, LayerSnapshotIsAtScaleTwo) {
  view->setBackgroundColor(platform::Color::red());
  const platform::Image shot = CALayerLayerImage::getLayerImage(*view);
  // The view is 100 x 50 points, and each point becomes two pixels each way.
  EXPECT_EQ(shot.pixelWidth(), 200);
  EXPECT_EQ(shot.pixelHeight(), 100);
  EXPECT_EQ(shot.pixel(50, 50), (platform::Image::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(UIViewLayer::getLayerImage(*view).data(), shot.data());
}

}  // namespace
