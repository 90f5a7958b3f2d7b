/*
 * Keeps each socket's periodic timer on the wheel, and leaves the wheel unused when ticks are
 * manual.
 */
#include "engine/io/faketcp/io_united_table.h"

namespace duv {

bool IoEUnitedTicks::Start(MultipleTimerSink* sink) {
  manual_ = fakeTcpManualTicks();
  if (manual_) return true;
  timer_.SetSink(sink);
  running_ = timer_.BeginMTimer(1, 1);
  return running_;
}

void IoEUnitedTicks::Stop() {
  // The exchange lets only one of several callers end the wheel.
  if (running_.exchange(false)) timer_.EndMTimer();
}

void IoEUnitedTicks::Set(int handle, bool on) {
  if (manual_ || !running_) return;
  const uint64_t id = Id(event_, handle);
  // The old timer goes first, so switching on again starts afresh.
  timer_.KillTimer(id);
  if (on) timer_.SetTimer(id, periodMs_, 0, false);
}

void IoEUnitedTicks::Kill(uint32_t event, int handle) {
  if (running_) timer_.KillTimer(Id(event, handle));
}

}  // namespace duv
