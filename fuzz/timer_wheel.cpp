// The timers' two cores beside plain models, on a manual clock (format: timer_script.h).
//
// The ordered index against std::map: inserts, erases and finds of single keys and of runs
// long enough to split and merge inner nodes; every answer, the walk in order and the size
// agree with the model, and the tree is no taller than its size allows.
//
// The timing wheel against a list of due times: a timer set at clock reading c, with wheel
// time w and tick period P, for p ms has expiry e = max(w, c - P) + p and is due in
// millisecond max(e / 1 ms, w / 1 ms + 1) (the first slot the wheel has not served); a tick
// reading t (the wheel time becomes the latest reading) fires every timer due in a
// millisecond up to t / 1 ms, once, in the order of their milliseconds; a periodic timer then
// expires at t + p. So no timer fires before the millisecond of its expiry has begun (at
// most 1 ms early), nor more than P and that millisecond before p after its set however late
// the ticks come, nor after the first tick that reads past its expiry, and a killed timer
// never fires. Sets and kills answer as the model says, and the wheel holds as many timers.
// The wheel runs by hand, without its threads: each tick's expiries reach the sink before
// the next step, so the run is the same every time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/base/duv_multipletimer.h"
#include "engine/base/duv_orderedidmap.h"
#include "fuzz/quiet_logs.h"
#include "fuzz/timer_script.h"

namespace {

using namespace timerscript;

constexpr std::int64_t kMs = 1000000;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "timer_wheel: %s\n", what);
  std::abort();
}

std::uint64_t Key(ScriptReader& in) {
  switch (in.u8() % kShapeCount) {
    case kSmall: return in.u8();
    case kShort: return in.u16();
    case kEngine: {
      const std::uint64_t session = in.u16();
      return session << 32 | kEvents[in.u8() % std::size(kEvents)];
    }
    case kWide: return in.number(8);
    default: return std::numeric_limits<std::uint64_t>::max() - in.u8();
  }
}

// ---- The ordered index ----

class IndexHarness {
 public:
  void Run(ScriptReader& in) {
    while (!in.done()) {
      const auto op = static_cast<IndexOp>(in.u8() % kIndexOpCount);
      switch (op) {
        case kInsert: Insert(Key(in)); break;
        case kErase: Erase(Key(in)); break;
        case kFind: Find(Key(in)); break;
        case kInsertRun:
        case kEraseRun: {
          const std::uint64_t first = Key(in);
          const std::uint64_t stride = std::max<std::uint8_t>(in.u8(), 1);
          const std::size_t count = RunLength(in);
          for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t key = first + i * stride;  // wraps past the largest id
            if (op == kInsertRun) {
              Insert(key);
            } else {
              Erase(key);
            }
          }
          break;
        }
        case kClear:
          map_.Clear();
          model_.clear();
          break;
        case kWalk: Walk(); break;
        case kIndexOpCount: break;
      }
      if (map_.size() != model_.size()) Broken("the index's size disagrees");
      CheckHeight();
    }
    Walk();
    // Emptied from both ends towards the middle, so every level borrows and merges.
    std::vector<std::uint64_t> keys;
    for (const auto& entry : model_) keys.push_back(entry.first);
    for (std::size_t lo = 0, hi = keys.size(); lo < hi;) {
      Erase(keys[lo++]);
      if (lo < hi) Erase(keys[--hi]);
      if (map_.size() != model_.size()) Broken("the index's size disagrees");
    }
    if (map_.height() != 0) Broken("an emptied index keeps levels");
    Walk();
  }

 private:
  void Insert(std::uint64_t key) {
    int* value = &cells_[step_++ % std::size(cells_)];
    const bool fresh = model_.emplace(key, value).second;
    if (map_.Insert(key, value) != fresh) Broken("insert disagrees");
  }
  void Erase(std::uint64_t key) {
    const auto known = model_.find(key);
    int* expected = nullptr;
    if (known != model_.end()) {
      expected = known->second;
      model_.erase(known);
    }
    if (map_.Erase(key) != expected) Broken("erase disagrees");
  }
  void Find(std::uint64_t key) const {
    const auto known = model_.find(key);
    if (map_.Find(key) != (known == model_.end() ? nullptr : known->second)) Broken("find disagrees");
  }
  void Walk() const {
    auto next = model_.begin();
    map_.ForEach([&](std::uint64_t key, int* value) {
      if (next == model_.end() || next->first != key || next->second != value) Broken("the walk disagrees");
      ++next;
    });
    if (next != model_.end()) Broken("the walk ends early");
  }
  // Below the root every leaf holds 32 entries at least and every inner node 32 children;
  // an inner root has two.
  void CheckHeight() const {
    if (map_.height() == 0) return;
    std::size_t least = 2;
    for (int level = 0; level < map_.height(); ++level) least *= 32;
    if (map_.size() < least) Broken("the index is taller than its size allows");
  }

  duv::OrderedIdMap<int> map_;
  std::map<std::uint64_t, int*> model_;
  int cells_[251] = {};
  std::size_t step_ = 0;
};

// ---- The wheel ----

std::uint64_t WheelId(ScriptReader& in) {
  const std::uint8_t head = in.u8();
  if (head < 0xC0) return head;
  const std::uint64_t session = in.u16();
  return session << 32 | (head & 0x3F);
}

std::uint32_t Period(ScriptReader& in) {
  switch (in.u8() % kPeriodKindCount) {
    case kByteMs: return in.u8();
    case kShortMs: return in.u16();
    case kBoundary: {
      const std::int64_t boundary = kBoundaries[in.u8() % std::size(kBoundaries)];
      const auto offset = static_cast<std::int8_t>(in.u8());
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(boundary + offset, 0, 0xFFFFFFFF));
    }
    case kWideMs: return in.u32();
    default: return 0;
  }
}

// What reached the sink, in order.
class Sink : public duv::MultipleTimerSink {
 public:
  void OnTimer(std::uint64_t id, std::uint64_t userData) override { fires.emplace_back(id, userData); }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> fires;
};

// The wheel begun by hand: no tick thread, no worker; each tick's expiries reach the sink
// on this thread before the next step.
class WheelHarness {
 public:
  WheelHarness(std::int64_t start, std::int64_t tick) : first_(start), tick_(tick), now_(start) {
    wheel_.SetClockForTesting([this] { return now_; });
    wheel_.SetSink(&sink_);
    Begin();
  }

  void Run(ScriptReader& in) {
    while (!in.done() && expiries_ < kMaxExpiries) {
      switch (static_cast<WheelOp>(in.u8() % kWheelOpCount)) {
        case kSet: {
          const std::uint64_t id = WheelId(in);
          const bool oneShot = in.u8() & 1;
          const std::uint32_t ms = Period(in);
          Set(id, ms, in.u8(), oneShot);
          break;
        }
        case kKill: Kill(WheelId(in)); break;
        case kTick: Tick(Advance(in)); break;
        case kWait: now_ = Advance(in); break;
        case kSetRun: {
          const std::uint64_t first = WheelId(in);
          const std::size_t count = RunLength(in);
          const std::uint32_t ms = Period(in);
          const std::uint16_t stride = in.u16();
          const bool oneShot = in.u8() & 1;
          for (std::size_t i = 0; i < count; ++i) {
            Set(first + i, static_cast<std::uint32_t>(ms + i * stride), i, oneShot);
          }
          break;
        }
        case kKillRun: {
          const std::uint64_t first = WheelId(in);
          const std::size_t count = RunLength(in);
          for (std::size_t i = 0; i < count; ++i) Kill(first + i);
          break;
        }
        case kRestart:
          if (restarts_ < kMaxRestarts) {
            ++restarts_;
            End();
            Begin();
          }
          break;
        case kWheelOpCount: break;
      }
      if (wheel_.TimerCount() != timers_.size()) Broken("the wheel holds another number of timers");
    }
    End();
  }

 private:
  struct Timer {
    std::int64_t expiry;
    std::int64_t dueMs;
    std::int64_t period;  // ns
    std::uint64_t user;
    bool oneShot;
    std::int64_t earliest;  // the bound of the next fire, from the set or the last fire
  };
  struct Expected {
    std::uint64_t user;
    std::int64_t dueMs;
    std::int64_t expiry;
    std::int64_t earliest;  // no fire at or before this reading
  };

  void Begin() {
    if (!wheel_.BeginByHandForTesting(static_cast<unsigned>(tick_ / kMs))) Broken("the wheel does not begin");
    wheel_time_ = now_;
  }
  // The timers are dropped and nothing more fires: every expiry was delivered at its tick.
  void End() {
    if (!wheel_.EndMTimer()) Broken("the wheel does not end");
    if (!sink_.fires.empty()) Broken("the end delivered expiries of no tick");
    timers_.clear();
    due_.clear();
  }

  void Set(std::uint64_t id, std::uint32_t ms, std::uint64_t user, bool oneShot) {
    const bool accepted = !timers_.count(id) && (oneShot || ms != 0);
    if (wheel_.SetTimer(id, ms, user, oneShot) != accepted) Broken("a set answers against the model");
    if (!accepted) return;
    const std::int64_t period = static_cast<std::int64_t>(ms) * kMs;
    const std::int64_t expiry = std::max(wheel_time_, now_ - tick_) + period;
    Schedule(id, {expiry, std::max(expiry / kMs, wheel_time_ / kMs + 1), period, user, oneShot,
                  // A tick period before the call, and the 1 ms of the slot.
                  now_ + period - tick_ - kMs});
  }
  void Kill(std::uint64_t id) {
    const auto known = timers_.find(id);
    const bool armed = known != timers_.end();
    if (wheel_.KillTimer(id) != armed) Broken("a kill answers against the model");
    if (!armed) return;
    due_.erase({known->second.dueMs, id});
    timers_.erase(known);
  }
  void Schedule(std::uint64_t id, const Timer& timer) {
    timers_[id] = timer;
    due_.emplace(timer.dueMs, id);
  }

  std::int64_t Advance(ScriptReader& in) {
    std::int64_t next = now_;
    switch (in.u8() % kAdvanceKindCount) {
      case kFraction: next += in.u16() * 16; break;
      case kFewMs: {
        const std::int64_t ms = in.u8();
        next += ms * kMs + in.u16() * 16;
        break;
      }
      case kEngineTick: next += 10 * kMs + static_cast<std::int8_t>(in.u8()) * 10000; break;
      case kManyMs: next += in.u16() * kMs; break;
      case kStall: next += in.u16() * 4 * kMs; break;
      default: next -= in.u16() * 16; break;
    }
    return std::clamp(next, std::int64_t{0}, first_ + kMaxSpanMs * kMs);
  }

  void Tick(std::int64_t reading) {
    now_ = reading;
    const std::int64_t readingMs = reading / kMs;
    std::map<std::uint64_t, Expected> due;  // by id: each fires once a tick at most
    while (!due_.empty() && due_.begin()->first <= readingMs) {
      const std::uint64_t id = due_.begin()->second;
      due_.erase(due_.begin());
      Timer& timer = timers_.at(id);
      due.emplace(id, Expected{timer.user, timer.dueMs, timer.expiry, timer.earliest});
      if (timer.oneShot) {
        timers_.erase(id);
      } else {
        timer.expiry = reading + timer.period;
        timer.dueMs = timer.expiry / kMs;
        timer.earliest = timer.expiry - kMs;
        due_.emplace(timer.dueMs, id);
      }
    }
    wheel_time_ = std::max(wheel_time_, reading);

    wheel_.OnTimer();
    if (wheel_.DeliverQueuedForTesting() != due.size()) Broken("a tick fires another number of timers");
    expiries_ += due.size();
    // In the order of their milliseconds; within one millisecond in any order.
    std::int64_t lastMs = std::numeric_limits<std::int64_t>::min();
    for (const auto& [id, user] : sink_.fires) {
      const auto found = due.find(id);
      if (found == due.end()) Broken("a timer fired that was not due, or twice");
      const Expected& e = found->second;
      if (user != e.user) Broken("an expiry carries another timer's user data");
      if (e.dueMs < lastMs) Broken("a tick's expiries are out of the order of their milliseconds");
      lastMs = e.dueMs;
      // What the model implies, said as the guarantees.
      if (reading <= e.expiry - kMs) Broken("a timer fired more than 1 ms before its expiry");
      if (reading <= e.earliest) Broken("a timer fired more than a tick period before its length after the set");
      due.erase(found);
    }
    sink_.fires.clear();
  }

  const std::int64_t first_;
  const std::int64_t tick_;  // ns
  std::int64_t now_;
  std::int64_t wheel_time_ = 0;
  std::map<std::uint64_t, Timer> timers_;
  std::set<std::pair<std::int64_t, std::uint64_t>> due_;  // (due millisecond, id)
  std::size_t expiries_ = 0;
  int restarts_ = 0;
  Sink sink_;
  duv::MultipleTimer wheel_;  // last: it ends before the sink and the clock go
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScriptReader in(data, size);
  if (in.u8() % 2 == kIndex) {
    IndexHarness().Run(in);
    return 0;
  }
  const std::int64_t startMs = in.u32();
  const std::int64_t fraction = in.u32() % kMs;
  const std::int64_t tickMs = std::max<std::uint8_t>(in.u8(), 1);
  WheelHarness(startMs * kMs + fraction, tickMs * kMs).Run(in);
  return 0;
}
