/*
 * Stores the numbers reported for an attendee and answers questions about them. Client type and
 * audio status are single values compared for equality or range, while role and media share are
 * bit masks in which several answers can be true at once. The setters check nothing, so validity
 * is a separate question answered by isValid() and isValidEx().
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/rcmodel/PRCCommandData.h"

// One attendee of the conference as the box reports it.
class CConfUserInfo : public PRCCommandData {
public:
    enum ClientType : std::int64_t { kClientPC = 2, kClientPhone = 6, kClientBox = 14 };
    // Bits that combine: a role of 6 is speaker and master, and isCommonUser() is then false
    // because bit 1 is not set.
    enum RoleBits : std::int64_t { kRoleCommon = 1, kRoleSpeaker = 2, kRoleMaster = 4 };
    // The order carries meaning: isAudioVOIP() and isAudioPSTN() test ranges, so a new value
    // placed inside a group changes their answers.
    enum AudioStatusValue : std::int64_t {
        kAudioClosed = 0,
        kAudioVOIP = 1,
        kAudioVOIPMute = 2,
        kAudioVOIPMuteByLeader = 3,
        kAudioPSTN = 4,
        kAudioPSTNMute = 5,
        kAudioPSTNMuteByLeader = 6,
    };
    enum MediaShareBits : std::int64_t { kShareVideo = 1, kShareDesktop = 2 };

    CConfUserInfo();

    std::int32_t Index() const { return m_iIndex; }
    void setIndex(std::int32_t value) { m_iIndex = value; }
    std::int64_t UserID() const { return m_lUserID; }
    void setUserID(std::int64_t value) { m_lUserID = value; }
    std::int64_t UserType() const { return m_lUserType; }
    void setUserType(std::int64_t value) { m_lUserType = value; }
    std::int64_t UserClientType() const { return m_lUserClientType; }
    void setUserClientType(std::int64_t value) { m_lUserClientType = value; }
    std::int64_t UserRole() const { return m_lUserRole; }
    // Replaces the whole mask; to add a role, combine it with the present value first.
    void setUserRole(std::int64_t value) { m_lUserRole = value; }
    std::int64_t AudioStatus() const { return m_lAudioStatus; }
    void setAudioStatus(std::int64_t value) { m_lAudioStatus = value; }
    std::int64_t MediaShareStatus() const { return m_lMediaShareStatus; }
    // Overwrites both share bits at once; the two update methods below change one and keep the
    // other.
    void setMediaShareStatus(std::int64_t value) { m_lMediaShareStatus = value; }
    const std::optional<std::string>& UserName() const { return m_pclUserName; }
    void setUserName(std::optional<std::string> value) { m_pclUserName = std::move(value); }

    void updateVideoShareStatus(bool shared);
    void updateDesktopShareStatus(bool shared);

    // The name's presence (an empty name counts) makes the record valid.
    bool isValid() const { return m_pclUserName.has_value(); }
    // Valid and naming a real attendee: only such a record may key an attendee table.
    bool isValidEx() const { return isValid() && m_lUserID > 0; }

    bool isAudioOpen() const;
    // True for both kinds of mute, the attendee's own and the leader's; isAudioMuteByLeader()
    // singles out the latter.
    bool isAudioMute() const;
    bool isAudioVOIP() const;
    bool isAudioPSTN() const;
    bool isAudioMuteByLeader() const;
    bool isPCClient() const { return m_lUserClientType == kClientPC; }
    bool isPhoneClient() const { return m_lUserClientType == kClientPhone; }
    bool isBoxClient() const { return m_lUserClientType == kClientBox; }
    bool isCommonUser() const { return (m_lUserRole & kRoleCommon) != 0; }
    bool isSpeaker() const { return (m_lUserRole & kRoleSpeaker) != 0; }
    bool isMaster() const { return (m_lUserRole & kRoleMaster) != 0; }
    bool isVideoShare() const { return (m_lMediaShareStatus & kShareVideo) != 0; }
    bool isDesktopShare() const { return (m_lMediaShareStatus & kShareDesktop) != 0; }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int32_t m_iIndex = 0;
    std::int64_t m_lUserID = 0;
    std::int64_t m_lUserType = 0;
    // A new record starts as a PC client with the common role and closed audio.
    std::int64_t m_lUserClientType = kClientPC;
    std::int64_t m_lUserRole = kRoleCommon;
    std::int64_t m_lAudioStatus = kAudioClosed;
    std::int64_t m_lMediaShareStatus = 0;
    // Nullopt at first, so a new record is invalid until a name is set or read.
    std::optional<std::string> m_pclUserName;
};
