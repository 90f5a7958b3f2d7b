// Command texts from the box: the text itself is mutated, parsed as the link parses it,
// then read into every record and envelope (each envelope with every kind of prototype)
// and written back. Reading never throws and writing what was read never throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/rcmodel/CAudioSelectorJSON.h"
#include "app/rcmodel/CBoxConfigInfo.h"
#include "app/rcmodel/CBoxPreviewInfo.h"
#include "app/rcmodel/CBoxSMEvent.h"
#include "app/rcmodel/CConfRoomInfo.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/rcmodel/CIPConfigInfo.h"
#include "app/rcmodel/CPTZInfo.h"
#include "app/rcmodel/CRCCommandRespWrapper.h"
#include "app/rcmodel/CRCCommandWrapper.h"
#include "app/rcmodel/CRoleTypeSettingJSON.h"
#include "app/rcmodel/CUserLoginJSON.h"
#include "app/rcmodel/RCJSONText.h"
#include "fuzz/quiet_logs.h"

namespace {

// Builds fresh objects on each call, because reading changes a record: with one list kept across
// inputs, a crash could depend on fields left by an earlier input and not replay from its own. A
// record type reaches the target only by being listed here.
std::vector<PRCCommandDataPtr> everyRecord() {
  auto layout = std::make_shared<CBoxPreviewInfo>();
  // The static type of an envelope's prototype argument selects its kind, hence the explicit
  // std::int64_t and PRCCommandDataPtr. The list kind appears twice, with a record class for its
  // elements and without one.
  return {std::make_shared<CUserLoginJSON>(),
          std::make_shared<CConfUserInfo>(),
          std::make_shared<CConfRoomInfo>(),
          std::make_shared<CRoleTypeSettingJSON>(),
          std::make_shared<CAudioSelectorJSON>(),
          std::make_shared<CPTZInfo>(),
          std::make_shared<CBoxConfigInfo>(),
          std::make_shared<CIPConfigInfo>(),
          layout,
          std::make_shared<CConfUserPreviewInfo>(),
          std::make_shared<CBoxSMEvent>(),
          std::make_shared<CRCCommandWrapper>(0, std::monostate{}),
          std::make_shared<CRCCommandWrapper>(1004, std::string()),
          std::make_shared<CRCCommandWrapper>(1005, std::int64_t{0}),
          std::make_shared<CRCCommandWrapper>(1009, PRCCommandDataPtr(std::make_shared<CBoxPreviewInfo>())),
          std::make_shared<CRCCommandWrapper>(1000, RCCommandList{}, RCRecordClassOf<CConfUserInfo>()),
          std::make_shared<CRCCommandWrapper>(1000, RCCommandList{}),
          std::make_shared<CRCCommandRespWrapper>(0, 1, std::int64_t{0}),
          std::make_shared<CRCCommandRespWrapper>(0, 1, std::string()),
          std::make_shared<CRCCommandRespWrapper>(0, 1, PRCCommandDataPtr(std::make_shared<CUserLoginJSON>()))};
}

}  // namespace

// Compares no results: an exception that escapes, or a fault the sanitizers catch, is what ends
// the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Parsed once and const, so what one record does with it cannot alter what the next one reads.
  // There is no early return on the outcome, so whatever value comes back goes to each record.
  const nlohmann::json dictionary = rcjson::parseText(text);
  for (const auto& record : everyRecord()) {
    // Writing follows at once, on whatever state the read left, including fields the dictionary
    // did not supply.
    record->deserializeFromDictionary(dictionary);
    (void)rcjson::prettyText(record->serializeToDictionary());
  }
  (void)rcjson::prettyText(dictionary);
  // libFuzzer may keep an input that returns 0 in its corpus, so text that does not parse can
  // still seed later mutations.
  return 0;
}
