/*
 * Checks that a session writes its stored local and peer addresses into a caller's buffer, cutting
 * text that does not fit, and that it answers kind queries for its own kinds but not for a UDP
 * one.
 */
#include "engine/io/io_virtual_session.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/duv_refcount.h"

namespace duv {
namespace {

// Answers CloseSocket with 0 and closes nothing, as no socket stands behind these sessions.
class StandingSession : public IoEVirtualSockSession {
 public:
  using IoEVirtualSockSession::IoEVirtualSockSession;
  int CloseSocket(int) override { return 0; }
};

struct NameCase {
  const char* name;
  SocketAddress address;
  int buffer;
  bool whole;
  std::string text;
  unsigned short port;
};

TEST(VirtualSockSession, NamesComeFromTheStoredAddresses) {
  const std::vector<NameCase> cases = {
      {"never set", SocketAddress(), 64, true, "", 0},
      {"IPv4", SocketAddress("10.0.0.7", 4000), 64, true, "10.0.0.7", 4000},
      {"IPv6", SocketAddress("::1", 443), 64, true, "::1", 443},
      {"exactly fits", SocketAddress("10.0.0.7", 1), 9, true, "10.0.0.7", 1},
      {"cut, still terminated", SocketAddress("10.0.0.7", 1), 5, false, "10.0", 1},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* session = new RefCountImpl<StandingSession>(nullptr, 0x02300001u, nullptr, 0);
    // This reference is given back by the Release that ends the case.
    session->AddRef();
    session->SetLocalAddress(c.address);
    session->SetPeerAddress(c.address);
    for (bool local : {true, false}) {
      // Four guard bytes follow the announced size, so an overrun shows up as a lost '#'.
      std::string buffer(static_cast<std::size_t>(c.buffer) + 4, '#');
      unsigned short port = 9;
      const bool whole = local ? session->DoGetLocalName(buffer.data(), c.buffer, &port)
                               : session->DoGetPeerName(buffer.data(), c.buffer, &port);
      EXPECT_EQ(whole, c.whole);
      EXPECT_STREQ(buffer.c_str(), c.text.c_str());
      EXPECT_EQ(buffer[static_cast<std::size_t>(c.buffer)], '#');  // nothing written past the buffer
      EXPECT_EQ(port, c.port);
    }
    EXPECT_EQ(session->QueryKind(IoEVirtualSockSession::kKind), static_cast<IoEVirtualSockSession*>(session));
    EXPECT_EQ(session->QueryKind(kIoKindSession), static_cast<IoSession*>(session));
    EXPECT_EQ(session->QueryKind(kIoKindUdp), nullptr);
    session->Release();
  }
}

}  // namespace
}  // namespace duv
