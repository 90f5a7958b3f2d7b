#pragma once

// One SG-RUDP emulated socket: the connection core with its paths (shared UDP sessions
// or a carrier), the probe that picks a session and learns the peer's port, and the
// completion-port requests (connect, accept, send, receive, receive-from).
// Not locked: every call comes from IoESGRudpUnited under its one lock, and
// completions are only pushed onto the attached queue.

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/sgrudp/io_sgrudp_connection.h"

namespace duv {

class IoESGRudpSocketOwner {
 public:
  virtual ~IoESGRudpSocketOwner() = default;
  virtual int64_t NowMs() = 0;
  // Starts or stops the socket's 50 ms tick.
  virtual void SetTick(int handle, bool on) = 0;
};

struct IoESGRudpCarrierBinding {
  uint32_t carrierId = 0xFFFFFFFFu;
  uint16_t port = 0;
  IoESender* target = nullptr;
  int channel = 0;
};

class IoESGRudpSocket : private IoESGRudpConnection::Events {
 public:
  static constexpr int kTickMs = 50;
  static constexpr int kListening = 3;
  static constexpr int kListenBufferSize = 786432;
  static constexpr uint16_t kNoChannel = 0xFFFF;
  static constexpr uint32_t kErrLocal = 0xFFFFFFFFu;
  static constexpr uint32_t kErrFailedState = 10054;

  IoESGRudpSocket(int handle, uint16_t channel, IoESGRudpSocketOwner* owner);
  ~IoESGRudpSocket() override;
  IoESGRudpSocket(const IoESGRudpSocket&) = delete;
  IoESGRudpSocket& operator=(const IoESGRudpSocket&) = delete;

  int handle() const { return handle_; }
  uint16_t channel() const { return channel_; }
  int state() const;
  const std::string& connId() const { return conn_->connId(); }
  // This socket sent the connect packet of its connection (ACKs of it in the
  // connection-id form are its own).
  bool connector() const { return connector_; }
  const SocketAddress& peer() const { return peer_; }
  IoECompletionQueue* queue() const { return queue_; }
  void set_queue(IoECompletionQueue* queue) { queue_ = queue; }
  bool tickSet() const { return tickSet_; }

  // Paths.
  const std::optional<IoESGRudpCarrierBinding>& binding() const { return binding_; }
  bool IsInUse() const { return binding_.has_value() || !sessions_.empty() || chosen_; }
  const std::vector<IoEUdpSessionMuxerRef>& sessions() const { return sessions_; }
  bool OwnsSession(const IoSession* session) const;
  void AddSession(IoEUdpSessionMuxerRef entry) { sessions_.push_back(std::move(entry)); }
  void ReleaseSessions();
  // A packet belongs to this socket only from its peer on its own path.
  bool OnOwnPath(const IoSession* session, uint32_t carrierId, const SocketAddress& from,
                 bool fromKnown) const;
  // The local port of the least-used session with a port (0 with none).
  uint16_t SelectSessionPort() const;
  int LocalName(SocketAddress* out) const;
  std::deque<int>& pendingAccepts() { return pendingAccepts_; }

  // Connections.
  int Bind(uint32_t carrierId, uint16_t port, IoESender* target, int channel);
  void TakeBinding(const std::optional<IoESGRudpCarrierBinding>& b) { binding_ = b; }
  void TakeChannel(uint16_t channel) { channel_ = channel; }
  bool Listen();
  void PrepareAccept(int listenHandle, int acceptHandle, _PER_IO_CONTEXT* overlapped);
  // Over shared sessions: probes first.
  bool Connect(const SocketAddress& peer, _PER_IO_CONTEXT* overlapped);
  // Over a carrier (or after the probe answer with neither argument).
  bool SendConnect(const SocketAddress* peer, _PER_IO_CONTEXT* overlapped);
  bool OnConnectResponse(const IoSession* session, uint16_t port);
  // A connect packet for this prepared (or, repeated, established) socket.
  void OnConnectRequest(const SocketAddress* from, IoEUdpSessionMuxerRef session,
                        const uint8_t* data, size_t length);
  // Any other packet of this socket's connection.
  void OnDatagram(const uint8_t* data, size_t length);
  void OnTick();
  int SendDatagram(uint16_t channel, const uint8_t* data, size_t length);
  int QueueSend(_PER_IO_CONTEXT* overlapped);
  int QueueRecv(_PER_IO_CONTEXT* overlapped);
  int QueueRecvFrom(_PER_IO_CONTEXT* overlapped);
  // The user's close: fails every request with -1 and tells a live peer.
  void Reset();
  // Close of a listener's prepared socket when the listener goes.
  void Close();
  void Detach();
  void OnSessionClosed(const IoSession* session);
  void Unbind(uint32_t carrierId);
  bool PostPosted(uint32_t bytes, _PER_IO_CONTEXT* overlapped);

 private:
  struct Pending {
    _PER_IO_CONTEXT* ctx = nullptr;
    int32_t done = 0;
  };
  struct AcceptRequest {
    int listenHandle = -1;
    int acceptHandle = -1;
    _PER_IO_CONTEXT* ctx = nullptr;
  };

  // Connection events.
  void OnConnected(int error) override;
  void OnAccepted() override;
  void OnFailed(int error) override;
  void OnReadable() override;
  bool OnProbeDue() override;

  int64_t Now() { return owner_->NowMs(); }
  void SetTick(bool on);
  void SetPeer(const SocketAddress& peer);
  bool RawSend(const std::vector<uint8_t>& bytes);
  bool SendProbes();
  void ReleaseWaitingSends();
  void ServeReceives();
  void ServeRecvFroms();
  void PostAccept(uint32_t error);
  void CompleteConnect(uint32_t error);
  void FailPending(uint32_t error);
  // Ends the connection locally in `state` (0 or 15) with every request failed.
  void EndLocally(int state, uint32_t error);

  const int handle_;
  uint16_t channel_;
  IoESGRudpSocketOwner* const owner_;
  std::unique_ptr<IoESGRudpConnection> conn_;
  bool listening_ = false;
  bool connector_ = false;
  std::optional<int> forcedState_;
  bool tickSet_ = false;

  IoECompletionQueue* queue_ = nullptr;
  std::optional<IoESGRudpCarrierBinding> binding_;
  std::vector<IoEUdpSessionMuxerRef> sessions_;
  IoEUdpSessionMuxerRef chosen_;
  SocketAddress peer_;
  sockaddr_storage peerStorage_{};

  std::optional<_PER_IO_CONTEXT*> connectRequest_;
  std::optional<AcceptRequest> acceptRequest_;
  std::deque<Pending> sends_;
  std::deque<Pending> recvs_;
  std::deque<Pending> recvFroms_;
  std::deque<int> pendingAccepts_;
};

// 32 hex digits from the system's random source: the id both ends of a connection share.
std::string SGRudpNewConnectionId();

}  // namespace duv
