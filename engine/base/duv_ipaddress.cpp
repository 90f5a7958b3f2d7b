/*
 * Converts IPv4 and IPv6 addresses between text, socket structures and one value type, and
 * compares them. Both families share a 16-byte buffer in network byte order, of which IPv4 uses
 * the first four bytes; the family decides how many bytes count. The parsing functions build their
 * results through the constructors, so that layout is set only there.
 */
#include "engine/base/duv_ipaddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

namespace duv {

IPAddress::IPAddress(const in_addr& v4) : family_(AF_INET) {
  std::memcpy(address_, &v4, sizeof v4);
}

IPAddress::IPAddress(const in6_addr& v6) : family_(AF_INET6) {
  std::memcpy(address_, &v6, sizeof v6);
}

IPAddress::IPAddress(std::uint32_t v4_host_order) : family_(AF_INET) {
  // Stored bytes must match the in_addr form: 0x7F000001 becomes 7F 00 00 01, which prints as
  // 127.0.0.1.
  const std::uint32_t network = htonl(v4_host_order);
  std::memcpy(address_, &network, sizeof network);
}

std::string IPAddress::ToString() const {
  if (family_ != AF_INET && family_ != AF_INET6) return std::string();
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(family_, address_, text, sizeof text)) return std::string();
  return text;
}

// The family is not checked: for an IPv6 value this returns its first four bytes, so callers test
// family() first.
in_addr IPAddress::ipv4_address() const {
  in_addr v4{};
  std::memcpy(&v4, address_, sizeof v4);
  return v4;
}

in6_addr IPAddress::ipv6_address() const {
  in6_addr v6{};
  std::memcpy(&v6, address_, sizeof v6);
  return v6;
}

std::uint32_t IPAddress::v4AddressAsHostOrderInteger() const {
  if (family_ != AF_INET) return 0;
  return ntohl(ipv4_address().s_addr);
}

bool IPAddress::IsAny() const {
  static const std::uint8_t kZero[16] = {};
  if (family_ == AF_INET) return std::memcmp(address_, kZero, 4) == 0;
  if (family_ == AF_INET6) return std::memcmp(address_, kZero, 16) == 0;
  return false;
}

bool IPAddress::operator==(const IPAddress& other) const {
  if (family_ != other.family_) return false;
  switch (family_) {
    case AF_UNSPEC:
      return true;
    case AF_INET:
      return std::memcmp(address_, other.address_, 4) == 0;
    case AF_INET6:
      return std::memcmp(address_, other.address_, 16) == 0;
    default:
      return false;
  }
}

namespace {
// Fixes the order of families independently of the platform's AF_ constants.
int FamilyRank(int family) {
  switch (family) {
    case AF_UNSPEC:
      return 0;
    case AF_INET:
      return 1;
    case AF_INET6:
      return 2;
    default:
      return 3;
  }
}
}  // namespace

bool IPAddress::operator<(const IPAddress& other) const {
  if (family_ != other.family_) return FamilyRank(family_) < FamilyRank(other.family_);
  switch (family_) {
    case AF_INET:
      return v4AddressAsHostOrderInteger() < other.v4AddressAsHostOrderInteger();
    case AF_INET6:
      return std::memcmp(address_, other.address_, 16) < 0;
    default:
      // Two none values are equivalent, as a strict ordering requires.
      return false;
  }
}

bool IPFromString(const std::string& text, IPAddress* out) {
  if (!out) return false;
  *out = IPAddress();
  // An embedded NUL would let the parser see only a prefix of the text.
  if (text.find('\0') != std::string::npos) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    *out = IPAddress(v4);
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    *out = IPAddress(v6);
    return true;
  }
  return false;
}

bool IPFromAddrInfo(const struct addrinfo* info, IPAddress* out) {
  if (!info || !out || !info->ai_addr) return false;
  // The length is checked before the copy, which reads a whole sockaddr_in6. Port and scope are
  // dropped.
  if (info->ai_family == AF_INET6 && info->ai_addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6;
    std::memcpy(&v6, info->ai_addr, sizeof v6);
    *out = IPAddress(v6.sin6_addr);
    return true;
  }
  if (info->ai_family == AF_INET && info->ai_addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in v4;
    std::memcpy(&v4, info->ai_addr, sizeof v4);
    *out = IPAddress(v4.sin_addr);
    return true;
  }
  // Unlike IPFromString, failure leaves *out as it was.
  return false;
}

}  // namespace duv
