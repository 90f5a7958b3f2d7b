#pragma once

// How long a test waits for what it means (a reply, a callback, a screen, a thread's end)
// before it calls the wait a hang and fails. A deadline is for a hang, never for a slow
// machine: under the thread sanitizer at a load of 45 a loopback reply once took over 5 s.
// This is far past that, and well inside a test's 300 s time-out, so a hang fails as a test
// that says what it waited for.

#include <chrono>
#include <functional>
#include <thread>

namespace duvtest {

inline constexpr std::chrono::seconds kHangDeadline{60};
inline constexpr int kHangDeadlineMs = 60'000;

// Polls `done` every millisecond (another thread makes it hold) until it holds or the hang
// deadline passes; returns done().
inline bool pollUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + kHangDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace duvtest
