/*
 * Keeps a table of emulated stream sockets and moves each through connect or accept, data and
 * close by exchanging messages with a peer over a shared carrier session. A socket needs a carrier
 * before it can listen or connect, and a completion queue before it takes sends or receives; an
 * accepting socket gets both from its listener. Socket calls leave their request in the socket,
 * and carrier callbacks later match incoming messages or finished sends to it and post the
 * completion. A request is held until it is posted to a queue or released to its owner, so it must
 * leave its list or field when either happens.
 */
#include "engine/io/unitedtcp/io_united_tcp.h"

#include <algorithm>
#include <cstring>

#include "engine/base/duv_time.h"
#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"

namespace duv {

namespace {

// Serves two purposes: the status of a failed completion, and the key that tells PostCompletion to
// detach a whole queue.
constexpr uint32_t kFailed = 0xFFFFFFFFu;
// Size of the address area an accept completion reports and, when the request's buffer is large
// enough, clears.
constexpr int kAcceptAddressBytes = 256;

// A request the transport gives up without a completion goes back to its owner.
void ReleaseRequest(_PER_IO_CONTEXT* overlapped) {
  if (overlapped && overlapped->owner) overlapped->owner->Release();
}

}  // namespace

void IoEResusetTcpUnited::RegisterDefault() {
  fakeTcpSetDefaultTransport(kFakeTcpUnitedTcp,
                             [] { return std::make_shared<IoEResusetTcpUnited>(); });
}

IoEResusetTcpUnited::IoEResusetTcpUnited()
    : pool_(std::make_shared<IoBlockPool>(kPoolBlockSize, kPoolBlocksKept)) {}

IoEResusetTcpUnited::~IoEResusetTcpUnited() { Uninit(); }

// Only stores the services. The table is set up by the first CreateSocket, which also checks that
// the services are initialized.
bool IoEResusetTcpUnited::Init(IoESharedServices* shared) {
  CritScope cs(&lock_);
  shared_ = shared;
  return true;
}

// Held requests are released, not completed, and peers get no close message. Clearing started_
// makes later payloads return early and lets CreateSocket build the table again.
void IoEResusetTcpUnited::Uninit() {
  CritScope cs(&lock_);
  if (!started_) return;
  started_ = false;
  for (auto& s : table_) {
    if (!s) continue;
    for (const Accept& a : s->accepts) ReleaseRequest(a.overlapped);
    for (_PER_IO_CONTEXT* o : s->sends) ReleaseRequest(o);
    for (_PER_IO_CONTEXT* o : s->receives) ReleaseRequest(o);
    ReleaseRequest(s->connect);
  }
  table_.clear();
  names_.clear();
}

// The handle encodes the transport type and a table index. The full handle must also equal the
// stored one, so a number that merely maps to an occupied slot finds nothing. The pointer is valid
// only while lock_ is held, since CloseSocket destroys the entry.
IoEResusetTcpUnited::Socket* IoEResusetTcpUnited::FindLocked(int s) {
  if (s < 0 || fakeTcpSocketType(s) != kFakeTcpUnitedTcp) return nullptr;
  const auto index = static_cast<size_t>(fakeTcpSocketIndex(s));
  if (index >= table_.size() || !table_[index]) return nullptr;
  Socket* sock = table_[index].get();
  return sock->handle == static_cast<uint32_t>(s) ? sock : nullptr;
}

int IoEResusetTcpUnited::StateOf(int s) {
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  return sock ? sock->state : -1;
}

// Takes the lowest free slot, so one emptied by CloseSocket is used again. Returns -1 when all
// 1024 are taken or the services are not ready.
int IoEResusetTcpUnited::CreateSocket() {
  CritScope cs(&lock_);
  if (!started_) {
    if (!shared_ || !shared_->IsInitialized()) return -1;
    table_.resize(kTableSize);
    started_ = true;
  }
  for (size_t i = 0; i < table_.size(); ++i) {
    if (table_[i]) continue;
    auto sock = std::make_unique<Socket>(pool_);
    sock->handle = static_cast<uint32_t>(MakeFakeTcpSocket(kFakeTcpUnitedTcp, static_cast<int>(i)));
    const int handle = static_cast<int>(sock->handle);
    table_[i] = std::move(sock);
    return handle;
  }
  return -1;
}

void IoEResusetTcpUnited::CloseSocket(int s, bool) {
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  if (!sock) return;
  // Idle and accepting sockets have no peer yet, and a broken one has already failed its requests,
  // so none of them sends a close.
  if (sock->state != kIdle && sock->state != kAccepting && sock->state != kBroken) {
    FailPendingLocked(sock);
    // A listener has no peer to tell. A socket still connecting does send a close: it does not
    // know the peer's handle yet, so the message also carries the connection name.
    if (sock->state != kListening)
      PostLocked(sock, WriteUnitedClose(sock->handle, sock->peer, sock->name));
  }
  // After FailPendingLocked these lists are empty, so nothing is given back twice; the loops
  // matter for the states skipped above.
  for (const Accept& a : sock->accepts) ReleaseRequest(a.overlapped);
  for (_PER_IO_CONTEXT* o : sock->sends) ReleaseRequest(o);
  for (_PER_IO_CONTEXT* o : sock->receives) ReleaseRequest(o);
  ReleaseRequest(sock->connect);
  auto named = names_.find(sock->name);
  // The name is erased only while it maps to this handle, so an entry that now belongs to another
  // socket stays.
  if (named != names_.end() && named->second == sock->handle) names_.erase(named);
  table_[static_cast<size_t>(fakeTcpSocketIndex(s))].reset();
}

// A socket is bound once; a second call fails. Listen and connectEx depend on this, while an
// accepting socket copies its listener's binding instead.
int IoEResusetTcpUnited::BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                                     int channel) {
  if (!target || !carrier) return -1;
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  if (!sock || sock->carrier.bound()) return -1;
  sock->carrier = fakeTcpCarrierOf(carrier);
  sock->port = port;
  sock->target = target;
  sock->channel = channel;
  return 0;
}

// The packet size is ignored. Connect requests are matched by the carrier and port set in
// BindCarrier, hence the check for a bound carrier.
int IoEResusetTcpUnited::Listen(int s, int) {
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  if (!sock || sock->state != kIdle || !sock->carrier.bound()) return -1;
  sock->state = kListening;
  return 0;
}

// The key and thread count are ignored: completions carry the socket handle instead.
IoECompletionQueue* IoEResusetTcpUnited::AssociateQueue(int s, IoECompletionQueue* queue,
                                                        uint32_t, int) {
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  if (!sock) return nullptr;
  sock->queue = queue;
  return queue;
}

// With kFailed as key, breaks every socket that uses the queue and detaches it. With another key,
// that key is the socket handle, and the completion goes to the socket's own queue, not to the one
// passed in.
bool IoEResusetTcpUnited::PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                                         _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  if (key == kFailed) {
    if (!queue) return false;
    for (auto& s : table_) {
      if (!s || s->queue != queue) continue;
      // Break before clearing the queue: the pending requests then complete on it as failed, where
      // a null queue would have them released without a completion.
      BreakLocked(s.get());
      s->queue = nullptr;
    }
    return true;
  }
  Socket* sock = FindLocked(static_cast<int>(key));
  if (!sock || sock->state != kEstablished || !sock->queue) return false;
  sock->queue->PostPosted(bytes, key, overlapped);
  return true;
}

bool IoEResusetTcpUnited::PostLocked(Socket* s, const std::vector<uint8_t>& bytes) {
  if (!s->target) return false;
  OutBuffer* b = OutBuffer::Create(static_cast<int>(bytes.size()));
  std::memcpy(b->GetData(), bytes.data(), bytes.size());
  const bool posted =
      CallBackThread::PostBuffer(s->target, s->carrier.id, b, s->channel);
  // Drops this function's own reference, whether or not the post succeeded.
  b->Release();
  return posted;
}

bool IoEResusetTcpUnited::PostDataLocked(Socket* s, const uint8_t* data, size_t length) {
  if (!s->target) return false;
  // Head room lies in front of the message so the carrier can add its header without moving the
  // data. A length of 0 gives a message of the data head alone.
  OutBuffer* b =
      OutBuffer::CreatePooled(pool_, kCarrierHeadRoom, static_cast<int>(kUnitedDataHead + length));
  WriteUnitedDataHead(b->GetData(), s->handle, s->peer);
  if (length) std::memcpy(b->GetData() + kUnitedDataHead, data, length);
  const bool posted = CallBackThread::PostBuffer(s->target, s->carrier.id, b, s->channel);
  b->Release();
  return posted;
}

// With a queue, each pending accept, receive and send completes with kFailed and 0 bytes; without
// one, it is released. Clearing the lists afterwards keeps CloseSocket and Uninit from releasing
// the same requests again.
void IoEResusetTcpUnited::FailPendingLocked(Socket* s) {
  if (s->queue) {
    for (const Accept& a : s->accepts)
      s->queue->PostAccept(a.listening, kFailed, static_cast<int>(a.listening),
                           static_cast<int>(a.accepting), 0, a.overlapped);
    for (_PER_IO_CONTEXT* o : s->receives) s->queue->PostRecv(s->handle, kFailed, 0, o);
    for (_PER_IO_CONTEXT* o : s->sends) s->queue->PostSend(s->handle, kFailed, 0, o);
  } else {
    for (const Accept& a : s->accepts) ReleaseRequest(a.overlapped);
    for (_PER_IO_CONTEXT* o : s->receives) ReleaseRequest(o);
    for (_PER_IO_CONTEXT* o : s->sends) ReleaseRequest(o);
  }
  s->accepts.clear();
  s->receives.clear();
  s->sends.clear();
}

// From here on WSASend and WSARecv still accept requests but complete them at once as failed, so
// bytes left in the flow are no longer delivered. The table entry stays until CloseSocket.
void IoEResusetTcpUnited::BreakLocked(Socket* s) {
  s->state = kBroken;
  FailPendingLocked(s);
}

// The address and packet size are ignored: the bound carrier and port decide who is reached. The
// completion comes later, when the peer's accept message arrives.
bool IoEResusetTcpUnited::connectEx(int s, const SocketAddress&, uint16_t,
                                    _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  if (!sock || !sock->carrier.bound() || sock->state != kIdle) return false;
  if (sock->connect && sock->connect != overlapped) ReleaseRequest(sock->connect);
  sock->connect = overlapped;
  sock->state = kConnecting;
  // The name identifies this connection before handles are exchanged: the listener uses it to spot
  // repeats, the accept reply must carry it, and an early close is found by it.
  sock->name = CreateUuidString();
  return PostLocked(sock, WriteUnitedConnect(kUnitedConnectRequest, sock->handle, sock->peer,
                                             static_cast<uint16_t>(sock->port), sock->name));
}

bool IoEResusetTcpUnited::AcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                                   _PER_IO_CONTEXT* overlapped) {
  if (listenSocket == -1 || acceptSocket == -1 || !overlapped) return false;
  CritScope cs(&lock_);
  Socket* listener = FindLocked(listenSocket);
  Socket* accepting = FindLocked(acceptSocket);
  if (!listener || listener->state != kListening || !listener->queue || !accepting ||
      accepting->state != kIdle) {
    return false;
  }
  // Leaving kIdle reserves the socket, so a second AcceptEx or a connectEx on it fails.
  accepting->state = kAccepting;
  if (bytes) *bytes = 0;
  listener->accepts.push_back(Accept{listener->handle, accepting->handle, overlapped});
  return true;
}

void IoEResusetTcpUnited::SendDataLocked(Socket* s, _PER_IO_CONTEXT* overlapped) {
  const int size = overlapped->data ? std::max(overlapped->size, 0) : 0;
  const auto bytes = static_cast<size_t>(size);
  // Rounds up, with at least one piece, so an empty send still goes out as one message.
  const size_t pieces = std::max<size_t>(1, (bytes + kMaxDataPayload - 1) / kMaxDataPayload);
  size_t at = 0;
  for (size_t i = 0; i < pieces; ++i) {
    // Divides what is left by the pieces left, which spreads the remainder. For 70000 bytes there
    // are 3 pieces: 23333, 23333 and 23334.
    const size_t n = (bytes - at) / (pieces - i);
    PostDataLocked(s, overlapped->data + at, n);
    at += n;
  }
  if (s->queue) {
    // Completes with the full size once the messages have been handed to the carrier thread; it
    // does not wait for the peer to receive them.
    s->queue->PostSend(s->handle, 0, size, overlapped);
  } else {
    ReleaseRequest(overlapped);
  }
}

int IoEResusetTcpUnited::WSASend(int s, uint32_t* sent, uint32_t, _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  if (!sock || !sock->queue || !overlapped ||
      (sock->state != kEstablished && sock->state != kBroken)) {
    return -1;
  }
  if (sent) *sent = 0;
  if (sock->state == kBroken) {
    // A broken socket accepts the call and reports the failure through the queue, so the caller
    // sees it as a completion.
    sock->queue->PostSend(sock->handle, kFailed, 0, overlapped);
  } else if (sock->sends.empty() && sock->flow.TrySend()) {
    SendDataLocked(sock, overlapped);
  } else {
    sock->sends.push_back(overlapped);
  }
  return 0;
}

// Copies buffered bytes into the request and returns how many. When the flow signals kGo, the peer
// is told that it may send again.
size_t IoEResusetTcpUnited::TakeLocked(Socket* s, _PER_IO_CONTEXT* overlapped) {
  size_t taken = 0;
  const size_t room = overlapped->data ? static_cast<size_t>(std::max(overlapped->size, 0)) : 0;
  if (s->flow.Take(overlapped->data, room, &taken) == UnitedTcpFlow::Signal::kGo)
    PostLocked(s, WriteUnitedFlow(s->handle, s->peer, true));
  return taken;
}

int IoEResusetTcpUnited::WSARecv(int s, uint32_t* received, uint32_t*,
                                 _PER_IO_CONTEXT* overlapped) {
  CritScope cs(&lock_);
  Socket* sock = FindLocked(s);
  if (!sock || !sock->queue || !overlapped ||
      (sock->state != kEstablished && sock->state != kBroken)) {
    return -1;
  }
  if (received) *received = 0;
  if (sock->state == kBroken) {
    sock->queue->PostRecv(sock->handle, kFailed, 0, overlapped);
    return 0;
  }
  // Receives are served in order: a new one waits behind those already pending.
  const size_t taken = sock->receives.empty() ? TakeLocked(sock, overlapped) : 0;
  // Nothing taken means nothing was buffered for it, the request has no room, or others are ahead,
  // so it waits for FillReceivesLocked.
  if (taken > 0) {
    sock->queue->PostRecv(sock->handle, 0, static_cast<int32_t>(taken), overlapped);
  } else {
    sock->receives.push_back(overlapped);
  }
  return 0;
}

// Completes receives oldest first, each with the bytes available at that moment, which may be
// fewer than it has room for.
void IoEResusetTcpUnited::FillReceivesLocked(Socket* s) {
  while (s->queue && !s->receives.empty() && s->flow.buffered() > 0) {
    _PER_IO_CONTEXT* o = s->receives.front();
    const size_t taken = TakeLocked(s, o);
    // A request that takes nothing, such as one without room, would otherwise keep the loop on the
    // same entry.
    if (taken == 0) break;
    s->receives.pop_front();
    s->queue->PostRecv(s->handle, 0, static_cast<int32_t>(taken), o);
  }
}

void IoEResusetTcpUnited::OnConnectRequest(const IoEFakeTcpCarrier& carrier,
                                           const UnitedMessage& m) {
  // A name already accepted is a repeat of a request that found its socket.
  if (names_.count(m.name)) return;
  for (auto& entry : table_) {
    Socket* listener = entry.get();
    if (!listener || listener->state != kListening || listener->carrier != carrier ||
        listener->port != m.port) {
      continue;
    }
    // Tries each waiting accept at most once. One whose socket is gone or no longer accepting
    // moves to the back: with accepts A, B, C and A stale, B is used and C, A remain.
    for (size_t tries = listener->accepts.size(); tries > 0; --tries) {
      Accept a = listener->accepts.front();
      listener->accepts.pop_front();
      Socket* accepting = FindByHandleLocked(a.accepting);
      if (!accepting || accepting->state != kAccepting) {
        listener->accepts.push_back(a);
        continue;
      }
      // Recorded so that a repeated request for this connection returns at the top of the function
      // instead of using up another accept.
      names_[m.name] = accepting->handle;
      // The accepted socket takes over the listener's binding and queue, so it can send and
      // receive without BindCarrier or AssociateQueue.
      accepting->carrier = listener->carrier;
      accepting->port = listener->port;
      accepting->target = listener->target;
      accepting->channel = listener->channel;
      accepting->queue = listener->queue;
      accepting->state = kEstablished;
      accepting->peer = m.sender;
      accepting->name = m.name;
      // A smaller buffer is left untouched, as clearing 256 bytes would run past its end.
      if (a.overlapped->data && a.overlapped->size >= kAcceptAddressBytes)
        std::memset(a.overlapped->data, 0, kAcceptAddressBytes);
      listener->queue->PostAccept(listener->handle, 0, static_cast<int>(listener->handle),
                                  static_cast<int>(accepting->handle), kAcceptAddressBytes,
                                  a.overlapped);
      PostLocked(accepting, WriteUnitedConnect(kUnitedConnectAccept, accepting->handle, m.sender,
                                               m.port, m.name));
      return;
    }
  }
  // No accept is waiting: the request is dropped and the connecting side waits.
}

void IoEResusetTcpUnited::OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                                        const sockaddr_storage*) {
  OnPayload(carrier, nullptr, data, length);
}

void IoEResusetTcpUnited::OnReceiveUnit(IoSession* carrier, OutBuffer* unit, const uint8_t* data,
                                        int length) {
  OnPayload(carrier, unit, data, length);
}

void IoEResusetTcpUnited::OnPayload(IoSession* carrier, OutBuffer* unit, const uint8_t* data,
                                    int length) {
  if (!carrier || !data || length <= 0) return;
  UnitedMessage m;
  // Parsing needs no shared state, so it runs before the lock is taken; a payload that does not
  // parse is dropped.
  if (!ReadUnitedMessage(data, static_cast<size_t>(length), &m)) return;
  const IoEFakeTcpCarrier from = fakeTcpCarrierOf(carrier);
  CritScope cs(&lock_);
  if (!started_) return;
  // Handled before the receiver lookup, since the connecting side does not know a receiving handle
  // yet.
  if (m.command == kUnitedConnectRequest) {
    OnConnectRequest(from, m);
    return;
  }
  uint32_t receiver = m.receiver;
  // A side that closes before it learned its peer's handle can name only the connection, so the
  // name map supplies the socket.
  if (m.command == kUnitedClose && receiver == kUnitedNoHandle) {
    auto named = names_.find(m.name);
    if (named == names_.end()) return;
    receiver = named->second;
  }
  Socket* sock = FindByHandleLocked(receiver);
  // Only the socket's own carrier speaks for its connection.
  if (!sock || sock->carrier != from) return;
  switch (m.command) {
    case kUnitedConnectAccept:
      // A repeated accept finds the socket no longer connecting and is ignored, so the connect
      // completes once.
      if (sock->state != kConnecting || sock->name != m.name ||
          sock->port != static_cast<int>(m.port)) {
        return;
      }
      sock->state = kEstablished;
      sock->peer = m.sender;
      names_[sock->name] = sock->handle;
      if (sock->queue && sock->connect) {
        sock->queue->PostConnect(sock->handle, 0, sock->connect);
        // The request now belongs to the queue; left here, CloseSocket would release it as well.
        sock->connect = nullptr;
      }
      break;
    case kUnitedClose:
      // The sender must be the connected peer, so a close from another socket on the same carrier
      // has no effect.
      if (sock->state == kEstablished && sock->peer == m.sender) BreakLocked(sock);
      break;
    case kUnitedFlow:
      // When the flow allows sending again, the oldest waiting send goes out; the others wait for
      // a later carrier send or flow message.
      if (sock->state == kEstablished && sock->peer == m.sender && sock->flow.OnFlow(m.flag != 0) &&
          !sock->sends.empty() && sock->flow.TrySend()) {
        _PER_IO_CONTEXT* o = sock->sends.front();
        sock->sends.pop_front();
        SendDataLocked(sock, o);
      }
      break;
    case kUnitedData: {
      if (sock->state != kEstablished || sock->peer != m.sender) return;
      bool broken = false;
      if (unit) {
        sock->flow.OnUnit(unit, data + m.dataOffset, m.dataLength, &broken);
      } else {
        sock->flow.OnData(data + m.dataOffset, m.dataLength, &broken);
      }
      if (broken) {
        // A peer that ignores stop loses its connection instead of growing our buffer.
        PostLocked(sock, WriteUnitedClose(sock->handle, sock->peer, sock->name));
        BreakLocked(sock);
        return;
      }
      // Waiting receives are served before the fullness check, so the peer is stopped only for
      // data that no pending receive could take.
      FillReceivesLocked(sock);
      if (sock->flow.StopIfFull() == UnitedTcpFlow::Signal::kStop)
        PostLocked(sock, WriteUnitedFlow(sock->handle, sock->peer, false));
      break;
    }
    default:
      break;
  }
}

// Several sockets can share the carrier, so each established one on it is told, and each may start
// at most one waiting send per call.
void IoEResusetTcpUnited::OnSend(IoSession* carrier, int queued) {
  if (!carrier) return;
  const IoEFakeTcpCarrier sent = fakeTcpCarrierOf(carrier);
  CritScope cs(&lock_);
  for (auto& entry : table_) {
    Socket* s = entry.get();
    if (!s || s->state != kEstablished || s->carrier != sent) continue;
    // OnCarrierSend comes first because the flow must hear of the send even when nothing is
    // waiting.
    if (!s->flow.OnCarrierSend(queued) || s->sends.empty() || !s->flow.TrySend()) continue;
    _PER_IO_CONTEXT* o = s->sends.front();
    s->sends.pop_front();
    SendDataLocked(s, o);
  }
}

// Breaks the sockets bound to the failed carrier, listeners included. They stay in the table, so
// their handles remain valid until the callers close them.
void IoEResusetTcpUnited::OnExternalError(IoSession* carrier) {
  if (!carrier) return;
  const IoEFakeTcpCarrier failed = fakeTcpCarrierOf(carrier);
  CritScope cs(&lock_);
  for (auto& entry : table_) {
    Socket* s = entry.get();
    // A bound socket that has not connected yet breaks too: it could only wait for ever.
    if (s && s->carrier == failed) BreakLocked(s);
  }
}

}  // namespace duv
