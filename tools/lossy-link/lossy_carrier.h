#pragma once

// One direction of a transport's carrier sends through a lossy link: what the
// carrier-send thread hands over goes through the link, and DeliverDue passes what is
// due to the other side's transport as bytes arriving on its carrier. The owner calls
// DeliverDue as its clock moves (the test thread on a manual clock). mu_ guards the
// link; the transport is called outside it.

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/io/faketcp/io_faketcp_socket.h"
#include "tools/lossy-link/lossy_link.h"

namespace lossylink {

class LossyCarrier : public duv::IoESender {
 public:
  // Where delivered datagrams go: the transport type, the carrier session they arrive
  // on at the other side, and the source address they come from.
  struct Destination {
    int type = duv::kFakeTcpRudp;
    duv::IoSession* carrier = nullptr;
    sockaddr_storage from{};
  };

  LossyCarrier(LinkModel model, uint64_t seed, std::function<int64_t()> clock,
               Destination to);

  bool Send(uint32_t idSession, duv::OutBuffer* buffer, int channel) override;
  // Passes every datagram due by now to the destination; returns how many.
  size_t DeliverDue();
  std::optional<int64_t> NextDueMs();
  LinkStats stats();

 private:
  std::function<int64_t()> clock_;
  const Destination to_;
  std::mutex mu_;
  LossyLink link_;                               // guarded by mu_
  std::vector<std::vector<uint8_t>> delivered_;  // guarded by mu_: filled by the link
};

}  // namespace lossylink
