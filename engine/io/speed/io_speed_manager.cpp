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

constexpr std::uint8_t kProbeKind = 0xA0;
constexpr std::uint8_t kEchoKind = 0xA1;
constexpr std::uint8_t kProbeMark = 0xEE;
constexpr char kProbeText[14] = "echotestspeed";  // with its zero byte

// The probe's numbers travel in the sender's own order; the echo returns them as sent.
template <class T>
void Put(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
template <class T>
T Get(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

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
  return AddTask(0, sink, targets, count, packets, extra);
}

int IoESpeedManager::StartProbe(const SpeedTarget& target) {
  if (!Start()) return -1;
  return AddTask(1, nullptr, &target, 1, kProbePackets, kProbeExtra);
}

int IoESpeedManager::AddTask(int mode, IoESpeedSink* sink, const SpeedTarget* targets, int count,
                             int packets, int extra) {
  Task task;
  task.mode = mode;
  task.packets = packets;
  task.extra = extra;
  task.sink = sink;
  for (int i = 0; i < count; ++i) {
    Target t;
    std::memcpy(t.result.host, targets[i].host, sizeof t.result.host);
    t.result.host[sizeof t.result.host - 1] = 0;
    t.result.port = targets[i].port;
    t.slots.assign(static_cast<std::size_t>(packets), 0);
    t.address = SocketAddress(t.result.host, t.result.port);
    if (t.address.IsUnresolvedIP() && !shared_->ResolveHost(&t.address)) continue;
    t.family = t.address.ipaddr().family();
    if (t.family != AF_INET && t.family != AF_INET6) continue;
    task.targets.push_back(std::move(t));
  }
  CritScope cs(&lock_);
  if (!running_) return -1;
  for (auto it = task.targets.begin(); it != task.targets.end();) {
    if (SocketOf(it->family) < 0) {
      it = task.targets.erase(it);
    } else {
      ++CountOf(it->family);
      ++it;
    }
  }
  if (task.targets.empty()) return -1;
  task.id = ++lastTaskId_;
  const bool wasEmpty = tasks_.empty();
  tasks_.push_back(std::move(task));
  if (wasEmpty) {
    sendEvent_.Set();
    recvEvent_.Set();
  }
  return tasks_.back().id;
}

int IoESpeedManager::GetResult(int taskId, SpeedTargetResult* out) {
  if (!out) return -1;
  CritScope cs(&lock_);
  for (const Task& task : tasks_) {
    if (task.id != taskId) continue;
    if (task.mode != 1 || task.targets.size() != 1) return -1;
    *out = task.targets.front().result;
    return 0;
  }
  return -1;
}

int IoESpeedManager::StopMeasure(int taskId) {
  CritScope cs(&lock_);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->id != taskId) continue;
    for (const Target& t : it->targets) {
      if (SocketOf(t.family) >= 0) --CountOf(t.family);
    }
    tasks_.erase(it);
    return 0;
  }
  return -1;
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

bool IoESpeedManager::SendPending() {
  CritScope cs(&lock_);
  if (tasks_.empty()) return false;
  const std::uint64_t nowUs = NowUs();
  const std::uint64_t nowMs = nowUs / 1000;
  std::uint8_t probe[kProbeBuffer] = {};
  for (Task& task : tasks_) {
    if (task.finished || task.sent >= task.packets) continue;
    if (task.lastSendMs != 0 && nowMs - task.lastSendMs < kProbeSpacingMs) continue;
    task.lastSendMs = nowMs;
    if (task.sent == 0) task.cycleStartUs = nowUs;
    probe[0] = kProbeKind;
    probe[1] = kProbeMark;
    std::memcpy(probe + 2, kProbeText, sizeof kProbeText);
    Put<std::int32_t>(probe + 16, task.id);
    Put<std::int32_t>(probe + 20, task.sent);
    Put<std::uint64_t>(probe + 24, nowUs);
    const int length = kProbeHeader + (task.sent + 1) * task.extra / task.packets;
    for (const Target& t : task.targets) {
      const int s = SocketOf(t.family);
      if (s < 0) continue;
      sockaddr_storage to{};
      const std::size_t toLength = t.address.ToSockAddrStorage(&to);
      if (toLength == 0) continue;
      sendto(s, probe, static_cast<std::size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
             static_cast<socklen_t>(toLength));
    }
    if (++task.sent == task.packets) task.timeOutMs = nowMs;
  }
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
  poll(fds, static_cast<nfds_t>(n), 50);
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    std::uint8_t buffer[kProbeBuffer];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < kProbeHeader) continue;
    SocketAddress sender;
    if (!SocketAddressFromSockAddrStorage(from, &sender)) continue;
    CritScope cs(&lock_);
    HandleReply(buffer, static_cast<int>(got), sender, NowUs());
  }
  std::vector<Report> reports;
  {
    CritScope cs(&lock_);
    CloseCycles(NowUs(), &reports);
  }
  for (const Report& r : reports) {
    if (!r.sink || r.results.empty()) continue;
    const auto best = std::min_element(r.results.begin(), r.results.end(),
                                       [](const auto& a, const auto& b) { return a.score < b.score; });
    r.sink->OnSpeedResult(r.taskId, &*best, r.results.data(), static_cast<int>(r.results.size()));
  }
  return true;
}

void IoESpeedManager::HandleReply(const std::uint8_t* data, int length, const SocketAddress& from,
                                  std::uint64_t nowUs) {
  if (length < kProbeHeader) return;
  if ((data[0] != kProbeKind && data[0] != kEchoKind) || data[1] != kProbeMark ||
      std::memcmp(data + 2, kProbeText, sizeof kProbeText) != 0) {
    return;
  }
  const auto taskId = Get<std::int32_t>(data + 16);
  const auto index = Get<std::int32_t>(data + 20);
  const auto sentUs = Get<std::uint64_t>(data + 24);
  for (Task& task : tasks_) {
    if (task.finished || task.id != taskId || index < 0 || index >= task.packets) continue;
    // A late reply of an earlier cycle, or a time from the future, would fill a slot of
    // this cycle with a wrong round trip.
    if (sentUs < task.cycleStartUs || sentUs > nowUs) continue;
    for (Target& t : task.targets) {
      // A reply in the same microsecond still counts as an answer.
      if (t.address != from) continue;
      t.slots[static_cast<std::size_t>(index)] = std::max<std::uint64_t>(1, nowUs - sentUs);
      ++replies_;
    }
  }
}

void IoESpeedManager::CloseCycles(std::uint64_t nowUs, std::vector<Report>* reports) {
  const std::uint64_t nowMs = nowUs / 1000;
  for (Task& task : tasks_) {
    if (task.finished || task.sent < task.packets || nowMs - task.timeOutMs <= kCycleCloseMs) continue;
    Report report{task.id, task.sink, {}};
    for (Target& t : task.targets) {
      int lost = 0;
      std::uint64_t longest = 0, shortest = 0, sum = 0;
      for (std::uint64_t& slot : t.slots) {
        if (slot == 0) {
          ++lost;
          continue;
        }
        longest = std::max(longest, slot);
        shortest = shortest == 0 ? slot : std::min(shortest, slot);
        sum += slot;
        slot = 0;
      }
      const int received = task.packets - lost;
      const float average = received > 0 ? static_cast<float>(sum / static_cast<std::uint64_t>(received)) / 1000.0f : -1.0f;
      t.result.sent = task.packets;
      t.result.lost = lost;
      t.result.longest = static_cast<double>(longest) / 1000.0;
      t.result.shortest = static_cast<double>(shortest) / 1000.0;
      t.result.average = average;
      t.result.score = static_cast<double>(static_cast<float>(lost) / static_cast<float>(received + 1)) * 100 * 50 + average;
      if (task.mode == 0) report.results.push_back(t.result);
    }
    if (task.mode == 0) {
      task.finished = true;
      reports->push_back(std::move(report));
    } else {
      task.sent = 0;
      task.timeOutMs = 0;
      task.cycleStartUs = nowUs;  // replies still under way belong to the closed cycle
    }
  }
}

}  // namespace duv
