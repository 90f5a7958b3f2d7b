/*
 * Puts the lossy link behind two kinds of traffic and checks that what comes out matches the
 * link's own counts. The carrier test posts buffers through the fake TCP callback thread, moves a
 * hand-set clock and reads the survivors from a stub transport. The relay test uses real loopback
 * sockets and real time: datagrams go from one socket through the relay to the other, and each
 * arrival is answered back the same way.
 */
#include "tools/lossy-link/lossy_carrier.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/io/faketcp/io_callback_thread.h"
#include "tests/engine/io/faketcp/stub_transport.h"
#include "tests/engine/io/io_test_fakes.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/lossy_udp_relay.h"

namespace lossylink {
namespace {

TEST(LossyCarrierTest, CarrierSendsReachTheOtherSidesTransportThroughTheLink) {
  duv::testing::StubTransports stubs;
  duv::testing::FakeShared shared;
  duv::fakeTcpStartup(&shared);
  int64_t now = 0;
  LinkModel model;
  model.delay_ms = 20;
  model.loss = 0.25;
  // Only an identity to compare at the end; nothing may dereference it.
  auto* carrier = reinterpret_cast<duv::IoSession*>(0x1234);
  // The link reads `now` by reference, so assigning to it below is what moves the link's time.
  LossyCarrier link(model, 11, [&now] { return now; },
                    LossyCarrier::Destination{duv::kFakeTcpPseudoTcp, carrier, {}});
  for (int i = 0; i < 40; ++i) {
    const std::string text = "segment " + std::to_string(i);
    duv::OutBufferRef buffer(duv::OutBuffer::CreateFromData(text.data(), static_cast<int>(text.size())));
    ASSERT_TRUE(duv::CallBackThread::PostBuffer(&link, 1, buffer.get(), 0));
  }
  // All 40 posts must have entered the link while the clock reads 0; each is then due at 0 + 20
  // ms, and nothing is due yet.
  ASSERT_TRUE(duv::fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_EQ(link.DeliverDue(), 0u);
  EXPECT_EQ(link.NextDueMs(), 20);
  now = 20;
  // Losses are decided on entry, so the counts taken before delivery already tell how many
  // datagrams will come out.
  const LinkStats stats = link.stats();
  EXPECT_EQ(link.DeliverDue(), stats.sent - stats.dropped);
  EXPECT_GT(stats.dropped, 0u);
  auto& stub = stubs[duv::kFakeTcpPseudoTcp];
  ASSERT_EQ(stub.received.size(), stats.sent - stats.dropped);
  // In order, each one whole, on the given carrier.
  int last = -1;
  for (const std::string& r : stub.received) {
    // "segment " is 8 characters, so "segment 17" yields 17. Strictly rising numbers rule out both
    // swaps and copies, while gaps are the drops.
    const int n = std::stoi(r.substr(8));
    EXPECT_GT(n, last);
    last = n;
  }
  EXPECT_EQ(stub.carriers.front(), carrier);
  duv::fakeTcpCleanup(&shared);
}

int LoopbackSocket(uint16_t* port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  // The port is still 0 here, so the kernel picks a free one, and getsockname reads it back for
  // the caller. The caller closes the socket.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

void SendTo(int s, uint16_t port, const std::string& text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

// Receives until `quietMs` pass without a datagram.
std::vector<std::string> Drain(int s, int quietMs, uint16_t* fromPort = nullptr) {
  std::vector<std::string> out;
  char buffer[2048];
  for (;;) {
    pollfd p{s, POLLIN, 0};
    // A timeout and a poll error both end the drain with what has been gathered so far. The wait
    // starts anew after each datagram.
    if (poll(&p, 1, quietMs) <= 0) return out;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return out;
    if (fromPort) *fromPort = ntohs(from.sin_port);
    out.emplace_back(buffer, static_cast<size_t>(n));
  }
}

TEST(LossyUdpRelayTest, RelaysBothWaysAndDropsAsTheModelSays) {
  struct Case {
    double loss;
  };
  for (const Case& c : {Case{0.0}, Case{0.3}}) {
    uint16_t portA = 0, portB = 0;
    const int a = LoopbackSocket(&portA);
    const int b = LoopbackSocket(&portB);
    LinkModel model;
    model.loss = c.loss;
    model.delay_ms = 2;
    LossyUdpRelay relay(model, 3, portB);
    ASSERT_TRUE(relay.ok());
    for (int i = 0; i < 100; ++i) SendTo(a, relay.front_port(), "ping " + std::to_string(i));
    uint16_t seenFrom = 0;
    const std::vector<std::string> atB = Drain(b, 500, &seenFrom);
    EXPECT_EQ(seenFrom, relay.back_port());
    // Only what reached b is answered, so the losses multiply: at 0.3, about 70 of 100 pings
    // arrive and about 49 replies return.
    for (const std::string& text : atB) SendTo(b, relay.back_port(), "re " + text);
    const std::vector<std::string> atA = Drain(a, 500);
    // Stopped before its counts are read, so that they are final when compared.
    relay.Stop();
    EXPECT_EQ(atB.size(), relay.forward_stats().delivered);
    EXPECT_EQ(atA.size(), relay.return_stats().delivered);
    if (c.loss == 0.0) {
      EXPECT_EQ(atB.size(), 100u);
      EXPECT_EQ(atA.size(), 100u);
      EXPECT_EQ(atA.front(), "re ping 0");
    } else {
      EXPECT_LT(atB.size(), 100u);
      EXPECT_LT(atA.size(), atB.size());
    }
    close(a);
    close(b);
  }
}

}  // namespace
}  // namespace lossylink
