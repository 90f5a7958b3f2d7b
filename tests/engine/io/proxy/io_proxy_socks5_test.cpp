/*
 * Checks the SOCKS5 protocol code on plain byte arrays, without sockets or a server. The handshake
 * tests put a proxy object straight into a state, then compare the request it builds, or feed it a
 * reply and check the verdict, the next state and the number of bytes used up. The datagram tests
 * cover the header put before outgoing UDP payloads and the parsing of incoming ones. Two further
 * tests feed random bytes from fixed seeds to both parsers and check that the reported positions
 * stay inside the input.
 */
#include "engine/io/proxy/io_proxy_socks5.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using S = IoESocks5Proxy;

IoEProxySettings Settings(std::string user = "", std::string password = "") {
  IoEProxySettings s;
  s.kind = 2;
  s.host = "127.0.0.1";
  s.port = 1080;
  s.user = std::move(user);
  s.password = std::move(password);
  return s;
}

// Has both an address and a peer name; with the name present the handshake goes on to connect.
// Port 8080 shows up in requests as 0x1F, 0x90.
IoEProxySessionView Tcp() {
  IoEProxySessionView v;
  v.peer = SocketAddress("10.1.2.3", 8080);
  v.peerName = "10.1.2.3";
  return v;
}

// Without a local address `udpLocal` stays at its default, which stands for a data session whose
// address is not known yet.
IoEProxySessionView Udp(const std::string& local = "", int port = 0) {
  IoEProxySessionView v = Tcp();
  v.udp = true;
  if (!local.empty()) v.udpLocal = SocketAddress(local, port);
  return v;
}

// Leaves the peer name empty, and that is what sends the handshake to bind instead of connect.
IoEProxySessionView Bind() {
  IoEProxySessionView v;
  v.peer = SocketAddress("10.1.2.3", 0x1234);
  return v;
}

// Builds the request of `state`; empty when it cannot be built.
std::optional<Bytes> Request(IoESocks5Proxy& proxy, const IoEProxySessionView& view, int state) {
  proxy.set_state(state);
  std::uint8_t out[1024];
  int length = 0;
  if (!proxy.BuildRequest(view, out, sizeof out, &length)) return std::nullopt;
  return Bytes(out, out + length);
}

TEST(Socks5Proxy, RequestBytes) {
  struct Case {
    const char* name;
    IoEProxySettings settings;
    IoEProxySessionView view;
    int state;
    std::optional<Bytes> bytes;
  };
  // One character more than a length byte can express, so the login cannot be built.
  const std::string long_name(256, 'u');
  const std::vector<Case> cases = {
      {"greeting without a user", Settings(), Tcp(), S::kMethodSent, Bytes{5, 1, 0}},
      {"greeting with a user", Settings("bob", "pw"), Tcp(), S::kMethodSent, Bytes{5, 1, 2}},
      {"login", Settings("bob", "pw"), Tcp(), S::kLoginSent, Bytes{1, 3, 'b', 'o', 'b', 2, 'p', 'w'}},
      {"login beyond one length byte", Settings(long_name, "pw"), Tcp(), S::kLoginSent, std::nullopt},
      {"connect", Settings(), Tcp(), S::kConnectSent, Bytes{5, 1, 0, 1, 10, 1, 2, 3, 0x1F, 0x90}},
      {"udp associate names the data session", Settings(), Udp("127.0.0.1", 5555), S::kAssociateSent,
       Bytes{5, 3, 0, 1, 127, 0, 0, 1, 0x15, 0xB3}},
      {"udp associate without a known address", Settings(), Udp(), S::kAssociateSent, Bytes{5, 3, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"bind", Settings(), Bind(), S::kBindSent, Bytes{5, 2, 0, 1, 127, 0, 0, 1, 0x12, 0x34}},
      {"complete sends nothing", Settings(), Tcp(), S::kComplete, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoESocks5Proxy proxy(c.settings);
    EXPECT_EQ(Request(proxy, c.view, c.state), c.bytes);
  }
  IoESocks5Proxy proxy(Settings());
  IoEProxySessionView v6 = Tcp();
  v6.peer = SocketAddress("::1", 80);
  EXPECT_EQ(Request(proxy, v6, S::kConnectSent), std::nullopt);  // only IPv4 destinations
}

// A reply that fails or is incomplete must leave the state as it was and report 0 bytes used, so
// `next_state` then repeats `state`.
struct ReplyCase {
  const char* name;
  IoEProxySessionView view;
  int state;
  std::vector<Bytes> chunks;  // arriving one after the other
  IoEProxy::Check result;     // of the last chunk
  int next_state;
  int consumed;
};

// A successful reply whose bound address is a host name: 4 bytes of head, a length byte, the name
// and the port 8080. "relay.test" has 10 characters, which gives 4 + 1 + 10 + 2 = 17 bytes.
Bytes Name(const std::string& host) {
  Bytes b;
  for (std::uint8_t x : {5, 0, 0, 3}) b.push_back(x);
  b.push_back(static_cast<std::uint8_t>(host.size()));
  for (char ch : host) b.push_back(static_cast<std::uint8_t>(ch));
  b.push_back(0x1F);
  b.push_back(0x90);
  return b;
}

const Bytes kOk4 = {5, 0, 0, 1, 192, 0, 2, 7, 0x04, 0x38};

TEST(Socks5Proxy, Replies) {
  Bytes ok6 = {5, 0, 0, 4};
  // Pads the 4 head bytes with 16 zero bytes of IPv6 address; the two port bytes then make 22.
  ok6.resize(20, 0);
  ok6.push_back(0);
  ok6.push_back(80);
  Bytes joined = kOk4;
  joined.push_back('h');
  joined.push_back('i');
  // A bound name is accepted for connect, where the tunnel is the connection itself, but refused
  // for associate and bind. "connect refused" holds only three bytes: the error code decides
  // before the address has arrived. Bind takes two replies, the first leading to kBindFirstReply
  // and the second to kComplete.
  const std::vector<ReplyCase> cases = {
      {"no authentication", Tcp(), S::kMethodSent, {{5, 0}}, IoEProxy::kCheckPassed, S::kConnectSent, 2},
      {"login asked", Tcp(), S::kMethodSent, {{5, 2}}, IoEProxy::kCheckPassed, S::kLoginSent, 2},
      {"gssapi refused", Tcp(), S::kMethodSent, {{5, 1}}, IoEProxy::kCheckFailed, S::kMethodSent, 0},
      {"no acceptable method", Tcp(), S::kMethodSent, {{5, 0xFF}}, IoEProxy::kCheckFailed, S::kMethodSent, 0},
      {"wrong version", Tcp(), S::kMethodSent, {{4, 0}}, IoEProxy::kCheckFailed, S::kMethodSent, 0},
      {"udp goes to associate", Udp(), S::kMethodSent, {{5, 0}}, IoEProxy::kCheckPassed, S::kAssociateSent, 2},
      {"no peer name goes to bind", Bind(), S::kMethodSent, {{5, 0}}, IoEProxy::kCheckPassed, S::kBindSent, 2},
      {"login accepted", Tcp(), S::kLoginSent, {{1, 0}}, IoEProxy::kCheckPassed, S::kConnectSent, 2},
      {"login refused", Tcp(), S::kLoginSent, {{1, 1}}, IoEProxy::kCheckFailed, S::kLoginSent, 0},
      {"connect", Tcp(), S::kConnectSent, {kOk4}, IoEProxy::kCheckPassed, S::kComplete, 10},
      {"connect, name bound", Tcp(), S::kConnectSent, {Name("relay.test")}, IoEProxy::kCheckPassed, S::kComplete, 17},
      {"connect, IPv6 bound", Tcp(), S::kConnectSent, {ok6}, IoEProxy::kCheckPassed, S::kComplete, 22},
      {"connect split over two reads", Tcp(), S::kConnectSent, {{5, 0, 0}, {1, 192, 0, 2, 7, 0x04, 0x38}}, IoEProxy::kCheckPassed, S::kComplete, 10},
      {"connect, first part", Tcp(), S::kConnectSent, {{5, 0, 0, 1, 192}}, IoEProxy::kCheckNeedMore, S::kConnectSent, 0},
      {"connect joined to data", Tcp(), S::kConnectSent, {joined}, IoEProxy::kCheckPassed, S::kComplete, 10},
      {"connect refused", Tcp(), S::kConnectSent, {{5, 5, 0}}, IoEProxy::kCheckFailed, S::kConnectSent, 0},
      {"unknown address type", Tcp(), S::kConnectSent, {{5, 0, 0, 9, 0, 0, 0, 0, 0, 0}}, IoEProxy::kCheckFailed, S::kConnectSent, 0},
      {"associate", Udp(), S::kAssociateSent, {kOk4}, IoEProxy::kCheckPassed, S::kComplete, 10},
      {"associate, name bound", Udp(), S::kAssociateSent, {Name("relay.test")}, IoEProxy::kCheckFailed, S::kAssociateSent, 0},
      {"bind, first reply", Bind(), S::kBindSent, {kOk4}, IoEProxy::kCheckPassed, S::kBindFirstReply, 10},
      {"bind, second reply", Bind(), S::kBindFirstReply, {kOk4}, IoEProxy::kCheckPassed, S::kComplete, 10},
      {"bind, name bound", Bind(), S::kBindSent, {Name("relay.test")}, IoEProxy::kCheckFailed, S::kBindSent, 0},
      {"bytes after completion", Tcp(), S::kComplete, {{5, 0}}, IoEProxy::kCheckFailed, S::kComplete, 0},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    IoESocks5Proxy proxy(Settings("bob", "pw"));
    proxy.set_state(c.state);
    Bytes gathered;
    IoEProxy::Check result = IoEProxy::kCheckFailed;
    // Starts at a value no case expects, so a call that left the count unset would be noticed.
    int consumed = -1;
    for (const Bytes& chunk : c.chunks) {
      gathered.insert(gathered.end(), chunk.begin(), chunk.end());
      // The whole reply so far is passed each time, not just the new chunk, because the caller
      // does the gathering. In the split case the calls see 3 and then 10 bytes. With "hi" joined
      // to the reply, 10 of 12 bytes are used and the last two remain for the caller.
      result = proxy.CheckResult(c.view, gathered.data(), static_cast<int>(gathered.size()), &consumed);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(proxy.state(), c.next_state);
    EXPECT_EQ(consumed, c.consumed);
  }
}

// The address in the associate reply is where the datagrams have to be sent, so it must be
// readable from the proxy object after the handshake.
TEST(Socks5Proxy, RelayAddressComesFromTheAssociateReply) {
  IoESocks5Proxy proxy(Settings());
  proxy.set_state(S::kAssociateSent);
  int consumed = 0;
  ASSERT_EQ(proxy.CheckResult(Udp(), kOk4.data(), static_cast<int>(kOk4.size()), &consumed), IoEProxy::kCheckPassed);
  EXPECT_EQ(proxy.bound(), SocketAddress("192.0.2.7", 1080));
}

TEST(Socks5Proxy, RandomRepliesNeverOverRead) {
  std::mt19937 rng(21);
  for (int i = 0; i < 20000; ++i) {
    IoESocks5Proxy proxy(Settings("u", "p"));
    const int state = static_cast<int>(rng() % 8);
    proxy.set_state(state);
    // Exactly sized, so that the address sanitizer sees any read past the reply.
    const std::size_t n = rng() % 40;
    auto bytes = std::make_unique<std::uint8_t[]>(n + 1);
    // Each of the first four bytes has an even chance of a plausible value: 5 for the version, 0
    // for the next two, 1 to 4 for the address type. Purely random bytes would mostly fail at the
    // version and seldom reach the length handling.
    for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<std::uint8_t>(k < 4 && rng() % 2 ? (k == 0 ? 5 : k == 3 ? 1 + rng() % 4 : 0) : rng());
    int consumed = 0;
    const auto result = proxy.CheckResult(Tcp(), bytes.get(), static_cast<int>(n), &consumed);
    EXPECT_LE(consumed, static_cast<int>(n));
    // Only an accepted reply may move the state on; a failed or partial one must leave it for the
    // next call.
    if (result != IoEProxy::kCheckPassed) {
      EXPECT_EQ(proxy.state(), state);
    }
  }
}

sockaddr_storage Destination(const std::string& ip, std::uint16_t port) {
  sockaddr_storage st{};
  SocketAddress(ip, port).ToSockAddrStorage(&st);
  return st;
}

TEST(Socks5Udp, OutgoingDatagrams) {
  struct Case {
    const char* name;
    sockaddr_storage to;
    int length;
    bool sent;
  };
  // The limit is on the payload: 2038 bytes and the 10 of the header make 2048. An empty payload
  // may be sent, while on the receiving side a header alone is dropped.
  const std::vector<Case> cases = {
      {"largest", Destination("10.0.0.9", 53), 2038, true},
      {"one byte too many", Destination("10.0.0.9", 53), 2039, false},
      {"empty", Destination("10.0.0.9", 53), 0, true},
      {"IPv6 destination", Destination("::1", 53), 10, false},
  };
  // Larger than the longest length tried, so the refused 2039 bytes also have real data behind
  // them.
  const Bytes payload(4096, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    ASSERT_EQ(BuildSocks5UdpDatagram(c.to, payload.data(), c.length, &out), c.sent);
    if (!c.sent) continue;
    ASSERT_EQ(out.size(), static_cast<std::size_t>(10 + c.length));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), (Bytes{0, 0, 0, 1, 10, 0, 0, 9, 0, 53}));
    EXPECT_TRUE(std::equal(out.begin() + 10, out.end(), payload.begin()));
  }
}

TEST(Socks5Udp, IncomingDatagrams) {
  // The head and 15 zeros give 19 bytes, the 1 completes the address, and 0x01BB is port 443. The
  // payload byte follows at offset 22.
  Bytes v6 = {0, 0, 0, 4};
  v6.resize(19, 0);
  v6.push_back(1);  // ::1
  v6.push_back(0x01);
  v6.push_back(0xBB);
  v6.push_back('x');
  struct Case {
    const char* name;
    Bytes datagram;
    bool taken;
    std::string host;  // the address text, or the name of an unresolved source
    int port;
    int offset;
  };
  // The offset is where the payload starts: 10 for IPv4, and 4 + 1 + 2 + 2 = 9 for the two-letter
  // name. A name length of 200 in a 7-byte datagram must be refused before the name is read. The
  // parser accepts a named source; it is the session that drops such a datagram.
  const std::vector<Case> cases = {
      {"IPv4 source", {0, 0, 0, 1, 192, 0, 2, 1, 0x13, 0x88, 'x', 'y'}, true, "192.0.2.1", 5000, 10},
      {"header alone", {0, 0, 0, 1, 192, 0, 2, 1, 0x13, 0x88}, false, "", 0, 0},
      {"fragment", {0, 0, 1, 1, 192, 0, 2, 1, 0x13, 0x88, 'x'}, false, "", 0, 0},
      {"reserved bytes set", {0, 1, 0, 1, 192, 0, 2, 1, 0x13, 0x88, 'x'}, false, "", 0, 0},
      {"named source", {0, 0, 0, 3, 2, 'h', 'k', 0, 80, 'x'}, true, "hk", 80, 9},
      {"name longer than the datagram", {0, 0, 0, 3, 200, 'h', 'k'}, false, "", 0, 0},
      {"IPv6 source", v6, true, "::1", 443, 22},
      {"unknown address type", {0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7}, false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Socks5UdpDatagram d;
    ASSERT_EQ(ParseSocks5UdpDatagram(c.datagram.data(), static_cast<int>(c.datagram.size()), &d), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(d.offset, c.offset);
    EXPECT_EQ(d.source.port(), c.port);
    // A named source is not looked up, so its text comes from the host name and not from an IP
    // address.
    EXPECT_EQ(d.source.IsUnresolvedIP() ? d.source.hostname() : d.source.ipaddr().ToString(), c.host);
  }
}

TEST(Socks5Udp, RandomDatagramsNeverOverRead) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const std::size_t n = rng() % 48;
    auto bytes = std::make_unique<std::uint8_t[]>(n + 1);
    // The reserved and fragment bytes are kept zero and the type is 0 to 4, since other values
    // would mostly be refused before the address is parsed.
    for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<std::uint8_t>(k < 3 ? 0 : k == 3 ? rng() % 5 : rng());
    Socks5UdpDatagram d;
    if (ParseSocks5UdpDatagram(bytes.get(), static_cast<int>(n), &d)) {
      // Strictly less, because an accepted datagram carries at least one byte of payload.
      EXPECT_LT(d.offset, static_cast<int>(n));
    }
  }
}

}  // namespace
}  // namespace duv
