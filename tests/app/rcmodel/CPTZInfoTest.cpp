/*
 * Checks that CPTZInfo reads its flag from text or number but its zoom from a JSON number only,
 * and writes both as decimal texts.
 */
#include "app/rcmodel/CPTZInfo.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(CPTZInfoTest, TurnLimitReadsFromTextOrNumber) {
    struct Case {
        json input;
        std::int64_t zoom;
        bool limit;
    };
    // In the second row the text "3" leaves the zoom at 0, while TurnLimit 2 still reads as true.
    const std::vector<Case> cases = {
        {{{"ZoomRatio", 3}, {"TurnLimit", "1"}}, 3, true},
        {{{"ZoomRatio", "3"}, {"TurnLimit", 2}}, 0, true},
        {{{"TurnLimit", "0"}}, 0, false},
    };
    for (const auto& c : cases) {
        CPTZInfo ptz;
        EXPECT_TRUE(ptz.deserializeFromDictionary(c.input));
        EXPECT_EQ(ptz.ZoomRatio(), c.zoom) << c.input.dump();
        EXPECT_EQ(ptz.TurnLimit(), c.limit) << c.input.dump();
    }
    CPTZInfo ptz;
    ptz.setZoomRatio(12);
    ptz.setTurnLimit(true);
    EXPECT_EQ(ptz.serializeToDictionary(), json({{"ZoomRatio", "12"}, {"TurnLimit", "1"}}));
    EXPECT_FALSE(ptz.deserializeFromDictionary(json::array()));
}

}  // namespace
