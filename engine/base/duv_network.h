#ifndef ENGINE_BASE_DUV_NETWORK_H_
#define ENGINE_BASE_DUV_NETWORK_H_

#include <functional>
#include <string>
#include <vector>

#include "engine/base/duv_ipaddress.h"

namespace duv {

// One address of a local network interface, in the system's order.
struct LocalInterface {
  std::string name;
  IPAddress address;
  bool up = true;
};

// Fills *out with the system's interfaces; false when they cannot be listed.
using LocalInterfaceSource = std::function<bool(std::vector<LocalInterface>* out)>;

// The interface whose address is listed first (the device's main link).
// Starts as the environment variable DUV_PREFERRED_INTERFACE, else none.
void SetPreferredInterface(const std::string& name);
std::string PreferredInterface();

// Replaces the system query (tests, simulated devices); an empty function
// restores getifaddrs.
void SetLocalInterfaceSource(LocalInterfaceSource source);

// The system query through getifaddrs.
bool QuerySystemInterfaces(std::vector<LocalInterface>* out);

// Appends the IPv4 addresses of the interfaces that are up: the preferred
// interface's first, the others in order, loopback left out, only the first
// address of an interface (aliases skipped).
void AppendLocalIPs(const std::vector<LocalInterface>& interfaces, const std::string& preferred,
                    std::vector<std::string>* list);

// Appends the device's own IPv4 addresses as dotted texts; the list stays as it
// was when the interfaces cannot be listed. Safe from any thread.
void GetLocalIPList(std::vector<std::string>* list);

}  // namespace duv

#endif  // ENGINE_BASE_DUV_NETWORK_H_
