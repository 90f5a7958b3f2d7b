/*
 * Runs a tick thread that waits for each deadline on the stop event, so that a stop cuts the wait
 * short, then calls the owner's OnTimer. Start and Stop take turns on control_, while the tick
 * state they share with that thread sits under crit_.
 */
#include "engine/base/duv_mmtimer.h"

namespace duv {

MMTimerImpl::MMTimerImpl(MMTimer* owner, bool changeable) : owner_(owner), changeable_(changeable) {}

MMTimerImpl::~MMTimerImpl() { Stop(); }

bool MMTimerImpl::Start(int periodMs) {
  CritScope control(&control_);
  if (thread_.IsRunning()) {
    if (!changeable_) return false;
    {
      // Clearing started_ makes the next tick take a fresh start_. A wait already under way keeps
      // its old deadline.
      CritScope lock(&crit_);
      period_ = periodMs;
      started_ = false;
    }
    restart_.Set();
    return true;
  }
  {
    CritScope lock(&crit_);
    period_ = periodMs;
    started_ = false;
    ticks_ = 0;
  }
  // A stop that arrived while the last tick ran may still be pending.
  stop_.Reset();
  restart_.Reset();
  running_.store(true);
  thread_.SetName("DUV_MMTimer_thread");
  if (!thread_.Start(this)) {
    running_.store(false);
    return false;
  }
  return true;
}

bool MMTimerImpl::Stop() {
  CritScope control(&control_);
  if (!thread_.IsRunning()) return false;
  // Cleared before the events are set, so that the woken thread finds it false and leaves Run's
  // loop.
  running_.store(false);
  stop_.Set();
  restart_.Set();
  thread_.Stop();
  CritScope lock(&crit_);
  started_ = false;
  ticks_ = 0;
  return true;
}

void MMTimerImpl::Run(Thread*) {
  while (running_.load() && TickStep()) {
  }
}

bool MMTimerImpl::TickStep() {
  Clock::time_point deadline;
  {
    CritScope lock(&crit_);
    if (!started_) {
      start_ = Clock::now();
      started_ = true;
      ticks_ = 1;
    } else {
      ++ticks_;
    }
    // With a period of 10, tick 3 is due 30 ms after start_, however late tick 2 ran. The cast
    // keeps the product from wrapping at 32 bits.
    deadline = start_ + std::chrono::milliseconds(static_cast<int64_t>(ticks_) * period_);
  }
  if (stop_.WaitUntil(deadline) == Event::kFailed) return false;
  // The deadline passed or a stop arrived: either way this tick is delivered.
  owner_->OnTimer();
  if (changeable_ && running_.load()) {
    if (restart_.Wait(Event::kForever) == Event::kFailed) return false;
  }
  return true;
}

MMTimer::MMTimer(bool changeable, bool) : impl_(std::make_unique<MMTimerImpl>(this, changeable)) {}

MMTimer::~MMTimer() { impl_->Stop(); }

bool MMTimer::Start(int periodMs) { return impl_->Start(periodMs); }

bool MMTimer::Stop() { return impl_->Stop(); }

bool MMTimer::IsRunning() { return impl_->IsRunning(); }

}  // namespace duv
