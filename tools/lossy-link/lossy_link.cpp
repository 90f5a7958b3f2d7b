/*
 * Simulates a datagram link without a clock or thread of its own. Send draws each datagram's fate
 * from the seeded generator and queues the survivors by due time; DeliverDue later empties the
 * queue up to the time it is given. The caller must call it for anything to arrive.
 */
#include "tools/lossy-link/lossy_link.h"

#include <utility>

namespace lossylink {

uint64_t LinkRandom::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

LossyLink::LossyLink(LinkModel model, uint64_t seed, Receiver receiver)
    : model_(model), random_(seed), receiver_(std::move(receiver)) {}

void LossyLink::Trace(const std::string& entry) {
  if (!tracing_) return;
  if (!trace_.empty()) trace_ += ' ';
  trace_ += entry;
}

void LossyLink::Send(const uint8_t* data, size_t length, int64_t now_ms) {
  const uint64_t number = next_number_++;
  ++stats_.sent;
  // Every draw happens for every datagram, so one decision never shifts the others.
  const bool drop = random_.Chance(model_.loss);
  const bool hold = random_.Chance(model_.reorder);
  const bool copy = random_.Chance(model_.duplicate);
  const int64_t jitter = random_.Upto(model_.jitter_ms);
  const int64_t copy_jitter = random_.Upto(model_.jitter_ms);
  if (drop) {
    ++stats_.dropped;
    Trace("-" + std::to_string(number));
    return;
  }
  int64_t due = now_ms + model_.delay_ms + jitter;
  if (hold) {
    ++stats_.reordered;
    // At least 1 ms is added, so a held datagram falls behind one sent at the same moment with
    // equal jitter.
    due += model_.reorder_hold_ms > 0 ? model_.reorder_hold_ms : 1;
  }
  std::vector<uint8_t> bytes(data, data + length);
  if (copy) {
    ++stats_.duplicated;
    // The copy is never due before the original: sent at 100 with delay 20, jitter 3 and copy
    // jitter 2, they are due at 123 and 125.
    queue_.push(Pending{due + copy_jitter, next_order_++, number, bytes});
  }
  queue_.push(Pending{due, next_order_++, number, std::move(bytes)});
}

size_t LossyLink::DeliverDue(int64_t now_ms) {
  size_t count = 0;
  while (!queue_.empty() && queue_.top().due_ms <= now_ms) {
    // Taken off before the receiver runs: it may send on this link.
    Pending item = std::move(const_cast<Pending&>(queue_.top()));
    // The move above emptied only the bytes; due_ms and order, which the heap compares, are still
    // intact.
    queue_.pop();
    ++count;
    ++stats_.delivered;
    stats_.bytes_delivered += item.bytes.size();
    Trace(std::to_string(item.number));
    if (receiver_) receiver_(item.bytes.data(), item.bytes.size());
  }
  return count;
}

std::optional<int64_t> LossyLink::NextDueMs() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.top().due_ms;
}

}  // namespace lossylink
