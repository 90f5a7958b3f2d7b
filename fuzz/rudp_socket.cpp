// The RUDP data path as a whole: two carrier-bound sockets of the transport, connected, with
// the input deciding what the application sends and receives, what the link between them
// does to each datagram (delivers, loses, repeats, reorders, holds back), how the manual
// clock moves (retransmission, back-off, window probes, keep-alives, time-outs) and what a
// third party forges (altered copies of real datagrams, or any bytes at all). One thread:
// the carrier sends are served on it, the ticks are stepped on it.
//
// Until something is forged, every byte a side receives is the next byte the other side
// sent, every request completes at most once with no more than it asked for, and a send
// completes with its whole length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/rudp/io_rudp_socket.h"
#include "engine/io/rudp/io_rudp_united.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"
#include "tests/engine/io/faketcp/faketcp_test_util.h"
#include "tests/engine/io/io_fake_manager.h"
#include "tests/engine/io/io_test_fakes.h"

namespace {

using namespace duv;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "rudp: %s\n", what);
  __builtin_trap();
}

// The input is read as a program of steps; past its end every read is 0 or empty.
using Program = fuzzinput::Reader;
// A raw datagram: its length (two bytes, below 1500), then its bytes.
constexpr fuzzinput::Length kDatagram{.width = 2, .modulus = 1500};

sockaddr_storage Storage(const char* ip, int port) {
  sockaddr_storage s{};
  SocketAddress(ip, port).ToSockAddrStorage(&s);
  return s;
}

// One direction between the carriers: what the sending transport hands over waits here
// until the program says what becomes of it.
class Wire : public IoESender {
 public:
  Wire(IoSession* to, sockaddr_storage from) : to_(to), from_(from) {}
  bool Send(uint32_t, OutBuffer* buffer, int) override {
    queue.emplace_back(buffer->GetData(), buffer->GetData() + buffer->GetSize());
    return true;
  }
  void Inject(const Bytes& b) const {
    fakeTcpOnReceiveFrom(kFakeTcpRudp, to_, b.data(), static_cast<int>(b.size()), &from_);
  }
  std::deque<Bytes> queue;

 private:
  IoSession* to_;
  sockaddr_storage from_;
};

// A side's stream as the other must see it.
struct Stream {
  Bytes sent;       // every byte whose send completed, in order
  std::size_t received = 0;
};

class Pair {
 public:
  Pair()
      : manager_(&shared_),
        carrierA_(manager_.Create(kIoST_UDP)),
        carrierB_(manager_.Create(kIoST_UDP)),
        aToB_(carrierB_, Storage("10.0.0.1", 7000)),
        bToA_(carrierA_, Storage("10.0.0.2", 7000)) {
    IoERudpUnited::Register();
    fakeTcpSetManualTicks(true);
    fakeTcpSetClock([this] { return now_; });
    CallBackThread::SetManual(true);
    std::uint32_t isn = 0x7FFFFF00u;  // close to a sign change of the sequence difference
    RudpSetSequenceSource([isn]() mutable { return isn += 0x40000000u; });
    fakeTcpStartup(&shared_);
  }
  ~Pair() {
    for (int s : {a_, b_, listener_}) {
      if (s >= 0) fakeTcpCloseSocket(s, true);
    }
    Settle();
    fakeTcpCleanup(&shared_);
    RudpSetSequenceSource({});
    CallBackThread::SetManual(false);
    fakeTcpSetClock({});
    fakeTcpSetManualTicks(false);
    carrierA_->Release();
    carrierB_->Release();
  }

  // a connects to b's listener over the carriers; false when the handshake did not end.
  bool Connect(std::uint8_t how) {
    auto u = United();
    a_ = fakeTcpSocket(kFakeTcpRudp);
    listener_ = fakeTcpSocket(kFakeTcpRudp);
    if (fakeTcpBind(a_, carrierA_, 7000, &aToB_, 0) != 0 || fakeTcpBind(listener_, carrierB_, 7000, &bToA_, 0) != 0) {
      return false;
    }
    u->AssociateQueue(a_, &queue_, static_cast<uint32_t>(a_), 0);
    u->AssociateQueue(listener_, &queue_, static_cast<uint32_t>(listener_), 0);
    // Now and then a smaller segment size, so messages cut into more segments.
    const int packet = how & 1 ? 48 + 64 + how : kFakeTcpConnectPacketSize;
    if (fakeTcpListen(listener_, packet) != 0) return false;
    b_ = fakeTcpSocket(kFakeTcpRudp);
    if (!fakeTcpAcceptEx(listener_, b_, nullptr, &Keep(512)->ctx)) return false;
    if (!u->connectEx(a_, SocketAddress("10.0.0.2", 7000), static_cast<uint16_t>(packet), &Keep(512)->ctx)) return false;
    for (int i = 0; i < 8 && (u->StateOf(a_) != 8 || u->StateOf(b_) != 8); ++i) Deliver(true), Deliver(false);
    Completions();
    if (u->StateOf(a_) != 8 || u->StateOf(b_) != 8) return false;
    u->AssociateQueue(b_, &queue_, static_cast<uint32_t>(b_), 0);
    return true;
  }

  void Step(Program& program) {
    const std::uint8_t op = program.u8();
    const std::uint8_t pick = program.u8();
    const bool fromA = pick & 1;
    const int s = fromA ? a_ : b_;
    Wire& wire = (pick & 2) ? aToB_ : bToA_;
    switch (op % 16) {
      case 0:
      case 1: {
        // A send of up to 8 KiB; its bytes differ from every other send's.
        const std::size_t length = program.u16() % 8192;
        auto* r = Keep(0);
        r->buffer.resize(length);
        for (std::size_t i = 0; i < length; ++i) r->buffer[i] = static_cast<std::uint8_t>((++counter_ * 131) >> 3);
        r->ctx.data = r->buffer.data();
        r->ctx.size = static_cast<int>(length);
        if (fakeTcpWSASend(s, nullptr, 0, &r->ctx) == 0) sends_[&r->ctx] = {fromA, length};
        break;
      }
      case 2:
      case 3: {
        auto* r = Keep(1 + program.u16() % 20000);
        if (fakeTcpWSARecv(s, nullptr, nullptr, &r->ctx) == 0) receives_[&r->ctx] = fromA;
        break;
      }
      case 4: {
        auto* r = Keep(1 + program.u16() % 1500);
        fakeTcpWSARecvFrom(s, nullptr, nullptr, &r->ctx);
        break;
      }
      case 5: {
        Bytes datagram = program.bytes(kDatagram);
        OutBufferRef buffer(OutBuffer::CreateFromData(datagram.data(), static_cast<int>(datagram.size())));
        fakeTcpSend(s, buffer.get());
        break;
      }
      case 6:
      case 7:
      case 8:
        // The link passes on what waits, in order.
        for (int i = 0; i <= pick % 8; ++i) Deliver(pick & 2);
        break;
      case 9: {
        CallBackThread::RunQueued();
        if (wire.queue.empty()) break;
        switch (program.u8() % 4) {
          case 0: wire.queue.pop_front(); break;                                   // lost
          case 1: wire.queue.push_back(wire.queue.front()); break;                 // repeated later
          case 2: std::rotate(wire.queue.begin(), wire.queue.begin() + 1, wire.queue.end()); break;  // held back
          default:
            if (wire.queue.size() > 1) std::swap(wire.queue[0], wire.queue[1]);  // reordered
            break;
        }
        break;
      }
      case 10:
      case 11: {
        // Time passes in 50 ms ticks; now and then a long silence.
        const int ticks = pick % 16 == 0 ? 100 + program.u8() * 4 : 1 + pick % 6;
        for (int i = 0; i < ticks; ++i) {
          now_ += 50;
          fakeTcpStepTicks();
          CallBackThread::RunQueued();
        }
        break;
      }
      case 12: {
        // A forged copy of a real datagram: a header field changed.
        CallBackThread::RunQueued();
        if (wire.queue.empty()) break;
        Bytes forged = wire.queue[program.u8() % wire.queue.size()];
        const std::size_t at = program.u8() % std::min<std::size_t>(forged.size(), 24);
        if (!forged.empty()) forged[at] ^= static_cast<std::uint8_t>(1 + program.u8());
        if (pick & 4) forged.resize(program.u8() % (forged.size() + 1));
        forged_ = true;
        wire.Inject(forged);
        break;
      }
      case 13: {
        forged_ = true;
        wire.Inject(program.bytes(kDatagram));
        break;
      }
      case 14: {
        // The application gives up: a socket closes, or its queue goes.
        if (pick % 8 == 0) {
          fakeTcpCloseSocket(s, pick & 16);
          (fromA ? a_ : b_) = -1;
        } else if (pick % 8 == 1) {
          United()->PostCompletion(&queue_, 0, 0xFFFFFFFFu, nullptr);
        }
        break;
      }
      default:
        Completions();
        break;
    }
    Completions();
  }

 private:
  std::shared_ptr<IoERudpUnited> United() {
    return std::dynamic_pointer_cast<IoERudpUnited>(fakeTcpGetInstance(kFakeTcpRudp));
  }

  testing::Request* Keep(int size) {
    requests_.push_back(std::make_unique<testing::Request>(size));
    return requests_.back().get();
  }

  // Serves the carrier sends, then passes on what waits in one direction.
  void Deliver(bool aToB) {
    CallBackThread::RunQueued();
    Wire& wire = aToB ? aToB_ : bToA_;
    std::deque<Bytes> due;
    due.swap(wire.queue);
    for (const Bytes& b : due) wire.Inject(b);
  }

  void Settle() {
    for (int i = 0; i < 4; ++i) CallBackThread::RunQueued(), aToB_.queue.clear(), bToA_.queue.clear();
    Completions();
  }

  void Completions() {
    for (const testing::Completion& c : testing::Drain(&queue_)) {
      if (!done_.insert(c.ctx).second && c.ctx) fail("a request completed twice");
      if (c.kind == kIoECompletionSend) {
        const auto it = sends_.find(c.ctx);
        if (it == sends_.end()) continue;
        if (c.error == 0) {
          if (static_cast<std::size_t>(c.bytes) != it->second.length) fail("a send completed short");
          Stream& st = it->second.fromA ? streamA_ : streamB_;
          const auto* r = reinterpret_cast<const std::uint8_t*>(c.ctx->data);
          st.sent.insert(st.sent.end(), r, r + it->second.length);
        }
        sends_.erase(it);
      } else if (c.kind == kIoECompletionRecv) {
        const auto it = receives_.find(c.ctx);
        if (it == receives_.end()) continue;
        if (c.bytes < 0 || c.bytes > c.ctx->size) fail("a receive beyond its buffer");
        if (c.error == 0 && !forged_) {
          // The other side's stream, byte for byte.
          Stream& st = it->second ? streamB_ : streamA_;
          if (st.received + static_cast<std::size_t>(c.bytes) > st.sent.size()) fail("bytes nobody sent");
          if (std::memcmp(c.ctx->data, st.sent.data() + st.received, static_cast<std::size_t>(c.bytes)) != 0) {
            fail("bytes out of order or altered");
          }
          st.received += static_cast<std::size_t>(c.bytes);
        }
        receives_.erase(it);
      } else if (c.kind == kIoECompletionRecvFrom) {
        if (c.bytes < 0 || c.bytes > c.ctx->size) fail("a datagram beyond its buffer");
      }
    }
  }

  struct Send {
    bool fromA;
    std::size_t length;
  };

  std::int64_t now_ = 1000000;
  testing::FakeShared shared_;
  testing::FakeManager manager_;
  IoSession* carrierA_;
  IoSession* carrierB_;
  Wire aToB_, bToA_;
  IoECompletionQueue queue_{0};
  int a_ = -1, b_ = -1, listener_ = -1;
  std::list<std::unique_ptr<testing::Request>> requests_;
  std::map<_PER_IO_CONTEXT*, Send> sends_;
  std::map<_PER_IO_CONTEXT*, bool> receives_;  // true: a's receive
  std::set<_PER_IO_CONTEXT*> done_;
  Stream streamA_, streamB_;
  bool forged_ = false;
  std::uint32_t counter_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  Pair pair;
  if (!pair.Connect(program.u8())) fail("the handshake did not complete on a clean link");
  while (!program.done()) pair.Step(program);
  return 0;
}
