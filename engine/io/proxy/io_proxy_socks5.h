#pragma once

// The SOCKS5 client handshake of one proxy session (method selection, user name and
// password, CONNECT, UDP ASSOCIATE, BIND). It does no I/O: the proxy manager sends
// what it builds and hands it what arrives.

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/io_transport_managers.h"

namespace duv {

// What the handshake needs to know of its proxy session.
struct IoEProxySessionView {
  SocketAddress peer;      // the destination given to the connect
  std::string peerName;    // the destination's IP text as the session reports it
  bool udp = false;        // a datagram session (it has a control session)
  SocketAddress udpLocal;  // the data session's own address, declared by UDP ASSOCIATE
};

// Not locked: the proxy manager's lock guards it.
class IoEProxy {
 public:
  enum Check { kCheckFailed = 0, kCheckPassed = 1, kCheckNeedMore = 2 };

  explicit IoEProxy(const IoEProxySettings& settings) : settings_(settings) {}
  virtual ~IoEProxy() = default;

  // Writes the request of the current state into out (capacity bytes); false when it
  // cannot be built. `length` receives its size (0 when the state sends nothing).
  virtual bool BuildRequest(const IoEProxySessionView& session, std::uint8_t* out, int capacity,
                            int* length) = 0;
  // Checks the reply bytes gathered so far. kCheckNeedMore: the reply is not complete
  // yet, nothing changes. kCheckPassed: `consumed` bytes made the reply and the state
  // moved on (bytes beyond them are the tunnel's data). kCheckFailed: the state stays.
  virtual Check CheckResult(const IoEProxySessionView& session, const std::uint8_t* data,
                            int length, int* consumed) = 0;

  int state() const { return state_; }
  void set_state(int state) { state_ = state; }
  const IoEProxySettings& settings() const { return settings_; }

 protected:
  int state_ = 0;
  IoEProxySettings settings_;
};

class IoESocks5Proxy : public IoEProxy {
 public:
  enum State {
    kIdle = 0,
    kMethodSent = 1,
    kLoginSent = 2,
    kConnectSent = 3,
    kAssociateSent = 4,
    kBindSent = 5,
    kBindFirstReply = 6,
    kComplete = 7,
  };

  using IoEProxy::IoEProxy;

  bool BuildRequest(const IoEProxySessionView& session, std::uint8_t* out, int capacity,
                    int* length) override;
  Check CheckResult(const IoEProxySessionView& session, const std::uint8_t* data, int length,
                    int* consumed) override;

  // The bound address of the last accepted request reply: the UDP relay, or the BIND
  // port. Empty when the reply named no IPv4 address.
  const SocketAddress& bound() const { return bound_; }

 private:
  void ChooseRequest(const IoEProxySessionView& session);
  // Length of the reply to a request starting at data, or 0 while incomplete; -1 when
  // the address type is unknown.
  static int ReplyLength(const std::uint8_t* data, int length);
  Check CheckRequestReply(const std::uint8_t* data, int length, int* consumed, bool ipv4Only);

  SocketAddress bound_;
};

// Datagrams through the UDP relay carry the 10-byte request header (reserved 0 0,
// fragment 0, address type 1, IPv4 address, port); the relay's replies carry the
// sender the same way, with any of the three address types.
constexpr int kSocks5UdpHeader = 10;
constexpr int kSocks5MaxDatagram = 2038;  // with the header, one 2048-byte buffer

// The datagram for `destination`; false for a payload above 2038 bytes or a
// destination that is not IPv4.
bool BuildSocks5UdpDatagram(const sockaddr_storage& destination, const std::uint8_t* data,
                            int length, std::vector<std::uint8_t>* out);

struct Socks5UdpDatagram {
  SocketAddress source;  // an unresolved host name for address type 3
  int offset = 0;        // where the payload starts
};
// False when the datagram must be dropped: reserved or fragment bytes not 0, an
// unknown address type, or no payload after the header.
bool ParseSocks5UdpDatagram(const std::uint8_t* data, int length, Socks5UdpDatagram* out);

}  // namespace duv
