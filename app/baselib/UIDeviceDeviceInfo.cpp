/*
 * Reads identity, processor, memory and disk figures from the system when asked and keeps no
 * result between calls. The model questions form a chain: the uname identifier and the main
 * screen's width become a type number, and that number selects the display name, processor name or
 * clock text. Parsing of /proc text is kept apart from reading it, so the parsers work on whatever
 * text they are given. Failures come back as plain values such as an empty string, an empty list
 * or 0.
 */
#include "app/baselib/UIDeviceDeviceInfo.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <sstream>

#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/screen.h"

namespace {

// rfind with position 0 can match only at index 0, so the rest of the string is not searched.
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

std::string UIDeviceDeviceInfo::platform() {
  utsname u{};
  // An empty identifier passes through platformTypeFor as UnknownDevice, so a failed uname needs
  // no handling further on.
  if (::uname(&u) != 0) return {};
  return u.machine;
}

int UIDeviceDeviceInfo::platformTypeFor(const std::string& id, double screenWidth) {
  if (id == "iFPGA") return IFPGA;
  if (id == "iPhone1,1") return IPhone1G;
  if (id == "iPhone1,2") return IPhone3G;
  // The first match wins, so the numbered prefixes must stand before the bare family names.
  // "iPhone3,1" stops at "iPhone3" and gives IPhone4, while "iPhone7,2" fits no numbered entry and
  // falls through to "iPhone", giving UnknownIPhone. A new model entry placed after its family
  // name would never be reached.
  static const std::pair<const char*, int> kPrefixes[] = {
      {"iPhone2", IPhone3GS}, {"iPhone3", IPhone4}, {"iPhone4", IPhone4S}, {"iPhone5", IPhone5},
      {"iPod1", IPod1G},      {"iPod2", IPod2G},    {"iPod3", IPod3G},     {"iPod4", IPod4G},
      {"iPad1", IPad1G},      {"iPad2", IPad2G},    {"iPad3", IPad3G},     {"iPad4", IPad4G},
      {"AppleTV2", AppleTV2G}, {"AppleTV3", AppleTV3G},
      {"iPhone", UnknownIPhone}, {"iPod", UnknownIPod}, {"iPad", UnknownIPad}, {"AppleTV", UnknownAppleTV},
  };
  for (const auto& [prefix, type] : kPrefixes) {
    if (startsWith(id, prefix)) return type;
  }
  // "i386" is caught by its ending, but "x86_64" ends in "64" and needs its own test. A width of
  // 767 gives the phone simulator and 768 the pad; "aarch64" fits neither test and ends as
  // UnknownDevice.
  if (endsWith(id, "86") || id == "x86_64") return screenWidth < 768 ? SimulatorIPhone : SimulatorIPad;
  return UnknownDevice;
}

int UIDeviceDeviceInfo::platformType() {
  return platformTypeFor(platform(), platform::Screen::mainScreen().bounds().size.width);
}

std::string UIDeviceDeviceInfo::platformInfoFor(int type) {
  // Indexed directly by PlatformType, so the order and number of entries must follow the enum,
  // from 0 up to IFPGA at 26. A type inserted in the enum needs its name at the same position
  // here.
  static const char* const kNames[] = {
      "Unknown iOS device", "iPhone Simulator", "iPhone Simulator", "iPad Simulator", "Apple TV Simulator",
      "iPhone 1G", "iPhone 3G", "iPhone 3GS", "iPhone 4", "iPhone 4S", "iPhone 5",
      "iPod touch 1G", "iPod touch 2G", "iPod touch 3G", "iPod touch 4G",
      "iPad 1G", "iPad 2G", "iPad 3G", "iPad 4G",
      "Apple TV 2G", "Apple TV 3G", "Apple TV 4G",
      "Unknown iPhone", "Unknown iPod", "Unknown iPad", "Unknown Apple TV", "iFPGA"};
  // Guards the array access: a number outside the enum reads as the unknown device.
  if (type < 0 || type > IFPGA) return kNames[0];
  return kNames[type];
}

std::string UIDeviceDeviceInfo::platformInfo() { return platformInfoFor(platformType()); }

// Types without a case, simulators among them, get the fallback text.
std::string UIDeviceDeviceInfo::cpuTypeFor(int type) {
  switch (type) {
    case IPhone3G: return "ARM11";
    case IPhone3GS: return "ARM Cortex A8";
    case IPhone4:
    case IPod4G: return "Apple A4";
    case IPhone4S: return "Apple A5 Double Core";
    default: return "Unknown CPU type";
  }
}

std::string UIDeviceDeviceInfo::cpuFrequencyFor(int type) {
  switch (type) {
    case IPhone3G: return "412MHz";
    case IPhone3GS: return "600MHz";
    case IPhone4: return "1GMHz";
    case IPhone4S:
    case IPod4G: return "800MHz";
    default: return "Unknown CPU frequency";
  }
}

unsigned UIDeviceDeviceInfo::cpuCount() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 on failure; reporting 1 then means the count is never 0 and can be used as
  // a divisor.
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// The counters are running totals, so one snapshot gives the average since start, not the present
// load. Lines that fail to parse are left out, so a position in the result equals the processor
// number only when the listed processors are numbered without gaps.
std::vector<float> UIDeviceDeviceInfo::cpuUsageFromStat(const std::string& procStat) {
  std::vector<float> out;
  std::istringstream in(procStat);
  std::string line;
  while (std::getline(in, line)) {
    // Per-processor lines only: "cpu0 user nice system idle ...".
    if (line.size() < 4 || !startsWith(line, "cpu") || !std::isdigit(static_cast<unsigned char>(line[3]))) continue;
    std::istringstream fields(line);
    std::string name;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0;
    if (!(fields >> name >> user >> nice >> system >> idle)) continue;
    const unsigned long long inUse = user + nice + system;
    const unsigned long long total = inUse + idle;
    // For "cpu0 100 0 50 850", 150 of 1000 ticks were in use, which gives 15.0. Columns after idle
    // are not counted, and a line of zeros gives 0 instead of dividing by zero.
    out.push_back(total == 0 ? 0.0f : static_cast<float>(static_cast<double>(inUse) / static_cast<double>(total) * 100.0));
  }
  return out;
}

std::vector<float> UIDeviceDeviceInfo::cpuUsage() {
  const auto stat = platform::readFile("/proc/stat");
  if (!stat) {
    std::fprintf(stderr, "Error!\n");
    return {};
  }
  return cpuUsageFromStat(*stat);
}

std::uint64_t UIDeviceDeviceInfo::meminfoBytes(const std::string& meminfo, const std::string& field) {
  std::istringstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    // The colon makes the name match whole: "Active" does not pick up "Active(anon):".
    if (!startsWith(line, (field + ":").c_str())) continue;
    std::istringstream fields(line.substr(field.size() + 1));
    std::uint64_t kb = 0;
    std::string unit;
    if (!(fields >> kb)) return 0;
    fields >> unit;
    // "MemFree:  2048 kB" gives 2097152. A figure with no unit or another one is returned
    // unscaled.
    return unit == "kB" ? kb * 1024 : kb;
  }
  return 0;
}

std::uint64_t UIDeviceDeviceInfo::totalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  // Both factors are widened before multiplying, so the product is formed in 64 bits even where
  // long has 32.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::uint64_t UIDeviceDeviceInfo::freeMemoryBytes() {
  const auto info = platform::readFile("/proc/meminfo");
  if (!info) {
    std::fprintf(stderr, "Failed to fetch vm statistics\n");
    return 0;
  }
  return meminfoBytes(*info, "MemFree");
}

std::uint64_t UIDeviceDeviceInfo::freeDiskSpaceBytes(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, so space reserved
  // for root is left out.
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

std::uint64_t UIDeviceDeviceInfo::totalDiskSpaceBytes(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return 0;
  return static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
}

bool UIDeviceDeviceInfo::isIphone5OriPod5() {
  const auto b = platform::Screen::mainScreen().bounds();
  // Compares pixels, not points: 480 points at scale 2 is exactly 960 and fails, 568 at scale 2 is
  // 1136 and passes. Only height is tested, so other tall screens pass too.
  return b.size.height * platform::Screen::mainScreen().scale() > 960;
}

std::string UIDeviceDeviceInfo::systemVersion() { return platform::Device::current().systemVersion(); }

bool UIDeviceDeviceInfo::hasCamera() { return platform::Device::current().hasBackCamera(); }

// Uses the same 768-point limit as the simulator split in platformTypeFor; keep the two in step.
bool UIDeviceDeviceInfo::isIpad() { return platform::Screen::mainScreen().bounds().size.width >= 768; }

std::string UIDeviceDeviceInfo::deviceModel() { return isIpad() ? "iPad" : "iPhone"; }

std::optional<std::string> UIDeviceDeviceInfo::userPreferLanguages() {
  const auto v = platform::SettingsStore::standard().object("AppleLanguages");
  // A missing setting, one that is not an array and an empty array are ruled out in this order, so
  // front() is reached only when there is an element.
  if (!v || !v->array() || v->array()->empty()) return std::nullopt;
  const auto* first = v->array()->front().string();
  if (!first) return std::nullopt;
  return *first;
}
