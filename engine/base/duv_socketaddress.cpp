/*
 * Holds a network endpoint and converts it between text, the engine's address type and the
 * platform's socket structures. SetIP takes text and recognises literals; for a name,
 * ResolveSocketAddress later stores the resolver's answer and leaves the name alone. Equality and
 * ordering go by address and port, and bring in the host name only while the address is any or
 * none. Ports are kept in host byte order and swapped at each conversion.
 */
#include "engine/base/duv_socketaddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace duv {

SocketAddress::SocketAddress(const std::string& host, int port) {
  SetIP(host);
  SetPort(port);
}

SocketAddress::SocketAddress(const IPAddress& ip, int port) : ip_(ip) { SetPort(port); }

bool SocketAddress::SetIP(const std::string& text) {
  hostname_ = text;
  literal_ = IPFromString(text, &ip_);
  // The scope belonged to the previous address, so it is dropped; the port is kept.
  scope_id_ = 0;
  return literal_;
}

void SocketAddress::SetResolvedIP(const IPAddress& ip) {
  ip_ = ip;
  scope_id_ = 0;
}

// Keeps the low 16 bits, so 65616 would be stored as 80.
void SocketAddress::SetPort(int port) { port_ = static_cast<std::uint16_t>(port); }

std::string SocketAddress::ToString() const {
  std::string host = hostname_.empty() ? ip_.ToString() : hostname_;
  // Brackets keep an IPv6 address's own colons apart from the one before the port.
  if (ip_.family() == AF_INET6 && hostname_.empty()) host = "[" + host + "]";
  return host + ":" + std::to_string(port_);
}

bool SocketAddress::EqualIPs(const SocketAddress& other) const {
  if (ip_ != other.ip_) return false;
  if (!ip_.IsAny() && !ip_.IsNone()) return true;
  // Both any or both unresolved: only the host names tell them apart.
  return hostname_ == other.hostname_;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  return EqualIPs(other) && port_ == other.port_;
}

// Must agree with operator==, since tables are keyed by it. Two unresolved names on the same port,
// such as a.test and b.test, have equal addresses and would become one key if the names were not
// compared. Scope and literal flag take no part in either.
bool SocketAddress::operator<(const SocketAddress& other) const {
  if (ip_ != other.ip_) return ip_ < other.ip_;
  if (!ip_.IsAny() && !ip_.IsNone()) return port_ < other.port_;
  if (hostname_ == other.hostname_) return port_ < other.port_;
  // Byte-wise over the shorter length, then the shorter name first.
  const size_t n = std::min(hostname_.size(), other.hostname_.size());
  const int c = std::memcmp(hostname_.data(), other.hostname_.data(), n);
  if (c != 0) return c < 0;
  return hostname_.size() < other.hostname_.size();
}

void SocketAddress::ToSockAddr(sockaddr_in* out) const {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (ip_.family() != AF_INET) return;
  out->sin_family = AF_INET;
  out->sin_port = htons(port_);
  if (!IsAnyIP()) out->sin_addr = ip_.ipv4_address();
}

// A record of another family is refused and leaves this address unchanged.
bool SocketAddress::FromSockAddr(const sockaddr_in& in) {
  if (in.sin_family != AF_INET) return false;
  hostname_.clear();
  ip_ = IPAddress(in.sin_addr);
  port_ = ntohs(in.sin_port);
  scope_id_ = 0;
  literal_ = false;
  return true;
}

size_t SocketAddress::ToSockAddrStorage(sockaddr_storage* out) const {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  out->ss_family = static_cast<sa_family_t>(ip_.family());
  if (ip_.family() == AF_INET) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port_);
    v4.sin_addr = ip_.ipv4_address();
    // Filled in a typed local and copied as bytes, so the storage is not written through a pointer
    // to another structure type.
    std::memcpy(out, &v4, sizeof v4);
    return sizeof v4;
  }
  if (ip_.family() == AF_INET6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port_);
    v6.sin6_addr = ip_.ipv6_address();
    v6.sin6_scope_id = static_cast<std::uint32_t>(scope_id_);
    std::memcpy(out, &v6, sizeof v6);
    return sizeof v6;
  }
  return 0;
}

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& in, SocketAddress* out) {
  if (!out) return false;
  if (in.ss_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &in, sizeof v6);
    *out = SocketAddress(IPAddress(v6.sin6_addr), ntohs(v6.sin6_port));
    // Must follow the assignment above, which resets the scope to 0.
    out->SetScopeID(static_cast<int>(v6.sin6_scope_id));
    return true;
  }
  if (in.ss_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &in, sizeof v4);
    *out = SocketAddress(IPAddress(v4.sin_addr), ntohs(v4.sin_port));
    return true;
  }
  return false;
}

// Blocks while the resolver runs. On failure the address is left as it was.
bool ResolveSocketAddress(int family, SocketAddress* address) {
  if (!address) return false;
  const std::string& host = address->hostname();
  // The resolver would see only the part of a name before an embedded NUL.
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  std::vector<IPAddress> found;
  IPAddress literal;
  if (IPFromString(host, &literal)) {
    // A literal needs no resolver; with the address-configuration hint the
    // resolver would even refuse 127.0.0.1 on a host that has only loopback.
    if (literal.family() == AF_INET) found.push_back(literal);
  } else {
    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_family = AF_INET;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) return false;
    // When the address already has a family, results of another one are skipped.
    const int wanted_family = address->ipaddr().family();
    for (const addrinfo* r = results; r; r = r->ai_next) {
      if (wanted_family != AF_UNSPEC && wanted_family != r->ai_family) continue;
      IPAddress ip;
      if (IPFromAddrInfo(r, &ip)) found.push_back(ip);
    }
    freeaddrinfo(results);
  }
  for (const auto& ip : found) {
    if (ip.family() == family) {
      address->SetResolvedIP(ip);
      return true;
    }
  }
  return false;
}

}  // namespace duv
