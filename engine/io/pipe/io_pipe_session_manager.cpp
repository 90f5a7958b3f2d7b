/*
 * Carries connects, data and closes between two ends as MyMessageData records run one after
 * another on the manager's thread. The calls from users check the session's state under lock_ and
 * post; OnMessage takes each record back and passes it to a handler. The handler looks its
 * sessions up again, because they may have closed or changed state since the post. A connect goes
 * from closed to connecting in the call and is settled on the thread, as established or closed
 * again. Handlers update state under lock_, take a reference and reach the sink once the lock is
 * released.
 */
#include "engine/io/pipe/io_pipe_session_manager.h"

#include <utility>

#include "engine/base/duv_logging.h"

namespace duv {

void* IoEPipeSession::QueryKind(int kind) {
  if (kind == kKind) return this;
  return IoEVirtualSockSession::QueryKind(kind);
}

int IoEPipeSession::CloseSocket(int flag) {
  // -1 marks an end without a peer: never connected, listening, or told already that the other end
  // closed. There is nobody to notify, so nothing is posted and a repeated close returns 0.
  if (peerId_ == -1) return 0;
  const int result = manager()->CloseSocket(this, peerId_, flag);
  peerId_ = -1;
  return result;
}

IoEPipeSessionManager::IoEPipeSessionManager(IoESharedServices* shared)
    : IoESessionManager(shared) {
  iosmtype_ = kManagerType;
}

// Runs here because the thread and its queued messages refer to this object, so both must be
// finished before the members are destroyed.
IoEPipeSessionManager::~IoEPipeSessionManager() { IoEPipeSessionManager::Stop(); }

void IoEPipeSessionManager::Stop() {
  {
    // The block ends before thread_.Stop(): a handler in progress may need lock_ to finish, and
    // waiting for it with the lock held could deadlock.
    CritScope cs(&lock_);
    if (!IsRunning()) return;
    set_running(false);
    // Each open end posts a close to its peer; the thread ends before it runs them.
    CloseAllSessions();
  }
  thread_.Stop();
  // What was still queued goes with its buffers.
  thread_.Clear(this);
}

// Needs lock_ held. The running flag is set only after the thread has started, so after a failed
// start the next CreateIoSession tries again from the table on.
bool IoEPipeSessionManager::EnsureStartedLocked() {
  if (!shared()->IsInitialized()) return false;
  if (IsRunning()) return true;
  InitTable(kTableSize);
  thread_.SetName("IoPipeSessionManager");
  if (!thread_.Start()) return false;
  set_running(true);
  return true;
}

// The type encoded in the id is tested before the table is searched. QueryKind returns an untyped
// pointer, and asking for kKind is what makes the cast correct. The result carries no reference,
// so a caller that uses it after releasing lock_ must add one.
IoEPipeSession* IoEPipeSessionManager::LookupPipeLocked(uint32_t idSession) {
  if (GETIOSESSIONTYPE(idSession) != kIoST_Pipe) return nullptr;
  IoESessionImpl* s = LookupLocked(idSession);
  return s ? static_cast<IoEPipeSession*>(s->QueryKind(IoEPipeSession::kKind)) : nullptr;
}

IoSession* IoEPipeSessionManager::CreateIoSession(IoESessionManager* /*creating*/,
                                                  unsigned sessionType, const char* localIp,
                                                  const unsigned short* ports, int /*portCount*/,
                                                  int handler, IoSessionSink* sink,
                                                  uint64_t settings) {
  if (sessionType != kIoST_Pipe) return nullptr;
  CritScope cs(&lock_);
  if (!EnsureStartedLocked()) return nullptr;
  const uint32_t id = AllocSessionId(handler, kIoST_Pipe);
  if (id == IO_INVALID_VALUE) return nullptr;
  // The framing is the low byte of the settings: 0x1203 gives 0x03.
  auto* session =
      new RefCountImpl<IoEPipeSession>(this, id, sink, static_cast<uint8_t>(settings & 0xFF));
  const unsigned short port = ports ? ports[0] : 0;
  const std::string ip = localIp ? localIp : "";
  if (port == 0) {
    // An unnamed end still needs an address of its own to be told apart.
    session->SetLocalAddress(SocketAddress(ip.empty() ? "0.0.0.0" : ip, id & 0xFFFF));
  } else {
    session->SetLocalAddress(SocketAddress(ip.empty() ? "127.0.0.1" : ip, port));
  }
  AddSessionLocked(session);
  // This reference belongs to the caller and goes out with the returned pointer.
  session->AddRef();
  return session;
}

// Takes no lock and only posts, so it also works from Stop, which holds lock_. The closing
// session's id travels along so that OnCloseMessage can check that the two are still paired.
int IoEPipeSessionManager::CloseSocket(IoSession* session, int peerId, int /*flag*/) {
  auto m = std::make_unique<MyMessageData>();
  m->kind = MyMessageData::kClose;
  m->idSession = static_cast<uint32_t>(peerId);
  m->idSender = session ? session->GetId() : IO_INVALID_VALUE;
  Post(std::move(m));
  return 0;
}

// Ownership passes to the queue as a raw pointer until OnMessage wraps it again.
void IoEPipeSessionManager::Post(std::unique_ptr<MyMessageData> data) {
  // A refused post (the thread is quitting) deletes the record with its buffer.
  thread_.Post(this, kMessageId, data.release());
}

bool IoEPipeSessionManager::StartConnect(uint32_t idSession, const SocketAddress& destination) {
  CritScope cs(&lock_);
  IoEPipeSession* s = LookupPipeLocked(idSession);
  if (!s || s->state() != kIoSS_CLOSED) return false;
  // Leaving the closed state before the post makes a second connect or a listen fail while this
  // one is pending. True means only that the request was queued; the outcome arrives through the
  // sink's Connect.
  s->set_state(kIoSS_CONNECTING);
  auto m = std::make_unique<MyMessageData>();
  m->kind = MyMessageData::kConnect;
  m->idSession = idSession;
  m->destination = destination;
  Post(std::move(m));
  return true;
}

bool IoEPipeSessionManager::ConnectByName(uint32_t idSession, const char* host,
                                          unsigned short port, unsigned /*timeoutMs*/) {
  if (!host) return false;
  return StartConnect(idSession, SocketAddress(host, port));
}

bool IoEPipeSessionManager::SafeConnect(uint32_t idSession, const SocketAddress* address,
                                        unsigned /*timeoutMs*/) {
  if (!address) return false;
  return StartConnect(idSession, *address);
}

bool IoEPipeSessionManager::SafeListen(uint32_t idSession, int /*backlog*/) {
  CritScope cs(&lock_);
  IoEPipeSession* s = LookupPipeLocked(idSession);
  if (!s || s->state() != kIoSS_CLOSED) return false;
  // Listening is nothing more than this state: OnConnectMessage searches the table for it. No
  // connection waits in a queue, so the backlog has no use.
  s->set_state(kIoSS_LISTENING);
  return true;
}

bool IoEPipeSessionManager::SafeSend(uint32_t idSession, OutBuffer* buffer) {
  // Stream data is a send without a destination: it goes to the paired end.
  return SafeSendTo(idSession, nullptr, buffer);
}

bool IoEPipeSessionManager::SafeSendTo(uint32_t idSession, const sockaddr_storage* destination,
                                       OutBuffer* buffer) {
  if (!buffer) return false;
  SocketAddress to;
  if (destination && !SocketAddressFromSockAddrStorage(*destination, &to)) return false;
  CritScope cs(&lock_);
  IoEPipeSession* s = LookupPipeLocked(idSession);
  if (!s || s->state() != kIoSS_ESTABLISHED) return false;
  s->set_lastSendTime(Now());
  TraceSend(s, buffer->GetData(), buffer->GetSize());
  auto m = std::make_unique<MyMessageData>();
  // The record holds the shared buffer until its handler has run or the queue drops it, so the
  // caller may release its own reference at once.
  m->buffer = OutBufferRef(OutBuffer::Share(buffer));
  // A destination selects delivery by address, to whichever established session has it; without
  // one the data goes to the paired session by id. True means posted: if the receiver closes
  // before the message runs, the data is dropped without a report.
  if (destination) {
    m->kind = MyMessageData::kDatagram;
    m->source = s->GetLocalAddress();
    m->destination = to;
  } else {
    m->kind = MyMessageData::kStream;
    m->idSession = static_cast<uint32_t>(s->peerId());
    m->idSender = idSession;
  }
  Post(std::move(m));
  return true;
}

bool IoEPipeSessionManager::SafePostReceive(uint32_t idSession, int /*count*/) {
  CritScope cs(&lock_);
  return LookupPipeLocked(idSession) != nullptr;
}

bool IoEPipeSessionManager::SafeGetUnSendNum(uint32_t idSession, int* out) {
  // Messages still waiting in the thread's queue are not counted as unsent.
  if (out) *out = 0;
  CritScope cs(&lock_);
  return LookupPipeLocked(idSession) != nullptr;
}

void IoEPipeSessionManager::OnMessage(Message* msg) {
  // Ownership is taken before the message id is checked, so the record is freed on every path.
  // Clearing msg->data keeps the queue from freeing it a second time.
  std::unique_ptr<MyMessageData> m(static_cast<MyMessageData*>(msg->data));
  msg->data = nullptr;
  if (!m || msg->id != kMessageId) return;
  switch (m->kind) {
    case MyMessageData::kConnect: OnConnectMessage(*m); break;
    case MyMessageData::kStream: OnStreamMessage(*m); break;
    case MyMessageData::kDatagram: OnDatagramMessage(*m); break;
    case MyMessageData::kClose: OnCloseMessage(*m); break;
    default: break;
  }
}

void IoEPipeSessionManager::OnConnectMessage(const MyMessageData& m) {
  IoEPipeSession* connector = nullptr;
  IoEPipeSession* accepted = nullptr;
  {
    CritScope cs(&lock_);
    connector = LookupPipeLocked(m.idSession);
    if (!connector || connector->state() != kIoSS_CONNECTING) return;
    IoEPipeSession* listener = nullptr;
    // If several listeners share the address, the first in table order gets the connection.
    for (int index : table().list()) {
      auto* s = static_cast<IoEPipeSession*>(table().Get(index)->QueryKind(IoEPipeSession::kKind));
      if (s && s->state() == kIoSS_LISTENING && s->GetLocalAddress() == m.destination) {
        listener = s;
        break;
      }
    }
    // The accepted session takes the listener's handler number. A missing listener and a failed id
    // allocation both end as an invalid id, and so share the refusal below.
    const uint32_t id =
        listener ? AllocSessionId(static_cast<int>(GETIOSESSIONHANDLER(listener->GetId())),
                                  kIoST_Pipe)
                 : IO_INVALID_VALUE;
    if (id == IO_INVALID_VALUE) {
      // Back in the closed state, the connector can try again.
      connector->set_state(kIoSS_CLOSED);
      connector->AddRef();
    } else {
      const int64_t now = Now();
      accepted = new RefCountImpl<IoEPipeSession>(this, id, listener->sink(),
                                                  listener->GetFraming());
      accepted->set_state(kIoSS_ESTABLISHED);
      accepted->set_lastRecvTime(now);
      accepted->set_lastSendTime(now);
      accepted->set_peerId(static_cast<int32_t>(connector->GetId()));
      accepted->SetLocalAddress(m.destination);
      accepted->SetPeerAddress(connector->GetLocalAddress());
      AddSessionLocked(accepted);
      accepted->AddRef();
      connector->set_state(kIoSS_ESTABLISHED);
      connector->set_lastRecvTime(now);
      connector->set_lastSendTime(now);
      connector->set_peerId(static_cast<int32_t>(id));
      connector->SetPeerAddress(accepted->GetLocalAddress());
      connector->AddRef();
    }
  }
  if (!accepted) {
    CallOutside(connector, [connector] { connector->sink()->Connect(-1, connector); });
    return;
  }
  // Accept is reported before Connect, both within this one message. Data sent by either end from
  // now on is queued behind it, so neither sink receives data before it knows the session.
  sockaddr_storage local{};
  sockaddr_storage remote{};
  accepted->GetLocalAddress().ToSockAddrStorage(&local);
  accepted->GetPeerAddress().ToSockAddrStorage(&remote);
  // The accept report's receiver takes the reference held here.
  accepted->sink()->Accept(0, accepted, &local, &remote);
  CallOutside(connector, [connector] { connector->sink()->Connect(0, connector); });
}

void IoEPipeSessionManager::OnStreamMessage(const MyMessageData& m) {
  if (!m.buffer) return;
  IoEPipeSession* s = nullptr;
  {
    CritScope cs(&lock_);
    s = LookupPipeLocked(m.idSession);
    if (!s || s->state() != kIoSS_ESTABLISHED || s->peerId() != static_cast<int32_t>(m.idSender))
      return;
    s->set_lastRecvTime(Now());
    TraceReceive(s, m.buffer->GetData(), m.buffer->GetSize());
    s->AddRef();
  }
  // The raw pointer stays valid through the callback because OnMessage owns the record until this
  // handler returns.
  OutBuffer* b = m.buffer.get();
  CallOutside(s, [s, b] {
    // Receive takes the length by reference, so it needs a variable. The value left in it is not
    // read: the whole buffer is offered once.
    int length = b->GetSize();
    s->sink()->Receive(0, s, 255, 255, 0xFFFF, b->GetData(), length, 0);
  });
}

void IoEPipeSessionManager::OnDatagramMessage(const MyMessageData& m) {
  if (!m.buffer) return;
  IoEPipeSession* s = nullptr;
  {
    CritScope cs(&lock_);
    // The pairing plays no part here: the first established session in table order with this local
    // address receives the datagram. Without a match it is dropped silently.
    for (int index : table().list()) {
      auto* p = static_cast<IoEPipeSession*>(table().Get(index)->QueryKind(IoEPipeSession::kKind));
      if (p && p->state() == kIoSS_ESTABLISHED && p->GetLocalAddress() == m.destination) {
        s = p;
        break;
      }
    }
    if (!s) return;
    s->set_lastRecvTime(Now());
    TraceReceive(s, m.buffer->GetData(), m.buffer->GetSize());
    s->AddRef();
  }
  sockaddr_storage from{};
  m.source.ToSockAddrStorage(&from);
  OutBuffer* b = m.buffer.get();
  CallOutside(s, [s, b, &from] {
    s->sink()->ReceiveFrom(0, s, b->GetData(), b->GetSize(), &from);
  });
}

void IoEPipeSessionManager::OnCloseMessage(const MyMessageData& m) {
  IoEPipeSession* s = nullptr;
  {
    CritScope cs(&lock_);
    s = LookupPipeLocked(m.idSession);
    // A close from a former partner must not end a newer connection: with peerId 9, a record sent
    // by 12 is ignored.
    if (!s || s->state() != kIoSS_ESTABLISHED || s->peerId() != static_cast<int32_t>(m.idSender))
      return;
    s->set_state(kIoSS_CLOSED);
    // Its other end is gone: nothing to tell it when this one closes.
    s->set_peerId(-1);
    s->AddRef();
  }
  // The close was queued behind data the other end had already posted, so that data is handled
  // first. The end is reported as Error with code 0.
  CallOutside(s, [s] { s->sink()->Error(0, s); });
}

}  // namespace duv
