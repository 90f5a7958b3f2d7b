/*
 * Carries TCP and UDP sessions over non-blocking sockets, driven by read and write readiness.
 * CreateIoSession opens UDP sockets at once, while a TCP session only stores its bind settings
 * until SafeListen or SafeConnect opens a socket. The subclass watches the sockets and calls
 * OnReadEvent and OnWriteEvent, which find the session again by its id. Session state, sockets and
 * send queue are handled under lock_, and the sink is called here only after lock_ has been left.
 */
#include "engine/io/io_event_driven_impl.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace duv {

namespace {

// The error the system gave, or 10054 when it gave none.
int ErrorOr10054(int error) { return error != 0 ? error : 10054; }

// The current flags are read first so that O_NONBLOCK is added without clearing the others.
bool SetNonBlocking(int s) {
  const int flags = fcntl(s, F_GETFL, 0);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Any family other than AF_INET6 is measured as IPv4, so callers pass only those two families.
socklen_t LengthOf(int family) {
  return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Wildcard address for one family; port 0 leaves the choice of port to the system at bind time.
sockaddr_storage AnyAddress(int family, uint16_t port) {
  sockaddr_storage st{};
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&st);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(port);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&st);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(port);
  }
  return st;
}

// One datagram socket bound to `local`; -1 when any step fails.
int OpenUdp(const sockaddr_storage& local, bool reusePort) {
  const int family = local.ss_family;
  const int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Set before bind, because the option has to be in place when the port is claimed. A failure to
  // set it is ignored and the bind decides.
  if (reusePort) {
    const int one = 1;
    (void)setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
  }
  if (family == AF_INET6) {
    // Dual stack means two sockets: keep the IPv6 one off the IPv4 port space.
    const int one = 1;
    (void)setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  }
  // A failure here closes the descriptor, so -1 never leaves an open socket behind.
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), LengthOf(family)) != 0 ||
      !SetNonBlocking(s)) {
    close(s);
    return -1;
  }
  return s;
}

// A listening stream socket on `local`; -1 when any step fails.
int OpenListener(const sockaddr* local, socklen_t length, int family, int type, int protocol,
                 int backlog) {
  const int s = socket(family, type | SOCK_CLOEXEC, protocol);
  if (s < 0) return -1;
  if (!SetNonBlocking(s)) {
    DUV_FLOG(LS_ERROR) << "ioctl error result=" << errno;
    close(s);
    return -1;
  }
  // Lets the listener bind again while old connections on the same port are still in TIME_WAIT.
  const int one = 1;
  (void)setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Keeps the IPv6 listener off IPv4, so that one listener per family can share the same port
  // number.
  if (family == AF_INET6) (void)setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  if (bind(s, local, length) != 0 || listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

// EINPROGRESS belongs here because a non-blocking connect reports it while the handshake is still
// running; SafeConnect uses the same test as the send and receive paths.
bool IoWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

int IoOpenNonBlocking(int family, int type, int protocol) {
  const int s = socket(family, type | SOCK_CLOEXEC, protocol);
  if (s < 0) return -1;
  if (!SetNonBlocking(s)) {
    // close may overwrite errno, and the caller is promised the error of the step that failed.
    const int e = errno;
    close(s);
    errno = e;
    return -1;
  }
  return s;
}

// Runs entirely under lock_, from starting the manager to adding the session to its table. Null
// means a wrong type, a failed start, no free id, or a UDP address that could not be used or
// bound.
IoSession* IoEEventDrivenSessionManager::CreateIoSession(
    IoESessionManager* /*creating*/, unsigned sessionType, const char* localIp,
    const unsigned short* ports, int portCount, int handler, IoSessionSink* sink,
    uint64_t settings) {
  if (sessionType != kIoST_UDP && sessionType != kIoST_TCP) {
    DUV_FLOG(LS_ERROR) << "sessionType != kIoST_UDP && sessionType != kIoST_TCP";
    return nullptr;
  }
  CritScope cs(&lock_);
  if (!InternalStart()) {
    DUV_FLOG(LS_ERROR) << "*******  InternalStart return false";
    return nullptr;
  }
  const uint32_t id = AllocSessionId(handler, sessionType);
  if (id == IO_INVALID_VALUE) return nullptr;
  const std::string ip = localIp ? localIp : "";
  // With settings 0x0000000200000001 the framing is 1, and the high word 2 has the reuse-port bit
  // set.
  const auto framing = static_cast<uint8_t>(settings & 0xFF);
  const bool reusePort = ((settings >> 32) & kOptionReusePort) != 0;
  // A null port array counts as no ports, so neither branch below reads through it.
  if (!ports) portCount = 0;

  IoEAsyncSocketSession* session = nullptr;
  if (sessionType == kIoST_TCP) {
    // No socket is opened for TCP yet, because the session may still become a listener or a
    // client. Address and ports are copied, since the caller's array need not outlive this call.
    auto* tcp = new RefCountImpl<IoETcpSession>(this, id, sink, framing);
    auto bind = std::make_unique<IoTcpBindSettings>();
    bind->localIp = ip;
    // Clamps the count to 0 through 50: 60 becomes 50 and -3 becomes 0.
    bind->portCount = portCount < 50 ? (portCount > 0 ? portCount : 0) : 50;
    for (int i = 0; i < bind->portCount; ++i) bind->ports[i] = ports[i];
    tcp->bindSettings = std::move(bind);
    session = tcp;
  } else {
    const uint16_t port = portCount > 0 ? ports[0] : 0;
    SocketAddress local(ip, port);
    int s4 = -1, s6 = -1;
    // A specific address gives one socket of its own family; an empty or wildcard address goes to
    // the branch that can open one socket per family.
    if (!ip.empty() && !local.IsAnyIP()) {
      sockaddr_storage st{};
      if (local.ToSockAddrStorage(&st) == 0) return nullptr;
      const int s = OpenUdp(st, reusePort);
      if (s < 0) return nullptr;
      (st.ss_family == AF_INET ? s4 : s6) = s;
    } else {
      // Family 0 means unspecified and tries both. One success is enough, so a host without IPv6
      // still gets a session on its IPv4 socket.
      const int family = local.ipaddr().family();
      if (family == 0 || family == AF_INET) s4 = OpenUdp(AnyAddress(AF_INET, port), reusePort);
      if (family == 0 || family == AF_INET6) s6 = OpenUdp(AnyAddress(AF_INET6, port), reusePort);
      if (s4 < 0 && s6 < 0) return nullptr;
    }
    auto* udp = new RefCountImpl<IoEUdpSession>(this, id, sink, framing);
    udp->set_socket4(s4);
    udp->set_socket6(s6);
    // UDP is registered here because its sockets already exist. TCP sessions are registered once
    // SafeListen, SafeConnect or OnAccept has given them a socket.
    RegisterSession(udp);
    session = udp;
  }
  AddSessionLocked(session);
  // The returned pointer carries its own reference, taken while lock_ is still held.
  session->AddRef();
  return session;
}

bool IoEEventDrivenSessionManager::SafeListen(uint32_t idSession, int backlog) {
  // Types are compared by number, so this relies on kIoST_TCP not being above kIoST_UDP.
  if (GETIOSESSIONTYPE(idSession) > kIoST_UDP) return false;
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) {
    DUV_FLOG(LS_ERROR) << "!LookupItem(idSession, ioas)";
    return false;
  }
  if (s->state() != kIoSS_CLOSED) {
    DUV_FLOG(LS_WARNING) << "ioas->GetState() != kIoSS_CLOSED";
    return false;
  }
  // UDP has nothing to listen for, so backlog is unused and the session goes straight to
  // established. The armed flags must agree with the read interest, because OnDatagramRead ignores
  // events on a side that is not armed.
  if (auto* udp = static_cast<IoEUdpSession*>(s->QueryKind(kIoKindUdp))) {
    udp->armed4 = true;
    udp->armed6 = true;
    udp->set_state(kIoSS_ESTABLISHED);
    if (udp->socket4() >= 0) EnableRead(udp, AF_INET);
    if (udp->socket6() >= 0) EnableRead(udp, AF_INET6);
    udp->set_lastRecvTime(Now());
    udp->set_lastSendTime(Now());
    return true;
  }
  auto* tcp = static_cast<IoETcpSession*>(s->QueryKind(kIoKindTcp));
  if (!tcp || !tcp->bindSettings) return false;
  // Taking the settings uses them up: from here on, a later SafeListen or SafeConnect on this
  // session returns false, whether or not this call succeeds.
  const std::unique_ptr<IoTcpBindSettings> bind = std::move(tcp->bindSettings);
  const uint16_t port = bind->portCount > 0 ? bind->ports[0] : 0;
  SocketAddress local(bind->localIp, port);
  int s4 = -1, s6 = -1;
  if (!bind->localIp.empty() && !local.IsAnyIP()) {
    sockaddr_storage st{};
    if (local.ToSockAddrStorage(&st) == 0) return false;
    const int l = OpenListener(reinterpret_cast<sockaddr*>(&st), LengthOf(st.ss_family),
                               st.ss_family, SOCK_STREAM, 0, backlog);
    if (l < 0) return false;
    (st.ss_family == AF_INET ? s4 : s6) = l;
  } else {
    // With no host name and AI_PASSIVE, getaddrinfo returns the wildcard addresses to listen on,
    // with the port already filled in.
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    if (getaddrinfo(nullptr, std::to_string(port).c_str(), &hints, &results) != 0) return false;
    const int wanted = local.ipaddr().family();
    for (addrinfo* r = results; r; r = r->ai_next) {
      if (r->ai_family != AF_INET && r->ai_family != AF_INET6) continue;
      if (wanted != 0 && wanted != r->ai_family) continue;
      // Each family keeps its first listener that opens. A failed attempt leaves the slot at -1,
      // so a later result of the same family is still tried.
      int& slot = r->ai_family == AF_INET ? s4 : s6;
      if (slot >= 0) continue;
      slot = OpenListener(r->ai_addr, r->ai_addrlen, r->ai_family, r->ai_socktype,
                          r->ai_protocol, backlog);
    }
    freeaddrinfo(results);
    if (s4 < 0 && s6 < 0) return false;
  }
  // RegisterSession and EnableRead receive the session but no descriptor, so the sockets are
  // stored on it first.
  tcp->set_state(kIoSS_LISTENING);
  tcp->set_socket4(s4);
  tcp->set_socket6(s6);
  RegisterSession(tcp);
  if (s4 >= 0) EnableRead(tcp, AF_INET);
  if (s6 >= 0) EnableRead(tcp, AF_INET6);
  tcp->set_lastRecvTime(Now());
  tcp->set_lastSendTime(Now());
  return true;
}

bool IoEEventDrivenSessionManager::SafeConnect(uint32_t idSession, const SocketAddress* address,
                                               unsigned timeoutMs) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) {
    DUV_FLOG(LS_ERROR) << "IoEEventDrivenSessionManager::SafeConnect !LookupItem(idSession, ioas)";
    return false;
  }
  if (s->state() != kIoSS_CLOSED) {
    DUV_FLOG(LS_WARNING)
        << "IoEEventDrivenSessionManager::SafeConnect ioas->State() != kIoSS_CLOSED";
    return false;
  }
  // No system call is made for UDP. The address becomes the default destination that SafeSendTo
  // uses when it is given none; a null address leaves an earlier peer in place. The report comes
  // later through ReportConnectAsync.
  if (auto* udp = static_cast<IoEUdpSession*>(s->QueryKind(kIoKindUdp))) {
    if (address) udp->peer = std::make_unique<SocketAddress>(*address);
    udp->set_state(kIoSS_CONNECTING);
    ReportConnectAsync(idSession);
    return true;
  }
  auto* tcp = static_cast<IoETcpSession*>(s->QueryKind(kIoKindTcp));
  if (!tcp) return true;
  if (!tcp->bindSettings) return false;
  tcp->bindSettings.reset();  // a TCP session connects or listens once
  sockaddr_storage st{};
  if (!address || address->ToSockAddrStorage(&st) == 0) return false;
  const int sock = socket(st.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  if (!SetNonBlocking(sock)) {
    DUV_FLOG(LS_ERROR) << "ioctl error result=" << errno;
    close(sock);
    DUV_FLOG(LS_ERROR) << "IoEEventDrivenSessionManager::SafeConnect ioctlsocket ERROR";
    return false;
  }
  // A non-blocking connect normally returns at once with EINPROGRESS, which counts as success
  // here; other errors end the attempt.
  if (connect(sock, reinterpret_cast<sockaddr*>(&st), LengthOf(st.ss_family)) != 0 &&
      !IoWouldBlock(errno)) {
    close(sock);
    DUV_FLOG(LS_ERROR) << "IoEEventDrivenSessionManager::SafeConnect connect ERROR";
    return false;
  }
  // The outcome is always reported by the write event, also when connect
  // succeeded at once.
  (st.ss_family == AF_INET ? tcp->set_socket4(sock) : tcp->set_socket6(sock));
  tcp->set_state(kIoSS_CONNECTING);
  RegisterSession(tcp);
  if (tcp->socket4() >= 0) EnableConnectEvents(tcp, AF_INET);
  if (tcp->socket6() >= 0) EnableConnectEvents(tcp, AF_INET6);
  // A timeout of 0 sets no timer. Otherwise OnWriteEvent kills the timer as soon as the outcome of
  // the connect is known.
  if (timeoutMs != 0) SetTimerLocked(tcp, kIoTimerConnect, timeoutMs, timeoutMs, true, nullptr);
  return true;
}

// Tries to send at once and queues whatever the socket does not take. True means that the bytes
// were sent or queued, not that the peer has them.
bool IoEEventDrivenSessionManager::SafeSend(uint32_t idSession, OutBuffer* buffer) {
  if (!buffer || !buffer->GetData() || GETIOSESSIONTYPE(idSession) != kIoST_TCP ||
      buffer->GetSize() <= 0) {
    return false;
  }
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED) return false;
  auto* tcp = static_cast<IoETcpSession*>(s->QueryKind(kIoKindTcp));
  if (!tcp) return false;
  buffer->SetSessionId(static_cast<int>(idSession));
  // Writing need not be enabled in this case: the paths in this file that leave data queued have
  // already done so.
  if (tcp->QueuedCount() > 0) {
    // Bytes go out in order behind what is queued.
    tcp->AppendSendBuffer(OutBuffer::Share(buffer));
    return true;
  }
  const int sock = tcp->socket4() >= 0 ? tcp->socket4() : tcp->socket6();
  if (sock < 0) return false;
  const int family = tcp->FamilyOf(sock);
  const ssize_t n = send(sock, buffer->GetData(), static_cast<size_t>(buffer->GetSize()),
                         MSG_NOSIGNAL);
  if (n < 0) {
    const int e = errno;
    if (IoWouldBlock(e)) {
      tcp->AppendSendBuffer(OutBuffer::Share(buffer));
      EnableWrite(tcp, family);
      return true;
    }
    DUV_FLOG(LS_ERROR) << "Send Data Error=" << e << " len=" << buffer->GetSize();
    // Reported asynchronously because lock_ is held here and the sink must be called without it.
    ReportErrorAsync(idSession, ErrorOr10054(e));
    return false;
  }
  if (n > 0) TraceSend(tcp, buffer->GetData(), static_cast<int>(n));
  // Only the unsent end is copied and queued: with 1000 bytes and 600 taken, the tail holds 400
  // bytes starting at offset 600.
  if (n < buffer->GetSize()) {
    const int rest = buffer->GetSize() - static_cast<int>(n);
    OutBuffer* tail = OutBuffer::Create(rest);
    std::memcpy(tail->GetData(), buffer->GetData() + n, static_cast<size_t>(rest));
    tail->SetSessionId(static_cast<int>(idSession));
    tcp->AppendSendBuffer(tail);
  }
  // The write event that follows reports Send, so every direct send ends in one.
  EnableWrite(tcp, family);
  tcp->set_lastSendTime(Now());
  return true;
}

bool IoEEventDrivenSessionManager::SafeSendStream(uint32_t, OutBuffer*) { return false; }

bool IoEEventDrivenSessionManager::SafeSendTo(uint32_t idSession,
                                              const sockaddr_storage* destination,
                                              OutBuffer* buffer) {
  if (!buffer || !buffer->GetData() || GETIOSESSIONTYPE(idSession) != kIoST_UDP ||
      buffer->GetSize() <= 0) {
    return false;
  }
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED) return false;
  auto* udp = static_cast<IoEUdpSession*>(s->QueryKind(kIoKindUdp));
  if (!udp) return false;
  sockaddr_storage to{};
  // An explicit destination wins over the peer stored by SafeConnect; with neither, the send
  // fails.
  if (destination) {
    to = *destination;
  } else {
    if (!udp->peer || udp->peer->ToSockAddrStorage(&to) == 0) return false;
  }
  int sock = -1;
  // The socket must match the destination's family, so a session with only an IPv4 socket returns
  // false for an IPv6 destination.
  if (to.ss_family == AF_INET6) {
    sock = udp->socket6();
  } else if (to.ss_family == AF_INET) {
    sock = udp->socket4();
  }
  if (sock < 0) return false;
  buffer->SetSessionId(static_cast<int>(idSession));
  // One attempt: a datagram the socket does not take at once is lost.
  const ssize_t n = sendto(sock, buffer->GetData(), static_cast<size_t>(buffer->GetSize()),
                           MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                           LengthOf(to.ss_family));
  if (n > 0) {
    udp->set_lastSendTime(Now());
    TraceSend(udp, buffer->GetData(), static_cast<int>(n));
  }
  // True says that the system accepted the datagram, not that it arrived.
  return n >= 0;
}

// The meaning of count depends on the session type. For UDP it is a switch: 1 or more arms reading
// on each open socket, less disarms it. For TCP it is the length wanted by the next delivery and
// must be positive.
bool IoEEventDrivenSessionManager::SafePostReceive(uint32_t idSession, int count) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED) return false;
  if (auto* udp = static_cast<IoEUdpSession*>(s->QueryKind(kIoKindUdp))) {
    struct Side {
      int socket;
      // A reference, so that the assignments in the loop reach the session's own flag and not the
      // copied Side.
      bool& armed;
      int family;
    };
    for (Side side : {Side{udp->socket4(), udp->armed4, AF_INET},
                      Side{udp->socket6(), udp->armed6, AF_INET6}}) {
      if (side.socket < 0) continue;
      if (count >= 1 && !side.armed) {
        EnableRead(udp, side.family);
        side.armed = true;
      } else if (count < 1 && side.armed) {
        DisableRead(udp, side.family);
        side.armed = false;
      }
    }
    return true;
  }
  auto* tcp = static_cast<IoETcpSession*>(s->QueryKind(kIoKindTcp));
  // One TCP request at a time: a second is refused while wanted is still set.
  if (!tcp || tcp->wanted > 0 || count <= 0) return false;
  tcp->wanted = count;
  if (tcp->inCallback) return true;  // the running delivery sees the new length
  // These bytes have already left the socket, so no read event may follow for them; the delivery
  // is scheduled instead. With 300 held and 200 asked for, nothing more needs to be read.
  if (tcp->length >= count) {
    ScheduleDelivery(tcp);
    return true;
  }
  if (tcp->socket4() >= 0) {
    EnableRead(tcp, AF_INET);
  } else if (tcp->socket6() >= 0) {
    EnableRead(tcp, AF_INET6);
  } else {
    return false;
  }
  return true;
}

bool IoEEventDrivenSessionManager::SafeGetUnSendNum(uint32_t idSession, int* out) {
  // Cleared first, so the caller reads 0 for an unknown session and for UDP, which has no send
  // queue here.
  if (out) *out = 0;
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  if (auto* tcp = static_cast<IoETcpSession*>(s->QueryKind(kIoKindTcp))) {
    if (out) *out = tcp->QueuedCount();
  }
  return true;
}

// The id is looked up again because the session may have gone or changed state since the event was
// raised. The lock is entered by hand because the handlers leave it themselves before calling the
// sink; each of their paths must leave it exactly once.
void IoEEventDrivenSessionManager::OnReadEvent(int socket, uint32_t idSession) {
  lock_.Enter();
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s || (s->state() != kIoSS_LISTENING && s->state() != kIoSS_ESTABLISHED)) {
    lock_.Leave();
    return;
  }
  if (auto* tcp = static_cast<IoETcpSession*>(s->QueryKind(kIoKindTcp))) {
    if (tcp->state() == kIoSS_LISTENING) {
      OnAccept(tcp, socket);  // leaves the lock
    } else {
      OnStreamRead(tcp, socket, idSession);  // leaves the lock
    }
    return;
  }
  if (auto* udp = static_cast<IoEUdpSession*>(s->QueryKind(kIoKindUdp))) {
    OnDatagramRead(udp, socket);  // leaves the lock
    return;
  }
  lock_.Leave();
}

void IoEEventDrivenSessionManager::OnAccept(IoETcpSession* listener, int socket) {
  sockaddr_storage peer{};
  socklen_t len = sizeof(peer);
  // Takes one connection per event. The flags are given here because on Linux an accepted socket
  // does not inherit non-blocking mode from its listener.
  const int a = accept4(socket, reinterpret_cast<sockaddr*>(&peer), &len,
                        SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (a < 0) {
    lock_.Leave();
    return;
  }
  const uint32_t id = AllocSessionId(static_cast<int>(GETIOSESSIONHANDLER(listener->GetId())),
                                     kIoST_TCP);
  // Without an id the connection cannot be tracked, so it is closed and the sink hears nothing of
  // it.
  if (id == IO_INVALID_VALUE) {
    close(a);
    lock_.Leave();
    return;
  }
  // The new session takes over the listener's handler, sink and framing.
  auto* session = new RefCountImpl<IoETcpSession>(this, id, listener->sink(),
                                                  listener->GetFraming());
  (peer.ss_family == AF_INET ? session->set_socket4(a) : session->set_socket6(a));
  session->AddRef();  // the receiver of the accept report holds this one
  SocketAddress localAddress;
  shared()->GetLocalAddress(a, &localAddress);
  sockaddr_storage local{};
  localAddress.ToSockAddrStorage(&local);
  // The connection is already complete, so the connecting state is skipped. Reading is not enabled
  // here; SafePostReceive turns it on.
  session->set_state(kIoSS_ESTABLISHED);
  session->set_lastRecvTime(Now());
  session->set_lastSendTime(Now());
  RegisterSession(session);
  AddSessionLocked(session);
  // Fetched under lock_, then called without it so that the sink can call back into the manager.
  IoSessionSink* sink = session->sink();
  lock_.Leave();
  sink->Accept(0, session, &local, &peer);
}

void IoEEventDrivenSessionManager::OnStreamRead(IoETcpSession* session, int socket,
                                                uint32_t idSession) {
  const int family = session->FamilyOf(socket);
  // Read interest stays off until this chunk has been delivered, so a second event cannot overtake
  // it and break the byte order.
  DisableRead(session, family);
  // The socket is non-blocking, so the read is short; it runs under the manager's lock
  // because a close from another thread takes the same lock, and the number must not be
  // closed (and handed to a new socket) in the middle of the read.
  unsigned char buf[kReceiveChunk];
  const ssize_t n = recv(socket, buf, sizeof(buf), 0);
  const int e = n < 0 ? errno : 0;
  lock_.Leave();
  // A result of 0 means that the peer closed its side. There is no errno then, so the sink gets
  // 10054; a real receive error is passed on as it is.
  if (n == 0 || (n < 0 && !IoWouldBlock(e))) {
    DUV_FLOG(LS_ERROR) << "Recv Data Error=" << e;
    IoESessionImpl* s = nullptr;
    {
      CritScope cs(&lock_);
      // The lock was left after the read, so the session may have been removed meanwhile and has
      // to be found again. The reference taken below keeps it alive for the sink call.
      s = LookupLocked(idSession);
      if (!s) return;
      s->set_state(kIoSS_CLOSED);
      s->AddRef();
    }
    const int error = ErrorOr10054(e);
    CallOutside(s, [s, error] { s->sink()->Error(error, s); });
    return;
  }
  // Would-block skips the delivery and goes on to enable reading again. When DeliverReceive
  // returns false, this handler leaves reading off.
  if (n > 0 && !DeliverReceive(idSession, true, buf, static_cast<int>(n), 1)) return;
  CritScope cs(&lock_);
  // Looked up once more because the session may have been closed during the delivery; only an
  // established one is watched again.
  if (auto* again = static_cast<IoEAsyncSocketSession*>(LookupLocked(idSession))) {
    if (again->state() == kIoSS_ESTABLISHED) EnableRead(again, family);
  }
}

ssize_t IoEEventDrivenSessionManager::TakeDatagram(int socket, uint32_t /*idSession*/,
                                                   unsigned char* buf, size_t size,
                                                   sockaddr_storage* from,
                                                   unsigned char** bytes, int* error) {
  // recvfrom reads this as the room available and overwrites it with the address length, so it is
  // set afresh on each call.
  socklen_t len = sizeof(*from);
  // MSG_TRUNC makes the result the datagram's full length, so one longer than the
  // buffer is seen and dropped instead of being delivered cut short.
  const ssize_t n = recvfrom(socket, buf, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(from), &len);
  *error = n < 0 ? errno : 0;
  *bytes = buf;
  return n;
}

void IoEEventDrivenSessionManager::OnDatagramRead(IoEUdpSession* udp, int socket) {
  const int family = udp->FamilyOf(socket);
  // A reference, so that clearing it below changes the flag that SafePostReceive checks.
  bool& armed = family == AF_INET ? udp->armed4 : udp->armed6;
  // Withdrawn from another thread after the watching thread took the interest: the
  // datagram waits for the next receive.
  if (!armed) {
    lock_.Leave();
    return;
  }
  unsigned char buf[kReceiveChunk];
  unsigned char* bytes = buf;
  sockaddr_storage from{};
  int e = 0;
  const ssize_t n = TakeDatagram(socket, udp->GetId(), buf, sizeof(buf), &from, &bytes, &e);
  // Nothing was there to read; the side stays armed and waits for the next event.
  if (n < 0 && IoWouldBlock(e)) {
    lock_.Leave();
    return;
  }
  // A 5000-byte datagram reports 5000 against the 4096-byte buffer and is dropped. The side stays
  // armed, so the next datagram is still received.
  if (n > static_cast<ssize_t>(sizeof(buf))) {
    DUV_FLOG(LS_WARNING) << "Dropped datagram of " << n << " bytes, longer than "
                         << sizeof(buf);
    lock_.Leave();
    return;
  }
  // One datagram per arming: the side is disarmed before the sink is called, and SafePostReceive
  // with a count of at least 1 arms it again.
  armed = false;
  DisableRead(udp, family);
  // Taken before the lock is left, so that the session outlives a close from another thread during
  // the sink call.
  udp->AddRef();
  if (n < 0) {
    udp->set_state(kIoSS_CLOSED);
    lock_.Leave();
    const int error = ErrorOr10054(e);
    CallOutside(udp, [udp, error] { udp->sink()->Error(error, udp); });
    return;
  }
  // A zero-length datagram is a datagram like any other.
  if (n > 0) TraceReceive(udp, bytes, static_cast<int>(n));
  udp->set_lastRecvTime(Now());
  lock_.Leave();
  // The lambda points at the address and receive buffer in this stack frame, so it must have run
  // before this function returns.
  CallOutside(udp, [udp, bytes, n, &from] {
    udp->sink()->ReceiveFrom(0, udp, bytes, static_cast<int>(n), &from);
  });
}

// Serves two purposes: in the connecting state it finishes the connect, and in the established
// state it sends what is queued.
void IoEEventDrivenSessionManager::OnWriteEvent(int socket, uint32_t idSession) {
  lock_.Enter();
  IoESessionImpl* s = LookupLocked(idSession);
  auto* tcp = s ? static_cast<IoETcpSession*>(s->QueryKind(kIoKindTcp)) : nullptr;
  if (!tcp) {
    lock_.Leave();
    return;
  }
  const int family = tcp->FamilyOf(socket);
  if (tcp->state() == kIoSS_CONNECTING) {
    KillTimerLocked(idSession, kIoTimerConnect);
    int soError = 0;
    socklen_t len = sizeof(soError);
    // The event comes for success and failure alike, and SO_ERROR tells which. If the query itself
    // fails, its errno becomes the result.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError == 0) {
      tcp->set_state(kIoSS_ESTABLISHED);
      tcp->set_lastRecvTime(Now());
      tcp->set_lastSendTime(Now());
    } else {
      tcp->set_state(kIoSS_CLOSED);
    }
    DisableConnectEvents(tcp, family);
    tcp->AddRef();
    lock_.Leave();
    // A failed connect is also reported through Connect, with a nonzero code, and not through
    // Error.
    CallOutside(tcp, [tcp, soError] { tcp->sink()->Connect(soError, tcp); });
    return;
  }
  if (tcp->state() != kIoSS_ESTABLISHED) {
    lock_.Leave();
    return;
  }
  // Switched off first and on again only if data remains; an idle socket is nearly always writable
  // and would keep raising events.
  DisableWrite(tcp, family);
  int failure = 0;
  bool failed = false;
  // The buffer is taken off the queue, so each way out of the loop body must either push it back
  // or release it.
  while (OutBuffer* b = tcp->GetWaitSendBuffer()) {
    const ssize_t n =
        send(socket, b->GetData(), static_cast<size_t>(b->GetSize()), MSG_NOSIGNAL);
    if (n < 0) {
      const int e = errno;
      if (IoWouldBlock(e)) {
        // Goes back to the front, because later buffers must not pass it.
        tcp->PushFrontSendBuffer(b);
        EnableWrite(tcp, family);
        break;
      }
      DUV_FLOG(LS_ERROR) << "OnWriteEvent Data Error=" << e;
      tcp->set_state(kIoSS_CLOSED);
      b->Release();
      failure = e;
      failed = true;
      break;
    }
    if (n > 0) TraceSend(tcp, b->GetData(), static_cast<int>(n));
    tcp->set_lastSendTime(Now());
    // With 1000 bytes and 300 taken, a 700-byte tail goes to the front of the queue and the old
    // buffer is released.
    if (n < b->GetSize()) {
      const int rest = b->GetSize() - static_cast<int>(n);
      OutBuffer* tail = OutBuffer::Create(rest);
      std::memcpy(tail->GetData(), b->GetData() + n, static_cast<size_t>(rest));
      tail->SetSessionId(static_cast<int>(idSession));
      tcp->PushFrontSendBuffer(tail);
      EnableWrite(tcp, family);
      b->Release();
      break;
    }
    b->Release();
  }
  // Read under lock_; the count passed to Send is a snapshot that other threads may have changed
  // by then.
  const int queued = tcp->QueuedCount();
  tcp->AddRef();
  lock_.Leave();
  // The sink gets either Error or Send for one event, never both. Send is also reported when the
  // queue was empty, which is how a direct send from SafeSend gets its report.
  if (failed) {
    const int error = ErrorOr10054(failure);
    CallOutside(tcp, [tcp, error] { tcp->sink()->Error(error, tcp); });
  } else {
    CallOutside(tcp, [tcp, queued] { tcp->sink()->Send(0, tcp, queued); });
  }
}

}  // namespace duv
