#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/io_contracts.h"

namespace duv {

class IoESharedData;

// One local network interface as the status watch sees it.
struct IoEInterfaceInfo {
  std::string name;
  bool up = false;
  bool loopback = false;
  bool wireless = false;
  bool cellular = false;
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
};

// Where the watch reads the local interfaces from; tests replace it.
class IoEInterfaceSource {
 public:
  virtual ~IoEInterfaceSource() = default;
  virtual std::vector<IoEInterfaceInfo> Read() = 0;
};

// The system's interfaces: names, flags and addresses from getifaddrs(), the kind
// of each from the sysfs tree under `netRoot` ("<name>/wireless" for Wi-Fi,
// "DEVTYPE=wwan" in "<name>/uevent" for the cellular network).
class IoESystemInterfaceSource : public IoEInterfaceSource {
 public:
  using AddressReader = std::function<std::vector<IoEInterfaceInfo>()>;
  explicit IoESystemInterfaceSource(std::string netRoot = "/sys/class/net",
                                    AddressReader addresses = nullptr);
  std::vector<IoEInterfaceInfo> Read() override;
  // The interfaces and their addresses as getifaddrs() reports them.
  static std::vector<IoEInterfaceInfo> ReadAddresses();

 private:
  std::string netRoot_;
  AddressReader addresses_;
};

// Status code and local IPv4 list from a set of interfaces: Wi-Fi addresses
// first, loopback left out.
int IoEStatusFromInterfaces(const std::vector<IoEInterfaceInfo>& interfaces);
std::vector<std::string> IoELocalIPsFromInterfaces(const std::vector<IoEInterfaceInfo>& interfaces);

// Keeps the shared data's status and local IP list current and tells the core of
// every change. Refresh may run on the watch thread or a caller's; mu_ in Refresh
// keeps one change at a time. Sends nothing to any host: it only reads the
// local interfaces and listens to the kernel's route notifications.
class IoENetWorkStatusImpl {
 public:
  IoENetWorkStatusImpl(IoESharedData* shared, std::unique_ptr<IoEInterfaceSource> source);
  ~IoENetWorkStatusImpl();
  IoENetWorkStatusImpl(const IoENetWorkStatusImpl&) = delete;
  IoENetWorkStatusImpl& operator=(const IoENetWorkStatusImpl&) = delete;

  // Sets the status from the interfaces; `watch` also listens for changes.
  void Start(bool watch = true);
  void Stop();
  // Re-reads the interfaces; on a change of status rebuilds the IP list and tells
  // the core. True when the status changed.
  bool Refresh();

 private:
  void Watch();

  IoESharedData* shared_;
  std::unique_ptr<IoEInterfaceSource> source_;
  std::mutex mu_;
  std::atomic<bool> watching_{false};
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace duv
