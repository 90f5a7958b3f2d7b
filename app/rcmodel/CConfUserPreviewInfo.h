#pragma once

#include <cstdint>
#include <memory>

#include "app/rcmodel/PRCCommandData.h"

// One entry of the television layout: which attendee and what of them is shown.
class CConfUserPreviewInfo : public PRCCommandData {
public:
    enum PreviewTypeValue : std::int64_t { CNFPT_NONE = 0, CNFPT_VIDEO = 1, CNFPT_DESKTOP = 2 };

    explicit CConfUserPreviewInfo(std::int64_t userID = 0, std::int64_t previewType = CNFPT_NONE)
        : m_lUserID(userID), m_lPreviewType(previewType) {}

    std::int64_t UserID() const { return m_lUserID; }
    void setUserID(std::int64_t value) { m_lUserID = value; }
    std::int64_t PreviewType() const { return m_lPreviewType; }
    void setPreviewType(std::int64_t value) { m_lPreviewType = value; }

    // Same object, or an entry (of this type or derived) with the same user and preview type.
    bool isEqual(const PRCCommandData* other) const;
    std::shared_ptr<CConfUserPreviewInfo> copy() const { return std::make_shared<CConfUserPreviewInfo>(*this); }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int64_t m_lUserID = 0;
    std::int64_t m_lPreviewType = CNFPT_NONE;
};
