#pragma once

// A loopback UDP relay that applies a link model in both directions, for tests and
// benchmarks over real sockets. Datagrams sent to front_port() go on to the target
// from back_port(); the target's answers to back_port() go back from front_port() to
// whoever last sent to the front. Time is the real monotonic clock. The relay thread
// owns the sockets and both links; Stop (or the destructor) joins it.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "tools/lossy-link/lossy_link.h"

namespace lossylink {

class LossyUdpRelay {
 public:
  // Binds both sides on 127.0.0.1 with ephemeral ports; `seed` seeds the forward link
  // and seed + 1 the return link.
  LossyUdpRelay(LinkModel model, uint64_t seed, uint16_t targetPort);
  ~LossyUdpRelay();
  LossyUdpRelay(const LossyUdpRelay&) = delete;
  LossyUdpRelay& operator=(const LossyUdpRelay&) = delete;

  bool ok() const { return front_ >= 0 && back_ >= 0; }
  uint16_t front_port() const { return front_port_; }
  uint16_t back_port() const { return back_port_; }
  void Stop();
  // Totals of both directions; read after Stop.
  LinkStats forward_stats() const { return forward_stats_; }
  LinkStats return_stats() const { return return_stats_; }

 private:
  void Run(LinkModel model, uint64_t seed);

  int front_ = -1;
  int back_ = -1;
  int wake_ = -1;
  uint16_t front_port_ = 0;
  uint16_t back_port_ = 0;
  sockaddr_in target_{};
  std::atomic<bool> stop_{false};
  LinkStats forward_stats_;
  LinkStats return_stats_;
  std::thread thread_;
};

}  // namespace lossylink
