#pragma once

// The RUDP transport behind the emulated socket layer (type 0): one process-wide
// instance owns every RUDP socket, routes arriving datagrams to them (from carrier
// sessions and from its shared UDP sessions), matches SYNs to listeners, answers
// probes and drives the sockets' 50 ms ticks on a 1 ms timer wheel of its own.
// Any thread calls it. lock_ guards the table, the connection map, the listeners'
// sessions, the muxer pool and the started flag. Order: lock_, then a listener's lock,
// then an accepting socket's lock; a socket's lock is never held while taking lock_.

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_multipletimer.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/faketcp/io_united_table.h"
#include "engine/io/rudp/io_rudp_socket.h"

namespace duv {

class IoERudpUnited : public IoEFakeTcpUnited,
                      public MultipleTimerSink,
                      public IoEFakeTcpSocketOwner {
 public:
  static constexpr int kTableSize = 1024;
  static constexpr uint32_t kTickEvent = 65579;
  static constexpr uint32_t kDestroyEvent = 65578;

  // Makes the socket layer create this transport for type 0 from now on.
  static void Register();
  // The transport the layer makes for type 0 while none is registered (a test's stand-in).
  static void RegisterDefault();

  IoERudpUnited() = default;
  ~IoERudpUnited() override;
  IoERudpUnited(const IoERudpUnited&) = delete;
  IoERudpUnited& operator=(const IoERudpUnited&) = delete;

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
  // Manual ticks: every socket whose tick is set.
  void OnTick(int64_t nowMs) override;

  // The timer wheel's expiry: (event << 32) | handle.
  void OnTimer(uint64_t timerId, uint64_t userData) override;

  // IoEFakeTcpSocketOwner.
  int64_t NowMs() override;
  void SetTick(int handle, bool on) override;

  // Datagrams and errors of the shared UDP sessions (their callback set forwards here).
  void OnMuxerReceive(IoSession* session, const uint8_t* data, int length,
                      const sockaddr_storage* from);
  void OnMuxerError(IoSession* session);
  static void OnMuxerConnect(int /*error*/) {}

  // For tests: the socket's state, -1 when the handle names none.
  int StateOf(int s);
  IoERudpSocketRef Find(int s);

 private:
  using Arrival = IoEUnitedArrival;

  bool Start();
  IoERudpSocketRef FindLocked(int s);
  bool ConnectOn(const IoERudpSocketRef& sock, const SocketAddress& peer, uint16_t packetSize,
                 _PER_IO_CONTEXT* overlapped);
  void DestroySocket(int s, IoERudpSocket* expected);
  // Destroys the socket when its user has closed it and it is back in state 0.
  void DestroyIfDone(const IoERudpSocketRef& socket);
  void Dispatch(const RudpPacket& packet, size_t length, const Arrival& arrival);
  void OnSyn(const RudpPacket& packet, const Arrival& arrival);
  void OnProbe(const RudpPacket& packet, IoSession* session, const sockaddr_storage* from);
  void OnProbeAnswer(const RudpPacket& packet, size_t length, IoSession* session);
  void Tick(int handle);
  std::vector<IoERudpSocketRef> Snapshot();

  CriticalSection lock_;
  bool started_ = false;
  IoESharedServices* shared_ = nullptr;
  std::unique_ptr<IoEUdpSessionMuxerPool> pool_;
  IoEUnitedSocketTable<IoERudpSocketRef> table_{kFakeTcpRudp,
                                                 IoEUnitedSocketTable<IoERudpSocketRef>::Order::kRoundRobin};
  std::map<std::pair<SocketAddress, uint32_t>, int> connections_;
  IoEUnitedTicks ticks_{kTickEvent, IoERudpSocket::kTickMs};
};

}  // namespace duv
