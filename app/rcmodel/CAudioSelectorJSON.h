#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/rcmodel/PRCCommandData.h"

// The choice of audio: network voice, or a telephone line dialled by the box.
class CAudioSelectorJSON : public PRCCommandData {
public:
    enum AudioTypeValue : std::int64_t { kAudioTypeVOIP = 0, kAudioTypePSTN = 1 };

    explicit CAudioSelectorJSON(std::int64_t userID = 0, std::int64_t audioType = kAudioTypeVOIP,
                                std::optional<std::string> param = std::nullopt)
        : m_lUserID(userID), m_lAudioType(audioType), m_pclParam(std::move(param)) {}

    std::int64_t UserID() const { return m_lUserID; }
    void setUserID(std::int64_t value) { m_lUserID = value; }
    std::int64_t AudioType() const { return m_lAudioType; }
    void setAudioType(std::int64_t value) { m_lAudioType = value; }
    std::int64_t AudioStatus() const { return m_lAudioStatus; }
    void setAudioStatus(std::int64_t value) { m_lAudioStatus = value; }
    // The telephone number for a telephone line; the empty text for network voice.
    const std::optional<std::string>& Param() const { return m_pclParam; }
    void setParam(std::optional<std::string> value) { m_pclParam = std::move(value); }

    bool isValid() const;
    bool isValidEx() const { return isValid() && m_lAudioStatus >= 0 && m_lAudioStatus < 7; }

    // An absent Param is left out, so absent and empty stay apart.
    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int64_t m_lUserID = 0;
    std::int64_t m_lAudioType = kAudioTypeVOIP;
    std::int64_t m_lAudioStatus = 0;
    std::optional<std::string> m_pclParam;
};
