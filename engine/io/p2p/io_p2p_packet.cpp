/*
 * Turns peer-to-peer messages into bytes and back: the UDP datagrams, the bodies of TCP PDUs and
 * the network information record. The writers build their output on a growing stream through one
 * helper, and the readers go through another that folds a short read and an unknown type into one
 * false result. A reader fills a local value and moves it to the caller's only on success, so a
 * failed read leaves the output as it was. Payloads are not copied out: a reader gives their
 * offset and length in the caller's buffer. Writer and reader of a message must keep the same
 * field order, so they change together.
 */
#include "engine/io/p2p/io_p2p_packet.h"

#include <cstring>
#include <functional>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_memorystream.h"

namespace duv {

namespace {

// Runs `write` on a growing stream; the bytes written.
std::vector<uint8_t> Written(const std::function<void(ByteStream&)>& write) {
  MemoryStream s;
  write(s);
  // The bytes are copied out, so the result does not depend on the stream once this returns.
  return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.Size());
}

// Runs `read` over the bytes; false when it ran short or refused. Short reads are kept,
// not raised, so a truncated message is refused as cheaply as a whole one is read.
bool Parsed(const uint8_t* data, size_t length, const std::function<bool(ByteStream&)>& read) {
  static const uint8_t kNothing = 0;
  // A null pointer is read as an empty message, whatever length came with it, so the first field
  // read falls short.
  ByteStream s(data ? data : &kNothing, data ? length : 0);
  s.KeepReadFailures();
  const bool accepted = read(s);
  // Both conditions count: `read` can accept the layout although an earlier field ran short,
  // because a kept failure does not stop the reads after it.
  return accepted && !s.failed();
}

// The sender goes first. The receiving side compares the second name with its own and looks up the
// peer by the first, so swapping them gets a message dropped.
void WriteNames(ByteStream& s, const std::string& sender, const std::string& receiver) {
  s.WriteString(sender);
  s.WriteString(receiver);
}

void ReadNames(ByteStream& s, std::string* sender, std::string* receiver) {
  s.ReadString(sender);
  s.ReadString(receiver);
}

// A null or empty payload adds nothing: the message ends after its names, and the reader reports a
// payload length of 0.
void WritePayload(ByteStream& s, const uint8_t* payload, size_t length) {
  if (payload && length) s.WriteBytes(payload, length);
}

// The rest of the message from the current position is the payload.
void TakeRest(ByteStream& s, size_t length, size_t* offset, size_t* rest) {
  *offset = s.Tell();
  *rest = length - *offset;
}

// Measures the prefix by writing one to a scratch stream, so the size follows the stream's own
// encoding of lengths.
size_t LengthPrefixSize(size_t n) {
  MemoryStream s;
  return s.WriteLength(static_cast<uint32_t>(n));
}

}  // namespace

std::vector<uint8_t> WriteP2PAddressRequest(const std::string& ip, uint16_t port) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_PUBLIC_ADDR_REQ);
    s.WriteString(ip);
    s.WriteUInt16(port);
  });
}

// Has the layout of the request and differs in the type byte, which is why the reader takes both
// in one case.
std::vector<uint8_t> WriteP2PAddressAnswer(const std::string& ip, uint16_t port) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_PUBLIC_ADDR_RSP);
    s.WriteString(ip);
    s.WriteUInt16(port);
  });
}

// The type goes out unchecked. One that has another layout would be misread or refused by
// ReadP2PUdpMessage.
std::vector<uint8_t> WriteP2PPeerMessage(uint8_t type, const std::string& sender,
                                         const std::string& receiver) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(type);
    WriteNames(s, sender, receiver);
  });
}

// The payload has no length field: it runs from the end of the names to the end of the datagram,
// so nothing can be added behind it.
std::vector<uint8_t> WriteP2PData(const std::string& sender, const std::string& receiver,
                                  const uint8_t* payload, size_t length) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_P2P_DATA);
    WriteNames(s, sender, receiver);
    WritePayload(s, payload, length);
  });
}

// The relay id between the type and the names is the extra 4 bytes that P2PDataHeaderLength counts
// for kRelayUdp.
std::vector<uint8_t> WriteP2PRelayData(uint32_t relayId, const std::string& sender,
                                       const std::string& receiver, const uint8_t* payload,
                                       size_t length) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_RELAY_DATA);
    s.WriteUInt32(relayId);
    WriteNames(s, sender, receiver);
    WritePayload(s, payload, length);
  });
}

std::vector<uint8_t> WriteP2PRelayKeepAlive(uint32_t relayId, const std::string& sender,
                                            const std::string& receiver) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_RELAY_KEEPALIVE);
    s.WriteUInt32(relayId);
    WriteNames(s, sender, receiver);
  });
}

// The one relay step without a relay id: the id first arrives in the connect_rsp, and the later
// steps carry it back.
std::vector<uint8_t> WriteP2PRelayRequest(uint32_t time, const std::string& sender,
                                          const std::string& receiver, const std::string& first,
                                          const std::string& second) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_RELAY_CONNECT);
    s.WriteUInt8(kP2PRelayRequest);
    s.WriteUInt32(time);
    WriteNames(s, sender, receiver);
    s.WriteString(first);
    s.WriteString(second);
  });
}

// `other` takes the sender's place and `addressee` the receiver's, because the addressee finds the
// peer by the first name.
std::vector<uint8_t> WriteP2PRelayConnectRsp(uint32_t relayId, const std::string& other,
                                             const std::string& addressee) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_RELAY_CONNECT);
    s.WriteUInt8(kP2PRelayConnectRsp);
    s.WriteUInt32(relayId);
    // The reader discards this word but has to find it, as the names come after it.
    s.WriteUInt32(0);
    WriteNames(s, other, addressee);
  });
}

std::vector<uint8_t> WriteP2PRelayConnectSyn(uint32_t relayId, uint32_t time,
                                             const std::string& sender,
                                             const std::string& receiver) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_RELAY_CONNECT);
    s.WriteUInt8(kP2PRelayConnectSyn);
    s.WriteUInt32(relayId);
    s.WriteUInt32(time);
    WriteNames(s, sender, receiver);
    // The reader discards the values of these two words, yet a connect_syn without them runs short
    // and is refused.
    s.WriteUInt32(1);
    s.WriteUInt32(0);
  });
}

std::vector<uint8_t> WriteP2PRelayConnectAck(uint32_t relayId, uint32_t time,
                                             const std::string& sender,
                                             const std::string& receiver) {
  return Written([&](ByteStream& s) {
    s.WriteUInt8(UDP_T_RELAY_CONNECT);
    s.WriteUInt8(kP2PRelayConnectAck);
    s.WriteUInt32(relayId);
    s.WriteUInt32(time);
    WriteNames(s, sender, receiver);
  });
}

bool ReadP2PUdpMessage(const uint8_t* data, size_t length, P2PUdpMessage* out) {
  P2PUdpMessage m;
  const bool ok = Parsed(data, length, [&](ByteStream& s) {
    // An empty datagram already fails here, and the kept failure refuses it whatever the switch
    // returns.
    s.ReadUInt8(&m.type);
    switch (m.type) {
      case UDP_T_PUBLIC_ADDR_REQ:
      case UDP_T_PUBLIC_ADDR_RSP:
        s.ReadString(&m.ip);
        s.ReadUInt16(&m.port);
        return true;
      case UDP_T_RELAY_CONNECT: {
        s.ReadUInt8(&m.step);
        uint32_t unused = 0;
        switch (m.step) {
          case kP2PRelayRequest:
            s.ReadUInt32(&m.time);
            ReadNames(s, &m.sender, &m.receiver);
            s.ReadString(&m.relayFirst);
            s.ReadString(&m.relaySecond);
            return true;
          case kP2PRelayConnectRsp:
            s.ReadUInt32(&m.relayId);
            s.ReadUInt32(&unused);
            ReadNames(s, &m.sender, &m.receiver);
            return true;
          case kP2PRelayConnectSyn:
            s.ReadUInt32(&m.relayId);
            s.ReadUInt32(&m.time);
            ReadNames(s, &m.sender, &m.receiver);
            s.ReadUInt32(&unused);
            s.ReadUInt32(&unused);
            return true;
          case kP2PRelayConnectAck:
            s.ReadUInt32(&m.relayId);
            s.ReadUInt32(&m.time);
            ReadNames(s, &m.sender, &m.receiver);
            return true;
          default:
            return false;
        }
      }
      case UDP_T_RELAY_DATA:
      case UDP_T_RELAY_KEEPALIVE:
        s.ReadUInt32(&m.relayId);
        ReadNames(s, &m.sender, &m.receiver);
        // A keep-alive leaves the payload offset and length at 0, and bytes behind its names are
        // ignored.
        if (m.type == UDP_T_RELAY_DATA) TakeRest(s, length, &m.payloadOffset, &m.payloadLength);
        return true;
      case UDP_T_P2P_SYN:
      case UDP_T_P2P_SYNACK:
      case UDP_T_P2P_KEEPALIVE:
        ReadNames(s, &m.sender, &m.receiver);
        return true;
      case UDP_T_P2P_DATA:
        ReadNames(s, &m.sender, &m.receiver);
        TakeRest(s, length, &m.payloadOffset, &m.payloadLength);
        return true;
      default:
        return false;
    }
  });
  if (ok) *out = std::move(m);
  return ok;
}

// The payload is used for TCP_PDU_DATA alone; SYN_RSP, SYN_ACK and KEEPLIVE consist of the two
// names.
std::vector<uint8_t> WriteP2PTcpBody(uint16_t pdu, const std::string& sender,
                                     const std::string& receiver, const uint8_t* payload,
                                     size_t length) {
  return Written([&](ByteStream& s) {
    WriteNames(s, sender, receiver);
    if (pdu == TCP_PDU_SYN_REQ) {
      s.WriteUInt32(0);
      s.WriteUInt32(0);
    } else if (pdu == TCP_PDU_DATA) {
      WritePayload(s, payload, length);
    }
  });
}

void WriteP2PTcpDataHead(uint8_t* out, size_t length, const std::string& sender,
                         const std::string& receiver) {
  std::memset(out, 0, kP2PPduHeadRoom);
  // The stream covers the caller's memory behind the head room, so the names are written in place.
  // A `length` below the head room would wrap around in this subtraction.
  ByteStream s(out + kP2PPduHeadRoom, length - kP2PPduHeadRoom, false);
  WriteNames(s, sender, receiver);
}

bool ReadP2PTcpBody(uint16_t pdu, const uint8_t* body, size_t length, P2PTcpMessage* out) {
  // The PDU types are consecutive, so a range check covers them: 16 and 20 pass, 15 and 21 do not.
  if (pdu < TCP_PDU_SYN_REQ || pdu > TCP_PDU_DATA) return false;
  P2PTcpMessage m;
  m.pdu = pdu;
  const bool ok = Parsed(body, length, [&](ByteStream& s) {
    ReadNames(s, &m.sender, &m.receiver);
    if (pdu == TCP_PDU_SYN_REQ) {
      uint32_t reserved = 0;
      s.ReadUInt32(&reserved);
      s.ReadUInt32(&reserved);
    } else if (pdu == TCP_PDU_DATA) {
      // The offset counts from the start of the body, not from the PDU head in front of it.
      TakeRest(s, length, &m.payloadOffset, &m.payloadLength);
    }
    return true;
  });
  if (ok) *out = std::move(m);
  return ok;
}

size_t P2PDataHeaderLength(P2PPathKind kind, const std::string& sender,
                           const std::string& receiver) {
  // For names of 5 and 3 bytes with 1-byte prefixes this is 1 + 5 + 1 + 3 = 10, which gives 11 for
  // direct UDP, 15 for relayed UDP and 18 for TCP.
  const size_t names = LengthPrefixSize(sender.size()) + sender.size() +
                       LengthPrefixSize(receiver.size()) + receiver.size();
  switch (kind) {
    case P2PPathKind::kDirectUdp: return 1 + names;
    case P2PPathKind::kRelayUdp: return 1 + 4 + names;
    case P2PPathKind::kTcp: return kP2PPduHeadRoom + names;
  }
  return names;
}

bool WriteP2PNetInfo(const P2PAddressLists& lists, P2PNetInfo* out) {
  out->length = 0;
  const std::vector<uint8_t> bytes = Written([&](ByteStream& s) {
    // The order of the lists is part of the format: ReadP2PNetInfo walks the same three in the
    // same order, each a count followed by its addresses.
    for (const auto* list : {&lists.publicUdp, &lists.localUdp, &lists.localTcp}) {
      s.WriteLength(static_cast<uint32_t>(list->size()));
      for (const P2PAddress& a : *list) {
        s.WriteString(a.ip);
        s.WriteUInt16(a.port);
      }
    }
  });
  // A device with very many addresses does not fit the record: refused, not overrun.
  if (bytes.size() > P2PNetInfo::kCapacity) return false;
  // Bytes of the record past `length` keep what they held; the reader does not look at them.
  std::copy(bytes.begin(), bytes.end(), out->data);
  out->length = static_cast<uint32_t>(bytes.size());
  return true;
}

bool ReadP2PNetInfo(const P2PNetInfo& info, P2PAddressLists* out) {
  // Checked before the length bounds the parse, since a larger one would let the reads leave the
  // array.
  if (info.length > P2PNetInfo::kCapacity) return false;
  P2PAddressLists lists;
  const bool ok = Parsed(info.data, info.length, [&](ByteStream& s) {
    for (auto* list : {&lists.publicUdp, &lists.localUdp, &lists.localTcp}) {
      const uint32_t count = s.ReadLength();
      // Each address takes at least 3 bytes: a count beyond that cannot be true.
      if (count > info.length) return false;
      // A count that passed can still exceed the addresses present. The loop then goes on with
      // short reads, at most 2048 rounds for a list, and Parsed refuses the record.
      for (uint32_t i = 0; i < count; ++i) {
        P2PAddress a;
        s.ReadString(&a.ip);
        s.ReadUInt16(&a.port);
        list->push_back(std::move(a));
      }
    }
    return true;
  });
  if (ok) *out = std::move(lists);
  return ok;
}

}  // namespace duv
