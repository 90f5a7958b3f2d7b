/*
 * Keeps I/O sessions in a slot table, arms their timers and turns timer, worker and receive events
 * into sink callbacks. Work that has to wait is kept in timers_ under session identifier and
 * event; OnTimer later feeds it back into the dispatch or connect calls it came from. Event
 * handlers look up the session and change its state under lock_, take a reference, leave the lock
 * and then call the sink. Jobs posted to a worker carry the session's generation, because a later
 * session can have an equal identifier. DestroySession and CloseAllSessions end a session's timers
 * before its table entry goes.
 */
#include "engine/io/io_session_manager.h"

#include <cstring>
#include <utility>
#include <vector>

namespace duv {

namespace {

// Longest wait for a host name, in milliseconds. ConnectByName arms kIoTimerResolve with it; when
// it runs out first, RunSessionTimer closes the session and reports error 65, even if the lookup
// on the DNS worker is still going on.
constexpr unsigned kResolveLimitMs = 20000;

// Holds one session reference for a scope.
class SessionRef {
 public:
  explicit SessionRef(IoESessionImpl* s) : s_(s) {
    if (s_) s_->AddRef();
  }
  ~SessionRef() {
    if (s_) s_->Release();
  }
  SessionRef(const SessionRef&) = delete;
  SessionRef& operator=(const SessionRef&) = delete;

 private:
  IoESessionImpl* s_;
};

}  // namespace

IoESessionManager::IoESessionManager(IoESharedServices* shared) : shared_(shared) {}

// Frees the timer records and the buffers they hold. The table's session references are not
// dropped here, so CloseAllSessions has to run earlier for that.
IoESessionManager::~IoESessionManager() {
  CritScope cs(&lock_);
  timers_.clear();
}

int IoESessionManager::SessionCount() {
  CritScope cs(&lock_);
  return table_.used();
}

// Compares the whole identifier after finding the slot, because the index alone would match
// whichever session occupies it now. An old identifier with another handler or session type thus
// gives null. An equal identifier can still belong to a later session, so code that left the lock
// in between must compare generation() too.
IoESessionImpl* IoESessionManager::LookupLocked(uint32_t idSession) {
  if (idSession == IO_INVALID_VALUE) return nullptr;
  if (static_cast<int>(GETIOSESSIONMGRTYPE(idSession)) != iosmtype_) return nullptr;
  const int index = static_cast<int>(GETIOSESSIONINDEX(idSession));
  if (index >= table_.capacity()) return nullptr;
  IoESessionImpl* s = nullptr;
  if (!table_.LookupItem(index, &s) || !s || s->GetId() != idSession) return nullptr;
  return s;
}

// The slot is taken from the identifier, so the session must already carry one whose index is
// free.
void IoESessionManager::AddSessionLocked(IoESessionImpl* session) {
  session->AddRef();
  table_.Add(static_cast<int>(GETIOSESSIONINDEX(session->GetId()))) = session;
}

// Packs handler, manager type, session type and slot index, with no counter. If slot 3 is emptied
// and filled again with the same handler and type, both sessions get the same identifier. Returns
// IO_INVALID_VALUE when the table has no free slot.
uint32_t IoESessionManager::AllocSessionId(int handler, uint32_t sessionType) {
  CritScope cs(&lock_);
  const int index = table_.NextFreeIndex();
  if (index < 0) return IO_INVALID_VALUE;
  return MakeIoSessionId(static_cast<uint32_t>(handler), static_cast<uint32_t>(iosmtype_),
                         sessionType, static_cast<uint32_t>(index));
}

// The reference is taken while lock_ still keeps the table entry in place, so the session outlives
// a DestroySession on another thread. The caller has to give it back, which ReleaseSessionRef
// does.
IoSession* IoESessionManager::GetSessionById(uint32_t idSession) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return nullptr;
  s->AddRef();
  return s;
}

// Does nothing for null or for a session of another manager type.
void IoESessionManager::ReleaseSessionRef(IoSession* session) {
  if (!session || static_cast<int>(GETIOSESSIONMGRTYPE(session->GetId())) != iosmtype_) return;
  session->Release();
}

// Arms the wheel first and writes the record only on success, so a refusal leaves timers_
// unchanged and frees the work. A timer that fires at once still finds its record, since
// RunSessionTimer needs the same lock. There is one record per session and event: setting the same
// event again replaces generation, mode and work.
bool IoESessionManager::SetTimerLocked(IoESessionImpl* session, unsigned event,
                                       unsigned periodMs, uint64_t userData, bool oneShot,
                                       std::unique_ptr<DeferredWork> work) {
  IoETimerWheel* wheel = shared_->GetTimerWheel();
  if (!wheel) return false;
  const uint64_t tid = MakeIoTimerId(session->GetId(), event);
  if (!wheel->SetTimer(tid, periodMs, userData, oneShot)) return false;
  TimerRecord& r = timers_[tid];
  r.generation = session->generation();
  r.oneShot = oneShot;
  r.work = std::move(work);
  return true;
}

// Erasing the record is what cancels the timer for certain: if the wheel has already fired it,
// RunSessionTimer finds no record and does nothing. The result only tells whether the wheel knew
// the timer.
bool IoESessionManager::KillTimerLocked(uint32_t idSession, unsigned event) {
  const uint64_t tid = MakeIoTimerId(idSession, event);
  timers_.erase(tid);
  IoETimerWheel* wheel = shared_->GetTimerWheel();
  return wheel && wheel->KillTimer(tid);
}

bool IoESessionManager::SetSessionTimer(uint32_t idSession, unsigned event, unsigned periodMs,
                                        uint64_t userData, bool oneShot) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  return SetTimerLocked(s, event, periodMs, userData, oneShot, nullptr);
}

bool IoESessionManager::KillSessionTimer(uint32_t idSession, unsigned event) {
  CritScope cs(&lock_);
  if (!LookupLocked(idSession)) return false;
  return KillTimerLocked(idSession, event);
}

void IoESessionManager::KillSessionTimers(uint32_t idSession) {
  // Every timer of the session, deferred operations and connect time-outs
  // included, so nothing set for it can act on a later session.
  CritScope cs(&lock_);
  IoETimerWheel* wheel = shared_->GetTimerWheel();
  // The identifier fills the upper 32 bits of a key and the event the lower 32, so one session's
  // timers are neighbours in the map. Identifier 5 covers 0x0000000500000000 to
  // 0x00000005FFFFFFFF.
  const uint64_t lo = MakeIoTimerId(idSession, 0);
  const uint64_t hi = MakeIoTimerId(idSession, 0xFFFFFFFFu);
  auto it = timers_.lower_bound(lo);
  while (it != timers_.end() && it->first <= hi) {
    if (wheel) wheel->KillTimer(it->first);
    it = timers_.erase(it);
  }
}

// A buffer with a delay is parked in a one-shot timer, and true then means queued, not sent. If
// the session is not in the table or the timer cannot be set, the send goes ahead at once instead
// of failing.
bool IoESessionManager::DispatchSend(IoSession* session, OutBuffer* buffer) {
  if (!session || !buffer) return false;
  const uint32_t id = session->GetId();
  if (buffer->GetDelay() != 0) {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(id);
    if (s) {
      auto work = std::make_unique<DeferredWork>();
      work->buffer = OutBufferRef(OutBuffer::Share(buffer));
      if (SetTimerLocked(s, kIoTimerDelayedSend, static_cast<unsigned>(buffer->GetDelay()), 0,
                         true, std::move(work))) {
        return true;
      }
    }
  }
  // Framing is looked at only when the bytes really go out, so a delayed send uses the setting in
  // force when its timer fires.
  if (session->GetFraming()) {
    IoECoreOperations* core = shared_->GetCore();
    return core && core->SendPdu(this, session, buffer);
  }
  return SafeSend(id, buffer);
}

// Defers like DispatchSend but works by identifier alone and never takes the framing path.
bool IoESessionManager::DispatchSendStream(uint32_t idSession, OutBuffer* buffer) {
  if (!buffer) return false;
  if (buffer->GetDelay() != 0) {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(idSession);
    if (s) {
      auto work = std::make_unique<DeferredWork>();
      work->buffer = OutBufferRef(OutBuffer::Share(buffer));
      if (SetTimerLocked(s, kIoTimerDelayedSendStream, static_cast<unsigned>(buffer->GetDelay()),
                         0, true, std::move(work))) {
        return true;
      }
    }
  }
  return SafeSendStream(idSession, buffer);
}

bool IoESessionManager::DispatchSendTo(uint32_t idSession, const sockaddr_storage* destination,
                                       OutBuffer* buffer) {
  if (!buffer) return false;
  if (buffer->GetDelay() != 0) {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(idSession);
    if (s) {
      auto work = std::make_unique<DeferredWork>();
      work->buffer = OutBufferRef(OutBuffer::Share(buffer));
      // The address is copied because the caller's storage may be gone when the timer fires.
      // Without a destination the flag stays false and SafeSendTo later gets null again.
      if (destination) {
        work->hasDestination = true;
        work->destination = *destination;
      }
      if (SetTimerLocked(s, kIoTimerDelayedSendTo, static_cast<unsigned>(buffer->GetDelay()), 0,
                         true, std::move(work))) {
        return true;
      }
    }
  }
  return SafeSendTo(idSession, destination, buffer);
}

// Fails at once while the network is not reachable. Otherwise a nonzero delay stores host, port
// and time-out for a one-shot timer; with no delay, or when that timer cannot be set, the connect
// starts right away.
bool IoESessionManager::ConnectDeferred(uint32_t idSession, const char* host,
                                        unsigned short port, unsigned timeoutMs,
                                        unsigned delayMs) {
  if (shared_->GetNetworkStatus() == kIoNetNotReachable) return false;
  if (delayMs != 0) {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(idSession);
    if (s) {
      auto work = std::make_unique<DeferredWork>();
      work->host = host ? host : "";
      work->port = port;
      work->timeoutMs = timeoutMs;
      if (SetTimerLocked(s, kIoTimerDelayedConnect, delayMs, 0, true, std::move(work))) {
        return true;
      }
    }
  }
  return ConnectByName(idSession, host, port, timeoutMs);
}

// An address that needs no lookup goes straight to SafeConnect on the calling thread. A host name
// needs a closed session and is resolved on the DNS worker, so true then only means that the
// lookup was queued; the outcome reaches the sink later.
bool IoESessionManager::ConnectByName(uint32_t idSession, const char* host, unsigned short port,
                                      unsigned timeoutMs) {
  const std::string text = host ? host : "";
  SocketAddress address(text, port);
  if (!address.IsUnresolvedIP()) return SafeConnect(idSession, &address, timeoutMs);

  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s || s->state() != kIoSS_CLOSED) return false;
  IoEWorker* dns = shared_->GetDnsWorker();
  if (!dns) return false;
  // Armed before the state changes, so a refused timer leaves the session closed and ready for
  // another try.
  if (!SetTimerLocked(s, kIoTimerResolve, kResolveLimitMs, kResolveLimitMs, true, nullptr)) {
    return false;
  }
  s->set_state(kIoSS_CONNECTING);
  const uint64_t generation = s->generation();
  // The job owns a copy of the host text, since the caller's pointer need not last, and names the
  // session by identifier and generation instead of holding a reference.
  dns->Post([this, idSession, generation, text, port, timeoutMs] {
    ResolveAndConnect(idSession, generation, text, port, timeoutMs);
  });
  return true;
}

// Runs on the DNS worker. The lookup may block, so it is done without lock_, and the session is
// looked up afresh afterwards because it may have been closed or replaced meanwhile.
void IoESessionManager::ResolveAndConnect(uint32_t idSession, uint64_t generation,
                                          const std::string& host, unsigned short port,
                                          unsigned timeoutMs) {
  SocketAddress address(host, port);
  const bool resolved = shared_->ResolveHost(&address);
  IoESessionImpl* failed = nullptr;
  {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(idSession);
    // Gone, replaced, or the 20 s limit came first: the result is dropped.
    if (!s || s->generation() != generation || s->state() != kIoSS_CONNECTING) return;
    // The lookup ended in time, so its limit must not fire during the connect that follows. The
    // state goes back to closed for both outcomes: SafeConnect takes over from there, or the sink
    // is told of the failure with -1.
    KillTimerLocked(idSession, kIoTimerResolve);
    s->set_state(kIoSS_CLOSED);
    if (!resolved) {
      s->AddRef();
      failed = s;
    }
  }
  if (resolved) {
    SafeConnect(idSession, &address, timeoutMs);
    return;
  }
  CallOutside(failed, [failed] { failed->sink()->Connect(-1, failed); });
}

// Splits the key that MakeIoTimerId built: 0x0000000500000003 is identifier 5, event 3. False
// means that the timer is not one of this manager's; a timer that is its own but has become stale
// still gives true.
bool IoESessionManager::OnTimer(uint64_t timerId, uint64_t userData) {
  const uint32_t idSession = static_cast<uint32_t>(timerId >> 32);
  const uint32_t event = static_cast<uint32_t>(timerId & 0xFFFFFFFFu);
  if (static_cast<int>(GETIOSESSIONMGRTYPE(idSession)) != iosmtype_) return false;
  if (event < kIoTimerUserFirst || event > kIoTimerConnect) return false;
  return RunSessionTimer(idSession, event, userData);
}

// Works in two steps. Under lock_ it takes over the record, checks the session and prepares the
// action with a reference held; after the lock is released it performs the action, so a sink or a
// send can call back into the manager.
bool IoESessionManager::RunSessionTimer(uint32_t idSession, uint32_t event, uint64_t userData) {
  const uint64_t tid = MakeIoTimerId(idSession, event);
  std::unique_ptr<DeferredWork> work;
  IoESessionImpl* target = nullptr;
  std::function<void()> call;
  {
    CritScope cs(&lock_);
    auto it = timers_.find(tid);
    // Killed (with its session or by hand) after the wheel had already fired it.
    if (it == timers_.end()) return true;
    const uint64_t generation = it->second.generation;
    // A one-shot record is removed before the action runs, so the action can set the same event
    // again without its new record being erased here. A periodic record stays for the next firing.
    if (it->second.oneShot) {
      work = std::move(it->second.work);
      timers_.erase(it);
    }
    IoESessionImpl* s = LookupLocked(idSession);
    // The identifier may now belong to a later session; the generation stored when the timer was
    // set rules that out.
    if (!s || s->generation() != generation) return true;

    switch (event) {
      case kIoTimerDelayedConnect:
      case kIoTimerDelayedSend:
      case kIoTimerDelayedSendStream:
      case kIoTimerDelayedSendTo:
        s->AddRef();
        target = s;
        break;
      // Receives do not reset this timer; they only stamp lastRecvTime, and the silence is
      // measured when it fires. With a period of 5000 and a last receive 2000 ms ago, it is armed
      // again for the remaining 3000. userData keeps the full period, so later checks still
      // compare with 5000.
      case kIoTimerUnrecv: {
        const int64_t p = static_cast<int64_t>(userData);
        const int64_t elapsed = Now() - s->lastRecvTime();
        if (elapsed < p) {
          SetTimerLocked(s, kIoTimerUnrecv, static_cast<unsigned>(p - elapsed), userData, true,
                         nullptr);
          return true;
        }
        s->set_lastRecvTime(Now());
        s->AddRef();
        target = s;
        call = [s] { s->sink()->UnrecvTimer(0, s); };
        break;
      }
      case kIoTimerUnsend: {
        const int64_t p = static_cast<int64_t>(userData);
        const int64_t elapsed = Now() - s->lastSendTime();
        if (elapsed < p) {
          SetTimerLocked(s, kIoTimerUnsend, static_cast<unsigned>(p - elapsed), userData, true,
                         nullptr);
          return true;
        }
        s->set_lastSendTime(Now());
        // Set again for the full period before the sink is called, so a sink that kills the timer
        // in its callback really stops it.
        SetTimerLocked(s, kIoTimerUnsend, static_cast<unsigned>(p), userData, true, nullptr);
        s->AddRef();
        target = s;
        call = [s] { s->sink()->UnsendTimer(0, s); };
        break;
      }
      case kIoTimerResolve:
      case kIoTimerConnect: {
        // A connect that has already succeeded or failed leaves nothing to time out, which is why
        // a leftover connect timer does no harm. Otherwise the state becomes closed here, and a
        // result arriving late is dropped by the state check in OnConnectDone or
        // ResolveAndConnect.
        if (s->state() != kIoSS_CONNECTING) return true;
        s->set_state(kIoSS_CLOSED);
        const int error = event == kIoTimerResolve ? 65 : 10060;
        s->AddRef();
        target = s;
        call = [s, error] { s->sink()->Connect(error, s); };
        break;
      }
      default:
        s->AddRef();
        target = s;
        call = [s, event, userData] { s->sink()->Timer(s, event, userData); };
        break;
    }
  }
  if (!target) return true;
  switch (event) {
    case kIoTimerDelayedConnect:
      // ConnectByName finds the session by identifier, so the reference is not needed any longer.
      target->Release();
      if (work) ConnectByName(idSession, work->host.c_str(), work->port, work->timeoutMs);
      return true;
    case kIoTimerDelayedSend:
      if (work && work->buffer) {
        // With the delay still set, DispatchSend would park the buffer in a new timer instead of
        // sending it. The reference is held until after the call because DispatchSend uses the
        // session pointer itself.
        work->buffer->SetDelay(0);
        DispatchSend(target, work->buffer.get());
      }
      target->Release();
      return true;
    case kIoTimerDelayedSendStream:
      target->Release();
      if (work && work->buffer) {
        work->buffer->SetDelay(0);
        DispatchSendStream(idSession, work->buffer.get());
      }
      return true;
    case kIoTimerDelayedSendTo:
      target->Release();
      if (work && work->buffer) {
        work->buffer->SetDelay(0);
        DispatchSendTo(idSession, work->hasDestination ? &work->destination : nullptr,
                       work->buffer.get());
      }
      return true;
    default:
      CallOutside(target, call);
      return true;
  }
}

// Closes every session that is not closed yet and tells its sink with code -2: through Connect if
// it was still connecting, through Error otherwise. The sessions are collected first, since a sink
// may destroy sessions and so change the table being walked.
void IoESessionManager::CheckSessions(int /*networkStatus*/) {
  std::vector<IoESessionImpl*> connecting;
  std::vector<IoESessionImpl*> failed;
  {
    CritScope cs(&lock_);
    for (int index : table_.list()) {
      IoESessionImpl* s = table_.Get(index);
      if (!s || s->state() == kIoSS_CLOSED) continue;
      const bool wasConnecting = s->state() == kIoSS_CONNECTING;
      // Marking the session closed before the callbacks keeps an error already queued for
      // OnSessionFailed from being reported as well.
      s->set_state(kIoSS_CLOSED);
      s->AddRef();
      (wasConnecting ? connecting : failed).push_back(s);
    }
  }
  for (IoESessionImpl* s : connecting) CallOutside(s, [s] { s->sink()->Connect(-2, s); });
  for (IoESessionImpl* s : failed) CallOutside(s, [s] { s->sink()->Error(-2, s); });
}

// Uses up the creator's reference, so the caller must not touch the pointer after a true result.
// Other holders, such as a callback in progress, keep the object alive until they release it.
bool IoESessionManager::DestroySession(IoSession* session) {
  if (!session) return false;
  const uint32_t id = session->GetId();
  if (static_cast<int>(GETIOSESSIONMGRTYPE(id)) != iosmtype_) return false;
  IoESessionImpl* inTable = nullptr;
  {
    CritScope cs(&lock_);
    inTable = LookupLocked(id);
    // The pointer is compared too: when the slot holds a different session with the same
    // identifier, that session's timers and table entry must stay untouched.
    if (inTable && inTable == session) {
      // KillSessionTimers enters lock_ again while it is held here, so the lock has to allow
      // re-entry by its owner. CloseAllSessions relies on the same.
      KillSessionTimers(id);
      table_.Remove(static_cast<int>(GETIOSESSIONINDEX(id)));
      session->CloseSocket(1);
    } else {
      inTable = nullptr;
      session->CloseSocket(1);
    }
  }
  // Release returns the count that is left. Below 1 the object may no longer exist, so the second
  // release is made only while a reference remains.
  if (inTable) {
    // The table's reference, then the creator's.
    if (session->Release() >= 1) session->Release();
    return true;
  }
  session->Release();
  return true;
}

// Drops only the table's references; creators still hold theirs and have to release them.
void IoESessionManager::CloseAllSessions() {
  CritScope cs(&lock_);
  // Walks a copy of the index list, so the loop does not depend on the list staying the same while
  // sockets are closed.
  std::vector<int> indices = table_.list();
  for (int index : indices) {
    IoESessionImpl* s = table_.Get(index);
    KillSessionTimers(s->GetId());
    s->CloseSocket(0);
    s->Release();
  }
  table_.Clear();
}

// Hands the error to the message worker, so the sink does not run on the calling thread. The
// generation is read now, to tie the error to the session that has this identifier at this moment.
// Without a session or a worker the error is dropped.
void IoESessionManager::ReportErrorAsync(uint32_t idSession, int error) {
  IoEWorker* w = shared_->GetMessageWorker();
  uint64_t generation = 0;
  {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(idSession);
    if (!s || !w) return;
    generation = s->generation();
  }
  w->Post([this, idSession, generation, error] { OnSessionFailed(idSession, generation, error); });
}

// Same hand-over for a finished connect, through the connect worker.
void IoESessionManager::ReportConnectAsync(uint32_t idSession) {
  IoEWorker* w = shared_->GetConnectWorker();
  uint64_t generation = 0;
  {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(idSession);
    if (!s || !w) return;
    generation = s->generation();
  }
  w->Post([this, idSession, generation] { OnConnectDone(idSession, generation); });
}

void IoESessionManager::OnConnectDone(uint32_t idSession, uint64_t generation) {
  IoESessionImpl* s = nullptr;
  {
    CritScope cs(&lock_);
    s = LookupLocked(idSession);
    if (!s || s->generation() != generation || s->state() != kIoSS_CONNECTING) return;
    // Both times start at the moment of connection; otherwise the first unrecv or unsend check
    // would count the silence from before it.
    s->set_lastRecvTime(Now());
    s->set_lastSendTime(Now());
    s->set_state(kIoSS_ESTABLISHED);
    s->AddRef();
  }
  CallOutside(s, [s] { s->sink()->Connect(0, s); });
}

void IoESessionManager::OnSessionFailed(uint32_t idSession, uint64_t generation, int error) {
  IoESessionImpl* s = nullptr;
  {
    CritScope cs(&lock_);
    s = LookupLocked(idSession);
    // Only an established session can fail here. When two errors are queued for one session, the
    // first closes it and the second stops at this test, so the sink hears of one.
    if (!s || s->generation() != generation || s->state() != kIoSS_ESTABLISHED) return;
    s->set_state(kIoSS_CLOSED);
    s->AddRef();
  }
  CallOutside(s, [s, error] { s->sink()->Error(error, s); });
}

// Bit 1 of the flags counts traffic in both directions and bit 4 records received bytes. Flags of
// 5 do both for a receive, while TraceSend with the same 5 only counts, because recording sent
// bytes needs bit 2.
void IoESessionManager::TraceReceive(IoESessionImpl* session, const unsigned char* bytes,
                                     int count) {
  const uint8_t f = session->traceFlags();
  if (f & 1) {
    if (IoETrafficMonitor* m = shared_->GetTrafficMonitor())
      m->CountReceived(session->GetId(), count);
  }
  if (f & 4) {
    if (IoEFileRecorder* r = shared_->GetFileRecorder())
      r->RecordReceived(session->GetId(), bytes, count);
  }
}

void IoESessionManager::TraceSend(IoESessionImpl* session, const unsigned char* bytes,
                                  int count) {
  const uint8_t f = session->traceFlags();
  if (f & 1) {
    if (IoETrafficMonitor* m = shared_->GetTrafficMonitor()) m->CountSent(session->GetId(), count);
  }
  if (f & 2) {
    if (IoEFileRecorder* r = shared_->GetFileRecorder())
      r->RecordSent(session->GetId(), bytes, count);
  }
}

// Collects bytes until the posted amount is there, then lets the sink take what it wants and keeps
// the rest. With wanted 10 and 4 bytes buffered, 3 more give 7 and wait; the next 5 give 12, all
// of which are handed over. If the sink takes 10 and posts 10 again, 2 stay buffered. False means
// that no receive is posted or the session is no longer established.
bool IoESessionManager::DeliverReceive(uint32_t idSession, bool stampTime,
                                       const unsigned char* bytes, int count,
                                       IOSESSIONCHANNEL channel) {
  lock_.Enter();
  IoESessionImpl* s = LookupLocked(idSession);
  IoReceiveBuffer* rb =
      s && s->state() == kIoSS_ESTABLISHED
          ? static_cast<IoReceiveBuffer*>(s->QueryKind(kIoKindReceiveBuffer))
          : nullptr;
  if (!rb) {
    lock_.Leave();
    return false;
  }
  if (stampTime) s->set_lastRecvTime(Now());
  if (bytes && count >= 1) TraceReceive(s, bytes, count);
  if (!bytes) count = 0;

  const int total = rb->length + count;
  if (total < rb->wanted) {
    // The block only grows: a stream of units of changing sizes keeps one block.
    if (rb->capacity < rb->wanted) {
      // Sized for the whole wanted amount, so the pieces still to come for this unit fit without
      // another allocation.
      auto* grown = static_cast<unsigned char*>(NodeAlloc(static_cast<size_t>(rb->wanted)));
      if (rb->length > 0) std::memcpy(grown, rb->data, static_cast<size_t>(rb->length));
      NodeFree(rb->data);
      rb->data = grown;
      rb->capacity = rb->wanted;
    }
    if (count > 0) std::memcpy(rb->data + rb->length, bytes, static_cast<size_t>(count));
    rb->length = total;
    lock_.Leave();
    return true;
  }

  // Hand the bytes over: the buffered ones joined with the new ones when any
  // were buffered (behind them in the block when it has the room), else the
  // caller's bytes in place.
  unsigned char* block = rb->data;
  int blockCapacity = rb->capacity;
  const unsigned char* handed = bytes;
  int handedCount = count;
  // Bytes are appended in place only if all of them fit. In the 4 + 3 + 5 case a block of 10
  // cannot hold 12, so a new one of exactly 12 replaces it.
  if (rb->length > 0 && rb->capacity >= total) {
    if (count > 0) std::memcpy(rb->data + rb->length, bytes, static_cast<size_t>(count));
    handed = rb->data;
    handedCount = total;
  } else if (rb->length > 0) {
    auto* joined = static_cast<unsigned char*>(NodeAlloc(static_cast<size_t>(total)));
    std::memcpy(joined, rb->data, static_cast<size_t>(rb->length));
    if (count > 0) std::memcpy(joined + rb->length, bytes, static_cast<size_t>(count));
    NodeFree(rb->data);
    block = joined;
    blockCapacity = total;
    handed = joined;
    handedCount = total;
  }
  // From here the local variable owns the block. The buffer must not point to it while lock_ is
  // released, or a call made during the callback could change or free bytes the sink is reading.
  rb->data = nullptr;
  rb->capacity = 0;
  rb->length = 0;

  // Each pass makes one sink call. With 12 bytes and a sink that takes 4 and posts 4 each time, it
  // is offered 12, then 8, then 4. wanted is cleared before each call, so a nonzero value
  // afterwards means that a new receive was posted during it.
  for (;;) {
    rb->wanted = 0;
    rb->inCallback = true;
    s->AddRef();
    lock_.Leave();

    // Goes in as the number of bytes offered and comes back as the number the sink used. A
    // negative value counts as 0, and one above the offer as everything.
    int n = handedCount;
    s->sink()->Receive(0, s, 255, 255, 65535, const_cast<unsigned char*>(handed), n, channel);

    lock_.Enter();
    IoESessionImpl* again = LookupLocked(idSession);
    // The sink may have closed or destroyed the session. Once the reference is released the
    // receive buffer may be gone with it, so on that path only the local block is freed and rb is
    // not touched.
    const bool alive = again == s && s->state() == kIoSS_ESTABLISHED;
    s->Release();
    if (!alive) {
      lock_.Leave();
      NodeFree(block);
      return false;
    }
    rb->inCallback = false;
    const int w = rb->wanted;
    if (n < 0) n = 0;
    if (n >= handedCount) {
      // The emptied block goes back to the buffer for the next unit, in place of one that may have
      // been stored there during the callback.
      if (block) {
        NodeFree(rb->data);
        rb->data = block;
        rb->capacity = blockCapacity;
      }
      rb->length = 0;
      lock_.Leave();
      return w > 0;
    }
    handed += n;
    handedCount -= n;
    if (w >= 1 && handedCount >= w) continue;
    // Room for the next unit or for the rest, whichever is larger: 2 bytes left with 10 wanted ask
    // for 10.
    const int size = w > handedCount ? w : handedCount;
    // memmove is needed because the rest may overlap its new place: in a block of 12 with 7 used,
    // 5 bytes move from offset 7 to 0, but with 2 used, 10 bytes move over themselves.
    if (block && blockCapacity >= size) {
      // The rest moves to the front of the block it may lie in.
      std::memmove(block, handed, static_cast<size_t>(handedCount));
      if (rb->data != block) NodeFree(rb->data);
      rb->data = block;
      rb->capacity = blockCapacity;
      rb->length = handedCount;
      lock_.Leave();
      return w > 0;
    }
    auto* rest = static_cast<unsigned char*>(NodeAlloc(static_cast<size_t>(size)));
    // Copied before the old block is freed, since the rest may lie inside it.
    std::memcpy(rest, handed, static_cast<size_t>(handedCount));
    NodeFree(block);
    NodeFree(rb->data);
    rb->data = rest;
    rb->capacity = size;
    rb->length = handedCount;
    lock_.Leave();
    return w > 0;
  }
}

// lock_ is held through the socket query, so DestroySession, which closes the socket under the
// same lock, cannot come between lookup and call. The peer name and buffer size calls below work
// the same way.
bool IoESessionManager::LockedGetLocalName(uint32_t idSession, char* ipText, int textLength,
                                           unsigned short* port) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  return s && s->DoGetLocalName(ipText, textLength, port);
}

bool IoESessionManager::LockedGetPeerName(uint32_t idSession, char* ipText, int textLength,
                                          unsigned short* port) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  return s && s->DoGetPeerName(ipText, textLength, port);
}

bool IoESessionManager::LockedSetBufferSize(uint32_t idSession, bool send, int bytes) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  return send ? s->DoSetSendBufferSize(bytes) : s->DoSetRecvBufferSize(bytes);
}

bool IoESessionManager::LockedGetBufferSize(uint32_t idSession, bool send, int* bytes) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  return send ? s->DoGetSendBufferSize(bytes) : s->DoGetRecvBufferSize(bytes);
}

bool IoESessionManager::StartRecordSession(uint32_t idSession, bool sent, const char* path) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  // Bit 2 is the one TraceSend tests and bit 4 the one TraceReceive tests, so the two directions
  // are switched separately.
  s->set_traceFlags(s->traceFlags() | (sent ? 2 : 4));
  IoEFileRecorder* r = shared_->GetFileRecorder();
  return r && r->StartRecord(sent ? IoEFileRecorder::kSent : IoEFileRecorder::kReceived,
                             idSession, path);
}

bool IoESessionManager::StopRecordSession(uint32_t idSession, bool sent) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  // Clears just this direction: flags of 7 become 5 when sent recording stops, leaving received
  // recording and monitoring on.
  s->set_traceFlags(s->traceFlags() & ~(sent ? 2 : 4));
  if (IoEFileRecorder* r = shared_->GetFileRecorder())
    r->StopRecord(sent ? IoEFileRecorder::kSent : IoEFileRecorder::kReceived, idSession);
  return true;
}

bool IoESessionManager::StartMonitorSession(uint32_t idSession) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  // One bit covers both directions, unlike recording.
  s->set_traceFlags(s->traceFlags() | 1);
  IoETrafficMonitor* m = shared_->GetTrafficMonitor();
  return m && m->StartMonitor(idSession);
}

bool IoESessionManager::StopMonitorSession(uint32_t idSession) {
  CritScope cs(&lock_);
  IoESessionImpl* s = LookupLocked(idSession);
  if (!s) return false;
  // The bit is cleared even when there is no traffic monitor to tell.
  s->set_traceFlags(s->traceFlags() & ~1);
  if (IoETrafficMonitor* m = shared_->GetTrafficMonitor()) m->StopMonitor(idSession);
  return true;
}

}  // namespace duv
