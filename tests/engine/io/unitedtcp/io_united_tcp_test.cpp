// United TCP end to end over a real carrier pair: two connected loopback TCP sessions of
// the engine, each transport message in a frame of its own. The taps on both ends log
// every message on the wire; the test owns the completion queue and drives it.

#include "engine/io/unitedtcp/io_united_tcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/io_shared_data.h"
#include "tests/engine/io/faketcp/faketcp_test_util.h"
#include "tests/engine/io/io_test_fakes.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/tcp_carrier.h"

namespace duv {
namespace {

using lossylink::TcpCarrierEnd;
using lossylink::TcpCarrierPair;
using testing::Completion;
using testing::Request;
using testing::SendRequest;
using testing::WaitUntil;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFailedWord = 0xFFFFFFFFu;
constexpr int kType = kFakeTcpUnitedTcp;

std::shared_ptr<IoEResusetTcpUnited> United() {
  return std::dynamic_pointer_cast<IoEResusetTcpUnited>(fakeTcpGetInstance(kType));
}

// Every message one end put on the wire or took off it, in order. Thread-safe.
class WireLog {
 public:
  struct Entry {
    UnitedMessage m;
    Bytes bytes;  // the whole message, except for data
  };
  void Add(const uint8_t* data, size_t length) {
    Entry e;
    if (!ReadUnitedMessage(data, length, &e.m)) e.m.command = 0;
    if (e.m.command != kUnitedData) e.bytes.assign(data, data + length);
    std::lock_guard<std::mutex> g(mu_);
    entries_.push_back(std::move(e));
  }
  std::vector<Entry> Of(uint8_t command) {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<Entry> out;
    for (const Entry& e : entries_)
      if (e.m.command == command) out.push_back(e);
    return out;
  }
  size_t Count(uint8_t command) { return Of(command).size(); }
  // The bytes that the data messages carried.
  size_t DataBytes() {
    size_t n = 0;
    for (const Entry& e : Of(kUnitedData)) n += e.m.dataLength;
    return n;
  }
  // The sizes of the data messages' bytes, in order.
  std::vector<size_t> DataSizes() {
    std::vector<size_t> out;
    for (const Entry& e : Of(kUnitedData)) out.push_back(e.m.dataLength);
    return out;
  }
  size_t Total() {
    std::lock_guard<std::mutex> g(mu_);
    return entries_.size();
  }
  // The flags of the flow messages: 0 stop, 1 go.
  std::vector<int> Flows() {
    std::vector<int> out;
    for (const Entry& e : Of(kUnitedFlow)) out.push_back(e.m.flag);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Entry> entries_;
};

// One engine's shared data with the socket layer started, and a carrier pair on it
// whose ends log the wire. Session slots are handed out in turn from a random one;
// `listenerSlot` (1 or more: the turn stops on the slot before it) moves the turn on
// until the pair's listener gets that slot, so two engines can be given pairs with the
// same session ids.
class Carriers {
 public:
  explicit Carriers(int listenerSlot = -1) {
    // Nothing here waits for a session timer: a wheel that never turns will do.
    shared_.SetTimerWheel(static_cast<IoETimerWheel*>(&wheel_));
    started_ = shared_.Start(&core_, &sink_);
    shared_.SetNetworkStatus(kIoNetOther);
    fakeTcpStartup(&shared_);
    pair.a.onSent = [this](const uint8_t* d, size_t n) { aSent.Add(d, n); };
    pair.a.onReceived = [this](const uint8_t* d, size_t n) { aReceived.Add(d, n); };
    pair.b.onSent = [this](const uint8_t* d, size_t n) { bSent.Add(d, n); };
    pair.b.onReceived = [this](const uint8_t* d, size_t n) { bReceived.Add(d, n); };
    if (listenerSlot >= 0) started_ = started_ && TurnTo(listenerSlot);
    started_ = started_ && pair.Open(duvtest::kHangDeadlineMs);
  }
  ~Carriers() {
    // Nothing may still be on its way to the ends when they go.
    fakeTcpWaitIdle(duvtest::kHangDeadlineMs);
    pair.Close();
    for (auto& p : extra_) p->Close();
    fakeTcpCleanup(&shared_);
    shared_.Stop();
  }
  bool started() const { return started_; }
  // Another carrier pair on this engine, without taps; null when it did not open.
  TcpCarrierPair* AnotherPair() {
    extra_.push_back(std::make_unique<TcpCarrierPair>(&shared_, kType));
    return extra_.back()->Open() ? extra_.back().get() : nullptr;
  }

  WireLog aSent, aReceived, bSent, bReceived;

 private:
  // Makes and closes sessions until the next one made gets `slot`.
  bool TurnTo(int slot) {
    IoESessionManager* m = TcpCarrierPair::ManagerOf(&shared_);
    if (!m) return false;
    for (int i = 0; i < 2048; ++i) {
      const unsigned short any = 0;
      IoSession* s = m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &any, 1, -1, &sink_, 0);
      if (!s) return false;
      const uint32_t made = GETIOSESSIONINDEX(s->GetId());
      shared_.CloseSession(s);
      if (made + 1 == static_cast<uint32_t>(slot)) return true;
    }
    return false;
  }

  testing::RecordingSink sink_;
  testing::FakeCore core_;
  testing::ManualTimerWheel wheel_;
  IoESharedData shared_;
  bool started_ = false;
  std::vector<std::unique_ptr<TcpCarrierPair>> extra_;

 public:
  TcpCarrierPair pair{&shared_, kType};
};

// Byte `at` of the stream that socket `seed` sends.
uint8_t PatternAt(uint32_t seed, size_t at) {
  return static_cast<uint8_t>((at * 131 + seed * 7 + (at >> 9)) & 0xFF);
}
Bytes PatternOf(uint32_t seed, size_t from, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = PatternAt(seed, from + i);
  return b;
}

class UnitedTcpTest : public ::testing::Test {
 protected:
  struct Link {
    int connecting = -1;
    int accepted = -1;
  };

  void SetUp() override {
    first_ = std::make_unique<Carriers>();
    ASSERT_TRUE(first_->started());
  }
  void TearDown() override {
    for (int s : sockets_) fakeTcpCloseSocket(s, false);
    fakeTcpWaitIdle(duvtest::kHangDeadlineMs);
    Drain();
    second_.reset();
    first_.reset();
  }

  Carriers& c() { return *first_; }
  TcpCarrierEnd& a() { return first_->pair.a; }
  TcpCarrierEnd& b() { return first_->pair.b; }

  // A fresh socket attached to the test's queue, bound to `end` when one is given.
  int Socket(TcpCarrierEnd* end = nullptr, uint16_t port = 0) {
    const int s = fakeTcpSocket(kType);
    EXPECT_NE(s, -1);
    sockets_.push_back(s);
    EXPECT_EQ(United()->AssociateQueue(s, &queue_, static_cast<uint32_t>(s), 0), &queue_);
    if (end) {
      EXPECT_EQ(fakeTcpBind(s, end->session(), port, end, 0), 0);
    }
    return s;
  }
  int Listener(TcpCarrierEnd& end, uint16_t port) {
    const int s = Socket(&end, port);
    EXPECT_EQ(fakeTcpListen(s, 0), 0);
    return s;
  }
  // A fresh socket waiting for a connection on `listener`.
  int PostAccept(int listener) {
    const int s = Socket();
    EXPECT_TRUE(fakeTcpAcceptEx(listener, s, nullptr, &NewRequest(512)->ctx));
    return s;
  }
  // A socket on `end` asking for `port` on the far end.
  int StartConnect(TcpCarrierEnd& end, uint16_t port) {
    const int s = Socket(&end, port);
    EXPECT_TRUE(fakeTcpConnectEx(s, SocketAddress(), 0, &NewRequest(16)->ctx));
    return s;
  }
  // One connection from `from` to the listener on the far end, both sides reported.
  Link Connect(TcpCarrierEnd& from, int listener, uint16_t port) {
    Link l;
    l.accepted = PostAccept(listener);
    l.connecting = StartConnect(from, port);
    const auto cs = Collect(2);
    EXPECT_EQ(cs.size(), 2u);
    for (const Completion& c : cs) {
      EXPECT_EQ(c.error, 0u);
      EXPECT_TRUE((c.kind == kIoECompletionAccept && c.key == static_cast<uint32_t>(listener)) ||
                  (c.kind == kIoECompletionConnect &&
                   c.key == static_cast<uint32_t>(l.connecting)));
    }
    EXPECT_EQ(United()->StateOf(l.connecting), IoEResusetTcpUnited::kEstablished);
    EXPECT_EQ(United()->StateOf(l.accepted), IoEResusetTcpUnited::kEstablished);
    return l;
  }
  Link ConnectAToB(uint16_t port = 7) {
    const int listener = Listener(b(), port);
    return Connect(a(), listener, port);
  }

  Request* NewRequest(int size) {
    requests_.push_back(std::make_unique<Request>(size));
    return requests_.back().get();
  }
  // A send of `bytes` on `s`; the request lives until the test ends.
  int Send(int s, Bytes bytes) {
    sends_.push_back(std::make_unique<SendRequest>(std::move(bytes)));
    return fakeTcpWSASend(s, nullptr, 0, &sends_.back()->ctx);
  }
  int Receive(int s, Request* r) { return fakeTcpWSARecv(s, nullptr, nullptr, &r->ctx); }

  std::vector<Completion> Drain() { return testing::Drain(&queue_); }
  // Completions until `n` came or `ms` passed.
  std::vector<Completion> Collect(size_t n, int ms = 10000) {
    std::vector<Completion> all;
    WaitUntil([&] {
      for (const Completion& c : Drain()) all.push_back(c);
      return all.size() >= n;
    }, ms);
    return all;
  }
  // Waits until the carrier-send thread has handed over everything queued so far.
  static void Settle() { ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs)); }

  std::unique_ptr<Carriers> first_;
  std::unique_ptr<Carriers> second_;
  IoECompletionQueue queue_{0};
  std::vector<int> sockets_;
  std::deque<std::unique_ptr<Request>> requests_;
  std::deque<std::unique_ptr<SendRequest>> sends_;
};

// Both directions of every connection at once: each socket sends its own pattern in
// sends of changing sizes, and takes what arrives with 32 KiB receives, checking every
// byte against the sender's pattern.
TEST_F(UnitedTcpTest, FiftyStreamsMove100MBByteIdenticalOverOneCarrier) {
  constexpr int kStreams = 50;
  constexpr size_t kPerDirection = 1 << 20;  // 50 streams x 2 directions x 1 MiB
  constexpr size_t kReceive = 32 * 1024;
  constexpr size_t kSendsOut = 4;
  const int listenA = Listener(a(), 9000);
  const int listenB = Listener(b(), 9000);
  struct Side {
    int socket = -1;
    uint32_t peerSeed = 0;
    size_t sent = 0;
    std::deque<std::unique_ptr<SendRequest>> out;
    size_t received = 0;
    size_t firstWrong = SIZE_MAX;
    std::unique_ptr<Request> in;
  };
  std::map<int, Side> sides;
  for (int i = 0; i < kStreams; ++i) {
    const Link l = i % 2 == 0 ? Connect(a(), listenB, 9000) : Connect(b(), listenA, 9000);
    ASSERT_NE(l.accepted, -1);
    sides[l.connecting].socket = l.connecting;
    sides[l.connecting].peerSeed = static_cast<uint32_t>(l.accepted);
    sides[l.accepted].socket = l.accepted;
    sides[l.accepted].peerSeed = static_cast<uint32_t>(l.connecting);
  }
  size_t step = 0;
  auto fill = [&](Side& s) {
    while (s.sent < kPerDirection && s.out.size() < kSendsOut) {
      const size_t n = std::min(kPerDirection - s.sent, 1 + (step++ * 7919) % 65536);
      s.out.push_back(std::make_unique<SendRequest>(
          PatternOf(static_cast<uint32_t>(s.socket), s.sent, n)));
      ASSERT_EQ(fakeTcpWSASend(s.socket, nullptr, 0, &s.out.back()->ctx), 0);
      s.sent += n;
    }
  };
  auto receive = [&](Side& s) {
    s.in = std::make_unique<Request>(static_cast<int>(kReceive));
    ASSERT_EQ(Receive(s.socket, s.in.get()), 0);
  };
  for (auto& [socket, s] : sides) {
    fill(s);
    receive(s);
  }
  size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (done < sides.size() && std::chrono::steady_clock::now() < deadline) {
    const auto cs = Drain();
    if (cs.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (const Completion& c : cs) {
      ASSERT_EQ(c.error, 0u) << "completion " << c.kind << " of " << c.key;
      Side& s = sides.at(static_cast<int>(c.key));
      if (c.kind == kIoECompletionSend) {
        ASSERT_FALSE(s.out.empty());
        ASSERT_EQ(&s.out.front()->ctx, c.ctx);
        ASSERT_EQ(c.bytes, s.out.front()->ctx.size);
        s.out.pop_front();
        fill(s);
      } else {
        ASSERT_EQ(c.kind, kIoECompletionRecv);
        ASSERT_EQ(c.ctx, &s.in->ctx);
        ASSERT_GT(c.bytes, 0);
        for (int i = 0; i < c.bytes && s.firstWrong == SIZE_MAX; ++i) {
          if (s.in->buffer[static_cast<size_t>(i)] != PatternAt(s.peerSeed, s.received + i))
            s.firstWrong = s.received + static_cast<size_t>(i);
        }
        s.received += static_cast<size_t>(c.bytes);
        ASSERT_LE(s.received, kPerDirection);
        if (s.received == kPerDirection) {
          ++done;
        } else {
          receive(s);
        }
      }
    }
  }
  size_t total = 0;
  for (const auto& [socket, s] : sides) {
    EXPECT_EQ(s.received, kPerDirection) << "socket " << socket;
    EXPECT_EQ(s.firstWrong, SIZE_MAX) << "socket " << socket;
    total += s.received;
  }
  EXPECT_EQ(total, size_t{100} << 20);
}

// A send goes out as messages that each fit one carrier unit, of even sizes, posted
// together: the carrier holds one send's data at a time, however it was cut.
TEST_F(UnitedTcpTest, ASendLargerThanACarrierUnitLeavesAsEvenMessages) {
  constexpr size_t kMax = IoEResusetTcpUnited::kMaxDataPayload;
  struct Case {
    size_t bytes;
    std::vector<size_t> messages;
  };
  const Case cases[] = {
      {kMax, {kMax}},
      {kMax + 1, {kMax / 2, kMax / 2 + 1}},
      {2 * kMax, {kMax, kMax}},
      {3 * kMax - 1, {kMax - 1, kMax, kMax}},
  };
  const Link l = ConnectAToB();
  size_t from = 0;
  std::vector<size_t> expected;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes);
    ASSERT_EQ(Send(l.connecting, PatternOf(5, from, k.bytes)), 0);
    expected.insert(expected.end(), k.messages.begin(), k.messages.end());
    ASSERT_TRUE(WaitUntil([&] { return c().bReceived.DataSizes().size() == expected.size(); }));
    EXPECT_EQ(c().aSent.DataSizes(), expected);
    const auto sent = Collect(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, static_cast<int>(k.bytes));
    Request* r = NewRequest(static_cast<int>(k.bytes));
    ASSERT_EQ(Receive(l.accepted, r), 0);
    const auto got = Collect(1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].bytes, static_cast<int>(k.bytes));
    EXPECT_TRUE(r->buffer == PatternOf(5, from, k.bytes));
    from += k.bytes;
  }
}

TEST_F(UnitedTcpTest, StopGoesOutAbove512KiBBufferedAndGoAt256KiB) {
  constexpr size_t kSegment = 64 * 1024;
  const Link l = ConnectAToB();
  Bytes all = PatternOf(1, 0, 11 * kSegment);
  auto segment = [&](size_t i) {
    return Bytes(all.begin() + static_cast<long>(i * kSegment),
                 all.begin() + static_cast<long>((i + 1) * kSegment));
  };
  // 512 KiB buffered exactly: no stop yet.
  for (size_t i = 0; i < 8; ++i) ASSERT_EQ(Send(l.connecting, segment(i)), 0);
  ASSERT_TRUE(WaitUntil([&] { return c().bReceived.DataBytes() == 8 * kSegment; }));
  Settle();
  EXPECT_TRUE(c().bSent.Flows().empty());
  // One segment more: one stop.
  ASSERT_EQ(Send(l.connecting, segment(8)), 0);
  ASSERT_TRUE(WaitUntil([&] { return c().aReceived.Count(kUnitedFlow) == 1; }));
  EXPECT_EQ(c().bSent.Flows(), std::vector<int>{0});
  EXPECT_EQ(Collect(9).size(), 9u);  // the nine sends went

  // The sender holds what it is given while stopped.
  ASSERT_EQ(Send(l.connecting, segment(9)), 0);
  ASSERT_EQ(Send(l.connecting, segment(10)), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Settle();
  EXPECT_EQ(c().aSent.DataBytes(), 9 * kSegment);
  EXPECT_TRUE(Drain().empty());

  // Each receive takes one segment: 320 KiB left is still above the mark, 256 KiB is not.
  Bytes got;
  size_t heldSendsDone = 0;  // the go may let them out while the receives go on
  for (int i = 1; i <= 5; ++i) {
    Request* r = NewRequest(static_cast<int>(kSegment));
    ASSERT_EQ(Receive(l.accepted, r), 0);
    size_t received = 0;
    for (const Completion& done : Collect(1)) {
      if (done.kind == kIoECompletionSend) {
        ++heldSendsDone;
        continue;
      }
      ASSERT_EQ(done.ctx, &r->ctx);
      ASSERT_EQ(done.bytes, static_cast<int>(kSegment));
      ++received;
    }
    ASSERT_EQ(received, 1u);
    got.insert(got.end(), r->buffer.begin(), r->buffer.end());
    Settle();
    EXPECT_EQ(c().bSent.Flows(), i < 5 ? std::vector<int>{0} : (std::vector<int>{0, 1}))
        << "after receive " << i;
  }
  // The go lets the held sends out.
  ASSERT_TRUE(WaitUntil([&] { return c().bReceived.DataBytes() == 11 * kSegment; }));
  EXPECT_EQ(heldSendsDone + Collect(2 - heldSendsDone).size(), 2u);
  while (got.size() < all.size()) {
    Request* r = NewRequest(static_cast<int>(kSegment));
    ASSERT_EQ(Receive(l.accepted, r), 0);
    const auto cs = Collect(1);
    ASSERT_EQ(cs.size(), 1u);
    ASSERT_EQ(cs[0].ctx, &r->ctx);
    got.insert(got.end(), r->buffer.begin(), r->buffer.begin() + cs[0].bytes);
  }
  EXPECT_TRUE(got == all);
  EXPECT_EQ(c().bSent.Flows(), (std::vector<int>{0, 1}));
}

// One message beyond the stop mark that a waiting receive takes whole leaves nothing
// buffered: no flow message goes out and the sender stays free. (The stop used to be
// judged before the receive and sent behind its go: the peer ended stopped for ever.)
// Our own sends leave in messages of at most one carrier unit; a peer's need not.
TEST_F(UnitedTcpTest, AMessageBeyondTheStopMarkIntoAWaitingReceiveLeavesTheSenderFree) {
  const Link l = ConnectAToB();
  Request* big = NewRequest(1 << 20);
  ASSERT_EQ(Receive(l.accepted, big), 0);
  const Bytes first = PatternOf(2, 0, 0x90000);
  const Bytes message = WriteUnitedData(static_cast<uint32_t>(l.connecting),
                                        static_cast<uint32_t>(l.accepted), first.data(), first.size());
  OutBuffer* out = OutBuffer::Create(static_cast<int>(message.size()));
  std::memcpy(out->GetData(), message.data(), message.size());
  ASSERT_TRUE(a().Send(0, out, 0));
  out->Release();
  auto cs = Collect(1);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionRecv);
  EXPECT_EQ(cs[0].bytes, static_cast<int>(first.size()));
  EXPECT_TRUE(big->buffer.size() >= first.size() &&
              std::equal(first.begin(), first.end(), big->buffer.begin()));
  Settle();
  EXPECT_TRUE(c().bSent.Flows().empty());
  // The next message is not held back.
  Request* next = NewRequest(64);
  ASSERT_EQ(Receive(l.accepted, next), 0);
  ASSERT_EQ(Send(l.connecting, PatternOf(2, first.size(), 64)), 0);
  cs = Collect(2);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_TRUE(Bytes(next->buffer.begin(), next->buffer.end()) == PatternOf(2, first.size(), 64));
}

TEST_F(UnitedTcpTest, ACarrierErrorBreaksEverySocketOnItAndNoOther) {
  TcpCarrierPair* elsewhere = c().AnotherPair();
  ASSERT_NE(elsewhere, nullptr);
  const Link l = ConnectAToB(7);
  const int listener = Listener(a(), 8);
  PostAccept(listener);
  const int connecting = StartConnect(a(), 99);  // nobody listens there
  const int idle = Socket(&a(), 7);
  Request* pendingRecv = NewRequest(1024);
  ASSERT_EQ(Receive(l.connecting, pendingRecv), 0);
  // A connection over another carrier pair.
  const int otherListener = Listener(elsewhere->b, 7);
  const Link other = Connect(elsewhere->a, otherListener, 7);
  Request* otherRecv = NewRequest(1024);
  ASSERT_EQ(Receive(other.connecting, otherRecv), 0);
  Settle();
  ASSERT_TRUE(Drain().empty());

  first_->pair.Close(b());  // a's session sees the connection end
  ASSERT_TRUE(WaitUntil([&] { return United()->StateOf(l.connecting) == 13; }));
  for (int s : {l.connecting, listener, connecting, idle})
    EXPECT_EQ(United()->StateOf(s), IoEResusetTcpUnited::kBroken) << s;
  auto failed = Collect(2);
  ASSERT_EQ(failed.size(), 2u);
  std::sort(failed.begin(), failed.end(),
            [](const Completion& x, const Completion& y) { return x.kind < y.kind; });
  EXPECT_EQ(failed[0].kind, kIoECompletionRecv);
  EXPECT_EQ(failed[0].key, static_cast<uint32_t>(l.connecting));
  EXPECT_EQ(failed[0].error, kFailedWord);
  EXPECT_EQ(failed[1].kind, kIoECompletionAccept);
  EXPECT_EQ(failed[1].key, static_cast<uint32_t>(listener));
  EXPECT_EQ(failed[1].error, kFailedWord);
  // A broken socket answers at once, and a bound idle one no longer connects.
  ASSERT_EQ(Send(l.connecting, Bytes(10, 1)), 0);
  const auto refused = Collect(1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].kind, kIoECompletionSend);
  EXPECT_EQ(refused[0].error, kFailedWord);
  EXPECT_FALSE(fakeTcpConnectEx(idle, SocketAddress(), 0, &NewRequest(16)->ctx));

  // The other carrier's connection still works.
  EXPECT_EQ(United()->StateOf(other.connecting), IoEResusetTcpUnited::kEstablished);
  ASSERT_EQ(Send(other.accepted, Bytes{1, 2, 3}), 0);
  const auto moved = Collect(2);
  ASSERT_EQ(moved.size(), 2u);
  for (const Completion& c : moved) {
    EXPECT_EQ(c.error, 0u);
    if (c.kind == kIoECompletionRecv) {
      EXPECT_EQ(c.bytes, 3);
    }
  }
  EXPECT_EQ(Bytes(otherRecv->buffer.begin(), otherRecv->buffer.begin() + 3), (Bytes{1, 2, 3}));
}

TEST_F(UnitedTcpTest, ASecondConnectRequestWithAnAcceptedNameIsIgnored) {
  const int listener = Listener(b(), 7);
  const int taken = PostAccept(listener);
  const int waiting = PostAccept(listener);
  StartConnect(a(), 7);
  ASSERT_EQ(Collect(2).size(), 2u);
  // The oldest accept took the connection; the other still waits.
  ASSERT_EQ(United()->StateOf(taken), IoEResusetTcpUnited::kEstablished);
  ASSERT_EQ(United()->StateOf(waiting), IoEResusetTcpUnited::kAccepting);

  const auto requests = c().aSent.Of(kUnitedConnectRequest);
  ASSERT_EQ(requests.size(), 1u);
  const Bytes again = requests[0].bytes;
  OutBuffer* replay = OutBuffer::Create(static_cast<int>(again.size()));
  std::memcpy(replay->GetData(), again.data(), again.size());
  ASSERT_TRUE(a().Send(0, replay, 0));
  replay->Release();
  ASSERT_TRUE(WaitUntil([&] { return c().bReceived.Count(kUnitedConnectRequest) == 2; }));
  Settle();
  EXPECT_EQ(United()->StateOf(waiting), IoEResusetTcpUnited::kAccepting);
  EXPECT_EQ(c().bSent.Count(kUnitedConnectAccept), 1u);
  EXPECT_TRUE(Drain().empty());

  // A request with a name of its own takes the waiting accept.
  const int second = StartConnect(a(), 7);
  EXPECT_EQ(Collect(2).size(), 2u);
  EXPECT_EQ(United()->StateOf(second), IoEResusetTcpUnited::kEstablished);
  EXPECT_EQ(United()->StateOf(waiting), IoEResusetTcpUnited::kEstablished);
}

TEST_F(UnitedTcpTest, RefusedCalls) {
  const int s = Socket();
  EXPECT_EQ(fakeTcpListen(s, 0), -1) << "listen before the bind";
  EXPECT_FALSE(fakeTcpConnectEx(s, SocketAddress(), 0, &NewRequest(16)->ctx))
      << "connect before the bind";
  EXPECT_EQ(fakeTcpBind(s, a().session(), 7, nullptr, 0), -1) << "no target";
  EXPECT_EQ(fakeTcpBind(s, a().session(), 7, &a(), 0), 0);
  EXPECT_EQ(fakeTcpBind(s, a().session(), 7, &a(), 0), -1) << "bound twice";
  EXPECT_EQ(fakeTcpBind(s, b().session(), 8, &b(), 0), -1) << "bound twice, elsewhere";
  EXPECT_EQ(Send(s, Bytes{1}), -1) << "send before a connection";
  EXPECT_EQ(Receive(s, NewRequest(16)), -1) << "receive before a connection";
  EXPECT_EQ(fakeTcpListen(s, 0), 0);
  EXPECT_EQ(fakeTcpListen(s, 0), -1) << "listening already";
  EXPECT_FALSE(fakeTcpAcceptEx(s, s, nullptr, &NewRequest(512)->ctx)) << "accept on itself";
}

TEST_F(UnitedTcpTest, ClosingAListenerSendsNothingAndFailsItsAcceptsWith105) {
  const int listener = Listener(b(), 7);
  PostAccept(listener);
  PostAccept(listener);
  Settle();
  const size_t sentBefore = c().bSent.Total();
  fakeTcpCloseSocket(listener, false);
  Settle();
  EXPECT_EQ(c().bSent.Total(), sentBefore);
  const auto cs = Collect(2);
  ASSERT_EQ(cs.size(), 2u);
  for (const Completion& done : cs) {
    EXPECT_EQ(done.kind, kIoECompletionAccept);
    EXPECT_EQ(done.key, static_cast<uint32_t>(listener));
    EXPECT_EQ(done.error, kFailedWord);
  }
  EXPECT_EQ(United()->StateOf(listener), -1);
  // Nobody takes a connection for that port any more.
  const int late = StartConnect(a(), 7);
  ASSERT_TRUE(WaitUntil([&] { return c().bReceived.Count(kUnitedConnectRequest) == 1; }));
  Settle();
  EXPECT_EQ(United()->StateOf(late), IoEResusetTcpUnited::kConnecting);
  EXPECT_EQ(c().bSent.Total(), sentBefore);
  EXPECT_TRUE(Drain().empty());

  // Closing a connection, by contrast, tells the peer.
  const Link l = ConnectAToB(8);
  Settle();
  const size_t closesBefore = c().aSent.Count(kUnitedClose);
  fakeTcpCloseSocket(l.connecting, false);
  ASSERT_TRUE(WaitUntil([&] { return United()->StateOf(l.accepted) == 13; }));
  EXPECT_EQ(c().aSent.Count(kUnitedClose), closesBefore + 1);
}

TEST_F(UnitedTcpTest, OnSendWithThreeBuffersInTheCarrierReleasesNothing) {
  const Link l = ConnectAToB();
  a().holdSendCompletions = true;
  ASSERT_EQ(Send(l.connecting, Bytes(1000, 1)), 0);
  ASSERT_EQ(Send(l.connecting, Bytes(1000, 2)), 0);
  ASSERT_TRUE(WaitUntil([&] { return c().bReceived.Count(kUnitedData) == 1; }));
  Settle();
  EXPECT_EQ(Collect(1).size(), 1u);  // the first send left; the second waits for the carrier
  struct Case {
    int queued;
    size_t dataSent;
  };
  const Case cases[] = {{3, 1}, {100, 1}, {2, 2}};
  for (const Case& k : cases) {
    fakeTcpOnSend(kType, a().session(), k.queued);
    Settle();
    EXPECT_EQ(c().aSent.Count(kUnitedData), k.dataSent) << "queued " << k.queued;
  }
  const auto cs = Collect(1);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionSend);
  EXPECT_EQ(cs[0].bytes, 1000);
}

// All engines of a process share the transport, and their session ids repeat: carrier
// events of one engine must not reach the sockets of another.
TEST_F(UnitedTcpTest, CarriersOfTwoEnginesWithTheSameIdKeepTheirSocketsApart) {
  // Both engines' pairs from the same listener slot. The table hands slots out from a
  // random one and wraps at its end, so the first pair's own slots may lie on both sides
  // of the wrap: both pairs are placed instead.
  constexpr int kListenerSlot = 100;
  first_.reset();
  first_ = std::make_unique<Carriers>(kListenerSlot);
  ASSERT_TRUE(first_->started());
  second_ = std::make_unique<Carriers>(kListenerSlot);
  ASSERT_TRUE(second_->started());
  TcpCarrierEnd& a2 = second_->pair.a;
  TcpCarrierEnd& b2 = second_->pair.b;
  ASSERT_EQ(a().session()->GetId(), a2.session()->GetId());
  ASSERT_EQ(b().session()->GetId(), b2.session()->GetId());
  const Link one = ConnectAToB(7);
  const int listener2 = Listener(b2, 7);
  const Link two = Connect(a2, listener2, 7);

  // A send completion of the first engine's carrier opens no gate of the second's.
  a2.holdSendCompletions = true;
  ASSERT_EQ(Send(two.connecting, Bytes(100, 2)), 0);
  ASSERT_EQ(Send(two.connecting, Bytes(100, 2)), 0);
  ASSERT_TRUE(WaitUntil([&] { return second_->bReceived.Count(kUnitedData) == 1; }));
  const int completionsBefore = a().sendCompletions;
  ASSERT_EQ(Send(one.connecting, Bytes(100, 1)), 0);
  ASSERT_TRUE(WaitUntil([&] { return a().sendCompletions > completionsBefore; }));
  Settle();
  EXPECT_EQ(second_->aSent.Count(kUnitedData), 1u);

  // Messages on the first engine's carrier naming the second's sockets are ignored.
  auto inject = [&](const Bytes& m) {
    OutBuffer* out = OutBuffer::Create(static_cast<int>(m.size()));
    std::memcpy(out->GetData(), m.data(), m.size());
    EXPECT_TRUE(a().Send(0, out, 0));
    out->Release();
  };
  ASSERT_TRUE(WaitUntil([&] { return c().bReceived.Count(kUnitedData) == 1; }));
  const uint8_t stray[] = {9, 9, 9};
  inject(WriteUnitedData(static_cast<uint32_t>(two.connecting), static_cast<uint32_t>(two.accepted),
                         stray, sizeof(stray)));
  inject(WriteUnitedClose(static_cast<uint32_t>(two.connecting),
                          static_cast<uint32_t>(two.accepted), ""));
  ASSERT_TRUE(WaitUntil([&] {
    return c().bReceived.Count(kUnitedData) == 2 && c().bReceived.Count(kUnitedClose) == 1;
  }));
  EXPECT_EQ(United()->StateOf(two.accepted), IoEResusetTcpUnited::kEstablished);

  // The first engine's carrier fails: only its own connection breaks.
  first_->pair.Close(b());
  ASSERT_TRUE(WaitUntil([&] { return United()->StateOf(one.connecting) == 13; }));
  Settle();
  EXPECT_EQ(United()->StateOf(two.connecting), IoEResusetTcpUnited::kEstablished);

  // The second connection still carries its bytes, and only its own.
  a2.holdSendCompletions = false;
  fakeTcpOnSend(kType, a2.session(), 0);
  ASSERT_TRUE(WaitUntil([&] { return second_->bReceived.Count(kUnitedData) == 2; }));
  Drain();
  Request* r = NewRequest(1024);
  ASSERT_EQ(Receive(two.accepted, r), 0);
  const auto cs = Collect(1);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionRecv);
  ASSERT_EQ(cs[0].bytes, 200);
  EXPECT_EQ(Bytes(r->buffer.begin(), r->buffer.begin() + 200), Bytes(200, 2));
}

}  // namespace
}  // namespace duv
