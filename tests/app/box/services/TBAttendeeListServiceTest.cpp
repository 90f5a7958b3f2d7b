/*
 * Checks how the attendee service words its join and leave tips, looks attendees up, orders the
 * pictures that are not on the television, and passes commands and notifications between the model
 * and a layout editor. The list tests put records into a fake model, let a load or an insert fill
 * the shared TCTVBoxCache, and compare its lists as short user:type strings. The cache keeps a box
 * copy and a LocalUI copy of those lists, and refreshLocalUICache fills the second from the first.
 * Notifications are queued on the main loop, so a test sees them only after runMainLoop.
 */
#include "app/box/services/TBAttendeeListService.h"

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "engine/base/duv_logging.h"
#include "tests/app/box/services/BoxServiceFixture.h"
#include "tests/app/box/services/FakeRCModel.h"
#include "tests/app/box/services/StringTableScope.h"
#include "tests/support/drawn_order.h"

namespace {

// Tips are compared as whole sentences, so this wording and the expected tips have to change
// together. %@ takes the name and %lu the count; leaveMeeting has no placeholder because it serves
// a leaver without a usable name.
constexpr const char* kAttendeeStrings =
    "\"confUserJoinMeeting\" = \"%@ joined\";\n"
    "\"confUsersJoinMeeting\" = \"%@ and %lu others joined\";\n"
    "\"confUserLeaveMeeting\" = \"%@ left\";\n"
    "\"leaveMeeting\" = \"someone left\";\n";

// IDs run upwards from 1001 in the order of the names. A nullopt goes into the record as it is, so
// a test can tell a user with no name from one with an empty name.
ConfUserInfoList usersNamed(std::vector<std::optional<std::string>> names) {
    ConfUserInfoList users;
    std::int64_t id = 1000;
    for (auto& name : names) {
        auto user = std::make_shared<CConfUserInfo>();
        user->setUserID(++id);
        user->setUserName(std::move(name));
        users.push_back(user);
    }
    return users;
}

TEST(TBAttendeeListServiceTest, JoinAndLeaveTips) {
    const StringTableScope strings(kAttendeeStrings);
    struct JoinCase {
        ConfUserInfoList users;
        std::optional<std::string> tip;
    };
    // An empty list gives no tip at all, while one user without a name still gives a tip with
    // nothing in the name's place, hence the leading blank in the last row.
    const std::vector<JoinCase> joins = {
        {{}, std::nullopt},
        {usersNamed({"Ann"}), "Ann joined"},
        {usersNamed({"Ann", "Bob", "Cy"}), "Ann and 3 others joined"},
        {usersNamed({std::nullopt}), " joined"},
    };
    for (const auto& c : joins) {
        EXPECT_EQ(TBAttendeeListService::getConfUserJoinMeetingStr(c.users), c.tip);
    }
    // An empty and a missing name both choose the nameless sentence. The name with a percent sign
    // shows that a name is inserted as text and is not read as a format itself.
    const std::vector<std::pair<std::optional<std::string>, std::string>> leaves = {
        {"Bob", "Bob left"}, {std::string(), "someone left"}, {std::nullopt, "someone left"}, {"100%", "100% left"},
    };
    for (const auto& [name, tip] : leaves) {
        EXPECT_EQ(TBAttendeeListService::getConfUserQuitMeetingStr(name), tip);
    }
}

// A tip made of a name the box sent reads in order on its one line: the name's direction
// control, separator or NUL neither turns the words after it nor breaks the toast's line.
TEST(TBAttendeeListServiceTest, TipsKeepTheirWordsInOrderWhateverTheName) {
    const StringTableScope strings(kAttendeeStrings);
    // U+200E is the left-to-right mark, U+2068 opens an isolate that takes its direction from its
    // first strong letter, and U+2069 closes it. The Arabic name keeps its own direction inside
    // the isolate while the words around it stay left to right.
    const std::string arabic = "\u0645\u062D\u0645\u062F", isolated = "\u200E\u2068" + arabic + "\u2069";
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Ann\u202Eie", "Annie"},
        {"Ann\u2028ie", "Ann ie"},
        {std::string("Ann\0ie", 6), "Ann ie"},
        {"\u200FAnnie", "Annie"},
        {arabic, isolated},
    };
    const platform::Font font = platform::Font::systemFontOfSize(14);
    for (const auto& [name, shown] : names) {
        SCOPED_TRACE(shown);
        // A missing tip becomes an empty string here, so it fails the comparison below instead of
        // throwing and ending the test.
        const std::vector<std::pair<std::string, std::string>> tips = {
            {TBAttendeeListService::getConfUserJoinMeetingStr(usersNamed({name})).value_or(""), shown + " joined"},
            {TBAttendeeListService::getConfUserJoinMeetingStr(usersNamed({name, "Bob", "Cy"})).value_or(""),
             shown + " and 3 others joined"},
            {TBAttendeeListService::getConfUserQuitMeetingStr(name), shown + " left"},
        };
        for (const auto& [tip, expected] : tips) {
            EXPECT_EQ(tip, expected);
            // Equal text does not prove how it is laid out, so the tip is also checked as drawn in
            // a font.
            EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(tip, font));
        }
    }
    // A name of controls alone leaves as nobody in particular.
    EXPECT_EQ(TBAttendeeListService::getConfUserQuitMeetingStr(std::string("\u202E\n")), "someone left");
}

// A lookup answers null rather than failing when the ID is unknown, when it is 0 and when the
// service has no model. Before the first user is added, the list of users is null too, not an
// empty container.
TEST(TBAttendeeListServiceTest, LooksAttendeesUpInTheModel) {
    auto model = std::make_shared<FakeRCModel>();
    TBAttendeeListService service(model);
    EXPECT_EQ(service.getConferenceUserInfos(), nullptr);
    model->addUser(1001, "Ann");
    ASSERT_TRUE(service.getConferenceUserInfo(1001));
    EXPECT_EQ(service.getConferenceUserInfo(1001)->UserName(), "Ann");
    EXPECT_EQ(service.getConferenceUserInfo(1002), nullptr);
    EXPECT_EQ(service.getConferenceUserInfo(0), nullptr);
    // Both sides are pointers, so this holds only if the service hands out the model's own
    // container and not a copy.
    EXPECT_EQ(service.getConferenceUserInfos(), model->users);
    EXPECT_EQ(TBAttendeeListService(nullptr).getConferenceUserInfo(1001), nullptr);
}

}  // namespace

namespace {

using AttendeeEntry = TBAttendeeListService::Entry;
using PreviewList = TBAttendeeListService::PreviewList;

// In these tests type 1 stands for an attendee's video, 2 for the shared desktop and 0 for an
// attendee listed without a picture. One user can therefore have several entries.
AttendeeEntry entry(std::int64_t user, std::int64_t type) {
    auto e = std::make_shared<CConfUserPreviewInfo>();
    e->setUserID(user);
    e->setPreviewType(type);
    return e;
}

// "user:type" of each entry, in order.
std::vector<std::string> shown(const TCTVBoxCache::PreviewListPtr& list) {
    std::vector<std::string> out;
    // A null list reads as empty. Both branches yield a temporary list, which the range-based for
    // keeps alive until the loop ends.
    for (const auto& e : list ? *list : PreviewList{}) {
        out.push_back(std::to_string(e->UserID()) + ":" + std::to_string(e->PreviewType()));
    }
    return out;
}

// Records each delegate call as one string, so a test can check both which calls came and in what
// order. The update, query, adjust and sync handlers ignore their pointer, which lets the tests
// pass null there; the event and room handlers dereference theirs and need a real object.
class LayoutEditor : public TBAttendeeListServiceDelegete {
public:
    std::vector<std::string> calls;
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr&) override { calls.push_back("update"); }
    void onQueryBoxPreviewInfoCommandRltWith(std::int64_t r, const std::shared_ptr<CBoxPreviewInfo>&) override {
        calls.push_back("query " + std::to_string(r));
    }
    void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t r, const std::shared_ptr<CBoxPreviewInfo>&) override {
        calls.push_back("adjust " + std::to_string(r));
    }
    void onConfUserEnterNotify(const ConfUserInfoList& users) override {
        calls.push_back("joined " + std::to_string(users.size()));
    }
    void onConfUserQuitNotifyUserName(std::int64_t id, const std::optional<std::string>&) override {
        calls.push_back("left " + std::to_string(id));
    }
    void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>&) override { calls.push_back("sync"); }
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& e) override {
        calls.push_back("event " + std::to_string(e->SMEvent()));
    }
    void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) override {
        calls.push_back(std::string("room ") + (room->ConfMute() ? "1" : "0"));
    }
};

class TBAttendeeListServiceListsTest : public BoxServiceTest {
protected:
    // An attendee of the model: client type, role bits, share bits and index.
    ConfUserInfoPtr attendee(std::int64_t id, std::int64_t client, std::int64_t role, std::int64_t share,
                             std::int32_t index) {
        // The model creates the record and the setters then change it in place. The pointer
        // returned is that same record, so a test can go on changing what the service will read.
        m_model->addUser(id, "user" + std::to_string(id));
        auto& user = m_model->users->at(id);
        user->setUserClientType(client);
        user->setUserRole(role);
        user->setMediaShareStatus(share);
        user->setIndex(index);
        return user;
    }

    // Base classes are constructed before members, so m_model already exists when the service
    // takes it.
    std::shared_ptr<TBAttendeeListService> m_service = std::make_shared<TBAttendeeListService>(m_model);
};

// Each rank outweighs the index: speaker 5 with index 1 stands before box client 4 with index 7,
// and box client 3 with index 3 stands before phone client 7 with index 9. The index decides only
// within a rank, as between 4 and 3.
TEST_F(TBAttendeeListServiceListsTest, AttendeeListOrderPutsOwnUserHostThenClientsByHigherIndex) {
    m_model->selfUserID = 1;
    attendee(1, CConfUserInfo::kClientPC, 0, 0, 1);
    attendee(2, CConfUserInfo::kClientPhone, CConfUserInfo::kRoleMaster, 0, 5);
    attendee(3, CConfUserInfo::kClientBox, 0, 0, 3);
    attendee(4, CConfUserInfo::kClientBox, 0, 0, 7);
    attendee(5, CConfUserInfo::kClientPhone, CConfUserInfo::kRoleSpeaker, 0, 1);
    attendee(6, CConfUserInfo::kClientPC, 0, 0, 9);
    attendee(7, CConfUserInfo::kClientPhone, 0, 0, 9);
    // Users 90 and 91 have no record. They keep their input order although 91 has the higher type.
    // User 4 appears twice with the same record, so only the type can put 4:2 before 4:0.
    PreviewList list = {entry(3, 0), entry(6, 0), entry(4, 0), entry(2, 0), entry(7, 0), entry(1, 0),
                        entry(90, 0), entry(5, 0), entry(4, 2), entry(91, 1)};
    m_service->sortUnDisplayAttendeeListArray(list);
    // Entries without a record first, in their old order; then own user, host, speaker,
    // desktop, box, phone and PC clients.
    EXPECT_EQ(shown(std::make_shared<PreviewList>(list)),
              (std::vector<std::string>{"90:0", "91:1", "1:0", "2:0", "5:0", "4:2", "4:0", "3:0", "7:0", "6:0"}));
}

TEST_F(TBAttendeeListServiceListsTest, AllUndisplayedOrderPutsHigherTypesFirstThenUnknownThenHigherIndex) {
    attendee(1, CConfUserInfo::kClientBox, 0, 0, 4);
    attendee(2, CConfUserInfo::kClientBox, 0, 0, 4);
    attendee(3, CConfUserInfo::kClientBox, 0, 0, 4);
    attendee(4, CConfUserInfo::kClientBox, 0, 0, 8);
    // Users 1, 2 and 3 share index 4, so their types alone separate them. Users 99 and 98 have no
    // record and stay in input order, not in ID order. Among the known users of type 0, index 8
    // puts user 4 before user 1.
    PreviewList list = {entry(1, 0), entry(2, 2), entry(3, 1), entry(4, 0), entry(99, 0), entry(98, 0)};
    m_service->sortAllUnDisplayAttendeeListArray(list);
    EXPECT_EQ(shown(std::make_shared<PreviewList>(list)),
              (std::vector<std::string>{"2:2", "3:1", "99:0", "98:0", "4:0", "1:0"}));
}

// The standard sorting algorithms have undefined behaviour when a comparison breaks these rules,
// so both orders are tested on every pair and triple of a mixed set.
TEST_F(TBAttendeeListServiceListsTest, BothOrdersAreStrictWeakOrders) {
    // The fixed seed repeats the same draws in every run of one build, so a failure can be
    // reproduced. The order in which call arguments are evaluated is left to the compiler, so
    // another one may deal the draws out differently.
    std::mt19937 random(7);
    m_model->selfUserID = 3;
    for (std::int64_t id = 1; id <= 12; ++id) {
        // Twelve users share only four index values, so ties are certain. The role runs from 0 to
        // 7 and so takes in every mix of the three low bits.
        attendee(id, std::vector<std::int64_t>{2, 6, 14, 0}[random() % 4], random() % 8, 0,
                 static_cast<std::int32_t>(random() % 4));
    }
    PreviewList entries;
    for (std::int64_t id = 1; id <= 15; ++id) {  // 13..15 have no record
        // Two entries for each of 15 users make 30 entries, or 27,000 triples. Both entries of a
        // user may draw the same type, which adds exact ties.
        entries.push_back(entry(id, random() % 3));
        entries.push_back(entry(id, random() % 3));
    }
    using Compare = std::function<int(const AttendeeEntry&, const AttendeeEntry&)>;
    const std::vector<std::pair<const char*, Compare>> orders = {
        {"attendee list", [&](const AttendeeEntry& a, const AttendeeEntry& b) { return m_service->attlistCompareConfUserPreviewInfoWith(a, b); }},
        {"all undisplayed", [&](const AttendeeEntry& a, const AttendeeEntry& b) { return m_service->confMgrCompareConfUserPreviewInfoWith(a, b); }},
    };
    for (const auto& [name, compare] : orders) {
        SCOPED_TRACE(name);
        for (const auto& a : entries) {
            EXPECT_EQ(compare(a, a), 0);
            for (const auto& b : entries) {
                // Swapping the arguments must negate the exact result, not just its sign. ASSERT
                // leaves the test at the first failure, which avoids thousands of repeated
                // messages from the inner loops.
                ASSERT_EQ(compare(a, b), -compare(b, a));
                for (const auto& c : entries) {
                    if (compare(a, b) < 0 && compare(b, c) < 0) {
                        ASSERT_LT(compare(a, c), 0);
                    }
                    // Ties have to carry over as well: if a equals b and b equals c, then a equals
                    // c. An order can pass the check above and still fail this one.
                    if (compare(a, b) == 0 && compare(b, c) == 0) {
                        ASSERT_EQ(compare(a, c), 0);
                    }
                }
            }
        }
    }
}

// The seven attendees cover the choices the rebuild makes: which shares give an entry, who is
// listed without a video, and what is left out because it is already displayed.
TEST_F(TBAttendeeListServiceListsTest, RebuildFillsTheDisplayedUndisplayedAndAllUndisplayedLists) {
    m_model->selfUserID = 5;
    const auto video = CConfUserInfo::kShareVideo;
    const auto desktop = CConfUserInfo::kShareDesktop;
    attendee(1, CConfUserInfo::kClientPC, 0, video | desktop, 1);         // both pictures undisplayed
    attendee(2, CConfUserInfo::kClientPC, 0, desktop, 2);                 // desktop only, plain attendee
    attendee(3, CConfUserInfo::kClientPC, CConfUserInfo::kRoleSpeaker, desktop, 3);  // desktop only, speaker
    attendee(4, CConfUserInfo::kClientPhone, 0, 0, 4);                    // plain, no video
    attendee(5, CConfUserInfo::kClientPhone, 0, 0, 5);                    // own user, no video
    attendee(6, CConfUserInfo::kClientPhone, CConfUserInfo::kRoleMaster, 0, 6);  // host, no video
    attendee(7, CConfUserInfo::kClientBox, 0, video, 7);                  // video shown on the television
    auto shownList = std::make_shared<CBoxPreviewInfo::PreviewListPtr::element_type>();
    shownList->push_back(entry(7, 1));
    auto preview = std::make_shared<CBoxPreviewInfo>(CBoxPreviewInfo::kLayoutAmplify, shownList);

    // The model has to be filled before this call, because the rebuild reads the attendees' shares
    // and roles from it.
    m_service->loadPreviewInfo(preview);
    const auto& cache = TCTVBoxCache::sharedVideoCache();
    EXPECT_EQ(cache.lPreviewLayoutType(), CBoxPreviewInfo::kLayoutAmplify);
    EXPECT_EQ(shown(cache.pclPreviewInfoList()), std::vector<std::string>{"7:1"});
    // An attendee without video gets a type 0 entry here only as own user, host or speaker: 5, 6
    // and 3 have one, plain attendees 2 and 4 do not. User 2 still appears with its desktop as
    // 2:2. User 7 is missing because its only picture is displayed.
    EXPECT_EQ(shown(cache.unDisplayAttendeeListArray()),
              (std::vector<std::string>{"5:0", "6:0", "3:2", "3:0", "2:2", "1:2", "1:1"}));
    // This list also takes plain attendees without video, which adds 4:0 and 2:0 and makes nine
    // entries instead of seven. Type comes first and the index second, so own user and host have
    // no precedence: 6:0 stands before 5:0 by index.
    EXPECT_EQ(shown(cache.allUnDisplayAttendeeListArray()),
              (std::vector<std::string>{"3:2", "2:2", "1:2", "1:1", "6:0", "5:0", "4:0", "3:0", "2:0"}));
    ASSERT_TRUE(cache.attendeeDict());
    // These compare pointers: keys 0 and 1 must lead to the very lists the cache returns, so a
    // change to one is seen through the other.
    EXPECT_EQ(cache.attendeeDict()->at("0"), cache.pclPreviewInfoList());
    EXPECT_EQ(cache.attendeeDict()->at("1"), cache.unDisplayAttendeeListArray());
}

TEST_F(TBAttendeeListServiceListsTest, AJoiningAttendeeIsInsertedSortedIntoBothCopiesAfterItsTies) {
    attendee(1, CConfUserInfo::kClientBox, 0, CConfUserInfo::kShareVideo, 5);
    attendee(2, CConfUserInfo::kClientBox, 0, CConfUserInfo::kShareVideo, 3);
    // A null preview displays nothing, yet the lists are still rebuilt from the model, so both
    // videos count as undisplayed.
    m_service->loadPreviewInfo(nullptr);
    auto& cache = TCTVBoxCache::sharedVideoCache();
    cache.refreshLocalUICache();
    ASSERT_EQ(shown(cache.unDisplayAttendeeListArrayLocalUI()), (std::vector<std::string>{"1:1", "2:1"}));

    const auto joined = attendee(3, CConfUserInfo::kClientBox, 0, CConfUserInfo::kShareVideo, 5);  // ties with 1
    // User 3 ties with user 1 at index 5 and goes after it, but before user 2 with index 3. That
    // is position 1, which is the value returned.
    EXPECT_EQ(m_service->addNewInSortUnDisplayAttendeeToArray(joined), std::vector<std::int64_t>{1});
    EXPECT_EQ(shown(cache.unDisplayAttendeeListArrayLocalUI()), (std::vector<std::string>{"1:1", "3:1", "2:1"}));
    EXPECT_EQ(shown(cache.unDisplayAttendeeListArray()), (std::vector<std::string>{"1:1", "3:1", "2:1"}));
    EXPECT_EQ(shown(cache.allUnDisplayAttendeeListArray()), (std::vector<std::string>{"1:1", "3:1", "2:1"}));

    const auto plain = attendee(4, CConfUserInfo::kClientBox, 0, 0, 1);  // no video: all-undisplayed only
    // An empty result means that nothing was inserted into the editor's list, although the list of
    // all undisplayed attendees still gains 4:0 at its end.
    EXPECT_TRUE(m_service->addNewInSortUnDisplayAttendeeToArray(plain).empty());
    EXPECT_EQ(shown(cache.unDisplayAttendeeListArrayLocalUI()).size(), 3u);
    EXPECT_EQ(shown(cache.allUnDisplayAttendeeListArray()).back(), "4:0");

    // The editor's copy may have drifted from the box copy; inserting stays within both.
    cache.unDisplayAttendeeListArray()->clear();
    attendee(5, CConfUserInfo::kClientPC, 0, CConfUserInfo::kShareVideo, 0);
    // The result is the position in the editor's copy: three entries are there and a PC client
    // sorts after box clients, so the answer is 3. The box copy has just been emptied, so its
    // position must be found separately; using 3 there would run past its end.
    EXPECT_EQ(m_service->addInSortAttListUnDisplayAttendeeToArray(entry(5, 1)), 3);
    EXPECT_EQ(shown(cache.unDisplayAttendeeListArray()), std::vector<std::string>{"5:1"});
}

// The walk stops at the first entry with a lower type, or with the same type and an index no
// higher than the new one. A tie therefore puts the new entry first, the opposite of the sorted
// insert for a joining attendee.
TEST_F(TBAttendeeListServiceListsTest, AnUndisplayedEntryGoesBeforeTheFirstLowerTypeOrNotHigherIndex) {
    attendee(1, CConfUserInfo::kClientBox, 0, 0, 5);
    attendee(2, CConfUserInfo::kClientBox, 0, 0, 7);
    attendee(3, CConfUserInfo::kClientBox, 0, 0, 3);
    attendee(4, CConfUserInfo::kClientBox, 0, 0, 9);
    // User 9 has no record: the walk passes over that entry.
    const std::vector<std::string> start = {"1:2", "2:1", "9:1", "3:1", "4:0"};
    struct Case {
        const char* name;
        std::int64_t user, type;
        std::int32_t index;  // of the new user's record; 0 and no record when user is 0
        std::vector<std::string> after;
    };
    // In the first row, 5:1 has index 4. It passes 1:2 with its higher type, 2:1 with index 7 and
    // 9:1 without a record, then stops before 3:1 with index 3. In the fifth row, 10:2 with index
    // 1 passes 1:2 with index 5 and stops at 2:1, whose type is lower.
    const std::vector<Case> cases = {
        {"equal type, first index not above", 5, 1, 4, {"1:2", "2:1", "9:1", "5:1", "3:1", "4:0"}},
        {"equal type and index ties go first", 6, 1, 7, {"1:2", "6:1", "2:1", "9:1", "3:1", "4:0"}},
        {"highest type goes before an equal index", 7, 2, 9, {"7:2", "1:2", "2:1", "9:1", "3:1", "4:0"}},
        {"nothing after it: appended", 8, 0, 1, {"1:2", "2:1", "9:1", "3:1", "4:0", "8:0"}},
        {"lower type than a video entry", 10, 2, 1, {"1:2", "10:2", "2:1", "9:1", "3:1", "4:0"}},
        {"no record: nothing changes", 11, 1, 0, start},
    };
    auto& cache = TCTVBoxCache::sharedVideoCache();
    for (const auto& c : cases) {
        // Index 0 is the table's sign for no record. User 11 never enters the model, so the
        // service has no index to place it by.
        if (c.index != 0) attendee(c.user, CConfUserInfo::kClientBox, 0, 0, c.index);
        auto list = std::make_shared<PreviewList>();
        for (const auto& text : start) {
            list->push_back(entry(std::stoll(text.substr(0, text.find(':'))), std::stoll(text.substr(text.find(':') + 1))));
        }
        // Both copies start afresh for each case, so an insert from one row cannot shift the
        // positions expected in the next.
        cache.setUnDisplayAttendeeList(list);
        cache.refreshLocalUICache();
        const auto added = entry(c.user, c.type);
        m_service->addUnDisplayBoxConfUserInfoLocalUI(added);
        EXPECT_EQ(shown(cache.unDisplayAttendeeListArrayLocalUI()), c.after) << c.name;
        EXPECT_EQ(shown(cache.unDisplayAttendeeListArray()), start) << "the box copy stays: " << c.name;
    }
}

TEST_F(TBAttendeeListServiceListsTest, PublishingSendsTheEditedLayoutAndCommandsReachTheModel) {
    // The fake model accepts commands with both flags set; clearing bound further down is enough
    // to have them refused.
    m_model->started = m_model->bound = true;
    auto& cache = TCTVBoxCache::sharedVideoCache();
    auto list = std::make_shared<CBoxPreviewInfo::PreviewListPtr::element_type>();
    list->push_back(entry(7, 1));
    list->push_back(entry(8, 2));
    m_service->loadPreviewInfo(std::make_shared<CBoxPreviewInfo>(CBoxPreviewInfo::kLayoutAverage, list));
    cache.refreshLocalUICache();
    cache.setLPreviewLayoutTypeLocalUI(CBoxPreviewInfo::kLayoutAmplify);
    // The swap touches only the editor's copy. The published layout must show 8:2 before 7:1,
    // which proves that the edited order was sent and not the one loaded from the box.
    std::swap(cache.pclPreviewInfoListLocalUI()->at(0), cache.pclPreviewInfoListLocalUI()->at(1));

    auto published = std::make_shared<CBoxPreviewInfo>(cache.lPreviewLayoutTypeLocalUI(),
                                                       TCTVBoxCache::copyPreviewInfoList(cache.pclPreviewInfoListLocalUI()));
    EXPECT_TRUE(m_service->adjustBoxPreviewInfo(published));
    ASSERT_TRUE(m_model->adjusted);
    EXPECT_EQ(m_model->adjusted->Layout(), CBoxPreviewInfo::kLayoutAmplify);
    EXPECT_EQ(shown(m_model->adjusted->PreviewList()), (std::vector<std::string>{"8:2", "7:1"}));

    auto role = std::make_shared<CRoleTypeSettingJSON>();
    EXPECT_TRUE(m_service->muteAudio(7));
    EXPECT_TRUE(m_service->unMuteAudio(7));
    EXPECT_TRUE(m_service->muteAllAudio());
    EXPECT_TRUE(m_service->unMuteAllAudio());
    EXPECT_TRUE(m_service->setRoleType(role));
    EXPECT_TRUE(m_service->kickoutConfUser(8));
    m_service->queryBoxPreviewInfo();
    // The model logs commands in call order, with the user ID where there is one, so this also
    // shows that each method reached its own command.
    EXPECT_EQ(m_model->commands,
              (std::vector<std::string>{"adjustBoxPreviewInfo", "muteAudio 7", "unMuteAudio 7", "muteAllAudio",
                                        "unMuteAllAudio", "setRoleType", "kickoutConfUser 8", "queryBoxPreviewInfo"}));
    m_model->bound = false;
    EXPECT_FALSE(m_service->muteAllAudio());
    EXPECT_FALSE(m_service->adjustBoxPreviewInfo(published));
    // Without a model a command reports failure and does not dereference the null pointer.
    EXPECT_FALSE(TBAttendeeListService(nullptr).kickoutConfUser(8));
}

TEST_F(TBAttendeeListServiceListsTest, AttendeeQueriesAreFalseWithoutARecord) {
    // Audio status 2 counts as open and muted at once, so open does not mean that the attendee can
    // be heard. User 2 is never added, so every query about it has to be false.
    attendee(1, CConfUserInfo::kClientPC, CConfUserInfo::kRoleSpeaker, 0, 0)->setAudioStatus(2);
    EXPECT_TRUE(m_service->isAudioOpen(1));
    EXPECT_TRUE(m_service->isAudioMute(1));
    EXPECT_TRUE(m_service->isSpeaker(1));
    EXPECT_FALSE(m_service->isAudioOpen(2));
    EXPECT_FALSE(m_service->isAudioMute(2));
    EXPECT_FALSE(m_service->isSpeaker(2));
}

TEST_F(TBAttendeeListServiceListsTest, TheEditorHearsNotificationsWhileTheMainViewIsShownAndTheRoomStateAlways) {
    auto editor = std::make_shared<LayoutEditor>();
    m_service->setDelegate(editor);
    // One call of each kind, in a fixed order that the expected list below repeats. Null goes only
    // to handlers of the editor that ignore their pointer.
    const auto notifyAll = [&] {
        m_service->onConfUserInfoUpdateNotify(std::make_shared<CConfUserInfo>());
        m_service->onQueryBoxPreviewInfoCommandRltWith(0, nullptr);
        m_service->onAdjustBoxPreviewInfoCommandRltWith(3, std::make_shared<CBoxPreviewInfo>());
        m_service->onConfUserEnterNotify({});
        m_service->onConfUserQuitNotifyUserName(4, "Dee");
        m_service->onBoxPreviewInfoSyncNotify(nullptr);
        m_service->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>(1));
        m_service->onConferenceRoomInfoNotify(std::make_shared<CConfRoomInfo>(true));
    };
    notifyAll();
    EXPECT_TRUE(editor->calls.empty());
    runMainLoop();
    // With the main view not shown, seven of the eight notifications are dropped. The room state
    // is the one that still gets through.
    EXPECT_EQ(editor->calls, std::vector<std::string>{"room 1"});

    editor->calls.clear();
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    notifyAll();
    EXPECT_TRUE(editor->calls.empty());
    runMainLoop();
    EXPECT_EQ(editor->calls, (std::vector<std::string>{"update", "query 0", "adjust 3", "joined 0", "left 4", "sync",
                                                       "event 1", "room 1"}));
    notifyAll();
    editor.reset();
    // All eight queued calls still run after the editor is released, so each has to cope with a
    // delegate that no longer exists.
    EXPECT_EQ(runMainLoop(), 8u);
}

}  // namespace
