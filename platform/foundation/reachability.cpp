/*
 * Turns the machine's network interfaces into one status and reports its changes on the main loop.
 * A watcher thread sleeps in poll on a netlink socket and an eventfd; unless told to stop, it goes
 * through look() to Shared::update, which drops repeated readings and posts the others to
 * observers and the notification centre. A fake status overrides readings until it is cleared. Two
 * mutexes split the state: the one in Shared covers status, fake and observers, while threadMutex_
 * covers the thread and its eventfd.
 */
#include "platform/foundation/reachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings_store.h"

namespace platform {

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

bool isCellular(const std::string& name) {
  return startsWith(name, "wwan") || startsWith(name, "wwp") || startsWith(name, "rmnet") || startsWith(name, "ppp");
}

bool isVirtual(const std::string& name) {
  // Bridges and tunnels of local containers say nothing about the outside network.
  return startsWith(name, "docker") || startsWith(name, "veth") || startsWith(name, "virbr") ||
         startsWith(name, "br-") || startsWith(name, "tun") || startsWith(name, "tap");
}

}  // namespace

// A LAN interface settles the answer at once, while a cellular one is only remembered, as a LAN
// one may follow: ppp0 then eth0, both up with addresses, gives ViaWiFi, and ppp0 alone ViaWWAN.
// An empty list gives NotReachable.
ReachabilityStatus statusFromInterfaces(const std::vector<NetworkInterface>& interfaces) {
  bool cellular = false;
  for (const auto& i : interfaces) {
    if (!i.up || i.loopback || !i.hasAddress || isVirtual(i.name)) continue;
    if (isCellular(i.name)) {
      cellular = true;
    } else {
      return ReachabilityStatus::ViaWiFi;
    }
  }
  return cellular ? ReachabilityStatus::ViaWWAN : ReachabilityStatus::NotReachable;
}

std::vector<NetworkInterface> readLocalInterfaces() {
  std::map<std::string, NetworkInterface> byName;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    // getifaddrs lists an interface once per address, so its entries are merged by name.
    auto& i = byName[a->ifa_name];
    i.name = a->ifa_name;
    i.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    // Only ever set, so a later entry of another address family does not undo an address already
    // found.
    if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) i.hasAddress = true;
  }
  ::freeifaddrs(list);
  std::vector<NetworkInterface> out;
  for (auto& [name, i] : byName) {
    std::error_code ec;
    // The error code keeps exists() from throwing; a failed lookup counts as no such directory,
    // and the name then decides.
    i.wireless = std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec) || startsWith(name, "wl");
    out.push_back(i);
  }
  return out;
}

// Held by shared_ptr so that a block already posted to the main loop can still run after its
// Reachability is destroyed.
struct Reachability::Shared : std::enable_shared_from_this<Shared> {
  explicit Shared(MainLoop& l) : loop(l) {}
  MainLoop& loop;
  // Guards the members below it.
  std::mutex mutex;
  ReachabilityStatus status = ReachabilityStatus::Unknown;
  std::optional<ReachabilityStatus> fake;
  bool reportedOnce = false;
  std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> observers;
  // Starts at 1 because addObserver returns 0 for an empty observer.
  ObserverId nextId = 1;

  // Records a reading and reports it on the main loop when it is new (or the first).
  void update(ReachabilityStatus s, bool fromFake) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Checked again under the lock: a reading begun before setFakeStatus may finish after it and
      // must not overwrite the fake.
      if (!fromFake && fake) return;
      // Without reportedOnce, a first status equal to the initial Unknown, which setFakeStatus can
      // pass, would go unreported.
      if (reportedOnce && s == status) return;
      status = s;
      reportedOnce = true;
    }
    auto self = shared_from_this();
    loop.post([self, s] {
      std::vector<std::shared_ptr<Observer>> snapshot;
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        for (auto& [id, o] : self->observers) snapshot.push_back(o);
      }
      // Called without the mutex, so an observer may query the status or add and remove observers
      // without deadlock. The snapshot keeps each one alive, so an observer removed during this
      // round can still be called once more.
      for (auto& o : snapshot) (*o)(s);
      NotificationCenter::defaultCenter().post(kChangedNotification, self.get(), {{"status", static_cast<int>(s)}});
    });
  }
};

Reachability::Reachability(MainLoop& loop) : shared_(std::make_shared<Shared>(loop)) {}

Reachability::~Reachability() { stopMonitoring(); }

Reachability& Reachability::shared() {
  // Built on first use and never deleted, so it stays usable while other statics are destroyed at
  // exit.
  static Reachability* r = [] {
    auto* x = new Reachability(MainLoop::shared());
    if (const char* env = std::getenv("DUV_REACHABILITY"); env && *env) {
      const std::string v = env;
      // Any non-empty value besides wifi and wwan, not just none, means NotReachable.
      x->setFakeStatus(v == "wifi"   ? ReachabilityStatus::ViaWiFi
                       : v == "wwan" ? ReachabilityStatus::ViaWWAN
                                     : ReachabilityStatus::NotReachable);
    }
    return x;
  }();
  return *r;
}

ReachabilityStatus Reachability::status() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->status;
}

// Relies on the enum's numbers: ViaWWAN (1) and ViaWiFi (2) pass, Unknown (-1) and NotReachable
// (0) do not.
bool Reachability::isReachable() const { return static_cast<int>(status()) > 0; }
bool Reachability::isReachableViaWiFi() const { return status() == ReachabilityStatus::ViaWiFi; }

Reachability::ObserverId Reachability::addObserver(Observer observer) {
  if (!observer) return 0;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const ObserverId id = shared_->nextId++;
  shared_->observers.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
  return id;
}

void Reachability::removeObserver(ObserverId id) {
  // Declared before the lock so that it is destroyed after the unlock: what the observer captured
  // may call back into this object as it goes, which would deadlock under the mutex.
  std::shared_ptr<Observer> dropped;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  auto& obs = shared_->observers;
  auto it = std::find_if(obs.begin(), obs.end(), [id](const auto& p) { return p.first == id; });
  if (it != obs.end()) {
    dropped = std::move(it->second);
    obs.erase(it);
  }
}

void Reachability::startMonitoring(std::chrono::milliseconds pollInterval) {
  std::lock_guard<std::mutex> lock(threadMutex_);
  // A second call keeps the running watcher and its interval.
  if (watcher_.joinable()) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return;
  watcher_ = std::thread([this, fd = wakeFd_, pollInterval] { watch(fd, pollInterval); });
}

void Reachability::stopMonitoring() {
  std::thread t;
  int fd;
  {
    // The thread and descriptor are taken out under the lock but joined outside it, because the
    // watcher locks threadMutex_ before it leaves. Of two concurrent calls, one gets the
    // descriptor and the other sees -1 and returns.
    std::lock_guard<std::mutex> lock(threadMutex_);
    t = std::move(watcher_);
    fd = std::exchange(wakeFd_, -1);  // tells the watcher to stop
  }
  if (fd < 0) return;
  // wakeFd_ has changed by now, so the woken watcher finds a mismatch and leaves; woken earlier,
  // it could go back to sleep and the join would hang.
  wakeWatcher(fd);
  if (t.joinable()) t.join();
  ::close(fd);
}

void Reachability::wakeWatcher(int fd) {
  // An eventfd adds this to its counter, so several wakes before the next read merge into one
  // look.
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

void Reachability::look() {
  // Copied out because update() locks the same mutex, which is not recursive.
  std::optional<ReachabilityStatus> fake;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    fake = shared_->fake;
  }
  if (fake) {
    shared_->update(*fake, true);  // the first report after start, when faked
  } else {
    shared_->update(statusFromInterfaces(readLocalInterfaces()), false);
  }
}

void Reachability::watch(int wakeFd, std::chrono::milliseconds pollInterval) {
  pthread_setname_np(pthread_self(), "Reachability");
  // Subscribed before the first reading, so that no change slips in between.
  int notices = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  // Failure of either call leaves notices at -1, which turns the loop below to timed reads.
  if (notices >= 0 && ::bind(notices, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(notices);
    notices = -1;
  }
  look();
  char buf[8192];
  for (;;) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {notices, POLLIN, 0}};
    // With notices the sleep has no limit. Otherwise it lasts at least 1 ms, since 0 would spin
    // and a negative value would never time out.
    const int timeout = notices >= 0 ? -1 : static_cast<int>(std::max<long long>(pollInterval.count(), 1));
    const int n = ::poll(fds, notices >= 0 ? 2 : 1, timeout);
    if (n < 0 && errno != EINTR) break;
    if (n < 0) continue;
    if (fds[0].revents) {  // stopping, or asked to look now
      // Reading resets the eventfd's counter; left unread, it would make poll return at once each
      // time.
      std::uint64_t count;
      (void)!::read(wakeFd, &count, sizeof count);
      std::lock_guard<std::mutex> lock(threadMutex_);
      // Both -1 and the descriptor of a newer watcher differ from this thread's own. After
      // clearFakeStatus they are equal, and control falls through to look().
      if (wakeFd_ != wakeFd) break;
    }
    if (notices >= 0 && fds[1].revents) {
      // Only that something changed matters: the interfaces are read afresh. An overrun
      // (ENOBUFS) means changes too.
      for (;;) {
        // Drains the non-blocking socket until nothing is left, so a burst of notices costs one
        // look().
        const ssize_t got = ::recv(notices, buf, sizeof buf, 0);
        if (got > 0 || (got < 0 && (errno == ENOBUFS || errno == EINTR))) continue;
        break;
      }
      if (fds[1].revents & (POLLHUP | POLLNVAL | POLLERR)) {  // no more notices: read in turns
        ::close(notices);
        notices = -1;
      }
    }
    look();
  }
  if (notices >= 0) ::close(notices);
}

void Reachability::setFakeStatus(ReachabilityStatus status) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Set before update(), so that a watcher's reading arriving in between is already turned away.
    shared_->fake = status;
  }
  shared_->update(status, true);
}

void Reachability::clearFakeStatus() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->fake.reset();
  }
  // The interfaces may have changed under the fake: a running watcher reads them now.
  std::lock_guard<std::mutex> lock(threadMutex_);
  // Holding threadMutex_ keeps stopMonitoring from taking and closing the descriptor between the
  // test and the write. With no watcher running, the last status stays until monitoring starts.
  if (wakeFd_ >= 0) wakeWatcher(wakeFd_);
}

// The list has exactly one entry in each case: with no name known it holds nullopt, so its size
// does not tell whether there is a name.
std::vector<std::optional<std::string>> interfaceNetworkNames(const SettingsStore& store) {
  if (auto name = store.string(kWiFiNameSetting); name && !name->empty()) return {std::move(name)};
  if (const char* env = std::getenv("DUV_WIFI_NAME"); env && *env) return {std::string(env)};
  return {std::nullopt};
}

std::vector<std::optional<std::string>> interfaceNetworkNames() {
  return interfaceNetworkNames(SettingsStore::standard());
}

}  // namespace platform
