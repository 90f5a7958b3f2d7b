/*
 * Gives integer handles the calls of an overlapped socket API and routes arriving packets to the
 * sockets behind them. A call looks its handle up under lock_, then works on the socket under the
 * socket's own lock, and packets from muxer sessions or carriers are classified first and take the
 * same route. Work that may change a connection's timing ends in Schedule, which sets the tick
 * that later brings RunClock back to that socket. Locks nest in one order: lock_, a listener's
 * lock, the lock of the socket accepting for it, then clockLock_. CreateSocket starts the
 * transport on demand, so Init must have supplied initialized services before it.
 */
#include "engine/io/pseudotcp/io_pseudotcp_united.h"

#include <algorithm>

#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"
#include "engine/io/pseudotcp/io_pseudotcp_packet.h"
#include "engine/io/speed/io_speed_echo.h"

namespace duv {

namespace {

// Bounds one OnTick call. RunClock reschedules its socket, and a socket that keeps asking for a
// delay of 0 would be due again within the same step and keep the loop running.
constexpr int kMaxTicksPerStep = 100000;

// A null address gives a default-constructed SocketAddress, so callers can compare or key on the
// result without a null check.
SocketAddress AddressOf(const sockaddr_storage* from) {
  SocketAddress out;
  if (from) SocketAddressFromSockAddrStorage(*from, &out);
  return out;
}

}  // namespace

// The callback set the pool gives the muxer sessions: every event goes to the transport.
class IoEPseudoTcpUnited::MuxerCallbacks : public IoSessionSink {
 public:
  // Of the muxer events only connect, receive-from and error reach the transport; the others have
  // empty bodies because packets arrive here through ReceiveFrom alone.
  explicit MuxerCallbacks(IoEPseudoTcpUnited* owner) : owner_(owner) {}
  void Accept(int, IoSession*, const sockaddr_storage*, const sockaddr_storage*) override {}
  void P2PAccept(int, IoSession*, const char*, unsigned short) override {}
  void Connect(int error, IoSession* session) override { owner_->OnMuxConnect(error, session); }
  void Receive(int, IoSession*, unsigned char, unsigned char, unsigned short, unsigned char*,
               int&, IOSESSIONCHANNEL) override {}
  void ReceiveFrom(int error, IoSession* session, unsigned char* data, int length,
                   const sockaddr_storage* from) override {
    // A failed receive is handled like a session error and does not reach OnMuxReceive, so no
    // further receive is posted for it.
    if (error != 0) {
      owner_->OnSessionError(session);
      return;
    }
    owner_->OnMuxReceive(session, data, length, from);
  }
  void Send(int, IoSession*, int) override {}
  void Error(int, IoSession* session) override { owner_->OnSessionError(session); }
  void UnrecvTimer(int, IoSession*) override {}
  void UnsendTimer(int, IoSession*) override {}
  void Timer(IoSession*, unsigned, uint64_t) override {}

 private:
  IoEPseudoTcpUnited* const owner_;
};

// The callback set is made once and outlasts the pools: after an Uninit, the next Start hands the
// same pointer to a new pool.
IoEPseudoTcpUnited::IoEPseudoTcpUnited() : callbacks_(std::make_unique<MuxerCallbacks>(this)) {}

// The clock thread stops before the state is torn down, because its messages come back into this
// object through OnMessage.
IoEPseudoTcpUnited::~IoEPseudoTcpUnited() {
  clockThread_.Stop();
  Uninit();
}

int64_t IoEPseudoTcpUnited::Now() const { return fakeTcpNowMs(); }

// Calling again with the same services, or before Start, just stores the pointer. With different
// services on a started transport everything is torn down first, and Uninit runs after the first
// lock scope has ended so that the old pool is not destroyed with lock_ held.
bool IoEPseudoTcpUnited::Init(IoESharedServices* shared) {
  bool changed = false;
  {
    CritScope cs(&lock_);
    changed = started_ && shared_ != shared;
  }
  // Sockets and sessions of an engine that goes away go with it.
  if (changed) Uninit();
  CritScope cs(&lock_);
  shared_ = shared;
  return true;
}

// Repeated calls return true without touching the pool or table. The tick mode is read afresh at
// each real start, under clockLock_ because Schedule and OnTick read it there.
bool IoEPseudoTcpUnited::Start() {
  CritScope cs(&lock_);
  if (!shared_ || !shared_->IsInitialized()) return false;
  if (started_) return true;
  pool_ = std::make_unique<IoEUdpSessionMuxerPool>(shared_, callbacks_.get());
  table_.Open(kTableSize);
  {
    CritScope clock(&clockLock_);
    manualTicks_ = fakeTcpManualTicks();
    // Uninit leaves the thread running, so a restart may find it already up.
    if (!manualTicks_ && !clockThread_.IsRunning()) clockThread_.Start();
  }
  started_ = true;
  return true;
}

// Sockets and pool are moved into locals declared ahead of the lock scopes, so they are destroyed
// on return with neither lock_ nor clockLock_ held. The pool, declared last, goes before the
// sockets. A second call finds started_ false and does nothing.
void IoEPseudoTcpUnited::Uninit() {
  std::vector<IoEPseudoTcpSocketRef> doomed;
  std::unique_ptr<IoEUdpSessionMuxerPool> pool;
  {
    CritScope cs(&lock_);
    if (!started_) return;
    started_ = false;
    doomed = table_.Close();
    for (IoEPseudoTcpSocketRef& s : doomed) {
      CritScope sl(&s->lock());
      // Each socket lets go of its sessions while the pool still exists.
      s->ReleaseSessions();
    }
    connections_.clear();
    pool = std::move(pool_);
  }
  CritScope clock(&clockLock_);
  // Messages already posted to the clock thread are not recalled; OnMessage finds no entry for
  // them and returns.
  due_.clear();
}

IoEPseudoTcpSocketRef IoEPseudoTcpUnited::FindLocked(int s) {
  const IoEPseudoTcpSocketRef& socket = table_.Find(s);
  // A conversation number from the wire must name the socket whole.
  if (!socket || socket->handle() != s) return IoEPseudoTcpSocketRef();
  return socket;
}

// The reference keeps the socket alive after lock_ is released, but by then another thread may
// have taken it out of the table. Code that needs it to stay there must hold lock_ throughout, as
// DeferredConnect does.
IoEPseudoTcpSocketRef IoEPseudoTcpUnited::Find(int s) {
  CritScope cs(&lock_);
  return FindLocked(s);
}

IoEPseudoTcpSocketRef IoEPseudoTcpUnited::SocketForTesting(int s) { return Find(s); }

size_t IoEPseudoTcpUnited::ConnectionsForTesting() {
  CritScope cs(&lock_);
  return connections_.size();
}

std::optional<int64_t> IoEPseudoTcpUnited::NextTickForTesting() {
  CritScope clock(&clockLock_);
  std::optional<int64_t> next;
  for (const auto& [h, due] : due_) {
    if (!next || due.at < *next) next = due.at;
  }
  return next;
}

// Goes through FindLocked first, so a number that is not the socket's exact handle removes
// nothing.
IoEPseudoTcpSocketRef IoEPseudoTcpUnited::TakeLocked(int s) {
  return FindLocked(s) ? table_.Take(s) : IoEPseudoTcpSocketRef();
}

int IoEPseudoTcpUnited::CreateSocket() {
  if (!Start()) return -1;
  CritScope cs(&lock_);
  // Start released lock_ on return, so an Uninit may have come in between.
  if (!started_) return -1;
  return table_.Add([](int handle) {
    return IoEPseudoTcpSocketRef(
        new RefCountImpl<IoEPseudoTcpSocket>(handle, [] { return fakeTcpNowMs(); }));
  });
}

// The caller holds lock_ and the socket's lock. The map entry is erased only if it still names
// this socket: if the key now leads to handle 9, closing handle 5 leaves it alone. The sessions
// are released in either case.
void IoEPseudoTcpUnited::ForgetConnectionLocked(IoEPseudoTcpSocket& socket) {
  auto it = connections_.find(ConnectionKey(socket.peer(), socket.tcp().peer_conversation()));
  if (it != connections_.end() && it->second == socket.handle()) connections_.erase(it);
  socket.ReleaseSessions();
}

// Closing a listener also ends the sockets still queued to accept for it. Their handles are taken
// out under the listener's lock and then handled one by one after it is released; a handle no
// longer in the table is skipped.
void IoEPseudoTcpUnited::CloseSocket(int s, bool) {
  std::vector<int> accepts;
  IoEPseudoTcpSocketRef socket;
  {
    CritScope cs(&lock_);
    socket = TakeLocked(s);
    if (!socket) return;
    CritScope sl(&socket->lock());
    socket->Reset();
    accepts = socket->TakeAcceptHandles();
    ForgetConnectionLocked(*socket);
  }
  Unschedule(s);
  for (int h : accepts) {
    CritScope cs(&lock_);
    IoEPseudoTcpSocketRef accepting = TakeLocked(h);
    if (!accepting) continue;
    CritScope al(&accepting->lock());
    accepting->Abort();
    ForgetConnectionLocked(*accepting);
    Unschedule(h);
  }
}

// The socket's lock is dropped before lock_ is taken for the pool, since the lock order is lock_
// first. One entry is enough for success, however many ports were asked for.
int IoEPseudoTcpUnited::Bind(int s, const char* ip, const uint16_t* ports, int count) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  {
    CritScope sl(&socket->lock());
    if (socket->IsBind()) return -1;
  }
  std::vector<IoEUdpSessionMuxerRef> entries;
  {
    CritScope cs(&lock_);
    if (!pool_) return -1;
    pool_->Bind(ip, ports, count, &entries);
  }
  if (entries.empty()) return -1;
  CritScope sl(&socket->lock());
  // Checked again because another thread may have bound the socket while its lock was free. In
  // that case the new entries are dropped with the local vector.
  if (socket->IsBind()) return -1;
  for (IoEUdpSessionMuxerRef& e : entries) socket->AddSession(std::move(e));
  return 0;
}

int IoEPseudoTcpUnited::BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                                    int channel) {
  if (!target || !carrier) return -1;
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  // IsBind covers both kinds of binding, so a socket has either muxer sessions or a carrier, and
  // ConnectLocked can choose by carrier() alone.
  if (socket->IsBind()) return -1;
  socket->BindCarrier(fakeTcpCarrierOf(carrier), port, target, channel);
  return 0;
}

int IoEPseudoTcpUnited::Listen(int s, int packetSize) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  return socket->IsBind() && socket->Listen(packetSize) ? 0 : -1;
}

int IoEPseudoTcpUnited::Send(int s, OutBuffer* buffer) {
  if (!buffer) return -1;
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  // A negative size counts as 0; cast straight to size_t, -1 would become the largest possible
  // length.
  return socket->Send(buffer->GetData(), static_cast<size_t>(std::max(buffer->GetSize(), 0)));
}

int IoEPseudoTcpUnited::GetSockName(int s, SocketAddress* out) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  return socket->GetSockName(out);
}

int IoEPseudoTcpUnited::GetPeerName(int s, SocketAddress* out) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  return socket->GetPeerName(out);
}

IoECompletionQueue* IoEPseudoTcpUnited::AssociateQueue(int s, IoECompletionQueue* queue,
                                                       uint32_t, int) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return nullptr;
  CritScope sl(&socket->lock());
  socket->set_queue(queue);
  return queue;
}

// The key is a socket handle, except that 0xFFFFFFFF, which is the invalid handle -1 as unsigned,
// detaches every socket using the given queue and posts nothing. With an ordinary key the queue
// argument is not used: the completion goes to the queue associated with the socket, and only
// while it is established.
bool IoEPseudoTcpUnited::PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                                        _PER_IO_CONTEXT* overlapped) {
  if (key == 0xFFFFFFFFu) {
    if (!queue) return false;
    CritScope cs(&lock_);
    table_.ForEach([queue](const IoEPseudoTcpSocketRef& s) {
      CritScope sl(&s->lock());
      if (s->queue() == queue) s->Detach();
    });
    return true;
  }
  IoEPseudoTcpSocketRef socket = Find(static_cast<int>(key));
  if (!socket) return false;
  CritScope sl(&socket->lock());
  if (socket->state() != IoEPseudoTcpSocket::kEstablished || !socket->queue()) return false;
  socket->queue()->PostPosted(bytes, key, overlapped);
  return true;
}

bool IoEPseudoTcpUnited::connectEx(int s, const SocketAddress& peer, uint16_t packetSize,
                                   _PER_IO_CONTEXT* overlapped) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return false;
  CritScope sl(&socket->lock());
  return ConnectLocked(*socket, peer, packetSize, overlapped);
}

// Returns 0 when the handle names no socket. The value is meant to be handed back to
// DeferredConnect, which refuses if the handle's serial has changed since.
uint64_t IoEPseudoTcpUnited::SocketSerial(int s) {
  CritScope cs(&lock_);
  return FindLocked(s) ? table_.Serial(s) : 0;
}

bool IoEPseudoTcpUnited::DeferredConnect(int s, uint64_t serial, const SocketAddress& peer,
                                         uint16_t packetSize, _PER_IO_CONTEXT* overlapped) {
  // Both locks: the socket must not leave the table between the look and the connect.
  CritScope cs(&lock_);
  IoEPseudoTcpSocketRef socket = FindLocked(s);
  if (!socket || table_.Serial(s) != serial) return false;
  CritScope sl(&socket->lock());
  return ConnectLocked(*socket, peer, packetSize, overlapped);
}

// The caller holds the socket's lock. A carrier is already a fixed path, so the connect message
// goes out at once; with muxer sessions Connect starts the attempt and OnProbePacket sends the
// message once a probe is answered.
bool IoEPseudoTcpUnited::ConnectLocked(IoEPseudoTcpSocket& socket, const SocketAddress& peer,
                                       uint16_t packetSize, _PER_IO_CONTEXT* overlapped) {
  if (!socket.IsBind()) return false;
  const bool ok = socket.carrier() ? socket.SendConnect(&peer, packetSize, overlapped)
                                   : socket.Connect(peer, packetSize, overlapped);
  if (ok) Schedule(socket);
  return ok;
}

// Queues an idle socket on a listener; OnConnectMessage later pops it for a new peer. Passing the
// same socket twice is refused, as it cannot be both listening and closed. The listener needs a
// queue at this point, and a null byte count is taken as 0.
bool IoEPseudoTcpUnited::AcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                                  _PER_IO_CONTEXT* overlapped) {
  if (listenSocket == -1 || acceptSocket == -1 || !overlapped) return false;
  CritScope cs(&lock_);
  IoEPseudoTcpSocketRef listener = FindLocked(listenSocket);
  IoEPseudoTcpSocketRef accepting = FindLocked(acceptSocket);
  if (!listener || !accepting || listener.get() == accepting.get()) return false;
  CritScope ll(&listener->lock());
  CritScope al(&accepting->lock());
  if (listener->state() != IoEPseudoTcpSocket::kListening || !listener->queue() ||
      accepting->state() != IoEPseudoTcpSocket::kClosed) {
    return false;
  }
  accepting->InheritListener(*listener);
  accepting->PrepareAccept(listenSocket, acceptSocket, bytes ? static_cast<int32_t>(*bytes) : 0,
                           overlapped);
  listener->PushAcceptHandle(acceptSocket);
  return true;
}

int IoEPseudoTcpUnited::WSASend(int s, uint32_t*, uint32_t flags, _PER_IO_CONTEXT* overlapped) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  const int r = socket->QueueSend(flags, overlapped);
  // Runs whatever QueueSend returned. Schedule does nothing when the socket wants no clock or an
  // earlier tick is already set.
  Schedule(*socket);
  return r;
}

int IoEPseudoTcpUnited::WSARecv(int s, uint32_t*, uint32_t* flags, _PER_IO_CONTEXT* overlapped) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  const int r = socket->QueueRecv(flags ? *flags : 0, overlapped);
  Schedule(*socket);
  return r;
}

// Unlike WSARecv this sets no tick, and neither does RouteDatagram on the arriving side.
int IoEPseudoTcpUnited::WSARecvFrom(int s, uint32_t*, uint32_t* flags,
                                    _PER_IO_CONTEXT* overlapped) {
  IoEPseudoTcpSocketRef socket = Find(s);
  if (!socket) return -1;
  CritScope sl(&socket->lock());
  return socket->QueueRecvFrom(flags ? *flags : 0, overlapped);
}

// ---- arriving packets ----

void IoEPseudoTcpUnited::OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                                       const sockaddr_storage* from) {
  if (!carrier || !data || length <= 0) return;
  const auto size = static_cast<size_t>(length);
  const IoEFakeTcpCarrier path = fakeTcpCarrierOf(carrier);
  // Carriers deliver segments and datagrams only; probes and speed echoes are answered just for
  // muxer sessions, in OnMuxReceive.
  switch (ClassifyPseudoTcpPacket(data, size, false)) {
    case PseudoTcpPacketKind::kSegment:
      OnSegment(path, nullptr, data, size, AddressOf(from));
      break;
    case PseudoTcpPacketKind::kDatagram:
      RouteDatagram(path, nullptr, data, size, AddressOf(from));
      break;
    default:
      break;
  }
}

void IoEPseudoTcpUnited::OnMuxConnect(int result, IoSession* session) {
  if (result != 0) {
    OnSessionError(session);
    return;
  }
  // Posts the first receive of the session; OnMuxReceive posts each following one.
  session->PostReceive(1);
}

void IoEPseudoTcpUnited::OnMuxReceive(IoSession* session, const uint8_t* data, int length,
                                      const sockaddr_storage* from) {
  if (!session) return;
  const auto size = static_cast<size_t>(std::max(length, 0));
  switch (ClassifyPseudoTcpPacket(data, size, true)) {
    case PseudoTcpPacketKind::kSegment:
      OnSegment(IoEFakeTcpCarrier{}, session, data, size, AddressOf(from));
      break;
    case PseudoTcpPacketKind::kDatagram:
      RouteDatagram(IoEFakeTcpCarrier{}, session, data, size, AddressOf(from));
      break;
    case PseudoTcpPacketKind::kProbe:
      OnProbePacket(session, data, size, from);
      break;
    case PseudoTcpPacketKind::kSpeedEcho:
      // Answered directly on the session to the sender, with no socket involved.
      if (auto answer = SpeedEchoAnswer(data, size); answer && from) {
        session->SendTo(from, answer->data(), static_cast<int>(answer->size()));
      }
      break;
    case PseudoTcpPacketKind::kDropped:
      break;
  }
  // The cases above break instead of returning, so even a dropped packet leads to the next
  // receive. A return added there would end the chain for this session.
  session->PostReceive(1);
}

// The receiver number in a segment is the local socket's handle. A number that names no socket may
// belong to a peer's first connect message, sent before it could know one. A segment that names a
// socket but comes over another path is dropped and not tried as a connect.
void IoEPseudoTcpUnited::OnSegment(const IoEFakeTcpCarrier& carrier, IoSession* session,
                                   const uint8_t* data, size_t length, const SocketAddress& from) {
  if (IoEPseudoTcpSocketRef socket = Find(static_cast<int>(PseudoTcpReceiverOf(data)))) {
    CritScope sl(&socket->lock());
    if (!socket->IsOwnPath(from, session, carrier)) return;
    socket->OnPacket(data, length, false, 0);
    Schedule(*socket);
    return;
  }
  OnConnectMessage(carrier, session, data, length, from);
}

// A connection is known by the peer's address and the peer's conversation number, so a repeated
// connect message does not use up a second accept socket. Say conversation 7 arrives and pops
// handle 12: the map then holds 12, and when the message comes again it goes to socket 12 as
// owner.
void IoEPseudoTcpUnited::OnConnectMessage(const IoEFakeTcpCarrier& carrier, IoSession* session,
                                          const uint8_t* data, size_t length,
                                          const SocketAddress& from) {
  const auto request = ParseFirstConnect(data, length);
  if (!request) return;
  const ConnectionKey key(from, request->conversation);
  IoEPseudoTcpSocketRef owner;
  {
    CritScope cs(&lock_);
    auto known = connections_.find(key);
    if (known != connections_.end()) {
      owner = FindLocked(known->second);
    } else {
      IoEPseudoTcpSocketRef listener;
      if (session) {
        void* user = nullptr;
        if (session->GetUserData(&user)) {
          // A muxer session carries the handle of its listening socket as user data. A carrier has
          // none, so its listener is searched for by carrier and port.
          listener = FindLocked(static_cast<int>(reinterpret_cast<intptr_t>(user)));
        }
      } else {
        listener = FindListenerLocked(carrier, request->port);
      }
      if (!listener) return;
      CritScope ll(&listener->lock());
      if (listener->state() != IoEPseudoTcpSocket::kListening) return;
      // The handle in the user data is not enough by itself: the listener must also hold this
      // session.
      if (session && !listener->HasSession(session)) return;
      const int handle = listener->PopAcceptHandle();
      if (handle == -1) return;
      IoEPseudoTcpSocketRef accepting = FindLocked(handle);
      // The popped handle is not put back when its socket is gone, so a later connect message gets
      // the next one in the queue.
      if (!accepting) return;
      CritScope al(&accepting->lock());
      if (accepting->state() != IoEPseudoTcpSocket::kAcceptPrepared) {
        // A socket that is not prepared goes to the back of the queue, and this message is
        // dropped.
        listener->PushAcceptHandle(handle);
        return;
      }
      // The accepted connection keeps the session the message arrived on.
      IoEUdpSessionMuxerRef entry = session ? listener->EntryOf(session) : IoEUdpSessionMuxerRef();
      // From here on a repeat of the message takes the known branch above.
      connections_[key] = handle;
      accepting->OnConnectRequest(request->conversation, from, entry);
      // The message does not name the accepting socket, so its handle is passed as the
      // conversation, with override set.
      if (accepting->OnPacket(data, length, true, static_cast<uint32_t>(handle))) {
        Schedule(*accepting);
      }
      return;
    }
  }
  // Reached with lock_ released. The owner is null if the map still names a handle that has left
  // the table; the message is then dropped.
  if (!owner) return;
  CritScope sl(&owner->lock());
  if (!owner->IsOwnPath(from, session, carrier)) return;
  owner->OnPacket(data, length, true, static_cast<uint32_t>(owner->handle()));
  Schedule(*owner);
}

// The caller holds lock_ and must hold no socket's lock, because this takes the lock of one table
// socket after another.
IoEPseudoTcpSocketRef IoEPseudoTcpUnited::FindListenerLocked(const IoEFakeTcpCarrier& carrier,
                                                             uint16_t port) {
  return table_.FindIf([&](const IoEPseudoTcpSocketRef& s) {
    CritScope sl(&s->lock());
    return s->state() == IoEPseudoTcpSocket::kListening && s->carrier() &&
           s->carrier()->carrier == carrier && s->carrier()->port == port;
  });
}

void IoEPseudoTcpUnited::RouteDatagram(const IoEFakeTcpCarrier& carrier, IoSession* session,
                                       const uint8_t* data, size_t length,
                                       const SocketAddress& from) {
  IoEPseudoTcpSocketRef socket = Find(static_cast<int>(PseudoTcpReceiverOf(data)));
  if (!socket) return;
  CritScope sl(&socket->lock());
  if (!socket->IsOwnPath(from, session, carrier)) return;
  socket->OnDatagram(data, length);
}

// A second byte of 1 marks a request to a listener; any other value is handled as the answer to a
// probe sent from here. The number in the request is copied into the answer, and the side that
// receives it uses that number as the handle to look up. The size is checked before the packet is
// read.
void IoEPseudoTcpUnited::OnProbePacket(IoSession* session, const uint8_t* data, size_t length,
                                       const sockaddr_storage* from) {
  if (!from || length < kPseudoTcpProbeSize) return;
  if (data[1] == 1) {
    void* user = nullptr;
    if (!session->GetUserData(&user)) return;
    IoEPseudoTcpSocketRef listener = Find(static_cast<int>(reinterpret_cast<intptr_t>(user)));
    if (!listener) return;
    IoEUdpSessionMuxerRef answering;
    {
      CritScope sl(&listener->lock());
      if (listener->state() != IoEPseudoTcpSocket::kListening) return;
      // The answer may leave on a different session from the one the probe came in on. The entry
      // is held by reference, so sending can wait until the listener's lock is released.
      answering = listener->SelectSession(session);
    }
    if (!answering) return;
    const std::vector<uint8_t> answer =
        BuildPseudoTcpProbe(false, PseudoTcpReceiverOf(data), static_cast<uint32_t>(Now()));
    answering->session()->SendTo(from, answer.data(), static_cast<int>(answer.size()));
    return;
  }
  IoEPseudoTcpSocketRef socket = Find(static_cast<int>(PseudoTcpReceiverOf(data)));
  if (!socket) return;
  CritScope sl(&socket->lock());
  if (!socket->OnConnectResponse(session, AddressOf(from).port())) return;
  // The arguments are empty because the peer, packet size and overlapped were already given to
  // Connect when the attempt began.
  socket->SendConnect(nullptr, 0, nullptr);
  Schedule(*socket);
}

// Works on a copy of the table's sockets, because Take changes the table and must not run inside
// its ForEach. The copied references also keep each socket, and the lock held on it, alive after
// it leaves the table. The caller holds lock_, and the predicate runs under the socket's lock and
// may change the socket.
template <class Lost>
void IoEPseudoTcpUnited::DropSocketsLocked(Lost lost) {
  std::vector<IoEPseudoTcpSocketRef> all;
  table_.ForEach([&all](const IoEPseudoTcpSocketRef& s) { all.push_back(s); });
  for (const IoEPseudoTcpSocketRef& held : all) {
    CritScope sl(&held->lock());
    if (!lost(*held)) continue;
    ForgetConnectionLocked(*held);
    table_.Take(held->handle());
    Unschedule(held->handle());
  }
}

void IoEPseudoTcpUnited::OnSessionError(IoSession* session) {
  if (!session) return;
  CritScope cs(&lock_);
  // Sockets on a carrier are passed over here; OnCarrierError deals with those.
  DropSocketsLocked([session](IoEPseudoTcpSocket& s) {
    return !s.carrier() && s.OnSessionClosed(session);
  });
}

void IoEPseudoTcpUnited::OnExternalError(IoSession* carrier) {
  if (carrier) OnCarrierError(fakeTcpCarrierOf(carrier));
}

void IoEPseudoTcpUnited::OnCarrierError(const IoEFakeTcpCarrier& carrier) {
  CritScope cs(&lock_);
  DropSocketsLocked([carrier](IoEPseudoTcpSocket& s) { return s.carrier() && s.Unbind(carrier); });
}

// ---- the clock ----

void IoEPseudoTcpUnited::Schedule(IoEPseudoTcpSocket& socket) {
  // The caller holds the socket's lock. At most one tick per handle is current. At time 1000 with
  // a delay of 40 the tick is due at 1040: an entry for 1030 stays, since RunClock will schedule
  // again from there, while one for 1100 is replaced under a new ticket number and its old message
  // is ignored.
  const int64_t now = Now();
  const std::optional<int32_t> delay = socket.GetClockDelay(now);
  if (!delay) return;
  // An overdue clock can give a negative delay, which becomes a tick due now.
  const int32_t wait = std::max<int32_t>(*delay, 0);
  const int64_t at = now + wait;
  Ticket ticket{socket.handle(), 0};
  {
    CritScope clock(&clockLock_);
    auto it = due_.find(socket.handle());
    if (it != due_.end() && it->second.at <= at) return;  // a nearer tick is on its way
    ticket.ticket = ++nextTicket_;
    due_[socket.handle()] = Due{at, ticket.ticket};
    // With manual ticks no message is posted; OnTick reads due_ itself.
    if (manualTicks_) return;
  }
  clockThread_.PostDelayed(wait, this, 0, new TypedMessageData<Ticket>(ticket));
}

// Only the entry is removed. A message already on its way finds none and does nothing.
void IoEPseudoTcpUnited::Unschedule(int handle) {
  CritScope clock(&clockLock_);
  due_.erase(handle);
}

void IoEPseudoTcpUnited::OnMessage(Message* msg) {
  // Takes over the message's data and clears the pointer, leaving the data a single owner that
  // frees it on every return.
  std::unique_ptr<MessageData> data(msg->data);
  msg->data = nullptr;
  const Ticket ticket = static_cast<TypedMessageData<Ticket>*>(data.get())->data();
  {
    CritScope clock(&clockLock_);
    auto it = due_.find(ticket.handle);
    // A missing entry means the tick was cancelled, a different number that a nearer one replaced
    // it.
    if (it == due_.end() || it->second.ticket != ticket.ticket) return;
    // Must come before RunClock: a past entry left in place would look to Schedule like a nearer
    // tick on its way, and the socket would get no more ticks.
    due_.erase(it);
  }
  RunClock(ticket.handle);
}

void IoEPseudoTcpUnited::RunClock(int handle) {
  IoEPseudoTcpSocketRef socket = Find(handle);
  if (!socket) return;
  CritScope sl(&socket->lock());
  socket->OnClock(Now());
  Schedule(*socket);
}

// Runs due ticks in order of time, then of handle, whatever the order of the map. With nowMs 500
// and entries 3 at 480, 5 at 480 and 7 at 501, socket 3 runs first, then 5, and 7 waits. Ticks
// that RunClock sets for 500 or earlier are run in the same call.
void IoEPseudoTcpUnited::OnTick(int64_t nowMs) {
  for (int i = 0; i < kMaxTicksPerStep; ++i) {
    int handle = -1;
    {
      CritScope clock(&clockLock_);
      if (!manualTicks_) return;
      // One past nowMs, so that an entry due exactly at nowMs still compares as earlier.
      int64_t earliest = nowMs + 1;
      for (const auto& [h, due] : due_) {
        if (due.at < earliest || (due.at == earliest && h < handle)) {
          earliest = due.at;
          handle = h;
        }
      }
      if (handle == -1) return;
      // clockLock_ is released after this, before RunClock, which takes lock_ and the socket's
      // lock; those come ahead of clockLock_ in the lock order.
      due_.erase(handle);
    }
    RunClock(handle);
  }
}

// The factory only constructs the transport. Its pool, table and clock thread come with Start,
// once Init has supplied the services.
void InstallPseudoTcpTransport() {
  fakeTcpSetDefaultTransport(kFakeTcpPseudoTcp,
                             [] { return std::make_shared<IoEPseudoTcpUnited>(); });
}

}  // namespace duv
