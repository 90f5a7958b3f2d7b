/*
 * Holds the configuration as plain fields with accessors, plus bit tests over two masks that share
 * the DeviceBits values. BVDevFlag says which devices are of the box family's own make, while
 * SyncMark says which names syncBoxConfigInfo takes from this record. The plain name setters leave
 * both masks alone, so code that changes a device and its make together needs the WithBVFlag
 * setters.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/rcmodel/CIPConfigInfo.h"
#include "app/rcmodel/PRCCommandData.h"

// The box's configuration: software version, service period, network, devices and resolution.
class CBoxConfigInfo : public PRCCommandData {
public:
    using Text = std::optional<std::string>;
    // Bit values of BVDevFlag (devices of the box family's own make) and SyncMark (names carried).
    enum DeviceBits : std::int64_t { kDevCamera = 1, kDevAudioInput = 2, kDevAudioOutput = 4 };

    // Nullopt means the text is not known, which differs from an empty text; the other text fields
    // follow the same rule.
    const Text& AppVersion() const { return m_pclAppVersion; }
    void setAppVersion(Text value) { m_pclAppVersion = std::move(value); }
    const Text& ExpireDay() const { return m_pclExpireDay; }
    void setExpireDay(Text value) { m_pclExpireDay = std::move(value); }
    // Hands out the stored record itself, unlike the setter, which copies: a change made through
    // this pointer changes the configuration. Null until a record is set or read from JSON.
    const std::shared_ptr<CIPConfigInfo>& IPConfig() const { return m_pclIPConfig; }
    // Stores a copy, so the caller's record stays its own.
    void setIPConfig(const std::shared_ptr<CIPConfigInfo>& value) {
        // Null is accepted and removes the stored record.
        m_pclIPConfig = value ? value->copy() : nullptr;
    }
    const Text& Camera() const { return m_pclCamera; }
    // Changes the name alone; the camera bit in BVDevFlag keeps its old value, which may describe
    // the previous device.
    void setCamera(Text value) { m_pclCamera = std::move(value); }
    const Text& AudioInput() const { return m_pclAudioInput; }
    void setAudioInput(Text value) { m_pclAudioInput = std::move(value); }
    const Text& AudioOutput() const { return m_pclAudioOutput; }
    void setAudioOutput(Text value) { m_pclAudioOutput = std::move(value); }
    std::int32_t Resolution() const { return m_iResolution; }
    void setResolution(std::int32_t value) { m_iResolution = value; }
    std::int64_t BVDevFlag() const { return m_lBVDevFlag; }
    // Replaces the whole mask, whereas the WithBVFlag setters change one bit.
    void setBVDevFlag(std::int64_t value) { m_lBVDevFlag = value; }
    std::int64_t SyncMark() const { return m_lSyncMark; }
    void setSyncMark(std::int64_t value) { m_lSyncMark = value; }

    // The cast folds the lower bound into one comparison: -1 becomes 4294967295 and fails, while
    // 0, 1 and 2 pass.
    static bool isValidResolution(std::int32_t resolution) { return static_cast<std::uint32_t>(resolution) < 3; }
    static std::int32_t getVideoWidth(std::int32_t resolution);
    static std::int32_t getVideoHeight(std::int32_t resolution);
    static std::optional<std::string> getVideoString(std::int32_t resolution);

    // The static forms test a mask the caller holds without needing a record; the member forms
    // below pass this record's own mask to them.
    static bool isBVCamera(std::int64_t flag) { return (flag & kDevCamera) != 0; }
    static bool isBVAudioInput(std::int64_t flag) { return (flag & kDevAudioInput) != 0; }
    static bool isBVAudioOutput(std::int64_t flag) { return (flag & kDevAudioOutput) != 0; }
    // Same bit values as the own-make tests but meant for a SyncMark; passing the wrong mask
    // compiles and gives a wrong answer.
    static bool isSyncCamera(std::int64_t mark) { return (mark & kDevCamera) != 0; }
    static bool isSyncAudioInput(std::int64_t mark) { return (mark & kDevAudioInput) != 0; }
    static bool isSyncAudioOutput(std::int64_t mark) { return (mark & kDevAudioOutput) != 0; }

    bool isBVCamera() const { return isBVCamera(m_lBVDevFlag); }
    bool isBVAudioInput() const { return isBVAudioInput(m_lBVDevFlag); }
    bool isBVAudioOutput() const { return isBVAudioOutput(m_lBVDevFlag); }
    bool isSyncCamera() const { return isSyncCamera(m_lSyncMark); }
    bool isSyncAudioInput() const { return isSyncAudioInput(m_lSyncMark); }
    bool isSyncAudioOutput() const { return isSyncAudioOutput(m_lSyncMark); }

    void setCameraWithBVFlag(Text name, bool ownMake);
    void setAudioInputWithBVFlag(Text name, bool ownMake);
    void setAudioOutputWithBVFlag(Text name, bool ownMake);
    // Takes the device names the other record marks as carried.
    void syncBoxConfigInfo(const CBoxConfigInfo& other);

    // Absent texts are left out; an absent network record writes an empty object.
    nlohmann::json serializeToDictionary() const override;
    // False only for JSON that is not an object; missing members do not make the read fail.
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    // Expects a DeviceBits value and works on BVDevFlag only, not on SyncMark.
    void setDeviceBit(std::int64_t bit, bool set);

    Text m_pclAppVersion;
    Text m_pclExpireDay;
    // May be null, so readers of IPConfig() have to check it.
    std::shared_ptr<CIPConfigInfo> m_pclIPConfig;
    Text m_pclCamera;
    Text m_pclAudioInput;
    Text m_pclAudioOutput;
    std::int32_t m_iResolution = 0;
    std::int64_t m_lBVDevFlag = 0;
    // With 0 here, syncBoxConfigInfo on another record takes nothing from this one.
    std::int64_t m_lSyncMark = 0;
};
