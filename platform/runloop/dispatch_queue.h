#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runloop/main_loop.h"

namespace platform {

// A serial queue of work: tasks run one at a time, in order of due time and then of posting.
// `main()` is the main loop's queue; every other queue runs on a worker thread of its own.
// Used from any thread: the pending work is guarded by mutex_; tasks run outside it.
class DispatchQueue {
 public:
  using Task = MainLoop::Task;
  using Duration = MainLoop::Duration;

  explicit DispatchQueue(std::string label);
  // Runs the tasks already due, drops delayed ones not yet due, and joins the worker.
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // The main thread's queue (backed by MainLoop::shared()).
  static DispatchQueue& main();
  // A process-wide background queue ("global"), never destroyed.
  static DispatchQueue& global();

  const std::string& label() const { return label_; }
  void async(Task fn);
  void asyncAfter(Duration delay, Task fn);  // on the steady clock (the loop's for main())
  // Runs fn on the queue and waits for it; runs it inline when already on the queue.
  // (As on the phone, a sync onto a queue that is blocked waiting for the caller deadlocks.)
  void sync(const Task& fn);
  bool isCurrent() const;

 private:
  explicit DispatchQueue(MainLoop& loop);
  void run();

  const std::string label_;
  MainLoop* const loop_ = nullptr;  // set for main() only
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::pair<MainLoop::TimePoint, std::uint64_t>, Task> pending_;
  std::uint64_t seq_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace platform
