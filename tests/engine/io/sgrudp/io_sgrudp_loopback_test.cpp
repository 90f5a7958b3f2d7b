// SG-RUDP sockets through the socket layer, bound to loopback UDP sessions of the real
// engine shared data: creation and its log line, probe, connect and accept, accepts
// completing in order, a listener's close, the probe's give-up on the manual clock,
// messages with their channel prefix both ways, resets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/base/duv_logging.h"
#include "engine/io/io_shared_data.h"
#include "engine/io/sgrudp/io_sgrudp_united.h"
#include "tests/engine/io/rudp/rudp_test_util.h"
#include "tests/engine/io/sgrudp/sgrudp_test_util.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/lossy_link.h"
#include "tools/lossy-link/lossy_udp_relay.h"
#include "tests/engine/io/io_fake_manager.h"

namespace duv {
namespace {

using testing::Completion;
using testing::Request;
using Bytes = std::vector<uint8_t>;
using testing::ExpectPrefixed;
using testing::Messages;

// The layer with the SG-RUDP transport on the test's clock and ticks.
class SGLayer {
 public:
  // Registration comes before startup, and so do the clock and tick settings, so the transport
  // starts with them in force. With `manual` false both settings stay untouched and the transport
  // runs in real time, which the relay test needs because its loop sleeps instead of calling
  // Advance.
  explicit SGLayer(IoESharedServices* shared, bool manual = true) : shared_(shared) {
    IoESGRudpUnited::Register();
    if (manual) {
      fakeTcpSetManualTicks(true);
      fakeTcpSetClock([this] { return now.load(); });
    }
    fakeTcpStartup(shared_);
  }
  // Cleanup goes first: the clock callback captures `this`, so it may be removed only once the
  // transport no longer uses it. Clearing the clock and the manual ticks afterwards keeps these
  // process-wide settings from leaking into the next test.
  ~SGLayer() {
    fakeTcpCleanup(shared_);
    fakeTcpSetClock({});
    fakeTcpSetManualTicks(false);
  }
  std::shared_ptr<IoESGRudpUnited> united() {
    return std::dynamic_pointer_cast<IoESGRudpUnited>(fakeTcpGetInstance(kFakeTcpSGRudp));
  }
  IoECompletionQueue* queue() { return &queue_; }
  // The completion key is the socket number itself. Getting the same queue back is the sign of
  // success. The ASSERT leaves just this helper on failure, so the calling test goes on.
  void Attach(int s) {
    ASSERT_EQ(united()->AssociateQueue(s, &queue_, static_cast<uint32_t>(s), 0), &queue_);
  }
  int State(int s) { return united()->StateOf(s); }
  std::vector<Completion> Completions() { return testing::Drain(&queue_); }
  // The clock moves before the tick so that the tick sees the new time, and the wait lets the
  // resulting work finish before the caller looks at states or completions. One call steps the
  // ticks once, however large `ms` is: Advance(100) is one step, not two of 50.
  void Advance(int64_t ms) {
    now += ms;
    fakeTcpStepTicks();
    ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  }
  // Atomic because the test moves it while the transport may be reading it through the clock
  // callback.
  std::atomic<int64_t> now{1000000};

 private:
  IoESharedServices* shared_;
  // As a member it is destroyed after the destructor body has run, so it still exists while
  // cleanup shuts the transport down.
  IoECompletionQueue queue_{0};
};

// A plain UDP socket on 127.0.0.1 that stays silent.
class SilentPeer {
 public:
  // The zeroed sin_port lets the system pick a free port, which getsockname then reads back. port_
  // is kept in host byte order, as SocketAddress takes it in the test.
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPeer() { close(fd_); }
  uint16_t port() const { return port_; }
  // Reads until `timeoutMs` pass with no datagram, so the timeout restarts with each arrival and
  // is a quiet period, not a total. Datagrams of another size or first byte are consumed without
  // being counted. Since the socket is drained, a second call counts newer probes alone.
  int Count(int timeoutMs) {
    int n = 0;
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, timeoutMs) > 0) {
      uint8_t b[2048];
      if (recv(fd_, b, sizeof(b), 0) == static_cast<ssize_t>(kSGRudpProbeRequestSize) &&
          b[0] == kSGRudpProbeRequest)
        ++n;
    }
    return n;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Real loopback sockets under a manual transport clock: that clock stands still until a test calls
// Advance, while WaitFor sleeps in real time. The connects made through WaitFor therefore have to
// complete without any clock movement.
class SGRudpLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The layer is built on the running shared data and keeps a pointer to it, so TearDown undoes
    // the two in reverse: layer first, then Stop.
    ASSERT_TRUE(shared_.Start(&core_, &engineSink_));
    layer_ = std::make_unique<SGLayer>(&shared_);
  }
  void TearDown() override {
    layer_.reset();
    shared_.Stop();
  }
  // Binds one port given as zero, so the system chooses it and tests cannot collide on a fixed
  // number. NameOf tells which port it became. The default channel 9 is the one the accepting
  // sockets are created with too.
  int Bound(uint16_t channel = 9) {
    const int s = fakeTcpSGSocket(channel);
    const uint16_t zero = 0;
    EXPECT_EQ(fakeTcpBindMultiPort(s, "127.0.0.1", &zero, 1), 0);
    layer_->Attach(s);
    return s;
  }
  SocketAddress NameOf(int s) {
    SocketAddress name;
    EXPECT_EQ(fakeTcpGetSockName(s, &name), 0);
    return name;
  }
  // Returns as soon as at least `count` completions are in, or with fewer at the deadline, so
  // callers check the size themselves. One drain can bring more than asked for, and what is
  // returned here has left the queue and will not show up in a later call.
  std::vector<Completion> WaitFor(size_t count) {
    std::vector<Completion> all;
    const auto deadline = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      for (const auto& c : layer_->Completions()) all.push_back(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return all;
  }
  bool Connect(int client, int listener, Request* connect) {
    return layer_->united()->connectEx(client, NameOf(listener), kFakeTcpConnectPacketSize,
                                       &connect->ctx);
  }
  // listener, accepted and client, both ends established; the accepted end attached.
  struct Pair {
    int listener = -1, accepted = -1, client = -1;
  };
  // The accept is posted before the client connects, so the listener has a socket ready for it.
  // The two completions awaited are the accept's and the connect's, in either order. The accepted
  // end is attached after that, because its own sends and receives need a queue from then on,
  // while the accept itself completes through the listener's.
  Pair Establish() {
    Pair p;
    p.listener = Bound();
    EXPECT_EQ(fakeTcpListen(p.listener, 0), 0);
    p.accepted = fakeTcpSGSocket(9);
    EXPECT_TRUE(fakeTcpAcceptEx(p.listener, p.accepted, nullptr, &accept_.ctx));
    p.client = Bound();
    EXPECT_TRUE(Connect(p.client, p.listener, &connect_));
    const auto cs = WaitFor(2);
    EXPECT_EQ(cs.size(), 2u);
    for (const auto& c : cs) EXPECT_EQ(c.error, 0u);
    layer_->Attach(p.accepted);
    return p;
  }

  testing::FakeCore core_;
  testing::RecordingSink engineSink_;
  IoESharedData shared_;
  std::unique_ptr<SGLayer> layer_;
  // These are members so that they outlive Establish: the transport writes into them while
  // requests are pending, and a test reads the accept buffer after the helper has returned. That
  // buffer takes two address blocks of 128 bytes.
  Request accept_{512}, connect_{512};
};

// The log seams are not for changing while engine threads log: they are set before the
// engine starts and cleared after it stopped.
TEST(SGRudpLogTest, CreateLogsChannelHandleAndTypeAndListenNeedsAPath) {
  // Log lines may come from engine threads, so the sink appends under this lock. The final search
  // needs no lock, as the engine has stopped and the seams are cleared by then.
  std::mutex mu;
  std::vector<std::string> lines;
  LogSeams seams;
  seams.console = [&](std::string_view line) {
    std::lock_guard<std::mutex> g(mu);
    // The view is copied into a string because it need not stay valid after the callback returns.
    lines.emplace_back(line);
  };
  SetLogSeams(std::move(seams));
  int s = -1;
  {
    testing::FakeCore core;
    testing::RecordingSink engineSink;
    IoESharedData shared;
    ASSERT_TRUE(shared.Start(&core, &engineSink));
    {
      // The inner scope ends the layer before shared.Stop() runs.
      SGLayer layer(&shared);
      s = fakeTcpSGSocket(7);
      ASSERT_GE(s, 0);
      EXPECT_TRUE(s & 0x200000);
      EXPECT_EQ(fakeTcpSocketType(s), kFakeTcpSGRudp);
      // The socket was created but not bound, so it has no path to send on: listening returns -1
      // and the connect below is refused at once.
      EXPECT_EQ(fakeTcpListen(s, 0), -1);
      Request connect;
      EXPECT_FALSE(layer.united()->connectEx(s, SocketAddress("127.0.0.1", 9), 0, &connect.ctx));
      fakeTcpCloseSocket(s, true);
    }
    shared.Stop();
  }
  SetLogSeams({});
  // The line is built from the real handle, which is why `s` lives outside the engine's scope. It
  // is searched as a substring, so whatever the logger puts before or after it does not matter.
  const std::string want = "CreateSGSocket: IoESGRudpUnited::CreateSGSocket channel=7 socket=" +
                           std::to_string(s) + " TYPE=2";
  bool found = false;
  for (const auto& l : lines) found = found || l.find(want) != std::string::npos;
  EXPECT_TRUE(found) << (lines.empty() ? "no line" : lines.back());
}

TEST_F(SGRudpLoopbackTest, ProbeConnectAndAcceptThenMessagesWithPrefixBothWays) {
  const Pair p = Establish();
  EXPECT_EQ(layer_->State(p.client), 8);
  EXPECT_EQ(layer_->State(p.accepted), 8);
  sockaddr_storage local{}, peer{};
  // The accept fills its buffer with two address blocks: the local one at offset 0 and the peer's
  // at offset 128. The accepted socket reports the listener's own address as local, and the
  // client's bound address as peer.
  std::memcpy(&local, accept_.buffer.data(), 128);
  std::memcpy(&peer, accept_.buffer.data() + 128, 128);
  SocketAddress localAddress, peerAddress;
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(local, &localAddress));
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(peer, &peerAddress));
  EXPECT_EQ(localAddress, NameOf(p.listener));
  EXPECT_EQ(peerAddress, NameOf(p.client));

  // Data on a control type would reach the peer as control: refused at once, so the
  // sends after it are not held behind it.
  testing::SendRequest control(testing::Pattern(10, 1));
  control.ctx.channel = kSGRudpAccept;
  EXPECT_EQ(fakeTcpWSASend(p.client, nullptr, 0, &control.ctx), -1);

  struct Case {
    int from, to;
    size_t size;
    int channel;
  };
  // The cases go both ways and cover a small channel, one that fills both bytes of the field, and
  // 0xFFFF, which sends the bytes without a prefix. The receiver thus gets 607, 1207 and 3000
  // bytes, the last being the bare payload.
  for (const Case& c : {Case{p.client, p.accepted, 600, 5}, Case{p.accepted, p.client, 1200, 0x1234},
                        Case{p.client, p.accepted, 3000, 0xFFFF}}) {
    testing::SendRequest send(testing::Pattern(c.size, static_cast<uint32_t>(c.size)));
    send.ctx.channel = c.channel;
    ASSERT_EQ(fakeTcpWSASend(c.from, nullptr, 0, &send.ctx), 0);
    Request recv(8192);
    ASSERT_EQ(fakeTcpWSARecv(c.to, nullptr, nullptr, &recv.ctx), 0);
    std::optional<Completion> got;
    // Both ends share one queue, so the send's and the receive's completions come mixed and in
    // either order. The receive is picked out by its context pointer.
    for (const auto& done : WaitFor(2)) {
      EXPECT_EQ(done.error, 0u);
      if (done.ctx == &recv.ctx) got = done;
    }
    ASSERT_TRUE(got);
    Bytes expected;
    if (c.channel != 0xFFFF) {
      uint8_t prefix[kSGRudpPrefix];
      WriteRudpPrefix(static_cast<uint16_t>(c.channel), static_cast<uint32_t>(c.size), prefix);
      expected.assign(prefix, prefix + kSGRudpPrefix);
    }
    expected.insert(expected.end(), send.bytes.begin(), send.bytes.end());
    ASSERT_EQ(got->bytes, static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(Bytes(recv.buffer.begin(), recv.buffer.begin() + got->bytes) == expected);
  }
  // The 600-byte message on channel 5 starts 05 00 58 02 00 00 00.
  uint8_t prefix[kSGRudpPrefix];
  // The loop above builds its expectation with WriteRudpPrefix too, so it would not notice a
  // changed layout. These literal bytes pin it: 600 is 0x0258 and is stored low byte first as 58
  // 02.
  WriteRudpPrefix(5, 600, prefix);
  EXPECT_EQ(Bytes(prefix, prefix + kSGRudpPrefix), (Bytes{5, 0, 0x58, 2, 0, 0, 0}));

  // The client's close resets the peer: its waiting receive fails with 64.
  Request waiting(512);
  // The receive has to be pending before the client closes, as it is the request that carries the
  // reset's error.
  ASSERT_EQ(fakeTcpWSARecv(p.accepted, nullptr, nullptr, &waiting.ctx), 0);
  fakeTcpCloseSocket(p.client, true);
  const auto cs = WaitFor(1);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].ctx, &waiting.ctx);
  EXPECT_EQ(cs[0].error, 64u);
  EXPECT_EQ(layer_->State(p.accepted), 15);
  // Requests after the failure complete with 10054.
  Request late(512);
  // The call reports failure, yet the request still completes through the queue with its error. A
  // caller must therefore keep the Request alive until that completion has been taken.
  EXPECT_EQ(fakeTcpWSARecv(p.accepted, nullptr, nullptr, &late.ctx), -1);
  const auto after = WaitFor(1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].error, 10054u);
}

TEST_F(SGRudpLoopbackTest, TwoAcceptsCompleteInOrderAndAClosedListenerFailsTheRest) {
  const int listener = Bound();
  ASSERT_EQ(fakeTcpListen(listener, 0), 0);
  // Three accepts wait on one listener and two clients come, so the third is left for the close to
  // fail.
  Request a1, a2, a3;
  const int first = fakeTcpSGSocket(9), second = fakeTcpSGSocket(9), third = fakeTcpSGSocket(9);
  ASSERT_TRUE(fakeTcpAcceptEx(listener, first, nullptr, &a1.ctx));
  ASSERT_TRUE(fakeTcpAcceptEx(listener, second, nullptr, &a2.ctx));
  ASSERT_TRUE(fakeTcpAcceptEx(listener, third, nullptr, &a3.ctx));
  // 4 is the state of a socket whose accept is still waiting; it becomes 8 once a client has been
  // matched to it.
  EXPECT_EQ(layer_->State(first), 4);
  // Both fixture requests serve as connect requests here, accept_ included. The pointer also tells
  // the rounds apart: connect_ marks the first client, which must get a1, and accept_ the second,
  // which must get a2.
  for (Request* c : {&connect_, &accept_}) {
    const int client = Bound();
    ASSERT_TRUE(Connect(client, listener, c));
    // Waiting for both completions before the next client starts keeps the order of arrival fixed,
    // so the match of client to accept is well defined.
    const auto cs = WaitFor(2);
    ASSERT_EQ(cs.size(), 2u);
    for (const auto& done : cs) {
      EXPECT_EQ(done.error, 0u);
      if (done.kind == kIoECompletionAccept) {
        EXPECT_EQ(done.ctx, c == &connect_ ? &a1.ctx : &a2.ctx);
      }
    }
  }
  EXPECT_EQ(layer_->State(first), 8);
  EXPECT_EQ(layer_->State(second), 8);
  EXPECT_EQ(layer_->State(third), 4);
  // Closing the listener completes the accept still waiting with an error and moves its socket to
  // 15, the same state a peer's reset leads to. The closed handle itself then reports -1.
  fakeTcpCloseSocket(listener, true);
  const auto cs = WaitFor(1);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionAccept);
  EXPECT_EQ(cs[0].ctx, &a3.ctx);
  EXPECT_EQ(cs[0].error, 0xFFFFFFFFu);
  EXPECT_EQ(layer_->State(third), 15);
  EXPECT_EQ(layer_->State(listener), -1);
}

// Every engine of a process shares the transport, and session ids repeat across engines:
// the loss of another engine's carrier with the same id is not this carrier's loss.
TEST_F(SGRudpLoopbackTest, ALostCarrierOfAnotherEngineWithTheSameIdLeavesThisOnesListener) {
  // Swallows what the listener sends and reports success, so the test depends on the carrier
  // errors alone and not on traffic.
  struct Quiet : IoESender {
    bool Send(uint32_t, OutBuffer*, int) override { return true; }
  } target;
  IoESessionManager* m = shared_.GetManager(1);
  const uint16_t zero = 0;
  IoSession* carrier =
      m->CreateIoSession(m, kIoST_UDP, "127.0.0.1", &zero, 1, -1, &engineSink_, 0);
  ASSERT_NE(carrier, nullptr);
  // A second session object with the same id as the carrier. The check on the ids matters: if they
  // differed, the test would pass even for a transport that compares ids alone.
  testing::TwinSession twin(carrier);
  ASSERT_NE(twin.session(), nullptr);
  ASSERT_EQ(twin.session()->GetId(), carrier->GetId());
  const int listener = fakeTcpSGSocket(7000);
  ASSERT_EQ(fakeTcpBind(listener, carrier, 7000, &target, 0), 0);
  layer_->Attach(listener);
  ASSERT_EQ(fakeTcpListen(listener, 0), 0);
  Request first(512), second(512), third(512);
  ASSERT_TRUE(fakeTcpAcceptEx(listener, fakeTcpSGSocket(7000), nullptr, &first.ctx));

  // The twin's loss must change nothing: no completion appears for the waiting accept, and the
  // listener still takes another one.
  fakeTcpOnExternalError(kFakeTcpSGRudp, twin.session());
  EXPECT_TRUE(layer_->Completions().empty());
  EXPECT_TRUE(fakeTcpAcceptEx(listener, fakeTcpSGSocket(7000), nullptr, &second.ctx));

  // The same call with the listener's own carrier does take effect, which shows that the quiet
  // result above was not due to the error being ignored altogether.
  fakeTcpOnExternalError(kFakeTcpSGRudp, carrier);
  EXPECT_FALSE(fakeTcpAcceptEx(listener, fakeTcpSGSocket(7000), nullptr, &third.ctx));
  fakeTcpCloseSocket(listener, true);
  // Takes what the closed listener left in the queue while the requests on this stack still exist.
  // The carrier goes last, after the socket bound to it.
  layer_->Completions();
  shared_.CloseSession(carrier);
}

TEST_F(SGRudpLoopbackTest, UnansweredProbesFailTheConnectAfterTenSeconds) {
  SilentPeer silent;
  const int client = Bound();
  Request connect;
  ASSERT_TRUE(layer_->united()->connectEx(client, SocketAddress("127.0.0.1", silent.port()),
                                          kFakeTcpConnectPacketSize, &connect.ctx));
  EXPECT_EQ(layer_->State(client), 1);
  // The first probe leaves with the connect itself, before any tick. Count waits in real time
  // while the transport's clock stands still, so a repeat cannot slip in.
  EXPECT_EQ(silent.Count(200), 1);
  layer_->Advance(100);
  EXPECT_EQ(silent.Count(200), 1);
  // 100 ms have passed already. The loop adds 197 steps of 50 ms, 9850 ms in sum, and so stops at
  // 9950 ms, one step short of the limit.
  for (int t = 100; t < 9950; t += 50) layer_->Advance(50);
  EXPECT_EQ(layer_->State(client), 1);
  EXPECT_TRUE(layer_->Completions().empty());
  // This step reaches exactly 10000 ms, where the connect gives up. Advance has waited for the
  // transport to go idle, so the completion can be read without WaitFor.
  layer_->Advance(50);
  const auto cs = layer_->Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionConnect);
  EXPECT_EQ(cs[0].error, 10060u);
  // A connect that ran out of time puts the socket back to 0, not to 15 as a reset does.
  EXPECT_EQ(layer_->State(client), 0);
}

TEST(SGRudpRelayTest, TwoHundredMessagesCrossALossyUdpRelayInOrderWithPrefixes) {
  testing::FakeCore core;
  testing::RecordingSink engineSink;
  IoESharedData shared;
  ASSERT_TRUE(shared.Start(&core, &engineSink));
  {
    // The carriers outlive the layer: its cleanup stops the thread that sends into them.
    testing::UdpCarrier a(&shared, kFakeTcpSGRudp), b(&shared, kFakeTcpSGRudp);
    // Real time, since the relay and the carriers pass real datagrams and nothing here steps the
    // clock.
    SGLayer layer(&shared, false);
    ASSERT_TRUE(a.opened() && b.opened());
    lossylink::LinkModel model;
    model.loss = 0.05;
    model.reorder = 0.02;
    model.duplicate = 0.01;
    lossylink::LossyUdpRelay relay(model, 11, b.port());
    ASSERT_TRUE(relay.ok());
    // Each carrier sends to its own side of the relay, so the handshake, the data and the answers
    // all cross the lossy link.
    a.set_target(relay.front_port());
    b.set_target(relay.back_port());
    // Over carriers a connect finds the listener whose port is the connector's channel.
    const int sa = fakeTcpSGSocket(7000);
    const int sb = fakeTcpSGSocket(7000);
    const int accepted = fakeTcpSGSocket(7000);
    ASSERT_EQ(fakeTcpBind(sa, a.session(), 7000, &a, 0), 0);
    ASSERT_EQ(fakeTcpBind(sb, b.session(), 7000, &b, 0), 0);
    layer.Attach(sa);
    layer.Attach(sb);
    ASSERT_EQ(fakeTcpListen(sb, 0), 0);
    Request connect, accept;
    ASSERT_TRUE(fakeTcpAcceptEx(sb, accepted, nullptr, &accept.ctx));
    ASSERT_TRUE(layer.united()->connectEx(sa, SocketAddress("127.0.0.1", relay.front_port()),
                                          kFakeTcpConnectPacketSize, &connect.ctx));
    const auto connected = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
    while ((layer.State(sa) != 8 || layer.State(accepted) != 8) && std::chrono::steady_clock::now() < connected)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(layer.State(sa), 8);
    ASSERT_EQ(layer.State(accepted), 8);
    layer.Attach(accepted);
    // Drops the completions of the connect and the accept, so that the loop below sees those of
    // the transfer alone.
    layer.Completions();

    const std::vector<testing::Message> sent = Messages(200);
    size_t total = 0;
    // Held by pointer because the transport keeps the address of each context until its send
    // completes, and a growing vector would move the objects themselves.
    std::vector<std::unique_ptr<testing::SendRequest>> sends;
    for (const testing::Message& m : sent) {
      sends.push_back(std::make_unique<testing::SendRequest>(m.data));
      sends.back()->ctx.channel = m.channel;
      ASSERT_EQ(fakeTcpWSASend(sa, nullptr, 0, &sends.back()->ctx), 0);
      total += kSGRudpPrefix + m.data.size();
    }
    Bytes got;
    auto recv = std::make_unique<Request>(65536);
    ASSERT_EQ(fakeTcpWSARecv(accepted, nullptr, nullptr, &recv->ctx), 0);
    size_t sendsDone = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Both conditions are needed: the last bytes can arrive before the sender has heard of it and
    // completed its sends.
    while ((got.size() < total || sendsDone < sent.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      for (const Completion& c : layer.Completions()) {
        ASSERT_EQ(c.error, 0u);
        if (c.kind == kIoECompletionSend) {
          ++sendsDone;
        } else if (c.kind == kIoECompletionRecv && c.ctx == &recv->ctx) {
          // One receive is outstanding at a time, so appending in completion order keeps the
          // stream's order. A completion can carry part of a message or several, which is why the
          // bytes are gathered first and split by their prefixes at the end.
          got.insert(got.end(), recv->buffer.begin(), recv->buffer.begin() + c.bytes);
          recv = std::make_unique<Request>(65536);
          ASSERT_EQ(fakeTcpWSARecv(accepted, nullptr, nullptr, &recv->ctx), 0);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    relay.Stop();
    EXPECT_EQ(sendsDone, sent.size());
    ASSERT_EQ(got.size(), total);
    ExpectPrefixed(got, sent);
    // Proves that the link really lost datagrams; without it, a relay that dropped nothing would
    // pass the test as well.
    EXPECT_GT(relay.forward_stats().dropped, 20u);
    fakeTcpCloseSocket(sa, true);
    fakeTcpCloseSocket(accepted, true);
    fakeTcpCloseSocket(sb, true);
  }
  shared.Stop();
}

// One direction of a lossy link between two carriers on the manual clock: what the
// sender's transport hands over waits here until the test moves it onto the link.
class LinkSender : public IoESender {
 public:
  // `to` is the carrier on which the datagrams arrive, and `fromIp` with port 7000 is the source
  // address the receiving side is shown.
  LinkSender(IoSession* to, const char* fromIp, lossylink::LinkModel model, uint64_t seed)
      : to_(to), from_(testing::Storage(fromIp, 7000)), link_(model, seed) {
    link_.set_receiver([this](const uint8_t* data, size_t length) {
      fakeTcpOnReceiveFrom(kFakeTcpSGRudp, to_, data, static_cast<int>(length), &from_);
    });
  }
  // Copies the bytes, as the buffer belongs to the caller, and returns. Delivering from here would
  // enter the transport again from within its own send.
  bool Send(uint32_t, OutBuffer* buffer, int) override {
    std::lock_guard<std::mutex> g(mu_);
    waiting_.emplace_back(buffer->GetData(), buffer->GetData() + buffer->GetSize());
    return true;
  }
  // Puts what waits on the link at `now`, then delivers what is due.
  size_t Step(int64_t now) {
    // The waiting datagrams are swapped out under the lock and delivered without it: a delivery
    // enters the transport, whose answer may call Send on another thread and need the lock. The
    // returned sum of datagrams moved and delivered is zero when nothing happened at this time.
    std::vector<Bytes> due;
    {
      std::lock_guard<std::mutex> g(mu_);
      due.swap(waiting_);
    }
    for (const Bytes& b : due) link_.Send(b.data(), b.size(), now);
    return due.size() + link_.DeliverDue(now);
  }
  const lossylink::LinkStats& stats() const { return link_.stats(); }

 private:
  IoSession* to_;
  sockaddr_storage from_;
  lossylink::LossyLink link_;
  std::mutex mu_;
  std::vector<Bytes> waiting_;
};

TEST(SGRudpLossyLinkTest, TwoThousandMessagesSurviveLossReorderingAndDuplicates) {
  testing::FakeShared shared;
  testing::FakeManager manager(&shared);
  IoSession* carrierA = manager.Create(kIoST_UDP);
  IoSession* carrierB = manager.Create(kIoST_UDP);
  lossylink::LinkModel model;
  model.loss = 0.10;
  model.reorder = 0.02;
  model.duplicate = 0.01;
  model.delay_ms = 10;
  {
    // Declared before the layer and so destroyed after it, since the transport sends into them
    // until its cleanup. The fixed seeds differ, so the two directions do not share one pattern of
    // losses.
    LinkSender aToB(carrierB, "10.0.0.1", model, 21), bToA(carrierA, "10.0.0.2", model, 22);
    SGLayer layer(&shared);
    const int sa = fakeTcpSGSocket(7000);
    const int sb = fakeTcpSGSocket(7000);
    const int accepted = fakeTcpSGSocket(7000);
    ASSERT_EQ(fakeTcpBind(sa, carrierA, 7000, &aToB, 0), 0);
    ASSERT_EQ(fakeTcpBind(sb, carrierB, 7000, &bToA, 0), 0);
    layer.Attach(sa);
    layer.Attach(sb);
    ASSERT_EQ(fakeTcpListen(sb, 0), 0);
    Request connect, accept;
    ASSERT_TRUE(fakeTcpAcceptEx(sb, accepted, nullptr, &accept.ctx));
    // The address is the one bToA gives as its source, so the answers appear to come from where
    // the connect went.
    ASSERT_TRUE(layer.united()->connectEx(sa, SocketAddress("10.0.0.2", 7000),
                                          kFakeTcpConnectPacketSize, &connect.ctx));
    // 10 ms steps; the transport's tick every fifth.
    int step = 0;
    // Waiting for idle first makes sure that what the transport had to send is in the senders. A
    // delivery can cause an answer, hence up to four rounds, ending early once nothing moves. The
    // sum makes both directions step in each round, where a short-circuiting test could skip the
    // second. A failing ASSERT leaves the lambda, not the test.
    auto advance = [&] {
      layer.now += 10;
      if (++step % 5 == 0) fakeTcpStepTicks();
      for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
        if (aToB.Step(layer.now) + bToA.Step(layer.now) == 0) break;
      }
    };
    // Bounds the handshake to 2000 steps, which is 20 simulated seconds, and needs no sleeping.
    for (int i = 0; i < 2000 && (layer.State(sa) != 8 || layer.State(accepted) != 8); ++i)
      advance();
    ASSERT_EQ(layer.State(sa), 8);
    ASSERT_EQ(layer.State(accepted), 8);
    layer.Attach(accepted);
    layer.Completions();

    const std::vector<testing::Message> sent = Messages(2000);
    size_t total = 0;
    std::vector<std::unique_ptr<testing::SendRequest>> sends;
    for (const testing::Message& m : sent) {
      sends.push_back(std::make_unique<testing::SendRequest>(m.data));
      sends.back()->ctx.channel = m.channel;
      ASSERT_EQ(fakeTcpWSASend(sa, nullptr, 0, &sends.back()->ctx), 0);
      total += kSGRudpPrefix + m.data.size();
    }
    Bytes got;
    auto recv = std::make_unique<Request>(65536);
    ASSERT_EQ(fakeTcpWSARecv(accepted, nullptr, nullptr, &recv->ctx), 0);
    size_t sendsDone = 0;
    // Far more simulated time than the transfer needs; the loop ends when all arrived.
    for (int i = 0; i < 400000 && (got.size() < total || sendsDone < sent.size()); ++i) {
      advance();
      for (const Completion& c : layer.Completions()) {
        ASSERT_EQ(c.error, 0u);
        if (c.kind == kIoECompletionSend) {
          ++sendsDone;
        } else if (c.kind == kIoECompletionRecv && c.ctx == &recv->ctx) {
          got.insert(got.end(), recv->buffer.begin(), recv->buffer.begin() + c.bytes);
          recv = std::make_unique<Request>(65536);
          ASSERT_EQ(fakeTcpWSARecv(accepted, nullptr, nullptr, &recv->ctx), 0);
        }
      }
    }
    EXPECT_EQ(sendsDone, sent.size());
    ASSERT_EQ(got.size(), total);
    ExpectPrefixed(got, sent);
    // These floors show that the a-to-b direction, which carries the messages, did suffer loss,
    // reordering and duplicates, so the intact result means something.
    EXPECT_GT(aToB.stats().dropped, 100u);
    EXPECT_GT(aToB.stats().reordered, 10u);
    EXPECT_GT(aToB.stats().duplicated, 5u);
    fakeTcpCloseSocket(sa, true);
    fakeTcpCloseSocket(accepted, true);
    fakeTcpCloseSocket(sb, true);
  }
  // The carriers are released after the inner scope, when neither the layer nor the link senders
  // can use them any more.
  carrierA->Release();
  carrierB->Release();
}

}  // namespace
}  // namespace duv
