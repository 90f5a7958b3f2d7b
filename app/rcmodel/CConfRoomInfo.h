/*
 * Holds the conference-wide mute flag, which can be copied from another record or reset to
 * unmuted.
 */
#pragma once

#include "app/rcmodel/PRCCommandData.h"

// The room's state: whether the whole conference is muted.
class CConfRoomInfo : public PRCCommandData {
public:
    explicit CConfRoomInfo(bool confMute = false) : m_bConfMute(confMute) {}

    bool ConfMute() const { return m_bConfMute; }
    void setConfMute(bool value) { m_bConfMute = value; }

    // A null record means no news: the flag keeps its value.
    void updateConfRoomInfo(const CConfRoomInfo* other) {
        if (other != nullptr) {
            m_bConfMute = other->m_bConfMute;
        }
    }
    void clear() { m_bConfMute = false; }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    bool m_bConfMute = false;
};
