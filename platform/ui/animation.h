#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// What the screens animated, for tests: the final state is applied at once, so the log
// is the only trace of an animation.
struct AnimationRecord {
  std::string kind;  // "animate", "transition", "push", "pop", "present", "dismiss", ...
  double duration = 0;
  double delay = 0;
};

// Main thread only.
class AnimationLog {
 public:
  static AnimationLog& shared();
  void record(std::string kind, double duration, double delay = 0);
  const std::vector<AnimationRecord>& records() const { return records_; }
  void clear() { records_.clear(); }

 private:
  std::vector<AnimationRecord> records_;
};

// Work on the main loop's clock, in seconds.
namespace ui_clock {
uint64_t after(double seconds, std::function<void()> fn);
void cancel(uint64_t id);
// Runs after the work already queued.
void soon(std::function<void()> fn);
double nowSeconds();
}  // namespace ui_clock

// A named block of view changes (the platform's begin-with-a-name, duration, commit): the
// changes apply at once and the log records the animation under its name.
void animateNamed(const std::string& name, double duration, const std::function<void()>& animations);

// Runs `done` now when not animated, otherwise after `duration` on the loop's clock
// (recording the animation as `kind`).
void finishTransition(bool animated, const std::string& kind, double duration, std::function<void()> done);

}  // namespace platform
