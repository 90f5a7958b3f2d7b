#include "engine/io/io_select_impl.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace duv {

namespace {

constexpr const char* kSelectThreadName = "IoSocketSessionManager:Select";
constexpr int kIdlePassMs = 20;
constexpr int kBusyPassMs = 10;
// How long a pass waits, awake, for a handler on another thread that had a datagram
// in the pass before to ask for the next, before it sleeps in poll: a few times what
// waking a sleeping thread costs, so that a handler that keeps up is served without
// this thread sleeping and being woken for every datagram.
constexpr std::chrono::microseconds kInterestWait{100};
enum { kRead = 0, kWrite = 1, kError = 2 };

// The six entries of a session: read, write, error for IPv4, then for IPv6.
class SelectRegistration : public IoERegistration {
 public:
  std::unique_ptr<SelectEntry> entries[6];
};

}  // namespace

void SelectFdList::Chain::PushBack(SelectEntry* e) {
  e->prev = tail;
  e->next = nullptr;
  (tail ? tail->next : head) = e;
  tail = e;
  ++size;
}

void SelectFdList::Chain::PushFront(SelectEntry* e) {
  e->prev = nullptr;
  e->next = head;
  (head ? head->prev : tail) = e;
  head = e;
  ++size;
}

void SelectFdList::Chain::Unlink(SelectEntry* e) {
  (e->prev ? e->prev->next : head) = e->next;
  (e->next ? e->next->prev : tail) = e->prev;
  e->prev = e->next = nullptr;
  --size;
}

void SelectFdList::Chain::Release() {
  for (SelectEntry* e = head; e;) {
    SelectEntry* next = e->next;
    e->prev = e->next = nullptr;
    e->listState = 0;
    e = next;
  }
  head = tail = nullptr;
  size = 0;
}

bool SelectFdList::Add(SelectEntry* entry, int64_t armedAt) {
  if (!entry) return false;
  CritScope cs(&lock_);
  if (entry->listState != 0) return false;
  pending_.PushBack(entry);
  entry->listState = 1;
  entry->armedAt = armedAt;
  return true;
}

void SelectFdList::Remove(SelectEntry* entry) {
  if (!entry) return;
  CritScope cs(&lock_);
  if (entry->listState == 1) pending_.Unlink(entry);
  if (entry->listState == 2) active_.Unlink(entry);
  entry->listState = 0;
}

int SelectFdList::Fill(std::vector<Item>* out, int* leftOver) {
  CritScope cs(&lock_);
  int moved = 0;
  while (pending_.head && moved < kMaxPerPass) {
    SelectEntry* e = pending_.head;
    pending_.Unlink(e);
    active_.PushBack(e);
    e->listState = 2;
    out->push_back({e->socket, e->idSession, e->armedAt});
    ++moved;
  }
  *leftOver = static_cast<int>(pending_.size);
  return moved;
}

void SelectFdList::Snapshot(std::vector<Item>* out) {
  out->clear();
  CritScope cs(&lock_);
  for (SelectEntry* e = active_.head; e && out->size() < static_cast<size_t>(kMaxPerPass);
       e = e->next) {
    out->push_back({e->socket, e->idSession, e->armedAt});
  }
}

void SelectFdList::Purge() {
  CritScope cs(&lock_);
  for (SelectEntry* e = active_.head; e;) {
    SelectEntry* next = e->next;
    if (!e->front) {
      active_.Unlink(e);
      pending_.PushBack(e);
      e->listState = 1;
    }
    e = next;
  }
  // What is left is front-flagged; taken from the back, it keeps its order.
  while (SelectEntry* e = active_.tail) {
    active_.Unlink(e);
    pending_.PushFront(e);
    e->listState = 1;
  }
}

void SelectFdList::Clear() {
  CritScope cs(&lock_);
  pending_.Release();
  active_.Release();
}

bool SelectFdList::Contains(const SelectEntry* entry) {
  CritScope cs(&lock_);
  return entry && entry->listState != 0;
}

bool SelectFdList::Active(const SelectEntry* entry) {
  CritScope cs(&lock_);
  return entry && entry->listState == 2;
}

bool DatagramBatch::Take(int socket, uint32_t idSession, sockaddr_storage* from,
                         unsigned char** bytes, ssize_t* length, int* error) {
  CritScope cs(&lock_);
  if (next_ < count_ && (socket_ != socket || idSession_ != idSession)) return false;
  if (next_ >= count_) {
    if (!bytes_) {
      bytes_ = std::make_unique<unsigned char[]>(kSlots * kSlotBytes);
      for (int i = 0; i < kSlots; ++i) {
        vectors_[i] = {bytes_.get() + i * kSlotBytes, kSlotBytes};
        headers_[i].msg_hdr.msg_name = &sources_[i];
        headers_[i].msg_hdr.msg_iov = &vectors_[i];
        headers_[i].msg_hdr.msg_iovlen = 1;
      }
    }
    for (auto& h : headers_) h.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    count_ = next_ = 0;
    socket_ = -1;
    // MSG_TRUNC: each length is the datagram's full one, so a cut one is seen.
    const int got = recvmmsg(socket, headers_, kSlots, MSG_TRUNC, nullptr);
    if (got <= 0) {
      *error = got < 0 ? errno : EAGAIN;
      *length = -1;
      return true;
    }
    socket_ = socket;
    idSession_ = idSession;
    count_ = got;
  }
  const int i = next_++;
  *from = sources_[i];
  *bytes = bytes_.get() + static_cast<size_t>(i) * kSlotBytes;
  *length = static_cast<ssize_t>(headers_[i].msg_len);
  *error = 0;
  return true;
}

bool DatagramBatch::Holding(int* socket, uint32_t* idSession) {
  CritScope cs(&lock_);
  if (next_ >= count_) return false;
  *socket = socket_;
  *idSession = idSession_;
  return true;
}

void DatagramBatch::Drop(int socket) {
  CritScope cs(&lock_);
  if (socket_ != socket) return;
  socket_ = -1;
  count_ = next_ = 0;
}

bool InterestWaitPolicy::ShouldWait(uint32_t idSession) const {
  const size_t at = GETIOSESSIONINDEX(idSession);
  return at >= notAwaited_.size() || notAwaited_[at] != idSession;
}

void InterestWaitPolicy::RanOut(uint32_t idSession) {
  const size_t at = GETIOSESSIONINDEX(idSession);
  if (at >= notAwaited_.size()) notAwaited_.resize(at + 1, IO_INVALID_VALUE);
  notAwaited_[at] = idSession;
}

void InterestWaitPolicy::Rearmed(uint32_t idSession, std::chrono::nanoseconds latency,
                                 std::chrono::nanoseconds budget) {
  const size_t at = GETIOSESSIONINDEX(idSession);
  if (latency <= budget && at < notAwaited_.size() && notAwaited_[at] == idSession) {
    notAwaited_[at] = IO_INVALID_VALUE;
  }
}

bool ReadPark::Candidate(int* socket, uint32_t* idSession) const {
  if (socket_ < 0) return false;
  *socket = socket_;
  *idSession = id_;
  return true;
}

uint64_t ReadPark::Parked(uint32_t idSession, int family) {
  return kParked | (family == AF_INET6 ? kSecondFamily : 0) | idSession;
}

void ReadPark::Begin(int family, bool watched) {
  state_.store(Parked(id_, family) | (watched ? 0 : kUnwatched));
}

ReadPark::Outcome ReadPark::End(bool readable) {
  if (state_.exchange(0) & kRearmedMark) {
    Forget();
    return Outcome::kRearmed;
  }
  if (readable) {
    // Watched again it would end every poll at once, as the pass may not read it.
    waiting_ = true;
    return Outcome::kReadable;
  }
  return Outcome::kQuiet;
}

bool ReadPark::Rearmed(uint32_t idSession, int family) {
  uint64_t state = state_.load();
  // The test spares the exchange to re-arms of sessions not parked.
  if ((state & ~kUnwatched) != Parked(idSession, family)) return false;
  // Fails only when the poll's End took the park back first: then nothing is parked.
  if (!state_.compare_exchange_strong(state, state | kRearmedMark)) return false;
  return !(state & kUnwatched);
}

IoESelectSessionManager::IoESelectSessionManager(IoESharedServices* shared)
    : IoEEventDrivenSessionManager(shared),
      interestWait_(kInterestWait),
      idlePollMs_(kIdlePassMs),
      clock_([] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
      }) {
  iosmtype_ = kManagerType;
}

IoESelectSessionManager::~IoESelectSessionManager() { Stop(); }

bool IoESelectSessionManager::InternalStart() {
  if (!shared()->IsInitialized()) return false;
  if (IsRunning()) return true;
  int pair[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  for (int fd : pair) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      close(pair[0]);
      close(pair[1]);
      return false;
    }
  }
  wakeSend_ = pair[0];
  wakeRecv_ = pair[1];
  park_.Forget();  // the thread is not running: no pass reads it now
  set_running(true);
  InitTable(1024);
  thread_.SetName(kSelectThreadName);
  if (!thread_.Start(this)) {
    set_running(false);
    close(wakeSend_);
    close(wakeRecv_);
    wakeSend_ = wakeRecv_ = -1;
    return false;
  }
  for (auto& e : wakeEntries_) {
    e = std::make_unique<SelectEntry>();
    e->socket = wakeRecv_;
    e->idSession = IO_INVALID_VALUE;
  }
  readList_.Add(wakeEntries_[kRead].get());
  wake_.Set();
  return true;
}

void IoESelectSessionManager::Stop() {
  {
    CritScope cs(&lock_);
    if (!IsRunning()) return;
    set_running(false);
    CloseAllSessions();
  }
  readList_.Clear();
  writeList_.Clear();
  errorList_.Clear();
  // The thread may still be in a pass; it ends at the next check of the flag.
  wake_.Set();
  thread_.Stop();
  close(wakeSend_);
  close(wakeRecv_);
  wakeSend_ = wakeRecv_ = -1;
  for (auto& e : wakeEntries_) e.reset();
}

void IoESelectSessionManager::Run(Thread* /*thread*/) {
  while (IsRunning()) {
    const int w = wake_.Wait(UINT32_MAX);
    if (w == 2) break;
    if (w != 1) continue;
    while (IsRunning()) {
      if (!Pass()) break;
    }
  }
}

int& IoESelectSessionManager::SlotOf(int socket) {
  if (static_cast<size_t>(socket) >= slotOf_.size()) slotOf_.resize(socket + 1u, -1);
  return slotOf_[static_cast<size_t>(socket)];
}

bool IoESelectSessionManager::Pass() {
  for (auto& items : filled_) items.clear();
  int leftOver[3] = {0, 0, 0};
  // Raised before the lists are taken: an interest added after its list was taken
  // sees the flag (the list's lock orders the two) and wakes the poll.
  woken_.store(false);
  polling_.store(true);
  int given[3] = {readList_.Fill(&filled_[kRead], &leftOver[kRead]),
                  writeList_.Fill(&filled_[kWrite], &leftOver[kWrite]),
                  errorList_.Fill(&filled_[kError], &leftOver[kError])};
  if (given[kRead] == 0 && given[kWrite] == 0 && given[kError] == 0) {
    polling_.store(false);
    return false;
  }
  passes_.fetch_add(1);

  // One pollfd per socket, with the interests of all three lists.
  pollFds_.clear();
  const short interest[3] = {POLLIN, POLLOUT, POLLPRI};
  for (int l = 0; l < 3; ++l) {
    for (const auto& item : filled_[l]) {
      int& slot = SlotOf(item.socket);
      if (slot < 0) {
        slot = static_cast<int>(pollFds_.size());
        pollFds_.push_back({item.socket, 0, 0});
      }
      pollFds_[static_cast<size_t>(slot)].events |= interest[l];
    }
  }
  // A watched socket with datagrams already read is ready without asking the kernel.
  SelectFdList::Item heldFor{-1, IO_INVALID_VALUE, SelectEntry::kNotStamped};
  if (!batch_.Holding(&heldFor.socket, &heldFor.idSession)) heldFor.socket = -1;
  const bool held = heldFor.socket >= 0 && FilledRead(heldFor.socket, heldFor.idSession);
  const bool busy = leftOver[kRead] >= 2 || leftOver[kWrite] >= 2 || leftOver[kError] >= 2;
  int timeout = held ? 0 : busy ? kBusyPassMs : idlePollMs_.load();
  JudgeTimedRearm();
  // The session that had a datagram in the last pass and is not watched in this one
  // is about to ask for the next from its handler's thread: a short wait for that
  // costs less than sleeping in poll and being woken. When it comes, this pass ends
  // without polling; the next one watches the socket and polls without waiting.
  bool skip = false;
  if (timeout > 0 && handedOutSocket_ >= 0 && handedOutPass_ + 1 == passes_.load() &&
      !FilledRead(handedOutSocket_, handedOutId_)) {
    skip = AwaitHandedOut();
  }
  int ready = 0;
  ParkedSocket parked;
  // The parked session asked again during the poll, and a datagram waits for it.
  bool parkedReady = false;
  if (!skip) {
    parked = ParkHandedOut(heldFor);
    // From here an added interest needs the wake-up byte, unless this pass already
    // saw it (both sides write their flag, then read the other's).
    blocking_.store(true);
    if (woken_.load()) timeout = 0;
    ready = poll(pollFds_.data(), pollFds_.size(), timeout);
    blocking_.store(false);
    // The interest is pending: take it now and read in this pass instead of polling
    // again in the next.
    parkedReady = parked.parked && Unpark(parked) && TakeParkedRearm(parked, &given[kRead]);
  }
  polling_.store(false);

  if (ready > 0 || held || parkedReady) {
    // Snapshots after poll returns: an interest removed meanwhile is not handled.
    auto revents = [&](int socket) -> short {
      const size_t at = static_cast<size_t>(socket);
      return at < slotOf_.size() && slotOf_[at] >= 0 ? pollFds_[slotOf_[at]].revents : 0;
    };
    // Ready without asking the kernel: the armed socket whose datagrams the batch holds,
    // and the parked one.
    auto known = [&](const SelectFdList::Item& item) {
      const auto is = [&](int socket, uint32_t id) {
        return item.socket == socket && item.idSession == id;
      };
      return (held && is(heldFor.socket, heldFor.idSession)) ||
             (parkedReady && is(parked.socket, parked.idSession));
    };
    readList_.Snapshot(&snapshot_);
    for (const auto& item : snapshot_) {
      if (!IsRunning()) break;
      if (!known(item) && !(revents(item.socket) & (POLLIN | POLLERR | POLLHUP))) continue;
      if (item.idSession == IO_INVALID_VALUE) {
        DrainWakeUp();
      } else {
        OnReadEvent(item.socket, item.idSession);
      }
    }
    writeList_.Snapshot(&snapshot_);
    for (const auto& item : snapshot_) {
      if (!IsRunning()) break;
      if (revents(item.socket) & (POLLOUT | POLLERR | POLLHUP))
        OnWriteEvent(item.socket, item.idSession);
    }
    errorList_.Snapshot(&snapshot_);
    for (const auto& item : snapshot_) {
      if (!IsRunning()) break;
      if (revents(item.socket) & (POLLERR | POLLPRI)) OnErrorEvent(item.socket, item.idSession);
    }
  }
  for (const pollfd& p : pollFds_) slotOf_[static_cast<size_t>(p.fd)] = -1;
  for (int l = 0; l < 3; ++l) {
    if (given[l] == 0) continue;
    (l == kRead ? readList_ : l == kWrite ? writeList_ : errorList_).Purge();
  }
  return true;
}

void IoESelectSessionManager::DrainWakeUp() {
  char bytes[64];
  if (read(wakeRecv_, bytes, sizeof(bytes)) <= 0) return;
  for (;;) {
    uint32_t id = 0;
    {
      CritScope cs(&deliveryLock_);
      if (deliveryQueue_.empty()) return;
      id = deliveryQueue_.front();
      deliveryQueue_.pop_front();
    }
    {
      CritScope cs(&lock_);
      IoESessionImpl* s = LookupLocked(id);
      if (!s || s->state() != kIoSS_ESTABLISHED) continue;
    }
    if (!DeliverReceive(id, false, nullptr, 0, 1)) continue;
    CritScope cs(&lock_);
    if (auto* s = static_cast<IoEAsyncSocketSession*>(LookupLocked(id))) {
      EnableRead(s, s->socket4() >= 0 ? AF_INET : AF_INET6);
    }
  }
}

void IoESelectSessionManager::WakePoll(SelectFdList* list, const SelectEntry* entry) {
  // Under lock_, so Stop (which clears the running flag under it) has not closed the
  // pair yet.
  if (!IsRunning() || !polling_.load()) return;
  // The adder may reach here late: a pass that began after the add took the entry in a
  // Fill, and that pass polls it or ends without sleeping, so a byte would end a poll
  // for nothing. Decided before woken_ is taken: whoever takes the flag speaks for every
  // later adder of the pass, so one that sends nothing must leave it to them.
  if (entry && list->Active(entry)) return;
  if (woken_.exchange(true)) return;
  // A pass that has not begun to wait reads woken_ before it does.
  if (!blocking_.load()) return;
  const char byte = 0;
  if (send(wakeSend_, &byte, 1, MSG_NOSIGNAL) == 1) wakeUps_.fetch_add(1);
}

const SelectFdList::Item* IoESelectSessionManager::FilledRead(int socket,
                                                              uint32_t idSession) const {
  for (const auto& item : filled_[kRead]) {
    if (item.socket == socket && item.idSession == idSession) return &item;
  }
  return nullptr;
}

bool IoESelectSessionManager::AwaitHandedOut() {
  const uint32_t id = handedOutId_;
  if (!waitPolicy_.ShouldWait(id)) {
    // Timing starts before the count moves: a re-arm by whoever saw it is stamped.
    timed_ = {handedOutSocket_, id, clock_()};
    timedId_.store(id);
    notWaited_.fetch_add(1);
    return false;
  }
  // Timed from before it is counted, so that a wait seen counted has begun.
  const int64_t until =
      clock_() + std::chrono::duration_cast<std::chrono::nanoseconds>(interestWait_.load()).count();
  waited_.fetch_add(1);
  if (AwaitInterest(until)) return true;
  if (IsRunning()) {
    ranOut_.fetch_add(1);
    waitPolicy_.RanOut(id);
  }
  return false;
}

void IoESelectSessionManager::JudgeTimedRearm() {
  if (timed_.idSession == IO_INVALID_VALUE) return;
  const SelectFdList::Item* item = FilledRead(timed_.socket, timed_.idSession);
  if (!item) return;
  // Unstamped, it came while this thread was awake, a moment ago at most.
  const int64_t at = item->armedAt != SelectEntry::kNotStamped ? item->armedAt : clock_();
  waitPolicy_.Rearmed(timed_.idSession, std::chrono::nanoseconds(at - timed_.from),
                      interestWait_.load());
  timed_ = {};
  timedId_.store(IO_INVALID_VALUE);
}

IoESelectSessionManager::ParkedSocket IoESelectSessionManager::ParkHandedOut(
    const SelectFdList::Item& held) {
  ParkedSocket p;
  if (!park_.Candidate(&p.socket, &p.idSession)) return {};
  if (FilledRead(p.socket, p.idSession)) {
    park_.Forget();  // re-armed: watched as any armed socket
    return {};
  }
  // Watched, a socket whose datagrams wait would end every poll at once; those the batch
  // holds would not end it at all.
  const bool waiting =
      park_.Waiting() || (p.socket == held.socket && p.idSession == held.idSession);
  int family = AF_UNSPEC;
  {
    // Closed, or its slot or socket number taken by another session, or re-armed
    // since this pass took the interests: nothing to park.
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(p.idSession);
    auto* udp = s ? static_cast<IoEUdpSession*>(s->QueryKind(kIoKindUdp)) : nullptr;
    const bool unarmed = udp && udp->state() == kIoSS_ESTABLISHED &&
                         ((p.socket == udp->socket4() && !udp->armed4) ||
                          (p.socket == udp->socket6() && !udp->armed6));
    if (!unarmed) {
      park_.Forget();
      return {};
    }
    family = udp->FamilyOf(p.socket);
    // Counted under the lock: a close that returned before the count was read parks
    // no more.
    (waiting ? parkedWaiting_ : parked_).fetch_add(1);
  }
  if (!waiting) {
    int& slot = SlotOf(p.socket);
    if (slot < 0) {
      slot = static_cast<int>(pollFds_.size());
      pollFds_.push_back({p.socket, 0, 0});
    }
    pollFds_[static_cast<size_t>(slot)].events |= POLLIN;
    p.slot = slot;
  }
  park_.Begin(family, !waiting);
  p.parked = true;
  return p;
}

bool IoESelectSessionManager::Unpark(const ParkedSocket& parked) {
  const short revents = parked.slot >= 0 ? pollFds_[static_cast<size_t>(parked.slot)].revents : 0;
  // POLLNVAL: the number was closed before the poll began (the next pass finds the
  // session gone).
  switch (park_.End(revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) {
    case ReadPark::Outcome::kRearmed:
      if (parked.slot < 0) {
        waitingRearmed_.fetch_add(1);
        return true;
      }
      parkRearmed_.fetch_add(1);
      return (revents & (POLLIN | POLLERR | POLLHUP)) && !(revents & POLLNVAL);
    case ReadPark::Outcome::kReadable:
      parkReadable_.fetch_add(1);
      return false;
    case ReadPark::Outcome::kQuiet:
      return false;
  }
  return false;
}

bool IoESelectSessionManager::TakeParkedRearm(const ParkedSocket& parked, int* givenRead) {
  // Whatever else was added meanwhile joins this pass too; sockets the poll did not
  // watch have no events, so they wait for the next pass as they would have.
  int leftOver = 0;
  const int taken = readList_.Fill(&filled_[kRead], &leftOver);
  *givenRead += taken;
  if (taken > 0) JudgeTimedRearm();
  // Closed, or its receive withdrawn, since it asked.
  if (!FilledRead(parked.socket, parked.idSession)) return false;
  parkReads_.fetch_add(1);
  return true;
}

bool IoESelectSessionManager::AwaitInterest(int64_t until) {
  while (!woken_.load()) {
    if (clock_() >= until || !IsRunning()) return false;
    // Gives the processor to whatever else is ready, the handler's thread first of all
    // when it shares this one.
    std::this_thread::yield();
  }
  return true;
}

void IoESelectSessionManager::OnErrorEvent(int socket, uint32_t idSession) {
  IoEAsyncSocketSession* s = nullptr;
  {
    CritScope cs(&lock_);
    s = static_cast<IoEAsyncSocketSession*>(LookupLocked(idSession));
    if (!s || s->state() != kIoSS_CONNECTING) return;
    KillTimerLocked(idSession, kIoTimerConnect);
    DisableConnectEvents(s, s->FamilyOf(socket));
    s->set_state(kIoSS_CLOSED);
    s->AddRef();
  }
  CallOutside(s, [s] { s->sink()->Connect(60, s); });
}

void IoESelectSessionManager::ScheduleDelivery(IoEAsyncSocketSession* session) {
  bool wasEmpty = false;
  {
    CritScope cs(&deliveryLock_);
    wasEmpty = deliveryQueue_.empty();
    deliveryQueue_.push_back(session->GetId());
  }
  if (wasEmpty && wakeSend_ >= 0) {
    const char bytes[16] = {};
    (void)send(wakeSend_, bytes, sizeof(bytes), MSG_NOSIGNAL);
  }
}

void IoESelectSessionManager::RegisterSession(IoEAsyncSocketSession* session) {
  if (auto old = session->take_registration()) {
    auto* r = static_cast<SelectRegistration*>(old.get());
    for (int i = 0; i < 6; ++i) {
      SelectFdList& list = i % 3 == kRead ? readList_ : i % 3 == kWrite ? writeList_ : errorList_;
      list.Remove(r->entries[i].get());
    }
  }
  auto reg = std::make_unique<SelectRegistration>();
  const int sockets[2] = {session->socket4(), session->socket6()};
  for (int f = 0; f < 2; ++f) {
    if (sockets[f] < 0) continue;
    for (int k = 0; k < 3; ++k) {
      auto e = std::make_unique<SelectEntry>();
      e->socket = sockets[f];
      e->idSession = session->GetId();
      reg->entries[f * 3 + k] = std::move(e);
    }
  }
  session->set_registration(std::move(reg));
}

SelectEntry* IoESelectSessionManager::EntryOf(IoEAsyncSocketSession* session, int family,
                                              int which) {
  auto* r = static_cast<SelectRegistration*>(session->registration());
  if (!r) return nullptr;
  return r->entries[(family == AF_INET ? 0 : 3) + which].get();
}

void IoESelectSessionManager::EnableRead(IoEAsyncSocketSession* session, int family) {
  SelectEntry* e = EntryOf(session, family, kRead);
  if (!e) return;
  // Listeners go to the front so that they are in every pass.
  if (session->state() == kIoSS_LISTENING) e->front = 1;
  // The session whose re-arm the select thread times (it was not waited for).
  const int64_t armedAt = timedId_.load(std::memory_order_relaxed) == session->GetId()
                              ? clock_()
                              : SelectEntry::kNotStamped;
  const bool added = readList_.Add(e, armedAt);
  if (afterAdd_) afterAdd_(session->GetId());
  wake_.Set();
  if (added && !park_.Rearmed(session->GetId(), family)) WakePoll(&readList_, e);
}

void IoESelectSessionManager::EnableWrite(IoEAsyncSocketSession* session, int family) {
  const bool added = writeList_.Add(EntryOf(session, family, kWrite));
  if (afterAdd_) afterAdd_(session->GetId());
  wake_.Set();
  if (added) WakePoll();
}

void IoESelectSessionManager::EnableConnectEvents(IoEAsyncSocketSession* session, int family) {
  const bool added = writeList_.Add(EntryOf(session, family, kWrite));
  const bool errorAdded = errorList_.Add(EntryOf(session, family, kError));
  if (afterAdd_) afterAdd_(session->GetId());
  wake_.Set();
  if (added || errorAdded) WakePoll();
}

void IoESelectSessionManager::SetAfterAddForTesting(std::function<void(uint32_t)> hook) {
  CritScope cs(&lock_);
  afterAdd_ = std::move(hook);
}

void IoESelectSessionManager::DisableRead(IoEAsyncSocketSession* session, int family) {
  readList_.Remove(EntryOf(session, family, kRead));
}

void IoESelectSessionManager::DisableWrite(IoEAsyncSocketSession* session, int family) {
  writeList_.Remove(EntryOf(session, family, kWrite));
}

void IoESelectSessionManager::DisableConnectEvents(IoEAsyncSocketSession* session,
                                                   int family) {
  writeList_.Remove(EntryOf(session, family, kWrite));
  errorList_.Remove(EntryOf(session, family, kError));
}

ssize_t IoESelectSessionManager::TakeDatagram(int socket, uint32_t idSession,
                                              unsigned char* buf, size_t size,
                                              sockaddr_storage* from, unsigned char** bytes,
                                              int* error) {
  static_assert(DatagramBatch::kSlotBytes == kReceiveChunk);
  ssize_t length = -1;
  if (size < DatagramBatch::kSlotBytes ||
      !batch_.Take(socket, idSession, from, bytes, &length, error)) {
    length = IoEEventDrivenSessionManager::TakeDatagram(socket, idSession, buf, size, from,
                                                        bytes, error);
  }
  if (length >= 0) {
    handedOutPass_ = passes_.load();
    handedOutSocket_ = socket;
    handedOutId_ = idSession;
    park_.HandedOut(socket, idSession);
  }
  return length;
}

int IoESelectSessionManager::CloseSocket(IoSession* session, int socket, int /*flag*/) {
  auto* s = session ? static_cast<IoEAsyncSocketSession*>(session->QueryKind(kIoKindAsyncSocket))
                    : nullptr;
  if (s) {
    if (auto reg = s->take_registration()) {
      auto* r = static_cast<SelectRegistration*>(reg.get());
      for (int i = 0; i < 6; ++i) {
        SelectFdList& list =
            i % 3 == kRead ? readList_ : i % 3 == kWrite ? writeList_ : errorList_;
        list.Remove(r->entries[i].get());
      }
    }
  }
  if (socket < 0) return -1;
  batch_.Drop(socket);
  return close(socket);
}

}  // namespace duv
