/*
 * Puts outgoing buffers through a simulated link and, when the owner asks, feeds those that are
 * due to the other side's transport.
 */
#include "tools/lossy-link/lossy_carrier.h"

namespace lossylink {

LossyCarrier::LossyCarrier(LinkModel model, uint64_t seed, std::function<int64_t()> clock,
                           Destination to)
    : clock_(std::move(clock)), to_(to), link_(model, seed) {
  // Runs inside link_.DeliverDue with mu_ already held, so it must not lock. The bytes are copied
  // because the link's own go away after the call.
  link_.set_receiver(
      [this](const uint8_t* data, size_t length) { delivered_.emplace_back(data, data + length); });
}

bool LossyCarrier::Send(uint32_t, duv::OutBuffer* buffer, int) {
  // Nothing to send counts as success, and so does a datagram the link drops.
  if (!buffer || buffer->GetSize() <= 0) return true;
  const int64_t now = clock_();
  std::lock_guard<std::mutex> g(mu_);
  link_.Send(buffer->GetData(), static_cast<size_t>(buffer->GetSize()), now);
  return true;
}

size_t LossyCarrier::DeliverDue() {
  const int64_t now = clock_();
  std::vector<std::vector<uint8_t>> due;
  {
    std::lock_guard<std::mutex> g(mu_);
    link_.DeliverDue(now);
    due.swap(delivered_);
  }
  // With mu_ released, a transport that answers through Send at once does not deadlock.
  for (const auto& d : due) {
    duv::fakeTcpOnReceiveFrom(to_.type, to_.carrier, d.data(), static_cast<int>(d.size()),
                              &to_.from);
  }
  return due.size();
}

std::optional<int64_t> LossyCarrier::NextDueMs() {
  std::lock_guard<std::mutex> g(mu_);
  return link_.NextDueMs();
}

LinkStats LossyCarrier::stats() {
  std::lock_guard<std::mutex> g(mu_);
  return link_.stats();
}

}  // namespace lossylink
