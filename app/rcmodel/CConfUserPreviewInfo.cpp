/*
 * Compares layout entries by content and converts them to and from JSON.
 */
#include "app/rcmodel/CConfUserPreviewInfo.h"

#include "app/rcmodel/RCJSONFields.h"

bool CConfUserPreviewInfo::isEqual(const PRCCommandData* other) const {
    if (other == this) {
        return true;
    }
    // Yields null for a null pointer or an unrelated type, so both compare as unequal.
    const auto* entry = dynamic_cast<const CConfUserPreviewInfo*>(other);
    return entry != nullptr && entry->m_lUserID == m_lUserID && entry->m_lPreviewType == m_lPreviewType;
}

nlohmann::json CConfUserPreviewInfo::serializeToDictionary() const {
    return {{"UserID", rcjson::writeInt64(m_lUserID)}, {"PreviewType", rcjson::writeInt64(m_lPreviewType)}};
}

bool CConfUserPreviewInfo::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    m_lUserID = rcjson::readInt64(dictionary, "UserID");
    m_lPreviewType = rcjson::readInt64(dictionary, "PreviewType");
    // Success means only that the input was an object; the values themselves are not checked.
    return true;
}
