#pragma once

// The pseudo-TCP transport behind the emulated socket API, on the engine's real shared
// data: its own completion port with a worker that records completions, the layer's
// manual clock, and a pair of carriers through seeded lossy links. With `oneThread` the
// carrier sends and the completions are served on the test's own thread instead.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/io_shared_data.h"
#include "engine/io/pseudotcp/io_pseudotcp_united.h"
#include "tests/engine/io/io_test_fakes.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/lossy_carrier.h"

namespace duv::testing {

enum Op : int { kOpConnect = 0, kOpAccept = 1, kOpRecv = 2, kOpSend = 3, kOpRecvFrom = 4 };

struct Completion {
  bool ok;
  uint32_t bytes;
  uint32_t key;
  _PER_IO_CONTEXT* ctx;
};

inline sockaddr_storage Loopback(uint16_t port) {
  sockaddr_storage st{};
  auto* in = reinterpret_cast<sockaddr_in*>(&st);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return st;
}

// A plain loopback datagram socket that the test reads without blocking.
struct PlainPeer {
  PlainPeer() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_storage a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in));
  }
  ~PlainPeer() { close(fd); }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  void SendTo(uint16_t to, const std::vector<uint8_t>& bytes) const {
    sockaddr_storage a = Loopback(to);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in));
  }
  // Everything waiting now.
  std::vector<std::vector<uint8_t>> Drain() const {
    std::vector<std::vector<uint8_t>> out;
    uint8_t buffer[70000];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0) return out;
      out.emplace_back(buffer, buffer + n);
    }
  }
  int fd;
};

// Two carriers through seeded lossy links, driven on the manual clock: what a socket
// bound to carrier A sends arrives on carrier B from address `fromA`, and back. With
// `carrierSendsHere` the carrier-send thread was started without a thread, and its sends
// are served by the calling thread.
class CarrierPair {
 public:
  CarrierPair(IoESharedData& shared, lossylink::LinkModel model, uint64_t seed,
              std::function<int64_t()> clock, bool carrierSendsHere)
      : fromA(Loopback(41001)), fromB(Loopback(41002)), carrierSendsHere_(carrierSendsHere) {
    const uint16_t zero = 0;
    IoESessionManager* m = shared.GetManager(1);
    a = m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &zero, 1, -1, &sink, 0);
    b = m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &zero, 1, -1, &sink, 0);
    toB = std::make_unique<lossylink::LossyCarrier>(
        model, seed, clock, lossylink::LossyCarrier::Destination{kFakeTcpPseudoTcp, b, fromA});
    toA = std::make_unique<lossylink::LossyCarrier>(
        model, seed + 7, clock, lossylink::LossyCarrier::Destination{kFakeTcpPseudoTcp, a, fromB});
    shared_ = &shared;
  }
  ~CarrierPair() {
    shared_->CloseSession(a);
    shared_->CloseSession(b);
  }
  // Carries everything due until nothing moves any more.
  void Settle() {
    for (int i = 0; i < 1000; ++i) {
      WaitCarrierThread();
      const size_t moved = toB->DeliverDue() + toA->DeliverDue();
      WaitCarrierThread();
      if (moved == 0 && toB->DeliverDue() + toA->DeliverDue() == 0) return;
    }
  }
  std::optional<int64_t> NextDue() {
    auto x = toB->NextDueMs();
    auto y = toA->NextDueMs();
    if (!x) return y;
    if (!y) return x;
    return std::min(*x, *y);
  }
  // The sends handed to the carriers so far have reached their links.
  void WaitCarrierThread() const { CarrierSendsDone(carrierSendsHere_); }
  static void CarrierSendsDone(bool servedHere) {
    if (servedHere) {
      CallBackThread::RunQueued();
      return;
    }
    while (!CallBackThread::IdleNow()) std::this_thread::yield();
  }
  SocketAddress AddressA() const { return Address(fromA); }
  SocketAddress AddressB() const { return Address(fromB); }
  static SocketAddress Address(const sockaddr_storage& st) {
    SocketAddress out;
    SocketAddressFromSockAddrStorage(st, &out);
    return out;
  }

  sockaddr_storage fromA, fromB;
  RecordingSink sink;
  IoSession* a = nullptr;
  IoSession* b = nullptr;
  std::unique_ptr<lossylink::LossyCarrier> toB, toA;

 private:
  IoESharedData* shared_ = nullptr;
  bool carrierSendsHere_;
};

class PseudoTcpTransportTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kLocalError = 0xFFFFFFFFu;

  void SetUp() override {
    if (manualClock) {
      fakeTcpSetClock([this] { return now.load(); });
      fakeTcpSetManualTicks(true);
    }
    CallBackThread::SetManual(oneThread);
    ASSERT_TRUE(shared.Start(&core, &engineSink));
    fakeTcpStartup(&shared);
    united = std::dynamic_pointer_cast<IoEPseudoTcpUnited>(fakeTcpGetInstance(kFakeTcpPseudoTcp));
    ASSERT_NE(united, nullptr);
    port = createIoCompletionPort(kFakeTcpInvalidSocket, nullptr, 0xFFFFFFFFu, 1);
    if (oneThread) return;  // Done() takes the completions
    worker = std::thread([this] {
      for (;;) {
        uint32_t bytes = 0, key = 0xFFFFFFFFu;
        _PER_IO_CONTEXT* ctx = nullptr;
        const bool ok = getQueuedCompletionStatus(port, &bytes, &key, &ctx, -1, 0);
        if (key == 0xFFFFFFFFu && bytes == 0 && !ctx) return;
        std::lock_guard<std::mutex> g(mu);
        done.push_back(Completion{ok, bytes, key, ctx});
      }
    });
  }
  void TearDown() override {
    for (int s : sockets) fakeTcpCloseSocket(s, true);
    // The carriers outlive every send queued towards them.
    CarrierPair::CarrierSendsDone(oneThread);
    link.reset();
    if (worker.joinable()) {
      postQueuedCompletionStatus(port, 0, 0xFFFFFFFFu, nullptr, 0);
      worker.join();
    }
    closeIoCompletionPort(port);
    united.reset();
    fakeTcpCleanup(&shared);
    shared.Stop();
    CallBackThread::SetManual(false);
    fakeTcpSetManualTicks(false);
    fakeTcpSetClock({});
  }

  CarrierPair& Link(lossylink::LinkModel model, uint64_t seed) {
    link = std::make_unique<CarrierPair>(shared, model, seed, [this] { return now.load(); }, oneThread);
    return *link;
  }
  int Socket() {
    const int s = fakeTcpSocket(kFakeTcpPseudoTcp);
    if (s != -1) sockets.push_back(s);
    return s;
  }
  void Attach(int s) { ASSERT_NE(createIoCompletionPort(s, port, static_cast<uint32_t>(s), 0), nullptr); }
  _PER_IO_CONTEXT* Request(int op, int size = 4096) {
    OutBuffer* b = OutBuffer::Create(size);
    requests.emplace_back(b);
    b->Context()->operation = op;
    b->Context()->owner = b;
    return b->Context();
  }
  std::vector<Completion> Done(size_t from = 0) {
    if (oneThread) TakeCompletions();
    std::lock_guard<std::mutex> g(mu);
    if (from >= done.size()) return {};
    return std::vector<Completion>(done.begin() + static_cast<std::ptrdiff_t>(from), done.end());
  }
  // Completions of `op` on key, in order.
  std::vector<Completion> Of(int op, int key) {
    std::vector<Completion> out;
    for (const Completion& c : Done())
      if (c.ctx && c.ctx->operation == op && static_cast<int>(c.key) == key) out.push_back(c);
    return out;
  }
  // With `oneThread`: records what the port holds now, on this thread.
  void TakeCompletions() {
    constexpr uint32_t kMarker = 0xFFFFFFF0u;
    port->queue(0)->PostPosted(0, kMarker, nullptr);
    for (;;) {
      uint32_t bytes = 0, key = 0;
      _PER_IO_CONTEXT* ctx = nullptr;
      const bool ok = getQueuedCompletionStatus(port, &bytes, &key, &ctx, 0, 0);
      if (key == kMarker && !ctx) return;
      std::lock_guard<std::mutex> g(mu);
      done.push_back(Completion{ok, bytes, key, ctx});
    }
  }
  // Every carrier send and completion so far has gone through (with `oneThread`, at once).
  bool Quiesce() {
    if (!oneThread) return fakeTcpWaitIdle(duvtest::kHangDeadlineMs);
    CarrierPair::CarrierSendsDone(true);
    TakeCompletions();
    return true;
  }
  // The completions posted so far are recorded (the worker has taken them).
  void CompletionsTaken() {
    if (oneThread) return;  // Done() takes them itself
    while (!port->queue(0)->Idle()) std::this_thread::yield();
  }
  // Waits in real time (engine threads deliver) until `pred` holds.
  static bool WaitUntil(const std::function<bool()>& pred, int ms = duvtest::kHangDeadlineMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Moves the manual clock and runs the socket clocks that fell due.
  void Advance(int64_t ms) {
    now += ms;
    fakeTcpStepTicks();
  }
  IoEPseudoTcpSocketRef SocketOf(int s) { return united->SocketForTesting(s); }

  static uint8_t PatternAt(uint64_t i) {
    return static_cast<uint8_t>((i ^ (i >> 8) ^ (i >> 16) ^ (i >> 24)) * 167u);
  }
  // Streams `total` bytes of a pattern from c to a (both established and attached),
  // two 64 KiB sends and one receive outstanding. `pump(posted)` moves packets and time
  // on; false stops. Returns the bytes that arrived, all checked against the pattern.
  uint64_t Stream(int c, int a, uint64_t total, const std::function<bool(bool)>& pump) {
    constexpr int kChunk = 65536;
    _PER_IO_CONTEXT* sendBuffers[2] = {Request(kOpSend, kChunk), Request(kOpSend, kChunk)};
    _PER_IO_CONTEXT* recvBuffer = Request(kOpRecv, kChunk);
    uint64_t queued = 0, sent = 0, received = 0;
    int sendsOut = 0;
    bool recvOut = false;
    size_t seen = Done().size();
    uint32_t n = 0, flags = 0;
    while (received < total) {
      // Only once the worker holds no completion: the reader re-arms at once.
      CompletionsTaken();
      const std::vector<Completion> fresh = Done(seen);
      seen += fresh.size();
      for (const Completion& x : fresh) {
        if (!x.ctx || static_cast<int>(x.key) != (x.ctx->operation == kOpSend ? c : a)) continue;
        if (!x.ok) {
          ADD_FAILURE() << "operation " << x.ctx->operation << " failed with " << x.bytes;
          return received;
        }
        if (x.ctx->operation == kOpSend) {
          sent += x.bytes;
          --sendsOut;
        } else if (x.ctx->operation == kOpRecv) {
          for (uint32_t i = 0; i < x.bytes; ++i) {
            if (x.ctx->data[i] != PatternAt(received + i)) {
              ADD_FAILURE() << "byte " << received + i << " differs";
              return received;
            }
          }
          received += x.bytes;
          recvOut = false;
        }
      }
      bool posted = false;
      while (sendsOut < 2 && queued < total) {
        _PER_IO_CONTEXT* b = sendBuffers[(queued / kChunk) % 2];
        for (int i = 0; i < kChunk; ++i) b->data[i] = PatternAt(queued + static_cast<uint64_t>(i));
        b->size = static_cast<int>(std::min<uint64_t>(kChunk, total - queued));
        if (fakeTcpWSASend(c, &n, 0, b) != 0) return received;
        queued += static_cast<uint64_t>(b->size);
        ++sendsOut;
        posted = true;
      }
      if (!recvOut && received < total) {
        if (fakeTcpWSARecv(a, &n, &flags, recvBuffer) != 0) return received;
        recvOut = true;
        posted = true;
      }
      if (!pump(posted)) break;
    }
    return received;
  }
  int StateOf(int s) {
    IoEPseudoTcpSocketRef socket = SocketOf(s);
    if (!socket) return -1;
    CritScope sl(&socket->lock());
    return socket->state();
  }

  // Off: the transport's own clock thread on real time.
  bool manualClock = true;
  // On: no carrier-send thread and no completion worker. A transfer of many packets then
  // spends no time handing each one between threads, which on a loaded machine each wait
  // for a processor.
  bool oneThread = false;
  std::atomic<int64_t> now{1000};
  RecordingSink engineSink;
  FakeCore core;
  IoESharedData shared;
  std::shared_ptr<IoEPseudoTcpUnited> united;
  IoECompletionPort* port = nullptr;
  std::thread worker;
  std::mutex mu;
  std::vector<Completion> done;
  std::vector<OutBufferRef> requests;
  std::vector<int> sockets;
  std::unique_ptr<CarrierPair> link;
};

}  // namespace duv::testing
