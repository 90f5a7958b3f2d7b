#pragma once

// Round-trip time and loss towards UDP echo endpoints: numbered probes that carry
// their own send time go out every 50 ms per task and come back unchanged from every
// endpoint that speaks the probe format.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_event.h"
#include "engine/base/duv_socketaddress.h"
#include "engine/base/duv_thread.h"

namespace duv {

class IoESharedServices;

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

struct IoESpeedManagerOptions {
  // Monotonic microseconds; the manager's only time source.
  std::function<std::uint64_t()> now_us;
  bool open_ipv6 = true;  // tests close the IPv6 side
};

// The engine's speed measurement. Owns an IPv4 and an IPv6 datagram socket and two
// threads ("IoESpeedManager Send Thread", "IoESpeedManager Recv Thread"); callers'
// threads and both workers share the task list under lock_. Callbacks run on the
// receive thread outside lock_. Tasks still listed at Stop are dropped unreported;
// starts are refused while a stop is under way.
class IoESpeedManager : public RunnableEx {
 public:
  static constexpr int kSendThreadTag = 100;
  static constexpr int kRecvThreadTag = 101;
  static constexpr std::uint32_t kProbeSpacingMs = 50;
  static constexpr std::uint32_t kCycleCloseMs = 300;
  static constexpr int kProbeHeader = 32;
  static constexpr int kProbeBuffer = 512;
  static constexpr int kMaxExtra = kProbeBuffer - kProbeHeader;
  static constexpr int kProbePackets = 5;
  static constexpr int kProbeExtra = 100;

  using Options = IoESpeedManagerOptions;

  explicit IoESpeedManager(IoESharedServices* shared, Options options = {});
  ~IoESpeedManager() override;
  IoESpeedManager(const IoESpeedManager&) = delete;
  IoESpeedManager& operator=(const IoESpeedManager&) = delete;

  // Task id, or -1 when the manager cannot start, a count is out of range or no
  // target is usable.
  int StartMeasure(IoESpeedSink* sink, const SpeedTarget* targets, int count, int packets,
                   int extra);
  int StartProbe(const SpeedTarget& target);
  // 0 with the last finished cycle of a StartProbe task (zeros before the first);
  // -1 for any other task or a null output.
  int GetResult(int taskId, SpeedTargetResult* out);
  int StopMeasure(int taskId);
  void Stop();

  bool IsRunning();
  bool HasSocket(int family);
  // The local port of a family's socket (0 when absent), for tests that answer probes.
  std::uint16_t LocalPort(int family);
  // Replies that filled a slot so far, for tests that pace a manual clock.
  std::uint64_t RepliesTaken() const { return replies_.load(); }

  void Run(ThreadRecord* record) override;

 private:
  struct Target {
    SpeedTargetResult result{};
    SocketAddress address;
    int family = 0;
    std::vector<std::uint64_t> slots;  // round trip per probe, us; 0 = no answer
  };
  struct Task {
    bool finished = false;
    int mode = 0;  // 0 one cycle with a callback, 1 repeating
    int packets = 0;
    int extra = 0;
    int sent = 0;
    std::uint64_t lastSendMs = 0;
    std::uint64_t timeOutMs = 0;     // when the cycle's last probe left; 0 while it runs
    std::uint64_t cycleStartUs = 0;  // replies sent before this belong to an older cycle
    int id = 0;
    IoESpeedSink* sink = nullptr;
    std::list<Target> targets;
  };
  struct Report {
    int taskId;
    IoESpeedSink* sink;
    std::vector<SpeedTargetResult> results;
  };

  std::uint64_t NowUs() const;
  bool Start();
  int AddTask(int mode, IoESpeedSink* sink, const SpeedTarget* targets, int count, int packets,
              int extra);
  bool SendPending();
  bool ServeSockets();
  void HandleReply(const std::uint8_t* data, int length, const SocketAddress& from,
                   std::uint64_t nowUs);
  void CloseCycles(std::uint64_t nowUs, std::vector<Report>* reports);
  int& CountOf(int family) { return family == AF_INET ? count4_ : count6_; }
  int SocketOf(int family) const { return family == AF_INET ? sock4_ : sock6_; }

  IoESharedServices* const shared_;
  const Options options_;
  ThreadGroup group_;
  CriticalSection lock_;
  bool running_ = false;
  bool stopping_ = false;  // from Stop's first step until its sockets are closed
  int sock4_ = -1;
  int sock6_ = -1;
  int lastTaskId_ = -1;
  Event sendEvent_{false, false};
  Event recvEvent_{false, false};
  int count4_ = 0;
  int count6_ = 0;
  std::list<Task> tasks_;
  std::atomic<std::uint64_t> replies_{0};
};

}  // namespace duv
