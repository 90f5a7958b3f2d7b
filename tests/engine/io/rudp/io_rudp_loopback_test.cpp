// RUDP sockets bound to loopback UDP sessions of the real engine shared data: the
// probe, the handshake, the probe's give-up on the manual clock, probe answers and the
// speed-test echo as a peer sees them on the wire.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/io/io_shared_data.h"
#include "tests/engine/io/rudp/rudp_test_util.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/lossy_udp_relay.h"

namespace duv {
namespace {

using testing::Completion;
using testing::Request;
using testing::RudpLayer;
using Bytes = std::vector<uint8_t>;

// A plain UDP socket on 127.0.0.1 playing a peer that speaks bytes.
class RawPeer {
 public:
  // Binds with port 0, so the system picks a free port, and reads the choice back with getsockname
  // for port() to report.
  RawPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RawPeer() { close(fd_); }
  uint16_t port() const { return port_; }
  void SendTo(uint16_t port, const Bytes& b) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // The next datagram within timeoutMs; none when nothing came.
  std::optional<Bytes> Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    // Zero from poll means the time ran out and a negative value means it failed; both count as
    // nothing received.
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Bytes b(2048);
    const ssize_t n = recv(fd_, b.data(), b.size(), 0);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<size_t>(n));
    return b;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class RudpLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shared_.Start(&core_, &engineSink_));
    layer_ = std::make_unique<RudpLayer>(&shared_);
  }
  void TearDown() override {
    // The layer was built on shared_, so it goes before shared_ is stopped.
    layer_.reset();
    shared_.Stop();
  }
  // A socket bound to 127.0.0.1 on a system-chosen port, attached.
  int Bound() {
    const int s = fakeTcpSocket(kFakeTcpRudp);
    // Port 0 leaves the choice to the system; tests learn the real port through NameOf.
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
  // Completions gathered until `count` arrived or only a hang would bring more.
  std::vector<Completion> WaitFor(size_t count) {
    std::vector<Completion> all;
    const auto deadline = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      // A batch is appended whole, so the result can hold more than count, and after the deadline
      // it can hold fewer. Callers therefore check the size before they index it.
      for (const auto& c : layer_->Completions()) all.push_back(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return all;
  }

  testing::FakeCore core_;
  testing::RecordingSink engineSink_;
  IoESharedData shared_;
  std::unique_ptr<RudpLayer> layer_;
};

// Posts the accept before connecting, then checks both completions, the states of both ends and
// the addresses each end reports for itself and its peer.
TEST_F(RudpLoopbackTest, ProbeThenHandshakeEstablishesBothEnds) {
  const int listener = Bound();
  ASSERT_EQ(fakeTcpListen(listener, 0), 0);
  const SocketAddress listenName = NameOf(listener);
  Request accept, connect;
  const int accepting = fakeTcpSocket(kFakeTcpRudp);
  ASSERT_TRUE(fakeTcpAcceptEx(listener, accepting, nullptr, &accept.ctx));
  const int client = Bound();
  const SocketAddress clientName = NameOf(client);
  ASSERT_TRUE(layer_->united()->connectEx(client, listenName, kFakeTcpConnectPacketSize,
                                          &connect.ctx));
  const auto cs = WaitFor(2);
  ASSERT_EQ(cs.size(), 2u);
  // The accept and the connect may complete in either order, so each completion is told apart by
  // its kind. The accept is keyed by the listener, not by the socket that takes the connection.
  for (const auto& c : cs) {
    EXPECT_EQ(c.error, 0u);
    if (c.kind == kIoECompletionAccept) {
      EXPECT_EQ(c.key, static_cast<uint32_t>(listener));
      EXPECT_EQ(c.bytes, 256);
    } else {
      EXPECT_EQ(c.kind, kIoECompletionConnect);
      EXPECT_EQ(c.key, static_cast<uint32_t>(client));
    }
  }
  EXPECT_EQ(layer_->State(client), 8);
  EXPECT_EQ(layer_->State(accepting), 8);
  sockaddr_storage local{}, peer{};
  // The 256 bytes of the accept are two address slots of 128 each: the local address at offset 0
  // and the peer's at offset 128.
  std::memcpy(&local, accept.buffer.data(), 128);
  std::memcpy(&peer, accept.buffer.data() + 128, 128);
  SocketAddress localAddress, peerAddress;
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(local, &localAddress));
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(peer, &peerAddress));
  EXPECT_EQ(localAddress, listenName);
  EXPECT_EQ(peerAddress, clientName);
  SocketAddress clientPeer;
  ASSERT_EQ(fakeTcpGetPeerName(client, &clientPeer), 0);
  EXPECT_EQ(clientPeer, listenName);
  EXPECT_EQ(NameOf(accepting), listenName);  // it shares the listener's session
}

// The layer's clock moves only through Advance, so the ten seconds pass without real waiting, and
// the probes sent at each moment can be counted separately.
TEST_F(RudpLoopbackTest, UnansweredProbesFailTheConnectAfterTenSeconds) {
  RawPeer silent;
  const int client = Bound();
  Request connect;
  ASSERT_TRUE(layer_->united()->connectEx(client, SocketAddress("127.0.0.1", silent.port()),
                                          kFakeTcpConnectPacketSize, &connect.ctx));
  EXPECT_EQ(layer_->State(client), 1);
  auto countProbes = [&silent] {
    int n = 0;
    // Reads until the socket has been quiet for 200 ms of real time. The manual clock stands still
    // meanwhile, so no later round of probes can slip into the count.
    while (auto b = silent.Receive(200)) {
      EXPECT_EQ(b->size(), kRudpProbeSize);
      ++n;
    }
    return n;
  };
  EXPECT_EQ(countProbes(), 4);
  layer_->Advance(100);
  EXPECT_EQ(countProbes(), 4);
  // The clock already stands at 100, and 197 steps of 50 bring it to 9950. The connect must still
  // be pending there; the single step after the loop reaches 10000 and fails it.
  for (int t = 100; t < 9950; t += 50) layer_->Advance(50);
  EXPECT_EQ(layer_->State(client), 1);
  EXPECT_TRUE(layer_->Completions().empty());
  layer_->Advance(50);
  const auto cs = layer_->Completions();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].kind, kIoECompletionConnect);
  // 10060 is the Winsock code for a connection that timed out.
  EXPECT_EQ(cs[0].error, 10060u);
  EXPECT_EQ(layer_->State(client), 0);
}

// Talks to the listener with hand-made datagrams. Where silence is expected the wait is only 200
// ms, since that wait is spent in full each time the test passes; expected answers get the long
// hang deadline.
TEST_F(RudpLoopbackTest, ProbeAnswersAndTheSpeedEchoOnTheWire) {
  const int listener = Bound();
  ASSERT_EQ(fakeTcpListen(listener, 0), 0);
  const uint16_t port = NameOf(listener).port();
  RawPeer peer;

  Bytes probe = BuildRudpProbeRequest(77, 0xFFFFFFFFu);
  probe[20] = 0xAB;  // the first payload word comes back as it was
  peer.SendTo(port, probe);
  auto answer = peer.Receive(duvtest::kHangDeadlineMs);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, BuildRudpProbeAnswer(77, 0xAB, port));
  // The same probe cut to 27 bytes must get no answer.
  probe.resize(27);
  peer.SendTo(port, probe);
  EXPECT_FALSE(peer.Receive(200));

  Bytes echo = {0xA0, 0xEE};
  for (char c : std::string("echotestspeed")) echo.push_back(static_cast<uint8_t>(c));
  // The loop above copies only the characters of the text, so the terminating zero is added by
  // hand. The three bytes after it show that the echo returns what follows the text too.
  echo.push_back(0);
  echo.insert(echo.end(), {1, 2, 3});
  peer.SendTo(port, echo);
  auto back = peer.Receive(duvtest::kHangDeadlineMs);
  ASSERT_TRUE(back);
  Bytes expected = echo;
  // The echo differs from the request in its first byte alone: 0xA0 comes back as 0xA1.
  expected[0] = 0xA1;
  EXPECT_EQ(*back, expected);
  // An answer is not answered again: one forged datagram must not bounce for ever.
  peer.SendTo(port, expected);
  EXPECT_FALSE(peer.Receive(200));
}

// Runs on real time and real threads, unlike the tests on the manual clock, so every wait here
// polls against a steady-clock deadline.
TEST(RudpRelayTest, FiveMegabytesCrossALossyUdpRelayWhole) {
  testing::FakeCore core;
  testing::RecordingSink engineSink;
  IoESharedData shared;
  ASSERT_TRUE(shared.Start(&core, &engineSink));
  {
    // The carriers outlive the layer: its cleanup stops the thread that sends into them.
    testing::UdpCarrier a(&shared, kFakeTcpRudp), b(&shared, kFakeTcpRudp);
    RudpLayer layer(&shared, false);
    ASSERT_TRUE(a.opened() && b.opened());
    lossylink::LinkModel model;
    model.loss = 0.05;
    // The relay needs b's port, so the carriers are opened first. Their targets can only be set
    // once the relay has its own ports, and that must happen before the connect sends anything.
    lossylink::LossyUdpRelay relay(model, 5, b.port());
    ASSERT_TRUE(relay.ok());
    a.set_target(relay.front_port());
    b.set_target(relay.back_port());
    const int sa = fakeTcpSocket(kFakeTcpRudp);
    const int sb = fakeTcpSocket(kFakeTcpRudp);
    const int accepted = fakeTcpSocket(kFakeTcpRudp);
    ASSERT_EQ(fakeTcpBind(sa, a.session(), 7000, &a, 0), 0);
    ASSERT_EQ(fakeTcpBind(sb, b.session(), 7000, &b, 0), 0);
    layer.Attach(sa);
    layer.Attach(sb);
    ASSERT_EQ(fakeTcpListen(sb, 0), 0);
    Request connect, accept;
    ASSERT_TRUE(fakeTcpAcceptEx(sb, accepted, nullptr, &accept.ctx));
    // The client connects to the relay's front port, not to b, so that its packets cross the lossy
    // link.
    ASSERT_TRUE(layer.united()->connectEx(sa, SocketAddress("127.0.0.1", relay.front_port()),
                                          kFakeTcpConnectPacketSize, &connect.ctx));
    const auto connected = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
    while ((layer.State(sa) != 8 || layer.State(accepted) != 8) && std::chrono::steady_clock::now() < connected)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(layer.State(sa), 8);
    ASSERT_EQ(layer.State(accepted), 8);
    layer.Attach(accepted);
    // Discards the connect and accept completions, so the transfer starts with none left over.
    layer.Completions();
    const Bytes data = testing::Pattern(5u << 20, 77);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    // Each call gives the other threads a millisecond to work, and returns false once 240 seconds
    // have passed.
    const Bytes got = testing::Transfer(layer, sa, accepted, data, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::chrono::steady_clock::now() < deadline;
    });
    relay.Stop();
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    // Shows that the link really lost packets. At 5% loss, 100 drops correspond to about 2000
    // packets sent forward, so a much smaller transfer could miss this bound.
    EXPECT_GT(relay.forward_stats().dropped, 100u);
    fakeTcpCloseSocket(sa, true);
    fakeTcpCloseSocket(accepted, true);
    fakeTcpCloseSocket(sb, true);
  }
  // Comes after the inner scope, because the layer and both carriers hold a pointer to shared and
  // must be destroyed first.
  shared.Stop();
}

}  // namespace
}  // namespace duv
