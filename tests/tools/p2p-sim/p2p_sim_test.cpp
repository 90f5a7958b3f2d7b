// The servers of p2p-sim against the engine's own message writers and readers: each side
// was written from the formats separately, so they check each other.

#include "tools/p2p-sim/p2p_sim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/p2p/io_p2p_packet.h"
#include "tests/support/hang_deadline.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Polls `done` until it holds, or until only a hang would make it: the relay runs on threads
// of its own.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + duvtest::kHangDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Udp {
  Udp() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Udp() { close(fd); }
  void Send(uint16_t to, const Bytes& d) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  // The next datagram within `ms`, parsed; false when none came.
  bool Receive(duv::P2PUdpMessage* m, Bytes* raw = nullptr, int ms = duvtest::kHangDeadlineMs) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    Bytes buf(65536);
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) return false;
    buf.resize(static_cast<size_t>(n));
    if (raw) *raw = buf;
    return duv::ReadP2PUdpMessage(buf.data(), buf.size(), m);
  }
  int fd;
  uint16_t port = 0;
};

TEST(P2PSim, AddressServerAnswersWithTheRequestsSource) {
  p2psim::P2PSim sim;
  ASSERT_TRUE(sim.ok());
  Udp client;
  // What the client says of itself does not matter: the answer is what the server saw.
  client.Send(sim.address_port(), duv::WriteP2PAddressRequest("10.9.9.9", 1));
  duv::P2PUdpMessage m;
  ASSERT_TRUE(client.Receive(&m));
  EXPECT_EQ(m.type, duv::UDP_T_PUBLIC_ADDR_RSP);
  EXPECT_EQ(m.ip, "127.0.0.1");
  EXPECT_EQ(m.port, client.port);
  // Anything else is refused without an answer.
  client.Send(sim.address_port(), Bytes{0x01, 0x05, 'a'});
  EXPECT_FALSE(client.Receive(&m, nullptr, 200));
  EXPECT_EQ(sim.stats().refused, 1u);
}

TEST(P2PSim, UdpRelayPairsTwoUsersAndForwardsBetweenThem) {
  p2psim::P2PSim sim;
  Udp a1, b1;
  a1.Send(sim.udp_relay_port(), duv::WriteP2PRelayRequest(1, "a1", "b1", "relay", "zone"));
  duv::P2PUdpMessage m;
  // Nobody to pair with yet.
  EXPECT_FALSE(a1.Receive(&m, nullptr, 200));
  b1.Send(sim.udp_relay_port(), duv::WriteP2PRelayRequest(2, "b1", "a1", "relay", "zone"));
  duv::P2PUdpMessage ra, rb;
  ASSERT_TRUE(a1.Receive(&ra));
  ASSERT_TRUE(b1.Receive(&rb));
  EXPECT_EQ(ra.step, duv::kP2PRelayConnectRsp);
  EXPECT_EQ(ra.relayId, rb.relayId);
  EXPECT_EQ(ra.sender, "b1");
  EXPECT_EQ(ra.receiver, "a1");
  EXPECT_EQ(rb.sender, "a1");
  // Long names travel with a two-byte length.
  const std::string longA(200, 'a'), longB(130, 'b');
  a1.Send(sim.udp_relay_port(), duv::WriteP2PRelayRequest(1, longA, longB, "", ""));
  b1.Send(sim.udp_relay_port(), duv::WriteP2PRelayRequest(1, longB, longA, "", ""));
  ASSERT_TRUE(a1.Receive(&m));
  EXPECT_EQ(m.sender, longB);
  EXPECT_EQ(m.receiver, longA);
  ASSERT_TRUE(b1.Receive(&m));
  EXPECT_EQ(m.sender, longA);

  // Steps 2 and 3, data and keep-alives cross unchanged.
  const uint8_t payload[] = {7, 7, 7};
  const Bytes syn = duv::WriteP2PRelayConnectSyn(ra.relayId, 3, "a1", "b1");
  a1.Send(sim.udp_relay_port(), syn);
  Bytes raw;
  ASSERT_TRUE(b1.Receive(&m, &raw));
  EXPECT_EQ(raw, syn);
  b1.Send(sim.udp_relay_port(), duv::WriteP2PRelayConnectAck(ra.relayId, 4, "b1", "a1"));
  ASSERT_TRUE(a1.Receive(&m));
  EXPECT_EQ(m.step, duv::kP2PRelayConnectAck);
  a1.Send(sim.udp_relay_port(), duv::WriteP2PRelayData(ra.relayId, "a1", "b1", payload, 3));
  ASSERT_TRUE(b1.Receive(&m, &raw));
  EXPECT_EQ(m.type, duv::UDP_T_RELAY_DATA);
  EXPECT_EQ(Bytes(raw.begin() + static_cast<long>(m.payloadOffset), raw.end()), Bytes(payload, payload + 3));
  b1.Send(sim.udp_relay_port(), duv::WriteP2PRelayKeepAlive(ra.relayId, "b1", "a1"));
  ASSERT_TRUE(a1.Receive(&m));
  EXPECT_EQ(m.type, duv::UDP_T_RELAY_KEEPALIVE);

  // Dropped on command; an unknown relay id is refused.
  sim.DropUdp(1);
  a1.Send(sim.udp_relay_port(), duv::WriteP2PRelayKeepAlive(ra.relayId, "a1", "b1"));
  EXPECT_FALSE(b1.Receive(&m, nullptr, 200));
  a1.Send(sim.udp_relay_port(), duv::WriteP2PRelayKeepAlive(ra.relayId + 100, "a1", "b1"));
  EXPECT_FALSE(b1.Receive(&m, nullptr, 200));
  // The relay counts on its own thread, maybe after the short waits above.
  ASSERT_TRUE(waitFor([&] { return sim.stats().refused >= 1; }));
  const p2psim::Stats s = sim.stats();
  EXPECT_EQ(s.relayPairs, 2u);
  EXPECT_EQ(s.forwarded, 4u);
  EXPECT_EQ(s.dropped, 1u);
  EXPECT_EQ(s.refused, 1u);
}

// A TCP client speaking PDUs: 8-byte head (command, body length, flags, head bytes).
struct Tcp {
  explicit Tcp(uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~Tcp() { close(fd); }
  void SendPdu(uint16_t command, const Bytes& body) const {
    Bytes d = {static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8),
               static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8), 0, 0, 255, 255};
    d.insert(d.end(), body.begin(), body.end());
    send(fd, d.data(), d.size(), MSG_NOSIGNAL);
  }
  // Reads exactly n bytes within `ms` (generous: the relay's threads may be slow to run).
  Bytes Read(size_t n, int ms = 10000) const {
    Bytes out;
    while (out.size() < n) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) break;
      uint8_t buf[4096];
      const ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  // True once the relay has closed the connection with nothing more to read; false on
  // bytes or when it is still open after `ms`.
  bool Closed(int ms = 10000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    uint8_t byte;
    return recv(fd, &byte, 1, 0) <= 0;
  }
  int fd;
  bool connected = false;
};

TEST(P2PSim, TcpRelayPairsBySynRequestNamesAndCarriesBytesBothWays) {
  p2psim::P2PSim sim;
  // A connection that says nothing does not hold up the others.
  Tcp silent(sim.tcp_relay_port());
  Tcp a1(sim.tcp_relay_port()), b1(sim.tcp_relay_port()), stray(sim.tcp_relay_port());
  ASSERT_TRUE(a1.connected && b1.connected && stray.connected);
  const Bytes synA = duv::WriteP2PTcpBody(duv::TCP_PDU_SYN_REQ, "a1", "b1");
  const Bytes synB = duv::WriteP2PTcpBody(duv::TCP_PDU_SYN_REQ, "b1", "a1");
  a1.SendPdu(duv::TCP_PDU_SYN_REQ, synA);
  b1.SendPdu(duv::TCP_PDU_SYN_REQ, synB);
  // A first PDU that is not a connect request is refused: the connection closes at once.
  stray.SendPdu(duv::TCP_PDU_KEEPLIVE, synA);
  EXPECT_TRUE(stray.Closed());
  EXPECT_EQ(sim.stats().refused, 1u);
  // Each side receives the other's request as it was sent.
  const Bytes atA = a1.Read(8 + synB.size());
  ASSERT_EQ(atA.size(), 8 + synB.size());
  EXPECT_EQ(Bytes(atA.begin() + 8, atA.end()), synB);
  duv::P2PTcpMessage m;
  ASSERT_TRUE(duv::ReadP2PTcpBody(static_cast<uint16_t>(atA[0] | atA[1] << 8), atA.data() + 8,
                                  atA.size() - 8, &m));
  EXPECT_EQ(m.sender, "b1");
  EXPECT_EQ(b1.Read(8 + synA.size()).size(), 8 + synA.size());
  // Then whatever either side sends reaches the other.
  const Bytes ack = duv::WriteP2PTcpBody(duv::TCP_PDU_SYN_ACK, "a1", "b1");
  a1.SendPdu(duv::TCP_PDU_SYN_ACK, ack);
  const Bytes atB = b1.Read(8 + ack.size());
  ASSERT_EQ(atB.size(), 8 + ack.size());
  EXPECT_EQ(Bytes(atB.begin() + 8, atB.end()), ack);
  const Bytes big(100000, 'z');
  send(b1.fd, big.data(), big.size(), MSG_NOSIGNAL);
  EXPECT_EQ(a1.Read(big.size()), big);
  EXPECT_EQ(sim.stats().tcpPairs, 1u);

  // A second request of the same pair replaces the waiting one, which is closed.
  Tcp first(sim.tcp_relay_port()), second(sim.tcp_relay_port());
  const Bytes synC = duv::WriteP2PTcpBody(duv::TCP_PDU_SYN_REQ, "c1", "d1");
  first.SendPdu(duv::TCP_PDU_SYN_REQ, synC);
  ASSERT_TRUE(waitFor([&] { return sim.stats().tcpWaiting == 1; })) << "the first request never waited";
  EXPECT_TRUE(first.Read(1, 300).empty());
  second.SendPdu(duv::TCP_PDU_SYN_REQ, synC);
  EXPECT_TRUE(first.Closed());
  ASSERT_TRUE(waitFor([&] { return sim.stats().tcpWaiting == 1; }));

  // Dropped on command: the next connection is closed unpaired.
  sim.DropTcp(1);
  Tcp dropped(sim.tcp_relay_port());
  dropped.SendPdu(duv::TCP_PDU_SYN_REQ, synA);
  EXPECT_TRUE(dropped.Closed());
  EXPECT_EQ(sim.stats().dropped, 1u);
}

}  // namespace
