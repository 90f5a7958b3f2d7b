/*
 * Holds the paths and the pending requests of one fake-TCP endpoint. Outgoing data takes the
 * chosen session if there is one, otherwise the bound carrier by way of CallBackThread. Several
 * candidate sessions may be held until ChooseSession keeps the one that answered and releases the
 * others. Requests finish through queue_, at most once each, and Detach fails what is left before
 * it lets go of the queue.
 */
#include "engine/io/faketcp/io_faketcp_endpoint.h"

#include <algorithm>
#include <cstring>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/io_session.h"

namespace duv {

IoEFakeTcpEndpoint::IoEFakeTcpEndpoint(int handle, IoEFakeTcpSocketOwner* owner)
    : handle_(handle), owner_(owner) {}

// Requests still held go without a completion; their owners gave up on them.
IoEFakeTcpEndpoint::~IoEFakeTcpEndpoint() = default;

void IoEFakeTcpEndpoint::SetTick(bool on) {
  if (tickSet_ == on) return;
  tickSet_ = on;
  owner_->SetTick(handle_, on);
}

// Both forms of the address must change together: OnOwnPath compares peer_, while SendOnPath sends
// to peerStorage_.
void IoEFakeTcpEndpoint::SetPeer(const SocketAddress& peer) {
  peer_ = peer;
  peer_.ToSockAddrStorage(&peerStorage_);
}

// ---- paths ----

int IoEFakeTcpEndpoint::BindCarrier(const IoEFakeTcpCarrier& carrier, uint16_t port,
                                    IoESender* target, int channel) {
  binding_ = IoEFakeTcpCarrierBinding{carrier, port, target, channel};
  return 0;
}

bool IoEFakeTcpEndpoint::OwnsSession(const IoSession* session) const {
  for (const auto& e : sessions_) {
    if (e->session() == session) return true;
  }
  return chosen_ && chosen_->session() == session;
}

void IoEFakeTcpEndpoint::ReleaseSessions() {
  chosen_ = IoEUdpSessionMuxerRef();
  sessions_.clear();
}

bool IoEFakeTcpEndpoint::OnOwnPath(const IoSession* session, const IoEFakeTcpCarrier& carrier,
                                   const SocketAddress& from, bool fromKnown) const {
  if (session) {
    // Once a session is chosen it alone counts; before that any candidate does. Input without a
    // session must come from the bound carrier.
    if (chosen_) {
      if (chosen_->session() != session) return false;
    } else if (!OwnsSession(session)) {
      return false;
    }
  } else if (!binding_ || binding_->carrier != carrier) {
    return false;
  }
  return !fromKnown || from == peer_;
}

uint16_t IoEFakeTcpEndpoint::SelectSessionPort() const {
  uint16_t port = 0;
  int fewest = 0;
  for (const auto& e : sessions_) {
    char text[64];
    unsigned short local = 0;
    if (!e->session() || !e->session()->GetLocalName(text, sizeof(text), &local) || local == 0)
      continue;
    const int users = e->RefCount();
    // Prefers the session with the fewest references, the earlier one on a tie: counts 3, 1, 1
    // pick the second. Port 0 doubles as "none found yet" and is the answer when no session has a
    // local port.
    if (port == 0 || users < fewest) {
      port = local;
      fewest = users;
    }
  }
  return port;
}

int IoEFakeTcpEndpoint::LocalName(SocketAddress* out) const {
  IoEUdpSessionMuxer* e =
      chosen_ ? chosen_.get() : (sessions_.empty() ? nullptr : sessions_[0].get());
  if (!e || !e->session()) return -1;
  char text[64];
  unsigned short port = 0;
  if (!e->session()->GetLocalName(text, sizeof(text), &port)) return -1;
  *out = SocketAddress(text, port);
  return 0;
}

bool IoEFakeTcpEndpoint::SendOnPath(const uint8_t* data, size_t length) {
  if (chosen_ && chosen_->session()) {
    return chosen_->session()->SendTo(&peerStorage_, data, static_cast<int>(length));
  }
  if (binding_ && binding_->carrier.bound() && binding_->target) {
    // The carrier send happens later, outside this call, so the bytes are copied; true from this
    // branch means queued, not sent.
    OutBuffer* buffer = OutBuffer::Create(static_cast<int>(length));
    std::memcpy(buffer->GetData(), data, length);
    const bool ok = CallBackThread::PostBuffer(binding_->target, binding_->carrier.id, buffer,
                                               binding_->channel);
    // Drops this function's own reference whether or not the post was accepted; a queued item
    // holds its own.
    buffer->Release();
    return ok;
  }
  return false;
}

bool IoEFakeTcpEndpoint::ChooseSession(const IoSession* session, uint16_t port) {
  IoEUdpSessionMuxerRef answering;
  for (const auto& e : sessions_) {
    if (e->session() == session) answering = e;
  }
  // An unknown session changes nothing: peer, candidates and earlier choice all stay.
  if (!answering) return false;
  SocketAddress peer = peer_;
  peer.SetPort(port);
  SetPeer(peer);
  chosen_ = answering;
  // Releases the losing candidates; the answering one lives on through the reference in chosen_.
  sessions_.clear();
  return true;
}

void IoEFakeTcpEndpoint::GrowListenBuffers() {
  for (const auto& e : sessions_) {
    if (!e->session()) continue;
    e->session()->SetSendBufferSize(kListenBufferSize);
    e->session()->SetRecvBufferSize(kListenBufferSize);
  }
}

// ---- completions ----

void IoEFakeTcpEndpoint::PostAccept(uint32_t error) {
  if (!acceptRequest_) return;
  // Copied and cleared before posting, so a second call finds no request. Without a queue the
  // request is dropped silently.
  const AcceptRequest r = *acceptRequest_;
  acceptRequest_.reset();
  if (!queue_) return;
  constexpr int kBlock = 128;
  static_assert(sizeof(sockaddr_storage) == kBlock);
  int32_t bytes = 0;
  // The caller's buffer needs 256 bytes: local address at 0, remote at 128. A smaller one is left
  // untouched and the accept still completes, with 0 bytes.
  if (error == 0 && r.ctx->data && r.ctx->size >= 2 * kBlock) {
    // A carrier-bound socket has no local address of its own to give.
    sockaddr_storage local{};
    SocketAddress name;
    if (!binding_ && chosen_ && LocalName(&name) == 0) name.ToSockAddrStorage(&local);
    sockaddr_storage remote{};
    peer_.ToSockAddrStorage(&remote);
    std::memcpy(r.ctx->data, &local, kBlock);
    std::memcpy(r.ctx->data + kBlock, &remote, kBlock);
    bytes = 2 * kBlock;
  }
  // The key is the listening handle, not handle_, which the other completions use.
  queue_->PostAccept(static_cast<uint32_t>(r.listenHandle), error, r.listenHandle,
                     r.acceptHandle, bytes, r.ctx);
}

void IoEFakeTcpEndpoint::CompleteConnect(uint32_t error) {
  if (queue_ && connectRequest_) {
    queue_->PostConnect(static_cast<uint32_t>(handle_), error, *connectRequest_);
  }
  connectRequest_.reset();
}

void IoEFakeTcpEndpoint::FailPending(uint32_t error) {
  CompleteConnect(error);
  PostAccept(error);
  const auto key = static_cast<uint32_t>(handle_);
  auto drain = [&](std::deque<Pending>& list, auto post) {
    std::deque<Pending> taken;
    // Emptying the member list first means a request queued during the posting is not failed in
    // this pass and cannot disturb the loop.
    taken.swap(list);
    if (!queue_) return;
    for (const Pending& p : taken) (queue_->*post)(key, error, p.done, p.ctx);
  };
  drain(recvs_, &IoECompletionQueue::PostRecv);
  drain(recvFroms_, &IoECompletionQueue::PostRecvFrom);
  drain(sends_, &IoECompletionQueue::PostSend);
}

void IoEFakeTcpEndpoint::Detach() {
  // Must run while queue_ is still set; in the opposite order the pending requests would vanish
  // without a completion.
  FailPending(kErrLocal);
  queue_ = nullptr;
}

}  // namespace duv
