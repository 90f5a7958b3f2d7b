/*
 * Interprets the audio status number and the share mask, and converts the attendee to and from
 * JSON. A record without a name is written as an empty object and read back as invalid.
 */
#include "app/rcmodel/CConfUserInfo.h"

#include "app/rcmodel/RCJSONFields.h"

CConfUserInfo::CConfUserInfo() {
    updateVideoShareStatus(false);
    updateDesktopShareStatus(false);
}

void CConfUserInfo::updateVideoShareStatus(bool shared) {
    // Changes one bit: from 3 (video and desktop), false leaves 2. The enum's 64-bit base makes
    // the complement 64 bits wide, so higher bits survive.
    m_lMediaShareStatus = shared ? (m_lMediaShareStatus | kShareVideo) : (m_lMediaShareStatus & ~kShareVideo);
}

void CConfUserInfo::updateDesktopShareStatus(bool shared) {
    m_lMediaShareStatus =
        shared ? (m_lMediaShareStatus | kShareDesktop) : (m_lMediaShareStatus & ~kShareDesktop);
}

// A muted attendee still counts as open, and so does a status outside the named values.
bool CConfUserInfo::isAudioOpen() const { return m_lAudioStatus != kAudioClosed; }

bool CConfUserInfo::isAudioMute() const {
    return m_lAudioStatus == kAudioVOIPMute || m_lAudioStatus == kAudioVOIPMuteByLeader ||
           m_lAudioStatus == kAudioPSTNMute || m_lAudioStatus == kAudioPSTNMuteByLeader;
}

bool CConfUserInfo::isAudioVOIP() const {
    // A range test over 1 to 3, as the PSTN test is over 4 to 6; both rely on the enum keeping
    // each group contiguous.
    return m_lAudioStatus >= kAudioVOIP && m_lAudioStatus <= kAudioVOIPMuteByLeader;
}

bool CConfUserInfo::isAudioPSTN() const {
    return m_lAudioStatus >= kAudioPSTN && m_lAudioStatus <= kAudioPSTNMuteByLeader;
}

bool CConfUserInfo::isAudioMuteByLeader() const {
    return m_lAudioStatus == kAudioVOIPMuteByLeader || m_lAudioStatus == kAudioPSTNMuteByLeader;
}

nlohmann::json CConfUserInfo::serializeToDictionary() const {
    nlohmann::json dictionary = nlohmann::json::object();
    // Must come before the name is dereferenced below.
    if (!isValid()) {
        return dictionary;
    }
    dictionary["Index"] = rcjson::writeInt32(m_iIndex);
    dictionary["UserID"] = rcjson::writeInt64(m_lUserID);
    dictionary["UserType"] = rcjson::writeInt64(m_lUserType);
    dictionary["UserClientType"] = rcjson::writeInt64(m_lUserClientType);
    dictionary["UserRole"] = rcjson::writeInt64(m_lUserRole);
    dictionary["AudioStatus"] = rcjson::writeInt64(m_lAudioStatus);
    dictionary["MediaShareStatus"] = rcjson::writeInt64(m_lMediaShareStatus);
    dictionary["UserName"] = *m_pclUserName;
    return dictionary;
}

bool CConfUserInfo::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    m_iIndex = rcjson::readInt32(dictionary, "Index");
    m_lUserID = rcjson::readInt64(dictionary, "UserID");
    m_lUserType = rcjson::readInt64(dictionary, "UserType");
    m_lUserClientType = rcjson::readInt64(dictionary, "UserClientType");
    m_lUserRole = rcjson::readInt64(dictionary, "UserRole");
    m_lAudioStatus = rcjson::readInt64(dictionary, "AudioStatus");
    setMediaShareStatus(rcjson::readInt64(dictionary, "MediaShareStatus"));
    m_pclUserName = rcjson::readText(dictionary, "UserName");
    // False when the name is missing, though the fields above have by then been overwritten.
    return isValid();
}
