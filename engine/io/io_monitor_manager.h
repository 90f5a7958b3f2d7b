#pragma once

#include <cstdint>
#include <map>

#include "engine/io/io_base.h"
#include "engine/io/io_contracts.h"

namespace duv {

// What the traffic queries report. Rates are megabits (2^20 bits) per second;
// a rate over no elapsed time is 0.
struct IoETrafficFigures {
  int64_t startTime = 0;  // the session's monitoring start, monotonic ms
  int64_t reserved1 = 0;  // left as the caller set them
  int64_t reserved2 = 0;
  double sendRate = 0;  // the session, since its previous query
  double recvRate = 0;
  double avgSendRate = 0;  // the session, since its first byte each way
  double avgRecvRate = 0;
  int64_t totalSent = 0;  // the engine, bytes
  int64_t totalReceived = 0;
  double engineSendRate = 0;  // the engine, since the previous whole-engine query
  double engineRecvRate = 0;
  double engineAvgSendRate = 0;  // the engine, since its first byte each way
  double engineAvgRecvRate = 0;
};

// Megabits per second of `bytes` over `elapsedMs`; 0 when no time has passed.
double IoTrafficRate(int64_t bytes, int64_t elapsedMs);

// Counts the bytes of the sessions whose trace bit 0 is set, and the engine's.
// Called from every sending and receiving thread; lock_ guards everything.
class IoEMonitorManager : public IoETrafficMonitor {
 public:
  explicit IoEMonitorManager(IoESharedServices* shared) : shared_(shared) {}

  bool StartMonitor(uint32_t idSession) override;
  void StopMonitor(uint32_t idSession) override;
  void CountSent(uint32_t idSession, int length) override;
  void CountReceived(uint32_t idSession, int length) override;
  bool QuerySession(uint32_t idSession, IoETrafficFigures* out);
  bool QueryTotals(IoETrafficFigures* out);
  // Forgets the sessions; the engine's counts stay.
  void Stop();

 private:
  struct Direction {
    int64_t firstTime = 0;
    int64_t atQuery = 0;
    int64_t count = 0;
  };
  struct SessionRecord {
    int64_t startTime = 0;
    int64_t queryTime = 0;
    Direction sent, received;
  };
  void Count(uint32_t idSession, int length, bool sent);

  IoESharedServices* shared_;
  CriticalSection lock_;
  bool started_ = false;
  int64_t engineQueryTime_ = 0;
  Direction engineSent_, engineReceived_;
  int64_t sentTotal_ = 0;
  int64_t receivedTotal_ = 0;
  std::map<uint32_t, SessionRecord> sessions_;
};

}  // namespace duv
