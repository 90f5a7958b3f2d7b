// Sessions through a SOCKS5 proxy, made by the select facet once a proxy is set: against
// the packaged servers (microsocks with a login, dante without) and against a scripted
// server for the replies real servers never send.

#include "engine/io/proxy/io_proxy_session_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/engine/io/proxy/socks_peers.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/scratch.h"

namespace duv {
namespace {

using testing::HandlerEvent;
using testing::RecordingHandler;
using testing::WaitUntil;

const char* const kMicrosocks = "/usr/bin/microsocks";
const char* const kDanted = "/usr/sbin/danted";

// A xorshift generator fills the string, so the same seed gives the same bytes and a round trip
// can be compared exactly. The state must not start at zero, because the three shifts would then
// yield only zeros; the seeds used here, 1 and 2, keep it away from that.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Each test gets one recording handler and works with one session at a time. The order matters:
// SetProxy first, because the select facet makes proxy sessions only once a proxy is set, then
// ConnectTo, then sending and receiving on `session`. TearDown closes whatever session is left, so
// tests do not close it themselves.
class ProxySessionTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    handler = &NewHandler();
    // Everything offered is taken, and the next bytes asked for.
    handler->onReceive = [this](int offered) {
      // The pointer is empty until Make has stored a session and again once TearDown starts, so a
      // receive outside that span posts nothing.
      if (IoSession* s = rearmed.load()) s->PostReceive(1);
      return offered;
    };
    ASSERT_TRUE(base->RegisterHandler(handler, 0));
  }
  void TearDown() override {
    // Cleared before the close, so that a receive callback starting from here on finds no session
    // and posts no further receive to one that is being closed.
    rearmed = nullptr;
    // The session is null when a test never made one or when the manager refused it.
    if (session) base->CloseSession(session);
    session = nullptr;
    EngineFixture::TearDown();
  }
  // The default kind 2 is the one the SOCKS5 tests run with; another value serves the test in
  // which no session may be made. With an empty user the client's greeting offers only the method
  // without login.
  void SetProxy(uint16_t port, const std::string& user = "", const std::string& password = "",
                int kind = 2) {
    IoEProxySettings p;
    p.kind = kind;
    p.host = "127.0.0.1";
    p.port = port;
    p.user = user;
    p.password = password;
    base->SetProxy(&p);
  }
  // A null result is stored as well, which leaves TearDown nothing to close. The receive hook gets
  // the session here, before Connect, so it is in place when the first bytes arrive.
  IoSession* Make(int type, const char* ip = "127.0.0.1") {
    session = Select()->CreateIoSession(ip, 0, handler->id, static_cast<unsigned char>(0), type, 0);
    rearmed = session;
    return session;
  }
  // Results of ConnectTo itself, for when no connect callback delivered a code. They must stay
  // above the codes a callback can report: the test with the closing server uses `code <
  // kNoSession` to tell a real error from these.
  static constexpr int kNoSession = 100000, kNoConnect = 100001, kNoOutcome = 100002;
  // Connects through the proxy and waits for the outcome; the connect callback's code.
  int ConnectTo(uint16_t port, int type = SOCK_STREAM) {
    if (!Make(type)) return kNoSession;
    if (!session->Connect("127.0.0.1", port, 10000, 0)) return kNoConnect;
    if (!WaitUntil([&] { return handler->Count("connect") == 1; }, duvtest::kHangDeadlineMs)) return kNoOutcome;
    const int code = handler->Of("connect")[0].error;
    // The first receive has to be posted by hand. From then on the hook installed in SetUp posts
    // the next one for each stream receive.
    if (code == 0) session->PostReceive(1);
    return code;
  }
  // Joins the payloads in the order of the callbacks, because a stream may deliver the bytes of
  // one send in any number of pieces.
  std::string Received() {
    std::string all;
    for (const HandlerEvent& e : handler->Of("receive")) all += e.bytes;
    return all;
  }
  // Sends `data` in blocks and waits until as much came back.
  void RoundTrip(const std::string& data) {
    // One megabyte goes out as 1048576 / 65536 = 16 blocks. A failed assertion in here ends only
    // this helper, not the test that called it.
    constexpr size_t kBlock = 65536;
    for (size_t off = 0; off < data.size(); off += kBlock) {
      const size_t n = std::min(kBlock, data.size() - off);
      ASSERT_TRUE(session->Send(data.data() + off, static_cast<int>(n)));
    }
    // Waiting for at least the sent size lets surplus bytes end the wait too; the comparison below
    // then reports them as a difference.
    ASSERT_TRUE(WaitUntil([&] { return Received().size() >= data.size(); }, duvtest::kHangDeadlineMs))
        << Received().size() << " of " << data.size();
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data.
    EXPECT_TRUE(Received() == data);
  }

  // microsocks with the login alice / s3cret on a port of its own; 0 when it did not start.
  uint16_t StartMicrosocks() {
    EXPECT_TRUE(testing::ProgramExists(kMicrosocks)) << "scripts/setup installs microsocks";
    const uint16_t port = testing::FreeTcpPort();
    microsocks = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        kMicrosocks, "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "alice", "-P", "s3cret"});
    return testing::WaitListening(port) ? port : 0;
  }

  RecordingHandler* handler = nullptr;
  IoSession* session = nullptr;
  // The session the receive hook asks for more of, on the select thread; the test's
  // own thread changes it.
  std::atomic<IoSession*> rearmed{nullptr};
  std::unique_ptr<testing::ChildProcess> microsocks;
};

TEST_F(ProxySessionTest, TcpThroughMicrosocksWithLoginRoundTripsOneMegabyte) {
  testing::LoopbackTcpServer echo(testing::EchoConnection);
  const uint16_t port = StartMicrosocks();
  ASSERT_NE(port, 0);
  SetProxy(port, "alice", "s3cret");

  ASSERT_EQ(ConnectTo(echo.port()), 0);
  // The id carries the manager type, which shows that the facet handed out a proxy session and not
  // a direct one.
  EXPECT_EQ(GETIOSESSIONMGRTYPE(session->GetId()), IoEProxySessionManager::kManagerType);
  EXPECT_EQ(GETIOSESSIONTYPE(session->GetId()), kIoST_TCP);
  char ip[64];
  unsigned short peerPort = 0;
  // The peer is the destination asked for in Connect. The port tells the two apart, since proxy
  // and echo server share the address 127.0.0.1.
  ASSERT_TRUE(session->GetPeerName(ip, sizeof(ip), &peerPort));
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(peerPort, echo.port());
  RoundTrip(Pattern(1 << 20, 1));
  // Exactly one connection reached the echo server, so nothing connected to it a second time
  // beside the tunnel.
  EXPECT_EQ(echo.accepted(), 1);
}

TEST_F(ProxySessionTest, WrongPasswordEndsInAFailedConnect) {
  testing::LoopbackTcpServer echo(testing::EchoConnection);
  const uint16_t port = StartMicrosocks();
  ASSERT_NE(port, 0);
  SetProxy(port, "alice", "wrong");
  EXPECT_EQ(ConnectTo(echo.port()), -1);
  EXPECT_FALSE(session->Send("x", 1));
  // The login failed before any request, so the proxy never opened a connection to the
  // destination.
  EXPECT_EQ(echo.accepted(), 0);
}

// dante-server on its own port and configuration, without login.
class DanteProxy {
 public:
  DanteProxy() : dir_("dante"), port_(testing::FreeTcpPort()) {
    const std::string conf = dir_.file("danted.conf");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server starts and reads it. The last rule has to allow udpassociate and udpreply
    // besides connect, or the datagram test could not pass.
    std::ofstream(conf) << "logoutput: stderr\n"
                        << "internal: 127.0.0.1 port = " << port_ << "\n"
                        << "external: 127.0.0.1\n"
                        << "clientmethod: none\nsocksmethod: none\n"
                        << "user.privileged: root\nuser.unprivileged: nobody\n"
                        << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                        << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 "
                        << "command: connect udpassociate bindreply udpreply }\n";
    child_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        kDanted, "-f", conf, "-N", "1", "-p", dir_.file("danted.pid")});
  }
  uint16_t port() const { return port_; }

 private:
  // Declared before child_ and therefore destroyed after it: the directory with the configuration
  // and pid file outlasts the process object.
  duvtest::ScratchDir dir_;
  uint16_t port_;
  std::unique_ptr<testing::ChildProcess> child_;
};

TEST_F(ProxySessionTest, TcpThroughDanteWithoutLoginRoundTrips) {
  ASSERT_TRUE(testing::ProgramExists(kDanted)) << "scripts/setup installs dante-server";
  testing::LoopbackTcpServer echo(testing::EchoConnection);
  DanteProxy dante;
  ASSERT_TRUE(testing::WaitListening(dante.port()));
  SetProxy(dante.port());
  ASSERT_EQ(ConnectTo(echo.port()), 0);
  RoundTrip(Pattern(1 << 20, 2));
}

TEST_F(ProxySessionTest, UdpThroughDanteRoundTripsDatagrams) {
  ASSERT_TRUE(testing::ProgramExists(kDanted)) << "scripts/setup installs dante-server";
  // The prefix makes an answer different from its request, so a datagram that merely bounced back
  // would not pass for an echo.
  testing::LoopbackUdpPeer echo([](const std::string& d, sockaddr_in*) {
    return std::vector<std::string>{"echo:" + d};
  });
  DanteProxy dante;
  ASSERT_TRUE(testing::WaitListening(dante.port()));
  SetProxy(dante.port());
  ASSERT_EQ(ConnectTo(echo.port(), SOCK_DGRAM), 0);
  EXPECT_EQ(GETIOSESSIONTYPE(session->GetId()), kIoST_UDP);

  // The next datagram is sent only after the previous answer arrived. UDP promises no order, and
  // this way event i belongs to datagram i.
  for (int i = 0; i < 5; ++i) {
    const std::string d = "datagram " + std::to_string(i);
    // Without an address the datagram goes to the destination given to Connect.
    ASSERT_TRUE(session->SendTo(nullptr, d.data(), static_cast<int>(d.size())));
    ASSERT_TRUE(WaitUntil([&] { return handler->Count("receivefrom") == static_cast<size_t>(i + 1); },
                          duvtest::kHangDeadlineMs));
    const HandlerEvent e = handler->Of("receivefrom")[static_cast<size_t>(i)];
    EXPECT_EQ(e.bytes, "echo:" + d);
    // The source port is the echo server's and not the relay's, so it was taken from the header
    // the relay put before the payload.
    EXPECT_EQ(e.fromPort, echo.port());
    // The hook from SetUp is for stream receives, so the test asks for the next datagram itself.
    session->PostReceive(1);
  }
  // The echo saw the payload only: the relay took the request header off.
  EXPECT_EQ(echo.Received().front(), "datagram 0");
}

TEST_F(ProxySessionTest, AConfigurationOfAnotherKindGivesNoSession) {
  SetProxy(1080, "", "", 5);
  // Counts the sessions of the manager underneath. The number is taken before the two attempts, so
  // a real session left behind by either of them would show.
  IoESelectSessionManager* select = IoEngineImpl::From(engine)->SelectManager();
  const int before = select->SessionCount();
  EXPECT_EQ(Make(SOCK_STREAM), nullptr);
  EXPECT_EQ(Make(SOCK_DGRAM), nullptr);
  // The real sessions asked for were given back.
  EXPECT_EQ(select->SessionCount(), before);
}

// The scripted server: a greeting answered with `method`, then the request answered with
// `reply` (sent in pieces split at `split` when it is not 0), then echo.
struct ScriptCase {
  const char* name;
  // Only the bytes 5, 0 let the script go on to the request. After any other value it stops, so
  // `reply` and `extra` stay empty in those cases.
  std::string method;
  std::string reply;
  size_t split;
  std::string extra;  // sent with the reply's last piece, as the tunnel's first data
  int wantConnect;
};

class ScriptedProxyTest : public ProxySessionTest,
                          public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptedProxyTest, EndsInAWorkingSessionOrAFailedConnect) {
  const ScriptCase c = GetParam();
  // The script runs with `c` held by reference; `c` is declared before the server and so outlives
  // it.
  testing::LoopbackTcpServer server([&c](int fd) {
    // The greeting of a client without login: version 5, one method offered, method 0. Strings
    // with zero bytes are given a length here, because a plain literal would end at the first
    // zero.
    if (testing::ReadBytes(fd, 3) != std::string("\x05\x01\x00", 3)) return;
    if (!testing::WriteAll(fd, c.method)) return;
    if (c.method != std::string("\x05\x00", 2)) {
      // Keeps the connection open for a while, so that the client has to fail on the method it
      // read and not on the server closing.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return;
    }
    // A connect request for an IPv4 destination is 4 bytes of head, 4 of address and 2 of port;
    // command 1 is connect.
    const std::string request = testing::ReadBytes(fd, 10);
    if (request.size() != 10 || request[1] != 1) return;
    if (c.split) {
      testing::WriteAll(fd, c.reply.substr(0, c.split));
      // The pause makes it likely that the client reads the two pieces separately and has to keep
      // the first until the rest arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The extra bytes share a write with the end of the reply, so one read can hold both; what
      // follows the reply must reach the handler as data.
      testing::WriteAll(fd, c.reply.substr(c.split) + c.extra);
    } else {
      testing::WriteAll(fd, c.reply + c.extra);
    }
    testing::EchoConnection(fd);
  });
  SetProxy(server.port());
  // Port 4321 is never contacted: the script answers the request itself and then acts as the
  // destination.
  ASSERT_EQ(ConnectTo(4321), c.wantConnect) << c.name;
  if (c.wantConnect != 0) {
    EXPECT_FALSE(session->Send("x", 1));
    return;
  }
  ASSERT_TRUE(session->Send("ping", 4));
  // The early data must come first and complete, then the echo. For "joined to data" the handler
  // ends up with "helloping".
  ASSERT_TRUE(WaitUntil([&] { return Received() == c.extra + "ping"; }, duvtest::kHangDeadlineMs))
      << c.name << ": " << Received();
}

const std::string kOk("\x05\x00", 2);
const std::string kIpv4Reply = testing::Socks5Reply(0, "127.0.0.1", 9999);

// The split points cut at different fields: 3 falls before the address type, 6 inside the IPv4
// address, and 5 right after the length byte of the bound name. That name reply is 4 + 1 + 13 + 2
// = 20 bytes, the IPv6 one 4 + 16 + 2 = 22, so the client has to work out the length from the type
// before it knows where data begins.
INSTANTIATE_TEST_SUITE_P(
    Replies, ScriptedProxyTest,
    ::testing::Values(
        ScriptCase{"plain", kOk, kIpv4Reply, 0, "", 0},
        ScriptCase{"split", kOk, kIpv4Reply, 3, "", 0},
        ScriptCase{"joined to data", kOk, kIpv4Reply, 0, "hello", 0},
        ScriptCase{"split and joined", kOk, kIpv4Reply, 6, "hello", 0},
        ScriptCase{"name bound", kOk, std::string("\x05\x00\x00\x03\x0dproxy.example\x04\x38", 20),
                   5, "", 0},
        ScriptCase{"IPv6 bound", kOk,
                   std::string("\x05\x00\x00\x04", 4) + std::string(15, '\0') + "\x01\x04\x38", 0,
                   "data", 0},
        ScriptCase{"any bound", kOk, testing::Socks5Reply(0, "0.0.0.0", 0), 0, "", 0},
        ScriptCase{"no acceptable method", std::string("\x05\xFF", 2), "", 0, "", -1},
        ScriptCase{"GSSAPI", std::string("\x05\x01", 2), "", 0, "", -1},
        ScriptCase{"refused", kOk, testing::Socks5Reply(5, "0.0.0.0", 0), 0, "", -1},
        ScriptCase{"unknown address type", kOk, std::string("\x05\x00\x00\x07zzzzzz", 10), 0, "",
                   -1}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) {
      // Test names may hold only letters, digits and underscores, so "IPv6 bound" becomes
      // "IPv6_bound". Case names must still differ after this replacement.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(ProxySessionTest, ServerClosingInTheHandshakeFailsTheConnect) {
  testing::LoopbackTcpServer server([](int fd) { testing::ReadBytes(fd, 3); });
  SetProxy(server.port());
  // The real session's error is passed on as it came.
  const int code = ConnectTo(4321);
  EXPECT_NE(code, 0);
  // Rules out the helper's own codes: the connect callback did fire, and with an error.
  EXPECT_LT(code, kNoSession);
}

TEST_F(ProxySessionTest, TooLongUserNameIsRefusedWithoutSendingIt) {
  // A user name's length travels in a single byte, at most 255, so 300 characters cannot be
  // encoded. The server chooses the login method and then watches for any byte of a login.
  std::atomic<bool> loginSeen{false};
  testing::LoopbackTcpServer server([&](int fd) {
    if (testing::ReadBytes(fd, 3) != std::string("\x05\x01\x02", 3)) return;
    testing::WriteAll(fd, std::string("\x05\x02", 2));
    pollfd p{fd, POLLIN, 0};
    char b;
    // A closed connection also wakes poll, so only a received byte counts as a login.
    if (poll(&p, 1, 300) > 0 && recv(fd, &b, 1, 0) == 1) loginSeen = true;
  });
  SetProxy(server.port(), std::string(300, 'u'), "pw");
  EXPECT_EQ(ConnectTo(4321), -1);
  EXPECT_FALSE(loginSeen.load());
}

// The scripted UDP ASSOCIATE: a relay at 0.0.0.0 (the proxy server's address), which
// checks each request header and answers with datagrams of its own making.
TEST_F(ProxySessionTest, UdpAssociateThroughAScriptedRelay) {
  std::atomic<uint16_t> declaredPort{0};
  // Answers a single request with three datagrams the session must drop and then a good one. The
  // good answer states the size of the whole request, header included. It is declared before the
  // server, whose script needs its port.
  testing::LoopbackUdpPeer relay([](const std::string& d, sockaddr_in*) {
    std::vector<std::string> out;
    if (d.size() < 10) return out;
    // Too short to carry a payload, then a name as source: both dropped.
    out.push_back(std::string("\x00\x00\x00\x01\x7f\x00\x00\x01\x10\x92", 10));
    out.push_back(std::string("\x00\x00\x00\x03\x04host\x10\x92xyz", 14));
    // A fragment: dropped.
    out.push_back(std::string("\x00\x00\x01\x01\x7f\x00\x00\x01\x10\x92xyz", 13));
    out.push_back(std::string("\x00\x00\x00\x01\x7f\x00\x00\x01\x10\x92", 10) + "reply:" +
                  std::to_string(d.size()));
    return out;
  });
  testing::LoopbackTcpServer server([&](int fd) {
    if (testing::ReadBytes(fd, 3) != std::string("\x05\x01\x00", 3)) return;
    testing::WriteAll(fd, kOk);
    const std::string request = testing::ReadBytes(fd, 10);
    if (request.size() != 10 || request[1] != 3) return;
    // The port is in network order, in the last two of the ten bytes. The casts to unsigned keep a
    // byte of 0x80 or more from being sign-extended. Storing it before the reply is written means
    // it is set by the time ConnectTo reports success.
    declaredPort = static_cast<uint16_t>((static_cast<uint8_t>(request[8]) << 8) |
                                         static_cast<uint8_t>(request[9]));
    testing::WriteAll(fd, testing::Socks5Reply(0, "0.0.0.0", relay.port()));
    // The association lives as long as this connection.
    char b;
    while (recv(fd, &b, 1, 0) > 0) {
    }
  });
  SetProxy(server.port());
  ASSERT_EQ(ConnectTo(5555, SOCK_DGRAM), 0);
  // The association names the datagram session's own port.
  EXPECT_NE(declaredPort.load(), 0);

  // The limit counts the payload alone. With the 10 header bytes the largest request is 2048
  // bytes, which the relay's "reply:2048" confirms below.
  const std::string max(kSocks5MaxDatagram, 'm');
  ASSERT_TRUE(session->SendTo(nullptr, max.data(), static_cast<int>(max.size())));
  EXPECT_FALSE(session->SendTo(nullptr, (max + "!").data(), static_cast<int>(max.size() + 1)));
  ASSERT_TRUE(WaitUntil([&] { return handler->Count("receivefrom") == 1; }, duvtest::kHangDeadlineMs));
  const HandlerEvent e = handler->Of("receivefrom")[0];
  // Had one of the three bad datagrams been let through, it would normally have arrived first and
  // stood here instead.
  EXPECT_EQ(e.bytes, "reply:2048");
  // 0x1092 is the source port written in the answer's header, not the port the relay sends from.
  EXPECT_EQ(e.fromPort, 0x1092);
  const std::vector<std::string> seen = relay.Received();
  // Only the largest allowed datagram arrived; the one a byte longer was refused before anything
  // was sent.
  ASSERT_EQ(seen.size(), 1u);
  // The request header: reserved, fragment 0, IPv4 127.0.0.1, port 5555.
  EXPECT_EQ(seen[0].substr(0, 10), std::string("\x00\x00\x00\x01\x7f\x00\x00\x01\x15\xb3", 10));

  // An IPv6 destination cannot be written into the header.
  sockaddr_storage v6{};
  v6.ss_family = AF_INET6;
  EXPECT_FALSE(session->SendTo(&v6, "x", 1));
}

}  // namespace
}  // namespace duv
