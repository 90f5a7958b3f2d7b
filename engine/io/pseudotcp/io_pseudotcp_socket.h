#pragma once

// One emulated socket of the pseudo-TCP transport: a PseudoTcp connection carried over
// UDP sessions of the muxer (chosen by probing when it connects) or over a carrier
// session its caller binds. It turns the overlapped requests of the socket API into
// completions on its completion queue.
// Every operation runs under lock(), taken by the transport; PseudoTcp calls back into
// the socket under the same lock.

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_refcount.h"
#include "engine/base/duv_socketaddress.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/pseudotcp/pseudotcp.h"

namespace duv {

class IoEPseudoTcpSocket : public RefInstance, public IPseudoTcpNotify {
 public:
  enum State : int32_t {
    kClosed = 0,
    kProbing = 1,
    kListening = 3,
    kAcceptPrepared = 4,
    kConnectReceived = 5,
    kSynSent = 7,
    kEstablished = 8,
    kDropped = 15,
  };
  static constexpr int kDefaultPacketSize = 1006;
  static constexpr int kListenBufferSize = 786432;
  static constexpr int64_t kProbeIntervalMs = 100;
  static constexpr int64_t kProbeLimitMs = 10000;
  static constexpr int kProbeRounds = 4;
  // Datagrams kept for later receive-froms: beyond either bound the oldest goes.
  static constexpr size_t kMaxKeptDatagrams = 64;
  static constexpr size_t kMaxKeptBytes = 256 * 1024;

  struct CarrierBinding {
    IoEFakeTcpCarrier carrier;
    uint16_t port = 0;
    IoESender* target = nullptr;
    int32_t channel = 0;
  };

  using Clock = std::function<int64_t()>;
  // `clock` is the layer's millisecond clock.
  IoEPseudoTcpSocket(int handle, Clock clock);
  ~IoEPseudoTcpSocket() override;
  IoEPseudoTcpSocket(const IoEPseudoTcpSocket&) = delete;
  IoEPseudoTcpSocket& operator=(const IoEPseudoTcpSocket&) = delete;

  CriticalSection& lock() { return lock_; }
  int handle() const { return handle_; }
  State state() const { return state_; }
  const PseudoTcp& tcp() const { return tcp_; }
  bool IsBind() const { return carrier_.has_value() || !sessions_.empty(); }
  const std::optional<CarrierBinding>& carrier() const { return carrier_; }
  const SocketAddress& peer() const { return peer_; }
  IoEUdpSessionMuxer* chosen() const { return chosen_.get(); }
  const std::vector<IoEUdpSessionMuxerRef>& sessions() const { return sessions_; }
  IoECompletionQueue* queue() const { return queue_; }
  void set_queue(IoECompletionQueue* queue) { queue_ = queue; }
  bool HasSession(const IoSession* session) const { return static_cast<bool>(EntryOf(session)); }
  IoEUdpSessionMuxerRef EntryOf(const IoSession* session) const;

  void AddSession(IoEUdpSessionMuxerRef entry);
  void BindCarrier(const IoEFakeTcpCarrier& carrier, uint16_t port, IoESender* target,
                   int32_t channel);
  bool Listen(int packetSize);
  bool Connect(const SocketAddress& peer, int packetSize, _PER_IO_CONTEXT* overlapped);
  bool SendConnect(const SocketAddress* peer, int packetSize, _PER_IO_CONTEXT* overlapped);
  bool OnConnectResponse(const IoSession* session, uint16_t port);
  // The entry that answers probes for a listener, or null.
  IoEUdpSessionMuxerRef SelectSession(const IoSession* session) const;
  void InheritListener(const IoEPseudoTcpSocket& listener);
  void PrepareAccept(int listenHandle, int acceptHandle, int32_t bytes,
                     _PER_IO_CONTEXT* overlapped);
  void PushAcceptHandle(int handle) { acceptHandles_.push_back(handle); }
  int PopAcceptHandle();
  std::vector<int> TakeAcceptHandles();
  bool OnConnectRequest(uint32_t peerConversation, const SocketAddress& from,
                        IoEUdpSessionMuxerRef session);
  // Whether a packet from `from` on this path (a muxer session, or a carrier) is this
  // socket's: only its peer on its own path may reach it.
  bool IsOwnPath(const SocketAddress& from, const IoSession* session,
                 const IoEFakeTcpCarrier& carrier) const;
  bool OnPacket(const uint8_t* data, size_t length, bool override, uint32_t conversation);
  bool OnDatagram(const uint8_t* data, size_t length);
  int Send(const uint8_t* data, size_t length);
  int GetSockName(SocketAddress* out) const;
  int GetPeerName(SocketAddress* out) const;
  int QueueSend(uint32_t flags, _PER_IO_CONTEXT* overlapped);
  int QueueRecv(uint32_t flags, _PER_IO_CONTEXT* overlapped);
  int QueueRecvFrom(uint32_t flags, _PER_IO_CONTEXT* overlapped);
  // The delay until OnClock, none when the socket needs no clock.
  std::optional<int32_t> GetClockDelay(int64_t now);
  void OnClock(int64_t now);
  void Reset();
  void Abort();
  void Detach();
  bool OnSessionClosed(const IoSession* session);
  bool Unbind(const IoEFakeTcpCarrier& carrier);
  void ReleaseSessions();
  size_t KeptDatagrams() const { return kept_.size(); }

  // IPseudoTcpNotify.
  void OnOpened(PseudoTcp*) override {}
  void OnReadable(PseudoTcp*) override { PullRecvs(); }
  void OnWritable(PseudoTcp*) override { PushSends(); }
  void OnClosed(PseudoTcp*, uint32_t) override {}
  WriteResult WritePacket(PseudoTcp*, const char* buffer, size_t len) override;

 private:
  struct PendingAccept {
    int listenHandle;
    int acceptHandle;
    int32_t bytes;
    _PER_IO_CONTEXT* overlapped;
  };
  struct PendingIo {
    int32_t bytes;
    uint32_t flags;
    _PER_IO_CONTEXT* overlapped;
  };

  int32_t UpdateState();
  bool SendProbe(int64_t now);
  bool RawSend(const uint8_t* data, size_t length);
  void CompleteConnect(uint32_t error);
  void CompleteAccept(uint32_t error);
  bool FailPending(uint32_t error);
  // After the connection ended with a request pending or not: 0 or 15.
  void EndEstablished(uint32_t error);
  void AfterClose(int32_t old, uint32_t connectError, uint32_t establishedError);
  void PushSends();
  void PullRecvs();
  void Keep(const uint8_t* data, size_t length);
  void SetPacketSize(int packetSize);

  CriticalSection lock_;
  const int handle_;
  const Clock clock_;
  PseudoTcp tcp_;
  State state_ = kClosed;
  int64_t probeStart_ = 0;
  int advisedPacketSize_ = kDefaultPacketSize;
  std::optional<CarrierBinding> carrier_;
  SocketAddress peer_;
  IoEUdpSessionMuxerRef chosen_;
  IoECompletionQueue* queue_ = nullptr;
  std::optional<_PER_IO_CONTEXT*> pendingConnect_;
  std::optional<PendingAccept> pendingAccept_;
  std::vector<IoEUdpSessionMuxerRef> sessions_;
  std::deque<int> acceptHandles_;
  std::deque<PendingIo> sends_;
  std::deque<PendingIo> recvs_;
  std::deque<PendingIo> recvFroms_;
  std::deque<std::vector<uint8_t>> kept_;
  size_t keptBytes_ = 0;
};

using IoEPseudoTcpSocketRef = RefPtr<IoEPseudoTcpSocket>;

}  // namespace duv
