// Shared helpers of the message-queue, thread and timer tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/duv_event.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_thread.h"
#include "tests/support/hang_deadline.h"

namespace duv::testing {

// Collects console log lines while alive (from any thread).
class LogCapture {
 public:
  LogCapture() {
    LogSeams seams;
    seams.console = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
    };
    SetLogSeams(seams);
  }
  ~LogCapture() { SetLogSeams(LogSeams()); }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int Count(const std::string& text) {
    int n = 0;
    for (const auto& l : Lines()) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A millisecond clock that moves only when told.
struct ManualMillis {
  std::atomic<uint64_t> now{1000};
  MessageQueue::Clock AsClock() {
    return [this] { return now.load(); };
  }
};

// Payload that counts its deletions.
class CountedData : public MessageData {
 public:
  explicit CountedData(std::atomic<int>* deletes) : deletes_(deletes) {}
  ~CountedData() override { ++*deletes_; }

 private:
  std::atomic<int>* deletes_;
};

// A timer id as the engine forms it: the session in the high 32 bits, the event below.
constexpr uint64_t EngineId(uint64_t session, uint32_t event) { return (session << 32) | event; }

// Holds the thread that dispatches it until released.
class Blocker : public MessageHandler {
 public:
  void OnMessage(Message*) override {
    entered.Set();
    release.Wait(Event::kForever);
  }
  Event entered{true, false};
  Event release{true, false};
};

// Holds a thread between taking a message of the watched handler and dispatching it,
// until resumed. Made before the thread, so that it outlives the thread's loop.
class TakenHold {
 public:
  std::function<void(const Message&)> Hook() {
    return [this](const Message& msg) {
      if (msg.handler != watched.load()) return;
      taken.Set();
      resume.Wait(Event::kForever);
    };
  }
  std::atomic<MessageHandler*> watched{nullptr};
  Event taken{true, false};
  Event resume{true, false};
};

// Polls pred in real time until it holds or only a hang would make it (threads only; never
// for timing).
template <class Pred>
bool Eventually(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace duv::testing
