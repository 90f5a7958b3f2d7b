/*
 * Checks the preview layout, a layout number plus an ordered list of shared user entries, and the
 * equality of those entries. Reading tolerates malformed lists, while writing needs a list to be
 * present. Ownership is the main theme: a list handed to the constructor stays shared with the
 * caller, whereas a copied layout gets its own list that still points at the same entries.
 */
#include "app/rcmodel/CBoxPreviewInfo.h"

#include <gtest/gtest.h>

#include "app/rcmodel/CBoxSMEvent.h"

using nlohmann::json;

namespace {

// Needs a layout with a non-null list and non-null entries, since both are dereferenced unchecked.
std::vector<std::int64_t> userIDs(const CBoxPreviewInfo& layout) {
    std::vector<std::int64_t> ids;
    for (const auto& entry : *layout.PreviewList()) {
        ids.push_back(entry->UserID());
    }
    return ids;
}

TEST(CBoxPreviewInfoTest, ReadsLayout) {
    struct Case {
        const char* name;
        json input;
        std::int64_t layout;
        std::vector<std::int64_t> ids;
    };
    // An array element that is not an object is not skipped: the 5 and the nested array each
    // become an entry with user id 0, so positions in the list are kept. A PreviewList that is not
    // an array counts as no list.
    const std::vector<Case> cases = {
        {"no list keeps the empty list", {{"Layout", 1}}, 1, {}},
        {"missing layout is amplify", json::object(), 0, {}},
        {"object and number", {{"PreviewList", json::array({{{"UserID", 9}, {"PreviewType", 1}}, 5})}}, 0, {9, 0}},
        {"list that is not an array", {{"Layout", 1}, {"PreviewList", "x"}}, 1, {}},
        {"nested array element", {{"PreviewList", json::array({json::array({1})})}}, 0, {0}},
    };
    for (const auto& c : cases) {
        CBoxPreviewInfo layout;
        EXPECT_TRUE(layout.deserializeFromDictionary(c.input)) << c.name;
        EXPECT_EQ(layout.Layout(), c.layout) << c.name;
        EXPECT_EQ(userIDs(layout), c.ids) << c.name;
    }
}

TEST(CBoxPreviewInfoTest, InsertClampsPastTheEndAndIgnoresAbsentEntries) {
    CBoxPreviewInfo layout;
    layout.addPreviewInfo(std::make_shared<CConfUserPreviewInfo>(1, 1));
    // The order evolves as 1, then 2 1, then 2 3 1; index 99 is past the end and appends, giving 2
    // 3 1 4.
    layout.addPreviewInfoForIndex(std::make_shared<CConfUserPreviewInfo>(2, 1), 0);
    layout.addPreviewInfoForIndex(std::make_shared<CConfUserPreviewInfo>(3, 1), 1);
    layout.addPreviewInfoForIndex(std::make_shared<CConfUserPreviewInfo>(4, 1), 99);
    layout.addPreviewInfo(nullptr);
    layout.addPreviewInfoForIndex(nullptr, 0);
    EXPECT_EQ(userIDs(layout), (std::vector<std::int64_t>{2, 3, 1, 4}));

    // Adding to a layout without a list does not create one, so the record stays invalid and
    // writes nothing, not even its layout number.
    CBoxPreviewInfo noList(0, nullptr);
    noList.addPreviewInfo(std::make_shared<CConfUserPreviewInfo>());
    EXPECT_FALSE(noList.isValid());
    EXPECT_EQ(noList.serializeToDictionary(), json::object());
}

TEST(CBoxPreviewInfoTest, WritesAndClears) {
    auto list = std::make_shared<std::vector<CBoxPreviewInfo::Entry>>();
    CBoxPreviewInfo layout(0, list);
    list->push_back(std::make_shared<CConfUserPreviewInfo>(7, 2));  // the list is taken, not copied
    EXPECT_EQ(layout.serializeToDictionary(),
              json({{"Layout", "0"}, {"PreviewList", json::array({{{"UserID", "7"}, {"PreviewType", "2"}}})}}));
    // Clearing empties the shared list in place, so the caller's pointer stays the current one,
    // and sets the layout to 1, not to the 0 that a missing key reads as.
    layout.clear();
    EXPECT_EQ(layout.PreviewList(), list);
    EXPECT_EQ(layout.serializeToDictionary(), json({{"Layout", "1"}, {"PreviewList", json::array()}}));
}

TEST(CBoxPreviewInfoTest, CopiesShareEntriesButNotTheList) {
    CBoxPreviewInfo source;
    source.addPreviewInfo(std::make_shared<CConfUserPreviewInfo>(5, 1));
    const auto copy = source.copy();
    copy->addPreviewInfo(std::make_shared<CConfUserPreviewInfo>(6, 1));
    EXPECT_EQ(source.PreviewList()->size(), 1u);
    // The entry object is shared, so changing it through the copy shows in the source too.
    copy->PreviewList()->front()->setPreviewType(2);
    EXPECT_EQ(source.PreviewList()->front()->PreviewType(), 2);
}

TEST(CConfUserPreviewInfoTest, EqualityByValueAndType) {
    const CConfUserPreviewInfo a(5, 1);
    const CConfUserPreviewInfo same(5, 1);
    const CConfUserPreviewInfo otherType(5, 2);
    // An object of another class must compare unequal instead of being misread as an entry.
    const CBoxSMEvent notAnEntry;
    EXPECT_TRUE(a.isEqual(&a));
    EXPECT_TRUE(a.isEqual(&same));
    EXPECT_FALSE(a.isEqual(&otherType));
    EXPECT_FALSE(a.isEqual(&notAnEntry));
    EXPECT_FALSE(a.isEqual(nullptr));
    EXPECT_TRUE(a.copy()->isEqual(&a));
}

}  // namespace
