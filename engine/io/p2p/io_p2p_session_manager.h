#pragma once

// Manager type 5: peer-to-peer paths to remote users known by name. It asks an address
// server for the public UDP address, keeps the remote-user registry, tries four paths
// to each user at once (direct UDP, UDP through a relay, direct TCP, TCP through a
// relay), keeps the first one whose handshake completes alive with keep-alives and a
// dead-peer time-out, and recreates its carriers when they fail.
// Peers are known by name alone: the protocol carries no authentication, so any host
// that reaches a carrier can claim a registered name.
// Used from engine users' threads, the carriers' manager threads and the timer worker;
// lock_ guards the registry, the carriers and the address lists. The observer is always
// called after lock_ is left, so it may call back in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/io_block_pool.h"
#include "engine/io/io_pdu.h"
#include "engine/io/io_pdu_reader.h"
#include "engine/io/faketcp/io_faketcp_session_manager.h"
#include "engine/io/p2p/io_p2p_session.h"
#include "engine/io/p2p/io_p2p_packet.h"
#include "engine/io/p2p/io_p2p_remote_user.h"

namespace duv {

// The session subtype of P2P sessions.
constexpr uint32_t kIoST_P2P = 6;

// What the engine user implements to follow the peer-to-peer paths.
class IoEP2PModelObserver {
 public:
  // The public address learned from the address server changed; `from` is the server
  // datagram's sender. The user then sends GetLocalNetInfo to its peers.
  virtual void OnLocalNetInfoChanged(int result, const sockaddr_storage* from) = 0;
  // 0: a path to the user is established; -2: its connect time-out ran out.
  virtual void OnConnectResult(int result, const char* remoteName) = 0;
  // -1: an established user was lost (dead peer or failed carrier).
  virtual void OnDisconnected(int reason, const char* remoteName) = 0;

 protected:
  virtual ~IoEP2PModelObserver() = default;
};

// The session half runs on the fake-TCP manager's completion worker: P2P sessions are
// emulated sockets bound to the user's carrier (united TCP on TCP paths, RUDP or
// pseudo-TCP on the UDP carrier), and the manager wraps their segments in the path's
// data messages (SendFakeData) and feeds arriving ones back to the transport.
class IoEP2PSessionManager : public IoEFakeTcpSessionManager, public IoESender {
 public:
  static constexpr int kManagerType = 5;
  static constexpr uint32_t kRefreshPublicAddressA = 0x1002A;
  static constexpr uint32_t kRefreshPublicAddressB = 0x1002B;
  static constexpr uint32_t kPeerTimer = 0x1002C;
  static constexpr int kTableSize = 1024;
  // Connection modes; the high half of a TCP carrier's user value holds 1 or 0.
  enum : int { RELAY_TCP = 0, DIRECT_TCP = 1, RELAY_UDP = 2, DIRECT_UDP = 3 };
  // Countdowns, in 100 ms ticks.
  static constexpr int32_t kRetryTicks = 4;
  static constexpr int32_t kKeepAliveTicks = 60;
  static constexpr int32_t kDeadPeerTicks = 750;
  static constexpr unsigned kUnreceivedMs = 20000;
  // Probe sources the upper side learns per user while connecting.
  static constexpr size_t kMaxLearnedProbeSources = 8;

  explicit IoEP2PSessionManager(IoESharedServices* shared);
  ~IoEP2PSessionManager() override;

  // The facet's operations.
  bool Init(IoEP2PModelObserver* observer, const char* localUser, const char* udpSrvAddr,
            unsigned short udpSrvPort, const P2PRelayServer* relays, int count);
  bool GetLocalNetInfo(P2PNetInfo* info);
  bool NewRemoteUser(const char* remoteName, int connectTimeoutMs);
  bool RemoveRemoteUser(const char* remoteName);
  bool IsRemoteUserConnected(const char* remoteName);
  bool OnLocalNetInfoReceived(const char* remoteName);
  bool SetRemoteNetInfo(const char* remoteName, const P2PNetInfo* info);
  bool SetRemoteRelayServers(const char* remoteName, const P2PRelayServer* servers, int count);
  bool SetRemoteUserData(const char* remoteName, uintptr_t value);
  bool GetRemoteUserData(const char* remoteName, uintptr_t* value);

  // IoESessionManager.
  void Stop() override;
  // Sessions of subtype 6; the first port is the P2P port. No socket yet.
  IoSession* CreateIoSession(IoESessionManager* creating, unsigned sessionType,
                             const char* localIp, const unsigned short* ports, int portCount,
                             int handler, IoSessionSink* sink, uint64_t settings) override;
  bool OnTimer(uint64_t timerId, uint64_t userData) override;
  // Listens for every established user, now and as users complete later.
  bool SafeListen(uint32_t idSession, int backlog) override;
  // Connects by remote user name (what a session's Connect reaches).
  bool ConnectByName(uint32_t idSession, const char* remoteName, unsigned short port,
                     unsigned timeoutMs) override;
  bool SafeConnect(uint32_t, const SocketAddress*, unsigned) override { return false; }
  bool SafeSendStream(uint32_t idSession, OutBuffer* buffer) override {
    return SendOn(idSession, buffer, &fakeTcpSendOnChannel);
  }
  bool SafeSendTo(uint32_t, const sockaddr_storage*, OutBuffer*) override { return false; }

  // A transport segment for the user `channel` on carrier `idCarrier`: wrapped in the
  // path's data message. Always true; a segment for a user that is gone, not
  // established or on another carrier is dropped.
  bool SendFakeData(uint32_t idCarrier, OutBuffer* buffer, int channel);
  bool Send(uint32_t idSession, OutBuffer* buffer, int channel) override {
    return SendFakeData(idSession, buffer, channel);
  }

  // Tests: the 100 ms tick is not armed by Init and runs only through Tick().
  void SetManualTicks(bool on);
  // One pass of the 100 ms tick.
  void Tick();
  // A copy of a user's state, for tests and diagnostics.
  struct UserView {
    uint32_t state = 0;
    int32_t id = -1;
    int mode = -1;  // of the established path
    SocketAddress address;
    int32_t relayId = -1;
    int32_t keepAlive = 0, deadPeer = 0, connectTimeout = 0;
    size_t publicUdpCount = 0;
  };
  std::optional<UserView> ViewUser(const std::string& name);
  // Tests: every TCP attempt of StartConnect, with its mode, address and time-out.
  void SetTcpAttemptProbe(std::function<void(int, const SocketAddress&, unsigned)> probe);
  // The callback set of the carriers (tests provoke carrier faults through it).
  IoSessionSink* carrierCallbacks() { return &callbacks_; }
  uint32_t udpCarrierId();
  // Relay TCP connect time-out by what else was tried.
  static unsigned RelayTcpTimeoutMs(bool udpTried, bool directTcpTried);

 private:
  class Callbacks : public IoSessionSink {
   public:
    explicit Callbacks(IoEP2PSessionManager* m) : m_(m) {}
    void Accept(int error, IoSession* session, const sockaddr_storage*,
                const sockaddr_storage*) override;
    void P2PAccept(int, IoSession*, const char*, unsigned short) override {}
    void Connect(int error, IoSession* session) override;
    void Receive(int error, IoSession* session, unsigned char, unsigned char, unsigned short,
                 unsigned char* data, int& length, IOSESSIONCHANNEL channel) override;
    void ReceiveFrom(int error, IoSession* session, unsigned char* data, int length,
                     const sockaddr_storage* from) override;
    void Send(int error, IoSession* session, int queued) override;
    void Error(int error, IoSession* session) override;
    void UnrecvTimer(int error, IoSession* session) override;
    void UnsendTimer(int, IoSession*) override {}
    void Timer(IoSession*, unsigned, uint64_t) override {}

   private:
    IoEP2PSessionManager* m_;
  };
  // Observer calls gathered under lock_ and made after it is left.
  using Reports = std::vector<std::function<void()>>;

  // Sends closed by an earlier Stop open again with the start.
  bool EnsureStartedLocked();
  // The fake-TCP manager's hooks.
  bool OwnSubtype(uint32_t type) const override { return type == kIoST_P2P; }
  bool QueuedSend(IoEFakeTcpSession* session, OutBuffer* buffer) override;
  void OnConnected(uint32_t bytes, _PER_IO_CONTEXT* ctx) override;
  bool OnAccepted(uint32_t key, _PER_IO_CONTEXT* ctx) override;

  IoEP2PSession* LookupP2PLocked(uint32_t idSession) {
    return static_cast<IoEP2PSession*>(LookupFakeLocked(idSession));
  }
  // The emulated-socket transport of the user's path.
  int SocketTypeFor(const IoEP2PRemoteUser* r);
  int DatagramTransportType() const;
  SocketAddress CarrierLocalName(IoSession* carrier);
  bool ListenOnRemoteUserLocked(IoEP2PRemoteUser* r, IoEP2PSession* listener);
  // The user's P2P sessions lose their sockets; listening-on-user ones are removed.
  void DetachSessionsLocked(int32_t userId);
  // Arriving data for a transport, fed after lock_ is left.
  struct Feed {
    int type = 0;
    IoSession* carrier = nullptr;  // one reference, dropped by RunFeed
    const uint8_t* data = nullptr;
    int length = 0;
    const sockaddr_storage* from = nullptr;
    // The buffer that `data` lies in when the unit was gathered into one of its own.
    OutBuffer* unit = nullptr;
  };
  static void RunFeed(Feed& feed);
  // A data message whose buffer has room in front for the unit's head and names goes out
  // in that buffer, without a copy; false (nothing sent) when the room is too small.
  bool SendTcpDataInPlaceLocked(IoEP2PRemoteUser* r, OutBuffer* buffer);
  // A carrier's transport hears that the carrier is gone, after lock_ is left.
  void ReportExternalErrorLocked(int type, IoSession* carrier, Reports* reports);
  IoESessionManager* BaseManager();
  IoSession* NewCarrier(unsigned type, uint64_t settings);
  // Every local IP of the device with the carrier's port.
  std::vector<SocketAddress> LocalAddressesOf(IoSession* carrier);
  void CreateUdpCarrierLocked();
  void CreateTcpListenerLocked();
  void CloseCarrierLocked(IoSession* session);
  void CloseTcpLocked(IoSession* session);
  // Closes a TCP carrier; a user whose established path it was is lost.
  void BreakTcpLocked(IoSession* session, Reports* reports);
  bool IsOwnTcp(IoSession* session);
  void SendPublicAddressRequestLocked();
  void RunReports(Reports& reports);

  // What an information exchange step asks: the call's answer.
  bool TakeStepLocked(IoEP2PUserRegistry::Step step, const char* remoteName);
  bool StartConnectLocked(IoEP2PRemoteUser* r);
  void OnNatCompleteLocked(IoEP2PRemoteUser* r, int mode);
  void CloseUserLocked(IoEP2PRemoteUser* r);
  void CompleteTcpLocked(IoEP2PRemoteUser* r, IoSession* c, int mode, Reports* reports);
  void CompleteUdpLocked(IoEP2PRemoteUser* r, const SocketAddress& from, int mode,
                         int32_t relayId, Reports* reports);
  bool IsLowerSide(const IoEP2PRemoteUser* r) const { return localName_ < r->name; }
  IoEP2PRemoteUser* SenderLocked(const std::string& sender, const std::string& receiver);
  int UserModeLocked(const IoEP2PRemoteUser* r);

  void SendUdpLocked(const SocketAddress& to, const std::vector<uint8_t>& bytes);
  void SendDirectUdpSynLocked(IoEP2PRemoteUser* r, const SocketAddress& to);
  void SendDirectUdpSynAckLocked(IoEP2PRemoteUser* r, const SocketAddress& to);
  void SendRelayUdpSynLocked(IoEP2PRemoteUser* r, const P2PRelayServer& relay);
  void SendRelayStepLocked(IoEP2PRemoteUser* r, uint8_t step, uint32_t relayId,
                           const SocketAddress& to);
  bool SendTcpPduLocked(IoSession* c, uint16_t pdu, IoEP2PRemoteUser* r,
                        const uint8_t* payload = nullptr, size_t length = 0);
  void SendKeepLiveLocked(IoEP2PRemoteUser* r);

  void OnDatagram(IoSession* session, const uint8_t* data, size_t length,
                  const sockaddr_storage* from);
  // True when the carrier stays open.
  bool OnPdu(IoSession* c, uint16_t pdu, const uint8_t* body, size_t length, Reports* reports,
             Feed* feed);
  void OnTcpConnected(int error, IoSession* session);
  void OnTcpAccepted(IoSession* session);
  void OnCarrierError(IoSession* session);
  void OnUnreceived(IoSession* session);
  // A TCP carrier finished a send: united TCP may release a waiting segment.
  void OnCarrierSent(IoSession* session, int queued);
  void ReceiveStream(IoSession* session, unsigned char* data, int& length);
  // The reader of one of our carriers, made at its first read; null for another session.
  std::shared_ptr<IoPduReader> ReaderOf(IoSession* session);

  Callbacks callbacks_{this};
  bool manualTicks_ = false;
  std::function<void(int, const SocketAddress&, unsigned)> tcpAttemptProbe_;

  // Guarded by lock_.
  bool initialised_ = false;
  IoEP2PModelObserver* observer_ = nullptr;
  std::string localName_;
  SocketAddress udpServer_;
  IoSession* udp_ = nullptr;
  IoSession* tcpListener_ = nullptr;
  bool publicKnown_ = false;
  std::optional<SocketAddress> lastPublic_;
  std::vector<P2PRelayServer> relays_;
  std::vector<SocketAddress> publicUdp_, localUdp_, localTcp_;
  IoEP2PUserRegistry users_;
  // Every per-user TCP carrier (attempts, accepted and established), by session id.
  std::map<uint32_t, IoSession*> tcp_;
  // Incoming PDUs of the TCP carriers, read with the engine's unit reader.
  IoPduFragmentStore pduStore_;
  // Each TCP carrier's bytes cut into units, by session id. readersLock_ guards the map
  // (taken after lock_ when both are held), so a read finds its reader without lock_; a
  // reader is used by its carrier's receive only, which holds its own reference.
  CriticalSection readersLock_;
  std::map<uint32_t, std::pair<IoSession*, std::shared_ptr<IoPduReader>>> readers_;
  // Blocks for the units that the readers gather: a united-TCP data unit fits one.
  const std::shared_ptr<IoBlockPool> unitPool_;
};

}  // namespace duv
