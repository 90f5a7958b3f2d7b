/*
 * Runs the sockets, the two worker threads and the locking around a task list that does the
 * measuring. Starting a task opens the sockets and threads on demand, resolves the targets and
 * wakes the workers. The send thread pushes due probes out about every millisecond; the receive
 * thread polls the sockets, hands replies to the task list, closes cycles that have timed out and
 * delivers their reports. A stop joins both threads before it closes the sockets, so a worker can
 * use a descriptor outside the lock.
 */
#include "engine/io/speed/io_speed_manager.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/base/duv_time.h"
#include "engine/io/io_contracts.h"

namespace duv {

namespace {

// Binds to the wildcard address and port 0, so the system picks a free port. Any failure after
// creation closes the descriptor, and the caller sees just -1.
int OpenSocket(int family) {
  const int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_storage any{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&any);
    in->sin_family = AF_INET;
    len = sizeof(sockaddr_in);
  } else {
    const int only = 1;
    // Has to come before bind. It keeps IPv4 traffic off this socket, since the manager serves
    // IPv4 through a socket of its own.
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&any);
    in6->sin6_family = AF_INET6;
    len = sizeof(sockaddr_in6);
  }
  const timeval wait{0, 50000};
  if (bind(s, reinterpret_cast<sockaddr*>(&any), len) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

IoESpeedManager::IoESpeedManager(IoESharedServices* shared, Options options)
    : shared_(shared), options_(std::move(options)) {}

IoESpeedManager::~IoESpeedManager() { Stop(); }

std::uint64_t IoESpeedManager::NowUs() const {
  return options_.now_us ? options_.now_us() : TimeMicros();
}

bool IoESpeedManager::IsRunning() {
  CritScope cs(&lock_);
  return running_;
}

bool IoESpeedManager::HasSocket(int family) {
  CritScope cs(&lock_);
  return SocketOf(family) >= 0;
}

std::uint16_t IoESpeedManager::LocalPort(int family) {
  CritScope cs(&lock_);
  const int s = SocketOf(family);
  if (s < 0) return 0;
  sockaddr_storage st{};
  socklen_t len = sizeof st;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&st), &len) != 0) return 0;
  SocketAddress address;
  return SocketAddressFromSockAddrStorage(st, &address) ? address.port() : 0;
}

bool IoESpeedManager::Start() {
  if (!shared_ || !shared_->IsInitialized()) return false;
  CritScope cs(&lock_);
  if (running_) return true;
  // The sockets and workers of a stop under way are not ours to replace.
  if (stopping_) return false;
  sock4_ = OpenSocket(AF_INET);
  sock6_ = options_.open_ipv6 ? OpenSocket(AF_INET6) : -1;
  // One family is enough to run; targets of the other are dropped when a task is added.
  if (sock4_ < 0 && sock6_ < 0) return false;
  count4_ = count6_ = 0;
  running_ = true;
  // Under the lock, so a stop finds both in the group; each takes the lock once it runs.
  group_.AddThread(this, kRecvThreadTag, 0, "IoESpeedManager Recv Thread");
  group_.AddThread(this, kSendThreadTag, 0, "IoESpeedManager Send Thread");
  return true;
}

void IoESpeedManager::Stop() {
  {
    CritScope cs(&lock_);
    if (!running_) return;
    running_ = false;
    stopping_ = true;
    sendEvent_.Set();
    recvEvent_.Set();
  }
  // Called without lock_, because both workers take it to see that running_ is false; waiting for
  // them while holding it would deadlock. stopping_ covers this gap, so a start cannot replace the
  // sockets meanwhile.
  group_.StopAll();
  CritScope cs(&lock_);
  tasks_.clear();
  for (int* s : {&sock4_, &sock6_}) {
    if (*s >= 0) close(*s);
    *s = -1;
  }
  count4_ = count6_ = 0;
  stopping_ = false;
}

int IoESpeedManager::StartMeasure(IoESpeedSink* sink, const SpeedTarget* targets, int count,
                                  int packets, int extra) {
  // No packets would divide by zero at the cycle's end; a larger filler would not fit
  // the probe buffer.
  if (!targets || count < 1 || packets < 1 || extra < 0 || extra > kMaxExtra) return -1;
  if (!Start()) return -1;
  return AddTask(IoESpeedTasks::kOneCycle, sink, targets, count, packets, extra);
}

int IoESpeedManager::StartProbe(const SpeedTarget& target) {
  if (!Start()) return -1;
  return AddTask(IoESpeedTasks::kRepeating, nullptr, &target, 1, kProbePackets, kProbeExtra);
}

// Resolves names before taking lock_, so a slow lookup does not hold up the workers. Unusable
// targets are skipped, and the task fails only when none remains.
int IoESpeedManager::AddTask(IoESpeedTasks::Mode mode, IoESpeedSink* sink, const SpeedTarget* targets,
                             int count, int packets, int extra) {
  std::list<IoESpeedTasks::Target> kept;
  for (int i = 0; i < count; ++i) {
    IoESpeedTasks::Target t = IoESpeedTasks::MakeTarget(targets[i], packets);
    if (t.address.IsUnresolvedIP() && !shared_->ResolveHost(&t.address)) continue;
    t.family = t.address.ipaddr().family();
    if (t.family != AF_INET && t.family != AF_INET6) continue;
    kept.push_back(std::move(t));
  }
  CritScope cs(&lock_);
  // A stop may have run during the lookups, since Start released the lock before them.
  if (!running_) return -1;
  for (auto it = kept.begin(); it != kept.end();) {
    if (SocketOf(it->family) < 0) {
      it = kept.erase(it);
    } else {
      // Counts targets, not tasks: two IPv4 targets in one task raise count4_ by 2. Removing the
      // task must take off the same number, as the receive thread polls a socket only while its
      // count is above zero.
      ++CountOf(it->family);
      ++it;
    }
  }
  if (kept.empty()) return -1;
  const bool wasEmpty = tasks_.empty();
  const int id = tasks_.Add(mode, sink, std::move(kept), packets, extra);
  // The workers sleep only while no task is listed, so just the first one has to wake them.
  if (wasEmpty) {
    sendEvent_.Set();
    recvEvent_.Set();
  }
  return id;
}

int IoESpeedManager::GetResult(int taskId, SpeedTargetResult* out) {
  if (!out) return -1;
  CritScope cs(&lock_);
  return tasks_.Result(taskId, out) ? 0 : -1;
}

int IoESpeedManager::StopMeasure(int taskId) {
  CritScope cs(&lock_);
  std::list<IoESpeedTasks::Target> removed;
  if (!tasks_.Remove(taskId, &removed)) return -1;
  for (const auto& t : removed) {
    if (SocketOf(t.family) >= 0) --CountOf(t.family);
  }
  return 0;
}

void IoESpeedManager::Run(ThreadRecord* record) {
  const bool sender = record->tag == kSendThreadTag;
  for (;;) {
    {
      CritScope cs(&lock_);
      if (!running_) return;
    }
    if (sender) {
      if (SendPending()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        sendEvent_.Wait(Event::kForever);
      }
    } else if (!ServeSockets()) {
      recvEvent_.Wait(Event::kForever);
    }
  }
}

// Returns true while any task is listed, even if nothing was due, which keeps the sender on its 1
// ms pace; SendDue enforces the spacing. A failed sendto is not retried: its slot stays zero and
// counts as lost.
bool IoESpeedManager::SendPending() {
  CritScope cs(&lock_);
  if (tasks_.empty()) return false;
  tasks_.SendDue(NowUs(), [this](const IoESpeedTasks::Target& t, const std::uint8_t* probe, std::size_t length) {
    const int s = SocketOf(t.family);
    if (s < 0) return;
    sockaddr_storage to{};
    const std::size_t toLength = t.address.ToSockAddrStorage(&to);
    if (toLength == 0) return;
    sendto(s, probe, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), static_cast<socklen_t>(toLength));
  });
  return true;
}

bool IoESpeedManager::ServeSockets() {
  pollfd fds[2];
  int n = 0;
  {
    CritScope cs(&lock_);
    // Both families in every pass: replies of one must not wait behind the other's.
    if (sock4_ >= 0 && count4_ > 0) fds[n++] = {sock4_, POLLIN, 0};
    if (sock6_ >= 0 && count6_ > 0) fds[n++] = {sock6_, POLLIN, 0};
  }
  if (n == 0) return false;
  // Waits outside lock_ so senders and callers can go on. The 50 ms limit lets cycles close when
  // no reply arrives and lets the thread notice a stop.
  poll(fds, static_cast<nfds_t>(n), 50);
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    std::uint8_t buffer[kProbeBuffer];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Also drops the -1 of a failed or empty receive.
    if (got < kProbeHeader) continue;
    SocketAddress sender;
    if (!SocketAddressFromSockAddrStorage(from, &sender)) continue;
    CritScope cs(&lock_);
    replies_ += static_cast<std::uint64_t>(
        tasks_.TakeReply(buffer, static_cast<std::size_t>(got), sender, NowUs()));
  }
  std::vector<IoESpeedTasks::Report> reports;
  {
    CritScope cs(&lock_);
    tasks_.CloseCycles(NowUs(), &reports);
  }
  // Runs after lock_ is released, so a sink can call back into the manager, for example to remove
  // its finished task, without depending on the lock being re-entrant.
  IoESpeedTasks::Deliver(reports);
  return true;
}

}  // namespace duv
