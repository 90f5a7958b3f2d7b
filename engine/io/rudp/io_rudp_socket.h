#pragma once

// One RUDP connection endpoint: the connection states, the handshake (with the probe
// that finds the peer's port over shared UDP sessions), time-outs, reset and path
// loss, and the reliable data path (segmentation, acknowledgement, retransmission,
// congestion window, reordering, delivery, the datagram side channel).
// Used from any thread, always under lock(): the transport takes it around every call
// (see IoERudpUnited for the order against the transport lock). Completions are only
// pushed onto the attached queue; nothing outside is called back under the lock.

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_refcount.h"
#include "engine/base/duv_socketaddress.h"
#include "engine/io/faketcp/io_faketcp_endpoint.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/rudp/io_rudp_packet.h"

namespace duv {

enum IoERudpState : int32_t {
  kRudpClosed = 0,
  kRudpProbing = 1,
  kRudpListening = 3,
  kRudpAcceptPrepared = 4,
  kRudpSynReceived = 5,
  kRudpSimultaneous = 6,
  kRudpSynSent = 7,
  kRudpEstablished = 8,
  kRudpPeerClosed = 13,
  kRudpFailed = 15,
};

// Error numbers of completions.
enum : uint32_t {
  kRudpErrTimedOut = 10060,
  kRudpErrReset = 10054,
  kRudpErrPeerClosed = 64,
  kRudpErrLocal = 0xFFFFFFFFu,  // -1
};

class IoERudpSocket : public RefInstance, public IoEFakeTcpEndpoint {
 public:
  static constexpr int kTickMs = 50;
  static constexpr int kDefaultMss = 528;
  static constexpr int kConnectTimeoutMs = 75000;
  static constexpr int kEstablishedTimeoutMs = 40000;
  static constexpr int kProbeGiveUpMs = 9999;
  static constexpr int kProbeIntervalMs = 100;
  static constexpr int kProbeCopies = 4;
  static constexpr int kSynResendMs = 200;
  static constexpr int kRstCopies = 10;
  static constexpr int kKeepAliveMs = 5001;
  static constexpr int kRecvBufferSize = 65536;
  static constexpr int kMaxDatagramsQueued = 64;
  static constexpr int kMaxDatagramBytesQueued = 256 * 1024;

  IoERudpSocket(int handle, IoEFakeTcpSocketOwner* owner);
  ~IoERudpSocket() override;
  IoERudpSocket(const IoERudpSocket&) = delete;
  IoERudpSocket& operator=(const IoERudpSocket&) = delete;

  CriticalSection* lock() { return &lock_; }

  // ---- everything below: with lock() held ----
  int32_t state() const { return state_; }
  bool closedByUser() const { return closedByUser_; }
  void set_closedByUser() { closedByUser_ = true; }
  int32_t peerId() const { return peerId_; }
  void set_peerId(int32_t id) { peerId_ = id; }
  int mss() const { return mss_; }
  void set_mss(int mss) { mss_ = mss; }

  bool HasPath() const { return binding_.has_value() || !sessions_.empty(); }

  // Connections.
  bool Listen(int packetSize);
  int PrepareAccept(int listenHandle, int acceptHandle, uint32_t* bytes,
                    _PER_IO_CONTEXT* overlapped);
  bool Connect(const SocketAddress& peer, _PER_IO_CONTEXT* overlapped, int packetSize);
  bool SendConnect(const SocketAddress* peer, _PER_IO_CONTEXT* overlapped, int packetSize);
  bool OnConnectResponse(const IoSession* session, uint16_t port);
  bool OnConnectRequest(int32_t peerId, const SocketAddress* from, IoEUdpSessionMuxerRef session,
                        uint32_t peerMss);
  void OnPacket(const RudpPacket& packet, size_t length);
  void OnTick();
  int Send(const uint8_t* data, int length);
  int QueueSend(_PER_IO_CONTEXT* overlapped);
  int QueueRecv(_PER_IO_CONTEXT* overlapped);
  int QueueRecvFrom(_PER_IO_CONTEXT* overlapped);
  void Reset();
  void Close();
  void OnSessionClosed(const IoSession* session);
  void Unbind(const IoEFakeTcpCarrier& carrier);
  bool PostPosted(uint32_t bytes, _PER_IO_CONTEXT* overlapped);
  // The RST of the peer counts only when its sequence lies in the receive window.
  bool RstAcceptable(uint32_t sequence) const;

  // Values the tests read.
  int rto() const { return rto_; }
  int srtt() const { return srtt_; }
  int rttVar() const { return rttVar_; }
  uint32_t cwnd() const { return cwnd_; }
  uint32_t ssthresh() const { return ssthresh_; }
  int64_t connectTimeout() const { return connectTimeout_; }
  size_t sendListSize() const { return sendList_.size(); }

 private:
  struct Segment {
    RudpHeader header;
    std::vector<uint8_t> payload;
    int timesSent = 0;
    int64_t firstSend = 0;
    int64_t lastSend = 0;
    int dupAcks = 0;
    uint32_t fastMark = 0;
    uint32_t inFlight = 0;
    uint32_t seq() const { return header.sequence; }
    uint32_t length() const { return static_cast<uint32_t>(payload.size()); }
    uint32_t end() const { return header.sequence + length(); }
  };
  struct Received {
    uint16_t flags = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> payload;
    uint32_t length() const { return static_cast<uint32_t>(payload.size()); }
  };
  using SegmentList = std::list<Segment>;

  RudpHeader Header(uint16_t flags) const;
  bool RawSend(const uint8_t* data, size_t length);
  bool RawSend(const RudpBytes& bytes) { return RawSend(bytes.data(), bytes.size()); }
  bool SendProbe();
  void SendSyn(bool ack);
  void SendControl(uint16_t flags);
  void SendAckOrSack();
  void SendSack();

  // Completions.
  void CompleteAccept(uint32_t error);
  void Fail(int32_t newState, uint32_t error);

  // Handshake.
  void OnPacketHandshake(const RudpPacket& packet);
  void AcknowledgeSyn();
  void Establish();

  // Data path.
  static bool SeqLt(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
  static bool SeqLe(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) <= 0; }
  void Segmentize(const uint8_t* data, uint32_t length);
  void Transmit(uint32_t budget);
  bool SendSegment(Segment& s);
  uint16_t AdvertiseWindow();
  void OnWindowUpdate(const RudpPacket& packet);
  void OnAck(const RudpPacket& packet, size_t length);
  void CumulativeAck(uint32_t ack);
  void RemoveAcked(SegmentList::iterator it, uint32_t* sum);
  void ReleaseWaitingSend();
  void RttSample(const Segment& s);
  void GrowWindow(uint32_t n);
  void DuplicateAck(Segment& s);
  void OnSack(const std::vector<RudpSackBlock>& blocks);
  void OnRetransmitTimer();
  void GoBack();
  void StartTimer(int64_t at);
  void StopTimer() { timerRunning_ = false; }
  void OnData(const RudpPacket& packet);
  // Where sequence number `seq` (at or past rcvNext_) lies on the receive positions.
  uint64_t ReceivePosition(uint32_t seq) const { return rcvPosition_ + (seq - rcvNext_); }
  uint32_t SequenceAt(uint64_t position) const {
    return rcvNext_ + static_cast<uint32_t>(position - rcvPosition_);
  }
  void AdvanceReceive(uint32_t n);
  bool HeldOutOfOrder(uint64_t position) const;
  void AddSackRange(uint64_t start, uint64_t end);
  void Deliver(Received r);
  void ServeReceives();
  bool CopyInto(Pending& request);
  void Consumed(uint32_t n);
  void ServeRecvFroms();
  bool TakeDatagram(Pending& request);
  uint32_t FreeSpace() const;
  void TransmitIfCursor();

  CriticalSection lock_;

  int32_t peerId_ = -1;
  int32_t state_ = kRudpClosed;
  bool closedByUser_ = false;
  int mss_ = kDefaultMss;
  int64_t connectTimeout_ = kConnectTimeoutMs;
  int64_t lastSend_ = 0;
  int64_t lastRecv_ = 0;
  int64_t probeStart_ = 0;
  int64_t lastProbe_ = 0;
  bool probing_ = false;

  // Reliable path.
  int rto_ = 3000;
  int srtt_ = 0;
  int rttVar_ = 750;
  uint32_t cwnd_ = 4 * kDefaultMss;
  uint32_t ssthresh_ = 2147483647u;
  uint32_t peerMaxWindow_ = 65536;
  uint32_t recvBufferSize_ = kRecvBufferSize;
  uint32_t advertised_ = kRecvBufferSize;
  uint32_t peerWindow_ = 65536;
  uint32_t windowAnchor_ = 0;
  uint32_t sndNext_ = 0;  // next sequence to assign
  uint32_t sndUna_ = 0;
  uint32_t sndMax_ = 0;
  uint32_t outstanding_ = 0;
  uint32_t inFlight_ = 0;
  uint32_t recoveryPoint_ = 0;
  uint32_t prevTimeoutMax_ = 0;
  int consecutiveTimeouts_ = 0;
  bool mayLowerThreshold_ = true;
  uint32_t rcvNext_ = 0;
  // rcvNext_ as a count that never wraps: out-of-order data is kept by these positions, so
  // an arrival finds its place by search whatever order a peer sends in.
  uint64_t rcvPosition_ = 0;
  uint32_t consumed_ = 0;
  std::optional<uint32_t> irs_;
  int acksSinceTimeout_ = 0;
  bool timerRunning_ = false;
  int64_t timerStart_ = 0;
  bool idle_ = false;
  int64_t idleSince_ = 0;
  bool zeroWindow_ = false;
  int64_t zeroWindowSince_ = 0;
  SegmentList sendList_;
  SegmentList::iterator cursor_ = sendList_.end();
  std::map<uint64_t, Received> outOfOrder_;  // by position
  std::map<uint64_t, uint64_t> sackRanges_;   // what outOfOrder_ covers: start -> end, apart
  std::deque<Received> inOrder_;
  std::deque<std::vector<uint8_t>> datagrams_;
  size_t datagramBytes_ = 0;
};

using IoERudpSocketRef = RefPtr<IoERudpSocket>;

// A fresh initial sequence number from the system's random source.
uint32_t RudpInitialSequence();
// Fuzzers and tests that replay a connection: initial sequence numbers from `source`
// (empty: the system's random source again). Process-wide; set it while no socket runs.
void RudpSetSequenceSource(std::function<uint32_t()> source);

}  // namespace duv
