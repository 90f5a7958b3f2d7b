// Two PseudoTcp instances on a manual millisecond clock: each side's packets wait in an
// outbox until the test hands them over, one by one or through the seeded lossy link.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "engine/io/pseudotcp/pseudotcp.h"
#include "tools/lossy-link/lossy_link.h"

namespace duv::pseudotcp_test {

using Bytes = std::vector<char>;

// The test's own view of a segment, read and written without the code under test.
struct Wire {
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint16_t window = 0;
  std::uint32_t conv = 0;
  std::uint32_t seq = 0;
  std::uint32_t ack = 0;
  std::uint32_t ts = 0;
  std::uint32_t echo = 0;
  Bytes data;
};

inline std::uint32_t Be32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(p[i]);
  return v;
}

inline Wire Decode(const Bytes& b) {
  Wire w;
  w.kind = static_cast<std::uint8_t>(b[0]);
  w.flags = static_cast<std::uint8_t>(b[1]);
  w.window = static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[2]) << 8 | static_cast<std::uint8_t>(b[3]));
  w.conv = Be32(&b[4]);
  w.seq = Be32(&b[8]);
  w.ack = Be32(&b[12]);
  w.ts = Be32(&b[16]);
  w.echo = Be32(&b[20]);
  w.data.assign(b.begin() + 24, b.end());
  return w;
}

inline Bytes Encode(const Wire& w) {
  Bytes b;
  auto put32 = [&b](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  b.push_back(static_cast<char>(w.kind));
  b.push_back(static_cast<char>(w.flags));
  b.push_back(static_cast<char>(w.window >> 8));
  b.push_back(static_cast<char>(w.window));
  put32(w.conv);
  put32(w.seq);
  put32(w.ack);
  put32(w.ts);
  put32(w.echo);
  b.insert(b.end(), w.data.begin(), w.data.end());
  return b;
}

inline bool SeqBefore(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

class Side;
bool Hand(Side& to, const Bytes& packet);

// One end: the owner of a PseudoTcp that pushes `source` as the window allows and
// reads whatever arrives.
class Side : public IPseudoTcpNotify {
 public:
  Side(std::uint32_t conversation, const std::uint32_t* now)
      : tcp(this, conversation, [now] { return *now; }), now_(now) {}

  void OnOpened(PseudoTcp*) override {
    opened = true;
    opened_at = *now_;
    Push();
  }
  void OnReadable(PseudoTcp*) override {
    if (auto_read) Drain();
  }
  void OnWritable(PseudoTcp*) override { Push(); }
  void OnClosed(PseudoTcp*, std::uint32_t error) override { closed = error; }
  WriteResult WritePacket(PseudoTcp*, const char* buffer, std::size_t len) override {
    if (carrier) {
      const WriteResult result = carrier(len);
      if (result != WR_SUCCESS) return result;
    }
    outbox.emplace_back(buffer, buffer + len);
    return WR_SUCCESS;
  }

  void Push() {
    while (source && sent < source->size()) {
      const int n = tcp.Send(source->data() + sent, source->size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  void Drain() {
    char buffer[8192];
    int n;
    while ((n = tcp.Recv(buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + n);
  }
  // Hands the oldest waiting packet over; false when there is none.
  std::optional<Bytes> Take() {
    if (outbox.empty()) return std::nullopt;
    Bytes b = std::move(outbox.front());
    outbox.pop_front();
    return b;
  }

  PseudoTcp tcp;
  std::deque<Bytes> outbox;
  std::function<WriteResult(std::size_t)> carrier;  // empty: every packet goes
  bool opened = false;
  std::optional<std::uint32_t> opened_at;
  std::optional<std::uint32_t> closed;
  bool auto_read = true;
  const Bytes* source = nullptr;
  std::size_t sent = 0;
  Bytes received;

 private:
  const std::uint32_t* now_;
};

// Hands a packet to a side as its transport would: a first connect message, which names
// no conversation yet, reaches the side it was sent to.
inline bool Hand(Side& to, const Bytes& packet) {
  const bool unbound = packet.size() >= 8 && Be32(&packet[4]) == 0xFFFFFFFFu;
  return to.tcp.NotifyPacket(packet.data(), packet.size(), unbound, to.tcp.conversation());
}

struct LinkModel {
  double loss = 0;
  double reorder = 0;
  double duplicate = 0;
  std::uint32_t delay_ms = 10;
  std::uint32_t seed = 1;
};

// Joins two sides with the seeded lossy link, one per direction (a held-back packet
// waits three more delays), and drives both sides' clocks from GetClockDelay.
class Link {
 public:
  // Sees every packet a side sends before the link does, with its number among that
  // side's packets (from 0), and says how many copies the link takes: 0 for a scripted
  // loss, 2 for a duplicate. It may also damage the packet.
  using Script = std::function<int(std::size_t index, Bytes& packet)>;

  Link(Side& a, Side& b, std::uint32_t* now, LinkModel model)
      : sides_{&a, &b},
        now_(now),
        links_{lossylink::LossyLink(Convert(model), model.seed, [&b](const std::uint8_t* p, std::size_t n) {
                 Hand(b, Bytes(p, p + n));
               }),
               lossylink::LossyLink(Convert(model), model.seed + 1000, [&a](const std::uint8_t* p, std::size_t n) {
                 Hand(a, Bytes(p, p + n));
               })} {}

  // Runs until done() holds or `limit_ms` of clock time have passed; returns done().
  bool RunUntil(const std::function<bool()>& done, std::uint64_t limit_ms) {
    std::uint64_t elapsed = 0;
    for (;;) {
      do {
        Collect();
      } while (links_[0].DeliverDue(clock_) + links_[1].DeliverDue(clock_) > 0);
      for (Side* side : sides_) {
        std::int32_t delay = 0;
        if (side->tcp.GetClockDelay(*now_, &delay) && delay <= 0) side->tcp.NotifyTimer(*now_);
      }
      Collect();
      if (done()) return true;
      std::int64_t step = 60000;
      for (const auto& link : links_) {
        if (auto due = link.NextDueMs()) step = std::min(step, *due - clock_);
      }
      for (Side* side : sides_) {
        std::int32_t delay = 0;
        if (side->tcp.GetClockDelay(*now_, &delay)) step = std::min<std::int64_t>(step, delay);
      }
      step = std::max<std::int64_t>(step, 1);
      elapsed += static_cast<std::uint64_t>(step);
      if (elapsed > limit_ms) return false;
      *now_ += static_cast<std::uint32_t>(step);
      clock_ += step;
    }
  }

  void set_script(int side, Script script) { scripts_[side] = std::move(script); }

  std::uint64_t retransmits(int side) const { return retransmits_[side]; }
  std::uint64_t dropped() const { return links_[0].stats().dropped + links_[1].stats().dropped; }

 private:
  static lossylink::LinkModel Convert(const LinkModel& m) {
    lossylink::LinkModel out;
    out.loss = m.loss;
    out.reorder = m.reorder;
    out.duplicate = m.duplicate;
    out.delay_ms = m.delay_ms;
    out.reorder_hold_ms = 3 * m.delay_ms;
    return out;
  }
  void Collect() {
    for (int from = 0; from < 2; ++from) {
      while (auto bytes = sides_[from]->Take()) {
        const std::size_t index = taken_[from]++;
        const int copies = scripts_[from] ? scripts_[from](index, *bytes) : 1;
        if (copies == 0) continue;
        CountRetransmit(from, *bytes);
        for (int i = 0; i < copies; ++i) {
          links_[from].Send(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), clock_);
        }
      }
    }
  }
  void CountRetransmit(int from, const Bytes& bytes) {
    const Wire w = Decode(bytes);
    if (w.flags != 0 || w.data.empty()) return;
    const std::uint32_t end = w.seq + static_cast<std::uint32_t>(w.data.size());
    if (started_[from] && SeqBefore(w.seq, sent_end_[from])) ++retransmits_[from];
    if (!started_[from] || SeqBefore(sent_end_[from], end)) sent_end_[from] = end;
    started_[from] = true;
  }

  Side* sides_[2];
  std::uint32_t* now_;
  std::int64_t clock_ = 0;  // the links' own time, moved with *now_
  lossylink::LossyLink links_[2];
  Script scripts_[2];
  std::size_t taken_[2] = {0, 0};
  std::uint64_t retransmits_[2] = {0, 0};
  bool started_[2] = {false, false};
  std::uint32_t sent_end_[2] = {0, 0};
};

inline Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<char>(rng());
  return b;
}

}  // namespace duv::pseudotcp_test
