/*
 * Converts addresses between text, raw network-order bytes and sockaddr_storage, and looks up host
 * names. The family steers the conversions: AF_INET uses 4 of the 16 bytes, AF_INET6 all 16, and 0
 * means that no numeric address is known. SetIP parses a literal or keeps just the name, which
 * ResolveSocketAddress can later turn into an address through SetResolvedIP. The code is compiled
 * only when the base runtime's own address header is absent.
 */
#include "engine/io/io_address.h"

#ifndef DUV_IO_BASE_ADDRESS
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

namespace duv {

std::string IPAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (family_ == 0 || !inet_ntop(family_, bytes_, text, sizeof(text))) return std::string();
  return text;
}

bool IPAddress::IsAny() const {
  static const unsigned char zero[16] = {};
  if (family_ == AF_INET) return std::memcmp(bytes_, zero, 4) == 0;
  if (family_ == AF_INET6) return std::memcmp(bytes_, zero, 16) == 0;
  // Having no address yet is not the same as the any address, so an unresolved name does not pass
  // for one.
  return false;
}

bool IPAddress::Parse(const std::string& text, IPAddress* out) {
  *out = IPAddress();
  // IPv4 is tried first; text that neither form accepts, such as a host name, ends with family 0.
  if (inet_pton(AF_INET, text.c_str(), out->bytes_) == 1) {
    out->family_ = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), out->bytes_) == 1) {
    out->family_ = AF_INET6;
    return true;
  }
  *out = IPAddress();
  return false;
}

IPAddress IPAddress::FromBytes(int family, const void* bytes) {
  IPAddress ip;
  ip.family_ = family;
  // The source must hold 4 bytes for AF_INET and 16 for any other family value.
  std::memcpy(ip.bytes_, bytes, family == AF_INET ? 4 : 16);
  return ip;
}

SocketAddress::SocketAddress(const std::string& host, int port) {
  SetIP(host);
  SetPort(port);
}

SocketAddress::SocketAddress(const IPAddress& ip, int port) : ip_(ip) { SetPort(port); }

bool SocketAddress::SetIP(const std::string& host) {
  hostname_ = host;
  literal_ = IPAddress::Parse(host, &ip_);
  scope_id_ = 0;
  return literal_;
}

int SocketAddress::ToSockAddrStorage(sockaddr_storage* out) const {
  // Zeroed first so that padding and fields not set below, such as the IPv6 flow information, are
  // 0.
  std::memset(out, 0, sizeof(*out));
  if (ip_.family() == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(out);
    a->sin_family = AF_INET;
    a->sin_port = htons(port_);
    std::memcpy(&a->sin_addr, ip_.bytes(), 4);
    return sizeof(sockaddr_in);
  }
  if (ip_.family() == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port_);
    std::memcpy(&a->sin6_addr, ip_.bytes(), 16);
    a->sin6_scope_id = static_cast<uint32_t>(scope_id_);
    return sizeof(sockaddr_in6);
  }
  // A length of 0 tells the caller that there is no numeric address to use.
  return 0;
}

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& storage, SocketAddress* out) {
  if (!out) return false;
  if (storage.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    *out = SocketAddress(IPAddress::FromBytes(AF_INET, &a->sin_addr), ntohs(a->sin_port));
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    *out = SocketAddress(IPAddress::FromBytes(AF_INET6, &a->sin6_addr), ntohs(a->sin6_port));
    return true;
  }
  // Other families leave out as it was.
  return false;
}

bool ResolveSocketAddress(int family, SocketAddress* address) {
  if (!address) return false;
  addrinfo hints{};
  hints.ai_flags = AI_ADDRCONFIG;
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(address->hostname().c_str(), nullptr, &hints, &result) != 0) return false;
  bool found = false;
  for (addrinfo* r = result; r && !found; r = r->ai_next) {
    if (r->ai_family != family) continue;
    if (r->ai_family == AF_INET) {
      address->SetResolvedIP(IPAddress::FromBytes(
          AF_INET, &reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr));
      found = true;
    } else if (r->ai_family == AF_INET6) {
      address->SetResolvedIP(IPAddress::FromBytes(
          AF_INET6, &reinterpret_cast<const sockaddr_in6*>(r->ai_addr)->sin6_addr));
      found = true;
    }
  }
  // Reached whether or not a match was found; the matching bytes have been copied, so the list can
  // go.
  freeaddrinfo(result);
  return found;
}

}  // namespace duv
#endif
