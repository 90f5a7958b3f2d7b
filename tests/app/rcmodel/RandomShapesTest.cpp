// Feeds every record and envelope well-formed JSON of arbitrary shape: reading
// must refuse or read as absent, never throw; writing back must not throw either.
#include <random>

#include <gtest/gtest.h>

#include "app/rcmodel/CAudioSelectorJSON.h"
#include "app/rcmodel/CBoxConfigInfo.h"
#include "app/rcmodel/CBoxPreviewInfo.h"
#include "app/rcmodel/CBoxSMEvent.h"
#include "app/rcmodel/CConfRoomInfo.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CPTZInfo.h"
#include "app/rcmodel/CRCCommandRespWrapper.h"
#include "app/rcmodel/CRCCommandWrapper.h"
#include "app/rcmodel/CRoleTypeSettingJSON.h"
#include "app/rcmodel/CUserLoginJSON.h"
#include "app/rcmodel/RCJSONText.h"

using nlohmann::json;

namespace {

// Random objects draw their keys from this fixed pool, because freely made-up names would almost
// never match a field that a record looks up.
const std::vector<std::string> kKeys = {
    "CommandID", "CommandData", "Rlt", "UserID", "UserName", "Index", "LoginType", "EnterType", "User", "Pwd",
    "ConfCode", "EnterpriseURL", "ConfMute", "TurnLimit", "ZoomRatio", "AudioType", "Param", "Layout",
    "PreviewList", "PreviewType", "IPConfig", "IP", "Resolution", "BVDevFlag", "SMEvent", "x"};

// Draws a kind and recurses for arrays and objects. Containers (kinds 7 and 8) can be drawn up to
// depth 3; from depth 4 the range ends at 6, so the recursion must stop at a scalar.
json randomValue(std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 6 : 8);
    switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2: return std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(rng);
    case 3: return std::uniform_int_distribution<std::uint64_t>()(rng);
    // The range goes far past what 64-bit integers hold (about 9.2e18), so many draws cannot be
    // read as an integer.
    case 4: return std::uniform_real_distribution<double>(-1e20, 1e20)(rng);
    case 5: return std::to_string(std::uniform_int_distribution<int>(-50, 50)(rng));
    // 0xC3 opens a two-byte UTF-8 sequence that is never completed here, so every non-empty draw
    // is invalid UTF-8.
    case 6: return std::string(std::uniform_int_distribution<int>(0, 3)(rng), '\xc3');
    case 7: {
        json array = json::array();
        for (int i = std::uniform_int_distribution<int>(0, 4)(rng); i > 0; --i) array.push_back(randomValue(rng, depth + 1));
        return array;
    }
    default: {
        json object = json::object();
        for (int i = std::uniform_int_distribution<int>(0, 6)(rng); i > 0; --i) {
            // A key drawn twice overwrites its earlier value, so an object may end up with fewer
            // members than the loop count.
            object[kKeys[std::uniform_int_distribution<std::size_t>(0, kKeys.size() - 1)(rng)]] =
                randomValue(rng, depth + 1);
        }
        return object;
    }
    }
}

// Builds new records on each call, so nothing read in one round carries over to the next. Within a
// round, layoutProto is both an entry of its own and the record handed to the 1009 wrapper.
std::vector<std::shared_ptr<PRCCommandData>> everyRecord() {
    auto layoutProto = std::make_shared<CBoxPreviewInfo>();
    return {std::make_shared<CUserLoginJSON>(),     std::make_shared<CConfUserInfo>(),
            std::make_shared<CConfRoomInfo>(),      std::make_shared<CRoleTypeSettingJSON>(),
            std::make_shared<CAudioSelectorJSON>(), std::make_shared<CPTZInfo>(),
            std::make_shared<CBoxConfigInfo>(),     std::make_shared<CIPConfigInfo>(),
            layoutProto,                            std::make_shared<CConfUserPreviewInfo>(),
            std::make_shared<CBoxSMEvent>(),
            std::make_shared<CRCCommandWrapper>(1000, RCCommandList{}, RCRecordClassOf<CConfUserInfo>()),
            std::make_shared<CRCCommandWrapper>(1009, PRCCommandDataPtr(layoutProto)),
            std::make_shared<CRCCommandWrapper>(1004, std::string()),
            std::make_shared<CRCCommandRespWrapper>(0, 1, std::int64_t{0})};
}

TEST(RandomShapesTest, WrongShapesNeverThrow) {
    // The fixed seed repeats the same inputs on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        const json input = randomValue(rng, 0);
        for (const auto& record : everyRecord()) {
            bool ok = false;
            EXPECT_NO_THROW(ok = record->deserializeFromDictionary(input)) << input.dump();
            // An object may be accepted or refused, depending on its members; a value of another
            // kind must be refused.
            if (!input.is_object()) {
                EXPECT_FALSE(ok) << input.dump();
            }
            // Writing back is tried after a refused read too, since a record must stay
            // serialisable whatever the read left in it.
            EXPECT_NO_THROW(rcjson::prettyText(record->serializeToDictionary())) << input.dump();
        }
        // The raw input also makes the trip to text and back, broken strings included; the result
        // is not compared.
        EXPECT_NO_THROW(rcjson::parseText(rcjson::prettyText(input)));
    }
}

}  // namespace
