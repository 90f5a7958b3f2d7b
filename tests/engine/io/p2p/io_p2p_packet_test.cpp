/*
 * Pins down the byte layout of the P2P messages and checks that the readers accept what the
 * writers produce and refuse malformed input. Fixed byte strings guard the format itself, since a
 * writer and reader that changed together would still agree with each other. Round trips then
 * compare the fields, and the payload offsets are held against the header length helper. A last
 * test feeds randomly damaged messages to both readers and checks the bounds of whatever they
 * accept.
 */
#include "engine/io/p2p/io_p2p_packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace duv {
namespace {

using Bytes = std::vector<uint8_t>;

// A refused message is recorded as a failure but does not stop the test, which goes on with the
// fields as the reader left them.
P2PUdpMessage ReadUdp(const Bytes& d) {
  P2PUdpMessage m;
  EXPECT_TRUE(ReadP2PUdpMessage(d.data(), d.size(), &m));
  return m;
}

TEST(P2PPacket, GoldenBytes) {
  // The type byte comes first, then each name behind its own length byte: 01 61 is "a" and 01 62
  // is "b".
  EXPECT_EQ(WriteP2PPeerMessage(UDP_T_P2P_SYN, "a", "b"), (Bytes{0xF0, 0x01, 0x61, 0x01, 0x62}));
  // A TCP body starts directly with the names; its type travels outside the body, which is why the
  // reader takes it as an argument.
  EXPECT_EQ(WriteP2PTcpBody(TCP_PDU_KEEPLIVE, "a", "b"), (Bytes{0x01, 0x61, 0x01, 0x62}));
  // An empty name is the single length byte 0.
  EXPECT_EQ(WriteP2PPeerMessage(UDP_T_P2P_KEEPALIVE, "", "b"), (Bytes{0xF3, 0x00, 0x01, 0x62}));
  // SYN_REQ carries two reserved words, written as 0.
  EXPECT_EQ(WriteP2PTcpBody(TCP_PDU_SYN_REQ, "a", "b"),
            (Bytes{0x01, 0x61, 0x01, 0x62, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Relay data: type, little-endian relay id, names, payload.
  const uint8_t payload[] = {9, 8, 7};
  // The header takes 1 type byte, 4 id bytes and 2 bytes for each one-letter name, so the payload
  // starts at offset 9.
  EXPECT_EQ(WriteP2PRelayData(0x01020304, "a", "b", payload, 3),
            (Bytes{0xD1, 0x04, 0x03, 0x02, 0x01, 0x01, 0x61, 0x01, 0x62, 9, 8, 7}));
  // The second byte is the length of the address text, 8, and the port closes the message low byte
  // first: 0x1234 becomes 34 12.
  EXPECT_EQ(WriteP2PAddressRequest("10.0.0.1", 0x1234),
            (Bytes{0x01, 0x08, '1', '0', '.', '0', '.', '0', '.', '1', 0x34, 0x12}));
}

TEST(P2PPacket, EveryDatagramReadsBackAsWritten) {
  const uint8_t payload[] = {1, 2, 3, 4};
  P2PUdpMessage m = ReadUdp(WriteP2PAddressAnswer("203.0.113.9", 40000));
  EXPECT_EQ(m.type, UDP_T_PUBLIC_ADDR_RSP);
  EXPECT_EQ(m.ip, "203.0.113.9");
  EXPECT_EQ(m.port, 40000);

  const Bytes data = WriteP2PData("alice", "bob", payload, 4);
  m = ReadUdp(data);
  EXPECT_EQ(m.type, UDP_T_P2P_DATA);
  EXPECT_EQ(m.sender, "alice");
  EXPECT_EQ(m.receiver, "bob");
  EXPECT_EQ(m.payloadLength, 4u);
  // The offset counts from the first byte of the datagram, so header and payload together must
  // make up its whole size.
  EXPECT_EQ(m.payloadOffset, data.size() - 4);
  EXPECT_EQ(m.payloadOffset, P2PDataHeaderLength(P2PPathKind::kDirectUdp, "alice", "bob"));

  const Bytes relay = WriteP2PRelayData(77, "alice", "bob", payload, 4);
  m = ReadUdp(relay);
  EXPECT_EQ(m.relayId, 77u);
  // By the relay layout this is 1 type byte, 4 id bytes, 6 bytes for "alice" and 4 for "bob", 15
  // in all.
  EXPECT_EQ(m.payloadOffset, P2PDataHeaderLength(P2PPathKind::kRelayUdp, "alice", "bob"));
  EXPECT_EQ(Bytes(relay.begin() + static_cast<long>(m.payloadOffset), relay.end()),
            Bytes(payload, payload + 4));

  m = ReadUdp(WriteP2PRelayKeepAlive(78, "alice", "bob"));
  EXPECT_EQ(m.type, UDP_T_RELAY_KEEPALIVE);
  EXPECT_EQ(m.relayId, 78u);

  m = ReadUdp(WriteP2PRelayRequest(5, "alice", "bob", "relay-one", "zone"));
  EXPECT_EQ(m.step, kP2PRelayRequest);
  EXPECT_EQ(m.time, 5u);
  EXPECT_EQ(m.relayFirst, "relay-one");
  EXPECT_EQ(m.relaySecond, "zone");
  m = ReadUdp(WriteP2PRelayConnectRsp(90, "bob", "alice"));
  EXPECT_EQ(m.step, kP2PRelayConnectRsp);
  EXPECT_EQ(m.relayId, 90u);
  // A message names its own sender first, so the answer to alice puts bob in front.
  EXPECT_EQ(m.sender, "bob");
  EXPECT_EQ(m.receiver, "alice");
  m = ReadUdp(WriteP2PRelayConnectSyn(91, 6, "alice", "bob"));
  EXPECT_EQ(m.step, kP2PRelayConnectSyn);
  EXPECT_EQ(m.relayId, 91u);
  m = ReadUdp(WriteP2PRelayConnectAck(92, 7, "bob", "alice"));
  EXPECT_EQ(m.step, kP2PRelayConnectAck);
  EXPECT_EQ(m.time, 7u);
  for (uint8_t type : {UDP_T_P2P_SYN, UDP_T_P2P_SYNACK, UDP_T_P2P_KEEPALIVE}) {
    m = ReadUdp(WriteP2PPeerMessage(type, "a1", "b1"));
    EXPECT_EQ(m.type, type);
    EXPECT_EQ(m.receiver, "b1");
  }
}

TEST(P2PPacket, UnknownKindsAndShortMessagesAreRefused) {
  P2PUdpMessage m;
  Bytes step4 = WriteP2PRelayConnectAck(1, 2, "a", "b");
  // Byte 1 of a relay message holds the step. Changing it alone leaves the rest well formed, so
  // the refusal can come from nothing but the unknown step.
  step4[1] = 4;
  EXPECT_FALSE(ReadP2PUdpMessage(step4.data(), step4.size(), &m));
  const Bytes type3 = {0x03, 0x01, 0x61, 0x01, 0x62};
  EXPECT_FALSE(ReadP2PUdpMessage(type3.data(), type3.size(), &m));
  // A name announced longer than the datagram.
  const Bytes longName = {0xF0, 0x01, 0x61, 0x05, 0x62};
  EXPECT_FALSE(ReadP2PUdpMessage(longName.data(), longName.size(), &m));
  EXPECT_FALSE(ReadP2PUdpMessage(nullptr, 0, &m));
  // A receiver with one more trailing byte reads as another name.
  const Bytes extra = {0xF0, 0x01, 0x61, 0x02, 0x62, 0x00};
  ASSERT_TRUE(ReadP2PUdpMessage(extra.data(), extra.size(), &m));
  // The length 2 takes in both remaining bytes, so the name is 'b' followed by a zero byte, and
  // the comparison counts that zero.
  EXPECT_NE(m.receiver, "b");

  P2PTcpMessage t;
  const Bytes body = WriteP2PTcpBody(TCP_PDU_SYN_REQ, "a", "b");
  EXPECT_FALSE(ReadP2PTcpBody(21, body.data(), body.size(), &t));
  // The names take 4 bytes and the two reserved words 8; with 11 of these 12 bytes the second word
  // is incomplete.
  EXPECT_FALSE(ReadP2PTcpBody(TCP_PDU_SYN_REQ, body.data(), body.size() - 1, &t));
  ASSERT_TRUE(ReadP2PTcpBody(TCP_PDU_SYN_REQ, body.data(), body.size(), &t));
  EXPECT_EQ(t.sender, "a");
  const uint8_t payload[] = {5, 6};
  const Bytes data = WriteP2PTcpBody(TCP_PDU_DATA, "a1", "b1", payload, 2);
  ASSERT_TRUE(ReadP2PTcpBody(TCP_PDU_DATA, data.data(), data.size(), &t));
  EXPECT_EQ(t.payloadLength, 2u);
  // The reader counts from the start of the body and the helper from the start of the whole PDU,
  // so the head room makes up the difference.
  EXPECT_EQ(t.payloadOffset + kP2PPduHeadRoom, P2PDataHeaderLength(P2PPathKind::kTcp, "a1", "b1"));
}

TEST(P2PPacket, NetInfoRoundTripsItsThreeListsWithinTheRecord) {
  P2PAddressLists lists;
  lists.publicUdp = {{"203.0.113.9", 40000}};
  lists.localUdp = {{"192.168.1.4", 5000}, {"10.0.0.2", 5001}};
  lists.localTcp = {{"192.168.1.4", 6000}};
  P2PNetInfo info;
  ASSERT_TRUE(WriteP2PNetInfo(lists, &info));
  P2PAddressLists back;
  ASSERT_TRUE(ReadP2PNetInfo(info, &back));
  EXPECT_EQ(back.publicUdp, lists.publicUdp);
  EXPECT_EQ(back.localUdp, lists.localUdp);
  EXPECT_EQ(back.localTcp, lists.localTcp);

  // Too many addresses for 2048 bytes: refused instead of overrun.
  P2PAddressLists many;
  // The address texts alone come to 200 times 15 characters, 3000 in all.
  many.localUdp.assign(200, P2PAddress{"192.168.100.200", 65000});
  EXPECT_FALSE(WriteP2PNetInfo(many, &info));
  // The record held a good result before this call, so the 0 shows that a refused write also drops
  // the old length.
  EXPECT_EQ(info.length, 0u);
  // A length above the record, or lists running past the length.
  ASSERT_TRUE(WriteP2PNetInfo(lists, &info));
  P2PNetInfo cut = info;
  cut.length -= 3;
  EXPECT_FALSE(ReadP2PNetInfo(cut, &back));
  cut.length = P2PNetInfo::kCapacity + 1;
  EXPECT_FALSE(ReadP2PNetInfo(cut, &back));
}

// Random mutations of every message: the readers never read outside the bytes (the
// sanitizers watch an exactly sized copy) and never throw.
TEST(P2PPacket, RandomMutationsNeverOverRead) {
  // The fixed seed repeats the same mutations on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  const uint8_t payload[] = {1, 2, 3};
  const std::vector<Bytes> udp = {
      WriteP2PAddressRequest("10.0.0.1", 1), WriteP2PAddressAnswer("1.2.3.4", 2),
      WriteP2PPeerMessage(UDP_T_P2P_SYN, "a1", "b1"), WriteP2PData("a1", "b1", payload, 3),
      WriteP2PRelayData(1, "a1", "b1", payload, 3), WriteP2PRelayKeepAlive(1, "a1", "b1"),
      WriteP2PRelayRequest(1, "a1", "b1", "x", "y"), WriteP2PRelayConnectRsp(1, "a1", "b1"),
      WriteP2PRelayConnectSyn(1, 2, "a1", "b1"), WriteP2PRelayConnectAck(1, 2, "a1", "b1")};
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool tcp = round % 2 == 1;
    const uint16_t pdu = static_cast<uint16_t>(TCP_PDU_SYN_REQ + rng() % 5);
    Bytes d = tcp ? WriteP2PTcpBody(pdu, "a1", "b1", payload, 3) : udp[rng() % udp.size()];
    // One to three edits are made. Each overwrites a random byte or resizes the message to between
    // 0 and its size plus 3, where growth appends zero bytes.
    for (int e = 0, n = 1 + static_cast<int>(rng() % 3); e < n; ++e) {
      if (rng() % 2 && !d.empty()) {
        d[rng() % d.size()] = static_cast<uint8_t>(rng());
      } else {
        d.resize(rng() % (d.size() + 4));
      }
    }
    // An emptied message still gets one byte of storage but is passed with length 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size() ? d.size() : 1]);
    std::copy(d.begin(), d.end(), exact.get());
    if (tcp) {
      P2PTcpMessage t;
      if (ReadP2PTcpBody(pdu, exact.get(), d.size(), &t)) {
        ++parsed;
        EXPECT_LE(t.payloadOffset + t.payloadLength, d.size());
      }
    } else {
      P2PUdpMessage m;
      if (ReadP2PUdpMessage(exact.get(), d.size(), &m)) {
        ++parsed;
        EXPECT_LE(m.payloadOffset + m.payloadLength, d.size());
      }
    }
  }
  // If no mutated message were accepted, the bounds checks above would never have run.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace duv
