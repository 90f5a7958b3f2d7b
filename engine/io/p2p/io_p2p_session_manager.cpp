/*
 * Finds a path to each remote user, keeps it alive and runs P2P sessions over it on emulated
 * sockets. Init opens a UDP carrier and a TCP listener; after the information exchange
 * StartConnectLocked launches direct and relayed attempts side by side, and the first handshake to
 * finish makes its carrier the user's path. Carrier callbacks bring in handshake messages and
 * data, and SendFakeData takes the sockets' segments out. A 100 ms tick drives retries,
 * keep-alives and time-outs. Decisions are made under lock_, while observer calls and data feeds
 * are collected there and run after it is released.
 */
#include "engine/io/p2p/io_p2p_session_manager.h"

#include <algorithm>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"
#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"

namespace duv {

namespace {

constexpr int kProxyManager = 3;
constexpr int kCarrierBufferSize = 65536;
// Marks an accepted TCP carrier whose user is not known yet. Cast to int32_t it is -1, an id no
// user gets, so FindById answers null for it.
constexpr uint32_t kNoUser = 0xFFFFFFFFu;
// A united-TCP data unit (at most 32 KiB of data behind the carrier's head and names)
// fits one block; the blocks kept idle stay within a few MiB.
constexpr size_t kUnitBlockSize = 34 * 1024;
// 128 blocks of 34 KiB come to 4.25 MiB.
constexpr size_t kUnitBlocksKept = 128;

const char* ModeName(int mode) {
  switch (mode) {
    case IoEP2PSessionManager::RELAY_TCP:
      return "RELAY_TCP";
    case IoEP2PSessionManager::DIRECT_TCP:
      return "DIRECT_TCP";
    case IoEP2PSessionManager::RELAY_UDP:
      return "RELAY_UDP";
    default:
      return "DIRECT_UDP";
  }
}

// A TCP carrier's user value: the mode in the high half, the user id in the low half.
void* CarrierValue(int mode, uint32_t id) {
  // Mode 1 and user 5 give 0x100000005. The layout needs pointers of 64 bits.
  return reinterpret_cast<void*>((static_cast<uintptr_t>(mode) << 32) | id);
}
int CarrierMode(IoSession* s) {
  void* v = nullptr;
  s->GetUserData(&v);
  return static_cast<int>(reinterpret_cast<uintptr_t>(v) >> 32);
}
uint32_t CarrierUser(IoSession* s) {
  void* v = nullptr;
  s->GetUserData(&v);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v) & 0xFFFFFFFFu);
}

std::vector<P2PAddress> ToP2P(const std::vector<SocketAddress>& list) {
  std::vector<P2PAddress> out;
  out.reserve(list.size());
  for (const SocketAddress& a : list) out.push_back(P2PAddress{a.ipaddr().ToString(), a.port()});
  return out;
}

bool Contains(const std::vector<SocketAddress>& list, const SocketAddress& a) {
  return std::find(list.begin(), list.end(), a) != list.end();
}

// The value wraps after about 49.7 days, so it serves as a stamp in the relay messages and not as
// a time to compare over long spans.
uint32_t Time32() { return static_cast<uint32_t>(TimeMillis()); }

}  // namespace

IoEP2PSessionManager::IoEP2PSessionManager(IoESharedServices* shared)
    : IoEFakeTcpSessionManager(shared),
      unitPool_(std::make_shared<IoBlockPool>(kUnitBlockSize, kUnitBlocksKept)) {
  iosmtype_ = kManagerType;
}

// Stop returns at once when the manager is not running, so destroying one that was already stopped
// does no second teardown.
IoEP2PSessionManager::~IoEP2PSessionManager() { IoEP2PSessionManager::Stop(); }

// Runs without lock_, because the reports enter the observer and the fake TCP layer. They run in
// the order queued: the transport hears of a lost carrier before the observer hears of the lost
// user.
void IoEP2PSessionManager::RunReports(Reports& reports) {
  for (auto& r : reports) r();
  reports.clear();
}

// ---- carriers ----

IoESessionManager* IoEP2PSessionManager::BaseManager() {
  // TCP carriers follow the same choice as UDP ones: kind 1 takes manager 0, any other kind
  // manager 1.
  return shared()->GetManager(GetUdpSessionManagerKind() == 1 ? 0 : 1);
}

IoSession* IoEP2PSessionManager::NewCarrier(unsigned type, uint64_t settings) {
  IoESessionManager* base = BaseManager();
  if (!base) return nullptr;
  // With a proxy the proxy manager creates the carrier and gets the base manager as its first
  // argument; otherwise the base manager creates it itself.
  IoESessionManager* creating = shared()->HasProxy() ? shared()->GetManager(kProxyManager) : base;
  if (!creating) return nullptr;
  // Port 0 lets the system choose a free port, which LocalAddressesOf reads back from the carrier.
  const unsigned short port = 0;
  return creating->CreateIoSession(base, type, "", &port, 1, -1, &callbacks_, settings);
}

// Pairs each local IP with the carrier's one port: two IPs and port 5000 give two addresses. The
// carrier is created for no particular address, so the peer is offered all of them.
std::vector<SocketAddress> IoEP2PSessionManager::LocalAddressesOf(IoSession* carrier) {
  char ip[64];
  unsigned short port = 0;
  carrier->GetLocalName(ip, sizeof(ip), &port);
  std::vector<std::string> ips;
  shared()->GetLocalIPs(&ips);
  std::vector<SocketAddress> out;
  for (const std::string& a : ips) out.emplace_back(a, port);
  return out;
}

void IoEP2PSessionManager::CreateUdpCarrierLocked() {
  localUdp_.clear();
  udp_ = NewCarrier(kIoST_UDP, 0);
  if (!udp_) return;
  udp_->SetSendBufferSize(kCarrierBufferSize);
  udp_->SetRecvBufferSize(kCarrierBufferSize);
  if (shared()->HasProxy()) {
    // Behind a proxy the carrier has to connect first; OnTcpConnected then asks for the public
    // address and posts the first receive.
    udp_->Connect(nullptr, 0, 20000, 0);
  } else {
    udp_->Listen(20);
  }
  localUdp_ = LocalAddressesOf(udp_);
}

void IoEP2PSessionManager::CreateTcpListenerLocked() {
  localTcp_.clear();
  tcpListener_ = NewCarrier(kIoST_TCP, 1);
  if (!tcpListener_) return;
  if (!tcpListener_->Listen(20)) {
    // A listener that cannot listen is dropped and localTcp_ stays empty, so our network
    // information offers the peer no TCP address.
    CloseCarrierLocked(tcpListener_);
    tcpListener_ = nullptr;
    return;
  }
  localTcp_ = LocalAddressesOf(tcpListener_);
}

void IoEP2PSessionManager::CloseCarrierLocked(IoSession* session) {
  if (session) shared()->CloseSession(session);
}

// Takes the carrier out of every place that knows it before closing it: the table of carriers, its
// stored fragments, its unit reader and the users whose path it was.
void IoEP2PSessionManager::CloseTcpLocked(IoSession* session) {
  if (!session) return;
  auto it = tcp_.find(session->GetId());
  // The pointer is compared as well as the id, since a new carrier can have the id of a closed
  // one. A late call for the old one must not close the new one.
  if (it == tcp_.end() || it->second != session) return;
  tcp_.erase(it);
  pduStore_.Drop(session->GetId());
  {
    // readersLock_ is taken inside lock_, here and in ReaderOf. Taking them the other way round
    // could deadlock.
    CritScope rs(&readersLock_);
    readers_.erase(session->GetId());
  }
  // A user whose path this was has lost it with the carrier.
  for (const auto& [name, u] : users_.users())
    if (u->lastSession == session) u->lastSession = nullptr;
  shared()->CloseSession(session);
}

// For a carrier that failed or sent something refused. If it was an established user's path, the
// user goes down with reports; an attempt that never became a path is closed silently.
void IoEP2PSessionManager::BreakTcpLocked(IoSession* session, Reports* reports) {
  IoEP2PRemoteUser* r = users_.FindById(static_cast<int32_t>(CarrierUser(session)));
  if (r && r->state == kIoSS_ESTABLISHED && r->lastSession == session) {
    // Queued before the carrier is closed, because the report takes its own reference to it.
    ReportExternalErrorLocked(kFakeTcpUnitedTcp, session, reports);
    CloseUserLocked(r);
    // The report holds a copy of the name, as the user may be removed before it runs.
    if (IoEP2PModelObserver* o = observer_)
      reports->push_back([o, name = r->name] { o->OnDisconnected(-1, name.c_str()); });
  }
  CloseTcpLocked(session);
}

// Also false for the UDP carrier and the listener, which do not enter tcp_. Callers hold lock_ and
// use it to drop callbacks of carriers already closed.
bool IoEP2PSessionManager::IsOwnTcp(IoSession* session) {
  auto it = tcp_.find(session->GetId());
  return it != tcp_.end() && it->second == session;
}

void IoEP2PSessionManager::SendPublicAddressRequestLocked() {
  if (localUdp_.empty() || !udp_) return;
  const SocketAddress& first = localUdp_.front();
  // Sent through the UDP carrier itself, so that the address the server sees is the one this
  // carrier has on the outside.
  SendUdpLocked(udpServer_, WriteP2PAddressRequest(first.ipaddr().ToString(), first.port()));
}

// ---- facet operations ----

bool IoEP2PSessionManager::Init(IoEP2PModelObserver* observer, const char* localUser,
                                const char* udpSrvAddr, unsigned short udpSrvPort,
                                const P2PRelayServer* relays, int count) {
  DUV_CHECK(observer && localUser && udpSrvAddr && udpSrvPort != 0);
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return false;
  IoETimerWheel* wheel = shared()->GetTimerWheel();
  // A second Init starts over with new carriers.
  if (wheel) {
    wheel->KillTimer(kPeerTimer);
    wheel->KillTimer(kRefreshPublicAddressA);
    wheel->KillTimer(kRefreshPublicAddressB);
  }
  CloseCarrierLocked(udp_);
  udp_ = nullptr;
  CloseCarrierLocked(tcpListener_);
  tcpListener_ = nullptr;
  localName_ = localUser;
  observer_ = observer;
  udpServer_ = SocketAddress(udpSrvAddr, udpSrvPort);
  relays_.clear();
  // A null list or a count of 0 or less leaves the manager without relays of its own.
  if (relays && count > 0) relays_.assign(relays, relays + count);
  for (P2PRelayServer& r : relays_) {
    r.first[sizeof(r.first) - 1] = '\0';
    r.second[sizeof(r.second) - 1] = '\0';
  }
  CreateUdpCarrierLocked();
  CreateTcpListenerLocked();
  // One carrier with a known local address is enough: a host that cannot listen on TCP still
  // connects over UDP.
  if ((!udp_ && !tcpListener_) || (localUdp_.empty() && localTcp_.empty())) return false;
  publicKnown_ = false;
  // Set only once a carrier exists. Until then Tick does nothing and OnTcpAccepted closes what it
  // is given.
  initialised_ = true;
  if (wheel) {
    if (!manualTicks_) wheel->SetTimer(kPeerTimer, 100, 0, false);
    // Asks for the public address every 200 ms until the first answer; OnDatagram then replaces
    // this timer with the slower one.
    wheel->SetTimer(kRefreshPublicAddressA, 200, 0, false);
  }
  // The first request does not wait for the timer.
  SendPublicAddressRequestLocked();
  return true;
}

bool IoEP2PSessionManager::GetLocalNetInfo(P2PNetInfo* info) {
  DUV_CHECK(info);
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return false;
  P2PAddressLists lists{ToP2P(publicUdp_), ToP2P(localUdp_), ToP2P(localTcp_)};
  // Lists that do not fit the record fail the call instead of overrunning it.
  return WriteP2PNetInfo(lists, info);
}

bool IoEP2PSessionManager::NewRemoteUser(const char* remoteName, int connectTimeoutMs) {
  DUV_CHECK(remoteName);
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return false;
  // A negative time-out becomes 0, which the registry takes as the default of 75 s.
  return users_.NewRemoteUser(remoteName,
                              static_cast<uint32_t>(std::max(connectTimeoutMs, 0)));
}

bool IoEP2PSessionManager::RemoveRemoteUser(const char* remoteName) {
  DUV_CHECK(remoteName);
  CritScope cs(&lock_);
  IoEP2PRemoteUser* r = users_.Find(remoteName);
  if (!r) return false;
  // The order matters: the sessions leave the path first, then its carrier is closed, and the
  // record goes last because both steps read it. The UDP carrier serves other users too and stays
  // open.
  DetachSessionsLocked(r->id);
  if (r->lastSession && r->lastSession != udp_) CloseTcpLocked(r->lastSession);
  users_.RemoveRemoteUser(remoteName);
  return true;
}

bool IoEP2PSessionManager::IsRemoteUserConnected(const char* remoteName) {
  DUV_CHECK(remoteName);
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return false;
  return users_.IsRemoteUserConnected(remoteName);
}

// Turns the registry's answer into the call's result. When both halves of the exchange are there,
// the result is whether at least one attempt could be launched.
bool IoEP2PSessionManager::TakeStepLocked(IoEP2PUserRegistry::Step step, const char* remoteName) {
  switch (step) {
    case IoEP2PUserRegistry::Step::kRefused:
      return false;
    case IoEP2PUserRegistry::Step::kDone:
      return true;
    case IoEP2PUserRegistry::Step::kStartConnect:
      break;
  }
  return StartConnectLocked(users_.Find(remoteName));
}

bool IoEP2PSessionManager::OnLocalNetInfoReceived(const char* remoteName) {
  DUV_CHECK(remoteName);
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return false;
  return TakeStepLocked(users_.OnLocalNetInfoReceived(remoteName), remoteName);
}

bool IoEP2PSessionManager::SetRemoteNetInfo(const char* remoteName, const P2PNetInfo* info) {
  DUV_CHECK(remoteName && info);
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return false;
  return TakeStepLocked(users_.SetRemoteNetInfo(remoteName, *info), remoteName);
}

bool IoEP2PSessionManager::SetRemoteRelayServers(const char* remoteName,
                                                 const P2PRelayServer* servers, int count) {
  if (!remoteName) return false;
  CritScope cs(&lock_);
  // Relays are best set before connecting starts: StartConnectLocked picks the TCP relays and arms
  // the UDP relay retry from the list it finds then.
  return users_.SetRemoteRelayServers(remoteName, servers, count);
}

bool IoEP2PSessionManager::SetRemoteUserData(const char* remoteName, uintptr_t value) {
  if (!remoteName) return false;
  CritScope cs(&lock_);
  return users_.SetRemoteUserData(remoteName, value);
}

bool IoEP2PSessionManager::GetRemoteUserData(const char* remoteName, uintptr_t* value) {
  if (!remoteName) return false;
  CritScope cs(&lock_);
  return users_.GetRemoteUserData(remoteName, value);
}

bool IoEP2PSessionManager::EnsureStartedLocked() {
  const bool wasRunning = IsRunning();
  if (!EnsureStarted()) return false;
  // Sends are opened only on the change from stopped to running, as the counterpart of CloseSends
  // in Stop.
  if (!wasRunning) CallBackThread::OpenSends(this);
  return true;
}

void IoEP2PSessionManager::Stop() {
  {
    CritScope cs(&lock_);
    if (!IsRunning()) return;
    // Cleared first, because lock_ is released before the base class stops and a tick or an accept
    // in between must find nothing to do.
    initialised_ = false;
    if (IoETimerWheel* wheel = shared()->GetTimerWheel()) {
      wheel->KillTimer(kPeerTimer);
      wheel->KillTimer(kRefreshPublicAddressA);
      wheel->KillTimer(kRefreshPublicAddressB);
    }
    // Every TCP carrier goes: the users' established ones and the attempts still open.
    while (!tcp_.empty()) CloseTcpLocked(tcp_.begin()->second);
    // The names are copied first, since removing a user erases from the map being walked.
    std::vector<std::string> names;
    for (const auto& [name, u] : users_.users()) names.push_back(name);
    for (const std::string& n : names) users_.RemoveRemoteUser(n);
    CloseCarrierLocked(udp_);
    udp_ = nullptr;
    CloseCarrierLocked(tcpListener_);
    tcpListener_ = nullptr;
    relays_.clear();
    publicUdp_.clear();
    localUdp_.clear();
    localTcp_.clear();
    lastPublic_.reset();
    publicKnown_ = false;
  }
  // The sessions, the completion worker and the port.
  IoEFakeTcpSessionManager::Stop();
  // Closing the sessions queued their transports' last segments for us; another engine
  // may keep the carrier-send thread running after this manager is gone.
  CallBackThread::CloseSends(this);
}

// ---- timers ----

bool IoEP2PSessionManager::OnTimer(uint64_t timerId, uint64_t userData) {
  // An id whose high half is 0 can be one of this manager's own events. Any other id, and a low
  // one that matches no event, goes to the base class.
  if ((timerId >> 32) == 0) {
    const auto event = static_cast<uint32_t>(timerId);
    if (event == kRefreshPublicAddressA || event == kRefreshPublicAddressB) {
      CritScope cs(&lock_);
      DUV_LOG(LS_INFO) << "IoEP2PSessionManager::P2P_TIMER_UPDATE_PUBLIC_ADDR.";
      SendPublicAddressRequestLocked();
      return true;
    }
    if (event == kPeerTimer) {
      Tick();
      return true;
    }
  }
  return IoESessionManager::OnTimer(timerId, userData);
}

// Init reads this when it sets the peer timer, so it has to be switched on before Init. The caller
// then drives Tick itself.
void IoEP2PSessionManager::SetManualTicks(bool on) {
  CritScope cs(&lock_);
  manualTicks_ = on;
}

void IoEP2PSessionManager::Tick() {
  // Names rather than records are kept for the reports, because a user can be removed once lock_
  // is released.
  std::vector<std::string> lost, timedOut;
  IoEP2PModelObserver* observer = nullptr;
  Reports errors;
  {
    CritScope cs(&lock_);
    if (!initialised_) return;
    observer = observer_;
    for (const auto& [name, holder] : users_.users()) {
      IoEP2PRemoteUser* r = holder.get();
      // 0 means off, so each counter acts on the one tick that takes it from 1 to 0. One that
      // repeats is armed again by hand.
      if (r->relayUdpRetry > 0 && --r->relayUdpRetry == 0) {
        if (udp_) {
          for (const P2PRelayServer& s : r->relays)
            if (s.flags & P2PRelayServer::kRelaysUdp) SendRelayUdpSynLocked(r, s);
          for (const P2PRelayServer& s : relays_)
            if (s.flags & P2PRelayServer::kRelaysUdp) SendRelayUdpSynLocked(r, s);
        }
        // Goes on until OnNatCompleteLocked or CloseUserLocked clears the counter.
        r->relayUdpRetry = kRetryTicks;
      }
      if (r->directUdpRetry > 0 && --r->directUdpRetry == 0) {
        for (const SocketAddress& a : r->localUdp) SendDirectUdpSynLocked(r, a);
        for (const SocketAddress& a : r->publicUdp) SendDirectUdpSynLocked(r, a);
        r->directUdpRetry = kRetryTicks;
      }
      if (r->keepAlive > 0 && --r->keepAlive == 0 && r->state == kIoSS_ESTABLISHED) {
        SendKeepLiveLocked(r);
        r->keepAlive = kKeepAliveTicks;
      }
      // Data on the path and keep-alives from the peer refill this counter, so it runs out only
      // after kDeadPeerTicks ticks without either.
      if (r->deadPeer > 0 && --r->deadPeer == 0 && r->state == kIoSS_ESTABLISHED) {
        // Saved here because CloseUserLocked clears lastSession, while the carrier is still needed
        // below.
        IoSession* c = r->lastSession;
        if (c) ReportExternalErrorLocked(c == udp_ ? DatagramTransportType() : 1, c, &errors);
        CloseUserLocked(r);
        // A TCP carrier served this user alone and goes with it; the UDP carrier stays for the
        // others.
        if (c && c != udp_) CloseTcpLocked(c);
        lost.push_back(r->name);
        continue;
      }
      if (r->connectTimeout > 0 && --r->connectTimeout == 0 && r->state == kIoSS_CONNECTING) {
        // TCP attempts still open are not closed here. They end in OnTcpConnected or OnUnreceived,
        // which close a carrier that is not needed by its user.
        CloseUserLocked(r);
        timedOut.push_back(r->name);
      }
    }
  }
  // The sockets on a lost path get their error before the observer is told of the lost user.
  RunReports(errors);
  if (!observer) return;
  // The observer gets -1 for a path that was lost and, below, -2 for a connect that ran out of
  // time.
  for (const std::string& n : lost) observer->OnDisconnected(-1, n.c_str());
  for (const std::string& n : timedOut) observer->OnConnectResult(-2, n.c_str());
}

// ---- connecting ----

unsigned IoEP2PSessionManager::RelayTcpTimeoutMs(bool udpTried, bool directTcpTried) {
  // UDP adds 2000 and direct TCP 200: with both tried the result is 2200, with neither 0. It is
  // passed to Connect for the relay attempts.
  return (udpTried ? 2000u : 0u) + (directTcpTried ? 200u : 0u);
}

bool IoEP2PSessionManager::StartConnectLocked(IoEP2PRemoteUser* r) {
  // Only a closed user can start, so a repeated exchange step answers false and leaves a running
  // connect or an established path alone.
  if (!r || r->state != kIoSS_CLOSED) return false;
  bool udpTried = false;
  bool directTcpTried = false;
  if (udp_) {
    for (const SocketAddress& a : r->localUdp) SendDirectUdpSynLocked(r, a);
    for (const SocketAddress& a : r->publicUdp) SendDirectUdpSynLocked(r, a);
    if (!r->localUdp.empty() || !r->publicUdp.empty()) {
      // Datagrams can get lost, so the probes just sent are repeated by Tick.
      r->directUdpRetry = kRetryTicks;
      udpTried = true;
    }
  }
  // The user's own relays come before those given to Init, and the attempts go to both.
  std::vector<P2PRelayServer> candidates = r->relays;
  candidates.insert(candidates.end(), relays_.begin(), relays_.end());
  if (udp_) {
    for (const P2PRelayServer& s : candidates) {
      if (s.flags & P2PRelayServer::kRelaysUdp) {
        // The first request goes when the counter runs out.
        r->relayUdpRetry = kRetryTicks;
        udpTried = true;
        break;
      }
    }
  }
  // Opens one TCP attempt. The carrier is tagged with its mode and user and entered in tcp_ before
  // Connect, because the connect callback drops a carrier it does not find there.
  auto attempt = [&](int mode, const SocketAddress& to, unsigned timeoutMs) {
    IoSession* s = NewCarrier(kIoST_TCP, 1);
    if (!s) return false;
    s->SetUserData(CarrierValue(mode, static_cast<uint32_t>(r->id)));
    tcp_[s->GetId()] = s;
    if (tcpAttemptProbe_) tcpAttemptProbe_(mode, to, timeoutMs);
    if (!s->Connect(to.ipaddr().ToString().c_str(), to.port(), timeoutMs, 0)) {
      CloseTcpLocked(s);
      return false;
    }
    return true;
  };
  // Every address gets an attempt, since a Connect that started says nothing about whether the
  // peer is reachable there.
  for (const SocketAddress& a : r->localTcp) {
    if (attempt(DIRECT_TCP, a, udpTried ? 2000 : 0)) directTcpTried = true;
  }
  bool relayTcpTried = false;
  const unsigned relayTimeout = RelayTcpTimeoutMs(udpTried, directTcpTried);
  for (const P2PRelayServer& s : candidates) {
    if (!(s.flags & P2PRelayServer::kRelaysTcp)) continue;
    SocketAddress to;
    // A relay whose address cannot be converted is passed over, and the remaining ones are still
    // tried.
    if (!SocketAddressFromSockAddrStorage(s.address, &to)) continue;
    if (attempt(RELAY_TCP, to, relayTimeout)) relayTcpTried = true;
  }
  // With nothing launched the user stays closed, so a later exchange step can try again.
  if (!udpTried && !directTcpTried && !relayTcpTried) return false;
  // lock_ is held from the first attempt to here, so a callback of an attempt finds the user
  // already connecting.
  r->state = kIoSS_CONNECTING;
  r->connectTimeout = r->connectTicks;
  return true;
}

// Every handshake, over UDP or TCP, ends here. Clearing the retry counters stops the probes, and
// the keep-alive and dead-peer counters take over.
void IoEP2PSessionManager::OnNatCompleteLocked(IoEP2PRemoteUser* r, int mode) {
  DUV_LOG(LS_INFO) << "IoEP2PSessionManager::" << ModeName(mode) << " OnNatComplete.";
  r->relayUdpRetry = 0;
  r->directUdpRetry = 0;
  r->connectTimeout = 0;
  r->state = kIoSS_ESTABLISHED;
  r->keepAlive = kKeepAliveTicks;
  r->deadPeer = kDeadPeerTicks;
  // Sessions that began listening before this user connected get a listener on the new path.
  // SafeListen does the same for users connected earlier.
  for (int index : table().list()) {
    IoESessionImpl* s = table().Get(index);
    if (s && GETIOSESSIONTYPE(s->GetId()) == kIoST_P2P && s->state() == kIoSS_LISTENING)
      ListenOnRemoteUserLocked(r, static_cast<IoEP2PSession*>(s));
  }
}

// Forgets the path but keeps the addresses, the relays and the two exchange flags, so either
// exchange call can start connecting again. The carrier is not closed here; that is left to the
// caller.
void IoEP2PSessionManager::CloseUserLocked(IoEP2PRemoteUser* r) {
  r->state = kIoSS_CLOSED;
  r->relayId = -1;
  r->directUdp = false;
  r->lastSession = nullptr;
  r->relayUdpRetry = r->directUdpRetry = r->keepAlive = r->deadPeer = r->connectTimeout = 0;
}

void IoEP2PSessionManager::CompleteTcpLocked(IoEP2PRemoteUser* r, IoSession* c, int mode,
                                             Reports* reports) {
  // From here the dead-peer counter watches the carrier, so the limit for unfinished attempts must
  // no longer close it.
  c->KillUnrecvTimer();
  r->lastSession = c;
  // An accepted carrier may not have carried a user id until now. Without it OnCarrierSent and
  // BreakTcpLocked could not find the user.
  c->SetUserData(CarrierValue(mode, static_cast<uint32_t>(r->id)));
  OnNatCompleteLocked(r, mode);
  if (IoEP2PModelObserver* o = observer_)
    reports->push_back([o, name = r->name] { o->OnConnectResult(0, name.c_str()); });
}

// `relayId` is the id the relay gave and goes back in each relayed data and keep-alive message; a
// direct path passes -1.
void IoEP2PSessionManager::CompleteUdpLocked(IoEP2PRemoteUser* r, const SocketAddress& from,
                                             int mode, int32_t relayId, Reports* reports) {
  r->directUdp = mode == DIRECT_UDP;
  r->relayId = relayId;
  r->lastSession = udp_;
  // Data is accepted only from this source afterwards, and everything sent to the user goes there.
  r->address = from;
  OnNatCompleteLocked(r, mode);
  if (IoEP2PModelObserver* o = observer_)
    reports->push_back([o, name = r->name] { o->OnConnectResult(0, name.c_str()); });
}

// A message counts only when it is addressed to our local name and its sender is a registered
// user; otherwise the result is null.
IoEP2PRemoteUser* IoEP2PSessionManager::SenderLocked(const std::string& sender,
                                                     const std::string& receiver) {
  if (receiver != localName_) return nullptr;
  return users_.Find(sender);
}

// The kind of a UDP path is kept in the user's flag, that of a TCP path in the carrier's user
// value. -1 means there is no established path.
int IoEP2PSessionManager::UserModeLocked(const IoEP2PRemoteUser* r) {
  if (r->state != kIoSS_ESTABLISHED || !r->lastSession) return -1;
  if (r->lastSession == udp_) return r->directUdp ? DIRECT_UDP : RELAY_UDP;
  return CarrierMode(r->lastSession) == 1 ? DIRECT_TCP : RELAY_TCP;
}

// ---- senders ----

void IoEP2PSessionManager::SendUdpLocked(const SocketAddress& to,
                                         const std::vector<uint8_t>& bytes) {
  if (!udp_) return;
  sockaddr_storage st{};
  // An address that cannot be converted is passed over quietly, with the same effect as a lost
  // datagram.
  if (to.ToSockAddrStorage(&st) == 0) return;
  udp_->SendTo(&st, bytes.data(), static_cast<int>(bytes.size()));
}

void IoEP2PSessionManager::SendDirectUdpSynLocked(IoEP2PRemoteUser* r, const SocketAddress& to) {
  DUV_LOG(LS_INFO) << "IoEP2PSessionManager::SendDirectUdpSyn.";
  SendUdpLocked(to, WriteP2PPeerMessage(UDP_T_P2P_SYN, localName_, r->name));
}

void IoEP2PSessionManager::SendDirectUdpSynAckLocked(IoEP2PRemoteUser* r,
                                                     const SocketAddress& to) {
  DUV_LOG(LS_INFO) << "IoEP2PSessionManager::SendDirectUdpSynAck.";
  SendUdpLocked(to, WriteP2PPeerMessage(UDP_T_P2P_SYNACK, localName_, r->name));
}

void IoEP2PSessionManager::SendRelayUdpSynLocked(IoEP2PRemoteUser* r,
                                                 const P2PRelayServer& relay) {
  SocketAddress to;
  if (!SocketAddressFromSockAddrStorage(relay.address, &to)) return;
  DUV_LOG(LS_INFO) << "SendRelayUdpSyn localName=" << localName_ << " remoteName=" << r->name;
  SendUdpLocked(to, WriteP2PRelayRequest(Time32(), localName_, r->name, relay.first, relay.second));
}

// Any step other than connect_syn is sent as connect_ack.
void IoEP2PSessionManager::SendRelayStepLocked(IoEP2PRemoteUser* r, uint8_t step,
                                               uint32_t relayId, const SocketAddress& to) {
  if (step == kP2PRelayConnectSyn) {
    DUV_LOG(LS_INFO) << "send connect_syn localName=" << localName_ << ", remoteName=" << r->name;
    SendUdpLocked(to, WriteP2PRelayConnectSyn(relayId, Time32(), localName_, r->name));
  } else {
    DUV_LOG(LS_INFO) << "send connect_ack localName=" << localName_ << ", remoteName=" << r->name;
    SendUdpLocked(to, WriteP2PRelayConnectAck(relayId, Time32(), localName_, r->name));
  }
}

bool IoEP2PSessionManager::SendTcpPduLocked(IoSession* c, uint16_t pdu, IoEP2PRemoteUser* r,
                                            const uint8_t* payload, size_t length) {
  // Indexed by the distance from TCP_PDU_SYN_REQ: 16, 17 and 18 give 0, 1 and 2. The range check
  // keeps the other types out.
  static const char* const kNames[] = {"SendTcpSynReq", "SendTcpSynRsp", "SendTcpSynAck"};
  if (pdu >= TCP_PDU_SYN_REQ && pdu <= TCP_PDU_SYN_ACK)
    DUV_LOG(LS_INFO) << kNames[pdu - TCP_PDU_SYN_REQ] << " localName=" << localName_
                     << " remoteName=" << r->name;
  // The carrier writes the unit head into the room left in front of the body.
  const std::vector<uint8_t> body = WriteP2PTcpBody(pdu, localName_, r->name, payload, length);
  std::vector<uint8_t> unit(kP2PPduHeadRoom);
  unit.insert(unit.end(), body.begin(), body.end());
  // The size passed is the body's alone, although the buffer also holds the 8 bytes of head room
  // in front of it.
  return c->Send(pdu, unit.data(), static_cast<int>(body.size()),
                 pdu == TCP_PDU_DATA ? kIoSendQueued : 0);
}

void IoEP2PSessionManager::SendKeepLiveLocked(IoEP2PRemoteUser* r) {
  DUV_LOG(LS_INFO) << "IoEP2PSessionManager::SendKeepLive.";
  if (!r->lastSession) return;
  // The keep-alive has to take the form of the path: a plain peer message on direct UDP, one with
  // the relay id through a relay, and a PDU on TCP.
  if (r->lastSession == udp_) {
    if (r->directUdp) {
      SendUdpLocked(r->address, WriteP2PPeerMessage(UDP_T_P2P_KEEPALIVE, localName_, r->name));
    } else {
      SendUdpLocked(r->address, WriteP2PRelayKeepAlive(static_cast<uint32_t>(r->relayId),
                                                       localName_, r->name));
    }
    return;
  }
  SendTcpPduLocked(r->lastSession, TCP_PDU_KEEPLIVE, r);
}

// ---- incoming datagrams ----

void IoEP2PSessionManager::OnDatagram(IoSession* session, const uint8_t* data, size_t length,
                                      const sockaddr_storage* from) {
  SocketAddress source;
  if (!from || !SocketAddressFromSockAddrStorage(*from, &source)) return;
  P2PUdpMessage m;
  // Parsed before lock_ is taken, since this needs no shared state and a malformed datagram then
  // costs little time under the lock.
  const bool parsed = ReadP2PUdpMessage(data, length, &m);
  Reports reports;
  Feed feed;
  std::optional<sockaddr_storage> changedFrom;
  IoEP2PModelObserver* observer = nullptr;
  {
    CritScope cs(&lock_);
    // Also drops a datagram read from a UDP carrier that has been replaced in the meantime.
    if (session != udp_ || !parsed) return;
    observer = observer_;
    if (m.type == UDP_T_PUBLIC_ADDR_RSP) {
      // Only the configured server speaks for our public address.
      if (source != udpServer_) return;
      SocketAddress pub(m.ip, m.port);
      // The latest answer replaces the list, so one public address at most is offered to peers.
      publicUdp_ = {pub};
      // The first answer slows the requests from every 200 ms to every 30 s; they go on so that a
      // changed address is noticed.
      if (!publicKnown_) {
        if (IoETimerWheel* wheel = shared()->GetTimerWheel()) {
          wheel->KillTimer(kRefreshPublicAddressA);
          wheel->SetTimer(kRefreshPublicAddressB, 30000, 0, false);
        }
        publicKnown_ = true;
      }
      // The observer is told only when the address differs from the last one, so the regular
      // answers cause no reports.
      if (!lastPublic_ || *lastPublic_ != pub) {
        lastPublic_ = pub;
        changedFrom = *from;
      }
    } else if (m.type != UDP_T_PUBLIC_ADDR_REQ) {
      IoEP2PRemoteUser* r = SenderLocked(m.sender, m.receiver);
      if (!r) return;
      // The two sides have to get opposite roles here: the lower one acknowledges and completes
      // first, the upper one waits for that acknowledgement.
      const bool lower = IsLowerSide(r);
      switch (m.type) {
        case UDP_T_P2P_SYN:
          DUV_LOG(LS_INFO) << "IoEP2PSessionManager::OnUDP_T_P2P_SYN.";
          if (r->state == kIoSS_ESTABLISHED) {
            if (source == r->address && r->directUdp) {
              // A probe on a direct path that already stands means the peer may have missed our
              // last message, so each side repeats its own.
              if (lower) {
                SendDirectUdpSynAckLocked(r, source);
              } else {
                SendDirectUdpSynLocked(r, source);
              }
            }
          } else if (r->state == kIoSS_CONNECTING) {
            r->directUdp = true;
            if (lower) {
              // The lower side is done with the first probe that arrives and takes its source as
              // the path. Should this answer get lost, the upper side probes again and the
              // established case above answers once more.
              SendDirectUdpSynAckLocked(r, source);
              CompleteUdpLocked(r, source, DIRECT_UDP, -1, &reports);
            } else {
              // A bounded number of new sources joins the probed list.
              if (!Contains(r->localUdp, source) && !Contains(r->publicUdp, source) &&
                  r->learnedSources < kMaxLearnedProbeSources) {
                // A NAT can give the peer an address it did not know of itself. Tick probes the
                // new source from now on.
                r->publicUdp.push_back(source);
                ++r->learnedSources;
              }
              // Probing back at once gives the lower side the message it can answer and complete
              // on.
              SendDirectUdpSynLocked(r, source);
            }
          }
          break;
        case UDP_T_P2P_SYNACK:
          DUV_LOG(LS_INFO) << "IoEP2PSessionManager::OnUDP_T_P2P_SYNACK.";
          // Only the upper side waits for an answer to its probe.
          if (r->state == kIoSS_CONNECTING && !lower)
            CompleteUdpLocked(r, source, DIRECT_UDP, -1, &reports);
          break;
        case UDP_T_P2P_KEEPALIVE:
          DUV_LOG(LS_INFO) << "IoEP2PSessionManager::OnUDP_T_P2P_KEEPALIVE.";
          if (r->state == kIoSS_ESTABLISHED) r->deadPeer = kDeadPeerTicks;
          break;
        case UDP_T_RELAY_KEEPALIVE:
          DUV_LOG(LS_INFO) << "OnUDP_T_RELAY_KEEPALIVE. localName=" << localName_
                              << ", remoteName=" << r->name;
          if (r->state == kIoSS_ESTABLISHED) r->deadPeer = kDeadPeerTicks;
          break;
        case UDP_T_P2P_DATA:
        case UDP_T_RELAY_DATA:
          DUV_LOG(LS_VERBOSE) << (m.type == UDP_T_P2P_DATA
                                      ? "IoEP2PSessionManager::OnUDP_T_P2P_DATA."
                                      : "OnUDP_T_RELAY_DATA. timer=")
                              << (m.type == UDP_T_P2P_DATA ? 0 : TimeMillis());
          // Data travels only on the user's own path: its carrier, kind and address.
          if (r->state == kIoSS_ESTABLISHED && r->lastSession == udp_ && source == r->address &&
              r->directUdp == (m.type == UDP_T_P2P_DATA)) {
            r->deadPeer = kDeadPeerTicks;
            feed.type = DatagramTransportType();
            feed.carrier = udp_;
            // The feed runs after lock_ is released, so it needs its own reference; RunFeed gives
            // it back.
            udp_->AddRef();
            // Points into the received datagram, so the feed has to run before this call returns.
            feed.data = data + m.payloadOffset;
            feed.length = static_cast<int>(m.payloadLength);
            feed.from = from;
          }
          break;
        case UDP_T_RELAY_CONNECT: {
          const uint32_t id = m.relayId;
          if (m.step == kP2PRelayConnectRsp) {
            DUV_LOG(LS_INFO) << "recv connect_rsp State=" << r->state << ", localName="
                             << localName_ << ", remoteName=" << r->name;
            // An upper side already established through this relay still answers it, which lets
            // the lower side repeat an acknowledgement that got lost.
            const bool relayPath =
                r->state == kIoSS_ESTABLISHED && !r->directUdp && r->address == source;
            if (!lower && (r->state == kIoSS_CONNECTING || relayPath)) {
              SendRelayStepLocked(r, kP2PRelayConnectSyn, id, source);
            } else {
              DUV_LOG(LS_INFO) << "no send connect_syn State=" << r->state << ", localName="
                               << localName_ << ", remoteName=" << r->name;
            }
          } else if (m.step == kP2PRelayConnectSyn) {
            DUV_LOG(LS_INFO) << "recv connect_syn State=" << r->state << ", localName="
                             << localName_ << ", remoteName=" << r->name;
            // Only the lower side answers a connect_syn.
            if (!lower) break;
            // On an established relay path the connect_ack is sent again without completing a
            // second time.
            if (r->state == kIoSS_ESTABLISHED) {
              if (r->address == source && !r->directUdp && r->lastSession == udp_)
                SendRelayStepLocked(r, kP2PRelayConnectAck, id, source);
            } else if (r->state == kIoSS_CONNECTING) {
              SendRelayStepLocked(r, kP2PRelayConnectAck, id, source);
              // The lower side completes on the connect_syn and the upper side on the connect_ack,
              // both with the relay id from the message.
              CompleteUdpLocked(r, source, RELAY_UDP, static_cast<int32_t>(id), &reports);
            }
          } else if (m.step == kP2PRelayConnectAck) {
            DUV_LOG(LS_INFO) << "recv connect_ack State=" << r->state << ", localName="
                             << localName_ << ", remoteName=" << r->name;
            if (r->state == kIoSS_CONNECTING && !lower)
              CompleteUdpLocked(r, source, RELAY_UDP, static_cast<int32_t>(id), &reports);
          }
          break;
        }
        default:
          break;
      }
    }
  }
  // One datagram fills at most one of these: data gives a feed, an address answer a change, and a
  // handshake step the reports.
  RunFeed(feed);
  if (changedFrom && observer) observer->OnLocalNetInfoChanged(0, &*changedFrom);
  RunReports(reports);
}

// ---- TCP carriers ----

bool IoEP2PSessionManager::OnPdu(IoSession* c, uint16_t pdu, const uint8_t* body, size_t length,
                                 Reports* reports, Feed* feed) {
  // False makes ReceiveStream break the carrier. PDUs that are merely ignored, such as data that
  // is not on the user's path, therefore return true.
  P2PTcpMessage m;
  if (!ReadP2PTcpBody(pdu, body, length, &m)) return false;
  IoEP2PRemoteUser* r = SenderLocked(m.sender, m.receiver);
  if (!r) return false;
  const uint32_t named = CarrierUser(c);
  // A carrier opened for one user does not speak for another.
  if (named != kNoUser && named != static_cast<uint32_t>(r->id)) return false;
  const int mode = CarrierMode(c);
  const bool lower = IsLowerSide(r);
  const char* kind = mode == 1 ? " Direct Connect localName=" : " Releay Connect localName=";
  const bool connecting = r->state == kIoSS_CONNECTING;
  switch (pdu) {
    case TCP_PDU_SYN_REQ:
      DUV_LOG(LS_INFO) << "OnTCP_PDU_SYN_REQ" << (connecting ? "" : " Has Nat Complete Close")
                       << kind << localName_ << ", remoteName=" << r->name;
      if (!connecting) return false;
      // The lower side completes on the SYN_REQ itself. On a direct carrier the upper side answers
      // SYN_RSP, which lets the lower side finish; through a relay both ends have sent a SYN_REQ,
      // so the upper side just waits for the SYN_ACK.
      if (lower) {
        SendTcpPduLocked(c, TCP_PDU_SYN_ACK, r);
        CompleteTcpLocked(r, c, mode, reports);
      } else if (mode == DIRECT_TCP) {
        // From now on the carrier belongs to this user, and PDUs on it that name another are
        // refused.
        c->SetUserData(CarrierValue(mode, static_cast<uint32_t>(r->id)));
        SendTcpPduLocked(c, TCP_PDU_SYN_RSP, r);
      } else {
        c->SetUserData(CarrierValue(mode, static_cast<uint32_t>(r->id)));
      }
      return true;
    case TCP_PDU_SYN_RSP:
      DUV_LOG(LS_INFO) << "OnTCP_PDU_SYN_RSP" << (connecting ? "" : " Has Nat Complete Close")
                       << kind << localName_ << ", remoteName=" << r->name;
      // Only the lower side of a direct connection is answered with SYN_RSP.
      if (!connecting || !lower || mode != DIRECT_TCP) return false;
      SendTcpPduLocked(c, TCP_PDU_SYN_ACK, r);
      CompleteTcpLocked(r, c, DIRECT_TCP, reports);
      return true;
    case TCP_PDU_SYN_ACK:
      DUV_LOG(LS_INFO) << "OnTCP_PDU_SYN_ACK" << (connecting ? "" : " Has Nat Complete Close")
                       << kind << localName_ << ", remoteName=" << r->name;
      // A SYN_ACK that comes after another attempt has won finds the user no longer connecting,
      // and the false closes this carrier.
      if (!connecting || lower) return false;
      CompleteTcpLocked(r, c, mode, reports);
      return true;
    case TCP_PDU_KEEPLIVE:
      DUV_LOG(LS_INFO) << "OnTCP_PDU_KEEPLIVE localName=" << localName_
                          << ", remoteName=" << r->name;
      if (r->state == kIoSS_ESTABLISHED) r->deadPeer = kDeadPeerTicks;
      return true;
    case TCP_PDU_DATA:
      DUV_LOG(LS_VERBOSE) << "OnTCP_PDU_DATA. timer=" << TimeMillis();
      // Data travels only on the user's own path; anything else is dropped.
      if (r->state == kIoSS_ESTABLISHED && r->lastSession == c) {
        r->deadPeer = kDeadPeerTicks;
        feed->type = kFakeTcpUnitedTcp;
        feed->carrier = c;
        c->AddRef();
        // Points into the message that ReceiveStream keeps until its RunFeed is done.
        feed->data = body + m.payloadOffset;
        feed->length = static_cast<int>(m.payloadLength);
      }
      return true;
    default:
      return false;
  }
}

std::shared_ptr<IoPduReader> IoEP2PSessionManager::ReaderOf(IoSession* session) {
  {
    // The usual read needs readersLock_ alone and does not wait for work done under lock_.
    CritScope cs(&readersLock_);
    auto it = readers_.find(session->GetId());
    // A read of a closed carrier never reaches the reader of a new one with its id.
    if (it != readers_.end() && it->second.first == session) return it->second.second;
  }
  // A carrier's first read: only our own carriers get a reader.
  CritScope cs(&lock_);
  // CloseTcpLocked runs under lock_ too, so no reader is created for a carrier that has just been
  // closed.
  if (!IsOwnTcp(session)) return nullptr;
  CritScope rs(&readersLock_);
  auto& [owner, reader] = readers_[session->GetId()];
  // Checked again, because neither lock was held for a moment and another read may have made the
  // reader. An entry that belongs to a different carrier is replaced.
  if (owner != session || !reader) {
    owner = session;
    reader = std::make_shared<IoPduReader>(unitPool_);
  }
  return reader;
}

void IoEP2PSessionManager::ReceiveStream(IoSession* session, unsigned char* data, int& length) {
  // Every byte is taken: a unit that the read cut waits in the carrier's reader.
  const std::shared_ptr<IoPduReader> reader = ReaderOf(session);
  if (!reader) return;
  reader->Feed(data, data && length > 0 ? static_cast<size_t>(length) : 0);
  IoPduReader::Unit unit;
  while (reader->Next(&unit)) {
    // New for each unit, so the data and reports of one unit are delivered before the next is
    // looked at and the stream keeps its order.
    Reports reports;
    Feed feed;
    IoPduMessage msg;
    bool open = true;
    {
      CritScope cs(&lock_);
      // Asked for every unit: lock_ was free while the previous unit's data and reports ran, and
      // they may have led to the carrier being closed.
      if (!IsOwnTcp(session)) return;
      int error = 0;
      switch (IoReadPdu(&pduStore_, session->GetId(), unit.data, static_cast<int>(unit.length),
                        &msg, &error)) {
        case IoPduResult::kRejected:
          open = false;
          break;
        case IoPduResult::kStored:
          // A fragment: it waits in pduStore_ under the carrier's id until the rest arrives or
          // CloseTcpLocked drops it.
          break;
        case IoPduResult::kMessage:
          open = OnPdu(session, msg.command, msg.body, static_cast<size_t>(msg.length), &reports,
                       &feed);
          break;
      }
      if (!open) BreakTcpLocked(session, &reports);
    }
    // A data message that lies in the unit's own buffer (not in one joined from fragments
    // or inflated) may be kept there.
    if (feed.carrier && unit.buffer && msg.owned.empty()) feed.unit = unit.buffer.get();
    RunFeed(feed);
    RunReports(reports);
    if (!open) return;
  }
  // Asked only after the complete units have been handled, so those in front of the failure still
  // count.
  if (reader->failed()) {
    Reports reports;
    {
      CritScope cs(&lock_);
      if (IsOwnTcp(session)) BreakTcpLocked(session, &reports);
    }
    RunReports(reports);
    return;
  }
  // A carrier closed meanwhile refuses this.
  session->PostReceive(1);
}

void IoEP2PSessionManager::OnTcpConnected(int error, IoSession* session) {
  CritScope cs(&lock_);
  if (session == udp_ && udp_) {
    // The UDP carrier through a proxy.
    if (error != 0) {
      CloseCarrierLocked(udp_);
      // With no UDP carrier left, StartConnectLocked goes on with TCP attempts alone.
      udp_ = nullptr;
      return;
    }
    // The proxy connection stands only now, so the address request sent by Init is repeated.
    SendPublicAddressRequestLocked();
    udp_->PostReceive(1);
    return;
  }
  if (!IsOwnTcp(session)) return;
  if (error != 0) {
    // A failed attempt is dropped without a report, since others may still succeed. The user
    // itself fails when its connect time-out runs down.
    CloseTcpLocked(session);
    return;
  }
  IoEP2PRemoteUser* r = users_.FindById(static_cast<int32_t>(CarrierUser(session)));
  // The user may have been removed, or another attempt may have won, while this one was
  // connecting.
  if (!r || r->state != kIoSS_CONNECTING) {
    CloseTcpLocked(session);
    return;
  }
  SendTcpPduLocked(session, TCP_PDU_SYN_REQ, r);
  // Limits how long a silent peer can hold the attempt open; CompleteTcpLocked stops the timer
  // when the carrier becomes a path.
  session->SetUnrecvTimer(kUnreceivedMs);
  session->PostReceive(1);
}

void IoEP2PSessionManager::OnTcpAccepted(IoSession* session) {
  CritScope cs(&lock_);
  if (!initialised_) {
    shared()->CloseSession(session);
    return;
  }
  tcp_[session->GetId()] = session;
  // An accepted carrier is a direct one by definition. Its user stays open until a PDU names one.
  session->SetUserData(CarrierValue(DIRECT_TCP, kNoUser));
  session->SetUnrecvTimer(kUnreceivedMs);
  session->PostReceive(1);
}

void IoEP2PSessionManager::OnUnreceived(IoSession* session) {
  CritScope cs(&lock_);
  if (!IsOwnTcp(session)) return;
  // A carrier that was accepted and never named a user finds none here, so it is closed as well.
  IoEP2PRemoteUser* r = users_.FindById(static_cast<int32_t>(CarrierUser(session)));
  // Only a user's established path may stay quiet; attempts that lost are closed too.
  if (!r || r->state != kIoSS_ESTABLISHED || r->lastSession != session) CloseTcpLocked(session);
}

void IoEP2PSessionManager::OnCarrierSent(IoSession* session, int queued) {
  // The sockets on the path are asked for more only when the carrier's queue is nearly empty,
  // which keeps segments from piling up there.
  if (queued > 2) return;
  {
    CritScope cs(&lock_);
    if (!IsOwnTcp(session)) return;
    IoEP2PRemoteUser* r = users_.FindById(static_cast<int32_t>(CarrierUser(session)));
    if (!r || r->state != kIoSS_ESTABLISHED || r->lastSession != session) return;
    // Keeps the carrier alive for the call below, which is made without lock_.
    session->AddRef();
  }
  fakeTcpOnSend(kFakeTcpUnitedTcp, session, queued);
  session->Release();
}

void IoEP2PSessionManager::OnCarrierError(IoSession* session) {
  Reports reports;
  {
    CritScope cs(&lock_);
    if (session == udp_ && udp_) {
      // Queued while udp_ is still the failed carrier, before a new one takes its place.
      ReportExternalErrorLocked(DatagramTransportType(), udp_, &reports);
      for (const auto& [name, u] : users_.users()) {
        // Users connected over TCP have another carrier and are left alone.
        if (u->state == kIoSS_ESTABLISHED && u->lastSession == udp_) {
          CloseUserLocked(u.get());
          if (IoEP2PModelObserver* o = observer_)
            reports.push_back([o, name = name] { o->OnDisconnected(-1, name.c_str()); });
        }
      }
      CloseCarrierLocked(udp_);
      udp_ = nullptr;
      // A replacement is opened at once for later connects. It is created with port 0 like the
      // first, so localUdp_ is filled anew.
      CreateUdpCarrierLocked();
    } else if (session == tcpListener_ && tcpListener_) {
      CloseCarrierLocked(tcpListener_);
      tcpListener_ = nullptr;
      CreateTcpListenerLocked();
    } else if (IsOwnTcp(session)) {
      BreakTcpLocked(session, &reports);
    } else {
      return;
    }
  }
  RunReports(reports);
}

void IoEP2PSessionManager::Callbacks::Accept(int error, IoSession* session,
                                             const sockaddr_storage*, const sockaddr_storage*) {
  if (error != 0 || !session) return;
  m_->OnTcpAccepted(session);
}

void IoEP2PSessionManager::Callbacks::Connect(int error, IoSession* session) {
  if (session) m_->OnTcpConnected(error, session);
}

void IoEP2PSessionManager::Callbacks::Receive(int error, IoSession* session, unsigned char,
                                              unsigned char, unsigned short,
                                              unsigned char* data, int& length,
                                              IOSESSIONCHANNEL) {
  if (!session) return;
  if (error != 0) {
    length = 0;
    m_->OnCarrierError(session);
    return;
  }
  m_->ReceiveStream(session, data, length);
}

void IoEP2PSessionManager::Callbacks::ReceiveFrom(int error, IoSession* session,
                                                  unsigned char* data, int length,
                                                  const sockaddr_storage* from) {
  if (!session) return;
  if (error != 0) {
    m_->OnCarrierError(session);
    return;
  }
  if (data && length > 0) m_->OnDatagram(session, data, static_cast<size_t>(length), from);
  // The next receive is posted after this datagram has been handled, and only for the carrier
  // still in use. Handling it may have replaced the carrier.
  CritScope cs(&m_->lock_);
  if (session == m_->udp_) session->PostReceive(1);
}

void IoEP2PSessionManager::Callbacks::Send(int error, IoSession* session, int queued) {
  if (error == 0 && session) m_->OnCarrierSent(session, queued);
}

void IoEP2PSessionManager::Callbacks::Error(int, IoSession* session) {
  if (session) m_->OnCarrierError(session);
}

void IoEP2PSessionManager::Callbacks::UnrecvTimer(int, IoSession* session) {
  if (session) m_->OnUnreceived(session);
}

// ---- sessions ----

int IoEP2PSessionManager::DatagramTransportType() const {
  // Both the sockets opened on a UDP path and the data fed to them take their type from here, so
  // the choice should stay the same while such a path is in use.
  return GetP2PDatagramTransport() == 2 ? kFakeTcpPseudoTcp : kFakeTcpRudp;
}

int IoEP2PSessionManager::SocketTypeFor(const IoEP2PRemoteUser* r) {
  return r->lastSession && r->lastSession != udp_ ? kFakeTcpUnitedTcp : DatagramTransportType();
}

SocketAddress IoEP2PSessionManager::CarrierLocalName(IoSession* carrier) {
  char ip[64] = {};
  unsigned short port = 0;
  // An empty address stands for a carrier that is missing or cannot name itself.
  if (!carrier || !carrier->GetLocalName(ip, sizeof(ip), &port)) return SocketAddress();
  return SocketAddress(ip, port);
}

void IoEP2PSessionManager::RunFeed(Feed& feed) {
  if (!feed.carrier) return;
  if (feed.unit) {
    fakeTcpOnReceiveUnit(feed.type, feed.carrier, feed.unit, feed.data, feed.length);
  } else {
    fakeTcpOnReceiveFrom(feed.type, feed.carrier, feed.data, feed.length, feed.from);
  }
  // Gives back the reference taken when the feed was filled. Clearing the pointer makes a second
  // run do nothing.
  feed.carrier->Release();
  feed.carrier = nullptr;
}

void IoEP2PSessionManager::ReportExternalErrorLocked(int type, IoSession* carrier,
                                                     Reports* reports) {
  // The caller often closes the carrier before the report runs, so the report has its own
  // reference. Only running it gives that back, so a queued report must not be thrown away.
  carrier->AddRef();
  reports->push_back([type, carrier] {
    fakeTcpOnExternalError(type, carrier);
    carrier->Release();
  });
}

IoSession* IoEP2PSessionManager::CreateIoSession(IoESessionManager*, unsigned sessionType,
                                                 const char*, const unsigned short* ports,
                                                 int portCount, int handler, IoSessionSink* sink,
                                                 uint64_t settings) {
  if (sessionType != kIoST_P2P) return nullptr;
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return nullptr;
  // A full table fails the creation.
  const uint32_t id = AllocSessionId(handler, kIoST_P2P);
  if (id == IO_INVALID_VALUE) return nullptr;
  auto* session = new RefCountImpl<IoEP2PSession>(this, id, sink,
                                                  static_cast<uint8_t>(settings & 0xFF));
  // Without a port the session keeps kNoPort, the same value the facet passes for no particular
  // port.
  if (ports && portCount >= 1) session->p2pPort = ports[0];
  AddSessionLocked(session);
  session->AddRef();  // the caller's
  return session;
}

// Listens on all users at once. The session itself only goes to kIoSS_LISTENING; each established
// user gets a listening session of its own from ListenOnRemoteUserLocked, and OnNatCompleteLocked
// adds one for each user that connects later.
bool IoEP2PSessionManager::SafeListen(uint32_t idSession, int) {
  DUV_LOG(LS_INFO) << "IoEP2PSessionManager::SafeListen.";
  if (GETIOSESSIONTYPE(idSession) != kIoST_P2P) return false;
  CritScope cs(&lock_);
  IoEP2PSession* s = LookupP2PLocked(idSession);
  if (!s || s->state() != kIoSS_CLOSED) return false;
  s->set_state(kIoSS_LISTENING);
  for (const auto& [name, u] : users_.users())
    if (u->state == kIoSS_ESTABLISHED) ListenOnRemoteUserLocked(u.get(), s);
  return true;
}

bool IoEP2PSessionManager::ListenOnRemoteUserLocked(IoEP2PRemoteUser* r,
                                                    IoEP2PSession* listener) {
  // Without a path or a completion port there is nothing to bind to.
  if (!r->lastSession || !port()) return false;
  const int socket = fakeTcpSocket(SocketTypeFor(r));
  if (socket == kFakeTcpInvalidSocket) return false;
  // Ties the socket to the path's carrier and to the user's id. The id comes back as the channel
  // in SendFakeData, which finds the user by it.
  if (fakeTcpBind(socket, r->lastSession, listener->p2pPort, this, r->id) == -1 ||
      fakeTcpListen(socket, 0) == -1 ||
      !createIoCompletionPort(socket, port(), static_cast<uint32_t>(socket), 0)) {
    fakeTcpCloseSocket(socket, true);
    return false;
  }
  // A full table fails the listen instead of stopping the process.
  const uint32_t id = AllocSessionId(static_cast<int>(GETIOSESSIONHANDLER(listener->GetId())),
                                     kIoST_P2P);
  if (id == IO_INVALID_VALUE) {
    fakeTcpCloseSocket(socket, true);
    return false;
  }
  // Takes the sink, the handler and the framing of the caller's listener, so connections are
  // reported where that session's owner expects them.
  auto* s = new RefCountImpl<IoEP2PSession>(this, id, listener->sink(), listener->GetFraming());
  s->set_socket(socket);
  s->p2pPort = listener->p2pPort;
  s->remoteUser = r->id;
  AddSessionLocked(s);
  // Five accepts wait at a time, so several connections can arrive before OnAccepted has armed a
  // request again. A request that could not be posted is released here.
  for (int i = 0; i < 5; ++i) {
    OutBuffer* request = NewFakeTcpRequest(kRequestSize, id, kOpAccept);
    if (!PostAccept(socket, request)) request->Release();
  }
  s->set_lastRecvTime(Now());
  s->set_lastSendTime(Now());
  // Its own state keeps this session out of the search for listeners in OnNatCompleteLocked and
  // lets DetachSessionsLocked tell it from the caller's.
  s->set_state(IoEP2PSession::kListeningOnUser);
  return true;
}

void IoEP2PSessionManager::DetachSessionsLocked(int32_t userId) {
  for (int index : table().list()) {
    IoESessionImpl* base = table().Get(index);
    // The type in the id is what allows the cast below.
    if (!base || GETIOSESSIONTYPE(base->GetId()) != kIoST_P2P) continue;
    auto* s = static_cast<IoEP2PSession*>(base);
    if (s->remoteUser != userId) continue;
    KillSessionTimers(s->GetId());
    s->CloseSocket(1);
    s->remoteUser = -1;
    if (s->state() == IoEP2PSession::kListeningOnUser) {
      // Its owner is the manager; a callback still running holds its own reference.
      table().Remove(index);
      s->Release();
    } else {
      // The caller's own session stays in the table. Being closed, it can be connected to a user
      // again.
      s->set_state(kIoSS_CLOSED);
    }
  }
}

bool IoEP2PSessionManager::ConnectByName(uint32_t idSession, const char* remoteName,
                                         unsigned short port, unsigned timeoutMs) {
  DUV_LOG(LS_INFO) << "IoEP2PSessionManager::SafeConnect name=" << (remoteName ? remoteName : "");
  if (GETIOSESSIONTYPE(idSession) != kIoST_P2P || !remoteName) return false;
  CritScope cs(&lock_);
  IoEP2PSession* s = LookupP2PLocked(idSession);
  IoEP2PRemoteUser* r = users_.Find(remoteName);
  // The user's path must already stand: connecting a session does not start connecting its user.
  if (!s || s->state() != kIoSS_CLOSED || !r || r->state != kIoSS_ESTABLISHED ||
      !r->lastSession || !this->port()) {
    return false;
  }
  s->remoteUser = r->id;
  s->p2pPort = port;
  const int socket = fakeTcpSocket(SocketTypeFor(r));
  if (socket == kFakeTcpInvalidSocket) return false;
  if (fakeTcpBind(socket, r->lastSession, port, this, r->id) == -1 ||
      !createIoCompletionPort(socket, this->port(), static_cast<uint32_t>(socket), 0)) {
    fakeTcpCloseSocket(socket, false);
    return false;
  }
  // Has to match the form SendFakeData will choose for this user, because the reserve below is the
  // size of the header added there.
  const P2PPathKind kind = r->lastSession != udp_ ? P2PPathKind::kTcp
                           : r->directUdp       ? P2PPathKind::kDirectUdp
                                                : P2PPathKind::kRelayUdp;
  // The path's data header comes off the segment size.
  const auto reserve = static_cast<int>(P2PDataHeaderLength(kind, localName_, r->name));
  OutBuffer* request = NewFakeTcpRequest(kRequestSize, idSession, kOpConnect);
  // The time-out travels in the request's context, since the ConnectEx call has no parameter for
  // it.
  request->Context()->tag = static_cast<int>(timeoutMs);
  if (!fakeTcpConnectEx(socket, r->address, reserve, request->Context())) {
    // A connect that was refused has no completion to take care of the request, so it is released
    // here.
    request->Release();
    fakeTcpCloseSocket(socket, false);
    return false;
  }
  s->set_socket(socket);
  s->local = CarrierLocalName(r->lastSession);
  s->peer = r->address;
  // Set under the same hold of lock_ as the connect, so OnConnected, which takes the lock too,
  // cannot find the session still closed.
  s->set_state(kIoSS_CONNECTING);
  return true;
}

bool IoEP2PSessionManager::QueuedSend(IoEFakeTcpSession* session, OutBuffer* buffer) {
  // United TCP takes one segment at a time: its sends always wait their turn.
  return IoEFakeTcpSessionManager::QueuedSend(session, buffer) ||
         fakeTcpSocketType(session->socket()) == kFakeTcpUnitedTcp;
}

void IoEP2PSessionManager::OnConnected(uint32_t bytes, _PER_IO_CONTEXT* ctx) {
  IoESessionImpl* s = nullptr;
  {
    CritScope cs(&lock_);
    // Looked up by id instead of a stored pointer, so a completion for a session closed in the
    // meantime finds nothing and is dropped.
    IoEP2PSession* p = LookupP2PLocked(static_cast<uint32_t>(ctx->idSession));
    if (!p || p->state() != kIoSS_CONNECTING) return;
    // `bytes` carries the outcome of the connect: 0 is success, and any other value goes to the
    // sink as its error code.
    if (bytes == 0) {
      DUV_LOG(LS_INFO) << "IoEP2PSessionManager::OnConnect.";
      p->set_state(kIoSS_ESTABLISHED);
      p->set_lastRecvTime(Now());
      p->set_lastSendTime(Now());
      if (IoEP2PRemoteUser* r = users_.FindById(p->remoteUser)) {
        p->local = CarrierLocalName(r->lastSession);
        p->peer = r->address;
      }
    } else {
      p->set_state(kIoSS_CLOSED);
    }
    s = p;
    // Keeps the session alive for the sink call, which is made after lock_ is released.
    s->AddRef();
  }
  const int code = static_cast<int>(bytes);
  CallOutside(s, [s, code] { s->sink()->Connect(code, s); });
}

bool IoEP2PSessionManager::OnAccepted(uint32_t key, _PER_IO_CONTEXT* ctx) {
  const int accepted = ctx->acceptSocket;
  const auto idListener = static_cast<uint32_t>(ctx->idSession);
  IoEP2PSession* session = nullptr;
  std::string name;
  uint16_t p2pPort = 0;
  // Returned on every way out: true when the request has been posted again and is therefore in use
  // by the listener.
  bool handedOn = false;
  {
    CritScope cs(&lock_);
    // The listener is armed again at once with the same request.
    handedOn = PostAccept(static_cast<int>(key), ctx->owner);
    IoEP2PSession* listener = LookupP2PLocked(idListener);
    IoEP2PRemoteUser* r = listener ? users_.FindById(listener->remoteUser) : nullptr;
    // The accepted socket is attached to the completion port before an id is allocated, so a
    // failure there uses up no place in the table.
    const uint32_t id =
        r && port() && createIoCompletionPort(accepted, port(), static_cast<uint32_t>(accepted), 0)
            ? AllocSessionId(static_cast<int>(GETIOSESSIONHANDLER(idListener)), kIoST_P2P)
            : IO_INVALID_VALUE;
    // A full table, or a listener gone with its user, refuses the connection.
    if (id == IO_INVALID_VALUE) {
      fakeTcpCloseSocket(accepted, true);
      return handedOn;
    }
    session = new RefCountImpl<IoEP2PSession>(this, id, listener->sink(),
                                              listener->GetFraming());
    session->set_socket(accepted);
    session->remoteUser = r->id;
    session->p2pPort = listener->p2pPort;
    session->local = CarrierLocalName(r->lastSession);
    session->peer = r->address;
    session->set_state(kIoSS_ESTABLISHED);
    session->set_lastRecvTime(Now());
    session->set_lastSendTime(Now());
    AddSessionLocked(session);
    // The receiver of the accept report holds this one, as with every manager: closing
    // the session releases it with the table's, so a callback still in flight keeps its own.
    session->AddRef();
    // Copied for the report below, because the user may be removed once lock_ is released.
    name = r->name;
    p2pPort = listener->p2pPort;
  }
  DUV_LOG(LS_INFO) << "IoEP2PSessionManager::OnAccept name= " << name;
  session->sink()->P2PAccept(0, session, name.c_str(), p2pPort);
  return handedOn;
}

bool IoEP2PSessionManager::SendFakeData(uint32_t idCarrier, OutBuffer* buffer, int channel) {
  DUV_LOG(LS_VERBOSE) << "IoEP2PSessionManager::SendFakeData.";
  // Every way out returns true, so a segment that is dropped here is not reported to the caller as
  // a failure.
  if (!buffer || !buffer->GetData() || buffer->GetSize() < 0) return true;
  CritScope cs(&lock_);
  IoEP2PRemoteUser* r = users_.FindById(channel);
  // A user that is gone, not established, or on another carrier gets nothing.
  if (!r || r->state != kIoSS_ESTABLISHED || !r->lastSession ||
      r->lastSession->GetId() != idCarrier) {
    return true;
  }
  const uint8_t* bytes = buffer->GetData();
  const auto n = static_cast<size_t>(buffer->GetSize());
  if (r->lastSession == udp_) {
    SendUdpLocked(r->address,
                  r->directUdp ? WriteP2PData(localName_, r->name, bytes, n)
                               : WriteP2PRelayData(static_cast<uint32_t>(r->relayId), localName_,
                                                   r->name, bytes, n));
  } else if (!SendTcpDataInPlaceLocked(r, buffer)) {
    // The slower way, which copies the payload into a new unit when the buffer has too little room
    // in front.
    SendTcpPduLocked(r->lastSession, TCP_PDU_DATA, r, bytes, n);
  }
  return true;
}

// Saves the copy by writing the head into the free room in front of the payload. With names of 5
// and 3 bytes and 1-byte prefixes the head takes 8 + 10 = 18 bytes, so a buffer with 17 bytes of
// room is refused.
bool IoEP2PSessionManager::SendTcpDataInPlaceLocked(IoEP2PRemoteUser* r, OutBuffer* buffer) {
  const size_t head = P2PDataHeaderLength(P2PPathKind::kTcp, localName_, r->name);
  if (head > static_cast<size_t>(buffer->HeadRoom()) ||
      !buffer->TakeHeadRoom(static_cast<int>(head))) {
    return false;
  }
  // The data now begins at the room just taken, so the head ends exactly where the payload starts.
  WriteP2PTcpDataHead(buffer->GetData(), head, localName_, r->name);
  // Here the buffer itself is handed to the carrier, so the command and the queued flag that
  // SendTcpPduLocked passes to Send have to be set on it.
  buffer->SetCommand(TCP_PDU_DATA);
  buffer->SetChannel(kIoSendQueued);
  buffer->SetHeadBytes(255, 255);
  buffer->SetDelay(0);
  r->lastSession->SendBuffer(buffer);
  return true;
}

// ---- tests and diagnostics ----

std::optional<IoEP2PSessionManager::UserView> IoEP2PSessionManager::ViewUser(
    const std::string& name) {
  CritScope cs(&lock_);
  IoEP2PRemoteUser* r = users_.Find(name);
  if (!r) return std::nullopt;
  // A copy of the fields, so the caller can look at them without holding lock_.
  UserView v;
  v.state = r->state;
  v.id = r->id;
  v.mode = UserModeLocked(r);
  v.address = r->address;
  v.relayId = r->relayId;
  v.keepAlive = r->keepAlive;
  v.deadPeer = r->deadPeer;
  v.connectTimeout = r->connectTimeout;
  v.publicUdpCount = r->publicUdp.size();
  return v;
}

void IoEP2PSessionManager::SetTcpAttemptProbe(
    std::function<void(int, const SocketAddress&, unsigned)> probe) {
  CritScope cs(&lock_);
  // StartConnectLocked calls the probe with lock_ held, so it must not wait for another thread
  // that needs this manager.
  tcpAttemptProbe_ = std::move(probe);
}

uint32_t IoEP2PSessionManager::udpCarrierId() {
  CritScope cs(&lock_);
  return udp_ ? udp_->GetId() : IO_INVALID_VALUE;
}

}  // namespace duv
