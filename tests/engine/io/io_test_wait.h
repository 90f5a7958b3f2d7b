#pragma once

// Waiting for what another thread does, in loopback tests.

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/hang_deadline.h"

namespace duv::testing {

// Polls `done` every millisecond until it holds or `ms` pass.
inline bool WaitUntil(const std::function<bool()>& done, int ms = duvtest::kHangDeadlineMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace duv::testing
