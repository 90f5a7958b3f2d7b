#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Device information of the class library: the hardware identifier and its family, the
// processor, memory and disk figures (from uname, /proc and statvfs). Sizes are 64-bit so a
// machine with more than 4 GiB reports its real figures. Stateless; any thread.
class UIDeviceDeviceInfo {
 public:
  enum PlatformType : int {
    UnknownDevice = 0, SimulatorUnknown = 1, SimulatorIPhone = 2, SimulatorIPad = 3, SimulatorAppleTV = 4,
    IPhone1G = 5, IPhone3G = 6, IPhone3GS = 7, IPhone4 = 8, IPhone4S = 9, IPhone5 = 10,
    IPod1G = 11, IPod2G = 12, IPod3G = 13, IPod4G = 14,
    IPad1G = 15, IPad2G = 16, IPad3G = 17, IPad4G = 18,
    AppleTV2G = 19, AppleTV3G = 20, AppleTV4G = 21,
    UnknownIPhone = 22, UnknownIPod = 23, UnknownIPad = 24, UnknownAppleTV = 25, IFPGA = 26,
  };

  // The machine field of uname(2) ("x86_64", "aarch64", ...).
  static std::string platform();
  // Family of an identifier; `screenWidth` splits simulators into phone and pad (768 points).
  static int platformTypeFor(const std::string& identifier, double screenWidth);
  static int platformType();  // of this machine, with the main screen's width
  static std::string platformInfoFor(int type);
  static std::string platformInfo();
  static std::string cpuTypeFor(int type);
  static std::string cpuFrequencyFor(int type);
  static std::string cpuType() { return cpuTypeFor(platformType()); }
  static std::string cpuFrequency() { return cpuFrequencyFor(platformType()); }
  static unsigned cpuCount();
  // Average use of each processor since start, in percent, from /proc/stat.
  static std::vector<float> cpuUsage();
  static std::vector<float> cpuUsageFromStat(const std::string& procStat);
  static std::uint64_t totalMemoryBytes();
  static std::uint64_t freeMemoryBytes();
  // "MemTotal" / "MemFree" of /proc/meminfo text, in bytes; 0 when absent.
  static std::uint64_t meminfoBytes(const std::string& meminfo, const std::string& field);
  static std::uint64_t freeDiskSpaceBytes(const std::string& path = "/");
  static std::uint64_t totalDiskSpaceBytes(const std::string& path = "/");
  static bool bluetoothCheck() { return true; }

  static bool isIphone5OriPod5();
  static std::string deviceVersion() { return platform(); }
  // The phone-system version of the device stand-in ("10.3" unless set).
  static std::string systemVersion();
  static bool isIpad();
  static bool isIphone() { return !isIpad(); }
  static bool hasCamera();  // a back camera
  static std::string deviceModel();
  static bool isHeadphone() { return false; }
  // The first of the stored "AppleLanguages", else nothing.
  static std::optional<std::string> userPreferLanguages();
};
