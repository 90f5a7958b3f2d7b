#pragma once

// The measurement itself, without sockets, threads or clock of its own: the tasks, the
// probes due as time passes, the replies that fill their slots and the cycles closed into
// statistics. IoESpeedManager runs it under its lock with its sockets and threads; tests
// and fuzzers drive it on a manual clock.
// Not locked: the owner's lock guards it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "engine/base/duv_socketaddress.h"

namespace duv {

// A target as callers give it: an IP literal or host name and a port.
struct SpeedTarget {
  char host[256];
  std::uint16_t port;
};

// The result form of a target: the target record continued by its statistics.
struct SpeedTargetResult {
  char host[256];
  std::uint16_t port;
  std::int32_t sent;
  std::int32_t lost;
  double longest;   // ms
  double shortest;  // ms; 0 when nothing came back
  double average;   // ms; -1 when nothing came back
  double score;     // lower is better
};
static_assert(sizeof(SpeedTargetResult) == 304);

// Receives the statistics of a one-cycle measurement, on the receive thread.
class IoESpeedSink {
 public:
  virtual void OnSpeedResult(int taskId, const SpeedTargetResult* best,
                             const SpeedTargetResult* results, int count) = 0;

 protected:
  virtual ~IoESpeedSink() = default;
};

class IoESpeedTasks {
 public:
  static constexpr std::uint32_t kProbeSpacingMs = 50;
  static constexpr std::uint32_t kCycleCloseMs = 300;
  static constexpr int kProbeHeader = 32;
  static constexpr int kProbeBuffer = 512;
  static constexpr int kMaxExtra = kProbeBuffer - kProbeHeader;

  enum Mode : int { kOneCycle = 0, kRepeating = 1 };

  struct Target {
    SpeedTargetResult result{};
    SocketAddress address;
    int family = 0;
    std::vector<std::uint64_t> slots;  // round trip per probe, us; 0 = no answer
  };
  // A finished one-cycle task's statistics, for its sink.
  struct Report {
    int taskId = 0;
    IoESpeedSink* sink = nullptr;
    std::vector<SpeedTargetResult> results;
  };
  // Puts one probe on the wire to a target.
  using Send = std::function<void(const Target& to, const std::uint8_t* probe, std::size_t length)>;

  // A target of the caller's record with `packets` empty slots; its address is the
  // record's host (unresolved while it is a host name).
  static Target MakeTarget(const SpeedTarget& record, int packets);

  // A new task of the given targets (at least one); its id. Ids count up from 0.
  int Add(Mode mode, IoESpeedSink* sink, std::list<Target> targets, int packets, int extra);
  // Removes a task; its targets go to `removed`. False when there is no such task.
  bool Remove(int taskId, std::list<Target>* removed);
  bool empty() const { return tasks_.empty(); }
  // Drops every task; ids go on counting.
  void clear() { tasks_.clear(); }
  // The last finished cycle of a repeating task with its one target; false otherwise.
  bool Result(int taskId, SpeedTargetResult* out) const;

  // Sends the probes due at `nowUs`: one per task whose spacing has passed, to each of its
  // targets.
  void SendDue(std::uint64_t nowUs, const Send& send);
  // A datagram that came back from `from`; the number of slots it filled. A reply fills a
  // slot only when it names a probe this cycle sent, carries that probe's send time and the
  // slot has no answer yet: a duplicate keeps the first round trip.
  int TakeReply(const std::uint8_t* data, std::size_t length, const SocketAddress& from, std::uint64_t nowUs);
  // Ends the cycles whose last probe left more than 300 ms ago.
  void CloseCycles(std::uint64_t nowUs, std::vector<Report>* reports);
  // Hands each report to its sink with its best (lowest score, first of equals) result.
  static void Deliver(const std::vector<Report>& reports);

 private:
  struct Task {
    bool finished = false;
    Mode mode = kOneCycle;
    int packets = 0;
    int extra = 0;
    int sent = 0;
    std::uint64_t lastSendMs = 0;
    std::uint64_t timeOutMs = 0;  // when the cycle's last probe left; 0 while it runs
    // The send time each probe of the running cycle carried: a reply counts for a probe only
    // when it carries that probe's own time back.
    std::vector<std::uint64_t> sentUs;
    int id = 0;
    IoESpeedSink* sink = nullptr;
    std::list<Target> targets;
  };

  int lastTaskId_ = -1;
  std::list<Task> tasks_;
};

}  // namespace duv
