/*
 * Checks how the box settings record keeps its device names, its flag bits and its network block
 * consistent with each other. The three devices share one flag number in which the camera is bit
 * 1, the microphone bit 2 and the speaker bit 4. The setters and the sync between two records
 * change those bits, while the dictionary tests cover how loosely values are read and how strictly
 * they are written. Each test builds its own records, so no order between tests matters.
 */
#include "app/rcmodel/CBoxConfigInfo.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(CBoxConfigInfoTest, ResolutionIndexValidityAndLabels) {
    for (const auto& [index, valid] :
         std::vector<std::pair<std::int32_t, bool>>{{-1, false}, {0, true}, {1, true}, {2, true}, {3, false}}) {
        EXPECT_EQ(CBoxConfigInfo::isValidResolution(index), valid) << index;
        // Text is present only for an index outside 0 to 2, where it is the placeholder "-"; a
        // valid index yields no text here.
        EXPECT_EQ(CBoxConfigInfo::getVideoString(index).has_value(), !valid) << index;
    }
    EXPECT_EQ(CBoxConfigInfo::getVideoString(7), std::optional<std::string>("-"));
}

// The bit is set only when a name and a true flag come together: 6 | 1 gives 7, while a missing
// name leaves 6. A false flag removes the bit, so 7 becomes 6, yet the name is stored regardless.
TEST(CBoxConfigInfoTest, SettingADeviceNameSetsItsOwnMakeBitOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> device;
        bool flag;
        std::int64_t before, after;
    };
    const std::vector<Case> cases = {
        {"name and flag", "cam", true, 6, 7},
        {"no name", std::nullopt, true, 6, 6},
        {"name without flag", "cam", false, 6, 6},
        {"clears", "cam", false, 7, 6},
    };
    for (const auto& c : cases) {
        CBoxConfigInfo config;
        config.setBVDevFlag(c.before);
        config.setCameraWithBVFlag(c.device, c.flag);
        EXPECT_EQ(config.BVDevFlag(), c.after) << c.name;
        EXPECT_EQ(config.Camera(), c.device) << c.name;
    }
    CBoxConfigInfo config;
    config.setAudioInputWithBVFlag("mic", true);
    config.setAudioOutputWithBVFlag("spk", true);
    // Microphone 2 plus speaker 4; the camera bit stays clear.
    EXPECT_EQ(config.BVDevFlag(), 6);
}

TEST(CBoxConfigInfoTest, SyncTakesOnlyMarkedDevices) {
    CBoxConfigInfo mine;
    mine.setCameraWithBVFlag("old cam", true);
    mine.setAudioOutputWithBVFlag("old spk", true);
    CBoxConfigInfo other;
    // Mark 2 selects the microphone alone, so the camera set below must not reach the target. The
    // target's flag goes from 5 (camera 1 plus speaker 4) to 7.
    other.setSyncMark(2);
    other.setAudioInput("new mic");
    other.setCamera("ignored");
    mine.syncBoxConfigInfo(other);
    EXPECT_EQ(mine.AudioInput(), std::optional<std::string>("new mic"));
    EXPECT_EQ(mine.Camera(), std::optional<std::string>("old cam"));
    EXPECT_EQ(mine.BVDevFlag(), 7);

    CBoxConfigInfo gone;
    gone.setSyncMark(1);  // camera carried, but absent: unplugged
    mine.syncBoxConfigInfo(gone);
    EXPECT_FALSE(mine.Camera().has_value());
    EXPECT_EQ(mine.BVDevFlag(), 6);
}

TEST(CBoxConfigInfoTest, ReadsConfigurationNeverFailingOnAnObject) {
    CBoxConfigInfo config;
    // Resolution is accepted as text, but SyncMark is not: "7" reads as 0. Flag 5 is 1 + 4, hence
    // camera and speaker without microphone. The network block lacks gateway, DNS and MAC, so it
    // is readable but not valid.
    const json input = {{"AppVersion", "2.1"},
                        {"ExpireDay", "30"},
                        {"Camera", "cam"},
                        {"Resolution", "2"},
                        {"BVDevFlag", 5},
                        {"SyncMark", "7"},
                        {"IPConfig", {{"IP", "10.0.0.2"}, {"Mark", "255.0.0.0"}}}};
    EXPECT_TRUE(config.deserializeFromDictionary(input));
    EXPECT_EQ(config.Resolution(), 2);
    EXPECT_TRUE(config.isBVCamera());
    EXPECT_FALSE(config.isBVAudioInput());
    EXPECT_TRUE(config.isBVAudioOutput());
    EXPECT_EQ(config.SyncMark(), 0);
    EXPECT_FALSE(config.AudioInput().has_value());
    ASSERT_TRUE(config.IPConfig());
    EXPECT_EQ(config.IPConfig()->IP(), std::optional<std::string>("10.0.0.2"));
    EXPECT_FALSE(config.IPConfig()->isValid());

    // An empty object still succeeds and resets the network block to one without values, rather
    // than keeping the previous address or dropping the block.
    EXPECT_TRUE(config.deserializeFromDictionary(json::object()));
    ASSERT_TRUE(config.IPConfig());
    EXPECT_FALSE(config.IPConfig()->IP().has_value());
    EXPECT_FALSE(config.deserializeFromDictionary(json(3)));
}

TEST(CBoxConfigInfoTest, WritesNumbersAsTextsAndStoresACopyOfTheNetwork) {
    auto ip = std::make_shared<CIPConfigInfo>();
    for (auto setter : {&CIPConfigInfo::setIP, &CIPConfigInfo::setMark, &CIPConfigInfo::setGateway,
                        &CIPConfigInfo::setDNS, &CIPConfigInfo::setMAC}) {
        ((*ip).*setter)("x");
    }
    CBoxConfigInfo config;
    config.setIPConfig(ip);
    ip->setIP("changed");
    EXPECT_EQ(config.IPConfig()->IP(), std::optional<std::string>("x"));
    config.setResolution(1);
    config.setBVDevFlag(4);
    config.setAppVersion("1.0");
    EXPECT_EQ(config.serializeToDictionary(),
              json({{"AppVersion", "1.0"},
                    {"IPConfig", {{"IP", "x"}, {"Mark", "x"}, {"Gateway", "x"}, {"DNS", "x"}, {"MAC", "x"}}},
                    {"Resolution", "1"},
                    {"BVDevFlag", "4"},
                    {"SyncMark", "0"}}));
    // One empty field makes the whole network block invalid, and an invalid block is written as an
    // empty object, not as a partial one.
    ip->setDNS("");
    EXPECT_FALSE(ip->isValid());
    EXPECT_EQ(ip->serializeToDictionary(), json::object());
}

}  // namespace
