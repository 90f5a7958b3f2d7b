#ifndef ENGINE_BASE_DUV_IPADDRESS_H_
#define ENGINE_BASE_DUV_IPADDRESS_H_

#include <netinet/in.h>

#include <cstdint>
#include <string>

struct addrinfo;

namespace duv {

// An IPv4 or IPv6 address, or none (family 0). A value; no locks.
class IPAddress {
 public:
  IPAddress() = default;
  explicit IPAddress(const in_addr& v4);
  explicit IPAddress(const in6_addr& v6);
  // From an IPv4 address in host order (e.g. INADDR_LOOPBACK).
  explicit IPAddress(std::uint32_t v4_host_order);
  virtual ~IPAddress() = default;
  IPAddress(const IPAddress&) = default;
  IPAddress& operator=(const IPAddress&) = default;

  int family() const { return family_; }
  // Dotted IPv4 or IPv6 text; empty for none or when the conversion fails.
  std::string ToString() const;
  // The IPv4 address as stored (network order), and the IPv6 bytes.
  in_addr ipv4_address() const;
  in6_addr ipv6_address() const;
  // The IPv4 address as a number (host order); 0 unless IPv4.
  std::uint32_t v4AddressAsHostOrderInteger() const;

  bool IsAny() const;   // 0.0.0.0 or ::
  bool IsNone() const { return family_ == AF_UNSPEC; }

  bool operator==(const IPAddress& other) const;
  bool operator!=(const IPAddress& other) const { return !(*this == other); }
  // none < IPv4 < IPv6; IPv4 by value, IPv6 byte-wise.
  bool operator<(const IPAddress& other) const;

 private:
  int family_ = AF_UNSPEC;
  std::uint8_t address_[16] = {};
};

// Dotted IPv4 first, then IPv6 text. On failure *out becomes none and the result is false.
bool IPFromString(const std::string& text, IPAddress* out);
// From one name-resolution result: IPv4 or IPv6, other families false.
bool IPFromAddrInfo(const struct addrinfo* info, IPAddress* out);

}  // namespace duv

#endif  // ENGINE_BASE_DUV_IPADDRESS_H_
