#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// An animation attached to a view's layer: a transition, a basic animation of one property
// or a group of them. The headless UI shows final states at once, so an attached animation
// is a description that tests and the outline read; it changes nothing it animates.
struct LayerAnimation {
  enum class Kind { Transition, Basic, Group };
  static constexpr double kForever = 1e30;  // repeat count without end

  Kind kind = Kind::Basic;
  std::string type;     // transitions: "fade", "push", "moveIn", "reveal", "cube", "oglFlip", ...
  std::string subtype;  // transitions: "fromLeft", "fromRight", "fromTop", "fromBottom" or none
  std::string keyPath;  // basic: "transform", "transform.rotation.z", "transform.scale", ...
  // Basic: the values animated between; empty means the current value. A rotation is
  // {angle, x, y, z}; a scale or an angle alone one number.
  std::vector<double> fromValue;
  std::vector<double> toValue;
  double duration = 0.25;
  std::string timing;               // "linear", "easeIn", "easeOut", "easeInEaseOut"; none: default
  std::string fillMode = "removed";  // or "forwards"
  bool removedOnCompletion = true;
  bool autoreverses = false;
  bool cumulative = false;
  double repeatCount = 0;
  std::vector<LayerAnimation> animations;  // the members of a group

  static LayerAnimation transition(std::string type, std::string subtype, double duration, std::string timing) {
    LayerAnimation a;
    a.kind = Kind::Transition;
    a.type = std::move(type);
    a.subtype = std::move(subtype);
    a.duration = duration;
    a.timing = std::move(timing);
    return a;
  }
  static LayerAnimation basic(std::string keyPath, std::vector<double> to, double duration) {
    LayerAnimation a;
    a.keyPath = std::move(keyPath);
    a.toValue = std::move(to);
    a.duration = duration;
    return a;
  }
  // How long it runs once added: repeats and the way back included; kForever when endless.
  double activeDuration() const {
    if (repeatCount >= kForever) return kForever;
    const double once = duration * (autoreverses ? 2 : 1);
    return once * (repeatCount > 0 ? repeatCount : 1);
  }
};

}  // namespace platform
