/*
 * Runs one pseudo-TCP socket over UDP sessions or a fake-TCP carrier and reports results as posts
 * to a queue. Connect probes over all sessions, OnConnectResponse settles on the one that
 * answered, and SendConnect starts the engine's handshake. Packets enter through OnPacket and
 * timer ticks through OnClock; both then call UpdateState to copy the state of tcp_ into state_,
 * and a change completes the waiting connect or accept. Sends and receives wait in lists until the
 * engine can serve them, and those left when an established connection ends are posted with an
 * error.
 */
#include "engine/io/pseudotcp/io_pseudotcp_socket.h"

#include <algorithm>
#include <cstring>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/io_out_buffer.h"
#include "engine/io/pseudotcp/io_pseudotcp_packet.h"

namespace duv {

namespace {

constexpr uint32_t kErrorTimedOut = 10060;
constexpr uint32_t kErrorNotConnected = 10054;
constexpr uint32_t kErrorPeerClosed = 64;
constexpr uint32_t kErrorLocal = 0xFFFFFFFFu;  // -1
// An accept buffer holds two of these blocks, local address first and remote second, each a full
// sockaddr_storage whatever the address family.
constexpr int kAddressBlock = static_cast<int>(sizeof(sockaddr_storage));

SocketAddress NameOf(IoSession* session) {
  char ip[64] = {};
  unsigned short port = 0;
  if (!session || !session->GetLocalName(ip, sizeof(ip), &port)) return SocketAddress();
  return SocketAddress(ip, port);
}

}  // namespace

// tcp_ receives this object as its notify target and a lambda that captures it, so the socket has
// to stay at one address while tcp_ lives.
IoEPseudoTcpSocket::IoEPseudoTcpSocket(int handle, Clock clock)
    : handle_(handle),
      clock_(std::move(clock)),
      tcp_(this, static_cast<uint32_t>(handle),
           [this] { return static_cast<uint32_t>(clock_()); }) {
  tcp_.SetAdvisedMtu(kDefaultPacketSize);
}

IoEPseudoTcpSocket::~IoEPseudoTcpSocket() = default;

// Searches sessions_ only: once OnConnectResponse has emptied that list, even the chosen session
// is not found here.
IoEUdpSessionMuxerRef IoEPseudoTcpSocket::EntryOf(const IoSession* session) const {
  for (const auto& e : sessions_) {
    if (e->session() == session) return e;
  }
  return IoEUdpSessionMuxerRef();
}

void IoEPseudoTcpSocket::AddSession(IoEUdpSessionMuxerRef entry) {
  // Empty references are left out, so the loops over sessions_ can use each entry without a test.
  if (entry) sessions_.push_back(std::move(entry));
}

void IoEPseudoTcpSocket::BindCarrier(const IoEFakeTcpCarrier& carrier, uint16_t port,
                                     IoESender* target, int32_t channel) {
  carrier_ = CarrierBinding{carrier, port, target, channel};
  tcp_.SetLocalPort(port);
}

void IoEPseudoTcpSocket::SetPacketSize(int packetSize) {
  // Only a size that tcp_ accepted is remembered, because InheritListener passes it on to accepted
  // sockets.
  if (tcp_.SetAdvisedMtu(static_cast<uint16_t>(packetSize))) advisedPacketSize_ = packetSize;
}

bool IoEPseudoTcpSocket::Listen(int packetSize) {
  if (state_ != kClosed) return false;
  SetPacketSize(packetSize);
  state_ = kListening;
  for (const auto& entry : sessions_) {
    IoSession* s = entry->session();
    s->SetSendBufferSize(kListenBufferSize);
    s->SetRecvBufferSize(kListenBufferSize);
    // The session holds the handle as a number, not the address of this socket, so it cannot
    // dangle when the socket goes away.
    s->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(handle_)));
  }
  return true;
}

bool IoEPseudoTcpSocket::SendProbe(int64_t now) {
  if (sessions_.empty()) return false;
  const std::vector<uint8_t> probe =
      BuildPseudoTcpProbe(true, static_cast<uint32_t>(handle_), static_cast<uint32_t>(now));
  sockaddr_storage to{};
  if (peer_.ToSockAddrStorage(&to) == 0) return false;
  bool any = false;
  // Every round goes out on every session, since single UDP packets may be lost. One successful
  // send is enough for true.
  for (int round = 0; round < kProbeRounds; ++round) {
    for (const auto& entry : sessions_) {
      // SendTo has to stand left of the ||: the other way round, the first success would skip all
      // later sends.
      any = entry->session()->SendTo(&to, probe.data(), static_cast<int>(probe.size())) || any;
    }
  }
  return any;
}

bool IoEPseudoTcpSocket::Connect(const SocketAddress& peer, int packetSize,
                                 _PER_IO_CONTEXT* overlapped) {
  if (state_ != kClosed) return false;
  peer_ = peer;
  SetPacketSize(packetSize);
  const int64_t now = clock_();
  if (!SendProbe(now)) return false;
  probeStart_ = now;
  state_ = kProbing;
  // The context is stored only after a probe went out. When Connect returns false nothing will be
  // posted for it, and it stays with the caller.
  pendingConnect_ = overlapped;
  return true;
}

// Starts the handshake either directly from kClosed or after probing. A null peer keeps the
// address and packet size from Connect, and a null overlapped keeps the context stored there.
bool IoEPseudoTcpSocket::SendConnect(const SocketAddress* peer, int packetSize,
                                     _PER_IO_CONTEXT* overlapped) {
  if (state_ != kClosed && state_ != kProbing) return false;
  if (peer) {
    peer_ = *peer;
    SetPacketSize(packetSize);
  }
  if (tcp_.Connect() == -1) return false;
  // Takes over the engine's new state; left at kClosed, the socket would have OnPacket refuse the
  // answer.
  UpdateState();
  if (overlapped) pendingConnect_ = overlapped;
  return true;
}

// The first answer wins: sessions_ is empty afterwards, so a later one finds no entry. The state
// stays kProbing, and SendConnect has to follow before the next OnClock, where SendProbe would
// fail without sessions and end the connect as timed out.
bool IoEPseudoTcpSocket::OnConnectResponse(const IoSession* session, uint16_t port) {
  if (state_ != kProbing) return false;
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [session](const IoEUdpSessionMuxerRef& e) { return e->session() == session; });
  if (it == sessions_.end()) return false;
  peer_.SetPort(port);
  // Copied before the clear, which destroys the entry that the iterator points to.
  chosen_ = *it;
  sessions_.clear();
  return true;
}

// The argument only has to belong to this socket; the result may be another session. Entries with
// port 0 are skipped, the fewest references win, and a tie goes to the earlier entry: counts 3, 2,
// 2 give the second.
IoEUdpSessionMuxerRef IoEPseudoTcpSocket::SelectSession(const IoSession* session) const {
  if (!HasSession(session)) return IoEUdpSessionMuxerRef();
  IoEUdpSessionMuxerRef best;
  int fewest = 0;
  for (const auto& entry : sessions_) {
    if (entry->port() == 0) continue;
    const int count = entry->RefCount();
    if (!best || count < fewest) {
      best = entry;
      fewest = count;
    }
  }
  return best;
}

// Gives an accepted socket the listener's queue, carrier and packet size. The queue is only on
// loan: CompleteAccept posts to it and then lets go of it.
void IoEPseudoTcpSocket::InheritListener(const IoEPseudoTcpSocket& listener) {
  queue_ = listener.queue_;
  if (listener.carrier_) {
    BindCarrier(listener.carrier_->carrier, listener.carrier_->port, listener.carrier_->target,
                listener.carrier_->channel);
  }
  SetPacketSize(listener.advisedPacketSize_);
}

void IoEPseudoTcpSocket::PrepareAccept(int listenHandle, int acceptHandle, int32_t bytes,
                                       _PER_IO_CONTEXT* overlapped) {
  pendingAccept_ = PendingAccept{listenHandle, acceptHandle, bytes, overlapped};
  // OnConnectRequest refuses a socket in any other state, so this has to run first.
  state_ = kAcceptPrepared;
}

int IoEPseudoTcpSocket::PopAcceptHandle() {
  if (acceptHandles_.empty()) return -1;
  const int h = acceptHandles_.front();
  acceptHandles_.pop_front();
  return h;
}

std::vector<int> IoEPseudoTcpSocket::TakeAcceptHandles() {
  std::vector<int> out(acceptHandles_.begin(), acceptHandles_.end());
  acceptHandles_.clear();
  return out;
}

bool IoEPseudoTcpSocket::OnConnectRequest(uint32_t peerConversation, const SocketAddress& from,
                                          IoEUdpSessionMuxerRef session) {
  if (state_ != kAcceptPrepared) return false;
  // Send addresses its datagrams to this conversation. The state does not change here; it moves
  // when OnPacket feeds the engine.
  tcp_.SetPeerConversation(peerConversation);
  peer_ = from;
  chosen_ = std::move(session);
  return true;
}

// A null session means that the packet came over a carrier. Both the path and the sender's address
// must match, and a session that is merely in sessions_ does not count until it is chosen.
bool IoEPseudoTcpSocket::IsOwnPath(const SocketAddress& from, const IoSession* session,
                                   const IoEFakeTcpCarrier& carrier) const {
  if (session) {
    if (!chosen_ || chosen_->session() != session) return false;
  } else if (!carrier_ || carrier_->carrier != carrier) {
    return false;
  }
  return from == peer_;
}

// Returns the earlier state so that callers can tell which change took place. kListening,
// kProbing, kAcceptPrepared and kDropped have no counterpart in the engine, so a call replaces
// them with the engine's own view.
int32_t IoEPseudoTcpSocket::UpdateState() {
  const int32_t old = state_;
  switch (tcp_.state()) {
    case PseudoTcp::TCP_LISTEN:
    case PseudoTcp::TCP_CLOSED:
      state_ = kClosed;
      break;
    case PseudoTcp::TCP_SYN_SENT:
      state_ = kSynSent;
      break;
    case PseudoTcp::TCP_SYN_RECEIVED:
      state_ = kConnectReceived;
      break;
    case PseudoTcp::TCP_ESTABLISHED:
      state_ = kEstablished;
      break;
  }
  return old;
}

void IoEPseudoTcpSocket::EndEstablished(uint32_t error) {
  // If requests were waiting, their error posts tell the owner and the socket is closed. If none
  // were, kDropped remembers the end, and the next queued request is answered with
  // kErrorNotConnected.
  state_ = FailPending(error) ? kClosed : kDropped;
}

// The connection ended (state 0) from `old`.
void IoEPseudoTcpSocket::AfterClose(int32_t old, uint32_t connectError,
                                    uint32_t establishedError) {
  if (old == kSynSent) {
    CompleteConnect(connectError);
  } else if (old == kEstablished) {
    EndEstablished(establishedError);
  } else if (old == kAcceptPrepared || old == kConnectReceived) {
    // An accept that never got established reports a timeout; the two error arguments serve only
    // the other cases.
    CompleteAccept(kErrorTimedOut);
  }
}

bool IoEPseudoTcpSocket::OnPacket(const uint8_t* data, size_t length, bool override,
                                  uint32_t conversation) {
  if (state_ == kClosed || state_ == kDropped) return false;
  const bool result =
      tcp_.NotifyPacket(reinterpret_cast<const char*>(data), length, override, conversation);
  // The engine can change state inside NotifyPacket, so the comparison of old and new state, not
  // the result, decides what is completed.
  const int32_t old = UpdateState();
  if (old == state_) return result;
  if (state_ == kEstablished) {
    if (old == kSynSent) CompleteConnect(0);
    if (old == kAcceptPrepared || old == kConnectReceived) CompleteAccept(0);
  } else if (state_ == kClosed) {
    AfterClose(old, kErrorTimedOut, kErrorPeerClosed);
  }
  return result;
}

bool IoEPseudoTcpSocket::OnDatagram(const uint8_t* data, size_t length) {
  if (state_ == kClosed || state_ == kDropped || length < kPseudoTcpDatagramHeader) return false;
  const uint8_t* payload = data + kPseudoTcpDatagramHeader;
  const size_t size = length - kPseudoTcpDatagramHeader;
  if (!recvFroms_.empty()) {
    PendingIo request = recvFroms_.front();
    recvFroms_.pop_front();
    // A datagram fills one request only, and what does not fit is lost: 1000 bytes into a buffer
    // of 600 post 600. A negative size counts as 0.
    const size_t n = std::min(size, static_cast<size_t>(std::max(request.overlapped->size, 0)));
    if (n > 0) std::memcpy(request.overlapped->data, payload, n);
    if (queue_) {
      queue_->PostRecvFrom(static_cast<uint32_t>(handle_), 0, static_cast<int32_t>(n),
                           request.overlapped);
    }
    return true;
  }
  Keep(payload, size);
  return true;
}

void IoEPseudoTcpSocket::Keep(const uint8_t* data, size_t length) {
  kept_.emplace_back(data, data + length);
  keptBytes_ += length;
  // The new datagram is already in, so the oldest go first until both limits hold. keptBytes_ must
  // equal the sum of the kept sizes; a datagram above the byte limit on its own empties the list,
  // which ends the loop at 0 bytes.
  while (kept_.size() > kMaxKeptDatagrams || keptBytes_ > kMaxKeptBytes) {
    keptBytes_ -= kept_.front().size();
    kept_.pop_front();
  }
}

int IoEPseudoTcpSocket::Send(const uint8_t* data, size_t length) {
  if (state_ != kEstablished) return -1;
  const size_t total = length + kPseudoTcpDatagramHeader;
  // The header counts towards the limit, so the largest payload is 65527 bytes.
  if (total > 65535) return -1;
  const std::vector<uint8_t> datagram =
      BuildPseudoTcpDatagram(tcp_.peer_conversation(), data, length);
  // A datagram that did not reach the wire is a failed send.
  if (!RawSend(datagram.data(), datagram.size())) return -1;
  // The result includes the 8-byte header: a payload of 100 bytes returns 108.
  return static_cast<int>(total);
}

bool IoEPseudoTcpSocket::RawSend(const uint8_t* data, size_t length) {
  OutBufferRef buffer(OutBuffer::CreateFromData(data, static_cast<int>(length)));
  // A chosen session takes precedence over a carrier; with neither, the send fails.
  if (chosen_) {
    sockaddr_storage to{};
    if (peer_.ToSockAddrStorage(&to) == 0) return false;
    return chosen_->session()->SendToBuffer(&to, buffer.get());
  }
  if (carrier_ && carrier_->carrier.bound() && carrier_->target) {
    // The carrier thread sends later: it needs bytes of its own.
    OutBufferRef owned(OutBuffer::Share(buffer.get()));
    return CallBackThread::PostBuffer(carrier_->target, carrier_->carrier.id, owned.get(),
                                      carrier_->channel);
  }
  return false;
}

IPseudoTcpNotify::WriteResult IoEPseudoTcpSocket::WritePacket(PseudoTcp*, const char* buffer,
                                                              size_t len) {
  // Segments leave by the same path as the datagrams from Send, and a failed send is reported back
  // to the engine.
  return RawSend(reinterpret_cast<const uint8_t*>(buffer), len) ? WR_SUCCESS : WR_FAIL;
}

int IoEPseudoTcpSocket::GetSockName(SocketAddress* out) const {
  if (!out) return -1;
  // Until a session is chosen, the first one in the list stands for all. A socket that has only a
  // carrier gets -1.
  IoEUdpSessionMuxer* entry = chosen_ ? chosen_.get()
                              : sessions_.empty() ? nullptr
                                                  : sessions_.front().get();
  if (!entry) return -1;
  *out = NameOf(entry->session());
  return 0;
}

int IoEPseudoTcpSocket::GetPeerName(SocketAddress* out) const {
  if (!out) return -1;
  *out = peer_;
  return 0;
}

// A return of -1 means that nothing will be posted and the context stays with the caller. A return
// of 0 means that the result comes through the queue, and so does the error of a dropped
// connection.
int IoEPseudoTcpSocket::QueueSend(uint32_t flags, _PER_IO_CONTEXT* overlapped) {
  if ((state_ != kEstablished && state_ != kDropped) || !queue_ || !overlapped) return -1;
  if (state_ == kDropped) {
    queue_->PostSend(static_cast<uint32_t>(handle_), kErrorNotConnected, 0, overlapped);
    return 0;
  }
  sends_.push_back(PendingIo{0, flags, overlapped});
  PushSends();
  return 0;
}

int IoEPseudoTcpSocket::QueueRecv(uint32_t flags, _PER_IO_CONTEXT* overlapped) {
  if ((state_ != kEstablished && state_ != kDropped) || !queue_ || !overlapped) return -1;
  if (state_ == kDropped) {
    queue_->PostRecv(static_cast<uint32_t>(handle_), kErrorNotConnected, 0, overlapped);
    return 0;
  }
  recvs_.push_back(PendingIo{0, flags, overlapped});
  // Data already in the engine can complete the request before this call returns.
  PullRecvs();
  return 0;
}

int IoEPseudoTcpSocket::QueueRecvFrom(uint32_t flags, _PER_IO_CONTEXT* overlapped) {
  if ((state_ != kEstablished && state_ != kDropped) || !queue_ || !overlapped) return -1;
  if (state_ == kDropped) {
    queue_->PostRecvFrom(static_cast<uint32_t>(handle_), kErrorNotConnected, 0, overlapped);
    return 0;
  }
  // Kept datagrams are handed out oldest first, and a request waits in recvFroms_ only when there
  // are none. As in OnDatagram, bytes beyond the buffer are lost.
  if (!kept_.empty()) {
    std::vector<uint8_t> datagram = std::move(kept_.front());
    kept_.pop_front();
    keptBytes_ -= datagram.size();
    const size_t n =
        std::min(datagram.size(), static_cast<size_t>(std::max(overlapped->size, 0)));
    if (n > 0) std::memcpy(overlapped->data, datagram.data(), n);
    queue_->PostRecvFrom(static_cast<uint32_t>(handle_), 0, static_cast<int32_t>(n), overlapped);
    return 0;
  }
  recvFroms_.push_back(PendingIo{0, flags, overlapped});
  return 0;
}

void IoEPseudoTcpSocket::PushSends() {
  if (state_ != kEstablished || !queue_) return;
  while (!sends_.empty()) {
    PendingIo& request = sends_.front();
    const int size = std::max(request.overlapped->size, 0);
    if (request.bytes < size) {
      const int n = tcp_.Send(reinterpret_cast<const char*>(request.overlapped->data) + request.bytes,
                              static_cast<size_t>(size - request.bytes));
      // The engine takes no more now. The request stays in front with its progress: if 3000 of
      // 5000 bytes were taken, the next call goes on at offset 3000 with 2000 left.
      if (n == -1) return;
      request.bytes += n;
      if (request.bytes < size) continue;
    }
    // A copy is needed because request refers into the list and would dangle after pop_front.
    const PendingIo done = request;
    sends_.pop_front();
    queue_->PostSend(static_cast<uint32_t>(handle_), 0, done.bytes, done.overlapped);
  }
}

void IoEPseudoTcpSocket::PullRecvs() {
  if (state_ != kEstablished || !queue_) return;
  while (!recvs_.empty()) {
    PendingIo request = recvs_.front();
    const int n = tcp_.Recv(reinterpret_cast<char*>(request.overlapped->data),
                            static_cast<size_t>(std::max(request.overlapped->size, 0)));
    // Nothing to read yet, so the request keeps its place. Otherwise a single Recv completes it,
    // even if the buffer is only partly filled.
    if (n == -1) return;
    recvs_.pop_front();
    queue_->PostRecv(static_cast<uint32_t>(handle_), 0, n, request.overlapped);
  }
}

void IoEPseudoTcpSocket::CompleteConnect(uint32_t error) {
  if (!queue_ || !pendingConnect_) return;
  queue_->PostConnect(static_cast<uint32_t>(handle_), error, *pendingConnect_);
  // Emptied after the post, so a later call does nothing and a connect is completed only once.
  pendingConnect_.reset();
}

void IoEPseudoTcpSocket::CompleteAccept(uint32_t error) {
  if (!queue_ || !pendingAccept_) return;
  const PendingAccept accept = *pendingAccept_;
  _PER_IO_CONTEXT* ctx = accept.overlapped;
  // The addresses are written only if both blocks fit. Over a carrier the local block stays zero.
  if (ctx->data && ctx->size >= 2 * kAddressBlock) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    if (!carrier_ && chosen_) NameOf(chosen_->session()).ToSockAddrStorage(&local);
    peer_.ToSockAddrStorage(&remote);
    std::memcpy(ctx->data, &local, kAddressBlock);
    std::memcpy(ctx->data + kAddressBlock, &remote, kAddressBlock);
  }
  // Posted under the listener's handle, not this socket's; the accepted handle travels as an
  // argument.
  queue_->PostAccept(static_cast<uint32_t>(accept.listenHandle), error, accept.listenHandle,
                     accept.acceptHandle, 2 * kAddressBlock, ctx);
  pendingAccept_.reset();
  // The accepted socket is attached again by its new owner.
  queue_ = nullptr;
}

// Posts every waiting request with the error and tells whether there was one, which EndEstablished
// uses to choose the state. Without a queue it returns false and leaves the requests where they
// are.
bool IoEPseudoTcpSocket::FailPending(uint32_t error) {
  if (!queue_) return false;
  const auto key = static_cast<uint32_t>(handle_);
  bool posted = false;
  if (pendingConnect_) {
    queue_->PostConnect(key, error, *pendingConnect_);
    pendingConnect_.reset();
    posted = true;
  }
  if (pendingAccept_) {
    const PendingAccept a = *pendingAccept_;
    pendingAccept_.reset();
    queue_->PostAccept(static_cast<uint32_t>(a.listenHandle), error, a.listenHandle,
                       a.acceptHandle, a.bytes, a.overlapped);
    posted = true;
  }
  for (const PendingIo& r : recvs_) queue_->PostRecv(key, error, r.bytes, r.overlapped);
  for (const PendingIo& r : recvFroms_) queue_->PostRecvFrom(key, error, r.bytes, r.overlapped);
  for (const PendingIo& r : sends_) queue_->PostSend(key, error, r.bytes, r.overlapped);
  // Has to be worked out before the lists are cleared below.
  posted = posted || !recvs_.empty() || !recvFroms_.empty() || !sends_.empty();
  recvs_.clear();
  recvFroms_.clear();
  sends_.clear();
  return posted;
}

std::optional<int32_t> IoEPseudoTcpSocket::GetClockDelay(int64_t now) {
  if (state_ == kClosed || state_ == kDropped) return std::nullopt;
  // The engine has no handshake running while probing, so the fixed probe interval sets the next
  // tick.
  if (state_ == kProbing) return static_cast<int32_t>(kProbeIntervalMs);
  int32_t delay = 0;
  if (!tcp_.GetClockDelay(static_cast<uint32_t>(now), &delay)) return std::nullopt;
  return delay;
}

void IoEPseudoTcpSocket::OnClock(int64_t now) {
  if (state_ == kClosed || state_ == kDropped) return;
  if (state_ == kProbing) {
    // The limit is tested first, so no probe goes out after it. A probe that cannot be sent on any
    // session ends the connect just like the limit does.
    if (now - probeStart_ < kProbeLimitMs && SendProbe(now)) return;
    state_ = kClosed;
    CompleteConnect(kErrorTimedOut);
    return;
  }
  tcp_.NotifyTimer(static_cast<uint32_t>(now));
  const int32_t old = UpdateState();
  // Both errors are timeouts here because it was the timer, not a packet, that ended the
  // connection.
  if (state_ == kClosed && old != kClosed) AfterClose(old, kErrorTimedOut, kErrorTimedOut);
}

void IoEPseudoTcpSocket::Reset() {
  if (state_ == kClosed || state_ == kDropped) return;
  tcp_.Close(true);
  FailPending(kErrorLocal);
  // Always ends in kClosed, unlike EndEstablished, which may leave kDropped when no request was
  // waiting.
  state_ = kClosed;
}

void IoEPseudoTcpSocket::Abort() {
  const int32_t old = state_;
  // Set before the completions, because EndEstablished may still change it to kDropped.
  state_ = kClosed;
  if (old == kAcceptPrepared || old == kConnectReceived) {
    CompleteAccept(kErrorLocal);
  } else if (old == kEstablished) {
    EndEstablished(kErrorLocal);
  }
}

void IoEPseudoTcpSocket::Detach() {
  // Has to run before queue_ is cleared, or the waiting requests would never be posted.
  FailPending(kErrorLocal);
  queue_ = nullptr;
  state_ = kClosed;
}

bool IoEPseudoTcpSocket::OnSessionClosed(const IoSession* session) {
  bool wasChosen = false;
  if (chosen_ && chosen_->session() == session) {
    chosen_ = IoEUdpSessionMuxerRef();
    wasChosen = true;
  }
  bool wasLast = false;
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [session](const IoEUdpSessionMuxerRef& e) { return e->session() == session; });
  if (it != sessions_.end()) {
    sessions_.erase(it);
    wasLast = sessions_.empty();
  }
  // Only the loss of the chosen session or of the last listed one ends the socket. If one of three
  // probing sessions closes, the result is false and probing goes on with the other two.
  if (!wasChosen && !wasLast) return false;
  const int32_t old = state_;
  state_ = kClosed;
  if (old == kProbing || old == kSynSent) {
    CompleteConnect(kErrorLocal);
  } else if (old == kAcceptPrepared || old == kConnectReceived) {
    CompleteAccept(kErrorLocal);
  } else if (old == kEstablished) {
    EndEstablished(kErrorLocal);
  }
  return true;
}

bool IoEPseudoTcpSocket::Unbind(const IoEFakeTcpCarrier& carrier) {
  // A carrier other than the bound one changes nothing.
  if (!carrier_ || carrier_->carrier != carrier) return false;
  const int32_t old = state_;
  state_ = kClosed;
  if (old == kAcceptPrepared || old == kConnectReceived) {
    CompleteAccept(kErrorLocal);
  } else if (old == kSynSent) {
    CompleteConnect(kErrorLocal);
  } else if (old == kEstablished) {
    EndEstablished(kErrorLocal);
  }
  return true;
}

// Drops the session references only; state_ and waiting requests stay as they are.
void IoEPseudoTcpSocket::ReleaseSessions() {
  sessions_.clear();
  chosen_ = IoEUdpSessionMuxerRef();
}

}  // namespace duv
