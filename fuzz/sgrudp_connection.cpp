// Two SG-RUDP connections on a manual clock, joined by two in-memory queues that the
// input drives (see sgrudp_script.h): the handshake, messages, datagrams and
// acknowledgements both ways, with loss, repeats, reordering, altered and forged packets.
// No thread and no socket: the connection core is fed and ticked as its socket does.
//
// Checked beyond the sanitizers: whatever either end puts on the wire reads back within
// the format's limits; an end accepts and connects at most once per opening; and while
// nothing was forged or altered, each end receives a prefix of the messages the other
// sent, in order, and only datagrams the other sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/sgrudp/io_sgrudp_connection.h"
#include "engine/io/sgrudp/io_sgrudp_packet.h"
#include "fuzz/quiet_logs.h"
#include "fuzz/sgrudp_script.h"

namespace {

using namespace duv;
using namespace sgrudpscript;
using Bytes = std::vector<std::uint8_t>;
using Conn = IoESGRudpConnection;

constexpr std::uint32_t kIds[2] = {0x200001, 0x200002};
constexpr std::uint32_t kChannel = 7;
// More on one queue than any pass sends: beyond it the wire loses them.
constexpr std::size_t kMaxQueued = 4096;
constexpr int kFlushLimit = 20000;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "sgrudp_connection: %s\n", what);
  std::abort();
}

struct Counts : Conn::Events {
  int connected = 0;
  int accepted = 0;
  void OnConnected(int) override { ++connected; }
  void OnAccepted() override { ++accepted; }
};

// What an end puts on the wire reads back within the format's limits.
void CheckSent(const Bytes& d, std::uint32_t* lastSequence) {
  RudpHead h;
  if (!ReadRudpHead(d.data(), d.size(), &h)) Broken("sent a datagram that does not read back");
  const std::uint8_t* body = d.data() + h.bodyOffset;
  const std::size_t n = d.size() - h.bodyOffset;
  switch (h.type) {
    case kSGRudpAck: {
      RudpAckBody ack;
      if (!ReadRudpAckBody(body, n, &ack)) Broken("sent an acknowledgement body that does not read back");
      break;
    }
    case kSGRudpConnect: {
      RudpConnectBody connect;
      if (!ReadRudpConnectBody(body, n, &connect)) Broken("sent a connect body that does not read back");
      break;
    }
    case kSGRudpAccept: {
      RudpAcceptBody accept;
      if (!ReadRudpAcceptBody(body, n, &accept)) Broken("sent an accept body that does not read back");
      break;
    }
    case kSGRudpReset:
      break;
    default:
      if (n != h.payloadLength) Broken("sent a payload of another length than its header's");
      if (h.IsDatagram() ? n > kSGRudpMaxChannelDatagram : (n > kSGRudpMaxFragment || h.pkgCnt == 0))
        Broken("sent a packet beyond its limits");
      break;
  }
  if (h.type != kSGRudpAck && IsRudpSequence(h.sequence)) *lastSequence = h.sequence;
}

// Mostly up to 4 KiB, so an input sends many; now and then up to 64 KiB, which fills
// the window at once.
std::size_t MessageLength(std::uint16_t v) { return v < 0xF000 ? v % 4097 : (v - 0xF000u) * 16u; }

Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return out;
}

Bytes WithPrefix(std::uint16_t channel, const Bytes& data) {
  Bytes out;
  if (channel != kSGRudpNoChannel) {
    out.resize(kSGRudpPrefix);
    WriteRudpPrefix(channel, static_cast<std::uint32_t>(data.size()), out.data());
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A receive request's buffer, exactly its size and left unfilled, so a copy past its end
// is seen and a large one costs nothing until written.
struct Room {
  explicit Room(std::size_t n) : size(n), bytes(new std::uint8_t[n ? n : 1]) {}
  std::uint8_t* data() const { return bytes.get(); }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

class Harness {
 public:
  explicit Harness(std::uint8_t setup)
      : timeoutMs_(setup & kOwnTimeout ? 10000 : 0), probing_(setup & kProbing) {
    for (int e = 0; e < 2; ++e) {
      const std::string connId(kSGRudpConnIdLength, e == 0 ? 'a' : 'b');
      ends_[e] = std::make_unique<Conn>(kIds[e], kChannel, connId, now_,
                                        [this, e](const Bytes& d) { Put(e, d); }, &counts_[e]);
    }
    if (setup & kNearWrap) {
      // Both ends cross 0xFFFFFF00 -> 255 within a few dozen packets.
      const auto below = static_cast<std::uint32_t>(setup >> 3);
      ends_[0]->StartNumberingAt(kSGRudpLastSequence - below);
      ends_[1]->StartNumberingAt(kSGRudpLastSequence - 2 * below);
    }
    Open();
  }

  void Run(ScriptReader& in) {
    while (!in.done()) {
      const auto op = static_cast<Op>(in.u8() % kOpCount);
      switch (op) {
        case kDeliver: Deliver(in.u8() & 1); break;
        case kLose: Lose(in.u8() & 1); break;
        case kRepeat: Repeat(in.u8() & 1); break;
        case kSwap: Swap(in.u8() & 1); break;
        case kAlter: Alter(in); break;
        case kForge: Forge(in); break;
        case kClock: Clock(in.u8()); break;
        case kSend: Send(in); break;
        case kDatagram: SendDatagram(in); break;
        case kReceive: Receive(in); break;
        case kReceiveDatagram: ReceiveDatagram(in); break;
        case kClose: ends_[in.u8() & 1]->Close(); break;
        case kProbeAnswer: ends_[0]->OnProbeAnswer(now_); break;
        case kReopen: Reopen(); break;
        case kFlush: Flush(); break;
        case kOpCount: break;
      }
      CheckCounts();
    }
  }

 private:
  // End e sends towards the other one.
  void Put(int e, const Bytes& d) {
    CheckSent(d, &lastSequence_[e]);
    std::deque<Bytes>& wire = wire_[1 - e];
    if (wire.size() < kMaxQueued) wire.push_back(d);
  }

  void Open() {
    if (ends_[1]->state() == Conn::kClosed) ends_[1]->PrepareAccept();
    if (ends_[0]->state() == Conn::kClosed) {
      if (probing_) {
        ends_[0]->ConnectProbing(now_, timeoutMs_);
      } else {
        ends_[0]->Connect(now_, timeoutMs_);
      }
    }
  }

  void Deliver(int to) {
    if (wire_[to].empty()) return;
    const Bytes d = std::move(wire_[to].front());
    wire_[to].pop_front();
    ends_[to]->OnDatagram(d.data(), d.size(), now_);
  }
  void Lose(int to) {
    if (!wire_[to].empty()) wire_[to].pop_front();
  }
  void Repeat(int to) {
    if (!wire_[to].empty() && wire_[to].size() < kMaxQueued) wire_[to].push_back(wire_[to].front());
  }
  void Swap(int to) {
    if (wire_[to].size() >= 2) std::swap(wire_[to][0], wire_[to][1]);
  }
  void Alter(ScriptReader& in) {
    const int to = in.u8() & 1;
    const std::uint16_t offset = in.u16();
    const std::uint8_t value = in.u8();
    if (wire_[to].empty() || wire_[to].front().empty()) return;
    Bytes& d = wire_[to].front();
    d[offset % d.size()] = value;
    trusted_ = false;
  }

  void Forge(ScriptReader& in) {
    const int to = in.u8() & 1;
    const int from = 1 - to;
    const auto kind = static_cast<Kind>(in.u8() % kKindCount);
    const std::uint8_t mode = in.u8();
    std::uint32_t sequence = in.u32();
    if ((mode & 1) == kRelative)
      sequence = lastSequence_[from] + static_cast<std::uint32_t>(static_cast<std::int16_t>(sequence));
    const std::uint32_t flags = in.u8();
    const std::uint16_t pkgCnt = in.u16();
    std::uint16_t channel = in.u16();
    if (channel == 0) channel = kSGRudpNoChannel;
    const Bytes body = in.bytes();
    RudpIds ids;
    ids.sender = kIds[from];
    ids.receiver = kIds[to];
    ids.connId = ends_[0]->connId();
    ids.isUsedConnId = (mode & 2) != 0;
    const bool ackNow = (flags & kSGRudpAckNow) != 0;
    Bytes d;
    switch (kind) {
      case kConnectPacket: d = WriteRudpConnect(ids.connId, sequence, kIds[0], kChannel, ackNow); break;
      case kAcceptPacket: d = WriteRudpAccept(ids, sequence, kIds[to], kIds[from], ackNow); break;
      case kAckPacket:
        d = WriteRudpPacket(kSGRudpAck, channel, ids, sequence, flags, pkgCnt, body.data(), body.size());
        break;
      case kResetPacket: d = WriteRudpReset(ids); break;
      case kDataPacket:
      case kKindCount:
        d = WriteRudpPacket(channel, static_cast<std::uint16_t>(body.size()), ids, sequence, flags, pkgCnt,
                            body.data(), body.size());
        break;
    }
    trusted_ = false;
    ends_[to]->OnDatagram(d.data(), d.size(), now_);
  }

  void Clock(std::uint8_t v) {
    now_ += v < 200 ? v : (v - 199) * 1000;
    ends_[0]->OnTick(now_);
    ends_[1]->OnTick(now_);
  }

  void Send(ScriptReader& in) {
    const int e = in.u8() & 1;
    std::uint16_t channel = in.u16();
    if (channel == 0) channel = kSGRudpNoChannel;
    const Bytes data = Pattern(MessageLength(in.u16()), ++messages_);
    if (ends_[e]->SendMessage(channel, data.data(), data.size(), now_)) {
      const Bytes prefixed = WithPrefix(channel, data);
      sent_[1 - e].insert(sent_[1 - e].end(), prefixed.begin(), prefixed.end());
    }
  }

  void SendDatagram(ScriptReader& in) {
    const int e = in.u8() & 1;
    std::uint16_t channel = in.u16();
    if (channel == 0) channel = kSGRudpNoChannel;
    const Bytes data = Pattern(in.u16() % 1100, ++messages_);
    if (ends_[e]->SendDatagram(channel, data.data(), data.size())) datagrams_[1 - e].insert(WithPrefix(channel, data));
  }

  void Receive(ScriptReader& in) {
    const int e = in.u8() & 1;
    const Room room(in.u16());
    std::size_t copied = 0;
    ends_[e]->Receive(room.data(), room.size, &copied);
    if (copied > room.size) Broken("a receive copied more than its room");
    const std::size_t at = got_[e];
    got_[e] += copied;
    if (!trusted_) return;
    if (got_[e] > sent_[e].size() || !std::equal(room.data(), room.data() + copied, sent_[e].begin() + static_cast<long>(at)))
      Broken("received bytes that are not a prefix of what was sent");
  }

  void ReceiveDatagram(ScriptReader& in) {
    const int e = in.u8() & 1;
    const Room room(in.u16());
    std::size_t copied = 0;
    bool dropped = false;
    if (!ends_[e]->ReceiveDatagram(room.data(), room.size, &copied, &dropped)) return;
    if (copied > room.size) Broken("a datagram copied more than its room");
    if (trusted_ && datagrams_[e].count(Bytes(room.data(), room.data() + copied)) == 0)
      Broken("received a datagram that was not sent");
  }

  void Reopen() {
    // Old packets may still reach the new connection: contents are no longer checked.
    trusted_ = false;
    counts_[0] = Counts{};
    counts_[1] = Counts{};
    Open();
  }

  void Flush() {
    for (int i = 0; i < kFlushLimit && (!wire_[0].empty() || !wire_[1].empty()); ++i) Deliver(i & 1);
  }

  void CheckCounts() const {
    if (counts_[0].connected > 1) Broken("connected twice");
    if (counts_[1].accepted > 1) Broken("accepted twice");
    if (counts_[0].accepted > 0 || counts_[1].connected > 0) Broken("an end took the other's part");
  }

  const std::uint32_t timeoutMs_;
  const bool probing_;
  std::int64_t now_ = 0;
  Counts counts_[2];
  std::unique_ptr<Conn> ends_[2];
  std::deque<Bytes> wire_[2];  // towards end 0, towards end 1
  std::uint32_t lastSequence_[2] = {kSGRudpFirstSequence, kSGRudpFirstSequence};
  bool trusted_ = true;
  std::uint32_t messages_ = 0;
  Bytes sent_[2];  // the stream each end should receive
  std::size_t got_[2] = {};  // how much of it has arrived
  std::set<Bytes> datagrams_[2];  // what each end may receive
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScriptReader in(data, size);
  Harness harness(in.u8());
  harness.Run(in);
  return 0;
}
