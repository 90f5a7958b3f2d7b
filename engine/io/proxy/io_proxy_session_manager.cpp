/*
 * Runs the proxy handshake on real sessions made by another manager, then passes traffic between
 * them and the user's sink. CreateIoSession obtains the real sessions and tags them with the proxy
 * session's id, and SafeConnect connects to the proxy server. OnRealConnect sends the first
 * request and OnRealReceive works through the replies. A TCP session is established by the last
 * reply; a UDP session must first connect its data session to the relay. Callbacks from real
 * sessions find their owner through the tag under lock_, and the user's sink is called after the
 * lock is released.
 */
#include "engine/io/proxy/io_proxy_session_manager.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/duv_logging.h"

namespace duv {

IoEProxySession::IoEProxySession(IoESessionManager* manager, uint32_t id, IoSessionSink* sink,
                                 uint8_t framing, IoESharedServices* shared,
                                 std::unique_ptr<IoESocks5Proxy> proxy, IoSession* data,
                                 IoSession* control)
    : IoEVirtualSockSession(manager, id, sink, framing),
      shared_(shared),
      proxy_(std::move(proxy)),
      data_(data),
      control_(control) {}

// Gives the real sessions back if nobody closed this one before; after a close both pointers are
// null and the call does nothing.
IoEProxySession::~IoEProxySession() { IoEProxySession::CloseSocket(0); }

void* IoEProxySession::QueryKind(int kind) {
  if (kind == kKind) return this;
  return IoEVirtualSockSession::QueryKind(kind);
}

int IoEProxySession::CloseSocket(int /*flag*/) {
  // The members are cleared before the closes, so a nested or repeated call finds nothing left to
  // close. From then on OwnerLocked no longer matches the real sessions to this one.
  IoSession* control = control_;
  IoSession* data = data_;
  control_ = nullptr;
  data_ = nullptr;
  // Each close gives back the creator's reference this session holds.
  if (control) shared_->CloseSession(control);
  if (data) shared_->CloseSession(data);
  return 0;
}

bool IoEProxySession::DoSetSendBufferSize(int bytes) {
  return data_ && data_->SetSendBufferSize(bytes);
}

bool IoEProxySession::DoSetRecvBufferSize(int bytes) {
  return data_ && data_->SetRecvBufferSize(bytes);
}

namespace {

// The tag is the id, not a pointer: once the proxy session is gone, a late event fails its lookup
// instead of reaching freed memory.
void Tag(IoSession* real, uint32_t idSession) {
  real->SetUserData(reinterpret_cast<void*>(static_cast<uintptr_t>(idSession)));
}

SocketAddress LocalNameOf(IoSession* s) {
  char ip[64] = {};
  unsigned short port = 0;
  // A session that cannot tell its name yields an empty address rather than an error.
  if (!s->GetLocalName(ip, sizeof(ip), &port)) return SocketAddress();
  return SocketAddress(ip, port);
}

}  // namespace

IoEProxySessionManager::IoEProxySessionManager(IoESharedServices* shared)
    : IoESessionManager(shared) {
  iosmtype_ = kManagerType;
}

IoEProxySessionManager::~IoEProxySessionManager() { IoEProxySessionManager::Stop(); }

// Closing the sessions is all there is to do, as this manager has no thread of its own. A later
// CreateIoSession sets the table up and marks the manager running again.
void IoEProxySessionManager::Stop() {
  CritScope cs(&lock_);
  if (!IsRunning()) return;
  set_running(false);
  CloseAllSessions();
}

// Accepts null, so callers need not ask whether there is a control session.
void IoEProxySessionManager::DestroyReal(IoSession* real) {
  if (real) shared()->CloseSession(real);
}

IoSession* IoEProxySessionManager::CreateIoSession(IoESessionManager* creating,
                                                   unsigned sessionType, const char* localIp,
                                                   const unsigned short* ports, int portCount,
                                                   int handler, IoSessionSink* sink,
                                                   uint64_t settings) {
  if (sessionType != kIoST_TCP && sessionType != kIoST_UDP) return nullptr;
  // The real sessions come from another manager; asking this one would never end.
  if (!creating || creating == this) {
    DUV_LOG(LS_ERROR) << "Proxy session without a creating manager";
    return nullptr;
  }
  {
    CritScope cs(&lock_);
    if (!IsRunning()) {
      InitTable(kTableSize);
      set_running(true);
    }
  }
  // One copy of the configuration: SetProxy may clear or replace it meanwhile.
  const std::optional<IoEProxySettings> config = shared()->GetProxy();
  if (!config) return nullptr;
  // The real session reports to realSink_, not to the user's sink, so handshake traffic stays
  // inside this manager. It gets settings 0; the user's framing byte is kept on the proxy session.
  IoSession* data =
      creating->CreateIoSession(this, sessionType, localIp, ports, portCount, -1, &realSink_, 0);
  if (!data) return nullptr;
  // Only kind 2 is served. The data session already exists at this point and must be closed before
  // returning.
  if (config->kind != 2) {
    DestroyReal(data);
    return nullptr;
  }
  IoSession* control = nullptr;
  // SOCKS5 negotiates a UDP association over a TCP connection, hence the second real session. Both
  // may ask for the same local port, because TCP and UDP port numbers are separate.
  if (sessionType == kIoST_UDP) {
    control =
        creating->CreateIoSession(this, kIoST_TCP, localIp, ports, portCount, -1, &realSink_, 0);
    if (!control) {
      DestroyReal(data);
      return nullptr;
    }
  }
  // The local address shown to the user is that of the session speaking with the proxy server, so
  // for UDP it is the control session's.
  const SocketAddress local = LocalNameOf(control ? control : data);

  CritScope cs(&lock_);
  const uint32_t id = AllocSessionId(handler, sessionType);
  // No proxy session owns the real ones yet, so they have to be closed here.
  if (id == IO_INVALID_VALUE) {
    DestroyReal(control);
    DestroyReal(data);
    return nullptr;
  }
  // Tagging and the insertion into the table happen under one hold of lock_, so no callback can
  // find a tag whose session is not in the table yet.
  Tag(data, id);
  if (control) Tag(control, id);
  // Each session has its own handshake object, so several can be at different steps at once. From
  // here on the proxy session owns both real sessions.
  auto* s = new RefCountImpl<IoEProxySession>(this, id, sink, static_cast<uint8_t>(settings & 0xFF),
                                              shared(), std::make_unique<IoESocks5Proxy>(*config),
                                              data, control);
  s->SetLocalAddress(local);
  AddSessionLocked(s);
  s->AddRef();
  return s;
}

IoEProxySession* IoEProxySessionManager::LookupProxyLocked(uint32_t idSession) {
  IoESessionImpl* s = LookupLocked(idSession);
  return s ? static_cast<IoEProxySession*>(s->QueryKind(IoEProxySession::kKind)) : nullptr;
}

IoEProxySession* IoEProxySessionManager::OwnerLocked(IoSession* real) {
  void* tag = nullptr;
  if (!real || !real->GetUserData(&tag)) return nullptr;
  IoEProxySession* s = LookupProxyLocked(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tag)));
  // A matching id is not enough. A late event from a real session tagged 5 may find a newer
  // session 5, whose data and control sessions are different objects; the same test fails once
  // CloseSocket has cleared the pointers.
  if (!s || (s->data() != real && s->control() != real)) return nullptr;
  return s;
}

IoEProxySessionView IoEProxySessionManager::ViewLocked(IoEProxySession* s) {
  IoEProxySessionView view;
  view.peer = s->GetPeerAddress();
  view.peerName = s->GetPeerAddress().ipaddr().ToString();
  // Only UDP sessions have a control session, so its presence tells the two types apart. The
  // handshake then also learns the data session's local address.
  view.udp = s->control() != nullptr;
  if (view.udp && s->data()) view.udpLocal = LocalNameOf(s->data());
  return view;
}

bool IoEProxySessionManager::SendRequestLocked(IoEProxySession* s, IoSession* real) {
  unsigned char request[1024];
  int length = 0;
  if (!s->proxy()->BuildRequest(ViewLocked(s), request, sizeof(request), &length)) return false;
  // A length of 0 means that the current state has nothing to send; the reply is awaited all the
  // same. One byte is enough to wake OnRealReceive, which asks for more if the reply is
  // incomplete.
  if (length > 0 && !real->Send(request, length)) return false;
  return real->PostReceive(1);
}

// Clears both real sessions, so their late events end in CloseOrphan instead of a second report.
// SafeConnect refuses the session afterwards, as it has no handshake session left: a new attempt
// needs a new session.
IoEProxySession* IoEProxySessionManager::FailLocked(IoEProxySession* s) {
  s->CloseSocket(0);
  s->set_state(kIoSS_CLOSED);
  s->AddRef();
  return s;
}

void IoEProxySessionManager::CloseOrphan(IoSession* real) {
  // Only while its manager still holds it: a real session is closed once, by the proxy
  // session that owned it, and a late event must not close it again.
  IoSession* held = shared()->GetSession(real->GetId());
  if (!held) return;
  shared()->ReleaseSession(held);
  // The reference from GetSession is already given back, so `held` serves only for this
  // comparison. A different object under the same id is a newer session and is left alone.
  if (held == real) shared()->CloseSession(real);
}

// Runs once for a TCP session. For a UDP session it runs first for the control session, which
// starts the handshake, and again for the data session, which completes the connect.
void IoEProxySessionManager::OnRealConnect(IoSession* real, int code) {
  IoEProxySession* report = nullptr;
  int reportCode = code;
  bool orphan = false;
  {
    CritScope cs(&lock_);
    IoEProxySession* s = OwnerLocked(real);
    if (!s) {
      orphan = true;
    } else if (s->state() != kIoSS_CONNECTING) {
      // Closed meanwhile: nothing to report.
    } else if (code != 0) {
      report = FailLocked(s);
    } else if (real == s->handshakeSession() && !s->handshakeStarted) {
      // The flag keeps a repeated connect event from restarting the handshake and tells
      // OnRealReceive that replies may come. The proxy state is set before the request because
      // BuildRequest works from it.
      s->handshakeStarted = true;
      s->proxy()->set_state(IoESocks5Proxy::kMethodSent);
      if (!SendRequestLocked(s, real)) {
        report = FailLocked(s);
        reportCode = -1;
      }
    } else if (real == s->data() && s->control() &&
               s->proxy()->state() == IoESocks5Proxy::kComplete) {
      // The datagram session now talks to the relay.
      s->set_state(kIoSS_ESTABLISHED);
      s->set_lastRecvTime(Now());
      s->set_lastSendTime(Now());
      s->AddRef();
      report = s;
      reportCode = 0;
    }
  }
  if (orphan) CloseOrphan(real);
  if (report) CallOutside(report, [report, reportCode] { report->sink()->Connect(reportCode, report); });
}

void IoEProxySessionManager::OnRealReceive(IoSession* real, int error, unsigned char first,
                                           unsigned char second, unsigned short command,
                                           unsigned char* data, int& length,
                                           IOSESSIONCHANNEL channel) {
  IoEProxySession* forward = nullptr;
  IoEProxySession* report = nullptr;
  // Failures during the handshake are reported as -1; only a completed one changes this to 0.
  int reportCode = -1;
  bool orphan = false;
  {
    CritScope cs(&lock_);
    IoEProxySession* s = OwnerLocked(real);
    if (!s) {
      orphan = true;
    } else if (real == s->control() && s->proxy()->state() == IoESocks5Proxy::kComplete) {
      // Past the handshake the control connection only keeps the association alive:
      // bytes on it are ignored, and it stays watched so that its end is seen.
      real->PostReceive(1);
    } else if (s->state() == kIoSS_ESTABLISHED) {
      // The control test has to come before this one: a UDP session is established too, and bytes
      // from its control connection would otherwise reach the user.
      s->set_lastRecvTime(Now());
      s->AddRef();
      forward = s;
    } else if (s->state() == kIoSS_CONNECTING && real == s->handshakeSession() &&
               s->handshakeStarted) {
      int consumed = 0;
      switch (s->proxy()->CheckResult(ViewLocked(s), data, length, &consumed)) {
        case IoEProxy::kCheckNeedMore: {
          // TCP may split a reply: keep the bytes and wait for at least one more.
          const int have = length;
          length = 0;
          if (!real->PostReceive(have + 1)) report = FailLocked(s);
          break;
        }
        case IoEProxy::kCheckFailed:
          DUV_LOG(LS_WARNING) << "Proxy session " << s->GetId() << ": reply refused in state "
                              << s->proxy()->state();
          report = FailLocked(s);
          break;
        // With 15 bytes waiting and a 10-byte reply, length becomes 10 and the other 5 are kept
        // for the user's first receive.
        case IoEProxy::kCheckPassed: {
          // Bytes beyond the reply stay with the real session as the tunnel's first data.
          length = consumed;
          // This is the state after CheckResult accepted the reply, and it selects the next step:
          // wait for another reply, connect to the relay, report success or send the next request.
          const int state = s->proxy()->state();
          if (state == IoESocks5Proxy::kBindFirstReply) {
            if (!real->PostReceive(1)) report = FailLocked(s);
          } else if (state == IoESocks5Proxy::kComplete && s->control()) {
            real->PostReceive(1);
            SocketAddress relay = s->proxy()->bound();
            // A relay at 0.0.0.0 is the proxy server's own address.
            const std::string host =
                relay.IsAnyIP() ? s->proxy()->settings().host : relay.ipaddr().ToString();
            if (!s->data()->Connect(host.c_str(), relay.port(), kRelayConnectMs, 0)) {
              report = FailLocked(s);
            }
          } else if (state == IoESocks5Proxy::kComplete) {
            s->set_state(kIoSS_ESTABLISHED);
            s->set_lastRecvTime(Now());
            s->set_lastSendTime(Now());
            s->AddRef();
            report = s;
            reportCode = 0;
          } else if (!SendRequestLocked(s, real)) {
            report = FailLocked(s);
          }
          break;
        }
      }
    }
  }
  if (orphan) {
    CloseOrphan(real);
  } else if (forward) {
    // `length` is passed on by reference, so the count the user's sink leaves in it goes back to
    // the real session.
    CallOutside(forward, [&] {
      forward->sink()->Receive(error, forward, first, second, command, data, length, channel);
    });
  } else if (report) {
    CallOutside(report, [report, reportCode] { report->sink()->Connect(reportCode, report); });
  }
}

void IoEProxySessionManager::OnRealDatagram(IoSession* real, unsigned char* data, int length) {
  IoEProxySession* forward = nullptr;
  bool orphan = false;
  Socks5UdpDatagram datagram;
  // Filled in by the condition below, so the forwarding branch is reached only with a usable
  // sender address.
  sockaddr_storage from{};
  {
    CritScope cs(&lock_);
    IoEProxySession* s = OwnerLocked(real);
    if (!s) {
      orphan = true;
    } else if (real != s->data() || s->state() != kIoSS_ESTABLISHED) {
      // Not a session that takes datagrams now.
    } else if (!ParseSocks5UdpDatagram(data, length, &datagram) ||
               datagram.source.ToSockAddrStorage(&from) == 0) {
      // The relay's header names the sender; one that names no address (a host name)
      // or a datagram without payload is dropped, and the user's receive stays posted.
      real->PostReceive(1);
    } else {
      s->set_lastRecvTime(Now());
      s->AddRef();
      forward = s;
    }
  }
  if (orphan) CloseOrphan(real);
  if (!forward) return;
  // The user gets the payload without the relay's header: 110 bytes with a 10-byte IPv4 header
  // arrive as 100 bytes, with the sender's address in `from`.
  CallOutside(forward, [&] {
    forward->sink()->ReceiveFrom(0, forward, data + datagram.offset, length - datagram.offset,
                                 &from);
  });
}

void IoEProxySessionManager::OnRealSend(IoSession* real, int error, int count) {
  IoEProxySession* forward = nullptr;
  {
    CritScope cs(&lock_);
    IoEProxySession* s = OwnerLocked(real);
    // Completions on the control session, or before the session is established, belong to the
    // handshake and are not passed to the user.
    if (!s || real != s->data() || s->state() != kIoSS_ESTABLISHED) return;
    s->set_lastSendTime(Now());
    s->AddRef();
    forward = s;
  }
  CallOutside(forward, [&] { forward->sink()->Send(error, forward, count); });
}

void IoEProxySessionManager::OnRealError(IoSession* real, int code) {
  IoEProxySession* report = nullptr;
  bool established = false;
  bool orphan = false;
  {
    CritScope cs(&lock_);
    IoEProxySession* s = OwnerLocked(real);
    if (!s) {
      orphan = true;
    } else if (s->state() != kIoSS_CLOSED) {
      // Read before FailLocked, which sets the state to closed. It decides whether the user sees a
      // lost connection (Error) or a connect that never succeeded (Connect with the code). An
      // error on either real session ends the whole proxy session.
      established = s->state() == kIoSS_ESTABLISHED;
      report = FailLocked(s);
    }
  }
  if (orphan) CloseOrphan(real);
  if (!report) return;
  if (established) {
    CallOutside(report, [report, code] { report->sink()->Error(code, report); });
  } else {
    CallOutside(report, [report, code] { report->sink()->Connect(code, report); });
  }
}

bool IoEProxySessionManager::SafeConnect(uint32_t idSession, const SocketAddress* address,
                                         unsigned timeoutMs) {
  if (!address) return false;
  IoSession* real = nullptr;
  std::string host;
  uint16_t port = 0;
  {
    CritScope cs(&lock_);
    IoEProxySession* s = LookupProxyLocked(idSession);
    if (!s || s->state() != kIoSS_CLOSED || !s->handshakeSession()) return false;
    // The destination is only stored, for the handshake to request later; the real connection goes
    // to the proxy server.
    s->SetPeerAddress(*address);
    s->set_state(kIoSS_CONNECTING);
    real = s->handshakeSession();
    // The proxy session may be closed once lock_ is released, so the real session is kept by a
    // reference, and host and port are copied.
    real->AddRef();
    host = s->proxy()->settings().host;
    port = s->proxy()->settings().port;
  }
  // The caller's timeout covers only this connection to the proxy server; the relay connection
  // uses kRelayConnectMs.
  const bool ok = real->Connect(host.c_str(), port, timeoutMs, 0);
  real->Release();
  if (!ok) {
    CritScope cs(&lock_);
    // The session may have gone or failed while the lock was free, so it is looked up again, and
    // only a state that is still connecting is taken back.
    IoEProxySession* s = LookupProxyLocked(idSession);
    if (s && s->state() == kIoSS_CONNECTING) s->set_state(kIoSS_CLOSED);
  }
  return ok;
}

bool IoEProxySessionManager::SafeSend(uint32_t idSession, OutBuffer* buffer) {
  CritScope cs(&lock_);
  IoEProxySession* s = LookupProxyLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED || !s->data()) return false;
  // The bytes go out unchanged, since after the handshake the proxy relays the stream as it is.
  return s->data()->SendBuffer(buffer);
}

bool IoEProxySessionManager::SafeSendTo(uint32_t idSession, const sockaddr_storage* destination,
                                        OutBuffer* buffer) {
  if (!buffer || buffer->GetSize() > kSocks5MaxDatagram) return false;
  CritScope cs(&lock_);
  IoEProxySession* s = LookupProxyLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED || !s->data()) return false;
  sockaddr_storage to{};
  if (destination) {
    to = *destination;
  } else if (s->GetPeerAddress().ToSockAddrStorage(&to) == 0) {
    return false;
  }
  std::vector<std::uint8_t> datagram;
  // The SOCKS5 header must precede the payload in the same datagram, so the payload is copied into
  // a new buffer. 100 bytes to an IPv4 destination leave as 110.
  if (!BuildSocks5UdpDatagram(to, buffer->GetData(), buffer->GetSize(), &datagram)) return false;
  OutBufferRef wrapped(OutBuffer::CreateFromData(datagram.data(), static_cast<int>(datagram.size())));
  // The data session is connected to the relay: no destination of its own.
  const bool sent = s->data()->SendToBuffer(nullptr, wrapped.get());
  s->set_lastSendTime(Now());
  return sent;
}

bool IoEProxySessionManager::SafePostReceive(uint32_t idSession, int count) {
  IoSession* data = nullptr;
  {
    CritScope cs(&lock_);
    IoEProxySession* s = LookupProxyLocked(idSession);
    if (!s || s->state() != kIoSS_ESTABLISHED || !s->data()) return false;
    data = s->data();
    // Keeps the data session valid if the proxy session is closed between the release of lock_ and
    // the call below.
    data->AddRef();
  }
  // Outside the lock: the user may ask from inside a delivery of the data session.
  const bool ok = data->PostReceive(count);
  data->Release();
  return ok;
}

bool IoEProxySessionManager::SafeGetUnSendNum(uint32_t idSession, int* out) {
  // Set first, so a refused call leaves 0 and not an old value.
  if (out) *out = 0;
  CritScope cs(&lock_);
  IoEProxySession* s = LookupProxyLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED || !s->data()) return false;
  return s->data()->GetUnSendNum(out);
}

}  // namespace duv
