#pragma once

// One SG-RUDP emulated socket: the connection core on the paths and requests of its
// endpoint (shared UDP sessions or a carrier), the probe that picks a session and learns
// the peer's port, and the completion-port requests (connect, accept, send, receive,
// receive-from).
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
#include "engine/io/faketcp/io_faketcp_endpoint.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/sgrudp/io_sgrudp_connection.h"

namespace duv {

class IoESGRudpSocket : public IoEFakeTcpEndpoint, private IoESGRudpConnection::Events {
 public:
  static constexpr int kTickMs = 50;
  static constexpr int kListening = 3;
  static constexpr uint16_t kNoChannel = 0xFFFF;
  static constexpr uint32_t kErrFailedState = 10054;

  IoESGRudpSocket(int handle, uint16_t channel, IoEFakeTcpSocketOwner* owner);
  ~IoESGRudpSocket() override;
  IoESGRudpSocket(const IoESGRudpSocket&) = delete;
  IoESGRudpSocket& operator=(const IoESGRudpSocket&) = delete;

  uint16_t channel() const { return channel_; }
  int state() const;
  const std::string& connId() const { return conn_->connId(); }
  // This socket sent the connect packet of its connection (ACKs of it in the
  // connection-id form are its own).
  bool connector() const { return connector_; }
  // Has a path: a carrier binding, sessions, or the session its connection chose.
  bool IsInUse() const { return binding_.has_value() || !sessions_.empty() || chosen_; }

  // Connections.
  int Bind(const IoEFakeTcpCarrier& carrier, uint16_t port, IoESender* target, int channel) {
    return BindCarrier(carrier, port, target, channel);
  }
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
  void OnSessionClosed(const IoSession* session);
  void Unbind(const IoEFakeTcpCarrier& carrier);
  bool PostPosted(uint32_t bytes, _PER_IO_CONTEXT* overlapped);

 private:
  // Connection events.
  void OnConnected(int error) override;
  void OnAccepted() override;
  void OnFailed(int error) override;
  void OnReadable() override;
  bool OnProbeDue() override;

  bool SendProbes();
  void ReleaseWaitingSends();
  void ServeReceives();
  void ServeRecvFroms();
  // Ends the connection locally in `state` (0 or 15) with every request failed.
  void EndLocally(int state, uint32_t error);

  uint16_t channel_;
  std::unique_ptr<IoESGRudpConnection> conn_;
  bool listening_ = false;
  bool connector_ = false;
  std::optional<int> forcedState_;
};

// 32 hex digits from the system's random source: the id both ends of a connection share.
std::string SGRudpNewConnectionId();

}  // namespace duv
