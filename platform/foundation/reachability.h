#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/main_loop.h"

namespace platform {

class SettingsStore;

// The values the application stores and compares.
enum class ReachabilityStatus : int { Unknown = -1, NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

struct NetworkInterface {
  std::string name;
  bool up = false;          // up and running
  bool loopback = false;
  bool hasAddress = false;  // an IPv4 or IPv6 address
  bool wireless = false;
};

// Wi-Fi when a wireless or wired LAN interface is up with an address (the box is reached over
// the local network either way), the mobile network when only a cellular/point-to-point
// interface is (wwan*, rmnet*, ppp*, wwp*), else not reachable. Loopback never counts.
ReachabilityStatus statusFromInterfaces(const std::vector<NetworkInterface>& interfaces);
std::vector<NetworkInterface> readLocalInterfaces();

// The network names the phone's interfaces report, in interface order. This machine has no
// phone Wi-Fi: its one name is the setting kWiFiNameSetting, else DUV_WIFI_NAME; none when
// neither is set (or set empty).
inline constexpr const char* kWiFiNameSetting = "wifiName";
std::vector<std::optional<std::string>> interfaceNetworkNames(const SettingsStore& store);
std::vector<std::optional<std::string>> interfaceNetworkNames();  // the standard store

// Internet and Wi-Fi reachability: read from the local interfaces by a thread that sleeps
// until the kernel announces a change of links or addresses, or fixed by a test through
// setFakeStatus(). Observers hear about each change on the main loop; the notification
// centre gets kChangedNotification (userInfo "status": int) there too.
// Used from any thread: state and observers live in a shared block guarded by its mutex;
// observers run on the main loop outside it.
class Reachability {
 public:
  static constexpr const char* kChangedNotification = "ReachabilityChangedNotification";
  using Observer = std::function<void(ReachabilityStatus)>;
  using ObserverId = std::uint64_t;

  explicit Reachability(MainLoop& loop = MainLoop::shared());
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // The application's monitor. DUV_REACHABILITY=wifi|wwan|none makes it a fake from the start.
  static Reachability& shared();

  ReachabilityStatus status() const;  // Unknown until the first reading
  bool isReachable() const;
  bool isReachableViaWiFi() const;

  ObserverId addObserver(Observer observer);
  void removeObserver(ObserverId id);

  // Reports once shortly after starting, then on every change. Idempotent. Where the
  // kernel's change notices cannot be had, the interfaces are read every `pollInterval`.
  void startMonitoring(std::chrono::milliseconds pollInterval = std::chrono::seconds(2));
  void stopMonitoring();

  // Fixes the status (interfaces are no longer read) and reports it when it changed.
  void setFakeStatus(ReachabilityStatus status);
  // Back to the interfaces, which a running monitor reads again at once.
  void clearFakeStatus();

 private:
  struct Shared;
  void watch(int wakeFd, std::chrono::milliseconds pollInterval);
  void look();
  static void wakeWatcher(int wakeFd);

  std::shared_ptr<Shared> shared_;
  std::mutex threadMutex_;  // guards watcher_ and wakeFd_
  // The running watcher's eventfd, readable when it is to look now; -1 (another) tells it to stop.
  int wakeFd_ = -1;
  std::thread watcher_;
};

}  // namespace platform
