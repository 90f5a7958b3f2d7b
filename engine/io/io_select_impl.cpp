#include "engine/io/io_select_impl.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <unordered_map>

namespace duv {

namespace {

constexpr const char* kThreadName = "IoSocketSessionManager:Select";
constexpr int kIdlePassMs = 20;
constexpr int kBusyPassMs = 10;
enum { kRead = 0, kWrite = 1, kError = 2 };

// The six entries of a session: read, write, error for IPv4, then for IPv6.
class SelectRegistration : public IoERegistration {
 public:
  std::unique_ptr<SelectEntry> entries[6];
};

}  // namespace

void SelectFdList::Add(SelectEntry* entry) {
  if (!entry) return;
  CritScope cs(&lock_);
  if (entry->listState != 0) return;
  entry->link = pending_.insert(pending_.end(), entry);
  entry->listState = 1;
}

void SelectFdList::Remove(SelectEntry* entry) {
  if (!entry) return;
  CritScope cs(&lock_);
  if (entry->listState == 1) pending_.erase(entry->link);
  if (entry->listState == 2) active_.erase(entry->link);
  entry->listState = 0;
}

int SelectFdList::Fill(std::vector<Item>* out, int* leftOver) {
  CritScope cs(&lock_);
  int moved = 0;
  while (!pending_.empty() && moved < kMaxPerPass) {
    SelectEntry* e = pending_.front();
    pending_.pop_front();
    e->link = active_.insert(active_.end(), e);
    e->listState = 2;
    out->push_back({e->socket, e->idSession});
    ++moved;
  }
  *leftOver = static_cast<int>(pending_.size());
  return moved;
}

std::vector<SelectFdList::Item> SelectFdList::Snapshot() {
  CritScope cs(&lock_);
  std::vector<Item> items;
  items.reserve(active_.size());
  for (SelectEntry* e : active_) {
    if (items.size() >= static_cast<size_t>(kMaxPerPass)) break;
    items.push_back({e->socket, e->idSession});
  }
  return items;
}

void SelectFdList::Purge() {
  CritScope cs(&lock_);
  while (!active_.empty()) {
    SelectEntry* e = active_.back();
    active_.pop_back();
    if (e->front) {
      pending_.push_front(e);
      e->link = pending_.begin();
    } else {
      e->link = pending_.insert(pending_.end(), e);
    }
    e->listState = 1;
  }
}

void SelectFdList::Clear() {
  CritScope cs(&lock_);
  for (SelectEntry* e : pending_) e->listState = 0;
  for (SelectEntry* e : active_) e->listState = 0;
  pending_.clear();
  active_.clear();
}

bool SelectFdList::Contains(const SelectEntry* entry) {
  CritScope cs(&lock_);
  return entry && entry->listState != 0;
}

IoESelectSessionManager::IoESelectSessionManager(IoESharedServices* shared)
    : IoEEventDrivenSessionManager(shared) {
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
  set_running(true);
  InitTable(1024);
  thread_.SetName(kThreadName);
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

bool IoESelectSessionManager::Pass() {
  std::vector<SelectFdList::Item> items[3];
  int leftOver[3] = {0, 0, 0};
  const int given[3] = {readList_.Fill(&items[kRead], &leftOver[kRead]),
                        writeList_.Fill(&items[kWrite], &leftOver[kWrite]),
                        errorList_.Fill(&items[kError], &leftOver[kError])};
  if (given[kRead] == 0 && given[kWrite] == 0 && given[kError] == 0) return false;
  passes_.fetch_add(1);

  std::vector<pollfd> fds;
  std::unordered_map<int, size_t> where;
  const short interest[3] = {POLLIN, POLLOUT, POLLPRI};
  for (int l = 0; l < 3; ++l) {
    for (const auto& item : items[l]) {
      auto [it, inserted] = where.emplace(item.socket, fds.size());
      if (inserted) fds.push_back({item.socket, 0, 0});
      fds[it->second].events |= interest[l];
    }
  }
  const bool busy = leftOver[kRead] >= 2 || leftOver[kWrite] >= 2 || leftOver[kError] >= 2;
  const int ready = poll(fds.data(), fds.size(), busy ? kBusyPassMs : kIdlePassMs);

  if (ready > 0) {
    // Snapshots after poll returns: an interest removed meanwhile is not handled.
    auto revents = [&](int socket) -> short {
      auto it = where.find(socket);
      return it == where.end() ? 0 : fds[it->second].revents;
    };
    for (const auto& item : readList_.Snapshot()) {
      if (!IsRunning()) break;
      if (!(revents(item.socket) & (POLLIN | POLLERR | POLLHUP))) continue;
      if (item.idSession == IO_INVALID_VALUE) {
        DrainWakeUp();
      } else {
        OnReadEvent(item.socket, item.idSession);
      }
    }
    for (const auto& item : writeList_.Snapshot()) {
      if (!IsRunning()) break;
      if (revents(item.socket) & (POLLOUT | POLLERR | POLLHUP))
        OnWriteEvent(item.socket, item.idSession);
    }
    for (const auto& item : errorList_.Snapshot()) {
      if (!IsRunning()) break;
      if (revents(item.socket) & (POLLERR | POLLPRI)) OnErrorEvent(item.socket, item.idSession);
    }
  }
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
  readList_.Add(e);
  wake_.Set();
}

void IoESelectSessionManager::EnableWrite(IoEAsyncSocketSession* session, int family) {
  writeList_.Add(EntryOf(session, family, kWrite));
  wake_.Set();
}

void IoESelectSessionManager::EnableConnectEvents(IoEAsyncSocketSession* session, int family) {
  writeList_.Add(EntryOf(session, family, kWrite));
  errorList_.Add(EntryOf(session, family, kError));
  wake_.Set();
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
  return socket >= 0 ? close(socket) : -1;
}

}  // namespace duv
