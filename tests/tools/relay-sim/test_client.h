// A tiny phone for the simulator's tests: its own datagram builder and reader, kept
// apart from the simulator's codec so that one cannot hide a fault of the other.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testclient {

using Bytes = std::vector<uint8_t>;

// Least significant byte first, so 106 becomes 6A 00 00 00. The outer header is big-endian and
// therefore does not use this.
inline void PutU32(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
  b.push_back((v >> 16) & 0xFF);
  b.push_back(v >> 24);
}

// Texts here stay below 2 MiB: one-, two- or three-byte length prefixes.
inline void PutText(Bytes& b, const std::string& s) {
  if (s.size() < 0x80) {
    b.push_back(static_cast<uint8_t>(s.size()));
  } else if (s.size() < 0x4000) {
    // Two-byte form: the top bits 10 mark it, and the other 14 hold the length. 510 is 0x1FE and
    // becomes 81 FE.
    b.push_back(static_cast<uint8_t>(0x80 | (s.size() >> 8)));
    b.push_back(static_cast<uint8_t>(s.size() & 0xFF));
  } else {
    // Three-byte form, marked by the top bits 110, which leaves 21 bits for the length; 0x4000
    // becomes C0 40 00.
    b.push_back(static_cast<uint8_t>(0xC0 | (s.size() >> 16)));
    b.push_back(static_cast<uint8_t>((s.size() >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>(s.size() & 0xFF));
  }
  b.insert(b.end(), s.begin(), s.end());
}

// Header: big-endian type and body length, then the RFC 1071 checksum computed the
// textbook way (big-endian words) and stored most significant byte first.
inline Bytes Headed(uint32_t type, const Bytes& body) {
  // The body length has 16 bits, so a body must stay below 65536 bytes. The checksum field is zero
  // while the sum is taken.
  Bytes d = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type),
             uint8_t(body.size() >> 8), uint8_t(body.size()), 0, 0};
  // Only the eight header bytes are summed, not the body. For type 100 and a body of 50 bytes the
  // words add up to 0x64 + 0x32 = 0x96, and the complement FF69 is stored.
  uint32_t sum = 0;
  for (int i = 0; i < 8; i += 2) sum += (uint32_t{d[i]} << 8) | d[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  const uint16_t c = static_cast<uint16_t>(~sum);
  d[6] = c >> 8;
  d[7] = c & 0xFF;
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

inline Bytes Find(const std::string& local, const std::string& box) {
  Bytes b;
  PutText(b, local);
  PutText(b, box);
  b.push_back(0);
  return Headed(100, b);
}

// Wraps an inner message in type 116. Both names go in front of it, although the inner messages
// built below repeat them.
inline Bytes Routed(const std::string& local, const std::string& box, const Bytes& inner) {
  Bytes b;
  PutText(b, local);
  PutText(b, box);
  b.insert(b.end(), inner.begin(), inner.end());
  return Headed(116, b);
}

// The inner type is written by PutU32, low byte first, unlike the type in the outer header.
inline Bytes Connect(const std::string& local, const std::string& box, uint32_t seq) {
  Bytes b;
  PutU32(b, 102);
  PutText(b, local);
  PutText(b, box);
  PutU32(b, seq);
  b.push_back(1);
  return Routed(local, box, b);
}

inline Bytes Ack(const std::string& local, const std::string& box, uint32_t seq) {
  Bytes b;
  PutU32(b, 109);
  PutText(b, local);
  PutText(b, box);
  PutU32(b, seq);
  return Routed(local, box, b);
}

// The flags, total and payload are taken as given and not derived from the chunk, so a test can
// build inconsistent fragments; only the chunk's size is computed. Unlike in Connect, the sequence
// number comes before the names.
inline Bytes CommandFragment(const std::string& local, const std::string& box, uint32_t flags, uint32_t seq,
                             uint32_t total, uint32_t payload, const Bytes& chunk) {
  Bytes b;
  PutU32(b, 106);
  PutU32(b, flags);
  PutU32(b, seq);
  PutText(b, local);
  PutText(b, box);
  PutU32(b, total);
  PutU32(b, payload);
  PutU32(b, static_cast<uint32_t>(chunk.size()));
  b.insert(b.end(), chunk.begin(), chunk.end());
  return Routed(local, box, b);
}

// Reads a header-less datagram from the relay or the box.
class Cursor {
 public:
  // Keeps a reference to the bytes and no copy, so they must outlive the cursor; a temporary must
  // not be passed.
  explicit Cursor(const Bytes& b) : b_(b) {}
  bool ok() const { return ok_; }
  size_t left() const { return b_.size() - pos_; }
  // Reads least significant byte first. On too few bytes it returns 0 and clears ok(), so a real 0
  // can be told from a failure only by asking ok().
  uint32_t u32() {
    if (left() < 4) return fail();
    uint32_t v = b_[pos_] | (b_[pos_ + 1] << 8) | (b_[pos_ + 2] << 16) | (uint32_t{b_[pos_ + 3]} << 24);
    pos_ += 4;
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  std::string text() {
    if (left() < 1) return fail(), std::string();
    size_t n = b_[pos_++];
    if (n & 0x80) {
      // Accepts one- and two-byte prefixes, thus lengths up to 16383; a prefix starting with the
      // bits 11 counts as a failure.
      if ((n & 0xC0) != 0x80 || left() < 1) return fail(), std::string();
      n = ((n & 0x3F) << 8) | b_[pos_++];
    }
    // The length comes from the datagram, so it is held against what is left before any byte is
    // copied.
    if (left() < n) return fail(), std::string();
    std::string s(b_.begin() + pos_, b_.begin() + pos_ + n);
    pos_ += n;
    return s;
  }
  Bytes rest() {
    Bytes r(b_.begin() + pos_, b_.end());
    pos_ = b_.size();
    return r;
  }

 private:
  // Moving to the end makes left() zero, so later reads of numbers and texts fail too and a caller
  // can check ok() once after a run of reads.
  uint32_t fail() {
    ok_ = false;
    pos_ = b_.size();
    return 0;
  }
  const Bytes& b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

struct Received {
  Bytes data;
  std::string fromAddress;
  uint16_t fromPort = 0;
  // Messages without a header start with a little-endian type; a datagram shorter than four bytes
  // gives 0.
  uint32_t type() const { return data.size() >= 4 ? (data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24)) : 0; }
};

// A UDP socket on 127.0.0.1 that talks to the relays.
class Phone {
 public:
  // The port stays 0, so the kernel picks a free one and several phones can exist side by side.
  Phone() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  ~Phone() { ::close(fd_); }
  // The destructor closes the descriptor, so a copy would close it a second time.
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  void SendTo(const std::string& host, uint16_t port, const Bytes& d) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }

  std::optional<Received> Receive(std::chrono::milliseconds timeout) const {
    // Splits the time into seconds and microseconds: 1500 ms gives 1 and 500000. The timeout must
    // be above zero, because a zero SO_RCVTIMEO means to wait without limit.
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // Larger than any UDP payload, so a datagram is not cut short.
    Bytes buf(65536);
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof(host));
    return Received{std::move(buf), host, ntohs(from.sin_port)};
  }

  // The next datagram of `type`, skipping others (keep-alives and the like).
  std::optional<Received> ReceiveType(uint32_t type, std::chrono::milliseconds timeout) const {
    // One deadline covers the whole search, so a stream of skipped datagrams cannot prolong it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The cast drops fractions, so less than a millisecond counts as nothing left; this also
      // keeps a zero timeout from reaching Receive.
      if (left.count() <= 0) return std::nullopt;
      auto r = Receive(left);
      if (!r) return std::nullopt;
      if (r->type() == type) return r;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace testclient
