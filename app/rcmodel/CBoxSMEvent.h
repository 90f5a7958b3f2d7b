/*
 * Carries an event number and an optional JSON argument that this class does not interpret; a
 * receiver has to choose its reading of the argument by the event.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "app/rcmodel/PRCCommandData.h"

// A device event of the box with its argument carried unchanged.
class CBoxSMEvent : public PRCCommandData {
public:
    // Names for known codes only: the field is a plain integer, so other numbers pass through
    // unchanged.
    enum EventCode : std::int64_t {
        kCameraPlugged = 1,
        kCameraUnplugged = 2,
        kMicrophoneTest = 6,
        kAudioDevicePlugged = 7,
        kAudioDeviceUnplugged = 8,
    };

    explicit CBoxSMEvent(std::int32_t smEvent = 0) : m_lSMEvent(smEvent) {}

    std::int64_t SMEvent() const { return m_lSMEvent; }
    void setSMEvent(std::int64_t value) { m_lSMEvent = value; }
    const std::optional<nlohmann::json>& Param() const { return m_idParam; }
    void setParam(std::optional<nlohmann::json> value) { m_idParam = std::move(value); }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int64_t m_lSMEvent = 0;
    std::optional<nlohmann::json> m_idParam;
};
