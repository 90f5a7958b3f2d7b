/*
 * Fixes the exact texts the camera wrapper produces for zooming, panning and tilting, and the
 * limits it puts on a stored zoom step. The tests work on wrapper objects of their own, not on the
 * shared instance, so a step stored in one test cannot show up in another. Tables pair each input
 * with its expected result, and the input is printed on a mismatch.
 */
#include "app/box/services/CCameraCtrlCmdWrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Steps outside 1 to 10 take the text of the nearest limit: -3 and 0 give the same as 1, while 11
// and 1 << 30 give the same as 10. The comparison is exact, down to the single lower-case digit in
// the text for step 4.
TEST(CCameraCtrlCmdWrapperTest, DirectZoomTextsForEveryStepWithLimits) {
    const CCameraCtrlCmdWrapper camera;
    const std::vector<std::pair<int, const char*>> cases = {
        {-3, "8101044700000000FF"}, {0, "8101044700000000FF"},  {1, "8101044700000000FF"},
        {2, "8101044700070904FF"},  {3, "8101044701000208FF"},  {4, "810104470105070eFF"},
        {5, "81010447010b0306FF"},  {6, "8101044702000206FF"},  {7, "8101044702060408FF"},
        {8, "81010447020d0700FF"},  {9, "8101044703070504FF"},  {10, "8101044704000000FF"},
        {11, "8101044704000000FF"}, {1 << 30, "8101044704000000FF"},
    };
    for (const auto& [step, text] : cases) {
        EXPECT_EQ(camera.getCmd_ZoomTo(step), text) << step;
    }
}

// Direction names match only in their exact spelling; another case or an empty name gives no
// command at all instead of a default movement.
TEST(CCameraCtrlCmdWrapperTest, PadDirectionsMapToPanTiltDrives) {
    const CCameraCtrlCmdWrapper camera;
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"turn_top", "81 01 06 01 18 03 03 01 FF"},
        {"turn_bottom", "81 01 06 01 18 03 03 02 FF"},
        {"turn_right", "81 01 06 01 05 17 01 03 FF"},
        {"turn_left", "81 01 06 01 05 17 02 03 FF"},
        {"Turn_Top", std::nullopt},
        {"TURN_LEFT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [direction, text] : cases) {
        EXPECT_EQ(camera.getCmd_TurnStr(direction), text) << direction;
    }
    const std::vector<std::pair<std::string, const char*>> singles = {
        {camera.getCmd_Stop(), "81 01 06 01 18 18 03 03 FF"}, {camera.getCmd_ZoomIn(), "81 01 04 07 34 FF"},
        {camera.getCmd_ZoomOut(), "81 01 04 07 24 FF"},       {camera.getCmd_StopZoom(), "81 01 04 07 00 FF"},
        {camera.getCmd_Reset(), "81 01 06 04 FF"},
    };
    for (const auto& [actual, expected] : singles) {
        EXPECT_EQ(actual, expected);
    }
}

// The setter clamps what it stores: 15 becomes 10, and -3 becomes 1. The 0 read before the first
// store lies outside that range, so it can be told apart from a stored step.
TEST(CCameraCtrlCmdWrapperTest, ZoomStepIsStoredWithinOneToTen) {
    CCameraCtrlCmdWrapper camera;
    EXPECT_EQ(camera.getM_CurrentZoomRatio(), 0) << "unset until the first store";
    const std::vector<std::pair<int, int>> cases = {{15, 10}, {0, 1}, {-3, 1}, {7, 7}, {10, 10}, {1, 1}};
    for (const auto& [given, stored] : cases) {
        camera.setM_CurrentZoomRatio(given);
        EXPECT_EQ(camera.getM_CurrentZoomRatio(), stored) << given;
    }
    camera.setCurrentZoomRatio(42);
    EXPECT_EQ(camera.currentZoomRatio(), 42) << "the plain property has no limits";
}

}  // namespace
