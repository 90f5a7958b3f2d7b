/*
 * Plays ready-made effects on a view by two routes. Most functions describe a layer transition and
 * pass it through addTransition to addAnimation, which logs it, attaches it to the layer and
 * schedules its removal. The bounce functions instead change view properties inside
 * animateWithDuration blocks, and animationRotateAndScaleEffects mixes both. Delayed work holds
 * the view weakly, so a view may be destroyed while an effect is pending.
 */
#include "app/baselib/UIViewAnimation.h"

#include <cmath>
#include <memory>

#include "platform/ui/animation.h"
#include "platform/ui/view.h"

namespace UIViewAnimation {

namespace {

// In seconds; the transitions here share it except the flip, which takes 0.85.
constexpr double kShort = 0.55;

void addTransition(platform::View& view, const std::string& type, const std::string& subtype, double duration,
                   const std::string& timing) {
  auto t = platform::LayerAnimation::transition(type, subtype, duration, timing);
  t.fillMode = "forwards";
  addAnimation(view, std::move(t));
}

}  // namespace

// A "reveal" from the left with "easeIn" is logged as "layer reveal fromLeft easeIn"; empty parts
// are left out.
void addAnimation(platform::View& view, platform::LayerAnimation animation, const std::string& key) {
  std::string kind = "layer " + (animation.kind == platform::LayerAnimation::Kind::Transition ? animation.type
                                                                                             : std::string("animation"));
  if (!animation.subtype.empty()) kind += " " + animation.subtype;
  if (!animation.timing.empty()) kind += " " + animation.timing;
  platform::AnimationLog::shared().record(kind, animation.duration);

  // The run time and the removal decision must be taken before the animation is moved into the
  // layer, after which its fields can no longer be relied on.
  const double runs = animation.activeDuration();
  const bool leaves = animation.removedOnCompletion && runs < platform::LayerAnimation::kForever;
  const std::uint64_t id = view.layer().addAnimation(std::move(animation), key);
  if (!leaves) return;
  std::weak_ptr<platform::View> weak = view.weak_from_this();
  // Removal goes by id, not by key, so the timer is aimed at the animation added here even if the
  // key has been used again since.
  platform::ui_clock::after(runs, [weak, id] {
    if (auto v = weak.lock()) v->layer().removeAnimationWithId(id);
  });
}

void animationRevealDirection(platform::View& view, const std::string& direction) {
  addTransition(view, "reveal", direction, kShort, "easeIn");
}

void animationFade(platform::View& view) { addTransition(view, "fade", "", kShort, "easeInEaseOut"); }

void animationRotateAndScaleDownUp(platform::View& view) {
  // 4π is two full turns, made while the scale runs to 0. The group then plays backwards, so the
  // whole effect lasts 1.5 s and ends where it began. The parts last as long as the group's 0.75
  // s, so neither ends early.
  auto rotation = platform::LayerAnimation::basic("transform.rotation.z", {static_cast<float>(4 * M_PI)}, 0.75);
  rotation.timing = "easeInEaseOut";
  auto scale = platform::LayerAnimation::basic("transform.scale", {0}, 0.75);
  scale.timing = "easeInEaseOut";
  platform::LayerAnimation group;
  group.kind = platform::LayerAnimation::Kind::Group;
  group.duration = 0.75;
  group.autoreverses = true;
  group.repeatCount = 1;
  group.animations = {std::move(rotation), std::move(scale)};
  addAnimation(view, std::move(group), kGroupKey);
}

void animationFlipDirection(platform::View& view, const std::string& direction) {
  addTransition(view, "oglFlip", direction, 0.85, "easeOut");
}

void animationPushDirection(platform::View& view, const std::string&) {
  addTransition(view, "push", "fromRight", kShort, "easeOut");
}

void animationCurlDirection(platform::View& view, const std::string& direction) {
  addTransition(view, "pageCurl", direction, kShort, "easeOut");
}

void animationUnCurlDirection(platform::View& view, const std::string& direction) {
  addTransition(view, "pageUnCurl", direction, kShort, "easeOut");
}

// The first block shrinks the view and adds the spin; its completion starts the growth, so the two
// phases cannot overlap.
void animationRotateAndScaleEffects(platform::View& view) {
  std::weak_ptr<platform::View> weak = view.weak_from_this();
  platform::View::animateWithDuration(
      0.75,
      [&view] {
        // A scale of 0.001 looks like nothing yet keeps the transform invertible, which 0 would
        // not.
        view.setTransform(platform::Transform::scale(0.001, 0.001));
        // Angle first, then the axis: half a turn about a slanted axis, over at 0.45 s, before the
        // 0.75 s shrink ends.
        auto spin = platform::LayerAnimation::basic("transform", {M_PI, 0.7, 0.4, 0.8}, 0.45);
        spin.repeatCount = 1;
        addAnimation(view, std::move(spin));
      },
      [weak](bool) {
        auto v = weak.lock();
        if (!v) return;
        platform::View::animateWithDuration(0.75, [&v] { v->setTransform(platform::Transform::scale(1, 1)); });
      });
}

void animationMoveDirection(platform::View& view, const std::string& direction) {
  addTransition(view, "moveIn", direction, kShort, "easeOut");
}

void animationCubeDirection(platform::View& view, const std::string& direction) {
  addTransition(view, "cube", direction, kShort, "easeOut");
}

void animationRippleEffect(platform::View& view) { addTransition(view, "rippleEffect", "fromRight", kShort, "easeOut"); }

// The type is handed on unchanged as the transition's name, with no direction.
void animationCameraEffectType(platform::View& view, const std::string& type) {
  addTransition(view, type, "", kShort, "easeOut");
}

void animationSuckEffect(platform::View& view) { addTransition(view, "suckEffect", "fromRight", kShort, "easeOut"); }

// With 0.0001 s this in effect sets a starting state, small and slightly faded. The view stays
// that way until something such as animationBounceOut restores it.
void animationBounceIn(platform::View& view) {
  platform::View::animateWithDuration(0.0001, [&view] {
    view.setAlpha(0.8);
    view.setTransform(platform::Transform::scale(0.1, 0.1));
  });
}

void animationBounceOut(platform::View& view) {
  platform::View::animateWithDuration(0.73, [&view] {
    view.setAlpha(1);
    view.setTransform(platform::Transform::scale(1, 1));
  });
}

void animationBounce(platform::View& view) {
  // Geometry is saved first because the setters below overwrite it, and the block captures the
  // copies by value as its target.
  const platform::Rect bounds = view.bounds();
  const platform::Point center = view.center();
  view.setCenter({160, 240});
  view.setFrame(platform::Rect());
  platform::View::animateWithDuration(0.75, [&view, bounds, center] {
    view.setAlpha(1);
    view.setBounds(bounds);
    view.setCenter(center);
  });
}

}  // namespace UIViewAnimation
