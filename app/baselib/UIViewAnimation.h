#pragma once

#include <string>

#include "platform/ui/layer_animation.h"

namespace platform {
class View;
}  // namespace platform

// The class library's canned view animations: transitions and property animations added to
// the view's layer, and view animation blocks. Directions are transition subtypes
// ("fromLeft", "fromRight", "fromTop", "fromBottom"). Main thread only.
namespace UIViewAnimation {

constexpr const char* kGroupKey = "animationGroup";

// Attaches the animation to the view's layer (replacing one under the same non-empty key)
// and, unless it is kept or endless, takes it off again once it has run.
void addAnimation(platform::View& view, platform::LayerAnimation animation, const std::string& key = {});

void animationRevealDirection(platform::View& view, const std::string& direction);
void animationFade(platform::View& view);
void animationRotateAndScaleDownUp(platform::View& view);
void animationFlipDirection(platform::View& view, const std::string& direction);
// Always from the right: the direction is not used.
void animationPushDirection(platform::View& view, const std::string& direction);
void animationCurlDirection(platform::View& view, const std::string& direction);
void animationUnCurlDirection(platform::View& view, const std::string& direction);
// Shrinks to nothing while spinning, then grows back: two chained 0.75 s view animations.
void animationRotateAndScaleEffects(platform::View& view);
void animationMoveDirection(platform::View& view, const std::string& direction);
void animationCubeDirection(platform::View& view, const std::string& direction);
void animationRippleEffect(platform::View& view);
void animationCameraEffectType(platform::View& view, const std::string& type);
void animationSuckEffect(platform::View& view);
void animationBounceIn(platform::View& view);
void animationBounceOut(platform::View& view);
// Starts from nothing at (160, 240) and grows back to where it was, fully opaque.
void animationBounce(platform::View& view);

}  // namespace UIViewAnimation
