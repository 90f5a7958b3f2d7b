/*
 * Runs posted tasks either by passing them to the main loop or on a worker thread that sleeps
 * until the earliest one is due. Work waits in a map keyed by due time and sequence number, so its
 * first entry is the next to run. `async` and `sync` both go through `asyncAfter`.
 */
#include "platform/runloop/dispatch_queue.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <future>

namespace platform {

namespace {

// Set by each worker for its own thread; elsewhere it stays null.
thread_local const DispatchQueue* tCurrent = nullptr;

void runGuarded(const DispatchQueue::Task& fn, const std::string& label) {
  // A throwing task must not end the queue's thread (and the process with it).
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "queue %s: task threw: %s\n", label.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "queue %s: task threw an unknown exception\n", label.c_str());
  }
}

}  // namespace

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {
  worker_ = std::thread([this] { run(); });
}

DispatchQueue::DispatchQueue(MainLoop& loop) : label_("main"), loop_(&loop) {}

DispatchQueue::~DispatchQueue() {
  if (loop_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that the worker can't miss it between its check and its wait.
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue* q = new DispatchQueue(MainLoop::shared());
  return *q;
}

DispatchQueue& DispatchQueue::global() {
  static DispatchQueue* q = new DispatchQueue("global");
  return *q;
}

void DispatchQueue::async(Task fn) { asyncAfter(Duration::zero(), std::move(fn)); }

void DispatchQueue::asyncAfter(Duration delay, Task fn) {
  if (!fn) return;
  if (loop_) {
    if (delay <= Duration::zero()) {
      loop_->post(std::move(fn));
    } else {
      loop_->postDelayed(delay, std::move(fn));
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Time and number are taken under one lock, so tasks due at the same instant keep their
    // posting order; a negative delay counts as now.
    pending_.emplace(std::make_pair(MainLoop::Clock::now() + std::max(delay, Duration::zero()), seq_++), std::move(fn));
  }
  wake_.notify_all();
}

bool DispatchQueue::isCurrent() const {
  if (loop_) return loop_->isMainThread();
  return tCurrent == this;
}

void DispatchQueue::sync(const Task& fn) {
  if (!fn) return;
  // Waiting here for its own thread would never end. An exception from this inline call reaches
  // the caller, unlike one from a queued task.
  if (isCurrent()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference works because this frame waits until the task is done.
  async([&] {
    runGuarded(fn, label_);
    done.set_value();
  });
  finished.wait();
}

void DispatchQueue::run() {
  tCurrent = this;
  pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());  // the system's limit
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto now = MainLoop::Clock::now();
    if (!pending_.empty() && pending_.begin()->first.first <= now) {
      Task fn = std::move(pending_.begin()->second);
      pending_.erase(pending_.begin());
      lock.unlock();
      runGuarded(fn, label_);
      fn = nullptr;  // captures released outside the lock
      lock.lock();
      continue;
    }
    // Checked only once nothing is due, so work already due still runs after a stop.
    if (stop_) break;
    if (pending_.empty()) {
      wake_.wait(lock);
    } else {
      // A newly posted task also wakes this wait, and the loop then looks at the earliest due time
      // afresh.
      wake_.wait_until(lock, pending_.begin()->first.first);
    }
  }
  // Swapped out so that the tasks' captures are destroyed unlocked; their destructors may call
  // back into the queue.
  std::multimap<std::pair<MainLoop::TimePoint, std::uint64_t>, Task> dropped;
  dropped.swap(pending_);
  lock.unlock();
}

}  // namespace platform
