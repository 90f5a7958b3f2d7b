/*
 * Builds and wires the parts that one engine shares, then routes work to them by session id. The
 * constructor makes the managers and the idle worker threads, Start records the core, the sink and
 * the owner thread and sets the workers running, and Stop shuts the parts down in a fixed order. A
 * call that carries a session goes through Route, which takes the manager type out of the id and
 * uses it as the index into arSessionMgr_. The order of that array is therefore part of what an id
 * means.
 */
#include "engine/io/io_shared_data.h"

#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <mutex>

#include "engine/base/duv_time.h"
#include "engine/io/pseudotcp/io_pseudotcp_united.h"
#include "engine/io/faketcp/io_faketcp_session_manager.h"
#include "engine/io/p2p/io_p2p_session_manager.h"
#include "engine/io/pipe/io_pipe_session_manager.h"
#include "engine/io/proxy/io_proxy_session_manager.h"
#include "engine/io/rudp/io_rudp_united.h"
#include "engine/io/sgrudp/io_sgrudp_united.h"
#include "engine/io/unitedtcp/io_united_tcp.h"

namespace duv {

// Passes this to the managers while later members are still null: GetTrafficMonitor, for example,
// returns null until monitor_ is made, which is after the session managers. A manager's
// constructor may keep the pointer but cannot count on the services behind it yet.
IoESharedData::IoESharedData(IoEngine* engine) : engine_(engine) {
  // The built-in transports behind the emulated sockets; tests may register their own.
  static std::once_flag installed;
  // Runs once per process, so a second engine in the same process does not register the transports
  // again.
  std::call_once(installed, [] {
    InstallPseudoTcpTransport();
    IoERudpUnited::RegisterDefault();
    IoESGRudpUnited::RegisterDefault();
    IoEResusetTcpUnited::RegisterDefault();
  });
  cfsocket_ = std::make_unique<IoECFSocketSessionManager>(this);
  select_ = std::make_unique<IoESelectSessionManager>(this);
  pipe_ = std::make_unique<IoEPipeSessionManager>(this);
  proxyManager_ = std::make_unique<IoEProxySessionManager>(this);
  fakeTcp_ = std::make_unique<IoEFakeTcpSessionManager>(this);
  p2p_ = std::make_unique<IoEP2PSessionManager>(this);
  // The slot number is the manager type, not the order of construction: pipe_ is built third but
  // sits in slot 4. Route compares the slot with GetMgrType, so swapping two entries makes its
  // check fail for their sessions.
  arSessionMgr_ = {cfsocket_.get(), select_.get(), fakeTcp_.get(),
                   proxyManager_.get(), pipe_.get(), p2p_.get()};
  monitor_ = std::make_unique<IoEMonitorManager>(this);
  fileManager_ = std::make_unique<IoEFileManager>(this);
  speed_ = std::make_unique<IoESpeedManager>(this);
  broadcast_ = std::make_unique<IoEBroadcastManager>(this);
  // The workers are only created here; a closure posted before Start is logged and dropped.
  messageInvoker_ = std::make_unique<IoEWorkerThread>("Async Proc Message Thread");
  connectInvoker_ = std::make_unique<IoEWorkerThread>("AsyncConnect Thread");
  dnsInvoker_ = std::make_unique<IoEWorkerThread>("Async Proc DNS Thread");
}

IoESharedData::~IoESharedData() {
  Stop();
  // The workers go before the managers that their closures may use. Left to the reverse of
  // declaration order, speed_, broadcast_, fileManager_ and monitor_ would be destroyed ahead of
  // the threads.
  dnsInvoker_.reset();
  connectInvoker_.reset();
  messageInvoker_.reset();
  proxy_.reset();
  monitor_.reset();
  fileManager_.reset();
  speed_.reset();
  broadcast_.reset();
  cfsocket_.reset();
  select_.reset();
  pipe_.reset();
  proxyManager_.reset();
  p2p_.reset();
  fakeTcp_.reset();
}

bool IoESharedData::Start(IoECoreOperations* core, IoSessionSink* sink) {
  // A second Start while running changes nothing, so the first core and sink stay in place.
  if (started_.load()) return false;
  core_ = core;
  sink_ = sink;
  ownerThread_ = Thread::Current();
  ownerId_ = std::this_thread::get_id();
  std::srand(static_cast<unsigned>(TimeMillis()));
  // A peer that closes must not kill the process through a write.
  signal(SIGPIPE, SIG_IGN);
  connectInvoker_->Start();
  dnsInvoker_->Start();
  messageInvoker_->Start();
  // Set last, so a thread that sees IsStarted return true also sees core_, sink_ and the owner
  // fields written above.
  started_.store(true);
  return true;
}

void IoESharedData::Stop() {
  // The exchange lets one call through and makes repeats harmless, including the one from the
  // destructor. The flag drops before anything stops, so callers that test IsStarted are turned
  // away during the shutdown.
  if (!started_.exchange(false)) return;
  // Stops the session managers from type 5 down to type 0 while the workers still run.
  for (auto it = arSessionMgr_.rbegin(); it != arSessionMgr_.rend(); ++it) (*it)->Stop();
  connectInvoker_->Stop();
  dnsInvoker_->Stop();
  messageInvoker_->Stop();
  monitor_->Stop();
  fileManager_->Stop();
  if (speed_) speed_->Stop();
  broadcast_->Stop();
}

int64_t IoESharedData::NowMs() { return static_cast<int64_t>(TimeMillis()); }

bool IoESharedData::ResolveHost(SocketAddress* address) {
  // An installed resolver decides alone: when it returns false, the system lookup is not tried.
  if (resolver_) return resolver_(address);
  return ResolveSocketAddress(AF_INET, address);
}

// A type outside the array gives null, so a caller may pass a type straight from an id; Route
// treats the same case as a failed check.
IoESessionManager* IoESharedData::GetManager(int type) {
  if (type < 0 || type >= static_cast<int>(arSessionMgr_.size())) return nullptr;
  return arSessionMgr_[type];
}

IoESessionManager* IoESharedData::Route(uint32_t idSession) {
  // The invalid identifier names no manager; it is refused, not a fault.
  if (idSession == IO_INVALID_VALUE) return nullptr;
  const int mgrType = static_cast<int>(GETIOSESSIONMGRTYPE(idSession));
  // Tested before the subscript below: with six managers, types 0 to 5 pass and 6 fails here.
  DUV_CHECK(mgrType < static_cast<int>(arSessionMgr_.size())) << "0";
  DUV_CHECK(mgrType == arSessionMgr_[mgrType]->GetMgrType());
  return arSessionMgr_[mgrType];
}

IoSession* IoESharedData::GetSession(uint32_t idSession) {
  IoESessionManager* m = Route(idSession);
  return m ? m->GetSessionById(idSession) : nullptr;
}

void IoESharedData::ReleaseSession(IoSession* session) {
  if (!session) return;
  if (IoESessionManager* m = Route(session->GetId())) m->ReleaseSessionRef(session);
}

bool IoESharedData::CloseSession(IoSession* session) {
  if (!session) return false;
  const uint32_t id = session->GetId();
  IoESessionManager* m = Route(id);
  if (!m) return false;
  // Recording, monitoring and the core's fragments are detached first, while the session still
  // exists; DestroySession has to come last.
  fileManager_->StopRecord(IoEFileRecorder::kReceived, id);
  fileManager_->StopRecord(IoEFileRecorder::kSent, id);
  monitor_->StopMonitor(id);
  if (core_) core_->DropPduFragments(session);
  return m->DestroySession(session);
}

bool IoESharedData::DispatchSessionTimer(uint64_t timerId, uint64_t userData) {
  // Asks in type order and stops at the first claim, so two managers must not both recognise the
  // same timer.
  for (IoESessionManager* m : arSessionMgr_)
    if (m->OnTimer(timerId, userData)) return true;
  return false;
}

void IoESharedData::SetLocalIPs(const std::vector<std::string>& ips) {
  CritScope cs(&lock_);
  localIps_ = ips;
}

void IoESharedData::GetLocalIPs(std::vector<std::string>* out) {
  if (!out) return;
  CritScope cs(&lock_);
  // Appends, so entries the caller already has in the vector are kept.
  out->insert(out->end(), localIps_.begin(), localIps_.end());
}

void IoESharedData::GetLocalAddress(int socket, SocketAddress* out) {
  if (!out) return;
  if (socket >= 0) {
    sockaddr_storage st{};
    socklen_t len = sizeof(st);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&st), &len) == 0 &&
        SocketAddressFromSockAddrStorage(st, out) && !out->IsAnyIP()) {
      return;
    }
  }
  CritScope cs(&lock_);
  // Reached without a usable socket address. A socket bound to the wildcard address on port 8000
  // has already put 8000 into out, so the result is the first listed IP with port 8000. With an
  // empty list, out stays as it is.
  if (!localIps_.empty()) *out = SocketAddress(localIps_.front(), out->port());
}

std::string IoESharedData::GetNetworkString() {
  CritScope cs(&lock_);
  return networkString_;
}

void IoESharedData::SetProxy(const IoEProxySettings* settings) {
  CritScope cs(&lock_);
  proxy_.reset();
  if (settings && settings->kind != 0) proxy_ = *settings;
}

std::optional<IoEProxySettings> IoESharedData::GetProxy() {
  CritScope cs(&lock_);
  // Returns a copy, which the caller can read after the lock is released.
  return proxy_;
}

bool IoESharedData::HasProxy() {
  CritScope cs(&lock_);
  // The answer may be outdated once the lock is released; a caller that needs the record should
  // test the result of GetProxy instead.
  return proxy_.has_value();
}

}  // namespace duv
