#pragma once

// The pseudo-TCP transport behind the emulated socket API (type 3): one instance owns
// every pseudo-TCP socket, routes what arrives on its muxer sessions and on bound
// carriers, pairs first connect messages with listeners, answers probes, echoes
// speed probes and runs every socket's clock.
// Any thread. lock_ guards the table, the connection map, the pool and the started
// flag; each socket's lock guards the socket. Ordinary operations hand over from lock_
// to the socket's lock (a reference keeps the socket alive) and never hold both; the
// listener paths, Uninit, the error handlers and the detach take socket locks under
// lock_ (listener before accepting socket). clockLock_ is taken last, under any other.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_thread.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/faketcp/io_united_table.h"
#include "engine/io/pseudotcp/io_pseudotcp_socket.h"

namespace duv {

class IoEPseudoTcpUnited : public IoEFakeTcpUnited, public MessageHandler {
 public:
  static constexpr int kTableSize = 1024;
  static constexpr int kHandleType = 0x300000;

  IoEPseudoTcpUnited();
  ~IoEPseudoTcpUnited() override;

  bool Init(IoESharedServices* shared) override;
  void Uninit() override;
  int CreateSocket() override;
  void CloseSocket(int s, bool abortive) override;
  int Bind(int s, const char* ip, const uint16_t* ports, int count) override;
  int BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                  int channel) override;
  int Listen(int s, int packetSize) override;
  int Send(int s, OutBuffer* buffer) override;
  int GetSockName(int s, SocketAddress* out) override;
  int GetPeerName(int s, SocketAddress* out) override;
  void OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                     const sockaddr_storage* from) override;
  void OnExternalError(IoSession* carrier) override;
  IoECompletionQueue* AssociateQueue(int s, IoECompletionQueue* queue, uint32_t key,
                                     int threads) override;
  bool PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                      _PER_IO_CONTEXT* overlapped) override;
  bool connectEx(int s, const SocketAddress& peer, uint16_t packetSize,
                 _PER_IO_CONTEXT* overlapped) override;
  uint64_t SocketSerial(int s) override;
  bool DeferredConnect(int s, uint64_t serial, const SocketAddress& peer, uint16_t packetSize,
                       _PER_IO_CONTEXT* overlapped) override;
  bool AcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                _PER_IO_CONTEXT* overlapped) override;
  int WSASend(int s, uint32_t* sent, uint32_t flags, _PER_IO_CONTEXT* overlapped) override;
  int WSARecv(int s, uint32_t* received, uint32_t* flags, _PER_IO_CONTEXT* overlapped) override;
  int WSARecvFrom(int s, uint32_t* received, uint32_t* flags,
                  _PER_IO_CONTEXT* overlapped) override;
  // With the layer's manual ticks: runs every socket clock that is due.
  void OnTick(int64_t nowMs) override;
  // The clock thread's tick.
  void OnMessage(Message* msg) override;

  // The muxer sessions' callbacks.
  void OnMuxConnect(int result, IoSession* session);
  void OnMuxReceive(IoSession* session, const uint8_t* data, int length,
                    const sockaddr_storage* from);
  void OnSessionError(IoSession* session);

  // For tests: the socket behind a handle (null when none), and the number of
  // connection-map entries.
  IoEPseudoTcpSocketRef SocketForTesting(int s);
  size_t ConnectionsForTesting();
  // With manual ticks: when the next socket clock is due.
  std::optional<int64_t> NextTickForTesting();

 private:
  class MuxerCallbacks;
  using ConnectionKey = std::pair<SocketAddress, uint32_t>;

  bool Start();
  IoEPseudoTcpSocketRef FindLocked(int s);
  IoEPseudoTcpSocketRef Find(int s);
  IoEPseudoTcpSocketRef TakeLocked(int s);
  // Under the socket's lock.
  bool ConnectLocked(IoEPseudoTcpSocket& socket, const SocketAddress& peer, uint16_t packetSize,
                     _PER_IO_CONTEXT* overlapped);
  void ForgetConnectionLocked(IoEPseudoTcpSocket& socket);
  IoEPseudoTcpSocketRef FindListenerLocked(const IoEFakeTcpCarrier& carrier, uint16_t port);
  void OnSegment(const IoEFakeTcpCarrier& carrier, IoSession* session, const uint8_t* data,
                 size_t length, const SocketAddress& from);
  void OnConnectMessage(const IoEFakeTcpCarrier& carrier, IoSession* session, const uint8_t* data,
                        size_t length, const SocketAddress& from);
  void RouteDatagram(const IoEFakeTcpCarrier& carrier, IoSession* session, const uint8_t* data,
                     size_t length, const SocketAddress& from);
  void OnProbePacket(IoSession* session, const uint8_t* data, size_t length,
                     const sockaddr_storage* from);
  void OnCarrierError(const IoEFakeTcpCarrier& carrier);
  // Drops every socket for which `lost` answers true (under both locks).
  template <class Lost>
  void DropSocketsLocked(Lost lost);
  int64_t Now() const;

  // Clock: one pending tick per socket. Schedule only ever brings a tick forward; a
  // tick that comes finds its ticket replaced when a nearer one was posted since.
  void Schedule(IoEPseudoTcpSocket& socket);
  void Unschedule(int handle);
  void RunClock(int handle);

  CriticalSection lock_;
  bool started_ = false;
  IoESharedServices* shared_ = nullptr;
  std::unique_ptr<MuxerCallbacks> callbacks_;
  std::unique_ptr<IoEUdpSessionMuxerPool> pool_;
  std::map<ConnectionKey, int> connections_;
  // Lowest free first: a handle is also the socket's conversation number.
  IoEUnitedSocketTable<IoEPseudoTcpSocketRef> table_{
      kFakeTcpPseudoTcp, IoEUnitedSocketTable<IoEPseudoTcpSocketRef>::Order::kLowestFree};

  struct Due {
    int64_t at;
    uint64_t ticket;
  };
  struct Ticket {
    int handle;
    uint64_t ticket;
  };
  CriticalSection clockLock_;
  std::unordered_map<int, Due> due_;  // guarded by clockLock_
  uint64_t nextTicket_ = 0;           // guarded by clockLock_
  bool manualTicks_ = false;          // guarded by clockLock_
  Thread clockThread_;
};

// Makes the pseudo-TCP transport the layer's default for type 3.
void InstallPseudoTcpTransport();

}  // namespace duv
