/*
 * Lists the machine's local IPv4 addresses as text, with the preferred interface's first.
 * GetLocalIPList copies the settings under the mutex, takes the interfaces from the injected
 * source or else from the system, and passes them to AppendLocalIPs, which filters and orders
 * them. A changed setting affects only listings that copy the settings after it.
 */
#include "engine/base/duv_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace duv {

namespace {

// Guards the preferred name and the injected source; neither is used under it.
std::mutex& ConfigMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& PreferredName() {
  // Runs once, at the first access: the environment gives the initial value, which
  // SetPreferredInterface then replaces. Empty means no preference.
  static std::string name = [] {
    const char* env = std::getenv("DUV_PREFERRED_INTERFACE");
    return std::string(env ? env : "");
  }();
  return name;
}

LocalInterfaceSource& InjectedSource() {
  static LocalInterfaceSource source;
  return source;
}

}  // namespace

void SetPreferredInterface(const std::string& name) {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  PreferredName() = name;
}

std::string PreferredInterface() {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  return PreferredName();
}

void SetLocalInterfaceSource(LocalInterfaceSource source) {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  InjectedSource() = std::move(source);
}

bool QuerySystemInterfaces(std::vector<LocalInterface>* out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    std::perror("getifaddrs failed");
    return false;
  }
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs may report an interface without an address, hence the null test before the family
    // is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in v4;
    std::memcpy(&v4, entry->ifa_addr, sizeof v4);
    out->push_back({entry->ifa_name ? entry->ifa_name : "", IPAddress(v4.sin_addr),
                    (entry->ifa_flags & IFF_UP) != 0});
  }
  freeifaddrs(list);
  return true;
}

void AppendLocalIPs(const std::vector<LocalInterface>& interfaces, const std::string& preferred,
                    std::vector<std::string>* list) {
  if (!list) return;
  std::vector<std::string> found;
  std::string previous;
  bool have_previous = false;
  for (const auto& entry : interfaces) {
    if (entry.address.family() != AF_INET) continue;
    // Alias names ("eth0:1") belong to their interface; only its first address counts.
    std::string name = entry.name.substr(0, entry.name.find(':')).substr(0, IFNAMSIZ);
    if (have_previous && name == previous) continue;
    previous = name;
    have_previous = true;
    // Tested after the name is remembered: when an interface's first IPv4 entry is down, the
    // aliases right after it are skipped too.
    if (!entry.up) continue;
    // Loopback is never an address a peer could reach us at.
    if ((entry.address.v4AddressAsHostOrderInteger() >> 24) == 127) continue;
    const std::string text = entry.address.ToString();
    if (!preferred.empty() && name == preferred) {
      // With wlan0 preferred, the entries eth0, eth0:1, wlan0 yield wlan0's address, then eth0's.
      found.insert(found.begin(), text);
    } else {
      found.push_back(text);
    }
  }
  // Added as a block at the end, so entries the caller already had stay ahead even of the
  // preferred address.
  list->insert(list->end(), found.begin(), found.end());
}

void GetLocalIPList(std::vector<std::string>* list) {
  if (!list) return;
  LocalInterfaceSource source;
  std::string preferred;
  {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    source = InjectedSource();
    preferred = PreferredName();
  }
  std::vector<LocalInterface> interfaces;
  const bool ok = source ? source(&interfaces) : QuerySystemInterfaces(&interfaces);
  // A failed query leaves the caller's list as it was.
  if (!ok) return;
  AppendLocalIPs(interfaces, preferred, list);
}

}  // namespace duv
