#pragma once

// The peer-to-peer messages: datagrams on the UDP carrier (to the address server, to
// relay servers and to peers) and the bodies of the PDUs on TCP carriers. Writing and
// checking only; every field read is bounded by the bytes received, and a message that
// runs short, or whose type or step is unknown, is refused.
// Peers are known by name alone: nothing in these messages authenticates a sender.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace duv {

// Datagram types: the first byte.
enum : uint8_t {
  UDP_T_PUBLIC_ADDR_REQ = 0x01,
  UDP_T_PUBLIC_ADDR_RSP = 0x02,
  UDP_T_RELAY_CONNECT = 0xD0,
  UDP_T_RELAY_DATA = 0xD1,
  UDP_T_RELAY_KEEPALIVE = 0xD2,
  UDP_T_P2P_SYN = 0xF0,
  UDP_T_P2P_SYNACK = 0xF1,
  UDP_T_P2P_DATA = 0xF2,
  UDP_T_P2P_KEEPALIVE = 0xF3,
};

// Steps of UDP_T_RELAY_CONNECT.
enum : uint8_t {
  kP2PRelayRequest = 0,
  kP2PRelayConnectRsp = 1,
  kP2PRelayConnectSyn = 2,
  kP2PRelayConnectAck = 3,
};

// PDU types on TCP carriers.
enum : uint16_t {
  TCP_PDU_SYN_REQ = 16,
  TCP_PDU_SYN_RSP = 17,
  TCP_PDU_SYN_ACK = 18,
  TCP_PDU_KEEPLIVE = 19,
  TCP_PDU_DATA = 20,
};

// Room the carrier's PDU head takes in front of a TCP body.
constexpr size_t kP2PPduHeadRoom = 8;

// A parsed datagram; which fields are set depends on the type (and step).
struct P2PUdpMessage {
  uint8_t type = 0;
  uint8_t step = 0;
  std::string ip;  // address request and answer
  uint16_t port = 0;
  uint32_t relayId = 0;
  uint32_t time = 0;
  std::string sender;    // the first name
  std::string receiver;  // the second name
  std::string relayFirst, relaySecond;  // relay request
  size_t payloadOffset = 0;             // data: the rest of the datagram
  size_t payloadLength = 0;
};

std::vector<uint8_t> WriteP2PAddressRequest(const std::string& ip, uint16_t port);
std::vector<uint8_t> WriteP2PAddressAnswer(const std::string& ip, uint16_t port);
// UDP_T_P2P_SYN, UDP_T_P2P_SYNACK and UDP_T_P2P_KEEPALIVE: the type and two names.
std::vector<uint8_t> WriteP2PPeerMessage(uint8_t type, const std::string& sender,
                                         const std::string& receiver);
std::vector<uint8_t> WriteP2PData(const std::string& sender, const std::string& receiver,
                                  const uint8_t* payload, size_t length);
std::vector<uint8_t> WriteP2PRelayData(uint32_t relayId, const std::string& sender,
                                       const std::string& receiver, const uint8_t* payload,
                                       size_t length);
std::vector<uint8_t> WriteP2PRelayKeepAlive(uint32_t relayId, const std::string& sender,
                                            const std::string& receiver);
std::vector<uint8_t> WriteP2PRelayRequest(uint32_t time, const std::string& sender,
                                          const std::string& receiver, const std::string& first,
                                          const std::string& second);
std::vector<uint8_t> WriteP2PRelayConnectRsp(uint32_t relayId, const std::string& other,
                                             const std::string& addressee);
std::vector<uint8_t> WriteP2PRelayConnectSyn(uint32_t relayId, uint32_t time,
                                             const std::string& sender,
                                             const std::string& receiver);
std::vector<uint8_t> WriteP2PRelayConnectAck(uint32_t relayId, uint32_t time,
                                             const std::string& sender,
                                             const std::string& receiver);
// False for an unknown type or step and for a datagram that runs short.
bool ReadP2PUdpMessage(const uint8_t* data, size_t length, P2PUdpMessage* out);

// A parsed TCP body (after the carrier's PDU head).
struct P2PTcpMessage {
  uint16_t pdu = 0;
  std::string sender;
  std::string receiver;
  size_t payloadOffset = 0;  // TCP_PDU_DATA: the rest of the body
  size_t payloadLength = 0;
};

// The body of a PDU; TCP_PDU_SYN_REQ carries two reserved words written as 0, and
// TCP_PDU_DATA the payload.
std::vector<uint8_t> WriteP2PTcpBody(uint16_t pdu, const std::string& sender,
                                     const std::string& receiver, const uint8_t* payload = nullptr,
                                     size_t length = 0);
// Writes what a TCP_PDU_DATA unit puts in front of its payload into `out`: the PDU head's
// room (zeros, for the carrier to fill) and the body's names, `length` bytes in all, which
// must be P2PDataHeaderLength(kTcp, sender, receiver).
void WriteP2PTcpDataHead(uint8_t* out, size_t length, const std::string& sender,
                         const std::string& receiver);
// False for a PDU type other than 16-20 and for a body that runs short.
bool ReadP2PTcpBody(uint16_t pdu, const uint8_t* body, size_t length, P2PTcpMessage* out);

// What a data message puts in front of its payload on each kind of path: the size
// reserve of a connect over it.
enum class P2PPathKind { kDirectUdp, kRelayUdp, kTcp };
size_t P2PDataHeaderLength(P2PPathKind kind, const std::string& sender,
                           const std::string& receiver);

// One address of the network information.
struct P2PAddress {
  std::string ip;
  uint16_t port = 0;
  bool operator==(const P2PAddress&) const = default;
};

// The network information the engine user carries between the two sides: three
// address lists (public UDP, local UDP, local TCP) in 2048 bytes and their length.
struct P2PNetInfo {
  static constexpr size_t kCapacity = 2048;
  uint8_t data[kCapacity] = {};
  uint32_t length = 0;
};

struct P2PAddressLists {
  std::vector<P2PAddress> publicUdp;
  std::vector<P2PAddress> localUdp;
  std::vector<P2PAddress> localTcp;
};

// False when the lists do not fit the 2048 bytes (the record is left empty).
bool WriteP2PNetInfo(const P2PAddressLists& lists, P2PNetInfo* out);
// False for a length above 2048 or lists that run past it.
bool ReadP2PNetInfo(const P2PNetInfo& info, P2PAddressLists* out);

}  // namespace duv
