#pragma once

// Fixtures for RUDP socket tests: the socket layer with the RUDP transport on a manual
// clock and manual ticks, completion queues read without blocking, request records,
// and two carrier sessions joined by taps that keep every datagram for inspection and
// pass them on when the test says so.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/rudp/io_rudp_packet.h"
#include "engine/io/rudp/io_rudp_united.h"
#include "tests/engine/io/faketcp/faketcp_test_util.h"
#include "tests/engine/io/io_fake_manager.h"
#include "tests/engine/io/io_test_fakes.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/udp_carrier.h"

namespace duv::testing {

// One direction between two carriers: keeps what the sender's transport hands over and
// passes it to the other side's carrier on Flush, unless the filter drops it.
class TapLink : public IoESender {
 public:
  using Bytes = std::vector<uint8_t>;
  TapLink(IoSession* to, sockaddr_storage from) : to_(to), from_(from) {}
  bool Send(uint32_t, OutBuffer* buffer, int) override {
    std::lock_guard<std::mutex> g(mu_);
    Bytes b(buffer->GetData(), buffer->GetData() + buffer->GetSize());
    all_.push_back(b);
    pending_.push_back(std::move(b));
    return true;
  }
  // Passes on what is waiting (in order); returns how many went.
  size_t Flush() {
    std::deque<Bytes> due;
    {
      std::lock_guard<std::mutex> g(mu_);
      due.swap(pending_);
    }
    size_t n = 0;
    for (const Bytes& b : due) {
      if (drop && drop(b)) continue;
      Inject(b);
      ++n;
    }
    return n;
  }
  void Discard() {
    std::lock_guard<std::mutex> g(mu_);
    pending_.clear();
  }
  // Hands bytes to the other side as if they came over this link.
  void Inject(const Bytes& b) {
    fakeTcpOnReceiveFrom(kFakeTcpRudp, to_, b.data(), static_cast<int>(b.size()), &from_);
  }
  std::vector<Bytes> Sent() {
    std::lock_guard<std::mutex> g(mu_);
    return all_;
  }
  // Sent datagrams whose flags are exactly `flags`.
  std::vector<Bytes> SentWithFlags(uint16_t flags) {
    std::vector<Bytes> out;
    for (const Bytes& b : Sent()) {
      if (b.size() >= 2 && static_cast<uint16_t>(b[0] | (b[1] << 8)) == flags) out.push_back(b);
    }
    return out;
  }
  std::function<bool(const Bytes&)> drop;

 private:
  IoSession* to_;
  sockaddr_storage from_;
  std::mutex mu_;
  std::vector<Bytes> all_;
  std::deque<Bytes> pending_;
};

inline sockaddr_storage Storage(const char* ip, int port) {
  sockaddr_storage s{};
  SocketAddress(ip, port).ToSockAddrStorage(&s);
  return s;
}

// The layer with the RUDP transport on the test's clock and ticks (or on real time). With
// `carrierSendsHere` the carrier-send thread runs without a thread: the test serves its
// sends (CallBackThread::RunQueued), so a transfer hands no packet between threads.
class RudpLayer {
 public:
  explicit RudpLayer(IoESharedServices* shared, bool manual = true, bool carrierSendsHere = false)
      : shared_(shared) {
    IoERudpUnited::Register();
    if (manual) {
      fakeTcpSetManualTicks(true);
      fakeTcpSetClock([this] { return now.load(); });
    }
    CallBackThread::SetManual(carrierSendsHere);
    fakeTcpStartup(shared_);
  }
  ~RudpLayer() {
    fakeTcpCleanup(shared_);
    CallBackThread::SetManual(false);
    fakeTcpSetClock({});
    fakeTcpSetManualTicks(false);
  }
  std::shared_ptr<IoERudpUnited> united() {
    return std::dynamic_pointer_cast<IoERudpUnited>(fakeTcpGetInstance(kFakeTcpRudp));
  }
  // A queue of the test's own: the layer's idle wait does not count what the test holds.
  IoECompletionQueue* queue() { return &queue_; }
  void Attach(int s) {
    ASSERT_EQ(united()->AssociateQueue(s, &queue_, static_cast<uint32_t>(s), 0), &queue_);
  }
  int State(int s) { return united()->StateOf(s); }
  std::vector<Completion> Completions() { return Drain(queue()); }
  // One tick after `ms` more milliseconds.
  void Advance(int64_t ms) {
    now += ms;
    fakeTcpStepTicks();
    ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  }

  std::atomic<int64_t> now{1000000};

 private:
  IoESharedServices* shared_;
  IoECompletionQueue queue_{0};
};

// Two carrier-bound RUDP sockets a and b (port 7000 each), joined by taps.
class CarrierPair {
 public:
  CarrierPair()
      : manager_(&shared_),
        carrierA_(manager_.Create(kIoST_UDP)),
        carrierB_(manager_.Create(kIoST_UDP)),
        aToB(carrierB_, Storage("10.0.0.1", 7000)),
        bToA(carrierA_, Storage("10.0.0.2", 7000)),
        layer(&shared_) {}
  ~CarrierPair() {
    carrierA_->Release();
    carrierB_->Release();
  }
  // Both sockets made, bound and attached.
  void Make(uint16_t portA = 7000, uint16_t portB = 7000) {
    a = fakeTcpSocket(kFakeTcpRudp);
    b = fakeTcpSocket(kFakeTcpRudp);
    ASSERT_EQ(fakeTcpBind(a, carrierA_, portA, &aToB, 0), 0);
    ASSERT_EQ(fakeTcpBind(b, carrierB_, portB, &bToA, 0), 0);
    layer.Attach(a);
    layer.Attach(b);
  }
  // Carrier sends reach the taps on the layer's send thread: wait, then pass them on
  // in both directions until nothing moves.
  void Pump(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
      if (aToB.Flush() + bToA.Flush() == 0) return;
    }
  }
  // b listens with one prepared accept; a connects; the handshake runs.
  void Establish(Request* connect, Request* accept) {
    ASSERT_EQ(fakeTcpListen(b, 0), 0);
    accepted = fakeTcpSocket(kFakeTcpRudp);
    ASSERT_TRUE(fakeTcpAcceptEx(b, accepted, nullptr, &accept->ctx));
    ASSERT_TRUE(layer.united()->connectEx(a, SocketAddress("10.0.0.2", 7000),
                                          kFakeTcpConnectPacketSize, &connect->ctx));
    Pump();
    ASSERT_EQ(layer.State(a), 8);
    ASSERT_EQ(layer.State(accepted), 8);
    layer.Attach(accepted);
  }
  IoSession* carrierA() { return carrierA_; }
  IoSession* carrierB() { return carrierB_; }

 private:
  FakeShared shared_;
  FakeManager manager_;
  IoSession* carrierA_;
  IoSession* carrierB_;

 public:
  // The taps outlive the layer: its cleanup stops the thread that sends into them.
  TapLink aToB;
  TapLink bToA;
  RudpLayer layer;
  int a = -1;
  int b = -1;
  int accepted = -1;
};

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return b;
}

// Moves `data` from socket `from` to socket `to` (both attached to the layer's queue),
// four 16 KiB sends and one 64 KiB receive at a time, and returns what arrived.
// `step` runs whenever nothing moved (it delivers or lets time pass); false stops.
inline std::vector<uint8_t> Transfer(RudpLayer& layer, int from, int to,
                                     const std::vector<uint8_t>& data,
                                     const std::function<bool()>& step) {
  constexpr size_t kChunk = 16384;
  std::deque<std::unique_ptr<SendRequest>> sends;
  std::unique_ptr<Request> recv;
  size_t offset = 0;
  int sendsOut = 0;
  std::vector<uint8_t> got;
  auto postSend = [&] {
    while (offset < data.size() && sendsOut < 4) {
      const size_t n = std::min(kChunk, data.size() - offset);
      sends.push_back(std::make_unique<SendRequest>(
          std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + n)));
      if (fakeTcpWSASend(from, nullptr, 0, &sends.back()->ctx) != 0) return false;
      offset += n;
      ++sendsOut;
    }
    return true;
  };
  auto postRecv = [&] {
    recv = std::make_unique<Request>(65536);
    return fakeTcpWSARecv(to, nullptr, nullptr, &recv->ctx) == 0;
  };
  if (!postSend() || !postRecv()) return got;
  while (got.size() < data.size()) {
    bool moved = false;
    for (const Completion& c : layer.Completions()) {
      if (c.error != 0) return got;
      if (c.kind == kIoECompletionSend) {
        --sendsOut;
        moved = true;
      } else if (c.kind == kIoECompletionRecv && c.ctx == &recv->ctx) {
        got.insert(got.end(), recv->buffer.begin(), recv->buffer.begin() + c.bytes);
        moved = true;
        if (!postRecv()) return got;
      }
    }
    // Sent requests complete when queued; the last few stay alive for their completions.
    while (sends.size() > 8) sends.pop_front();
    if (!postSend()) return got;
    if (!moved && !step()) return got;
  }
  return got;
}

inline uint16_t FlagsOf(const std::vector<uint8_t>& b) {
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

using UdpCarrier = lossylink::UdpCarrier;

}  // namespace duv::testing
