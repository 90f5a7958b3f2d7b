#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/sgrudp/io_sgrudp_packet.h"
#include "tests/engine/io/rudp/rudp_test_util.h"

namespace duv::testing {

// The ids form of a connection between sockets 1 and 2.
inline RudpIds SGRudpIds(uint32_t sender = 1, uint32_t receiver = 2) {
  RudpIds ids;
  ids.sender = sender;
  ids.receiver = receiver;
  return ids;
}

// Messages of 1 byte to 20 KB on channels 3, 4 and 5, each sent on its own.
struct Message {
  uint16_t channel;
  std::vector<uint8_t> data;
};
inline std::vector<Message> Messages(size_t count) {
  std::vector<Message> out;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t size = 1 + (static_cast<size_t>(i) * 7919u) % 20000u;
    out.push_back({static_cast<uint16_t>(3 + i % 3), Pattern(size, i)});
  }
  return out;
}

// Checks a received byte stream against the messages: each with its 7-byte prefix.
inline void ExpectPrefixed(const std::vector<uint8_t>& got, const std::vector<Message>& sent) {
  size_t at = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    uint8_t prefix[kSGRudpPrefix];
    WriteRudpPrefix(sent[i].channel, static_cast<uint32_t>(sent[i].data.size()), prefix);
    ASSERT_LE(at + kSGRudpPrefix + sent[i].data.size(), got.size()) << "message " << i;
    ASSERT_EQ(std::memcmp(got.data() + at, prefix, kSGRudpPrefix), 0) << "message " << i;
    at += kSGRudpPrefix;
    ASSERT_EQ(std::memcmp(got.data() + at, sent[i].data.data(), sent[i].data.size()), 0)
        << "message " << i;
    at += sent[i].data.size();
  }
  EXPECT_EQ(at, got.size());
}

}  // namespace duv::testing
