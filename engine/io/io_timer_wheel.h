#pragma once

#include "engine/base/duv_multipletimer.h"
#include "engine/io/io_contracts.h"

namespace duv {

// The engine's timing wheel as the managers see it. Expiries reach the wheel's
// own sink (the engine core), which offers them to the managers in turn.
class IoEMultipleTimerWheel : public IoETimerWheel {
 public:
  explicit IoEMultipleTimerWheel(MultipleTimer* timer) : timer_(timer) {}
  bool SetTimer(uint64_t id, uint32_t periodMs, uint64_t userData, bool oneShot) override {
    return timer_ && timer_->SetTimer(id, periodMs, userData, oneShot);
  }
  bool KillTimer(uint64_t id) override { return timer_ && timer_->KillTimer(id); }

 private:
  MultipleTimer* timer_;
};

}  // namespace duv
