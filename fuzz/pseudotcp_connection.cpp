// Two pseudo-TCP connections on a manual clock, joined by two in-memory queues that the
// input drives: one side connects to a listener or both connect at once, streams go both
// ways, ends read or stop reading, close, change their packet size or meet a carrier that
// refuses packets, and the wire loses, repeats, reorders, holds back and alters packets.
// The clock starts where the input says (0 and the wrap included). No thread, socket or
// timer: the cores are fed and ticked as their socket does.
//
// Checked beyond the sanitizers:
// - what an end puts on the wire is a whole header, and a connect message goes whole;
// - the segments an end keeps to send are contiguous from its oldest unacknowledged byte,
//   and its out-of-order ranges lie beyond the next byte it expects;
// - while nothing but acknowledgement, window and timestamp fields was altered, each end
//   receives a prefix of the stream the other sent;
// - at the end the wire turns clean, both ends read and the clock runs: unless an end
//   closed, an acknowledgement was altered or an end was closed by the input, both ends
//   open and every byte sent arrives (a timer that never fires, or a handshake that
//   waits for ever, shows here).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "engine/io/pseudotcp/pseudotcp.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"

namespace {

using duv::IPseudoTcpNotify;
using duv::PseudoTcp;
using Bytes = std::vector<char>;

constexpr std::uint32_t kConversations[2] = {0x00300001, 0x00300002};
constexpr std::size_t kHeader = PseudoTcp::kHeaderSize;
// More on one queue than any step sends: beyond it the wire loses them.
constexpr std::size_t kMaxQueued = 512;
constexpr std::size_t kMaxStream = 64 * 1024;
// Enough clock for a segment's whole retransmission schedule (15 sends, time-out up to
// 60 s) and a handshake's (30 sends, 3 s).
constexpr std::uint32_t kFinishMs = 20 * 60 * 1000;
constexpr int kFinishSteps = 200000;
// Each round of delivery at the end takes one link delay.
constexpr std::uint32_t kLinkDelayMs = 10;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "pseudotcp_connection: %s\n", what);
  std::abort();
}

std::uint32_t Be32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(p[i]);
  return v;
}
void PutBe32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (24 - 8 * i));
}

// Byte i of a stream, different for each direction and position, so a byte delivered at
// the wrong place shows.
char StreamByte(int side, std::size_t i) { return static_cast<char>(i * 7 + (i >> 8) + side * 101); }

bool SeqLess(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

class End : public IPseudoTcpNotify {
 public:
  End(int side, const std::uint32_t* now) : side_(side), tcp(this, kConversations[side], [now] { return *now; }) {}

  void OnOpened(PseudoTcp*) override { opened = true; }
  void OnReadable(PseudoTcp*) override {
    if (reading) Drain();
  }
  void OnWritable(PseudoTcp*) override {}
  void OnClosed(PseudoTcp*, std::uint32_t) override { closed = true; }
  WriteResult WritePacket(PseudoTcp*, const char* buffer, std::size_t len) override {
    if (len < kHeader || len > PseudoTcp::kMaxPacket) Broken("sent a packet that is not a whole header");
    if ((buffer[1] & PseudoTcp::kFlagControl) && len - kHeader != PseudoTcp::kConnectMessageSize) {
      Broken("sent a connect message that is not whole");
    }
    if (refuse_above && len > *refuse_above) return refusal;
    if (outbox.size() < kMaxQueued) outbox.emplace_back(buffer, buffer + len);
    return WR_SUCCESS;
  }

  void Drain() {
    char buffer[4096];
    int n;
    while ((n = tcp.Recv(buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + n);
  }
  void Send(std::size_t n) {
    if (sent + n > kMaxStream) n = kMaxStream - sent;
    Bytes chunk(n);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = StreamByte(side_, sent + i);
    const int taken = tcp.Send(chunk.data(), chunk.size());
    if (taken > 0) sent += static_cast<std::size_t>(taken);
  }

  void CheckBookkeeping() const {
    std::uint32_t expect = tcp.snd_una();
    for (const auto& s : tcp.send_segments()) {
      if (s.seq != expect) Broken("send segments are not contiguous");
      if (s.control && s.len != PseudoTcp::kConnectMessageSize) Broken("a connect message was cut");
      expect += s.len;
    }
    if (expect - tcp.snd_una() != tcp.send_buffered()) Broken("send segments do not cover the send buffer");
    std::optional<std::uint32_t> previous_end;
    for (const auto& r : tcp.recv_ranges()) {
      if (r.len == 0 || !SeqLess(tcp.rcv_nxt(), r.seq)) Broken("a held range is not beyond rcv_nxt");
      if (previous_end && !SeqLess(*previous_end, r.seq)) Broken("held ranges overlap or touch");
      previous_end = r.seq + r.len;
    }
  }

  const int side_;
  PseudoTcp tcp;
  std::deque<Bytes> outbox;
  std::optional<std::size_t> refuse_above;
  WriteResult refusal = WR_SUCCESS;
  bool opened = false;
  bool closed = false;
  bool reading = true;
  std::size_t sent = 0;  // bytes of StreamByte(side_, ...) taken by Send
  Bytes received;
};

enum Op : std::uint8_t {
  kDeliver,
  kLose,
  kRepeat,
  kSwap,
  kHoldBack,
  kAlterField,
  kAlterByte,
  kClock,
  kSend,
  kRead,
  kStopReading,
  kClose,
  kPacketSize,
  kCarrier,
  kConnect,
  kOpCount,
};

class Harness {
 public:
  Harness(std::uint8_t setup, std::uint32_t start) : now_(start) {
    for (End* e : ends_) e->tcp.SetAdvisedMtu(setup & 2 ? 296 : 1006);
    a_.tcp.Connect();
    if (setup & 1) b_.tcp.Connect();  // both at once, as two peers that know each other
    Collect();
  }

  void Run(fuzzinput::Reader& in) {
    while (!in.done()) {
      const auto op = static_cast<Op>(in.u8() % kOpCount);
      const int side = in.u8() & 1;
      End& end = *ends_[side];
      std::deque<Bytes>& wire = wire_[side];  // packets on their way to `end`
      switch (op) {
        case kDeliver:
          if (!wire.empty()) {
            const Bytes p = std::move(wire.front());
            wire.pop_front();
            Hand(end, p);
          }
          break;
        case kLose:
          if (!wire.empty()) wire.pop_front();
          break;
        case kRepeat:
          if (!wire.empty() && wire.size() < kMaxQueued) wire.push_back(wire.front());
          break;
        case kSwap:
          if (wire.size() >= 2) std::swap(wire[0], wire[1]);
          break;
        case kHoldBack:
          if (!wire.empty()) {
            wire.push_back(std::move(wire.front()));
            wire.pop_front();
          }
          break;
        case kAlterField: AlterField(wire, in); break;
        case kAlterByte: {
          const std::uint16_t offset = in.u16();
          const std::uint8_t value = in.u8();
          if (!wire.empty()) {
            wire.front()[offset % wire.front().size()] = static_cast<char>(value);
            trusted_ = false;
          }
          break;
        }
        case kClock: Clock(in.u16()); break;
        case kSend: end.Send(in.u16() % 4097); break;
        case kRead:
          end.reading = true;
          end.Drain();
          break;
        case kStopReading: end.reading = false; break;
        case kClose:
          end.tcp.Close(in.u8() & 1);
          closed_by_input_ = true;
          break;
        case kPacketSize:
          // From the smallest size of the fallback table up: below it every byte costs a
          // packet and a run a few seconds (the unit tests cover such sizes).
          end.tcp.SetAdvisedMtu(296 + in.u16() % (PseudoTcp::kMaxPacket - 296 + 1));
          break;
        case kCarrier: {
          const std::uint8_t how = in.u8();
          const std::uint16_t above = in.u16();
          if (how % 3 == 0) {
            end.refuse_above.reset();
          } else {
            end.refuse_above = above;
            end.refusal = how % 3 == 1 ? IPseudoTcpNotify::WR_TOO_LARGE : IPseudoTcpNotify::WR_FAIL;
          }
          break;
        }
        case kConnect: end.tcp.Connect(); break;
        case kOpCount: break;
      }
      Collect();
      Check();
    }
  }

  void Finish() {
    for (End* e : ends_) {
      e->refuse_above.reset();
      e->reading = true;
      e->Drain();
    }
    Collect();
    std::uint32_t elapsed = 0;
    for (int step = 0; step < kFinishSteps && !Done() && elapsed < kFinishMs; ++step) {
      if (!wire_[0].empty() || !wire_[1].empty()) {
        // What is on the wire arrives; what the ends answer travels one delay, during
        // which their timers run (two ends both missing data answer each other's
        // acknowledgements until a resend gets through).
        std::deque<Bytes> arriving[2] = {std::move(wire_[0]), std::move(wire_[1])};
        wire_[0].clear();
        wire_[1].clear();
        for (int side = 0; side < 2; ++side) {
          for (const Bytes& p : arriving[side]) Hand(*ends_[side], p);
        }
        now_ += kLinkDelayMs;
        elapsed += kLinkDelayMs;
        Tick();
      } else {
        std::int32_t step_ms = 60000;
        for (End* e : ends_) {
          std::int32_t delay = 0;
          if (e->tcp.GetClockDelay(now_, &delay)) step_ms = std::min(step_ms, delay);
        }
        step_ms = std::max(step_ms, 1);
        now_ += static_cast<std::uint32_t>(step_ms);
        elapsed += static_cast<std::uint32_t>(step_ms);
        Tick();
      }
      Collect();
      // The bookkeeping walk costs a copy of every segment: at the end of the run, and
      // now and then on the way there.
      Check(step % 256 == 0);
    }
    Check(true);
    if (trusted_ && !acks_altered_ && !closed_by_input_ && !Done()) {
      Broken("the connection neither delivered everything nor closed");
    }
  }

 private:
  // A first connect message names no conversation yet: it reaches the end it was sent to,
  // as the transport hands it over.
  void Hand(End& to, const Bytes& p) {
    const bool unbound = p.size() >= 8 && Be32(&p[4]) == 0xFFFFFFFFu;
    to.tcp.NotifyPacket(p.data(), p.size(), unbound, to.tcp.conversation());
  }

  void AlterField(std::deque<Bytes>& wire, fuzzinput::Reader& in) {
    const std::uint8_t field = in.u8();
    const std::uint32_t value = in.u32();
    if (wire.empty() || wire.front().size() < kHeader) return;
    char* p = wire.front().data();
    switch (field % 4) {
      case 0:
        PutBe32(p + 12, value);
        acks_altered_ = true;
        break;
      case 1:
        p[2] = static_cast<char>(value >> 8);
        p[3] = static_cast<char>(value);
        break;
      case 2: PutBe32(p + 16, value); break;
      default: PutBe32(p + 20, value); break;
    }
  }

  void Clock(std::uint16_t ms) {
    now_ += ms;
    Tick();
  }
  void Tick() {
    for (End* e : ends_) {
      std::int32_t delay = 0;
      if (e->tcp.GetClockDelay(now_, &delay) && delay <= 0) e->tcp.NotifyTimer(now_);
    }
  }

  void Collect() {
    for (int from = 0; from < 2; ++from) {
      std::deque<Bytes>& wire = wire_[1 - from];
      while (!ends_[from]->outbox.empty()) {
        if (wire.size() < kMaxQueued) wire.push_back(std::move(ends_[from]->outbox.front()));
        ends_[from]->outbox.pop_front();
      }
    }
  }

  void Check(bool bookkeeping = true) {
    for (int side = 0; side < 2; ++side) {
      const End& to = *ends_[side];
      if (bookkeeping) to.CheckBookkeeping();
      if (!trusted_) continue;
      const End& from = *ends_[1 - side];
      if (to.received.size() > from.sent) Broken("received more than was sent");
      for (std::size_t& i = checked_[side]; i < to.received.size(); ++i) {
        if (to.received[i] != StreamByte(1 - side, i)) Broken("received bytes that were not sent there");
      }
    }
  }

  bool Done() const {
    if (a_.closed || b_.closed) return true;
    return a_.opened && b_.opened && a_.received.size() == b_.sent && b_.received.size() == a_.sent;
  }

  std::uint32_t now_;
  End a_{0, &now_};
  End b_{1, &now_};
  End* const ends_[2] = {&a_, &b_};
  std::deque<Bytes> wire_[2];  // wire_[i]: on the way to end i
  std::size_t checked_[2] = {0, 0};  // received bytes already compared
  bool trusted_ = true;
  bool acks_altered_ = false;
  bool closed_by_input_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzinput::Reader in(data, size);
  const std::uint8_t setup = in.u8();
  const std::uint32_t start = in.u32();
  Harness harness(setup, start);
  harness.Run(in);
  harness.Finish();
  return 0;
}
