#pragma once

// The SG-RUDP transport behind the emulated socket layer (type 2): one process-wide
// instance owns every SG-RUDP socket, routes arriving datagrams to them (from carrier
// sessions and from its shared UDP sessions), matches connect packets to listeners,
// answers probes and drives the sockets' 50 ms ticks on a 1 ms timer wheel of its own.
// One lock for everything: every operation holds lock_ for its whole length, and the
// sockets have no lock of their own.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_multipletimer.h"
#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/faketcp/io_united_table.h"
#include "engine/io/sgrudp/io_sgrudp_socket.h"

namespace duv {

class IoESGRudpUnited : public IoEFakeTcpUnited,
                        public MultipleTimerSink,
                        public IoEFakeTcpSocketOwner {
 public:
  static constexpr int kTableSize = 1024;
  static constexpr uint32_t kTickEvent = 65579;

  // Makes the socket layer create this transport for type 2 from now on.
  static void Register();
  // The transport the layer makes for type 2 while none is registered.
  static void RegisterDefault();

  IoESGRudpUnited() = default;
  ~IoESGRudpUnited() override;
  IoESGRudpUnited(const IoESGRudpUnited&) = delete;
  IoESGRudpUnited& operator=(const IoESGRudpUnited&) = delete;

  bool Init(IoESharedServices* shared) override;
  void Uninit() override;
  int CreateSocket() override;
  int CreateSGSocket(uint16_t channel) override;
  void CloseSocket(int s, bool abortive) override;
  int Bind(int s, const char* ip, const uint16_t* ports, int count) override;
  int BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                  int channel) override;
  int Listen(int s, int packetSize) override;
  int Send(int s, OutBuffer* buffer) override;
  int SendOnChannel(int s, OutBuffer* buffer) override;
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

  // IoEFakeTcpSocketOwner (called under lock_).
  int64_t NowMs() override;
  void SetTick(int handle, bool on) override;

  // Datagrams and errors of the shared UDP sessions (their callback set forwards here).
  void OnMuxerReceive(IoSession* session, const uint8_t* data, int length,
                      const sockaddr_storage* from);
  void OnMuxerError(IoSession* session);
  // Logs every connect result of a shared session.
  static void OnMuxerConnect(int error);

  // For tests: the socket's state, -1 when the handle names none.
  int StateOf(int s);

 private:
  using Arrival = IoEUnitedArrival;
  using Table = IoEUnitedSocketTable<std::unique_ptr<IoESGRudpSocket>>;

  bool Start();
  int AllocSocket(uint16_t channel);
  IoESGRudpSocket* FindLocked(int s);
  void Dispatch(const uint8_t* data, size_t length, const Arrival& arrival);
  void OnConnectPacket(const RudpHead& head, const uint8_t* data, size_t length,
                       const Arrival& arrival);
  void OnProbe(const uint8_t* data, size_t length, IoSession* session,
               const sockaddr_storage* from);
  void OnProbeAnswer(const uint8_t* data, size_t length, IoSession* session);

  CriticalSection lock_;
  bool started_ = false;
  IoESharedServices* shared_ = nullptr;
  std::unique_ptr<IoEUdpSessionMuxerPool> pool_;
  Table table_{kFakeTcpSGRudp, Table::Order::kRoundRobin};
  std::map<std::string, int> connections_;          // connection id -> accepting socket
  IoEUnitedTicks ticks_{kTickEvent, IoESGRudpSocket::kTickMs};
};

}  // namespace duv
