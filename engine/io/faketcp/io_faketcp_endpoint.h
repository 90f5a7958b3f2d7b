#pragma once

// What the sockets of the datagram transports (RUDP, SG-RUDP) share: their tick through
// the owning transport, their paths (a carrier binding, or shared UDP sessions of the
// muxer and the one chosen by the probe answer, and the peer on them) and their
// completion-port requests (connect, accept, sends, receives, receive-froms) with the
// completions that end them.
// Not locked: each socket's caller holds the lock that guards the socket.

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"

namespace duv {

// What a socket needs of its transport.
class IoEFakeTcpSocketOwner {
 public:
  virtual ~IoEFakeTcpSocketOwner() = default;
  virtual int64_t NowMs() = 0;
  // Starts or stops the socket's 50 ms tick.
  virtual void SetTick(int handle, bool on) = 0;
};

struct IoEFakeTcpCarrierBinding {
  IoEFakeTcpCarrier carrier;
  uint16_t port = 0;
  IoESender* target = nullptr;
  int channel = 0;
};

class IoEFakeTcpEndpoint {
 public:
  static constexpr int kListenBufferSize = 786432;
  static constexpr uint32_t kErrLocal = 0xFFFFFFFFu;  // -1: local close, detach, path loss

  IoEFakeTcpEndpoint(const IoEFakeTcpEndpoint&) = delete;
  IoEFakeTcpEndpoint& operator=(const IoEFakeTcpEndpoint&) = delete;

  int handle() const { return handle_; }
  const SocketAddress& peer() const { return peer_; }
  IoECompletionQueue* queue() const { return queue_; }
  void set_queue(IoECompletionQueue* queue) { queue_ = queue; }
  bool tickSet() const { return tickSet_; }

  // Paths.
  const std::optional<IoEFakeTcpCarrierBinding>& binding() const { return binding_; }
  int BindCarrier(const IoEFakeTcpCarrier& carrier, uint16_t port, IoESender* target, int channel);
  void TakeBinding(const std::optional<IoEFakeTcpCarrierBinding>& b) { binding_ = b; }
  const std::vector<IoEUdpSessionMuxerRef>& sessions() const { return sessions_; }
  IoEUdpSessionMuxer* chosen() const { return chosen_.get(); }
  bool OwnsSession(const IoSession* session) const;
  void AddSession(IoEUdpSessionMuxerRef entry) { sessions_.push_back(std::move(entry)); }
  void ReleaseSessions();
  // The path a packet came in on is this socket's own: its chosen session (or one of
  // its sessions before one is chosen), or its carrier; and from its peer.
  bool OnOwnPath(const IoSession* session, const IoEFakeTcpCarrier& carrier,
                 const SocketAddress& from, bool fromKnown) const;
  // The local port of the least-used session with a port (0 with none).
  uint16_t SelectSessionPort() const;
  int LocalName(SocketAddress* out) const;
  // A listener's prepared accepting sockets, oldest first.
  std::deque<int>& pendingAccepts() { return pendingAccepts_; }

  // Fails every request with -1 and forgets the completion queue.
  void Detach();

 protected:
  struct Pending {
    _PER_IO_CONTEXT* ctx = nullptr;
    int32_t done = 0;  // bytes moved so far
  };
  struct AcceptRequest {
    int listenHandle = -1;
    int acceptHandle = -1;
    _PER_IO_CONTEXT* ctx = nullptr;
  };

  IoEFakeTcpEndpoint(int handle, IoEFakeTcpSocketOwner* owner);
  ~IoEFakeTcpEndpoint();

  int64_t Now() { return owner_->NowMs(); }
  void SetTick(bool on);
  void SetPeer(const SocketAddress& peer);
  // Puts bytes on the wire: to the peer on the chosen session, else through the carrier.
  bool SendOnPath(const uint8_t* data, size_t length);
  // The probe answer came on `session`: it becomes the chosen one, the peer's port is
  // the answer's, the other sessions go. False when the session is not this socket's.
  bool ChooseSession(const IoSession* session, uint16_t port);
  // A listener's sessions get room for every connection that shares them.
  void GrowListenBuffers();

  // Completions. The accept posts the local and peer addresses on success; the socket
  // forgets the request either way.
  void PostAccept(uint32_t error);
  void CompleteConnect(uint32_t error);
  // The accept, then the waiting receives, receive-froms and sends, all with `error`.
  void FailPending(uint32_t error);

  const int handle_;
  IoEFakeTcpSocketOwner* const owner_;
  bool tickSet_ = false;

  IoECompletionQueue* queue_ = nullptr;
  std::optional<IoEFakeTcpCarrierBinding> binding_;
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

}  // namespace duv
