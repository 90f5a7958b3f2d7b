#ifndef ENGINE_BASE_DUV_SOCKETADDRESS_H_
#define ENGINE_BASE_DUV_SOCKETADDRESS_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "engine/base/duv_ipaddress.h"

namespace duv {

// A host name or literal, its address once known, a port and an IPv6 scope.
// Sessions and tables are keyed by it. A value; no locks.
class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const std::string& host, int port);
  SocketAddress(const IPAddress& ip, int port);
  SocketAddress(const SocketAddress&) = default;
  SocketAddress& operator=(const SocketAddress&) = default;

  // The host name becomes text; a literal sets the address at once (no
  // resolver involved), anything else leaves it none until resolved.
  // Returns whether text was a literal.
  bool SetIP(const std::string& text);
  // Sets the address found by resolution; host name and literal flag stay.
  void SetResolvedIP(const IPAddress& ip);
  void SetPort(int port);
  void SetScopeID(int scope_id) { scope_id_ = scope_id; }

  const std::string& hostname() const { return hostname_; }
  const IPAddress& ipaddr() const { return ip_; }
  std::uint16_t port() const { return port_; }
  int scope_id() const { return scope_id_; }
  bool IsLiteral() const { return literal_; }

  bool IsAnyIP() const { return ip_.IsAny(); }
  bool IsUnresolvedIP() const { return ip_.IsNone() && !literal_ && !hostname_.empty(); }
  // "host:port" for log lines; the address text when there is no host name.
  std::string ToString() const;

  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  bool operator<(const SocketAddress& other) const;

  // IPv4 only; a record of family 0 for any other address.
  void ToSockAddr(sockaddr_in* out) const;
  bool FromSockAddr(const sockaddr_in& in);
  // Returns the record's length: 16 (IPv4), 28 (IPv6) or 0.
  size_t ToSockAddrStorage(sockaddr_storage* out) const;

 private:
  bool EqualIPs(const SocketAddress& other) const;

  std::string hostname_;
  IPAddress ip_;
  std::uint16_t port_ = 0;
  int scope_id_ = 0;
  bool literal_ = false;
};

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& in, SocketAddress* out);

// Resolves the address's host name (IPv4 results only); the first result of
// the wanted family becomes its address. False when there is none.
bool ResolveSocketAddress(int family, SocketAddress* address);

}  // namespace duv

#endif  // ENGINE_BASE_DUV_SOCKETADDRESS_H_
