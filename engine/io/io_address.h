/*
 * Holds an address as a host name, a numeric IP and a port, so that a name can be kept while its
 * IP is still unknown. When the base runtime's header exists it supplies these types, and only the
 * marker macro is set here.
 */
#pragma once

// Socket addresses as the engine uses them. Until the base runtime's address
// header is in the tree, a minimal private stand-in with the same names is used.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#if __has_include("engine/base/duv_socketaddress.h")
#include "engine/base/duv_socketaddress.h"
// Makes io_address.cpp leave out its definitions, which would otherwise clash with the base
// runtime's types.
#define DUV_IO_BASE_ADDRESS 1
#else
namespace duv {

class IPAddress {
 public:
  IPAddress() = default;
  virtual ~IPAddress() = default;
  int family() const { return family_; }
  std::string ToString() const;
  bool IsAny() const;
  const unsigned char* bytes() const { return bytes_; }
  static bool Parse(const std::string& text, IPAddress* out);
  static IPAddress FromBytes(int family, const void* bytes);

 private:
  int family_ = 0;
  unsigned char bytes_[16] = {};
};

class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const std::string& host, int port);
  SocketAddress(const IPAddress& ip, int port);

  bool SetIP(const std::string& host);
  // Keeps hostname_ and literal_, so the name stays available for another lookup.
  void SetResolvedIP(const IPAddress& ip) {
    ip_ = ip;
    scope_id_ = 0;
  }
  // Only the low 16 bits stay: 65537 becomes 1.
  void SetPort(int port) { port_ = static_cast<uint16_t>(port); }
  uint16_t port() const { return port_; }
  const IPAddress& ipaddr() const { return ip_; }
  const std::string& hostname() const { return hostname_; }
  bool literal() const { return literal_; }
  bool IsAnyIP() const { return ip_.IsAny(); }
  // Family 0 alone is not enough: with an empty host there is no name to look up.
  bool IsUnresolvedIP() const { return ip_.family() == 0 && !literal_ && !hostname_.empty(); }
  int ToSockAddrStorage(sockaddr_storage* out) const;

 private:
  std::string hostname_;
  IPAddress ip_;
  uint16_t port_ = 0;
  int scope_id_ = 0;
  bool literal_ = false;
};

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& storage, SocketAddress* out);
bool ResolveSocketAddress(int family, SocketAddress* address);

}  // namespace duv
#endif
