#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// The application's main thread: a queue of work ordered by due time, pumped by the thread
// that calls run() (the application) or runUntil()/runFor()/advance()/runPending() (a test).
// That thread becomes the main thread; before anyone pumps it is the thread that created
// the loop.
//
// Used from any thread: all state is guarded by mutex_; work always runs on the pumping
// thread, outside the lock, so a task may post, cancel, quit or pump again.
//
// Clock: real (steady) by default. After useManualClock() time only moves through advance()
// (or runFor(), which then means "advance"), and advance() runs every timer at its own
// deadline in order, so a long countdown runs in microseconds.
class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;
  using TimerId = std::uint64_t;  // 0 is never a valid id
  using Task = std::function<void()>;

  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // The application's loop; created on first use, never destroyed (other threads may still
  // post to it while the process exits).
  static MainLoop& shared();

  // Runs fn on the main thread after the work already due. Any thread.
  void post(Task fn);
  // Runs fn once, `delay` after now() on the loop's clock. Returns an id for cancel().
  TimerId postDelayed(Duration delay, Task fn);
  // Runs fn every `interval` (first after one interval) until cancelled. An interval of
  // zero or less would starve the loop and is refused (returns 0).
  TimerId postRepeating(Duration interval, Task fn);
  // Removes a pending timer; true if it was pending. Safe from inside the timer's own task.
  bool cancel(TimerId id);

  // Pumps on the calling thread until quit(). A quit() issued before run() makes the next
  // run() return at once.
  void run();
  // Asks run() to return after the task in progress. Any thread.
  void quit();
  // Pumps until pred() holds or `timeout` of real time passes; returns pred(). pred() is
  // looked at after each task and, pumped from outside a task, every few milliseconds
  // between, so a condition another thread makes true is seen without a post. Never moves a
  // manual clock (use advance() for that).
  bool runUntil(const std::function<bool()>& pred, Duration timeout);
  // Real clock: pumps for `d` of real time. Manual clock: same as advance(d).
  void runFor(Duration d);
  // Runs the work that is due now without waiting; returns how many tasks ran.
  std::size_t runPending();

  // True on the loop's main thread.
  bool isMainThread() const;

  // Manual clock, for tests. useManualClock() freezes now() at its current value.
  void useManualClock();
  bool usesManualClock() const;
  // Moves the manual clock forward by d, stopping at each deadline on the way to run what
  // falls due there (now() reads the deadline inside the task). Runs on the calling thread,
  // which becomes the main thread. Switches to the manual clock if it is not on yet.
  void advance(Duration d);
  TimePoint now() const;

  // Since when the loop has owed its queue a turn, for a watcher on another thread: when the
  // task in progress fell due, or the moment the loop came back to a task that pumps it (a
  // wait inside it ended, or a task it ran returned). None while no task runs or the loop
  // waits, also inside a task that pumps it. Always in real (steady) time, also on a manual
  // clock, whose frozen now() would hide a thread that is really held: a task fell due when
  // it was posted, or, when its deadline lay ahead on the manual clock, when advance()
  // reached it. Any thread.
  std::optional<TimePoint> busySince() const;
  // Called on the pumping thread, outside the loop's lock, each time the loop turns from
  // resting to busy: a task starts while none runs, or a wait inside a task ends. A listener
  // must be short and must not add or remove listeners; removal waits for a call in
  // progress, so its captures may go once it returns. Any thread.
  using ListenerId = std::uint64_t;
  ListenerId addBusyListener(std::function<void()> listener);
  void removeBusyListener(ListenerId id);

  // Number of tasks and timers waiting (due or not).
  std::size_t pendingCount() const;
  // Drops all pending work, clears a pending quit and returns to the real clock. For tests
  // that share the application's loop.
  void reset();

 private:
  struct Key {
    TimePoint due;
    std::uint64_t seq;  // keeps equal deadlines in the order they were posted
    bool operator<(const Key& o) const { return due < o.due || (due == o.due && seq < o.seq); }
  };
  struct Entry {
    TimerId id;
    Duration interval;  // zero for one-shot work
    std::shared_ptr<Task> fn;
    // Real time at which it fell due, or kWhenReached: a deadline ahead on the manual clock,
    // which falls due when advance() moves the clock to it.
    TimePoint realDue;
  };
  static constexpr TimePoint kWhenReached = TimePoint::max();

  TimerId schedule(Duration delay, Duration interval, Task fn);
  TimePoint nowLocked() const;
  // When work due at `due` on the loop's clock falls due in real time, as far as known now.
  TimePoint realDueLocked(TimePoint due) const;
  // Moves the manual clock forward to t.
  void moveManualClockLocked(TimePoint t);
  void adoptCurrentThread();
  // Pops and runs the first entry due at or before now(); false if none.
  bool runOneDue();
  void runTask(const std::shared_ptr<Task>& fn);
  // Waits until notified, a timer falls due (real clock) or `until` (real time) passes.
  // May leave `lock` released.
  void waitForWork(std::unique_lock<std::mutex>& lock, const TimePoint* until);
  // The pumping thread's account of busySince(); busy(t) tells the listeners.
  void busy(TimePoint since);
  void resting() { busySince_.store(kResting, std::memory_order_release); }
  void notifyBusy();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, Entry> queue_;
  std::unordered_map<TimerId, Key> byId_;
  std::uint64_t nextSeq_ = 1;
  TimerId nextId_ = 1;
  bool quit_ = false;
  bool manual_ = false;
  TimePoint manualNow_{};
  TimePoint manualMovedAt_{};  // real time at which the manual clock last moved forward
  std::atomic<std::thread::id> mainThread_;

  static constexpr std::int64_t kResting = std::numeric_limits<std::int64_t>::min();
  std::atomic<std::int64_t> busySince_{kResting};  // steady-clock ticks, or kResting
  int taskDepth_ = 0;                              // pumping thread only: tasks in progress
  std::mutex listenersMutex_;                      // held while listeners run
  std::vector<std::pair<ListenerId, std::function<void()>>> listeners_;
  ListenerId nextListener_ = 1;
};

}  // namespace platform
