/*
 * Keeps the own-make bits in step with the device names, merges names from another record, and
 * turns the record into JSON and back. The setters ending in WithBVFlag go through setDeviceBit,
 * and syncBoxConfigInfo goes through those setters, so a merged name and its bit change together.
 */
#include "app/rcmodel/CBoxConfigInfo.h"

#include "app/rcmodel/RCJSONFields.h"

// The box settings screens show resolutions with texts of their own; only an
// index outside the known ones has a label here.
std::int32_t CBoxConfigInfo::getVideoWidth(std::int32_t) { return 0; }
std::int32_t CBoxConfigInfo::getVideoHeight(std::int32_t) { return 0; }
// Resolutions 0, 1 and 2 give nullopt, so the caller must bring its own text for them; 3 or -1
// gives "-".
std::optional<std::string> CBoxConfigInfo::getVideoString(std::int32_t resolution) {
    return isValidResolution(resolution) ? std::nullopt : std::optional<std::string>("-");
}

// Touches the given bit and leaves the others alone: with the flag at 5, clearing kDevCamera gives
// 4, and setting kDevAudioInput gives 7.
void CBoxConfigInfo::setDeviceBit(std::int64_t bit, bool set) {
    m_lBVDevFlag = set ? (m_lBVDevFlag | bit) : (m_lBVDevFlag & ~bit);
}

void CBoxConfigInfo::setCameraWithBVFlag(Text name, bool ownMake) {
    // An absent name clears the bit even when ownMake is true, so the flag cannot mark a device
    // that has no name.
    setDeviceBit(kDevCamera, name.has_value() && ownMake);
    m_pclCamera = std::move(name);
}

void CBoxConfigInfo::setAudioInputWithBVFlag(Text name, bool ownMake) {
    setDeviceBit(kDevAudioInput, name.has_value() && ownMake);
    m_pclAudioInput = std::move(name);
}

void CBoxConfigInfo::setAudioOutputWithBVFlag(Text name, bool ownMake) {
    setDeviceBit(kDevAudioOutput, name.has_value() && ownMake);
    m_pclAudioOutput = std::move(name);
}

void CBoxConfigInfo::syncBoxConfigInfo(const CBoxConfigInfo& other) {
    // The other record's SyncMark decides what is taken: a mark of 5 (1 + 4) takes camera and
    // audio output and leaves the audio input as it was. A marked name that is absent there erases
    // the name and the bit here. The other record's BVDevFlag is not consulted.
    if (other.isSyncCamera()) {
        setCameraWithBVFlag(other.m_pclCamera, true);
    }
    if (other.isSyncAudioInput()) {
        setAudioInputWithBVFlag(other.m_pclAudioInput, true);
    }
    if (other.isSyncAudioOutput()) {
        setAudioOutputWithBVFlag(other.m_pclAudioOutput, true);
    }
}

nlohmann::json CBoxConfigInfo::serializeToDictionary() const {
    nlohmann::json dictionary = nlohmann::json::object();
    rcjson::writeText(dictionary, "AppVersion", m_pclAppVersion);
    rcjson::writeText(dictionary, "ExpireDay", m_pclExpireDay);
    rcjson::writeText(dictionary, "Camera", m_pclCamera);
    rcjson::writeText(dictionary, "AudioInput", m_pclAudioInput);
    rcjson::writeText(dictionary, "AudioOutput", m_pclAudioOutput);
    dictionary["IPConfig"] = m_pclIPConfig ? m_pclIPConfig->serializeToDictionary() : nlohmann::json::object();
    dictionary["Resolution"] = rcjson::writeInt32(m_iResolution);
    dictionary["BVDevFlag"] = rcjson::writeInt64(m_lBVDevFlag);
    dictionary["SyncMark"] = rcjson::writeInt64(m_lSyncMark);
    return dictionary;
}

bool CBoxConfigInfo::deserializeFromDictionary(const nlohmann::json& dictionary) {
    // Rejected before a field is touched, so the record keeps its earlier content.
    if (!dictionary.is_object()) {
        return false;
    }
    m_pclAppVersion = rcjson::readText(dictionary, "AppVersion");
    m_pclExpireDay = rcjson::readText(dictionary, "ExpireDay");
    m_pclCamera = rcjson::readText(dictionary, "Camera");
    m_pclAudioInput = rcjson::readText(dictionary, "AudioInput");
    m_pclAudioOutput = rcjson::readText(dictionary, "AudioOutput");
    m_iResolution = rcjson::readInt32(dictionary, "Resolution");
    m_lBVDevFlag = rcjson::readInt64(dictionary, "BVDevFlag");
    m_lSyncMark = rcjson::readInt64(dictionary, "SyncMark");
    // A fresh record replaces the old one even when IPConfig is missing, so the pointer is not
    // null after a successful read, and a holder of the earlier pointer keeps the earlier data.
    m_pclIPConfig = std::make_shared<CIPConfigInfo>();
    if (const auto it = dictionary.find("IPConfig"); it != dictionary.end()) {
        m_pclIPConfig->deserializeFromDictionary(*it);  // a partial network record is simply not valid
    }
    return true;
}
