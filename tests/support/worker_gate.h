#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/runloop/main_loop.h"

namespace duvtest {

// Holds work on a worker thread until the test opens it: pass() tells the test the work got
// there (waking the main loop the test waits on) and waits. It opens at the latest when it
// goes, so that a failing test never leaves a worker waiting and its owner's teardown hanging.
// Any thread: guarded by mutex_.
class WorkerGate {
 public:
  WorkerGate() = default;
  ~WorkerGate() { open(); }
  WorkerGate(const WorkerGate&) = delete;
  WorkerGate& operator=(const WorkerGate&) = delete;

  void pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    platform::MainLoop::shared().post([] {});
    changed_.wait(lock, [this] { return open_; });
  }
  bool reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

}  // namespace duvtest
