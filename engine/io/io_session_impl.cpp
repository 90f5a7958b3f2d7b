/*
 * Carries out the session calls: most are handed to the manager, properties are kept in one
 * process-wide map, and socket options and names are read from the descriptors directly. Sends by
 * value are first wrapped in an OutBuffer and then take the same dispatch path as ready-made
 * buffers. QueryKind climbs the class chain, each class answering for its own kinds. Destruction
 * runs the chain the other way round: a TCP session drops its queue, then its receive block, then
 * the sockets are closed and finally the properties are erased.
 */
#include "engine/io/io_session_impl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>

#include "engine/io/io_session_manager.h"

namespace duv {

namespace {

// Atomic, so sessions constructed on different threads still get different numbers. The first
// session receives 1.
std::atomic<uint64_t> g_nextGeneration{1};

// The process-wide property map and its lock; the lock is never held while
// anything else is called.
struct PropertyStore {
  CriticalSection lock;
  std::map<uint64_t, void*> map;
};

// The store is created on first use, which the language makes thread-safe, and is never deleted. A
// session destroyed during process exit can therefore still erase its properties.
PropertyStore& Properties() {
  static PropertyStore* store = new PropertyStore();
  return *store;
}

// With the session in the upper half, all properties of one session lie next to each other in the
// ordered map, which RemoveAllProperties relies on. Session 5 and property 3 give 0x500000003.
uint64_t PropertyKey(uint32_t idSession, unsigned propertyId) {
  return (static_cast<uint64_t>(idSession) << 32) | propertyId;
}

}  // namespace

bool CopyIoText(const char* text, char* out, int outLength) {
  // Without room for even the terminator nothing is written.
  if (!out || outLength <= 0) return false;
  const size_t n = text ? std::strlen(text) : 0;
  // The comparison is strict because the terminator needs a byte too: with outLength 4, "abc" fits
  // whole, while "abcd" is cut to "abc" and reported as false. A null text counts as empty and
  // succeeds.
  if (n < static_cast<size_t>(outLength)) {
    std::memcpy(out, text ? text : "", n + 1);
    return true;
  }
  std::memcpy(out, text, static_cast<size_t>(outLength - 1));
  out[outLength - 1] = '\0';
  return false;
}

IoESessionImpl::IoESessionImpl(IoESessionManager* manager, uint32_t id, IoSessionSink* sink,
                               uint8_t framing)
    : manager_(manager),
      sink_(sink),
      id_(id),
      framing_(framing),
      generation_(g_nextGeneration.fetch_add(1)) {}

// Only the map entries go; the stored pointers are not freed and remain the business of whoever
// added them.
IoESessionImpl::~IoESessionImpl() { RemoveAllProperties(); }

bool IoESessionImpl::Listen(int backlog) { return manager_->SafeListen(id_, backlog); }

bool IoESessionImpl::Connect(const char* host, unsigned short port, unsigned timeoutMs,
                             unsigned delayMs) {
  return manager_->ConnectDeferred(id_, host, port, timeoutMs, delayMs);
}

// With no command given, the head bytes and command take their largest values, 255, 255 and 65535,
// while channel and delay are 0.
bool IoESessionImpl::Send(const void* data, int length) {
  return SendEx(255, 255, 65535, data, length, 0, 0);
}

bool IoESessionImpl::Send(unsigned short command, const void* data, int length,
                          IOSESSIONCHANNEL channel) {
  return SendEx(255, 255, command, data, length, channel, 0);
}

bool IoESessionImpl::Send(unsigned short command, const void* data, int length,
                          IOSESSIONCHANNEL channel, unsigned delayMs) {
  return SendEx(255, 255, command, data, length, channel, delayMs);
}

bool IoESessionImpl::Send(unsigned char first, unsigned char second, unsigned short command,
                          const void* data, int length, IOSESSIONCHANNEL channel) {
  return SendEx(first, second, command, data, length, channel, 0);
}

bool IoESessionImpl::SendEx(unsigned char first, unsigned char second, unsigned short command,
                            const void* data, int length, IOSESSIONCHANNEL channel,
                            unsigned delayMs) {
  // A length of 0 is accepted, but data must be non-null even then.
  if (!data || length < 0) return false;
  // A framed session's caller leaves 8 bytes of room for the unit head in front.
  OutBufferRef buffer(OutBuffer::CreateFromData(data, framing_ ? length + 8 : length));
  buffer->SetChannel(channel);
  buffer->SetCommand(command);
  buffer->SetDelay(static_cast<int>(delayMs));
  buffer->SetHeadBytes(first, second);
  // Type 3 sessions are dispatched by identifier and the others by session pointer; SendBuffer
  // makes the same choice, so keep the two in step.
  if (GetType() == 3) return manager_->DispatchSendStream(id_, buffer.get());
  return manager_->DispatchSend(this, buffer.get());
}

bool IoESessionImpl::SendTo(const sockaddr_storage* destination, const void* data, int length) {
  return SendToEx(destination, data, length, 0);
}

bool IoESessionImpl::SendToEx(const sockaddr_storage* destination, const void* data, int length,
                              unsigned delayMs) {
  if (!data || length < 0) return false;
  // No head room is added here, whatever the framing flag says, so length covers exactly the bytes
  // at data.
  OutBufferRef buffer(OutBuffer::CreateFromData(data, length));
  buffer->SetDelay(static_cast<int>(delayMs));
  return manager_->DispatchSendTo(id_, destination, buffer.get());
}

// The buffer is passed on as it is, without the 8 extra bytes SendEx counts in, so a framed
// session's head room must already be part of it.
bool IoESessionImpl::SendBuffer(OutBuffer* buffer) {
  if (!buffer) return false;
  if (GetType() == 3) return manager_->DispatchSendStream(id_, buffer);
  return manager_->DispatchSend(this, buffer);
}

bool IoESessionImpl::SendToBuffer(const sockaddr_storage* destination, OutBuffer* buffer) {
  if (!buffer) return false;
  return manager_->DispatchSendTo(id_, destination, buffer);
}

bool IoESessionImpl::PostReceive(int count) { return manager_->SafePostReceive(id_, count); }

// Goes through the manager by identifier rather than calling the Do version, because the sockets
// are guarded by the manager's lock.
bool IoESessionImpl::GetLocalName(char* ipText, int textLength, unsigned short* port) {
  return manager_->LockedGetLocalName(id_, ipText, textLength, port);
}

bool IoESessionImpl::GetPeerName(char* ipText, int textLength, unsigned short* port) {
  return manager_->LockedGetPeerName(id_, ipText, textLength, port);
}

// The bool picks the direction in this and the next three methods: true for the send buffer, false
// for the receive buffer.
bool IoESessionImpl::SetSendBufferSize(int bytes) {
  return manager_->LockedSetBufferSize(id_, true, bytes);
}
bool IoESessionImpl::GetSendBufferSize(int* bytes) {
  return manager_->LockedGetBufferSize(id_, true, bytes);
}
bool IoESessionImpl::SetRecvBufferSize(int bytes) {
  return manager_->LockedSetBufferSize(id_, false, bytes);
}
bool IoESessionImpl::GetRecvBufferSize(int* bytes) {
  return manager_->LockedGetBufferSize(id_, false, bytes);
}

bool IoESessionImpl::GetUnSendNum(int* out) { return manager_->SafeGetUnSendNum(id_, out); }

bool IoESessionImpl::SetTimer(unsigned event, unsigned periodMs, uint64_t userData,
                              bool oneShot) {
  return manager_->SetSessionTimer(id_, event, periodMs, userData, oneShot);
}
// The period is passed a second time as the timer's user data, so it travels with the event. The
// timer is one-shot and has to be set again after it fires.
bool IoESessionImpl::SetUnrecvTimer(unsigned periodMs) {
  return manager_->SetSessionTimer(id_, kIoTimerUnrecv, periodMs, periodMs, true);
}
bool IoESessionImpl::SetUnsendTimer(unsigned periodMs) {
  return manager_->SetSessionTimer(id_, kIoTimerUnsend, periodMs, periodMs, true);
}
bool IoESessionImpl::KillTimer(unsigned event) { return manager_->KillSessionTimer(id_, event); }
bool IoESessionImpl::KillUnrecvTimer() { return manager_->KillSessionTimer(id_, kIoTimerUnrecv); }
bool IoESessionImpl::KillUnsendTimer() { return manager_->KillSessionTimer(id_, kIoTimerUnsend); }

bool IoESessionImpl::AddProperty(unsigned propertyId, void* value) {
  PropertyStore& p = Properties();
  CritScope cs(&p.lock);
  // emplace leaves an existing entry alone, so a duplicate id returns false and the old value
  // stays.
  return p.map.emplace(PropertyKey(id_, propertyId), value).second;
}

bool IoESessionImpl::GetProperty(unsigned propertyId, void** out) {
  PropertyStore& p = Properties();
  CritScope cs(&p.lock);
  auto it = p.map.find(PropertyKey(id_, propertyId));
  if (it == p.map.end()) return false;
  // out may be null when only the presence matters; on failure it is left untouched.
  if (out) *out = it->second;
  return true;
}

bool IoESessionImpl::RemoveProperty(unsigned propertyId, void** out) {
  PropertyStore& p = Properties();
  CritScope cs(&p.lock);
  auto it = p.map.find(PropertyKey(id_, propertyId));
  if (it == p.map.end()) return false;
  // Hands the pointer back before the entry disappears, so the caller can free what it refers to.
  if (out) *out = it->second;
  p.map.erase(it);
  return true;
}

bool IoESessionImpl::RemoveAllProperties() {
  PropertyStore& p = Properties();
  CritScope cs(&p.lock);
  // Erases the half-open key range for ids 0 to 65535. For session 5 that runs from 0x500000000 up
  // to, but not including, 0x500010000, so other sessions are not touched. An empty range is fine
  // and still returns true.
  auto it = p.map.lower_bound(PropertyKey(id_, 0));
  const auto end = p.map.lower_bound(PropertyKey(id_, 65536));
  p.map.erase(it, end);
  return true;
}

bool IoESessionImpl::ReplaceProperty(unsigned propertyId, void* value, void** old) {
  PropertyStore& p = Properties();
  CritScope cs(&p.lock);
  auto it = p.map.find(PropertyKey(id_, propertyId));
  if (it == p.map.end()) return false;
  if (old) *old = it->second;
  it->second = value;
  return true;
}

bool IoESessionImpl::HasProperty(unsigned propertyId) {
  PropertyStore& p = Properties();
  CritScope cs(&p.lock);
  // Tests the key, not the value, so a property stored as null still counts as present.
  return p.map.count(PropertyKey(id_, propertyId)) != 0;
}

void* IoESessionImpl::QueryKind(int kind) {
  // The cast fixes which base address leaves as void*; the class has more than one base, so a bare
  // this could point elsewhere than the IoSession part.
  if (kind == kIoKindSession || kind == kIoKindSessionAlias) return static_cast<IoSession*>(this);
  return nullptr;
}

// By now the UDP or TCP part of the object is already destroyed, so the manager's CloseSocket may
// use only the socket-session part of the pointer it receives.
IoEAsyncSocketSession::~IoEAsyncSocketSession() { CloseSockets(1); }

void* IoEAsyncSocketSession::QueryKind(int kind) {
  if (kind == kIoKindAsyncSocket) return this;
  return IoESessionImpl::QueryKind(kind);
}

// Each descriptor is set to -1 once closed, so a repeated call, such as the destructor after
// CloseSocket, does not close a number the system may have reused. The registration goes last and
// is still reachable while the manager closes the sockets.
void IoEAsyncSocketSession::CloseSockets(int flag) {
  if (sock4_ >= 0) {
    manager()->CloseSocket(this, sock4_, flag);
    sock4_ = -1;
  }
  if (sock6_ >= 0) {
    manager()->CloseSocket(this, sock6_, flag);
    sock6_ = -1;
  }
  reg_.reset();
}

int IoEAsyncSocketSession::CloseSocket(int flag) {
  CloseSockets(flag);
  return 0;
}

namespace {

bool NameOf(const SocketAddress& address, char* ipText, int textLength, unsigned short* port) {
  const bool whole = CopyIoText(address.ipaddr().ToString().c_str(), ipText, textLength);
  // The port is stored even when the text was cut, so a false result can still carry a valid port.
  if (port) *port = address.port();
  return whole;
}

}  // namespace

bool IoEAsyncSocketSession::DoGetLocalName(char* ipText, int textLength, unsigned short* port) {
  SocketAddress address;
  manager()->shared()->GetLocalAddress(AnySocket(), &address);
  return NameOf(address, ipText, textLength, port);
}

bool IoEAsyncSocketSession::DoGetPeerName(char* ipText, int textLength, unsigned short* port) {
  const int s = AnySocket();
  if (s < 0) return false;
  sockaddr_storage storage{};
  socklen_t len = sizeof(storage);
  // Fails on a socket without a peer, and the caller's outputs then stay unchanged.
  if (getpeername(s, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return false;
  SocketAddress address;
  if (!SocketAddressFromSockAddrStorage(storage, &address)) return false;
  return NameOf(address, ipText, textLength, port);
}

bool IoEAsyncSocketSession::DoSetSendBufferSize(int bytes) {
  const int s = AnySocket();
  // On Linux the kernel doubles the requested size for its own bookkeeping, so a later read can
  // return more than was set here.
  return s >= 0 && setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) == 0;
}

bool IoEAsyncSocketSession::DoGetSendBufferSize(int* bytes) {
  const int s = AnySocket();
  socklen_t len = sizeof(int);
  return s >= 0 && bytes && getsockopt(s, SOL_SOCKET, SO_SNDBUF, bytes, &len) == 0;
}

bool IoEAsyncSocketSession::DoSetRecvBufferSize(int bytes) {
  const int s = AnySocket();
  return s >= 0 && setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
}

bool IoEAsyncSocketSession::DoGetRecvBufferSize(int* bytes) {
  const int s = AnySocket();
  socklen_t len = sizeof(int);
  return s >= 0 && bytes && getsockopt(s, SOL_SOCKET, SO_RCVBUF, bytes, &len) == 0;
}

void* IoEUdpSession::QueryKind(int kind) {
  if (kind == kIoKindUdp) return this;
  return IoEAsyncSocketSession::QueryKind(kind);
}

IoReceiveBuffer::~IoReceiveBuffer() {
  // While the block is lent to the callback it is left alone, since freeing it would pull the
  // memory from under code still using it.
  if (!inCallback) NodeFree(data);
}

IoETcpSession::IoETcpSession(IoESessionManager* manager, uint32_t id, IoSessionSink* sink,
                             uint8_t framing)
    : IoEAsyncSocketSession(manager, id, sink, framing) {}

IoETcpSession::~IoETcpSession() {
  // Gives up the queue's reference on each buffer; whatever was still waiting is dropped unsent.
  for (OutBuffer* b : lstsendbuffer_) b->Release();
  lstsendbuffer_.clear();
  queuedCount_ = 0;
}

void* IoETcpSession::QueryKind(int kind) {
  if (kind == kIoKindTcp) return this;
  // IoReceiveBuffer is the second base and sits at a different address from the session, so the
  // cast is needed before the pointer becomes void*.
  if (kind == kIoKindReceiveBuffer) return static_cast<IoReceiveBuffer*>(this);
  return IoEAsyncSocketSession::QueryKind(kind);
}

// Takes over the caller's reference without adding one, so the caller must not release it
// afterwards.
void IoETcpSession::AppendSendBuffer(OutBuffer* buffer) {
  lstsendbuffer_.push_back(buffer);
  ++queuedCount_;
}

// Can put back a buffer that GetWaitSendBuffer handed out: with A and B queued, taking A and
// pushing it here restores the order A, B. The reference moves back to the queue.
void IoETcpSession::PushFrontSendBuffer(OutBuffer* buffer) {
  lstsendbuffer_.push_front(buffer);
  ++queuedCount_;
}

OutBuffer* IoETcpSession::GetWaitSendBuffer() {
  if (queuedCount_ == 0) return nullptr;
  // The counter and the list must agree; a mismatch would mean popping from an empty list.
  DUV_CHECK(!lstsendbuffer_.empty());
  OutBuffer* b = lstsendbuffer_.front();
  lstsendbuffer_.pop_front();
  --queuedCount_;
  return b;
}

}  // namespace duv
