/*
 * Applies view changes at once and keeps the timing only as log entries and delayed callbacks.
 * Those callbacks run on the main loop through ui_clock, so code waiting for an animation to end
 * still hears of it later, in loop order.
 */
#include "platform/ui/animation.h"

#include <chrono>

#include "platform/runloop/main_loop.h"
#include "platform/ui/view.h"

namespace platform {

AnimationLog& AnimationLog::shared() {
  static AnimationLog log;
  return log;
}

void AnimationLog::record(std::string kind, double duration, double delay) {
  records_.push_back({std::move(kind), duration, delay});
}

namespace ui_clock {

static MainLoop::Duration toDuration(double seconds) {
  // Negative times count as zero. The cast below cuts off whatever is finer than the loop's tick.
  if (seconds < 0) seconds = 0;
  return std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(seconds));
}

uint64_t after(double seconds, std::function<void()> fn) {
  return MainLoop::shared().postDelayed(toDuration(seconds), std::move(fn));
}

void cancel(uint64_t id) {
  // An id of 0 means nothing was scheduled, so callers can pass an unset id.
  if (id) MainLoop::shared().cancel(id);
}

void soon(std::function<void()> fn) { MainLoop::shared().post(std::move(fn)); }

double nowSeconds() {
  return std::chrono::duration<double>(MainLoop::shared().now().time_since_epoch()).count();
}

}  // namespace ui_clock

void finishTransition(bool animated, const std::string& kind, double duration, std::function<void()> done) {
  // Here done runs before the function returns and nothing is logged; in the animated case it runs
  // from the loop, so callers must cope with both orders.
  if (!animated) {
    if (done) done();
    return;
  }
  AnimationLog::shared().record(kind, duration);
  ui_clock::after(duration, std::move(done));
}

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  animateWithDurationDelay(duration, 0, animations, std::move(completion));
}

void View::animateWithDurationDelay(double duration, double delay, const std::function<void()>& animations,
                                    std::function<void(bool)> completion) {
  AnimationLog::shared().record("animate", duration, delay);
  if (animations) animations();
  // Only the completion waits: a duration of 0.3 with a delay of 0.2 calls it after 0.5 seconds,
  // while the changes above are already made. It is told true, as nothing here interrupts an
  // animation.
  if (completion) ui_clock::after(duration + delay, [c = std::move(completion)] { c(true); });
}

void animateNamed(const std::string& name, double duration, const std::function<void()>& animations) {
  AnimationLog::shared().record(name, duration);
  if (animations) animations();
}

// The view is not used; the changes in the block are what take effect.
void View::transitionWithView(View*, double duration, const std::function<void()>& animations,
                              std::function<void(bool)> completion) {
  AnimationLog::shared().record("transition", duration);
  if (animations) animations();
  if (completion) ui_clock::after(duration, [c = std::move(completion)] { c(true); });
}

}  // namespace platform
