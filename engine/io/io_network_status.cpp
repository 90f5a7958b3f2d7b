/*
 * Derives the network status and the local addresses from the system's interfaces and keeps them
 * current in the shared data. Start reads and publishes them once and, if asked, starts a thread
 * that waits for route notifications. A notification only says that something changed: Refresh
 * then reads all interfaces again, and tells the engine core if the status differs from the
 * published one. mu_ keeps a read and its publication together. Stop wakes the thread through a
 * pipe and joins it.
 */
#include "engine/io/io_network_status.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "engine/io/io_shared_data.h"

namespace duv {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// An interface without a readable uevent file yields no lines and so counts as not cellular.
bool IsCellular(const std::string& netRoot, const std::string& name) {
  std::ifstream in(netRoot + "/" + name + "/uevent");
  std::string line;
  while (std::getline(in, line))
    if (line == "DEVTYPE=wwan") return true;
  return false;
}

// Decides whether an interface counts for the status: it must be up, not loopback, and have an
// IPv4 address or an IPv6 address that does not begin with "fe80".
bool HasUsableAddress(const IoEInterfaceInfo& i) {
  if (!i.up || i.loopback) return false;
  if (!i.ipv4.empty()) return true;
  // A link-local IPv6 address alone reaches no other network.
  return std::any_of(i.ipv6.begin(), i.ipv6.end(),
                     [](const std::string& a) { return a.rfind("fe80", 0) != 0; });
}

}  // namespace

IoESystemInterfaceSource::IoESystemInterfaceSource(std::string netRoot, AddressReader addresses)
    : netRoot_(std::move(netRoot)), addresses_(std::move(addresses)) {}

// The system lists one entry per address, so an interface name can recur. The index maps each name
// to its place in the result: a wlan0 with one IPv4 and one IPv6 address becomes one item holding
// both. A failed call gives an empty list, which the status takes as not reachable.
std::vector<IoEInterfaceInfo> IoESystemInterfaceSource::ReadAddresses() {
  std::vector<IoEInterfaceInfo> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  std::map<std::string, size_t> index;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    // The current size is the position the new item gets if the name was not seen before.
    auto [it, inserted] = index.emplace(a->ifa_name, out.size());
    if (inserted) {
      IoEInterfaceInfo info;
      info.name = a->ifa_name;
      // Both flags are needed: an interface can be enabled and still not be running, for instance
      // without a cable.
      info.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
      info.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      out.push_back(info);
    }
    IoEInterfaceInfo& info = out[it->second];
    // An entry may have no address. It is skipped only here, after its interface has been listed.
    if (!a->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                sizeof(text));
      info.ipv4.push_back(text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text,
                sizeof(text));
      info.ipv6.push_back(text);
    }
  }
  freeifaddrs(list);
  return out;
}

std::vector<IoEInterfaceInfo> IoESystemInterfaceSource::Read() {
  std::vector<IoEInterfaceInfo> interfaces = addresses_ ? addresses_() : ReadAddresses();
  // The kind of interface is looked up under netRoot_ for both address sources, so an injected
  // reader has no need to fill in these two flags.
  for (IoEInterfaceInfo& i : interfaces) {
    i.wireless = Exists(netRoot_ + "/" + i.name + "/wireless");
    i.cellular = IsCellular(netRoot_, i.name);
  }
  return interfaces;
}

// Combines the usable interfaces into one status. Wi-Fi and cellular together give kIoNetBoth, and
// a wired interface beside Wi-Fi still gives kIoNetWiFi; kIoNetOther is left for when neither kind
// is usable.
int IoEStatusFromInterfaces(const std::vector<IoEInterfaceInfo>& interfaces) {
  bool reachable = false, wifi = false, cellular = false;
  for (const IoEInterfaceInfo& i : interfaces) {
    // Wi-Fi that is up but has no usable address yet does not make the status Wi-Fi.
    if (!HasUsableAddress(i)) continue;
    reachable = true;
    wifi = wifi || i.wireless;
    cellular = cellular || i.cellular;
  }
  if (!reachable) return kIoNetNotReachable;
  if (wifi && cellular) return kIoNetBoth;
  if (wifi) return kIoNetWiFi;
  if (cellular) return kIoNetCellular;
  return kIoNetOther;
}

// Puts the addresses of wireless interfaces first and otherwise keeps the order read: eth0 with A
// followed by wlan0 with B gives B, A. Only IPv4 addresses are listed, so a network with IPv6
// alone is reachable with an empty list.
std::vector<std::string> IoELocalIPsFromInterfaces(
    const std::vector<IoEInterfaceInfo>& interfaces) {
  std::vector<std::string> wifi, others;
  for (const IoEInterfaceInfo& i : interfaces) {
    if (!i.up) continue;
    for (const std::string& a : i.ipv4) {
      if (a == "127.0.0.1") continue;
      (i.wireless ? wifi : others).push_back(a);
    }
  }
  wifi.insert(wifi.end(), others.begin(), others.end());
  return wifi;
}

IoENetWorkStatusImpl::IoENetWorkStatusImpl(IoESharedData* shared,
                                           std::unique_ptr<IoEInterfaceSource> source)
    : shared_(shared), source_(std::move(source)) {}

IoENetWorkStatusImpl::~IoENetWorkStatusImpl() { Stop(); }

void IoENetWorkStatusImpl::Start(bool watch) {
  {
    std::lock_guard<std::mutex> g(mu_);
    const std::vector<IoEInterfaceInfo> interfaces = source_->Read();
    const int status = IoEStatusFromInterfaces(interfaces);
    shared_->SetNetworkStatus(status);
    // Here an unreachable network leaves the stored addresses alone, whereas Refresh empties them.
    if (status != kIoNetNotReachable) shared_->SetLocalIPs(IoELocalIPsFromInterfaces(interfaces));
  }
  // A further Start while the thread runs only reads and publishes again.
  if (!watch || watching_.load()) return;
  // The pipe must exist before the thread does, because Watch polls its reading end. If it can't
  // be made, the status stays as read above.
  if (pipe(stopPipe_) != 0) return;
  watching_.store(true);
  thread_ = std::thread([this] { Watch(); });
}

// Must not be called from the core's status callback when that runs on the watching thread, which
// would then join itself.
void IoENetWorkStatusImpl::Stop() {
  if (!watching_.exchange(false)) return;
  // The thread polls without a time-out, so clearing the flag alone would not wake it and the join
  // would not return.
  const char b = 0;
  (void)write(stopPipe_[1], &b, 1);
  // Joined before the descriptors are closed, since the thread may still be polling one of them.
  if (thread_.joinable()) thread_.join();
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  stopPipe_[0] = stopPipe_[1] = -1;
}

bool IoENetWorkStatusImpl::Refresh() {
  int status = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    const std::vector<IoEInterfaceInfo> interfaces = source_->Read();
    status = IoEStatusFromInterfaces(interfaces);
    if (status == shared_->GetNetworkStatus()) return false;
    shared_->SetNetworkStatus(status);
    shared_->SetLocalIPs(status != kIoNetNotReachable ? IoELocalIPsFromInterfaces(interfaces)
                                                      : std::vector<std::string>());
  }
  // Called after mu_ is released, so the core may call Refresh from here without deadlock; the
  // mutex is not recursive.
  if (IoECoreOperations* core = shared_->GetCore()) core->OnNetworkStatusChanged(status);
  return true;
}

void IoENetWorkStatusImpl::Watch() {
  // Linux allows thread names of at most 15 characters and rejects longer ones.
  pthread_setname_np(pthread_self(), "IoNetStatus");
  const int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // Subscribes to changes of links and of IPv4 and IPv6 addresses.
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (nl < 0 || bind(nl, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    DUV_LOG(LS_WARNING) << "network status: no route notifications, status stays as read";
    if (nl >= 0) close(nl);
    // The thread ends but watching_ stays set, so Stop still joins it and closes the pipe.
    return;
  }
  char buf[8192];
  while (watching_.load()) {
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {nl, POLLIN, 0}};
    // An interrupted poll comes back here and is tried again after the flag is checked.
    if (poll(fds, 2, -1) < 0) continue;
    // The pipe is looked at first, so a stop takes precedence over waiting notifications.
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      // Empties the socket, so a burst of notifications leads to one Refresh. Their contents are
      // not needed, and MSG_DONTWAIT ends the loop once nothing is left.
      while (recv(nl, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
      }
      Refresh();
    }
  }
  close(nl);
}

}  // namespace duv
