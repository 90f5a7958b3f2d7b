/*
 * Runs engine sessions over emulated sockets by posting requests to a completion port and turning
 * their completions into sink callbacks. The Safe calls check the session's state under lock_,
 * post a request buffer carrying the session id and an operation code, and return; the worker in
 * Run later dequeues it and picks the handler by that code. Handlers look the session up again by
 * id, since it may have closed in between. A request whose posting failed stays with the code that
 * tried; a posted one comes back to the worker, which releases it or posts it again.
 */
#include "engine/io/faketcp/io_faketcp_session_manager.h"

#include <cstring>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_refcount.h"

namespace duv {

namespace {

// Sockets are registered under their own handle as key, so this value marks packets that belong to
// no socket, such as the quit packet of Stop.
constexpr uint32_t kNoKey = 0xFFFFFFFFu;

bool FakeTcpSubtype(uint32_t type) {
  return type == kIoST_FakeTcpRudp || type == kIoST_FakeTcpSGRudp ||
         type == kIoST_FakeTcpPseudoTcp;
}

void RefuseConnect(const char* text) {
  DUV_LOG(LS_INFO) << "SafeConnect: " << text;
}

}  // namespace

OutBuffer* NewFakeTcpRequest(int size, uint32_t idSession, int operation) {
  OutBuffer* b = OutBuffer::Create(size);
  std::memset(b->GetData(), 0, static_cast<size_t>(size));
  b->SetSessionId(static_cast<int>(idSession));
  b->Context()->operation = operation;
  // The completion returns only the context; this back pointer is how Run finds the buffer to
  // release.
  b->Context()->owner = b;
  return b;
}

IoEFakeTcpSessionManager::IoEFakeTcpSessionManager(IoESharedServices* shared)
    : IoESessionManager(shared) {
  iosmtype_ = 2;
}

// Repeating a Stop that already ran is harmless, because Stop returns at once when the manager is
// not running.
IoEFakeTcpSessionManager::~IoEFakeTcpSessionManager() { IoEFakeTcpSessionManager::Stop(); }

// Does nothing when already running. CreateIoSession calls it with lock_ held, which keeps two
// first sessions from both starting the port and worker. Each failed step undoes the earlier ones,
// so the next session created can try again.
bool IoEFakeTcpSessionManager::EnsureStarted() {
  if (!shared()->IsInitialized()) return false;
  if (IsRunning()) return true;
  InitTable(kTableSize);
  fakeTcpStartup(shared());
  port_ = createIoCompletionPort(kFakeTcpInvalidSocket, nullptr, kNoKey, 1);
  if (!port_) {
    fakeTcpCleanup(shared());
    return false;
  }
  // The port must exist before this, since the worker reads port_ without the lock. The 0 is the
  // thread's user data, which Run uses as its queue index.
  if (!workers_.AddThread(this, kWorkerTag, 0, "RudpManager_TT_IO_WORK")) {
    closeIoCompletionPort(port_);
    port_ = nullptr;
    fakeTcpCleanup(shared());
    return false;
  }
  set_running(true);
  return true;
}

// Works in three steps: close the sessions under lock_, join the worker without it, then clear
// port_ under it again. Joining with lock_ held would deadlock, because the completion handlers
// take that lock. A second call finds the running flag cleared and returns.
void IoEFakeTcpSessionManager::Stop() {
  IoECompletionPort* port = nullptr;
  {
    CritScope cs(&lock_);
    if (!IsRunning()) return;
    set_running(false);
    CloseAllSessions();
    port = port_;
  }
  if (!port) return;
  // The quit completion first fails what the transports still hold for this port.
  for (int i = workers_.Count(kWorkerTag) - 1; i >= 0; --i)
    postQueuedCompletionStatus(port, 0, kNoKey, nullptr, i);
  // The port may be closed only after this join, since until then the worker still waits on it.
  workers_.StopAll();
  {
    CritScope cs(&lock_);
    port_ = nullptr;
  }
  closeIoCompletionPort(port);
  fakeTcpCleanup(shared());
}

IoSession* IoEFakeTcpSessionManager::CreateIoSession(IoESessionManager*, unsigned sessionType,
                                                     const char* localIp,
                                                     const unsigned short* ports,
                                                     int portCount, int handler,
                                                     IoSessionSink* sink, uint64_t settings) {
  if (!FakeTcpSubtype(sessionType)) return nullptr;
  CritScope cs(&lock_);
  if (!EnsureStarted()) return nullptr;
  // A missing port array counts as no ports, so the loops below never read it and an SG-RUDP
  // session is refused for lack of a channel.
  if (!ports || portCount < 0) portCount = 0;
  int socket = kFakeTcpInvalidSocket;
  if (sessionType == kIoST_FakeTcpRudp) {
    socket = fakeTcpSocket(kFakeTcpRudp);
  } else if (sessionType == kIoST_FakeTcpPseudoTcp) {
    socket = fakeTcpSocket(kFakeTcpPseudoTcp);
  } else {
    // SG-RUDP: the last port given is the channel, not a port to bind.
    if (portCount < 1) return nullptr;
    // With ports {5000, 5001, 7} and a count of 3, the channel is 7 and the count drops to 2,
    // leaving 5000 and 5001 to bind.
    socket = fakeTcpSGSocket(ports[portCount - 1]);
    --portCount;
  }
  if (socket == kFakeTcpInvalidSocket) return nullptr;
  const uint32_t id = AllocSessionId(handler, sessionType);
  // No session owns the socket yet, so it has to be closed here.
  if (id == IO_INVALID_VALUE) {
    fakeTcpCloseSocket(socket, true);
    return nullptr;
  }
  auto* session = new RefCountImpl<IoEFakeTcpSession>(
      this, id, sink, static_cast<uint8_t>(settings & 0xFF), socket);
  auto bind = std::make_unique<IoTcpBindSettings>();
  bind->localIp = localIp ? localIp : "";
  // Ports beyond the limit are dropped silently: 60 given ports leave the first 50 in the
  // settings.
  bind->portCount = portCount < IoEFakeTcpSession::kMaxBindPorts ? portCount
                                                                  : IoEFakeTcpSession::kMaxBindPorts;
  for (int i = 0; i < bind->portCount; ++i) bind->ports[i] = ports[i];
  session->bindSettings = std::move(bind);
  AddSessionLocked(session);
  session->AddRef();  // the caller's
  return session;
}

void IoEFakeTcpSessionManager::CheckSessions(int networkStatus) {
  IoESessionManager::CheckSessions(networkStatus);
  fakeTcpCheckSockets(networkStatus);
}

bool IoEFakeTcpSessionManager::OwnSubtype(uint32_t type) const { return FakeTcpSubtype(type); }

bool IoEFakeTcpSessionManager::QueuedSend(IoEFakeTcpSession*, OutBuffer* buffer) {
  return (buffer->Context()->sendFlags & kIoSendQueued) != 0;
}

// Needs lock_ held. The subtype is part of the id, so a foreign id is turned away before the table
// is searched. The result carries no added reference and must not be used after lock_ is released
// without one.
IoEFakeTcpSession* IoEFakeTcpSessionManager::LookupFakeLocked(uint32_t idSession) {
  if (!OwnSubtype(GETIOSESSIONTYPE(idSession))) return nullptr;
  IoESessionImpl* s = LookupLocked(idSession);
  return s ? static_cast<IoEFakeTcpSession*>(s->QueryKind(kIoKindFakeTcp)) : nullptr;
}

// Binds, listens, joins the port and posts the accepts, all under one hold of lock_. An accept
// that completes early therefore waits in its handler until the listening state is set.
bool IoEFakeTcpSessionManager::SafeListen(uint32_t idSession, int accepts) {
  CritScope cs(&lock_);
  IoEFakeTcpSession* s = LookupFakeLocked(idSession);
  if (!s || s->state() != kIoSS_CLOSED || !s->bindSettings || !port_) return false;
  // Taking the settings makes this a one-time step: a later listen or connect finds none and is
  // refused, even if this attempt fails further down.
  std::unique_ptr<IoTcpBindSettings> bind = std::move(s->bindSettings);
  const int socket = s->socket();
  if (fakeTcpBindMultiPort(socket, bind->localIp.c_str(), bind->ports, bind->portCount) == -1) {
    s->CloseSocket(1);
    return false;
  }
  if (fakeTcpListen(socket, 0) == -1) return false;
  // The socket doubles as the completion key, which is how OnAccepted knows the listening socket
  // to arm again.
  if (!createIoCompletionPort(socket, port_, static_cast<uint32_t>(socket), 0)) return false;
  // With accepts at 3, three requests wait at once. Each is posted again after it completes, so
  // the listener keeps that depth without further calls.
  for (int i = 0; i < accepts; ++i) {
    OutBuffer* request = NewFakeTcpRequest(kRequestSize, idSession, kOpAccept);
    if (!PostAccept(socket, request)) {
      request->Release();
      return false;
    }
  }
  s->set_lastRecvTime(Now());
  s->set_lastSendTime(Now());
  s->set_state(kIoSS_LISTENING);
  return true;
}

// The accepting socket is made beforehand, of the listener's own type, and travels in the request.
// On failure the request stays with the caller, who must release it; on success it comes back
// through a completion.
bool IoEFakeTcpSessionManager::PostAccept(int listenSocket, OutBuffer* request) {
  const int fresh = fakeTcpSocket(fakeTcpSocketType(listenSocket));
  if (fresh == kFakeTcpInvalidSocket) return false;
  _PER_IO_CONTEXT* ctx = request->Context();
  ctx->operation = kOpAccept;
  ctx->acceptSocket = fresh;
  uint32_t bytes = 0;
  if (!fakeTcpAcceptEx(listenSocket, fresh, &bytes, ctx)) {
    fakeTcpCloseSocket(fresh, true);
    ctx->acceptSocket = kFakeTcpInvalidSocket;
    return false;
  }
  return true;
}

// A false return means the connect was not started, and the log line names the step that refused
// it. After true, the outcome arrives later through the sink.
bool IoEFakeTcpSessionManager::SafeConnect(uint32_t idSession, const SocketAddress* address,
                                           unsigned timeoutMs) {
  if (!address) {
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect !addr");
    return false;
  }
  if (!FakeTcpSubtype(GETIOSESSIONTYPE(idSession))) {
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect type error");
    return false;
  }
  CritScope cs(&lock_);
  IoEFakeTcpSession* s = LookupFakeLocked(idSession);
  if (!s) {
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect !LookupItem(idSession, ioas)");
    return false;
  }
  if (s->state() != kIoSS_CLOSED) {
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect ioas->State() != kIoSS_CLOSED");
    return false;
  }
  if (!s->bindSettings) {
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect !addrmulitport");
    return false;
  }
  std::unique_ptr<IoTcpBindSettings> bind = std::move(s->bindSettings);
  const int socket = s->socket();
  if (fakeTcpBindMultiPort(socket, bind->localIp.c_str(), bind->ports, bind->portCount) == -1) {
    s->CloseSocket(1);
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect Bind ERROR");
    return false;
  }
  if (!port_ || !createIoCompletionPort(socket, port_, static_cast<uint32_t>(socket), 0)) {
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect createIoCompletionPort error");
    return false;
  }
  OutBuffer* request = NewFakeTcpRequest(kRequestSize, idSession, kOpConnect);
  // The context has no field of its own for the timeout, so it rides in the tag.
  request->Context()->tag = static_cast<int>(timeoutMs);
  if (!ExecConnectEx(socket, *address, request)) {
    request->Release();
    RefuseConnect("IoEFakeTcpSessionManager::SafeConnect !ExecConnectEx");
    return false;
  }
  // Setting the state after the request was posted is sound only because lock_ is still held:
  // OnConnected needs the same lock and drops a completion whose session is not connecting.
  s->set_state(kIoSS_CONNECTING);
  return true;
}

bool IoEFakeTcpSessionManager::ExecConnectEx(int socket, const SocketAddress& peer,
                                             OutBuffer* request) {
  request->Context()->operation = kOpConnect;
  if (fakeTcpConnectEx(socket, peer, 0, request->Context())) return true;
  DUV_LOG(LS_INFO) << "ExecConnectEx: IoEFakeTcpSessionManager::ExecConnectEx error";
  return false;
}

bool IoEFakeTcpSessionManager::SafeSend(uint32_t idSession, OutBuffer* buffer) {
  return SendOn(idSession, buffer, &fakeTcpSend);
}

// SG-RUDP sessions only. A buffer marked for queued sending goes out as a reliable
// message on its channel, like any queued send; the immediate path is one unreliable
// datagram on the channel.
bool IoEFakeTcpSessionManager::SafeSendStream(uint32_t idSession, OutBuffer* buffer) {
  if (GETIOSESSIONTYPE(idSession) != kIoST_FakeTcpSGRudp) return false;
  return SendOn(idSession, buffer, &fakeTcpSendOnChannel);
}

// Queued buffers go out one at a time through the overlapped send and are confirmed by the sink's
// Send callback. Other buffers go straight through `immediate`, whose result is the return value,
// with no completion from this path. Both need an established session and at least one byte.
bool IoEFakeTcpSessionManager::SendOn(uint32_t idSession, OutBuffer* buffer,
                                      int (*immediate)(int, OutBuffer*)) {
  if (!buffer || !buffer->GetData() || buffer->GetSize() < 1) return false;
  CritScope cs(&lock_);
  IoEFakeTcpSession* s = LookupFakeLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED) return false;
  // The shared buffer has its own context and reference, so the caller's buffer is left alone
  // while the send is pending.
  OutBuffer* shared = OutBuffer::Share(buffer);
  if (QueuedSend(s, buffer)) {
    shared->SetSessionId(static_cast<int>(idSession));
    shared->Context()->owner = shared;
    // One overlapped send per session keeps the order. If A is outstanding, B and C wait here, and
    // OnSent issues B once A completes. True then means accepted, not yet sent.
    if (s->sendOutstanding) {
      s->AppendSendBuffer(shared);
      return true;
    }
    shared->Context()->operation = kOpSend;
    uint32_t sent = 0;
    if (fakeTcpWSASend(s->socket(), &sent, 0, shared->Context()) == -1) {
      shared->Release();
      // lock_ is still held here, so the error is reported asynchronously instead of through the
      // sink directly.
      ReportErrorAsync(idSession, 10054);
      return false;
    }
    s->sendOutstanding = true;
    TraceSend(s, buffer->GetData(), buffer->GetSize());
    return true;
  }
  const int r = immediate(s->socket(), shared);
  TraceSend(s, buffer->GetData(), buffer->GetSize());
  shared->Release();
  return r != -1;
}

bool IoEFakeTcpSessionManager::SafePostReceive(uint32_t idSession, int count) {
  return SafePostReceiveMode(idSession, count, kReceiveStream);
}

bool IoEFakeTcpSessionManager::IssueReceive(IoEFakeTcpSession* session, OutBuffer* request) {
  uint32_t received = 0;
  uint32_t flags = 0;
  request->Context()->operation = kOpReceive;
  return fakeTcpWSARecv(session->socket(), &received, &flags, request->Context()) != -1;
}

// Stream modes ask for `count` bytes in total and allow one request at a time; datagram mode
// ignores `count` and posts one receive-from per call. Another mode is refused.
bool IoEFakeTcpSessionManager::SafePostReceiveMode(uint32_t idSession, int count, int mode) {
  CritScope cs(&lock_);
  IoEFakeTcpSession* s = LookupFakeLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED || !port_) return false;
  if (mode == kReceiveStream || mode == kReceiveStream1) {
    // A positive `wanted` means an earlier stream receive is still unfilled, so a second one is
    // refused.
    if (s->wanted > 0 || count <= 0) return false;
    s->wanted = count;
    if (s->inCallback) return true;  // the running delivery sees the new amount
    // With 300 bytes buffered, a request for 200 needs no network receive, while one for 500 goes
    // on to post one.
    if (s->length >= count) {
      // Enough is buffered already: the worker delivers it, in order with the rest.
      OutBuffer* request = NewFakeTcpRequest(kReceiveSize, idSession, kOpDeliverBuffered);
      // Posted with zero bytes, since the data already sits in the session. Queue 0 is the one the
      // worker waits on.
      port_->queue(0)->PostPosted(0, static_cast<uint32_t>(s->socket()), request->Context());
      return true;
    }
    OutBuffer* request = NewFakeTcpRequest(kReceiveSize, idSession, kOpReceive);
    if (!IssueReceive(s, request)) {
      request->Release();
      ReportErrorAsync(idSession, 10054);
      return false;
    }
    return true;
  }
  if (mode == kReceiveDatagram) {
    // `wanted` is not touched here, so several datagram receives can be outstanding together.
    OutBuffer* request = NewFakeTcpRequest(kReceiveSize, idSession, kOpReceiveFrom);
    uint32_t received = 0;
    uint32_t flags = 0;
    if (fakeTcpWSARecvFrom(s->socket(), &received, &flags, request->Context()) == -1) {
      request->Release();
      ReportErrorAsync(idSession, 10054);
      return false;
    }
    return true;
  }
  return false;
}

bool IoEFakeTcpSessionManager::SafeGetUnSendNum(uint32_t idSession, int* out) {
  // Cleared first, so a caller that ignores the false return for an unknown session still reads 0.
  if (out) *out = 0;
  CritScope cs(&lock_);
  IoEFakeTcpSession* s = LookupFakeLocked(idSession);
  if (!s) return false;
  // Every subtype queues sends, so every subtype reports them.
  if (out) *out = s->QueuedCount();
  return true;
}

void IoEFakeTcpSessionManager::ReportError(int code, uint32_t idSession) {
  IoESessionImpl* s = nullptr;
  {
    CritScope cs(&lock_);
    s = LookupFakeLocked(idSession);
    if (!s || s->state() == kIoSS_CLOSED) return;
    // Closing the state under lock_ lets just the first of several errors through: later ones find
    // the session closed and return. Completions still in flight are dropped by the handlers'
    // state checks.
    s->set_state(kIoSS_CLOSED);
    s->AddRef();
  }
  CallOutside(s, [s, code] { s->sink()->Error(code, s); });
}

// Waits without a time limit and handles one completion per round until the quit packet arrives.
// Sink callbacks run on this thread, so a slow one delays the other sessions too.
void IoEFakeTcpSessionManager::Run(ThreadRecord* record) {
  if (!record || record->tag != kWorkerTag) return;
  const int queue = static_cast<int>(record->user_data);
  for (;;) {
    uint32_t bytes = 0;
    uint32_t key = kNoKey;
    _PER_IO_CONTEXT* ctx = nullptr;
    const bool ok = getQueuedCompletionStatus(port_, &bytes, &key, &ctx, -1, queue);
    // The three values match what Stop posts. All must agree, since a real completion may also
    // carry zero bytes.
    if (key == kNoKey && bytes == 0 && !ctx) break;
    if (!ctx) continue;
    // Read before the handler runs, because a handler that posts the request again may change its
    // context.
    OutBuffer* request = ctx->owner;
    const int operation = ctx->operation;
    bool handedOn = false;
    if (!ok) {
      handedOn = OnFailed(operation, bytes, key, ctx);
    } else {
      switch (operation) {
        case kOpConnect:
          OnConnected(bytes, ctx);
          break;
        case kOpAccept:
          handedOn = OnAccepted(key, ctx);
          break;
        case kOpReceiveFrom:
          OnDatagram(bytes, ctx);
          break;
        case kOpSend:
          OnSent(ctx);
          break;
        default:
          // Buffered delivery carries zero bytes by design and has to be tested before the
          // zero-byte case, which for a network receive is reported as error 64.
          if (operation == kOpDeliverBuffered || (operation == kOpReceive && bytes > 0)) {
            handedOn = OnReceived(operation, bytes, ctx);
          } else if (bytes == 0) {
            ReportError(64, static_cast<uint32_t>(ctx->idSession));
          }
          break;
      }
    }
    // A request that was handed on is pending again, and releasing it here would free memory the
    // transport still writes to.
    if (!handedOn && request) request->Release();
  }
}

// On a failed completion `bytes` carries the error code rather than a length; 0xFFFFFFFF, the
// transports' local-close code, reaches the sink as -1. Accept failures are not reported, as they
// concern one connection and not the listener.
bool IoEFakeTcpSessionManager::OnFailed(int operation, uint32_t bytes, uint32_t key,
                                        _PER_IO_CONTEXT* ctx) {
  if (operation != kOpAccept) {
    ReportError(static_cast<int>(bytes), static_cast<uint32_t>(ctx->idSession));
    return false;
  }
  fakeTcpCloseSocket(ctx->acceptSocket, true);
  ctx->acceptSocket = kFakeTcpInvalidSocket;
  // A failed accept is posted again while its listener still listens.
  CritScope cs(&lock_);
  IoEFakeTcpSession* listener = LookupFakeLocked(static_cast<uint32_t>(ctx->idSession));
  // The socket is compared with the key as well, so a listener whose socket has been closed does
  // not get a new accept.
  if (!listener || listener->state() != kIoSS_LISTENING ||
      listener->socket() != static_cast<int>(key)) {
    return false;
  }
  // False here, when posting fails, makes Run release the request.
  return PostAccept(listener->socket(), ctx->owner);
}

// `bytes` is the connect result: 0 establishes the session, another value closes it and is passed
// to the sink as the code. A session that left the connecting state meanwhile gets no callback.
void IoEFakeTcpSessionManager::OnConnected(uint32_t bytes, _PER_IO_CONTEXT* ctx) {
  IoESessionImpl* s = nullptr;
  {
    CritScope cs(&lock_);
    s = LookupFakeLocked(static_cast<uint32_t>(ctx->idSession));
    if (!s || s->state() != kIoSS_CONNECTING) return;
    if (bytes == 0) {
      s->set_state(kIoSS_ESTABLISHED);
      s->set_lastRecvTime(Now());
      s->set_lastSendTime(Now());
    } else {
      s->set_state(kIoSS_CLOSED);
    }
    s->AddRef();
  }
  const int code = static_cast<int>(bytes);
  CallOutside(s, [s, code] { s->sink()->Connect(code, s); });
}

bool IoEFakeTcpSessionManager::OnAccepted(uint32_t key, _PER_IO_CONTEXT* ctx) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  static_assert(sizeof(sockaddr_storage) == kAddressBlock);
  // Both addresses, and the accepted socket below, must be taken out before the request is posted
  // again, since PostAccept overwrites acceptSocket and the next accept reuses the data. The local
  // address fills bytes 0 to 127, the peer's 128 to 255.
  std::memcpy(&local, ctx->data, kAddressBlock);
  std::memcpy(&peer, ctx->data + kAddressBlock, kAddressBlock);
  const int accepted = ctx->acceptSocket;
  const auto idListener = static_cast<uint32_t>(ctx->idSession);
  IoEFakeTcpSession* session = nullptr;
  bool handedOn = false;
  {
    CritScope cs(&lock_);
    // The listener is armed again at once with the same request.
    handedOn = PostAccept(static_cast<int>(key), ctx->owner);
    IoEFakeTcpSession* listener = LookupFakeLocked(idListener);
    if (!listener || !port_ ||
        !createIoCompletionPort(accepted, port_, static_cast<uint32_t>(accepted), 0)) {
      // No session took the accepted socket, so it is closed here. The return value still tells
      // whether the request was posted again, which is a separate matter.
      fakeTcpCloseSocket(accepted, true);
      return handedOn;
    }
    const uint32_t id = AllocSessionId(static_cast<int>(GETIOSESSIONHANDLER(idListener)),
                                       GETIOSESSIONTYPE(idListener));
    if (id == IO_INVALID_VALUE) {
      fakeTcpCloseSocket(accepted, true);
      return handedOn;
    }
    // The new session inherits the listener's sink and framing, and its id the handler and
    // subtype. It gets no bind settings, so it cannot be used to listen or connect.
    session = new RefCountImpl<IoEFakeTcpSession>(this, id, listener->sink(),
                                                  listener->GetFraming(), accepted);
    session->set_state(kIoSS_ESTABLISHED);
    session->set_lastRecvTime(Now());
    session->set_lastSendTime(Now());
    AddSessionLocked(session);
    // The receiver of the accept report holds this one, as with every manager: closing
    // the session releases it with the table's, so a callback still in flight keeps its own.
    session->AddRef();
  }
  session->sink()->Accept(0, session, &local, &peer);
  return handedOn;
}

void IoEFakeTcpSessionManager::OnDatagram(uint32_t bytes, _PER_IO_CONTEXT* ctx) {
  IoESessionImpl* s = nullptr;
  {
    CritScope cs(&lock_);
    s = LookupFakeLocked(static_cast<uint32_t>(ctx->idSession));
    if (!s || s->state() != kIoSS_ESTABLISHED) return;
    s->set_lastRecvTime(Now());
    TraceReceive(s, ctx->data, static_cast<int>(bytes));
    s->AddRef();
  }
  int length = static_cast<int>(bytes);
  // The callback reads the request's data and captures `length` by reference, so it has to finish
  // before this method returns and Run releases the request.
  CallOutside(s, [s, ctx, &length] {
    s->sink()->Receive(0, s, 255, 255, 0xFFFF, ctx->data, length, 2);
  });
}

// Passes the bytes to DeliverReceive and, if that asks for more, posts the same buffer again.
// Buffered delivery has no new bytes, hence the null data.
bool IoEFakeTcpSessionManager::OnReceived(int operation, uint32_t bytes, _PER_IO_CONTEXT* ctx) {
  const auto idSession = static_cast<uint32_t>(ctx->idSession);
  const bool more = DeliverReceive(idSession, operation == kOpReceive,
                                   bytes > 0 ? ctx->data : nullptr, static_cast<int>(bytes), 1);
  if (!more) return false;
  CritScope cs(&lock_);
  // The delivery may have closed the session, so it is looked up afresh rather than kept across
  // the call.
  IoEFakeTcpSession* s = LookupFakeLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED) return false;
  // IssueReceive sets the operation to kOpReceive, so a request that began as a buffered delivery
  // continues as a network receive.
  if (IssueReceive(s, ctx->owner)) return true;
  ReportError(10054, idSession);
  return false;
}

// Confirms one queued send and starts the next under the same hold of lock_, so a SafeSend from
// another thread cannot slip in ahead of the waiting buffers.
void IoEFakeTcpSessionManager::OnSent(_PER_IO_CONTEXT* ctx) {
  const auto idSession = static_cast<uint32_t>(ctx->idSession);
  IoESessionImpl* s = nullptr;
  int queued = 0;
  bool failed = false;
  {
    CritScope cs(&lock_);
    IoEFakeTcpSession* f = LookupFakeLocked(idSession);
    if (!f || f->state() != kIoSS_ESTABLISHED) return;
    f->sendOutstanding = false;
    f->set_lastSendTime(Now());
    // Counted before the next buffer is taken: with B and C waiting when A completes, the sink is
    // told 2 although B is already on its way, then 1, then 0.
    queued = f->QueuedCount();
    if (queued >= 1) {
      OutBuffer* next = f->GetWaitSendBuffer();
      // SendOn sets the operation only for buffers it sends at once, so a buffer from the queue
      // gets it here.
      next->Context()->operation = kOpSend;
      uint32_t sent = 0;
      if (fakeTcpWSASend(f->socket(), &sent, 0, next->Context()) == -1) {
        next->Release();
        failed = true;
      } else {
        f->sendOutstanding = true;
        TraceSend(f, next->GetData(), next->GetSize());
      }
    }
    if (!failed) {
      s = f;
      s->AddRef();
    }
  }
  // Waits until lock_ is released, because ReportError calls the sink. The finished send then gets
  // no Send callback, just the error.
  if (failed) {
    ReportError(10054, idSession);
    return;
  }
  CallOutside(s, [s, queued] { s->sink()->Send(0, s, queued); });
}

}  // namespace duv
