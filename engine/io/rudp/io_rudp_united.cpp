/*
 * Calls on a handle look up a counted socket reference in table_, leave lock_, and then work under
 * that socket's own lock. Datagrams enter through OnReceiveFrom for carriers and OnMuxerReceive
 * for shared UDP sessions; both pass SYNs to OnSyn and ordinary packets to Dispatch, and the muxer
 * side also handles probes. An accept takes two steps: AcceptEx queues a prepared socket on a
 * listener, and OnSyn later takes it off that queue for a new peer. CreateSocket starts the
 * transport on demand, so Init has to supply the shared services first, and Uninit undoes the
 * start.
 */
#include "engine/io/rudp/io_rudp_united.h"

#include <algorithm>

#include "engine/base/duv_refcount.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"

namespace duv {

namespace {

// As a packet's receiver id this names no socket; cast to int it is -1. PostCompletion also uses
// it as a key, where it means every socket on the queue.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

// The cast gives null when the transport registered for this type is of another class, as it can
// be after someone else registers one.
std::shared_ptr<IoERudpUnited> FindIoERudpUnited() {
  return std::dynamic_pointer_cast<IoERudpUnited>(fakeTcpGetInstance(kFakeTcpRudp));
}

IoSessionSink& Callbacks() {
  // Built on first use and kept for the life of the process, so a pool's pointer to it stays
  // valid. The transport is looked up by function and not stored, so no instance is pinned here.
  static IoEUdpMuxerCallbacks<IoERudpUnited, &FindIoERudpUnited> callbacks;
  return callbacks;
}

bool ToAddress(const sockaddr_storage* from, SocketAddress* out) {
  return from && SocketAddressFromSockAddrStorage(*from, out);
}

}  // namespace

void IoERudpUnited::Register() {
  fakeTcpRegisterTransport(kFakeTcpRudp, [] { return std::make_shared<IoERudpUnited>(); });
}

void IoERudpUnited::RegisterDefault() {
  fakeTcpSetDefaultTransport(kFakeTcpRudp, [] { return std::make_shared<IoERudpUnited>(); });
}

// Covers an owner that never called Uninit; after an earlier Uninit the started_ test makes this
// call do nothing.
IoERudpUnited::~IoERudpUnited() { Uninit(); }

// Stores the pointer without taking ownership, so the services have to outlive their use here.
// Whether they are initialized is tested in Start, which lets Init run before they are ready.
bool IoERudpUnited::Init(IoESharedServices* shared) {
  CritScope cs(&lock_);
  shared_ = shared;
  return true;
}

// Can be called again at will: once started it returns true and changes nothing. On failure
// started_ stays false, so the next CreateSocket tries again.
bool IoERudpUnited::Start() {
  CritScope cs(&lock_);
  if (!shared_ || !shared_->IsInitialized()) return false;
  if (started_) return true;
  pool_ = std::make_unique<IoEUdpSessionMuxerPool>(shared_, &Callbacks());
  table_.Open(kTableSize);
  // Started last, because a tick may run as soon as the wheel does; if it fails, the new pool is
  // dropped again.
  if (!ticks_.Start(this)) {
    pool_.reset();
    return false;
  }
  started_ = true;
  return true;
}

// Everything shared is moved into locals under lock_, and the slow work follows outside it. From
// then on lookups find no socket from the old table, and a second call returns at the started_
// test.
void IoERudpUnited::Uninit() {
  std::vector<IoERudpSocketRef> sockets;
  std::unique_ptr<IoEUdpSessionMuxerPool> pool;
  {
    CritScope cs(&lock_);
    if (!started_) return;
    started_ = false;
    sockets = table_.Close();
    connections_.clear();
    // The pool lives on in a local until the function returns, so it is destroyed after the loop
    // below has made every socket release its sessions.
    pool = std::move(pool_);
  }
  // Joins the wheel's worker, which may be inside a tick that wants lock_.
  ticks_.Stop();
  for (auto& s : sockets) {
    CritScope ss(s->lock());
    s->ReleaseSessions();
  }
}

int64_t IoERudpUnited::NowMs() { return fakeTcpNowMs(); }

void IoERudpUnited::SetTick(int handle, bool on) {
  // Under the socket's lock: only the wheel's own lock is taken here.
  ticks_.Set(handle, on);
}

IoERudpSocketRef IoERudpUnited::FindLocked(int s) { return table_.Find(s); }

// Holds lock_ for the lookup alone. The returned reference keeps the socket alive, but it may be
// closed or destroyed by another thread before the caller takes its lock, so callers check its
// state again there.
IoERudpSocketRef IoERudpUnited::Find(int s) {
  CritScope cs(&lock_);
  return FindLocked(s);
}

int IoERudpUnited::StateOf(int s) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  return sock->state();
}

// Copies the references so that callers can lock the sockets one by one without holding lock_. A
// socket in the copy may already have left the table when its turn comes.
std::vector<IoERudpSocketRef> IoERudpUnited::Snapshot() {
  CritScope cs(&lock_);
  std::vector<IoERudpSocketRef> out;
  table_.ForEach([&out](const IoERudpSocketRef& s) { out.push_back(s); });
  return out;
}

int IoERudpUnited::CreateSocket() {
  if (!Start()) return -1;
  CritScope cs(&lock_);
  // Start has released lock_ again, and an Uninit may have slipped in between, so the flag is
  // tested once more before the table is used.
  if (!started_) return -1;
  return table_.Add([this](int handle) {
    return IoERudpSocketRef(new RefCountImpl<IoERudpSocket>(fakeTcpSocketIndex(handle), this));
  });
}

// With expected set, the slot is emptied only if it still holds that very socket. Callers decide
// without lock_, and by now the handle may belong to a newer socket, which must not be destroyed
// in its place. A null expected takes whatever is there.
void IoERudpUnited::DestroySocket(int s, IoERudpSocket* expected) {
  // Declared outside the block so that the reference outlives both scopes; otherwise the last
  // release could free the socket while its own lock is still held.
  IoERudpSocketRef doomed;
  {
    CritScope cs(&lock_);
    const IoERudpSocketRef& slot = table_.Find(s);
    if (!slot || (expected && slot.get() != expected)) return;
    doomed = table_.Take(s);
    const int index = fakeTcpSocketIndex(s);
    ticks_.Kill(kTickEvent, index);
    ticks_.Kill(kDestroyEvent, index);
    // Entries in connections_ hold bare indexes. One left behind would send a peer's repeated SYN
    // to whichever socket gets this index next.
    std::erase_if(connections_, [index](const auto& e) { return e.second == index; });
    CritScope ss(doomed->lock());
    doomed->ReleaseSessions();
  }
  // Whoever still holds a reference keeps the record alive until it lets go.
}

void IoERudpUnited::DestroyIfDone(const IoERudpSocketRef& socket) {
  bool done = false;
  {
    CritScope ss(socket->lock());
    done = socket->state() == kRudpClosed && socket->closedByUser();
  }
  // The socket's lock is left first: destroying takes the transport lock.
  if (done) DestroySocket(socket->handle(), socket.get());
}

// The first call wins: closedByUser is set under the socket's lock, so a second or concurrent
// close returns early. Unlike DestroyIfDone, this destroys the socket without testing its state.
void IoERudpUnited::CloseSocket(int s, bool /*abortive*/) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return;
  std::deque<int> accepts;
  {
    CritScope ss(sock->lock());
    if (sock->closedByUser()) return;
    sock->set_closedByUser();
    ticks_.Kill(kDestroyEvent, sock->handle());
    sock->Reset();
    // The queue is taken out under the listener's lock and worked off after it is left, because
    // Find and DestroySocket below take lock_, which must not be taken while a socket's lock is
    // held.
    accepts.swap(sock->pendingAccepts());
  }
  DestroySocket(s, sock.get());
  for (int a : accepts) {
    IoERudpSocketRef pending = Find(a);
    if (!pending) continue;
    int32_t state = 0;
    {
      CritScope ps(pending->lock());
      pending->Close();
      state = pending->state();
    }
    // An accept that Close leaves in another state is kept; a later DestroyIfDone can remove it
    // once it is closed.
    if (state == kRudpClosed) DestroySocket(a, pending.get());
  }
}

// Works in three steps because the pool needs lock_ and the path needs the socket's lock, and
// lock_ cannot be taken inside the latter.
int IoERudpUnited::Bind(int s, const char* ip, const uint16_t* ports, int count) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  {
    CritScope ss(sock->lock());
    if (sock->HasPath()) return -1;
  }
  std::vector<IoEUdpSessionMuxerRef> entries;
  {
    CritScope cs(&lock_);
    if (!pool_) return -1;
    pool_->Bind(ip, ports, count, &entries);
  }
  if (entries.empty()) return -1;
  CritScope ss(sock->lock());
  // Another thread may have bound the socket while no lock was held. In that case the new entries
  // are dropped on return and the first path stays.
  if (sock->HasPath()) return -1;
  for (auto& e : entries) sock->AddSession(std::move(e));
  return 0;
}

int IoERudpUnited::BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                               int channel) {
  if (!target || !carrier) return -1;
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  if (sock->HasPath()) return -1;
  return sock->BindCarrier(fakeTcpCarrierOf(carrier), port, target, channel);
}

int IoERudpUnited::Listen(int s, int packetSize) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  // Session pointers are collected under the socket's lock and registered under lock_ afterwards,
  // to keep the lock order. OnSyn and OnProbe find a listener through this map; one bound to a
  // carrier is found by OnSyn's scan instead.
  std::vector<const IoSession*> sessions;
  {
    CritScope ss(sock->lock());
    if (!sock->HasPath() || !sock->Listen(packetSize)) return -1;
    for (const auto& e : sock->sessions()) sessions.push_back(e->session());
  }
  CritScope cs(&lock_);
  for (const IoSession* session : sessions) table_.SetListener(session, s);
  return 0;
}

int IoERudpUnited::Send(int s, OutBuffer* buffer) {
  if (!buffer) return -1;
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  return sock->Send(buffer->GetData(), buffer->GetSize());
}

int IoERudpUnited::GetSockName(int s, SocketAddress* out) {
  if (!out) return -1;
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  return sock->LocalName(out);
}

int IoERudpUnited::GetPeerName(int s, SocketAddress* out) {
  if (!out) return -1;
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  *out = sock->peer();
  return 0;
}

IoECompletionQueue* IoERudpUnited::AssociateQueue(int s, IoECompletionQueue* queue,
                                                  uint32_t /*key*/, int /*threads*/) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return nullptr;
  CritScope ss(sock->lock());
  sock->set_queue(queue);
  return queue;
}

bool IoERudpUnited::PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                                   _PER_IO_CONTEXT* overlapped) {
  // This key addresses no single socket: each one still attached to the queue is detached from it,
  // so that none posts to a queue its owner is giving up. Any other key is a socket handle.
  if (key == kNoId) {
    if (!queue) return false;
    for (const auto& sock : Snapshot()) {
      CritScope ss(sock->lock());
      if (sock->queue() == queue) sock->Detach();
    }
    return true;
  }
  IoERudpSocketRef sock = Find(static_cast<int>(key));
  if (!sock) return false;
  CritScope ss(sock->lock());
  return sock->PostPosted(bytes, overlapped);
}

bool IoERudpUnited::connectEx(int s, const SocketAddress& peer, uint16_t packetSize,
                              _PER_IO_CONTEXT* overlapped) {
  return ConnectOn(Find(s), peer, packetSize, overlapped);
}

uint64_t IoERudpUnited::SocketSerial(int s) {
  CritScope cs(&lock_);
  return table_.Serial(s);
}

// The serial, read earlier with SocketSerial, tells apart two sockets that used the same handle.
// If the first was closed and the handle given out again in the meantime, the serials differ and
// the newcomer is not connected by mistake.
bool IoERudpUnited::DeferredConnect(int s, uint64_t serial, const SocketAddress& peer,
                                    uint16_t packetSize, _PER_IO_CONTEXT* overlapped) {
  IoERudpSocketRef sock;
  {
    CritScope cs(&lock_);
    sock = FindLocked(s);
    if (!sock || table_.Serial(s) != serial) return false;
  }
  // Held by its reference: closed since, it is closed by its user and refuses.
  return ConnectOn(sock, peer, packetSize, overlapped);
}

bool IoERudpUnited::ConnectOn(const IoERudpSocketRef& sock, const SocketAddress& peer,
                              uint16_t packetSize, _PER_IO_CONTEXT* overlapped) {
  if (!sock) return false;
  CritScope ss(sock->lock());
  if (!sock->HasPath() || sock->closedByUser()) return false;
  // A carrier-bound socket sends its SYN straight away. One with UDP sessions goes through
  // Connect, and OnProbeAnswer calls SendConnect for it once a probe answer has been taken.
  if (sock->binding()) return sock->SendConnect(&peer, overlapped, packetSize);
  return sock->Connect(peer, overlapped, packetSize);
}

bool IoERudpUnited::AcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                             _PER_IO_CONTEXT* overlapped) {
  if (listenSocket == -1 || acceptSocket == -1 || !overlapped) return false;
  IoERudpSocketRef listener = Find(listenSocket);
  IoERudpSocketRef accepting = Find(acceptSocket);
  // The two must differ, since both locks are taken below and a socket cannot accept onto itself.
  if (!listener || !accepting || listener.get() == accepting.get()) return false;
  CritScope ls(listener->lock());
  if (listener->state() != kRudpListening || !listener->queue()) return false;
  CritScope as(accepting->lock());
  if (accepting->state() != kRudpClosed) return false;
  // The accepting socket takes queue, binding and mss from the listener. Both locks are held until
  // the handle is queued, so OnSyn, which also locks the listener, cannot meet a half-prepared
  // socket.
  accepting->set_queue(listener->queue());
  accepting->TakeBinding(listener->binding());
  accepting->set_mss(listener->mss());
  accepting->PrepareAccept(listenSocket, acceptSocket, bytes, overlapped);
  listener->pendingAccepts().push_back(acceptSocket);
  return true;
}

int IoERudpUnited::WSASend(int s, uint32_t*, uint32_t, _PER_IO_CONTEXT* overlapped) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  return sock->QueueSend(overlapped);
}

int IoERudpUnited::WSARecv(int s, uint32_t*, uint32_t*, _PER_IO_CONTEXT* overlapped) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  return sock->QueueRecv(overlapped);
}

int IoERudpUnited::WSARecvFrom(int s, uint32_t*, uint32_t*, _PER_IO_CONTEXT* overlapped) {
  IoERudpSocketRef sock = Find(s);
  if (!sock) return -1;
  CritScope ss(sock->lock());
  return sock->QueueRecvFrom(overlapped);
}

// ---- arrivals ----

void IoERudpUnited::OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                                  const sockaddr_storage* from) {
  if (!carrier || !data || length <= 0) return;
  const auto n = static_cast<size_t>(length);
  // Echo datagrams end here whether or not an answer goes out, so they never reach the RUDP
  // parser.
  if (IsSpeedEcho(data, n)) {
    if (auto answer = SpeedEchoAnswer(data, n); answer && from)
      carrier->SendTo(from, answer->data(), static_cast<int>(answer->size()));
    return;
  }
  auto packet = ParseRudpPacket(data, n);
  if (!packet) return;
  Arrival arrival;
  arrival.carrier = fakeTcpCarrierOf(carrier);
  arrival.fromKnown = ToAddress(from, &arrival.from);
  // arrival.session stays unset on this path, which is how OnSyn knows to match by carrier and
  // port. Probes without the SYN flag are dropped, as they are handled on UDP sessions alone.
  if (packet->header.flags & kRudpSyn) {
    OnSyn(*packet, arrival);
  } else if (!(packet->header.flags & kRudpProbe)) {
    Dispatch(*packet, n, arrival);
  }
}

void IoERudpUnited::OnMuxerReceive(IoSession* session, const uint8_t* data, int length,
                                   const sockaddr_storage* from) {
  // A negative length becomes 0 before the cast; cast directly, -1 would turn into a huge size.
  const auto n = static_cast<size_t>(std::max(length, 0));
  if (data && IsSpeedEcho(data, n)) {
    if (auto answer = SpeedEchoAnswer(data, n); answer && from)
      session->SendTo(from, answer->data(), static_cast<int>(answer->size()));
  } else if (auto packet = ParseRudpPacket(data, n)) {
    const uint16_t flags = packet->header.flags;
    if (flags & kRudpProbe) {
      if (flags & kRudpAck) {
        OnProbeAnswer(*packet, n, session);
      } else {
        OnProbe(*packet, session, from);
      }
    } else {
      Arrival arrival;
      arrival.session = session;
      arrival.fromKnown = ToAddress(from, &arrival.from);
      if (flags & kRudpSyn) {
        OnSyn(*packet, arrival);
      } else {
        Dispatch(*packet, n, arrival);
      }
    }
  }
  // No branch above returns early, so a dropped or unreadable datagram still gets here and the
  // session goes on receiving.
  session->PostReceive(1);
}

// Finds the socket by the receiver id in the header and lets it handle the packet only if it came
// in on its own path. DestroyIfDone runs after the lock is left, since this packet may have been
// the last one a closing socket waited for.
void IoERudpUnited::Dispatch(const RudpPacket& packet, size_t length, const Arrival& arrival) {
  if (packet.header.receiver == kNoId) return;
  IoERudpSocketRef sock = Find(fakeTcpSocketIndex(static_cast<int>(packet.header.receiver)));
  if (!sock) return;
  {
    CritScope ss(sock->lock());
    // By receiver id alone anyone could reset or feed a connection.
    if (!sock->OnOwnPath(arrival.session, arrival.carrier, arrival.from, arrival.fromKnown)) return;
    sock->OnPacket(packet, length);
  }
  DestroyIfDone(sock);
}

// Sorts a SYN into one of four cases: the answer to our own SYN, a repeat from a known peer, a new
// peer for a listener, or two ends connecting to each other at once. lock_ is held throughout, so
// two copies of one SYN cannot both take an accept.
void IoERudpUnited::OnSyn(const RudpPacket& packet, const Arrival& arrival) {
  const RudpHeader& h = packet.header;
  if (packet.payloadLength + kRudpHeaderSize != kRudpSynSize || !packet.syn ||
      packet.syn->version != kRudpVersion || packet.syn->mss < kRudpMinPeerMss)
    return;
  // Sockets are only noted here and checked after lock_ is released, as DestroyIfDone starts with
  // a socket's lock.
  std::vector<IoERudpSocketRef> touched;
  {
    CritScope cs(&lock_);
    auto onPath = [&](IoERudpSocket* s) {
      return s->OnOwnPath(arrival.session, arrival.carrier, arrival.from, arrival.fromKnown);
    };
    if (h.flags & kRudpAck) {
      IoERudpSocketRef sock = FindLocked(fakeTcpSocketIndex(static_cast<int>(h.receiver)));
      if (!sock || h.receiver == kNoId) return;
      CritScope ss(sock->lock());
      // Without a carrier binding the expected port is kRudpNoPort, so an answer over a UDP
      // session has to carry that value.
      const uint16_t port = sock->binding() ? sock->binding()->port : kRudpNoPort;
      if (port != packet.syn->port || !onPath(sock.get())) return;
      sock->set_peerId(static_cast<int32_t>(h.sender));
      sock->OnPacket(packet, kRudpSynSize);
      // A peer is known by its address and its own socket id together. Without this lookup a
      // repeated SYN would use up a second prepared accept for the same connection.
      touched.push_back(sock);
    } else if (auto known = connections_.find({arrival.from, h.sender});
               known != connections_.end()) {
      IoERudpSocketRef sock = FindLocked(known->second);
      if (!sock) return;
      CritScope ss(sock->lock());
      if (!onPath(sock.get())) return;
      sock->OnPacket(packet, kRudpSynSize);
      touched.push_back(sock);
    } else {
      IoERudpSocketRef listener;
      if (arrival.session) {
        listener = table_.ListenerOf(arrival.session);
      } else {
        listener = table_.FindIf([&](const IoERudpSocketRef& s) {
          CritScope ss(s->lock());
          return s->state() == kRudpListening && s->binding() &&
                 s->binding()->carrier == arrival.carrier && s->binding()->port == packet.syn->port;
        });
      }
      if (!listener) {
        // Both ends connecting at once: the SYN meets the socket that sent ours.
        table_.FindIf([&](const IoERudpSocketRef& s) {
          CritScope ss(s->lock());
          if (s->state() != kRudpSynSent || !onPath(s.get())) return false;
          if (!arrival.session && s->binding()->port != packet.syn->port) return false;
          s->set_peerId(static_cast<int32_t>(h.sender));
          s->OnPacket(packet, kRudpSynSize);
          touched.push_back(s);
          return true;
        });
      } else {
        CritScope ls(listener->lock());
        if (listener->state() != kRudpListening) return;
        IoEUdpSessionMuxerRef entry;
        if (arrival.session) {
          for (const auto& e : listener->sessions()) {
            // The new connection is given the session entry its SYN came in on, so that it shares
            // the listener's path to this peer.
            if (e->session() == arrival.session) entry = e;
          }
          if (!entry) return;
        }
        auto& pending = listener->pendingAccepts();
        // With no accept queued the SYN is dropped without an answer, and a repeat can succeed
        // once AcceptEx has queued one.
        if (pending.empty()) return;
        const int id = pending.front();
        pending.pop_front();
        IoERudpSocketRef accepting = FindLocked(id);
        // The popped handle names no socket any more, so it is left off the queue.
        if (!accepting) return;
        CritScope as(accepting->lock());
        if (accepting->state() != kRudpAcceptPrepared) {
          // A socket that is not ready goes to the back, so it does not block those behind it;
          // this SYN is given up.
          pending.push_back(id);
          return;
        }
        // Recorded before the packet is handled, so the peer's next SYN takes the known-peer
        // branch above.
        connections_[{arrival.from, h.sender}] = fakeTcpSocketIndex(id);
        accepting->OnConnectRequest(static_cast<int32_t>(h.sender),
                                    arrival.fromKnown ? &arrival.from : nullptr, entry,
                                    packet.syn->mss);
        accepting->OnPacket(packet, kRudpSynSize);
        touched.push_back(accepting);
      }
    }
  }
  for (const auto& s : touched) DestroyIfDone(s);
}

void IoERudpUnited::OnProbe(const RudpPacket& packet, IoSession* session,
                            const sockaddr_storage* from) {
  if (!from) return;
  IoERudpSocketRef listener;
  {
    CritScope cs(&lock_);
    listener = table_.ListenerOf(session);
  }
  if (!listener) return;
  uint16_t port = 0;
  {
    CritScope ls(listener->lock());
    // Checked again because the listener may have closed or lost the session after lock_ was
    // released.
    if (listener->state() != kRudpListening || !listener->OwnsSession(session)) return;
    port = listener->SelectSessionPort();
  }
  const RudpBytes answer = BuildRudpProbeAnswer(packet.header.sender, packet.probeCookie, port);
  session->SendTo(from, answer.data(), static_cast<int>(answer.size()));
}

void IoERudpUnited::OnProbeAnswer(const RudpPacket& packet, size_t length, IoSession* session) {
  if (length != kRudpProbeSize || packet.header.receiver == kNoId) return;
  IoERudpSocketRef sock = Find(fakeTcpSocketIndex(static_cast<int>(packet.header.receiver)));
  if (!sock) return;
  CritScope ss(sock->lock());
  // The field is wider than a port, so the range is tested before narrowing: 65537 would otherwise
  // turn into port 1.
  if (packet.probePort == 0 || packet.probePort > 0xFFFF) return;
  if (sock->OnConnectResponse(session, static_cast<uint16_t>(packet.probePort)))
    sock->SendConnect(nullptr, nullptr, 0);
}

// ---- path loss ----

void IoERudpUnited::OnMuxerError(IoSession* session) {
  {
    CritScope cs(&lock_);
    // Goes first, so that no new SYN or probe finds a listener through the dead session while the
    // sockets are being worked through.
    table_.ForgetSession(session);
  }
  for (const auto& sock : Snapshot()) {
    bool lost = false;
    {
      CritScope ss(sock->lock());
      // Only the sockets on that session: a fresh socket without any path stays.
      if (sock->binding() || !sock->OwnsSession(session)) continue;
      sock->OnSessionClosed(session);
      lost = sock->state() == kRudpClosed;
    }
    // Destroyed even if its user has not closed it, unlike in DestroyIfDone, because its path is
    // gone.
    if (lost) DestroySocket(sock->handle(), sock.get());
  }
}

void IoERudpUnited::OnExternalError(IoSession* carrier) {
  if (!carrier) return;
  const IoEFakeTcpCarrier failed = fakeTcpCarrierOf(carrier);
  for (const auto& sock : Snapshot()) {
    bool lost = false;
    {
      CritScope ss(sock->lock());
      // Only the sockets of that carrier: others bound elsewhere have lost nothing.
      if (!sock->binding() || sock->binding()->carrier != failed) continue;
      sock->Unbind(failed);
      lost = sock->state() == kRudpClosed;
    }
    if (lost) DestroySocket(sock->handle(), sock.get());
  }
}

// ---- ticks ----

void IoERudpUnited::Tick(int handle) {
  IoERudpSocketRef sock = Find(handle);
  if (!sock) return;
  {
    CritScope ss(sock->lock());
    // The tick may have been turned off between the wheel's expiry and this lock.
    if (!sock->tickSet()) return;
    sock->OnTick();
  }
  // The socket's lock is left before the transport lock is taken.
  DestroyIfDone(sock);
}

void IoERudpUnited::OnTick(int64_t /*nowMs*/) {
  // Goes by handle, so a socket destroyed by an earlier tick in this round is simply not found.
  for (const auto& sock : Snapshot()) Tick(sock->handle());
}

void IoERudpUnited::OnTimer(uint64_t timerId, uint64_t /*userData*/) {
  // The event sits in the upper 32 bits and the handle in the lower: (65579 << 32) | 5 gives
  // kTickEvent and 5.
  const auto event = static_cast<uint32_t>(timerId >> 32);
  const int handle = fakeTcpSocketIndex(static_cast<int>(timerId & 0xFFFFFFFFu));
  if (event == kDestroyEvent) {
    DestroySocket(handle, nullptr);
  } else if (event == kTickEvent) {
    Tick(handle);
  }
}

}  // namespace duv
