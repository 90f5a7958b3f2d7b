/*
 * The transport's front: it maps integer handles to sockets in one table and routes arriving
 * packets to them, all under one lock. API calls look up their socket and hand over to it. Packets
 * from shared sessions and from carriers are both reduced to an Arrival and pass through Dispatch,
 * which finds the socket by connection id or by receiver handle and checks the path. connections_
 * ties the id of an accepted connection to its handle so that repeated connect packets find it.
 * Start runs with the first socket, and Uninit undoes it.
 */
#include "engine/io/sgrudp/io_sgrudp_united.h"

#include <algorithm>

#include "engine/base/duv_logging.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"

namespace duv {

namespace {

using Conn = IoESGRudpConnection;
// As the key of PostCompletion it stands for all sockets on the given queue instead of one handle.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// Null when no instance exists or it is of another class; otherwise the shared pointer keeps the
// transport alive while the caller uses it.
std::shared_ptr<IoESGRudpUnited> FindIoESGRudpUnited() {
  return std::dynamic_pointer_cast<IoESGRudpUnited>(fakeTcpGetInstance(kFakeTcpSGRudp));
}

IoSessionSink& Callbacks() {
  // One static object serves every instance of the transport: it is given the finder, not a
  // pointer to an instance that may be gone.
  static IoEUdpMuxerCallbacks<IoESGRudpUnited, &FindIoESGRudpUnited> callbacks;
  return callbacks;
}

bool ToAddress(const sockaddr_storage* from, SocketAddress* out) {
  return from && SocketAddressFromSockAddrStorage(*from, out);
}

}  // namespace

void IoESGRudpUnited::Register() {
  fakeTcpRegisterTransport(kFakeTcpSGRudp, [] { return std::make_shared<IoESGRudpUnited>(); });
}

void IoESGRudpUnited::RegisterDefault() {
  fakeTcpSetDefaultTransport(kFakeTcpSGRudp,
                             [] { return std::make_shared<IoESGRudpUnited>(); });
}

IoESGRudpUnited::~IoESGRudpUnited() { Uninit(); }

bool IoESGRudpUnited::Init(IoESharedServices* shared) {
  CritScope cs(&lock_);
  // The latest engine's: an earlier one may have gone with its shared data.
  shared_ = shared;
  return true;
}

bool IoESGRudpUnited::Start() {
  CritScope cs(&lock_);
  if (!shared_ || !shared_->IsInitialized()) return false;
  if (started_) return true;
  pool_ = std::make_unique<IoEUdpSessionMuxerPool>(shared_, &Callbacks());
  table_.Open(kTableSize);
  // On failure started_ is still false, so the next socket allocation tries again with a new pool.
  if (!ticks_.Start(this)) {
    pool_.reset();
    return false;
  }
  started_ = true;
  return true;
}

void IoESGRudpUnited::Uninit() {
  // Declared outside the locked block to outlive it. At the end of the function they go in reverse
  // order, the pool before the sockets, which is why the loop below releases the sessions first.
  std::vector<std::unique_ptr<IoESGRudpSocket>> sockets;
  std::unique_ptr<IoEUdpSessionMuxerPool> pool;
  {
    CritScope cs(&lock_);
    // Makes a second call harmless, such as the destructor's after an explicit Uninit.
    if (!started_) return;
    started_ = false;
    sockets = table_.Close();
    connections_.clear();
    pool = std::move(pool_);
  }
  // Joins the wheel's worker, which may be inside a tick that wants lock_.
  ticks_.Stop();
  CritScope cs(&lock_);
  for (auto& s : sockets) {
    s->Reset();
    s->ReleaseSessions();
    s->pendingAccepts().clear();
  }
}

int64_t IoESGRudpUnited::NowMs() { return fakeTcpNowMs(); }

void IoESGRudpUnited::SetTick(int handle, bool on) { ticks_.Set(handle, on); }

// The caller holds lock_, and the pointer is good only while it does, since CloseSocket destroys
// the socket. Handles of another transport type give null.
IoESGRudpSocket* IoESGRudpUnited::FindLocked(int s) {
  if (s < 0 || fakeTcpSocketType(s) != kFakeTcpSGRudp) return nullptr;
  return table_.Find(s).get();
}

int IoESGRudpUnited::StateOf(int s) {
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  return sock ? sock->state() : -1;
}

int IoESGRudpUnited::AllocSocket(uint16_t channel) {
  if (!Start()) return -1;
  CritScope cs(&lock_);
  // Start released the lock on return, so Uninit may have run in between.
  if (!started_) return -1;
  return table_.Add(
      [this, channel](int handle) { return std::make_unique<IoESGRudpSocket>(handle, channel, this); });
}

int IoESGRudpUnited::CreateSocket() { return AllocSocket(IoESGRudpSocket::kNoChannel); }

int IoESGRudpUnited::CreateSGSocket(uint16_t channel) {
  const int handle = AllocSocket(channel);
  // The type is read from bits 20 to 22 of the handle; a failed allocation, handle -1, logs 7.
  DUV_LOG(LS_INFO) << "CreateSGSocket: IoESGRudpUnited::CreateSGSocket channel=" << channel
                   << " socket=" << handle << " TYPE=" << ((handle >> 20) & 7);
  return handle;
}

void IoESGRudpUnited::CloseSocket(int s, bool /*abortive*/) {
  CritScope cs(&lock_);
  if (!FindLocked(s)) return;
  // Out of the table from here on, so no lookup finds it, but alive until this function returns.
  std::unique_ptr<IoESGRudpSocket> sock = table_.Take(s);
  sock->Reset();
  sock->ReleaseSessions();
  std::deque<int> accepts;
  // Taken out of the listener first, so the loop works on a list of its own.
  accepts.swap(sock->pendingAccepts());
  // Prepared sockets stay usable handles (in state 15) until their owner closes them.
  for (int a : accepts) {
    // A prepared socket may have been closed by its owner already, leaving a handle that finds
    // nothing.
    if (IoESGRudpSocket* pending = FindLocked(a)) pending->Close();
  }
  // Drops the ids that lead to this handle; otherwise a repeated connect packet would still be
  // matched to a closed socket and ignored.
  std::erase_if(connections_, [s](const auto& e) { return e.second == s; });
}

int IoESGRudpUnited::Bind(int s, const char* ip, const uint16_t* ports, int count) {
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  if (!sock) {
    DUV_LOG(LS_INFO) << "Bind: IoESGRudpUnited::Bind !lstRudpSocket_.Lookup(sock, pFS)";
    return -1;
  }
  if (sock->IsInUse()) {
    DUV_LOG(LS_INFO) << "Bind: IoESGRudpUnited::Bind pFS->IsBind()";
    return -1;
  }
  if (!pool_) return -1;
  std::vector<IoEUdpSessionMuxerRef> entries;
  pool_->Bind(ip, ports, count, &entries);
  // One session is enough: the number obtained is not compared with the number of ports asked for.
  if (entries.empty()) return -1;
  for (auto& e : entries) sock->AddSession(std::move(e));
  DUV_LOG(LS_INFO) << "Bind: IoESGRudpUnited::Bind OK";
  return 0;
}

int IoESGRudpUnited::BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                                 int channel) {
  if (!target || !carrier) return -1;
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  if (!sock || sock->IsInUse()) return -1;
  // The carrier is kept in the form fakeTcpCarrierOf gives, the one that OnConnectPacket and
  // OnExternalError compare with.
  return sock->Bind(fakeTcpCarrierOf(carrier), port, target, channel);
}

int IoESGRudpUnited::Listen(int s, int /*packetSize*/) {
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  if (!sock || !sock->IsInUse() || !sock->Listen()) return -1;
  // Lets connect packets and probes find the listener by the session they arrive on. A
  // carrier-bound listener has no sessions and is found by carrier and port instead.
  for (const auto& e : sock->sessions()) table_.SetListener(e->session(), s);
  return 0;
}

int IoESGRudpUnited::Send(int s, OutBuffer* buffer) {
  if (!buffer) return -1;
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  // The size is signed, and a negative one would turn into a huge length in the cast below.
  if (!sock || buffer->GetSize() < 0) return -1;
  return sock->SendDatagram(IoESGRudpSocket::kNoChannel, buffer->GetData(),
                            static_cast<size_t>(buffer->GetSize()));
}

int IoESGRudpUnited::SendOnChannel(int s, OutBuffer* buffer) {
  if (!buffer) return -1;
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  if (!sock || buffer->GetSize() < 0) return -1;
  return sock->SendDatagram(static_cast<uint16_t>(buffer->GetChannel()), buffer->GetData(),
                            static_cast<size_t>(buffer->GetSize()));
}

int IoESGRudpUnited::GetSockName(int s, SocketAddress* out) {
  if (!out) return -1;
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  return sock ? sock->LocalName(out) : -1;
}

int IoESGRudpUnited::GetPeerName(int s, SocketAddress* out) {
  if (!out) return -1;
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  if (!sock) return -1;
  *out = sock->peer();
  return 0;
}

IoECompletionQueue* IoESGRudpUnited::AssociateQueue(int s, IoECompletionQueue* queue,
                                                    uint32_t /*key*/, int /*threads*/) {
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  if (!sock) return nullptr;
  // An accepted socket needs this call before it can do anything queued: OnAccepted cleared its
  // queue, and without one QueueSend and QueueRecv return -1.
  sock->set_queue(queue);
  return queue;
}

bool IoESGRudpUnited::PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                                     _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  if (key == kNoId) {
    if (!queue) return false;
    // Detaches the sockets that use this queue, so that none keeps posting to it.
    table_.ForEach([queue](const auto& sock) {
      if (sock->queue() == queue) sock->Detach();
    });
    return true;
  }
  IoESGRudpSocket* sock = FindLocked(static_cast<int>(key));
  return sock && sock->PostPosted(bytes, overlapped);
}

bool IoESGRudpUnited::connectEx(int s, const SocketAddress& peer, uint16_t /*packetSize*/,
                                _PER_IO_CONTEXT* overlapped) {
  if (peer.ipaddr().IsNone() && peer.hostname().empty()) {
    DUV_LOG(LS_INFO) << "connectEx: IoESGRudpUnited::connectEx !address";
    return false;
  }
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  if (!sock) return false;
  if (!sock->IsInUse()) {
    DUV_LOG(LS_INFO) << "connectEx: IoESGRudpUnited::connectEx !pFS->IsBind()";
    return false;
  }
  // A carrier binding already fixes the path, so the connect packet goes out directly. Over shared
  // sessions, probes must first find the session and the peer's port.
  const bool ok = sock->binding() ? sock->SendConnect(&peer, overlapped)
                                  : sock->Connect(peer, overlapped);
  DUV_LOG(LS_INFO) << "connectEx: IoESGRudpUnited::connectEx" << (ok ? 1 : 0);
  return ok;
}

bool IoESGRudpUnited::AcceptEx(int listenSocket, int acceptSocket, uint32_t* /*bytes*/,
                               _PER_IO_CONTEXT* overlapped) {
  if (listenSocket == -1 || acceptSocket == -1 || !overlapped) return false;
  CritScope cs(&lock_);
  IoESGRudpSocket* listener = FindLocked(listenSocket);
  IoESGRudpSocket* accepting = FindLocked(acceptSocket);
  if (!listener || !accepting || listener == accepting) return false;
  // The accept will complete on the listener's queue, so a listener without one cannot take the
  // request.
  if (listener->state() != IoESGRudpSocket::kListening || !listener->queue()) return false;
  // The accepting socket must have no path yet: it gets one from the listener's binding or with
  // the connect packet.
  if (accepting->state() != Conn::kClosed || accepting->IsInUse()) return false;
  accepting->set_queue(listener->queue());
  accepting->TakeChannel(listener->channel());
  // Empty for a listener on shared sessions; OnConnectRequest then supplies the session.
  accepting->TakeBinding(listener->binding());
  accepting->PrepareAccept(listenSocket, acceptSocket, overlapped);
  // Connect packets use up these handles from the front, so accepts complete in the order they
  // were posted.
  listener->pendingAccepts().push_back(acceptSocket);
  return true;
}

int IoESGRudpUnited::WSASend(int s, uint32_t*, uint32_t, _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  // The count and flag arguments are ignored: the transferred size comes with the completion, not
  // through the pointers.
  return sock ? sock->QueueSend(overlapped) : -1;
}

int IoESGRudpUnited::WSARecv(int s, uint32_t*, uint32_t*, _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  return sock ? sock->QueueRecv(overlapped) : -1;
}

int IoESGRudpUnited::WSARecvFrom(int s, uint32_t*, uint32_t*, _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(s);
  return sock ? sock->QueueRecvFrom(overlapped) : -1;
}

// ---- arrivals ----

void IoESGRudpUnited::OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                                    const sockaddr_storage* from) {
  // The same lower bound as in OnMuxerReceive, where it is written n > 5.
  if (!carrier || !data || length < 6 || data[0] != kSGRudpPacketMark) return;
  Arrival arrival;
  arrival.carrier = fakeTcpCarrierOf(carrier);
  arrival.fromKnown = ToAddress(from, &arrival.from);
  Dispatch(data, static_cast<size_t>(length), arrival);
}

void IoESGRudpUnited::OnMuxerReceive(IoSession* session, const uint8_t* data, int length,
                                     const sockaddr_storage* from) {
  // A negative length becomes 0 and then matches none of the branches.
  const auto n = static_cast<size_t>(std::max(length, 0));
  if (data && n > 5 && data[0] == kSGRudpPacketMark) {
    Arrival arrival;
    arrival.session = session;
    arrival.fromKnown = ToAddress(from, &arrival.from);
    Dispatch(data, n, arrival);
  } else if (data && n > 0 && data[0] == kSGRudpProbeAnswer) {
    OnProbeAnswer(data, n, session);
  } else if (data && n > 0 && data[0] == kSGRudpProbeRequest) {
    OnProbe(data, n, session, from);
  }
  // Reached whatever the packet was, so an unknown or malformed one does not skip it.
  session->PostReceive(1);
}

void IoESGRudpUnited::Dispatch(const uint8_t* data, size_t length, const Arrival& arrival) {
  RudpHead head;
  if (!ReadRudpHead(data, length, &head)) return;
  CritScope cs(&lock_);
  // Handled first because a new connection has no socket here yet that the receiver id could name.
  if (head.type == kSGRudpConnect) {
    OnConnectPacket(head, data, length, arrival);
    return;
  }
  IoESGRudpSocket* sock = nullptr;
  if (head.ids.isUsedConnId) {
    // Only ACKs of a connect packet travel in this form, and only to its sender: the
    // accepting end shares the id, so the id alone would misroute them.
    if (head.type != kSGRudpAck) return;
    sock = table_.FindIf([&](const auto& s) {
      return s->connector() && s->connId() == head.ids.connId;
    }).get();
  } else {
    // In this form the receiver field is the handle of a socket in this table.
    sock = FindLocked(static_cast<int>(head.ids.receiver));
  }
  // By receiver id alone anyone could reset or feed a connection.
  if (!sock || !sock->OnOwnPath(arrival.session, arrival.carrier, arrival.from, arrival.fromKnown))
    return;
  sock->OnDatagram(data, length);
}

void IoESGRudpUnited::OnConnectPacket(const RudpHead& head, const uint8_t* data, size_t length,
                                      const Arrival& arrival) {
  RudpConnectBody body;
  // A connect packet must carry the connection id and be complete in one packet; anything else is
  // dropped before any state changes.
  if (!head.ids.isUsedConnId || head.pkgCnt != 1 ||
      !ReadRudpConnectBody(data + head.bodyOffset, length - head.bodyOffset, &body))
    return;
  // Looked up before the pending accepts, so a connect packet that arrives three times uses up one
  // accept, not three. The null address and empty session leave the socket's path unchanged.
  if (auto known = connections_.find(head.ids.connId); known != connections_.end()) {
    // A repeat: its socket answers again.
    IoESGRudpSocket* sock = FindLocked(known->second);
    if (sock && sock->OnOwnPath(arrival.session, arrival.carrier, arrival.from, arrival.fromKnown))
      sock->OnConnectRequest(nullptr, IoEUdpSessionMuxerRef(), data, length);
    return;
  }
  IoESGRudpSocket* listener = nullptr;
  if (arrival.session) {
    listener = table_.ListenerOf(arrival.session).get();
  } else {
    listener = table_.FindIf([&](const auto& s) {
      return s->state() == IoESGRudpSocket::kListening && s->binding() &&
             s->binding()->carrier == arrival.carrier && s->binding()->port == body.channel;
    }).get();
  }
  // The session's registered listener may have stopped listening since Listen, hence the check of
  // its state.
  if (!listener || listener->state() != IoESGRudpSocket::kListening) return;
  IoEUdpSessionMuxerRef entry;
  if (arrival.session) {
    // Takes the listener's own reference to the session, so the accepted socket shares it.
    for (const auto& e : listener->sessions()) {
      if (e->session() == arrival.session) entry = e;
    }
    if (!entry) return;
  }
  auto& pending = listener->pendingAccepts();
  // With no accept posted the packet is ignored and its id not recorded; a repeat from the peer
  // can still succeed once one is posted.
  if (pending.empty()) return;
  const int id = pending.front();
  pending.pop_front();
  IoESGRudpSocket* accepting = FindLocked(id);
  // A handle closed since AcceptEx has been removed from the list by now, so a repeated connect
  // packet tries the next one.
  if (!accepting || accepting->state() != Conn::kAcceptPrepared) return;
  // Recorded before the packet is handed over; from here on, repeats of this id go to the same
  // socket.
  connections_[head.ids.connId] = id;
  accepting->OnConnectRequest(arrival.fromKnown ? &arrival.from : nullptr, std::move(entry),
                              data, length);
}

void IoESGRudpUnited::OnProbe(const uint8_t* data, size_t length, IoSession* session,
                              const sockaddr_storage* from) {
  RudpProbe probe;
  // Without a sender address there is nowhere to send the answer.
  if (!from || !ReadRudpProbeRequest(data, length, &probe)) return;
  uint16_t port = 0;
  {
    // Held only while the listener is consulted; the answer is built and sent after the lock is
    // released.
    CritScope cs(&lock_);
    IoESGRudpSocket* listener = table_.ListenerOf(session).get();
    if (!listener || listener->state() != IoESGRudpSocket::kListening ||
        !listener->OwnsSession(session))
      return;
    port = listener->SelectSessionPort();
  }
  // Port 0 means there is none to offer. OnConnectResponse would refuse it too, so no answer is
  // sent.
  if (port == 0) return;
  const auto answer = WriteRudpProbeAnswer(data, length, port);
  if (!answer.empty()) session->SendTo(from, answer.data(), static_cast<int>(answer.size()));
}

void IoESGRudpUnited::OnProbeAnswer(const uint8_t* data, size_t length, IoSession* session) {
  RudpProbe probe;
  // SendProbes wrote the session's id into the request, so an answer naming another session than
  // the one it arrived on is dropped.
  if (!ReadRudpProbeAnswer(data, length, &probe) || probe.sessionId != session->GetId()) return;
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(static_cast<int>(probe.socketId));
  // The first usable answer settles the session and the connect packet follows under the same
  // lock. The null arguments keep the peer and request that Connect stored.
  if (sock && sock->OnConnectResponse(session, probe.port)) sock->SendConnect(nullptr, nullptr);
}

// ---- path loss ----

void IoESGRudpUnited::OnMuxerConnect(int error) {
  DUV_LOG(LS_INFO) << "OnConnect: IoESGRudpUnited::OnConnect error=" << error;
}

void IoESGRudpUnited::OnMuxerError(IoSession* session) {
  CritScope cs(&lock_);
  // Done before the sockets are told, so that the table no longer leads from this session to a
  // listener.
  table_.ForgetSession(session);
  table_.ForEach([session](const auto& sock) {
    // Only the sockets on that session: a fresh socket without any path stays.
    if (!sock->binding() && sock->OwnsSession(session)) sock->OnSessionClosed(session);
  });
}

void IoESGRudpUnited::OnExternalError(IoSession* carrier) {
  if (!carrier) return;
  DUV_LOG(LS_INFO) << "OnExternalError: IoESGRudpUnited::OnExternalError";
  const IoEFakeTcpCarrier failed = fakeTcpCarrierOf(carrier);
  CritScope cs(&lock_);
  table_.ForEach([&failed](const auto& sock) {
    // Each socket bound to the failed carrier is ended; those on shared sessions have no binding
    // and are passed over.
    if (sock->binding() && sock->binding()->carrier == failed) sock->Unbind(failed);
  });
}

// ---- ticks ----

void IoESGRudpUnited::OnTick(int64_t /*nowMs*/) {
  // The tick worker waits here for the lock, which is why Uninit must not hold it while stopping
  // the ticks.
  CritScope cs(&lock_);
  table_.ForEach([](const auto& sock) {
    if (sock->tickSet()) sock->OnTick();
  });
}

void IoESGRudpUnited::OnTimer(uint64_t timerId, uint64_t /*userData*/) {
  // The upper 32 bits of the id name the event, the lower 32 the socket: (kTickEvent << 32) | s
  // ticks handle s.
  if (static_cast<uint32_t>(timerId >> 32) != kTickEvent) return;
  CritScope cs(&lock_);
  IoESGRudpSocket* sock = FindLocked(static_cast<int>(timerId & 0xFFFFFFFFu));
  // The timer may fire after the socket was closed or its tick switched off, so both are checked.
  if (sock && sock->tickSet()) sock->OnTick();
}

}  // namespace duv
