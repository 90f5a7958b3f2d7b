/*
 * Edits, copies and converts the layout record around a list pointer that may be null. The editing
 * methods do nothing to a null list, serializing writes an empty object for it, and copy() and a
 * JSON list replace it with a real one.
 */
#include "app/rcmodel/CBoxPreviewInfo.h"

#include <algorithm>

#include "app/rcmodel/RCJSONFields.h"

void CBoxPreviewInfo::addPreviewInfo(const Entry& entry) {
    if (entry && m_pclPreviewInfoList) {
        m_pclPreviewInfoList->push_back(entry);
    }
}

void CBoxPreviewInfo::addPreviewInfoForIndex(const Entry& entry, std::size_t index) {
    if (entry && m_pclPreviewInfoList) {
        // Clamped because inserting past end() is undefined: with 2 entries, index 5 becomes 2 and
        // the entry goes last.
        const auto position = std::min(index, m_pclPreviewInfoList->size());
        m_pclPreviewInfoList->insert(m_pclPreviewInfoList->begin() + static_cast<std::ptrdiff_t>(position), entry);
    }
}

void CBoxPreviewInfo::clear() {
    m_lPreviewLayoutType = kLayoutAverage;
    if (m_pclPreviewInfoList) {
        // Empties the list in place, so whoever shares the pointer sees it empty too; use copy()
        // first to keep the entries.
        m_pclPreviewInfoList->clear();
    }
}

// A null list is copied as an empty one, so the copy is valid even when this record is not.
std::shared_ptr<CBoxPreviewInfo> CBoxPreviewInfo::copy() const {
    auto list = m_pclPreviewInfoList ? std::make_shared<std::vector<Entry>>(*m_pclPreviewInfoList)
                                     : std::make_shared<std::vector<Entry>>();
    return std::make_shared<CBoxPreviewInfo>(m_lPreviewLayoutType, std::move(list));
}

nlohmann::json CBoxPreviewInfo::serializeToDictionary() const {
    if (!isValid()) {
        return nlohmann::json::object();
    }
    auto list = nlohmann::json::array();
    for (const auto& entry : *m_pclPreviewInfoList) {
        // Null entries can arrive through a list set from outside; they are dropped, so the JSON
        // list may be shorter than this one.
        if (entry) {
            list.push_back(entry->serializeToDictionary());
        }
    }
    return {{"Layout", rcjson::writeInt64(m_lPreviewLayoutType)}, {"PreviewList", std::move(list)}};
}

bool CBoxPreviewInfo::deserializeFromDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return false;
    }
    m_lPreviewLayoutType = rcjson::readInt64(dictionary, "Layout");
    // Without the member the present list stays, while the layout has already been replaced.
    if (const auto it = dictionary.find("PreviewList"); it != dictionary.end()) {
        auto list = std::make_shared<std::vector<Entry>>();
        // A member that is not an array reads as an empty list; an element that is
        // not an object reads as an entry with both fields 0.
        if (it->is_array()) {
            for (const auto& element : *it) {
                auto entry = std::make_shared<CConfUserPreviewInfo>();
                entry->deserializeFromDictionary(element);
                list->push_back(std::move(entry));
            }
        }
        // Swaps the pointer instead of refilling the old list, so others sharing that list keep
        // their entries.
        m_pclPreviewInfoList = std::move(list);
    }
    // False here means that no list came in and none was held before.
    return isValid();
}
