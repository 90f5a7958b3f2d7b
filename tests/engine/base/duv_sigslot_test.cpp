#include "engine/base/duv_sigslot.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Signal = sigslot::signal1<int>;

class Receiver : public sigslot::has_slots<> {
 public:
  explicit Receiver(std::vector<std::string>* log = nullptr, std::string name = "") : log_(log), name_(std::move(name)) {}
  void OnValue(int v) {
    ++calls;
    last = v;
    if (log_) log_->push_back(name_);
    if (action) action();
  }
  int calls = 0;
  int last = 0;
  std::function<void()> action;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(SigslotTest, ReceiverDestroyedFirstIsNeverCalledAgain) {
  Signal signal;
  auto gone = std::make_unique<Receiver>();
  Receiver stays;
  signal.connect(gone.get(), &Receiver::OnValue);
  signal.connect(&stays, &Receiver::OnValue);
  gone.reset();
  EXPECT_EQ(signal.connection_count(), 1u);
  signal(4);
  EXPECT_EQ(stays.calls, 1);
}

TEST(SigslotTest, SignalDestroyedFirstLeavesReceiverWithoutIt) {
  Receiver receiver;
  Signal kept;
  kept.connect(&receiver, &Receiver::OnValue);
  {
    Signal gone;
    gone.connect(&receiver, &Receiver::OnValue);
    EXPECT_EQ(receiver.connected_signal_count(), 2u);
  }
  EXPECT_EQ(receiver.connected_signal_count(), 1u);
  kept(1);
  EXPECT_EQ(receiver.calls, 1);
}

TEST(SigslotTest, DoubleConnectCallsTwiceAndDisconnectRemovesBoth) {
  Signal signal;
  Receiver receiver;
  signal.connect(&receiver, &Receiver::OnValue);
  signal.connect(&receiver, &Receiver::OnValue);
  EXPECT_EQ(receiver.connected_signal_count(), 1u);
  signal(7);
  EXPECT_EQ(receiver.calls, 2);
  signal.slot_disconnect(&receiver);
  EXPECT_TRUE(signal.is_empty());
  EXPECT_EQ(receiver.connected_signal_count(), 0u);
  signal(7);
  EXPECT_EQ(receiver.calls, 2);
}

TEST(SigslotTest, ReceiverOutlivesASignalThatDroppedItFromOutside) {
  Receiver receiver;
  {
    Signal signal;
    signal.connect(&receiver, &Receiver::OnValue);
    signal.slot_disconnect(&receiver);
  }
  // The receiver's destructor must not reach the destroyed signal (ASan).
  EXPECT_EQ(receiver.connected_signal_count(), 0u);
}

struct EmitCase {
  const char* name;
  // What the first receiver's slot does on its first call; a, b, c are the
  // receivers in connection order, `added` a receiver not yet connected.
  std::function<void(Signal&, std::unique_ptr<Receiver>& a, Receiver& b, Receiver& c, Receiver& added)> action;
  std::vector<std::string> expected;  // calls of two emits, in order
};

TEST(SigslotTest, SlotsMayChangeConnectionsDuringEmit) {
  const std::vector<EmitCase> cases = {
      {"nothing", [](auto&, auto&, auto&, auto&, auto&) {}, {"a", "b", "c", "a", "b", "c"}},
      {"disconnects itself", [](Signal& s, auto& a, auto&, auto&, auto&) { s.disconnect(a.get()); },
       {"a", "b", "c", "b", "c"}},
      {"disconnects the next", [](Signal& s, auto&, Receiver& b, auto&, auto&) { s.disconnect(&b); },
       {"a", "c", "a", "c"}},
      {"disconnects every one", [](Signal& s, auto&, auto&, auto&, auto&) { s.disconnect_all(); }, {"a"}},
      {"destroys its receiver", [](Signal&, auto& a, auto&, auto&, auto&) { a.reset(); },
       {"a", "b", "c", "b", "c"}},
      {"connects another", [](Signal& s, auto&, auto&, auto&, Receiver& added) {
         s.connect(&added, &Receiver::OnValue);
       },
       {"a", "b", "c", "a", "b", "c", "added"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    Signal signal;
    auto a = std::make_unique<Receiver>(&log, "a");
    Receiver b(&log, "b"), cr(&log, "c"), added(&log, "added");
    signal.connect(a.get(), &Receiver::OnValue);
    signal.connect(&b, &Receiver::OnValue);
    signal.connect(&cr, &Receiver::OnValue);
    bool done = false;
    a->action = [&] {
      if (done) return;
      done = true;
      c.action(signal, a, b, cr, added);
    };
    signal(1);
    signal(2);
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

TEST(SigslotTest, SlotMayDestroyTheSignalDuringEmit) {
  auto signal = std::make_unique<Signal>();
  Receiver first, second;
  signal->connect(&first, &Receiver::OnValue);
  signal->connect(&second, &Receiver::OnValue);
  first.action = [&] { signal.reset(); };
  signal->emit(3);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(first.connected_signal_count(), 0u);
  EXPECT_EQ(second.connected_signal_count(), 0u);
}

TEST(SigslotTest, NestedEmitSurvivesSignalDestroyedInInnerEmit) {
  auto signal = std::make_unique<Signal>();
  Receiver r;
  signal->connect(&r, &Receiver::OnValue);
  r.action = [&] {
    if (r.calls == 1) signal->emit(2);  // re-enter
    else signal.reset();
  };
  signal->emit(1);
  EXPECT_EQ(r.calls, 2);
  EXPECT_EQ(signal, nullptr);
}

TEST(SigslotTest, CopiedReceiverIsConnectedToTheSameSignals) {
  Signal signal;
  Receiver original;
  signal.connect(&original, &Receiver::OnValue);
  Receiver copy(original);
  copy.calls = 0;
  signal(5);
  EXPECT_EQ(original.calls, 1);
  EXPECT_EQ(copy.calls, 1);
  EXPECT_EQ(copy.connected_signal_count(), 1u);
}

struct Base : sigslot::has_slots<> {
  void OnEight(int a, char b, short c, long d, unsigned e, bool f, double g, int& out) {
    out = a + b + c + static_cast<int>(d) + static_cast<int>(e) + (f ? 1 : 0) + static_cast<int>(g);
  }
};
struct Derived : Base {};

TEST(SigslotTest, PassesEightArgumentsIncludingAnOutReferenceToBaseMethod) {
  sigslot::signal8<int, char, short, long, unsigned, bool, double, int&> signal;
  Derived receiver;
  signal.connect(&receiver, &Base::OnEight);
  int out = 0;
  signal(1, 2, 3, 4, 5, true, 7.0, out);
  EXPECT_EQ(out, 23);
}

TEST(SigslotTest, SignalZeroCallsEveryReceiverInConnectionOrder) {
  struct R : sigslot::has_slots<> {
    std::vector<int>* order;
    int id;
    R(std::vector<int>* o, int i) : order(o), id(i) {}
    void Fire() { order->push_back(id); }
  };
  std::vector<int> order;
  R r1(&order, 1), r2(&order, 2), r3(&order, 3);
  sigslot::signal0<> signal;
  signal.connect(&r2, &R::Fire);
  signal.connect(&r1, &R::Fire);
  signal.connect(&r3, &R::Fire);
  signal();
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
}

// Emitted from two threads at once, while one of the slots keeps connecting and
// disconnecting a third receiver: every emit calls each receiver it started with once,
// and the bookkeeping (run under the thread sanitizer) sees no race.
TEST(SigslotTest, TwoThreadsMayEmitOneSignalAtOnce) {
  struct Counter : sigslot::has_slots<> {
    void Count(int) { ++calls; }
    std::atomic<int> calls{0};
  };
  struct Toggler : sigslot::has_slots<> {
    explicit Toggler(Signal* s) : signal(s) {}
    // Only the first emitter's slot reaches the third receiver, so its set has one user.
    void Toggle(int who) {
      if (who != 0) return;
      if (connected) signal->disconnect(&third);
      else signal->connect(&third, &Counter::Count);
      connected = !connected;
    }
    Signal* signal;
    Counter third;
    bool connected = false;
  };
  constexpr int kEmits = 20000;
  Signal signal;
  Counter counter;
  Toggler toggler(&signal);
  signal.connect(&counter, &Counter::Count);
  signal.connect(&toggler, &Toggler::Toggle);
  std::atomic<int> ready{0};
  auto emitter = [&](int who) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < kEmits; ++i) signal(who);
  };
  std::thread first(emitter, 0), second(emitter, 1);
  first.join();
  second.join();
  EXPECT_EQ(counter.calls.load(), 2 * kEmits);
  EXPECT_EQ(signal.connection_count(), 2u) << "the third receiver ends disconnected";
}

// Emptied and refilled on one thread while two threads emit back to back: removed
// entries go once the emits that took them end, so the emits keep walking the live
// connections alone (their pace) and the entries in memory stay few (their memory).
TEST(SigslotTest, ASignalRefilledWhileTwoThreadsEmitHoldsOnlyItsLiveConnections) {
  struct Counter : sigslot::has_slots<> {
    void Count(int) { ++calls; }
    std::atomic<int> calls{0};
  };
  constexpr int kReceivers = 4;
  constexpr int kRounds = 2000;
  Signal signal;
  std::vector<std::unique_ptr<Counter>> receivers;
  for (int i = 0; i < kReceivers; ++i) receivers.push_back(std::make_unique<Counter>());
  for (auto& r : receivers) signal.connect(r.get(), &Counter::Count);
  std::atomic<bool> stop{false};
  std::atomic<int> emitting{0};
  auto emitter = [&] {
    ++emitting;
    while (!stop.load()) signal(1);
  };
  std::thread first(emitter), second(emitter);
  while (emitting.load() < 2) std::this_thread::yield();
  size_t most = 0;
  for (int round = 0; round < kRounds; ++round) {
    signal.disconnect_all();
    for (auto& r : receivers) signal.connect(r.get(), &Counter::Count);
    most = std::max(most, signal.entry_count());
  }
  // The last connections are called, however long a busy machine keeps the emitters off.
  for (auto& r : receivers) r->calls = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto allCalled = [&] {
    return std::all_of(receivers.begin(), receivers.end(), [](auto& r) { return r->calls.load() > 0; });
  };
  while (!allCalled() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  first.join();
  second.join();
  EXPECT_TRUE(allCalled());
  // The connected ones, and at most what each of the two emits under way had taken.
  EXPECT_LE(most, static_cast<size_t>(3 * kReceivers));
  EXPECT_EQ(signal.entry_count(), static_cast<size_t>(kReceivers));
  EXPECT_EQ(signal.connection_count(), static_cast<size_t>(kReceivers));
}

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether the kernel has the thread asleep (blocked), from /proc/self/task/<tid>/stat.
bool IsAsleep(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  const char state = stat[name_end + 2];
  return state == 'S' || state == 'D';
}

// Its slot holds the emitting thread until released, then writes to the receiver. It
// disconnects first thing in its destructor, as a receiver reached from other threads
// must: has_slots' own destructor comes after these members are gone.
class HeldReceiver : public sigslot::has_slots<> {
 public:
  struct Flags {
    std::atomic<bool> entered{false}, released{false}, ended{false};
  };
  explicit HeldReceiver(Flags* flags) : flags_(flags) {}
  ~HeldReceiver() override { disconnect_all(); }
  void OnValue(int v) {
    flags_->entered = true;
    while (!flags_->released.load()) std::this_thread::yield();
    last_ = v;  // after a destruction that did not wait: a use after free (sanitizers)
    flags_->ended = true;
  }

 private:
  Flags* flags_;
  int last_ = 0;
};

// A disconnect, or the receiver's destruction, on one thread returns only after the
// receiver's slot that another thread was running has returned.
TEST(SigslotTest, ADisconnectFromAnotherThreadWaitsForTheReceiversRunningSlot) {
  struct Case {
    const char* name;
    std::function<void(Signal&, std::unique_ptr<HeldReceiver>&)> drop;
  };
  const std::vector<Case> cases = {
      {"disconnect", [](Signal& s, auto& r) { s.disconnect(r.get()); }},
      {"disconnect_all", [](Signal& s, auto&) { s.disconnect_all(); }},
      {"receiver destroyed", [](Signal&, auto& r) { r.reset(); }},
  };
  for (const auto& c : cases) {
    Signal signal;
    HeldReceiver::Flags flags;
    auto receiver = std::make_unique<HeldReceiver>(&flags);
    signal.connect(receiver.get(), &HeldReceiver::OnValue);
    std::thread emitter([&] { signal(7); });
    while (!flags.entered.load()) std::this_thread::yield();

    std::atomic<pid_t> dropper_id{0};
    std::atomic<bool> returned{false};
    bool slot_ended_first = false;
    std::thread dropper([&] {
      dropper_id = CurrentThreadId();
      c.drop(signal, receiver);
      // Read before the slot is released, unless the drop waited for it.
      slot_ended_first = flags.ended.load();
      returned = true;
    });
    // Released once the dropper has returned (the fault) or sleeps in its wait.
    while (dropper_id.load() == 0) std::this_thread::yield();
    while (!returned.load() && !IsAsleep(dropper_id.load())) std::this_thread::yield();
    flags.released = true;
    dropper.join();
    emitter.join();
    EXPECT_TRUE(slot_ended_first) << c.name;
    EXPECT_EQ(signal.connection_count(), 0u) << c.name;
  }
}

// Two slots running on two threads, each dropping the other's receiver, would wait for
// each other for ever; from within a slot a disconnect does not wait.
TEST(SigslotTest, SlotsOnTwoThreadsMayDisconnectEachOthersReceivers) {
  struct Dropper : sigslot::has_slots<> {
    void OnValue(int) {
      ++*inside;
      while (inside->load() < 2) std::this_thread::yield();
      signal->disconnect(other);
    }
    Signal* signal = nullptr;
    Dropper* other = nullptr;
    std::atomic<int>* inside = nullptr;
  };
  Signal first_signal, second_signal;
  Dropper a, b;
  std::atomic<int> inside{0};
  a.signal = &second_signal;
  a.other = &b;
  b.signal = &first_signal;
  b.other = &a;
  a.inside = b.inside = &inside;
  first_signal.connect(&a, &Dropper::OnValue);
  second_signal.connect(&b, &Dropper::OnValue);
  std::atomic<int> done{0};
  std::thread one([&] {
    first_signal(1);
    ++done;
  });
  std::thread two([&] {
    second_signal(2);
    ++done;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (done.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done.load() < 2) {
    // Deadlocked threads cannot be joined.
    ADD_FAILURE() << "the two disconnects wait for each other";
    std::abort();
  }
  one.join();
  two.join();
  EXPECT_TRUE(first_signal.is_empty());
  EXPECT_TRUE(second_signal.is_empty());
}

}  // namespace
