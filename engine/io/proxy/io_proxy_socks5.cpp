/*
 * Builds and checks the messages of a SOCKS5 client handshake as a state machine, and wraps and
 * unwraps the datagrams of the UDP relay. BuildRequest writes the message of the current state
 * without changing it; CheckResult reads the answer and moves the state on, so the caller
 * alternates the two until kComplete. Nothing here leaves kIdle: the caller sets kMethodSent to
 * start. After the method answer, and after the login if the server wants one, ChooseRequest picks
 * the final request from the session. The two datagram functions use no handshake state.
 */
#include "engine/io/proxy/io_proxy_socks5.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace duv {

namespace {

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kMethodNone = 0;
constexpr std::uint8_t kMethodLogin = 2;
constexpr std::uint8_t kCommandConnect = 1;
constexpr std::uint8_t kCommandBind = 2;
constexpr std::uint8_t kCommandAssociate = 3;
constexpr std::uint8_t kAtypIPv4 = 1;
constexpr std::uint8_t kAtypName = 3;
constexpr std::uint8_t kAtypIPv6 = 4;
// Four fixed bytes, 4 of IPv4 address and 2 of port.
constexpr int kRequestLength = 10;

// VER CMD RSV ATYP=1, the IPv4 address and the port, both in network order.
bool PutRequest(std::uint8_t command, const SocketAddress& address, std::uint8_t* out,
                int capacity, int* length) {
  if (capacity < kRequestLength) return false;
  sockaddr_in in{};
  address.ToSockAddr(&in);
  // The request is fixed at address type 1, so an address that does not come out as IPv4 fails
  // before anything is written to out.
  if (in.sin_family != AF_INET) return false;
  out[0] = kVersion;
  out[1] = command;
  out[2] = 0;
  out[3] = kAtypIPv4;
  // sin_addr and sin_port are already in network order, so a raw copy is right and a byte swap
  // would break them.
  std::memcpy(out + 4, &in.sin_addr, 4);
  std::memcpy(out + 8, &in.sin_port, 2);
  *length = kRequestLength;
  return true;
}

}  // namespace

bool IoESocks5Proxy::BuildRequest(const IoEProxySessionView& session, std::uint8_t* out,
                                  int capacity, int* length) {
  *length = 0;
  switch (state_) {
    case kMethodSent:
      if (capacity < 3) return false;
      out[0] = kVersion;
      out[1] = 1;
      // Exactly one method is offered, and the user name alone decides it: 5, 1, 2 with a user
      // name, 5, 1, 0 without.
      out[2] = settings_.user.empty() ? kMethodNone : kMethodLogin;
      *length = 3;
      return true;
    case kLoginSent: {
      // Each length has one byte on the wire: a longer text cannot be sent as it is.
      const std::string& user = settings_.user;
      const std::string& password = settings_.password;
      if (user.size() > 255 || password.size() > 255) return false;
      // The 3 covers the version and the two length bytes: a 3-byte user and a 6-byte password
      // make 12 bytes.
      const int total = static_cast<int>(3 + user.size() + password.size());
      if (capacity < total) return false;
      std::uint8_t* p = out;
      *p++ = 1;
      *p++ = static_cast<std::uint8_t>(user.size());
      std::memcpy(p, user.data(), user.size());
      p += user.size();
      *p++ = static_cast<std::uint8_t>(password.size());
      std::memcpy(p, password.data(), password.size());
      *length = total;
      return true;
    }
    case kConnectSent:
      return PutRequest(kCommandConnect, session.peer, out, capacity, length);
    case kAssociateSent: {
      // The address the datagrams will come from, so that strict servers accept them;
      // 0.0.0.0:0 when it is not known as IPv4.
      sockaddr_in in{};
      session.udpLocal.ToSockAddr(&in);
      const SocketAddress declared =
          in.sin_family == AF_INET ? session.udpLocal : SocketAddress("0.0.0.0", 0);
      return PutRequest(kCommandAssociate, declared, out, capacity, length);
    }
    case kBindSent:
      return PutRequest(kCommandBind, SocketAddress("127.0.0.1", session.peer.port()), out,
                        capacity, length);
    default:
      // States with nothing to send succeed with length 0; kBindFirstReply is one, as it only
      // waits for the second reply.
      return true;
  }
}

// Only sets the state; the next BuildRequest writes the message. The udp test comes first, so a
// datagram session gets ASSOCIATE even when it has a peer name.
void IoESocks5Proxy::ChooseRequest(const IoEProxySessionView& session) {
  if (session.udp) {
    state_ = kAssociateSent;
  } else if (!session.peerName.empty()) {
    state_ = kConnectSent;
  } else {
    state_ = kBindSent;
  }
}

int IoESocks5Proxy::ReplyLength(const std::uint8_t* data, int length) {
  // Five bytes are needed because a name reply keeps its name length in data[4]. An 11-byte name
  // gives 7 + 11 = 18: four fixed bytes, the length byte, the name and the port.
  if (length < 5) return 0;
  switch (data[3]) {
    case kAtypIPv4: return 10;
    case kAtypIPv6: return 22;
    case kAtypName: return 7 + data[4];
    default: return -1;
  }
}

IoEProxy::Check IoESocks5Proxy::CheckRequestReply(const std::uint8_t* data, int length,
                                                  int* consumed, bool ipv4Only) {
  const int need = ReplyLength(data, length);
  if (need < 0) return kCheckFailed;
  if (need == 0 || length < need) {
    // The version and the reply code are known before the whole reply is in.
    if (length >= 1 && data[0] != kVersion) return kCheckFailed;
    // Bytes 5, 1 alone fail at once, so a server that refuses and sends no more does not leave the
    // session waiting for 10 bytes.
    if (length >= 2 && data[1] != 0) return kCheckFailed;
    return kCheckNeedMore;
  }
  if (data[0] != kVersion || data[1] != 0) return kCheckFailed;
  // bound() can hold only IPv4, so for ASSOCIATE and BIND a reply of another type would leave the
  // relay or port unknown.
  if (ipv4Only && data[3] != kAtypIPv4) return kCheckFailed;
  // Cleared first, so a CONNECT reply with a name or IPv6 address does not leave an older address
  // behind.
  bound_ = SocketAddress();
  if (data[3] == kAtypIPv4) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr, data + 4, 4);
    std::memcpy(&in.sin_port, data + 8, 2);
    bound_.FromSockAddr(in);
  }
  *consumed = need;
  return kCheckPassed;
}

IoEProxy::Check IoESocks5Proxy::CheckResult(const IoEProxySessionView& session,
                                            const std::uint8_t* data, int length,
                                            int* consumed) {
  *consumed = 0;
  if (length < 0 || (length > 0 && !data)) return kCheckFailed;
  switch (state_) {
    case kIdle:
      return kCheckPassed;
    case kMethodSent:
      if (length < 2) return length == 1 && data[0] != kVersion ? kCheckFailed : kCheckNeedMore;
      if (data[0] != kVersion) return kCheckFailed;
      if (data[1] == kMethodLogin) {
        state_ = kLoginSent;
      } else if (data[1] == kMethodNone) {
        ChooseRequest(session);
      } else {
        // This includes 0xFF, a server's way of saying that it accepts none of the offered
        // methods.
        return kCheckFailed;
      }
      *consumed = 2;
      return kCheckPassed;
    case kLoginSent:
      if (length < 2) return kCheckNeedMore;
      if (data[1] != 0) return kCheckFailed;
      ChooseRequest(session);
      *consumed = 2;
      return kCheckPassed;
    case kConnectSent: {
      const Check c = CheckRequestReply(data, length, consumed, false);
      if (c == kCheckPassed) state_ = kComplete;
      return c;
    }
    case kAssociateSent:
    case kBindSent:
    case kBindFirstReply: {
      const Check c = CheckRequestReply(data, length, consumed, true);
      // BIND gets two replies. The first moves to kBindFirstReply and the second to kComplete, and
      // each overwrites bound_, so the listening port has to be read between them. ASSOCIATE is
      // complete after one.
      if (c == kCheckPassed) state_ = state_ == kBindSent ? kBindFirstReply : kComplete;
      return c;
    }
    default:
      // Complete: whatever comes now is not the handshake's.
      return kCheckFailed;
  }
}

bool BuildSocks5UdpDatagram(const sockaddr_storage& destination, const std::uint8_t* data,
                            int length, std::vector<std::uint8_t>* out) {
  if (length < 0 || length > kSocks5MaxDatagram || (length > 0 && !data)) return false;
  // Only an IPv4 destination fits the header's address type 1.
  if (destination.ss_family != AF_INET) return false;
  const auto& in = reinterpret_cast<const sockaddr_in&>(destination);
  // The zero fill also sets the reserved and fragment bytes, so only type, address and port remain
  // to be written.
  out->assign(kSocks5UdpHeader, 0);
  (*out)[3] = kAtypIPv4;
  std::memcpy(out->data() + 4, &in.sin_addr, 4);
  std::memcpy(out->data() + 8, &in.sin_port, 2);
  out->insert(out->end(), data, data + length);
  return true;
}

bool ParseSocks5UdpDatagram(const std::uint8_t* data, int length, Socks5UdpDatagram* out) {
  if (!data || length < 5 || data[0] != 0 || data[1] != 0 || data[2] != 0) return false;
  int header = 0;
  switch (data[3]) {
    case kAtypIPv4: {
      header = 10;
      // At least one payload byte is required: 10 bytes are dropped, 11 pass with offset 10.
      if (length <= header) return false;
      sockaddr_in in{};
      in.sin_family = AF_INET;
      std::memcpy(&in.sin_addr, data + 4, 4);
      std::memcpy(&in.sin_port, data + 8, 2);
      out->source.FromSockAddr(in);
      break;
    }
    case kAtypIPv6: {
      header = 22;
      if (length <= header) return false;
      sockaddr_storage st{};
      auto& in6 = reinterpret_cast<sockaddr_in6&>(st);
      in6.sin6_family = AF_INET6;
      std::memcpy(&in6.sin6_addr, data + 4, 16);
      std::memcpy(&in6.sin6_port, data + 20, 2);
      if (!SocketAddressFromSockAddrStorage(st, &out->source)) return false;
      break;
    }
    case kAtypName: {
      header = 7 + data[4];
      // This check also covers the name and port reads below, since header includes both.
      if (length <= header) return false;
      const std::string host(reinterpret_cast<const char*>(data + 5), data[4]);
      const int port = data[header - 2] << 8 | data[header - 1];
      out->source = SocketAddress(host, port);
      break;
    }
    default:
      return false;
  }
  // The payload is not copied; the offset counts from the start of the caller's data.
  out->offset = header;
  return true;
}

}  // namespace duv
