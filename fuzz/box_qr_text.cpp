// The text of a box's QR code through the pairing service's check: decoding, the address
// and its items, and the serial's rules. An accepted text must leave a serial the service
// would bind to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/box/services/TBScannerService.h"
#include "fuzz/quiet_logs.h"
#include "platform/foundation/settings_store.h"

namespace {

// The scanner keeps what it read in the settings; nothing of it needs to reach a file.
platform::SettingsStore& scratchStore() {
  static platform::SettingsStore store{platform::SettingsStore::InMemory{}};
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TBScannerService scanner(nullptr, scratchStore());
  if (scanner.analyzeStr(text)) {
    if (!scanner.boxID() || !TBScannerService::isAcceptableBoxID(*scanner.boxID())) std::abort();
  }
  (void)TBScannerService::printable(text);
  return 0;
}
