#include "engine/io/io_cfsocket_impl.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace duv {

namespace {

constexpr const char* kCFSocketThreadName = "IoECFSocketSessionManager select";
constexpr int kEventsPerWait = 64;

// Interests of one socket.
enum : uint32_t { kWatchRead = 1, kWatchWrite = 2, kWatchConnect = 4 };

// The key of an epoll entry: session id in the high half, descriptor in the low
// one, so a late event of a closed and reused descriptor is recognised.
uint64_t KeyOf(uint32_t idSession, int socket) {
  return (static_cast<uint64_t>(idSession) << 32) | static_cast<uint32_t>(socket);
}
constexpr uint64_t kWakeKeyHigh = IO_INVALID_VALUE;

// A session's watched sockets: one side per family.
class EpollRegistration : public IoERegistration {
 public:
  struct Side {
    int socket = -1;
    uint32_t allowed = 0;  // a UDP socket is only ever watched for reading
    uint32_t wanted = 0;
    uint32_t registered = 0;  // the epoll events the kernel has; 0 when not in the set
  };
  uint32_t idSession = IO_INVALID_VALUE;
  Side sides[2];  // IPv4, IPv6

  Side* SideOf(int family) {
    Side* s = &sides[family == AF_INET ? 0 : 1];
    return s->socket >= 0 ? s : nullptr;
  }
  Side* SideOfSocket(int socket) {
    for (Side& s : sides)
      if (s.socket >= 0 && s.socket == socket) return &s;
    return nullptr;
  }
};

uint32_t EpollEventsOf(uint32_t wanted) {
  uint32_t e = 0;
  if (wanted & kWatchRead) e |= EPOLLIN;
  if (wanted & (kWatchWrite | kWatchConnect)) e |= EPOLLOUT;
  return e;
}

uint32_t DesiredOf(const EpollRegistration::Side& side) {
  return EpollEventsOf(side.wanted & side.allowed);
}

// Brings the kernel's entry in line with the side's interests. A socket with no
// interest leaves the set, since epoll reports hang-ups and errors even for an
// empty interest and the loop would spin on them.
void Apply(int epollFd, uint32_t idSession, EpollRegistration::Side* side) {
  const uint32_t events = DesiredOf(*side);
  if (epollFd < 0 || events == side->registered) return;
  if (events == 0) {
    epoll_ctl(epollFd, EPOLL_CTL_DEL, side->socket, nullptr);
    side->registered = 0;
    return;
  }
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = KeyOf(idSession, side->socket);
  const int op = side->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(epollFd, op, side->socket, &ev) == 0 ||
      (op == EPOLL_CTL_ADD && errno == EEXIST &&
       epoll_ctl(epollFd, EPOLL_CTL_MOD, side->socket, &ev) == 0)) {
    side->registered = events;
    return;
  }
  DUV_FLOG(LS_ERROR) << "epoll_ctl error=" << errno << " socket=" << side->socket;
  side->registered = 0;
}

}  // namespace

IoECFSocketSessionManager::IoECFSocketSessionManager(IoESharedServices* shared)
    : IoEEventDrivenSessionManager(shared) {
  iosmtype_ = kManagerType;
}

IoECFSocketSessionManager::~IoECFSocketSessionManager() {
  Stop();
  CloseDescriptors();
  CritScope cs(&queueLock_);
  queue_.clear();
}

bool IoECFSocketSessionManager::InternalStart() {
  if (!shared()->IsInitialized()) return false;
  if (IsRunning()) return true;
  CloseDescriptors();
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = KeyOf(static_cast<uint32_t>(kWakeKeyHigh), wake_.load());
  if (epoll_ < 0 || wake_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) {
    DUV_FLOG(LS_ERROR) << "epoll set-up failed, error=" << errno;
    CloseDescriptors();
    return false;
  }
  {
    CritScope cs(&queueLock_);
    queue_.clear();
  }
  set_running(true);
  InitTable(1024);
  startEvent_ = std::make_unique<Event>(false, false);
  thread_.SetName(kCFSocketThreadName);
  if (!thread_.Start(this)) {
    set_running(false);
    startEvent_.reset();
    CloseDescriptors();
    return false;
  }
  // The thread takes no manager lock before it signals.
  startEvent_->Wait(Event::kForever);
  startEvent_.reset();
  return true;
}

void IoECFSocketSessionManager::CloseDescriptors() {
  const int e = epoll_.exchange(-1);
  const int w = wake_.exchange(-1);
  if (e >= 0) close(e);
  if (w >= 0) close(w);
}

void IoECFSocketSessionManager::Stop() {
  {
    CritScope cs(&lock_);
    if (!IsRunning()) return;
    set_running(false);
    CloseAllSessions();
  }
  PushItem(IO_INVALID_VALUE);
  thread_.Stop();
  CritScope cs(&lock_);
  CloseDescriptors();
}

void IoECFSocketSessionManager::PushItem(uint32_t item) {
  bool wasEmpty = false;
  {
    CritScope cs(&queueLock_);
    wasEmpty = queue_.empty();
    queue_.push_back(item);
  }
  const int w = wake_.load();
  if (wasEmpty && w >= 0) {
    const uint64_t one = 1;
    (void)!write(w, &one, sizeof(one));
  }
}

void IoECFSocketSessionManager::Run(Thread* /*thread*/) {
  startEvent_->Set();
  const int epollFd = epoll_.load();
  epoll_event events[kEventsPerWait];
  for (;;) {
    const int n = epoll_wait(epollFd, events, kEventsPerWait, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      DUV_FLOG(LS_ERROR) << "epoll_wait error=" << errno;
      return;
    }
    bool more = true;
    for (int i = 0; i < n; ++i) more = Dispatch(events[i].data.u64, events[i].events) && more;
    if (!more) return;
  }
}

bool IoECFSocketSessionManager::Dispatch(uint64_t key, uint32_t events) {
  const auto idSession = static_cast<uint32_t>(key >> 32);
  const auto socket = static_cast<int>(key & 0xFFFFFFFFu);
  if (idSession == kWakeKeyHigh) {
    uint64_t count = 0;
    (void)!read(wake_, &count, sizeof(count));
    return PerformDeliveries();
  }
  bool readable = false;
  bool writable = false;
  {
    CritScope cs(&lock_);
    auto* s = static_cast<IoEAsyncSocketSession*>(LookupLocked(idSession));
    auto* reg = s ? static_cast<EpollRegistration*>(s->registration()) : nullptr;
    EpollRegistration::Side* side = reg ? reg->SideOfSocket(socket) : nullptr;
    if (!side) return true;  // closed since epoll_wait returned
    if (s->state() == kIoSS_CLOSED) {
      // A failed session has nothing left to hear; stop the level-triggered repeats.
      side->wanted = 0;
      Apply(epoll_, idSession, side);
      return true;
    }
    // Interests are dropped lazily (see Change): the first event of one no longer
    // wanted takes it out of the kernel's entry.
    if (side->registered != DesiredOf(*side)) Apply(epoll_, idSession, side);
    const uint32_t wanted = side->wanted & side->allowed;
    readable = (wanted & kWatchRead) && (events & (EPOLLIN | EPOLLERR | EPOLLHUP));
    writable =
        (wanted & (kWatchWrite | kWatchConnect)) && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP));
  }
  if (readable) OnReadEvent(socket, idSession);
  if (writable) OnWriteEvent(socket, idSession);
  return true;
}

bool IoECFSocketSessionManager::PerformDeliveries() {
  for (;;) {
    uint32_t id = 0;
    {
      CritScope cs(&queueLock_);
      if (queue_.empty()) return true;
      id = queue_.front();
      queue_.pop_front();
    }
    if (id == IO_INVALID_VALUE) return false;
    {
      CritScope cs(&lock_);
      IoESessionImpl* s = LookupLocked(id);
      if (!s || s->state() != kIoSS_ESTABLISHED) continue;
    }
    if (!DeliverReceive(id, false, nullptr, 0, 1)) continue;
    CritScope cs(&lock_);
    if (auto* s = static_cast<IoEAsyncSocketSession*>(LookupLocked(id)))
      EnableRead(s, s->socket4() < 0 ? AF_INET6 : AF_INET);
  }
}

void IoECFSocketSessionManager::ScheduleDelivery(IoEAsyncSocketSession* session) {
  PushItem(session->GetId());
}

void IoECFSocketSessionManager::RegisterSession(IoEAsyncSocketSession* session) {
  if (session->registration()) return;
  auto reg = std::make_unique<EpollRegistration>();
  reg->idSession = session->GetId();
  const bool udp = session->QueryKind(kIoKindUdp) != nullptr;
  const uint32_t allowed = udp ? kWatchRead : (kWatchRead | kWatchWrite | kWatchConnect);
  const int sockets[2] = {session->socket4(), session->socket6()};
  for (int f = 0; f < 2; ++f) {
    reg->sides[f].socket = sockets[f];
    reg->sides[f].allowed = allowed;
  }
  session->set_registration(std::move(reg));
}

void IoECFSocketSessionManager::Change(IoEAsyncSocketSession* session, int family, uint32_t set,
                                       uint32_t clear) {
  auto* reg = static_cast<EpollRegistration*>(session->registration());
  EpollRegistration::Side* side = reg ? reg->SideOf(family) : nullptr;
  if (!side) return;
  side->wanted = (side->wanted | set) & ~clear;
  // Only a new interest is given to the kernel at once. A dropped one stays
  // until its next event, so a read disabled for one datagram and enabled again
  // by the handler's next receive costs no system call.
  if (DesiredOf(*side) & ~side->registered) Apply(epoll_, reg->idSession, side);
}

void IoECFSocketSessionManager::EnableConnectEvents(IoEAsyncSocketSession* session, int family) {
  Change(session, family, kWatchConnect, 0);
}

void IoECFSocketSessionManager::EnableRead(IoEAsyncSocketSession* session, int family) {
  Change(session, family, kWatchRead, 0);
}

void IoECFSocketSessionManager::EnableWrite(IoEAsyncSocketSession* session, int family) {
  Change(session, family, kWatchWrite, 0);
}

void IoECFSocketSessionManager::DisableConnectEvents(IoEAsyncSocketSession* session,
                                                     int family) {
  Change(session, family, 0, kWatchConnect);
}

void IoECFSocketSessionManager::DisableRead(IoEAsyncSocketSession* session, int family) {
  Change(session, family, 0, kWatchRead);
}

void IoECFSocketSessionManager::DisableWrite(IoEAsyncSocketSession* session, int family) {
  Change(session, family, 0, kWatchWrite);
}

uint32_t IoECFSocketSessionManager::WatchedEvents(uint32_t idSession, int family) {
  CritScope cs(&lock_);
  auto* s = static_cast<IoEAsyncSocketSession*>(LookupLocked(idSession));
  auto* reg = s ? static_cast<EpollRegistration*>(s->registration()) : nullptr;
  EpollRegistration::Side* side = reg ? reg->SideOf(family) : nullptr;
  return side ? DesiredOf(*side) : 0;
}

int IoECFSocketSessionManager::CloseSocket(IoSession* session, int socket, int /*flag*/) {
  auto* s = session ? static_cast<IoEAsyncSocketSession*>(session->QueryKind(kIoKindAsyncSocket))
                    : nullptr;
  if (s) {
    if (auto reg = s->take_registration()) {
      for (auto& side : static_cast<EpollRegistration*>(reg.get())->sides) {
        if (side.registered && epoll_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, side.socket, nullptr);
        side.registered = 0;
      }
    }
  }
  return socket >= 0 ? close(socket) : -1;
}

}  // namespace duv
