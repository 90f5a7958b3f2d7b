/*
 * Exercises a pool of shared UDP sessions against real loopback sockets: Bind turns an address
 * text and a port list into reference-counted entries, and each entry hands out the session it
 * opened. The fixture starts the shared data with one sink and builds the pool with another, so a
 * test can tell which of the two received a datagram. The last test follows a datagram from a
 * plain socket to the pool's sink, then drops the entry's references until the session is gone.
 */
#include "engine/io/faketcp/io_udp_session_muxer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/io_shared_data.h"
#include "tests/engine/io/io_test_fakes.h"

namespace duv {
namespace {

using testing::FakeCore;
using testing::RecordingSink;

// A free loopback UDP port (taken and given back; another process may still race us).
uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays 0 from the zero-initialisation, so bind lets the system choose one and
  // getsockname reads the choice back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

class UdpSessionMuxerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shared_.Start(&core_, &engineSink_)); }
  void TearDown() override {
    // The switch is set through a free function, not a fixture member, so a test that turned it on
    // would otherwise affect the next one.
    SetLoopbackInBindAll(false);
    shared_.Stop();
  }
  struct Opened {
    std::string ip;
    int port;
  };
  static std::vector<Opened> Described(const std::vector<IoEUdpSessionMuxerRef>& entries) {
    std::vector<Opened> out;
    for (const auto& e : entries) out.push_back({e->ip(), e->port()});
    return out;
  }

  RecordingSink engineSink_;
  RecordingSink transportSink_;  // the owning transport's callback set
  FakeCore core_;
  IoESharedData shared_;
  // Declared last, so it is built after and destroyed before the shared data and the sink whose
  // addresses it is given.
  IoEUdpSessionMuxerPool pool_{&shared_, &transportSink_};
};

TEST_F(UdpSessionMuxerTest, OneEntryPerAddressAndPortInOrder) {
  // Consecutive ports are only likely free: a taken one leaves that entry out, so try again.
  std::vector<IoEUdpSessionMuxerRef> entries;
  uint16_t p = 0;
  for (int attempt = 0; attempt < 5 && entries.size() != 2; ++attempt) {
    entries.clear();
    p = FreePort();
    const uint16_t ports[] = {p, static_cast<uint16_t>(p + 1)};
    pool_.Bind("127.0.0.1", ports, 2, &entries);
  }
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->ip(), "127.0.0.1");
  EXPECT_EQ(entries[0]->port(), p);
  EXPECT_EQ(entries[1]->port(), p + 1);
  for (const auto& e : entries) {
    ASSERT_NE(e->session(), nullptr);
    EXPECT_EQ(GETIOSESSIONMGRTYPE(e->session()->GetId()), 0u);
    // The reference in the vector is the only one counted; the pool adds none of its own.
    EXPECT_EQ(e->RefCount(), 1);
  }
}

TEST_F(UdpSessionMuxerTest, AnyAddressTextsExpandToTheCachedAddresses) {
  shared_.SetLocalIPs({"127.0.0.1", "127.0.0.2"});
  const uint16_t p = FreePort();
  struct Case {
    const char* text;
    bool loopbackSwitch;
    std::vector<std::string> cached;
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{nullptr, false, {"127.0.0.1", "127.0.0.2"}, {"127.0.0.1", "127.0.0.2"}},
                        Case{"0.0.0.0", false, {"127.0.0.1", "127.0.0.2"}, {"127.0.0.1", "127.0.0.2"}},
                        Case{"", false, {"127.0.0.2"}, {"127.0.0.2"}},
                        Case{nullptr, true, {"127.0.0.2"}, {"127.0.0.2", "127.0.0.1"}},
                        Case{nullptr, false, {}, {}}}) {
    shared_.SetLocalIPs(c.cached);
    SetLoopbackInBindAll(c.loopbackSwitch);
    EXPECT_EQ(pool_.AddressesFor(c.text, p), c.expected) << (c.text ? c.text : "null");
  }
  shared_.SetLocalIPs({"127.0.0.1", "127.0.0.2"});
  SetLoopbackInBindAll(false);
  std::vector<IoEUdpSessionMuxerRef> entries;
  // One port over two cached addresses gives two entries in cache order, both on port p.
  pool_.Bind(nullptr, &p, 1, &entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->ip(), "127.0.0.1");
  EXPECT_EQ(entries[1]->ip(), "127.0.0.2");
  EXPECT_EQ(entries[1]->port(), p);
}

TEST_F(UdpSessionMuxerTest, PortZeroOpensOneAnyAddressSessionOnASystemPort) {
  shared_.SetLocalIPs({"127.0.0.1", "127.0.0.2"});
  const uint16_t zero = 0;
  std::vector<IoEUdpSessionMuxerRef> entries;
  // Unlike a fixed port, port 0 is not multiplied by the two cached addresses: a single entry with
  // an empty address text comes back.
  pool_.Bind(nullptr, &zero, 1, &entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->ip(), "");
  char text[256];
  unsigned short port = 0;
  // The number the system chose is read from the bound session, since 0 was all that was asked
  // for.
  entries[0]->session()->GetLocalName(text, sizeof(text), &port);
  EXPECT_NE(port, 0);
}

TEST_F(UdpSessionMuxerTest, DatagramsReachTheTransportAndTheLastReleaseCloses) {
  const uint16_t zero = 0;
  std::vector<IoEUdpSessionMuxerRef> entries;
  pool_.Bind("127.0.0.1", &zero, 1, &entries);
  ASSERT_EQ(entries.size(), 1u);
  IoSession* session = entries[0]->session();
  const uint32_t id = session->GetId();
  char text[256];
  unsigned short port = 0;
  ASSERT_TRUE(session->GetLocalName(text, sizeof(text), &port));
  ASSERT_TRUE(session->PostReceive(1));

  const int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(peer, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  // The datagram is handled on another thread, so poll for it: up to 500 waits of 10 ms, about 5
  // seconds, ending as soon as the sink has it.
  for (int i = 0; i < 500 && transportSink_.Of("receivefrom").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  close(peer);
  auto got = transportSink_.Of("receivefrom");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, "probe");
  EXPECT_TRUE(engineSink_.Of("receivefrom").empty());

  IoEUdpSessionMuxerRef second = entries[0];  // a second socket holds it too
  entries.clear();
  // The id still resolves to the same session because the second reference keeps the entry alive.
  // This lookup is paired with ReleaseSession before the last reference is dropped.
  IoSession* still = shared_.GetSession(id);
  EXPECT_EQ(still, session);
  shared_.ReleaseSession(still);
  // Assigning an empty reference drops the last one. The id must fail to resolve right afterwards,
  // so the close happens within the release and not at some later time.
  second = IoEUdpSessionMuxerRef();
  EXPECT_EQ(shared_.GetSession(id), nullptr);
}

}  // namespace
}  // namespace duv
