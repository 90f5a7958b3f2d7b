#pragma once

// A seeded lossy datagram link for transport tests and benchmarks: every datagram
// handed to Send is dropped, held back (reordered), copied or delayed as the model
// says, and leaves through the receiver once its due time has come. Time is passed
// in by the caller (a manual clock in tests, the real one in benchmarks), so the
// same seed and the same calls always give the same trace.
// Not locked: one thread drives a link, or the owner serialises the calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <vector>

namespace lossylink {

struct LinkModel {
  double loss = 0.0;       // probability that a datagram is dropped
  double reorder = 0.0;    // probability that a datagram is held back behind later ones
  double duplicate = 0.0;  // probability that a datagram arrives twice
  int64_t delay_ms = 0;    // one-way delay of every datagram
  int64_t jitter_ms = 0;   // extra delay, uniform in [0, jitter_ms]
  int64_t reorder_hold_ms = 5;  // extra delay of a held-back datagram
};

struct LinkStats {
  uint64_t sent = 0;
  uint64_t dropped = 0;
  uint64_t reordered = 0;
  uint64_t duplicated = 0;
  uint64_t delivered = 0;
  uint64_t bytes_delivered = 0;
};

// splitmix64: small, fast and the same on every platform and standard library.
class LinkRandom {
 public:
  explicit LinkRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return p > 0.0 && Unit() < p; }
  // Uniform in [0, n].
  int64_t Upto(int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(Next() % (static_cast<uint64_t>(n) + 1)); }

 private:
  uint64_t state_;
};

class LossyLink {
 public:
  using Receiver = std::function<void(const uint8_t* data, size_t length)>;

  LossyLink(LinkModel model, uint64_t seed, Receiver receiver = {});

  void set_receiver(Receiver receiver) { receiver_ = std::move(receiver); }
  const LinkModel& model() const { return model_; }
  void set_model(const LinkModel& model) { model_ = model; }

  // Takes one datagram at now_ms; it leaves through DeliverDue.
  void Send(const uint8_t* data, size_t length, int64_t now_ms);
  // Hands every datagram due at or before now_ms to the receiver, earliest first (equal
  // times in sending order). The receiver may send on this link again; what it sends
  // is due no earlier than now_ms + delay. Returns the number delivered.
  size_t DeliverDue(int64_t now_ms);
  // Due time of the next datagram; none when the link is empty.
  std::optional<int64_t> NextDueMs() const;
  bool Empty() const { return queue_.empty(); }
  size_t InFlight() const { return queue_.size(); }

  const LinkStats& stats() const { return stats_; }

  // The trace: one entry per datagram event, in the order they happen, blank separated:
  // "-N" datagram N (numbered from 0 by Send) dropped, "N" datagram N delivered
  // (twice for a copy). Off until enabled.
  void EnableTrace(bool on) { tracing_ = on; }
  const std::string& trace() const { return trace_; }

 private:
  struct Pending {
    int64_t due_ms;
    uint64_t order;  // breaks ties in sending order
    uint64_t number;
    std::vector<uint8_t> bytes;
  };
  struct Later {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.due_ms != b.due_ms ? a.due_ms > b.due_ms : a.order > b.order;
    }
  };
  void Trace(const std::string& entry);

  LinkModel model_;
  LinkRandom random_;
  Receiver receiver_;
  std::priority_queue<Pending, std::vector<Pending>, Later> queue_;
  uint64_t next_number_ = 0;
  uint64_t next_order_ = 0;
  LinkStats stats_;
  bool tracing_ = false;
  std::string trace_;
};

}  // namespace lossylink
