/*
 * Checks when an audio selection counts as valid, what it writes as JSON and how it reads an
 * answer. Writing depends on validity, and the two directions differ in form: numbers are written
 * as strings but read as numbers.
 */
#include "app/rcmodel/CAudioSelectorJSON.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(CAudioSelectorJSONTest, ValidityAndWrittenMembers) {
    struct Case {
        const char* name;
        std::int64_t userID, audioType;
        // nullopt and "" differ: for audio type 0 the first leaves Param out, the second writes it
        // empty.
        std::optional<std::string> param;
        bool valid;
        json written;
    };
    // Type 1 needs a non-empty number, type 0 accepts any text or none, and user 0 is invalid. An
    // invalid selector writes an empty object, not a partial one.
    const std::vector<Case> cases = {
        {"phone line with number", 5, 1, "0105551234", true,
         {{"UserID", "5"}, {"AudioType", "1"}, {"AudioStatus", "0"}, {"Param", "0105551234"}}},
        {"phone line with empty number", 5, 1, "", false, json::object()},
        {"phone line without number", 5, 1, std::nullopt, false, json::object()},
        {"network voice with empty text", 5, 0, "", true,
         {{"UserID", "5"}, {"AudioType", "0"}, {"AudioStatus", "0"}, {"Param", ""}}},
        {"network voice without text leaves it out", 5, 0, std::nullopt, true,
         {{"UserID", "5"}, {"AudioType", "0"}, {"AudioStatus", "0"}}},
        {"no user", 0, 0, "", false, json::object()},
    };
    for (const auto& c : cases) {
        const CAudioSelectorJSON selector(c.userID, c.audioType, c.param);
        EXPECT_EQ(selector.isValid(), c.valid) << c.name;
        EXPECT_EQ(selector.serializeToDictionary(), c.written) << c.name;
    }
}

TEST(CAudioSelectorJSONTest, ExtendedValidityBoundsAudioStatus) {
    // The accepted range is 0 to 6 inclusive, tested on both sides of each end.
    for (const auto& [status, ok] : std::vector<std::pair<std::int64_t, bool>>{{-1, false}, {0, true}, {6, true}, {7, false}}) {
        CAudioSelectorJSON selector(3, 0, "");
        selector.setAudioStatus(status);
        EXPECT_EQ(selector.isValidEx(), ok) << status;
    }
    CAudioSelectorJSON invalid;
    EXPECT_FALSE(invalid.isValidEx());
}

TEST(CAudioSelectorJSONTest, ReadsAnswer) {
    CAudioSelectorJSON selector;
    EXPECT_TRUE(selector.deserializeFromDictionary({{"UserID", 9}, {"AudioType", 1}, {"AudioStatus", 4}, {"Param", "1"}}));
    EXPECT_EQ(selector.AudioStatus(), 4);
    // Here UserID is a string and two members are missing. The failed read resets UserID to 0
    // instead of keeping the 9 read before.
    EXPECT_FALSE(selector.deserializeFromDictionary({{"UserID", "9"}, {"AudioType", 0}}));
    EXPECT_EQ(selector.UserID(), 0);
}

}  // namespace
