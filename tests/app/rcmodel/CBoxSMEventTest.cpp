/*
 * Checks that an event number and its optional payload survive reading and writing, the payload
 * being kept as raw JSON of whatever shape arrives.
 */
#include "app/rcmodel/CBoxSMEvent.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(CBoxSMEventTest, ParamIsCarriedUnchanged) {
    EXPECT_EQ(CBoxSMEvent(7).serializeToDictionary(), json({{"SMEvent", "7"}}));

    // A Param holding null still counts as present and is written back, unlike a missing key.
    const std::vector<json> params = {{{"dev", "usb"}, {"n", 2}}, json::array({1, "a"}), nullptr, "text"};
    for (const auto& param : params) {
        CBoxSMEvent event;
        EXPECT_TRUE(event.deserializeFromDictionary({{"SMEvent", 1}, {"Param", param}}));
        EXPECT_EQ(event.SMEvent(), 1);
        ASSERT_TRUE(event.Param().has_value());
        EXPECT_EQ(*event.Param(), param);
        EXPECT_EQ(event.serializeToDictionary(), json({{"SMEvent", "1"}, {"Param", param}}));
    }
    CBoxSMEvent event;
    EXPECT_TRUE(event.deserializeFromDictionary({{"SMEvent", "2"}}));
    // Text reads as 0 here, although the number is written as text.
    EXPECT_EQ(event.SMEvent(), 0);
    EXPECT_FALSE(event.Param().has_value());
}

}  // namespace
