#pragma once

// Round-trip time and loss towards UDP echo endpoints: numbered probes that carry
// their own send time go out every 50 ms per task and come back unchanged from every
// endpoint that speaks the probe format.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_event.h"
#include "engine/base/duv_socketaddress.h"
#include "engine/base/duv_thread.h"
#include "engine/io/speed/io_speed_tasks.h"

namespace duv {

class IoESharedServices;

struct IoESpeedManagerOptions {
  // Monotonic microseconds; the manager's only time source.
  std::function<std::uint64_t()> now_us;
  bool open_ipv6 = true;  // tests close the IPv6 side
};

// The engine's speed measurement. Owns an IPv4 and an IPv6 datagram socket and two
// threads ("IoESpeedManager Send Thread", "IoESpeedManager Recv Thread") around the
// measurement itself (IoESpeedTasks); callers' threads and both workers share it under
// lock_. Callbacks run on the receive thread outside lock_. Tasks still listed at Stop
// are dropped unreported; starts are refused while a stop is under way.
class IoESpeedManager : public RunnableEx {
 public:
  static constexpr int kSendThreadTag = 100;
  static constexpr int kRecvThreadTag = 101;
  static constexpr std::uint32_t kProbeSpacingMs = IoESpeedTasks::kProbeSpacingMs;
  static constexpr std::uint32_t kCycleCloseMs = IoESpeedTasks::kCycleCloseMs;
  static constexpr int kProbeHeader = IoESpeedTasks::kProbeHeader;
  static constexpr int kProbeBuffer = IoESpeedTasks::kProbeBuffer;
  static constexpr int kMaxExtra = IoESpeedTasks::kMaxExtra;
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
  std::uint64_t NowUs() const;
  bool Start();
  int AddTask(IoESpeedTasks::Mode mode, IoESpeedSink* sink, const SpeedTarget* targets, int count,
              int packets, int extra);
  bool SendPending();
  bool ServeSockets();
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
  Event sendEvent_{false, false};
  Event recvEvent_{false, false};
  int count4_ = 0;
  int count6_ = 0;
  IoESpeedTasks tasks_;
  std::atomic<std::uint64_t> replies_{0};
};

}  // namespace duv
