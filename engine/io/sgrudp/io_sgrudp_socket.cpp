/*
 * Ties one connection core to the paths and completion requests of an emulated socket. Datagrams
 * and ticks go down into the core; its events come back to finish the connect or accept and to
 * serve waiting receives, while sends queue here until the core takes them. What a call may do
 * depends on state(), which lays a forced end state and the listening flag over the core's own
 * state. Queued requests need an attached completion queue.
 */
#include "engine/io/sgrudp/io_sgrudp_socket.h"

#include <sys/random.h>

#include <algorithm>

#include "engine/base/duv_time.h"
#include "engine/io/io_session.h"

namespace duv {

namespace {
using Conn = IoESGRudpConnection;

// A request's own connect time-out; 0 means the default.
uint32_t TimeoutOf(const _PER_IO_CONTEXT* ctx) {
  // SendConnect may pass no request, and a negative tag would become a huge time-out in the cast;
  // both give 0.
  return ctx && ctx->tag > 0 ? static_cast<uint32_t>(ctx->tag) : 0;
}

// A request without a buffer or with a negative size counts as 0 bytes, so the later casts to
// size_t cannot wrap.
int SizeOf(const _PER_IO_CONTEXT* ctx) { return ctx->data ? std::max(ctx->size, 0) : 0; }
}  // namespace

std::string SGRudpNewConnectionId() {
  uint8_t raw[kSGRudpConnIdLength / 2];
  // Both ends share the id: a guessable one would let a stranger's ACKs through.
  if (getrandom(raw, sizeof(raw), 0) != static_cast<ssize_t>(sizeof(raw))) {
    uint64_t seed = static_cast<uint64_t>(SystemTimeNanos());
    for (auto& b : raw) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<uint8_t>(seed >> 56);
    }
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (uint8_t b : raw) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}

IoESGRudpSocket::IoESGRudpSocket(int handle, uint16_t channel, IoEFakeTcpSocketOwner* owner)
    : IoEFakeTcpEndpoint(handle, owner), channel_(channel) {
  // The core calls back through this object, which owns it. Events is a private base, so the cast
  // has to be made here: make_unique could not convert the pointer outside the class.
  conn_ = std::make_unique<Conn>(
      static_cast<uint32_t>(handle), channel, SGRudpNewConnectionId(), Now(),
      [this](const std::vector<uint8_t>& bytes) { SendOnPath(bytes.data(), bytes.size()); },
      static_cast<Conn::Events*>(this));
}

IoESGRudpSocket::~IoESGRudpSocket() = default;

int IoESGRudpSocket::state() const {
  // Once EndLocally has set it, nothing here clears it, so it outranks the core's state for the
  // rest of the socket's life.
  if (forcedState_) return *forcedState_;
  if (listening_) return kListening;
  return conn_->state();
}

// ---- paths ----

bool IoESGRudpSocket::SendProbes() {
  bool any = false;
  for (const auto& e : sessions_) {
    if (!e->session()) continue;
    const auto probe =
        WriteRudpProbeRequest(e->session()->GetId(), static_cast<uint32_t>(handle_));
    // SendTo stands left of || so that each session is probed; the other way round, the first
    // success would skip the rest.
    any = e->session()->SendTo(&peerStorage_, probe.data(), static_cast<int>(probe.size())) || any;
  }
  return any;
}

// ---- completions ----

void IoESGRudpSocket::EndLocally(int state, uint32_t error) {
  SetTick(false);
  conn_->Close();
  // Covers the state the closed core would report, and makes OnDatagram and OnTick return at once
  // from now on.
  forcedState_ = state;
  FailPending(error);
}

// ---- connection events ----

void IoESGRudpSocket::OnConnected(int error) {
  // After a successful connect the tick stays on, since the core needs it to repeat unacknowledged
  // packets.
  if (error != 0) SetTick(false);
  CompleteConnect(static_cast<uint32_t>(error));
}

void IoESGRudpSocket::OnAccepted() {
  SetTick(true);
  // Posted before queue_ is cleared, while the listener's queue that AcceptEx lent this socket is
  // still attached.
  PostAccept(0);
  // The accepted socket is attached again by its new owner.
  queue_ = nullptr;
}

void IoESGRudpSocket::OnFailed(int error) {
  SetTick(false);
  FailPending(static_cast<uint32_t>(error));
}

void IoESGRudpSocket::OnReadable() {
  ServeReceives();
  ServeRecvFroms();
}

bool IoESGRudpSocket::OnProbeDue() { return SendProbes(); }

// ---- connections ----

bool IoESGRudpSocket::Listen() {
  if (state() != Conn::kClosed) return false;
  listening_ = true;
  GrowListenBuffers();
  return true;
}

void IoESGRudpSocket::PrepareAccept(int listenHandle, int acceptHandle,
                                    _PER_IO_CONTEXT* overlapped) {
  conn_->PrepareAccept();
  acceptRequest_ = AcceptRequest{listenHandle, acceptHandle, overlapped};
}

// First half of a connect over sessions: it ends with probes on the wire, and the answer leads
// through OnConnectResponse to SendConnect. The request is stored only once a probe has gone out,
// so after false the socket does not hold it.
bool IoESGRudpSocket::Connect(const SocketAddress& peer, _PER_IO_CONTEXT* overlapped) {
  if (state() != Conn::kClosed || !overlapped || peer.port() == 0 || sessions_.empty())
    return false;
  SetPeer(peer);
  if (!SendProbes()) return false;
  conn_->ConnectProbing(Now(), TimeoutOf(overlapped));
  connectRequest_ = overlapped;
  connector_ = true;
  SetTick(true);
  return true;
}

bool IoESGRudpSocket::SendConnect(const SocketAddress* peer, _PER_IO_CONTEXT* overlapped) {
  const int s = state();
  if (s != Conn::kClosed && s != Conn::kProbing) return false;
  if (peer) SetPeer(*peer);
  // After a probe answer both arguments are null, and the request stored by Connect stays the one
  // to complete.
  if (overlapped) connectRequest_ = overlapped;
  connector_ = true;
  // Carrier-bound connects get their tick too: their connect packet is repeated and
  // times out like any other.
  SetTick(true);
  return s == Conn::kProbing ? conn_->OnProbeAnswer(Now())
                             : conn_->Connect(Now(), TimeoutOf(overlapped));
}

bool IoESGRudpSocket::OnConnectResponse(const IoSession* session, uint16_t port) {
  // Several sessions may answer; once the first answer has moved the core out of probing, later
  // ones are refused here.
  if (state() != Conn::kProbing || port == 0) return false;
  return ChooseSession(session, port);
}

void IoESGRudpSocket::OnConnectRequest(const SocketAddress* from, IoEUdpSessionMuxerRef session,
                                       const uint8_t* data, size_t length) {
  // Only a prepared socket takes its path from the packet. A repeated connect to an established
  // one reaches the core but leaves session and peer as they are.
  if (state() == Conn::kAcceptPrepared) {
    if (session) chosen_ = std::move(session);
    if (from) SetPeer(*from);
  }
  OnDatagram(data, length);
}

void IoESGRudpSocket::OnDatagram(const uint8_t* data, size_t length) {
  if (forcedState_) return;
  conn_->OnDatagram(data, length, Now());
  // An acknowledgement in the datagram may have brought the bytes in flight back under the limit.
  ReleaseWaitingSends();
}

void IoESGRudpSocket::OnTick() {
  if (forcedState_) return;
  conn_->OnTick(Now());
  ReleaseWaitingSends();
}

// ---- requests ----

int IoESGRudpSocket::SendDatagram(uint16_t channel, const uint8_t* data, size_t length) {
  if (state() != Conn::kEstablished) return -1;
  return conn_->SendDatagram(channel, data, length) ? static_cast<int>(length) : -1;
}

void IoESGRudpSocket::ReleaseWaitingSends() {
  while (!sends_.empty() && queue_ && state() == Conn::kEstablished) {
    const Pending p = sends_.front();
    const auto channel = static_cast<uint16_t>(p.ctx->channel);
    // A refused message stays at the front, which keeps the sends in order. One that is taken
    // completes now, not when the peer acknowledges it.
    if (!conn_->SendMessage(channel, p.ctx->data, static_cast<size_t>(SizeOf(p.ctx)), Now()))
      return;
    sends_.pop_front();
    queue_->PostSend(static_cast<uint32_t>(handle_), 0, SizeOf(p.ctx), p.ctx);
  }
}

int IoESGRudpSocket::QueueSend(_PER_IO_CONTEXT* overlapped) {
  if (!queue_ || !overlapped) return -1;
  const auto key = static_cast<uint32_t>(handle_);
  const int s = state();
  if (s == Conn::kEstablished) {
    const auto size = static_cast<size_t>(SizeOf(overlapped));
    // Refused here: waiting would hold every later send behind it.
    if (size > kSGRudpMaxMessage || IsRudpControlType(static_cast<uint16_t>(overlapped->channel)))
      return -1;
    // The sender's AppendMessage takes no empty message, so this one completes at once instead of
    // blocking the queue.
    if (size == 0) {
      queue_->PostSend(key, 0, 0, overlapped);
      return 0;
    }
    // Beyond 65535 bytes unacknowledged the request waits its turn.
    sends_.push_back({overlapped, 0});
    ReleaseWaitingSends();
    return 0;
  }
  // In the failed state the request is completed with an error as well as answered with -1; the
  // other -1 returns post nothing.
  if (s == Conn::kFailed) {
    queue_->PostSend(key, kErrFailedState, 0, overlapped);
    return -1;
  }
  return -1;
}

void IoESGRudpSocket::ServeReceives() {
  while (!recvs_.empty() && queue_) {
    Pending& p = recvs_.front();
    size_t copied = 0;
    const bool complete = conn_->Receive(p.ctx->data + p.done,
                                         static_cast<size_t>(SizeOf(p.ctx) - p.done), &copied);
    // The count stays with the request while it is incomplete: 1000 bytes now and 400 on a later
    // call complete it with 1400.
    p.done += static_cast<int32_t>(copied);
    if (!complete) break;
    // Copied because p refers to the element that pop_front destroys.
    const Pending done = p;
    recvs_.pop_front();
    queue_->PostRecv(static_cast<uint32_t>(handle_), 0, done.done, done.ctx);
  }
}

void IoESGRudpSocket::ServeRecvFroms() {
  while (!recvFroms_.empty() && queue_) {
    Pending& p = recvFroms_.front();
    size_t copied = 0;
    // Starts true to enter the loop. A datagram too large for the buffer is discarded and the next
    // one tried for the same request, until one fits or none is left.
    bool dropped = true;
    bool took = false;
    while (!took && dropped) {
      dropped = false;
      took = conn_->ReceiveDatagram(p.ctx->data, static_cast<size_t>(SizeOf(p.ctx)), &copied,
                                    &dropped);
    }
    if (!took) break;
    const Pending done{p.ctx, static_cast<int32_t>(copied)};
    recvFroms_.pop_front();
    queue_->PostRecvFrom(static_cast<uint32_t>(handle_), 0, done.done, done.ctx);
  }
}

int IoESGRudpSocket::QueueRecv(_PER_IO_CONTEXT* overlapped) {
  if (!queue_ || !overlapped) return -1;
  const int s = state();
  if (s == Conn::kEstablished) {
    recvs_.push_back({overlapped, 0});
    // With an earlier request still waiting there is nothing to read for this one either.
    if (recvs_.size() == 1) ServeReceives();
    return 0;
  }
  if (s == Conn::kFailed) {
    queue_->PostRecv(static_cast<uint32_t>(handle_), kErrFailedState, 0, overlapped);
    return -1;
  }
  return -1;
}

int IoESGRudpSocket::QueueRecvFrom(_PER_IO_CONTEXT* overlapped) {
  if (!queue_ || !overlapped) return -1;
  const int s = state();
  if (s == Conn::kEstablished) {
    recvFroms_.push_back({overlapped, 0});
    ServeRecvFroms();
    return 0;
  }
  if (s == Conn::kFailed) {
    queue_->PostRecvFrom(static_cast<uint32_t>(handle_), kErrFailedState, 0, overlapped);
    return -1;
  }
  return -1;
}

// ---- endings ----

void IoESGRudpSocket::Reset() {
  SetTick(false);
  conn_->Close();
  // Unlike EndLocally this forces no state, so state() falls back to what the closed core reports.
  listening_ = false;
  FailPending(kErrLocal);
}

void IoESGRudpSocket::Close() {
  const int s = state();
  // A live or prepared socket is left showing the failed state, since its owner still holds the
  // handle; in other states closing the core is enough.
  if (s == Conn::kEstablished || s == Conn::kAcceptPrepared) {
    EndLocally(Conn::kFailed, kErrLocal);
  } else {
    SetTick(false);
    conn_->Close();
  }
}

void IoESGRudpSocket::OnSessionClosed(const IoSession* session) {
  bool chosenWent = false;
  if (chosen_ && chosen_->session() == session) {
    chosen_ = IoEUdpSessionMuxerRef();
    chosenWent = true;
  }
  std::erase_if(sessions_,
                [session](const IoEUdpSessionMuxerRef& e) { return e->session() == session; });
  // Losing one of several sessions is harmless unless it was the chosen one: a socket probing on
  // three goes on with two.
  if (!chosenWent && !sessions_.empty()) return;
  // The connection runs on another session that is still there.
  if (chosen_) return;
  const int s = state();
  if (s == Conn::kClosed) return;
  listening_ = false;
  EndLocally(s == Conn::kEstablished ? Conn::kFailed : Conn::kClosed, kErrLocal);
}

void IoESGRudpSocket::Unbind(const IoEFakeTcpCarrier& carrier) {
  if (!binding_ || binding_->carrier != carrier) return;
  binding_.reset();
  // Read before EndLocally, which overwrites it: an established connection ends as failed,
  // anything else as closed.
  const int s = state();
  listening_ = false;
  EndLocally(s == Conn::kEstablished ? Conn::kFailed : Conn::kClosed, kErrLocal);
}

bool IoESGRudpSocket::PostPosted(uint32_t bytes, _PER_IO_CONTEXT* overlapped) {
  if (state() != Conn::kEstablished || !queue_) return false;
  queue_->PostPosted(bytes, static_cast<uint32_t>(handle_), overlapped);
  return true;
}

}  // namespace duv
