/*
 * Opens one UDP session per local address and port for a transport's sockets and closes it when
 * the last reference to its entry goes. Bind asks AddressesFor which addresses a port stands for,
 * and each address gets an entry whose Open creates the session and starts it, by Connect when a
 * proxy is set and by Listen otherwise. The switches are atomics read during a bind, so a change
 * affects later binds and leaves open sessions as they are.
 */
#include "engine/io/faketcp/io_udp_session_muxer.h"

#include <atomic>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/io_session_manager.h"

namespace duv {

namespace {
std::atomic<int> g_managerKind{1};
std::atomic<bool> g_loopbackInBindAll{false};
std::atomic<bool> g_ipv6Enabled{false};

constexpr int kMuxerBufferSize = 65536;
constexpr int kProxyManager = 3;
}  // namespace

int GetUdpSessionManagerKind() { return g_managerKind.load(); }
bool GetLoopbackInBindAll() { return g_loopbackInBindAll.load(); }
bool HasIPv6Enabled() { return g_ipv6Enabled.load(); }
void SetUdpSessionManagerKind(int kind) { g_managerKind.store(kind); }
void SetLoopbackInBindAll(bool on) { g_loopbackInBindAll.store(on); }
void SetIPv6Enabled(bool on) { g_ipv6Enabled.store(on); }

IoEUdpSessionMuxer::~IoEUdpSessionMuxer() {
  // An entry whose Open created no session has nothing to close.
  if (!session_) return;
  IoSession* s = session_;
  session_ = nullptr;
  // Closes it everywhere; the creation's reference goes with it.
  shared_->CloseSession(s);
}

bool IoEUdpSessionMuxer::Open(IoSessionSink* callbacks, const std::string& ip, int port) {
  IoESessionManager* base = shared_->GetManager(GetUdpSessionManagerKind() == 1 ? 0 : 1);
  if (!base) return false;
  const bool proxied = shared_->HasProxy();
  // The proxy manager creates the session but still gets base, the manager of the direct case, as
  // its first argument.
  IoESessionManager* creating = proxied ? shared_->GetManager(kProxyManager) : base;
  if (!creating) return false;
  const auto p = static_cast<unsigned short>(port);
  session_ = creating->CreateIoSession(base, kIoST_UDP, ip.c_str(), &p, 1, -1, callbacks, 0);
  if (!session_) return false;
  session_->SetSendBufferSize(kMuxerBufferSize);
  session_->SetRecvBufferSize(kMuxerBufferSize);
  if (proxied) {
    session_->Connect(nullptr, 0, 0, 0);  // sets up the relay; reported to the connect callback
  } else {
    session_->Listen(20);  // starts receiving
  }
  ip_ = ip;
  port_ = port;
  return true;
}

std::vector<std::string> IoEUdpSessionMuxerPool::AddressesFor(const char* ip, uint16_t port) {
  const std::string text = ip ? ip : "";
  SocketAddress address(text, port);
  if (!text.empty() && !address.IsAnyIP()) return {text};
  // Port 0 opens a single session on the empty address; one per local address could each end up on
  // a different port.
  if (port == 0) return {""};
  std::vector<std::string> out;
  shared_->GetLocalIPs(&out);
  if (GetLoopbackInBindAll()) {
    out.push_back("127.0.0.1");
    if (HasIPv6Enabled()) out.push_back("::1");
  }
  return out;
}

void IoEUdpSessionMuxerPool::Bind(const char* ip, const uint16_t* ports, int count,
                                  std::vector<IoEUdpSessionMuxerRef>* out) {
  if (!ports || !out) return;
  for (int i = 0; i < count; ++i) {
    for (const std::string& address : AddressesFor(ip, ports[i])) {
      auto* entry = new RefCountImpl<IoEUdpSessionMuxer>(shared_);
      IoEUdpSessionMuxerRef held(entry);
      // A failed address is skipped and its entry freed with held, so out may grow by fewer
      // entries than there are addresses.
      if (held->Open(callbacks_, address, ports[i])) out->push_back(std::move(held));
    }
  }
}

}  // namespace duv
