/*
 * Checks the one-flag room record: how the mute flag is read and written, how it is copied from
 * another record, and how it is cleared.
 */
#include "app/rcmodel/CConfRoomInfo.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(CConfRoomInfoTest, MuteFlagTravelsAsZeroOrOne) {
    EXPECT_EQ(CConfRoomInfo(true).serializeToDictionary(), json({{"ConfMute", "1"}}));
    EXPECT_EQ(CConfRoomInfo().serializeToDictionary(), json({{"ConfMute", "0"}}));

    // A non-zero number such as 2 mutes and so does the text "1", but a JSON true does not; a
    // missing key reads as unmuted.
    const std::vector<std::pair<json, bool>> cases = {
        {{{"ConfMute", "1"}}, true}, {{{"ConfMute", 2}}, true}, {{{"ConfMute", "0"}}, false},
        {json::object(), false},     {{{"ConfMute", true}}, false},
    };
    for (const auto& [input, muted] : cases) {
        // Starting from the opposite value proves that reading overwrites the flag even when the
        // key is absent.
        CConfRoomInfo room(!muted);
        EXPECT_TRUE(room.deserializeFromDictionary(input)) << input.dump();
        EXPECT_EQ(room.ConfMute(), muted) << input.dump();
    }
}

TEST(CConfRoomInfoTest, UpdateCopiesOnlyFromAPresentRecordAndClearUnmutes) {
    CConfRoomInfo room;
    const CConfRoomInfo muted(true);
    room.updateConfRoomInfo(&muted);
    EXPECT_TRUE(room.ConfMute());
    room.updateConfRoomInfo(nullptr);
    EXPECT_TRUE(room.ConfMute());
    room.clear();
    EXPECT_FALSE(room.ConfMute());
}

}  // namespace
