#include "platform/runloop/main_loop.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace platform {

MainLoop::MainLoop() : mainThread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() = default;

MainLoop& MainLoop::shared() {
  static MainLoop* loop = new MainLoop;
  return *loop;
}

void MainLoop::post(Task fn) { schedule(Duration::zero(), Duration::zero(), std::move(fn)); }

MainLoop::TimerId MainLoop::postDelayed(Duration delay, Task fn) {
  if (delay < Duration::zero()) delay = Duration::zero();
  return schedule(delay, Duration::zero(), std::move(fn));
}

MainLoop::TimerId MainLoop::postRepeating(Duration interval, Task fn) {
  if (interval <= Duration::zero()) return 0;
  return schedule(interval, interval, std::move(fn));
}

MainLoop::TimerId MainLoop::schedule(Duration delay, Duration interval, Task fn) {
  if (!fn) return 0;
  auto shared_fn = std::make_shared<Task>(std::move(fn));
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    Key key{nowLocked() + delay, nextSeq_++};
    queue_.emplace(key, Entry{id, interval, std::move(shared_fn), realDueLocked(key.due)});
    byId_.emplace(id, key);
  }
  wake_.notify_all();
  return id;
}

bool MainLoop::cancel(TimerId id) {
  std::shared_ptr<Task> dropped;  // released outside the lock: its captures may post
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byId_.find(id);
  if (it == byId_.end()) return false;
  auto q = queue_.find(it->second);
  if (q != queue_.end()) {
    dropped = std::move(q->second.fn);
    queue_.erase(q);
  }
  byId_.erase(it);
  return true;
}

MainLoop::TimePoint MainLoop::nowLocked() const { return manual_ ? manualNow_ : Clock::now(); }

MainLoop::TimePoint MainLoop::realDueLocked(TimePoint due) const {
  if (!manual_) return due;
  return due <= manualNow_ ? Clock::now() : kWhenReached;
}

void MainLoop::moveManualClockLocked(TimePoint t) {
  if (t <= manualNow_) return;
  manualNow_ = t;
  manualMovedAt_ = Clock::now();
}

MainLoop::TimePoint MainLoop::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nowLocked();
}

bool MainLoop::isMainThread() const { return mainThread_.load() == std::this_thread::get_id(); }

void MainLoop::adoptCurrentThread() { mainThread_.store(std::this_thread::get_id()); }

bool MainLoop::runOneDue() {
  std::shared_ptr<Task> fn;
  TimePoint since;  // real time
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    auto first = queue_.begin();
    const TimePoint now = nowLocked();
    if (first->first.due > now) return false;
    Entry entry = std::move(first->second);
    const Key key = first->first;
    queue_.erase(first);
    // Posted on the real clock before a switch to the manual one, work may carry a real due
    // time still ahead: it has waited for nothing yet.
    since = std::min(entry.realDue == kWhenReached ? manualMovedAt_ : entry.realDue, Clock::now());
    if (entry.interval > Duration::zero()) {
      // Re-arm before running so the task can cancel itself. Stay on the original grid,
      // but a real clock that fell far behind skips the missed ticks instead of bursting.
      TimePoint next = key.due + entry.interval;
      if (!manual_ && next <= now) next = now + entry.interval;
      Key nextKey{next, nextSeq_++};
      fn = entry.fn;
      entry.realDue = realDueLocked(next);
      queue_.emplace(nextKey, std::move(entry));
      byId_[queue_.find(nextKey)->second.id] = nextKey;
    } else {
      byId_.erase(entry.id);
      fn = std::move(entry.fn);
    }
  }
  ++taskDepth_;
  busy(since);
  runTask(fn);
  if (--taskDepth_ > 0) {
    busy(Clock::now());  // back in the task that pumps the loop
  } else {
    resting();
  }
  return true;
}

void MainLoop::busy(TimePoint since) {
  if (busySince_.exchange(since.time_since_epoch().count(), std::memory_order_acq_rel) == kResting) notifyBusy();
}

void MainLoop::notifyBusy() {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (const auto& [id, listener] : listeners_) listener();
}

std::optional<MainLoop::TimePoint> MainLoop::busySince() const {
  const std::int64_t since = busySince_.load(std::memory_order_acquire);
  if (since == kResting) return std::nullopt;
  return TimePoint(Duration(since));
}

MainLoop::ListenerId MainLoop::addBusyListener(std::function<void()> listener) {
  if (!listener) return 0;
  std::lock_guard<std::mutex> lock(listenersMutex_);
  const ListenerId id = nextListener_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void MainLoop::removeBusyListener(ListenerId id) {
  std::function<void()> dropped;  // released after the lock: its captures may be anything
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == id) {
      dropped = std::move(it->second);
      listeners_.erase(it);
      break;
    }
  }
}

void MainLoop::runTask(const std::shared_ptr<Task>& fn) {
  // A throwing task must not tear down the loop that every other task depends on.
  try {
    (*fn)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main loop: task threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "main loop: task threw an unknown exception\n");
  }
}

std::size_t MainLoop::runPending() {
  adoptCurrentThread();
  std::size_t ran = 0;
  while (runOneDue()) ++ran;
  return ran;
}

void MainLoop::waitForWork(std::unique_lock<std::mutex>& lock, const TimePoint* until) {
  TimePoint wakeAt = TimePoint::max();
  if (until) wakeAt = *until;
  if (!manual_ && !queue_.empty() && queue_.begin()->first.due < wakeAt) {
    wakeAt = queue_.begin()->first.due;
  }
  if (!manual_ && !queue_.empty() && queue_.begin()->first.due <= Clock::now()) return;
  if (manual_ && !queue_.empty() && queue_.begin()->first.due <= manualNow_) return;
  if (quit_) return;
  // A task that waits for the loop holds nothing up meanwhile.
  const bool inTask = taskDepth_ > 0;
  if (inTask) resting();
  if (wakeAt == TimePoint::max()) {
    wake_.wait(lock);
  } else {
    wake_.wait_until(lock, wakeAt);
  }
  if (inTask) {
    lock.unlock();  // listeners run outside the loop's lock
    busy(Clock::now());
  }
}

void MainLoop::run() {
  adoptCurrentThread();
  for (;;) {
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_) {
          quit_ = false;
          return;
        }
      }
      if (!runOneDue()) break;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWork(lock, nullptr);
  }
}

void MainLoop::quit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

bool MainLoop::runUntil(const std::function<bool()>& pred, Duration timeout) {
  adoptCurrentThread();
  const TimePoint end = Clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (runOneDue()) continue;
    const TimePoint now = Clock::now();
    if (now >= end) return pred();
    // Another thread may make pred hold without posting anything: pumped from outside any
    // task (a test), it is looked at again every few milliseconds rather than only when work
    // comes or the time is up. A wait inside a task is one rest of the loop, its end one turn.
    const TimePoint look = taskDepth_ > 0 ? end : std::min(end, now + std::chrono::milliseconds(5));
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWork(lock, &look);
  }
}

void MainLoop::runFor(Duration d) {
  if (usesManualClock()) {
    advance(d);
    return;
  }
  adoptCurrentThread();
  const TimePoint end = Clock::now() + d;
  for (;;) {
    if (runOneDue()) continue;
    if (Clock::now() >= end) return;
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWork(lock, &end);
  }
}

void MainLoop::useManualClock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (manual_) return;
  manualNow_ = Clock::now();
  manualMovedAt_ = manualNow_;
  manual_ = true;
}

bool MainLoop::usesManualClock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return manual_;
}

void MainLoop::advance(Duration d) {
  useManualClock();
  adoptCurrentThread();
  TimePoint target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = manualNow_ + (d > Duration::zero() ? d : Duration::zero());
  }
  for (;;) {
    runPending();
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty() || queue_.begin()->first.due > target) {
      moveManualClockLocked(target);
      break;
    }
    // Step to the next deadline so its task sees now() == its deadline.
    moveManualClockLocked(queue_.begin()->first.due);
  }
  runPending();
  wake_.notify_all();
}

std::size_t MainLoop::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void MainLoop::reset() {
  std::map<Key, Entry> dropped;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    byId_.clear();
    quit_ = false;
    manual_ = false;
  }
  wake_.notify_all();
}

}  // namespace platform
