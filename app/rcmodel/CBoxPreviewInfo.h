#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/rcmodel/PRCCommandData.h"

// The television layout: amplify or average, and the attendees shown in order.
// The list is shared by reference; copies hold a list of their own over the same entries.
class CBoxPreviewInfo : public PRCCommandData {
public:
    enum LayoutType : std::int64_t { kLayoutAmplify = 0, kLayoutAverage = 1 };
    using Entry = std::shared_ptr<CConfUserPreviewInfo>;
    using PreviewListPtr = std::shared_ptr<std::vector<Entry>>;

    CBoxPreviewInfo() : m_pclPreviewInfoList(std::make_shared<std::vector<Entry>>()) {}
    // Takes the given list itself, not a copy.
    CBoxPreviewInfo(std::int64_t layout, PreviewListPtr previewList)
        : m_lPreviewLayoutType(layout), m_pclPreviewInfoList(std::move(previewList)) {}

    std::int64_t Layout() const { return m_lPreviewLayoutType; }
    void setLayout(std::int64_t value) { m_lPreviewLayoutType = value; }
    const PreviewListPtr& PreviewList() const { return m_pclPreviewInfoList; }
    void setPreviewList(PreviewListPtr value) { m_pclPreviewInfoList = std::move(value); }

    void addPreviewInfo(const Entry& entry);
    // Inserts before index; an index past the end appends.
    void addPreviewInfoForIndex(const Entry& entry, std::size_t index);
    void clear();
    bool isValid() const { return m_pclPreviewInfoList != nullptr; }
    // A new record with a new list holding the same entry objects.
    std::shared_ptr<CBoxPreviewInfo> copy() const;

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int64_t m_lPreviewLayoutType = kLayoutAverage;
    PreviewListPtr m_pclPreviewInfoList;
};
