/*
 * Exercises a cache that keeps two copies of its displayed and undisplayed entry lists, one set
 * from the box and one for the local screen, along with a queue of tips and texts derived from a
 * configuration object. Lists are built from (user, type) pairs and flattened back to them, so
 * most comparisons are by value; pointer comparisons are used where it matters whether an entry
 * object is shared. Control usually runs from a setter for the box copy, through
 * refreshLocalUICache, to a change or query on one side. That order counts, because the refresh
 * takes what the box copy holds at that moment.
 */
#include "app/box/services/TCTVBoxCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/rcmodel/CIPConfigInfo.h"
#include "platform/foundation/bundle.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/app/box/services/StringTableScope.h"

namespace {

using Entry = TCTVBoxCache::Entry;
using ListPtr = TCTVBoxCache::PreviewListPtr;

// Makes a new entry object for every pair, in the given order, so two calls with equal pairs share
// no objects. An empty argument gives an empty list, not a null one; tests of the null case pass
// nullptr themselves.
ListPtr listOf(std::vector<std::pair<std::int64_t, std::int64_t>> values) {
    auto list = std::make_shared<TCTVBoxCache::PreviewList>();
    for (const auto& [user, type] : values) {
        list->push_back(std::make_shared<CConfUserPreviewInfo>(user, type));
    }
    return list;
}

std::shared_ptr<CBoxPreviewInfo> layoutOf(std::int64_t layout, std::vector<std::pair<std::int64_t, std::int64_t>> values) {
    return std::make_shared<CBoxPreviewInfo>(layout, listOf(std::move(values)));
}

// Order and duplicates are kept, so comparing two results also compares positions. Entries are
// dereferenced unchecked and must not be null.
std::vector<std::pair<std::int64_t, std::int64_t>> valuesOf(const TCTVBoxCache::PreviewList& list) {
    std::vector<std::pair<std::int64_t, std::int64_t>> values;
    for (const auto& entry : list) {
        values.emplace_back(entry->UserID(), entry->PreviewType());
    }
    return values;
}

TEST(TCTVBoxCacheTest, TipQueueKeepsTheNewestTwentyInOrder) {
    TCTVBoxCache cache;
    EXPECT_EQ(cache.getMessageFromCacheMessage(), std::nullopt);
    // An empty string and an absent one are both turned away, so neither uses up one of the twenty
    // places.
    cache.addToCacheMessageList(std::string());
    cache.addToCacheMessageList(std::nullopt);
    EXPECT_EQ(cache.cachedMessageCount(), 0u);
    // One more than the queue holds: tip 21 pushes out tip 1, which leaves 2 to 21 and makes tip 2
    // the first one read below.
    for (int i = 1; i <= 21; ++i) {
        cache.addToCacheMessageList("tip " + std::to_string(i));
    }
    cache.resetLgoinCacahe();
    EXPECT_EQ(cache.cachedMessageCount(), 20u) << "tips survive a reset";
    for (int i = 2; i <= 21; ++i) {
        // Reading also takes the tip out, so the same call yields the next one each time and
        // nullopt after the twentieth.
        EXPECT_EQ(cache.getMessageFromCacheMessage(), "tip " + std::to_string(i));
    }
    EXPECT_EQ(cache.getMessageFromCacheMessage(), std::nullopt);
}

TEST(TCTVBoxCacheTest, BoxLayoutIsCopiedIntoEntriesOfItsOwn) {
    TCTVBoxCache cache;
    auto record = layoutOf(0, {{1, 1}, {2, 2}});
    cache.setBoxPreviewInfo(record);
    cache.setUnDisplayAttendeeList(listOf({{3, 0}}));
    cache.generateAttendeeDic();
    ASSERT_TRUE(cache.pclPreviewInfoList());
    EXPECT_EQ(cache.lPreviewLayoutType(), 0);
    EXPECT_EQ(valuesOf(*cache.pclPreviewInfoList()), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {2, 2}}));
    // Equal values held by a different object: this is what tells a copy from a shared entry.
    EXPECT_NE(cache.pclPreviewInfoList()->front(), record->PreviewList()->front());
    // An edit made to the record after it was handed over must not show through; the cache still
    // has user 1, not 99.
    record->PreviewList()->front()->setUserID(99);
    EXPECT_EQ(cache.pclPreviewInfoList()->front()->UserID(), 1);
    ASSERT_TRUE(cache.attendeeDict());
    // The dictionary holds the list pointers themselves, the displayed list under "0" and the
    // undisplayed one under "1", so an edit to a list is visible through both ways of reaching it.
    EXPECT_EQ(cache.attendeeDict()->at("0"), cache.pclPreviewInfoList());
    EXPECT_EQ(cache.attendeeDict()->at("1"), cache.unDisplayAttendeeListArray());

    // A null record leaves an empty list behind and a layout that reads 0. That differs from the
    // state after resetLgoinCacahe, where the list is null and the layout is 1.
    cache.setBoxPreviewInfo(nullptr);
    EXPECT_EQ(cache.lPreviewLayoutType(), 0);
    ASSERT_TRUE(cache.pclPreviewInfoList());
    EXPECT_TRUE(cache.pclPreviewInfoList()->empty());
    cache.setUnDisplayAttendeeList(nullptr);
    // Generating again must not let the "1" entry of the first dictionary linger.
    cache.generateAttendeeDic();
    EXPECT_EQ(cache.attendeeDict()->count("1"), 0u) << "an absent list leaves its key out";
}

// One state of the local copy, measured against a box copy with layout 0 and the entries (1, 1),
// (2, 1); changed is the answer expected from checkDisplayViewStatusChanged.
struct ChangeCase {
    const char* name;
    std::int64_t localLayout;
    std::vector<std::pair<std::int64_t, std::int64_t>> local;
    std::vector<std::pair<std::int64_t, std::int64_t>> localUndisplayed;
    bool changed;
};

// The displayed lists are compared position by position on user and type, so the same two entries
// swapped count as a change. The undisplayed lists take no part: replacing (3, 0) with (4, 0), (5,
// 0) still gives false.
TEST(TCTVBoxCacheTest, LocalLayoutCountsAsChangedByLayoutOrderAndEntries) {
    const std::vector<ChangeCase> cases = {
        {"same", 0, {{1, 1}, {2, 1}}, {{3, 0}}, false},
        {"other undisplayed entries only", 0, {{1, 1}, {2, 1}}, {{4, 0}, {5, 0}}, false},
        {"other order", 0, {{2, 1}, {1, 1}}, {{3, 0}}, true},
        {"other layout", 1, {{1, 1}, {2, 1}}, {{3, 0}}, true},
        {"other preview type", 0, {{1, 1}, {2, 2}}, {{3, 0}}, true},
        {"shorter", 0, {{1, 1}}, {{3, 0}}, true},
    };
    for (const auto& c : cases) {
        TCTVBoxCache cache;
        cache.setBoxPreviewInfo(layoutOf(0, {{1, 1}, {2, 1}}));
        cache.setUnDisplayAttendeeList(listOf({{3, 0}}));
        cache.refreshLocalUICache();
        EXPECT_FALSE(cache.checkDisplayViewStatusChanged()) << c.name << ": right after refreshing";
        // From here on the local side alone is altered. The two assignments write through the
        // pointers the cache hands out, so they change its own list objects; both pointers must be
        // non-null, which the refresh above sees to.
        cache.setLPreviewLayoutTypeLocalUI(c.localLayout);
        *cache.pclPreviewInfoListLocalUI() = *listOf(c.local);
        *cache.unDisplayAttendeeListArrayLocalUI() = *listOf(c.localUndisplayed);
        EXPECT_EQ(cache.checkDisplayViewStatusChanged(), c.changed) << c.name;
    }
}

TEST(TCTVBoxCacheTest, LocalCopyEditsDoNotReachTheBoxCopy) {
    TCTVBoxCache cache;
    cache.setBoxPreviewInfo(layoutOf(0, {{1, 1}}));
    cache.refreshLocalUICache();
    // The refresh gave the local copy entry objects of its own. Setting the type to 2 here leaves
    // (1, 1) in the box copy, and the two sides now differ.
    cache.pclPreviewInfoListLocalUI()->front()->setPreviewType(2);
    EXPECT_TRUE(cache.isUserInDisplayQueueWithPreviewType(1, 1));
    EXPECT_TRUE(cache.checkDisplayViewStatusChanged());
    // generateAttendeeDic is not called in this test, yet after the refresh the local dictionary
    // is there and its "0" is the local list itself.
    ASSERT_TRUE(cache.attendeeDictLocalUI());
    EXPECT_EQ(cache.attendeeDictLocalUI()->at("0"), cache.pclPreviewInfoListLocalUI());
}

TEST(TCTVBoxCacheTest, LocalLookupsFindEntriesLastPositionFirst) {
    TCTVBoxCache cache;
    EXPECT_FALSE(cache.isAmplifyAttendeeLocalUIWithPreviewType(1, 1)) << "empty local list";
    // User 7 stands at positions 0 and 2, so a lookup has two hits and their order shows from
    // which end the list is walked.
    cache.setBoxPreviewInfo(layoutOf(0, {{7, 1}, {8, 1}, {7, 2}}));
    cache.setUnDisplayAttendeeList(listOf({{9, 0}, {7, 0}}));
    cache.setAllUnDisplayAttendeeList(listOf({{9, 0}, {7, 0}, {9, 1}}));
    cache.refreshLocalUICache();

    const auto found = cache.IndexOfPreviewInfoListLocalUI(7);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (*cache.pclPreviewInfoListLocalUI())[2]) << "the entry itself, position 2 first";
    EXPECT_EQ(found[1], (*cache.pclPreviewInfoListLocalUI())[0]);
    EXPECT_EQ(valuesOf(cache.IndexOfUnDisplayAttendeeListArrayLocalUI(7)),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{7, 0}}));
    // Being amplified is narrower than being displayed: (7, 1) at position 0 counts, while (8, 1)
    // at position 1 is displayed but not amplified. Both queries need user and type to match, so
    // (8, 2) is not found although user 8 is there.
    EXPECT_TRUE(cache.isAmplifyAttendeeLocalUIWithPreviewType(7, 1));
    EXPECT_FALSE(cache.isAmplifyAttendeeLocalUIWithPreviewType(8, 1));
    EXPECT_TRUE(cache.isDisplayAttendeeLocalUIWithPreviewType(8, 1));
    EXPECT_FALSE(cache.isDisplayAttendeeLocalUIWithPreviewType(8, 2));

    // The call works on the list of all undisplayed attendees, whatever its name suggests: (9, 0)
    // and (9, 1) both go and (7, 0) stays.
    cache.removeFromUnDisplayAttendeeListArrayLocalUI(9);
    EXPECT_EQ(valuesOf(*cache.allUnDisplayAttendeeListArray()),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{7, 0}}));
    EXPECT_EQ(cache.unDisplayAttendeeListArrayLocalUI()->size(), 2u) << "the local undisplayed list is not touched";
}

using Values = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Treats a null list as having no values, so the tables below can write {} for a list that is
// either empty or absent.
Values valuesOf(const ListPtr& list) { return list ? valuesOf(*list) : Values{}; }

// A user's entries removed from the box copy and the local copy of one kind of list.
struct RemovalCase {
    const char* name;
    // The two sides are given separately because their contents and order may differ; what remains
    // on each side keeps its own order.
    Values box, local;
    std::int64_t user;
    Values boxAfter, localAfter;
};

TEST(TCTVBoxCacheTest, RemovingAUserFromBothDisplayedLists) {
    const std::vector<RemovalCase> cases = {
        {"entries at both ends and in the middle", {{7, 1}, {8, 1}, {7, 2}, {9, 1}, {7, 0}}, {{7, 2}, {7, 1}, {8, 1}}, 7,
         {{8, 1}, {9, 1}}, {{8, 1}}},
        {"a user only in the local copy", {{8, 1}}, {{8, 1}, {5, 2}}, 5, {{8, 1}}, {{8, 1}}},
        {"nobody to remove", {{8, 1}, {9, 2}}, {{9, 2}, {8, 1}}, 4, {{8, 1}, {9, 2}}, {{9, 2}, {8, 1}}},
        {"every entry", {{3, 1}, {3, 2}}, {}, 3, {}, {}},
    };
    for (const auto& c : cases) {
        TCTVBoxCache cache;
        // Two different copies take two steps: the local contents go in as the box copy and the
        // refresh carries them over, then the second call replaces the box copy alone. Without the
        // refresh in between, c.local would never reach the local side.
        cache.setBoxPreviewInfo(layoutOf(1, c.local));
        cache.refreshLocalUICache();
        cache.setBoxPreviewInfo(layoutOf(1, c.box));
        // The return value is the number of entries left in the box copy, not the number removed:
        // the first case takes three of five away and expects 2. Removing a user found only in the
        // local copy therefore still returns the unchanged box count.
        EXPECT_EQ(cache.removeBoxPreviewInfo(c.user), c.boxAfter.size()) << c.name;
        EXPECT_EQ(valuesOf(cache.pclPreviewInfoList()), c.boxAfter) << c.name;
        EXPECT_EQ(valuesOf(cache.pclPreviewInfoListLocalUI()), c.localAfter) << c.name;
    }
    TCTVBoxCache empty;
    // With no lists made the answer is 0 as well, so 0 does not tell an emptied list from an
    // absent one.
    EXPECT_EQ(empty.removeBoxPreviewInfo(1), 0u) << "no lists at all";
}

TEST(TCTVBoxCacheTest, RemovingAUserFromBothUndisplayedLists) {
    const std::vector<RemovalCase> cases = {
        {"several entries of the user", {{7, 0}, {8, 0}, {7, 2}}, {{7, 2}, {8, 0}, {7, 0}}, 7, {{8, 0}}, {{8, 0}}},
        {"only in the box copy", {{6, 1}, {8, 0}}, {{8, 0}}, 6, {{8, 0}}, {{8, 0}}},
        {"nobody to remove", {{8, 0}, {9, 1}}, {{9, 1}, {8, 0}}, 4, {{8, 0}, {9, 1}}, {{9, 1}, {8, 0}}},
    };
    for (const auto& c : cases) {
        TCTVBoxCache cache;
        // As with the displayed lists, the local contents pass through the box copy and the
        // refresh before the box gets its own.
        cache.setUnDisplayAttendeeList(listOf(c.local));
        cache.refreshLocalUICache();
        cache.setUnDisplayAttendeeList(listOf(c.box));
        // Matching is by user alone: both (7, 0) and (7, 2) go in the first case, and the result
        // is again what the box copy has left.
        EXPECT_EQ(cache.removeUnDisplayAttendee(c.user), c.boxAfter.size()) << c.name;
        EXPECT_EQ(valuesOf(cache.unDisplayAttendeeListArray()), c.boxAfter) << c.name;
        EXPECT_EQ(valuesOf(cache.unDisplayAttendeeListArrayLocalUI()), c.localAfter) << c.name;
    }
}

TEST(TCTVBoxCacheTest, NoVideoEntryOfAnAttendee) {
    struct Case {
        std::int64_t user;
        bool video, desktop;
    };
    // The three attendees share video only, the desktop only, and nothing; each gets an entry with
    // its own id and type 0, so the share status has no influence on the result. User id 0 is
    // accepted like another id.
    for (const auto& c : std::vector<Case>{{12, true, false}, {40, false, true}, {0, false, false}}) {
        auto user = std::make_shared<CConfUserInfo>();
        user->setUserID(c.user);
        // The status is a bit mask put together from the flags that apply, with 0 standing for no
        // share.
        user->setMediaShareStatus((c.video ? std::int64_t{CConfUserInfo::kShareVideo} : 0) |
                                  (c.desktop ? std::int64_t{CConfUserInfo::kShareDesktop} : 0));
        const auto entry = TCTVBoxCache::getNoVideoUndisplayPreviewInfo(user);
        ASSERT_TRUE(entry);
        EXPECT_EQ(valuesOf(TCTVBoxCache::PreviewList{entry}), (Values{{c.user, 0}}));
        EXPECT_NE(TCTVBoxCache::getNoVideoUndisplayPreviewInfo(user), entry) << "a new entry each time";
    }
    EXPECT_FALSE(TCTVBoxCache::getNoVideoUndisplayPreviewInfo(nullptr));
}

TEST(TCTVBoxCacheTest, EntryPutAtTheHeadOfBothUndisplayedLists) {
    struct Case {
        const char* name;
        Values box, local;
        bool refreshed;  // whether the local copy exists before the insert
    };
    const std::vector<Case> cases = {
        {"two filled lists", {{2, 0}, {3, 1}}, {{3, 1}}, true},
        {"empty lists", {}, {}, true},
        {"no local copy yet", {{2, 0}}, {}, false},
    };
    for (const auto& c : cases) {
        TCTVBoxCache cache;
        cache.setUnDisplayAttendeeList(listOf(c.local));
        // Where the refresh is skipped there is no local list yet, and the insert has to create
        // one. That is why the expected local list below starts empty in that case, even though
        // c.local is what the cache was first given.
        if (c.refreshed) cache.refreshLocalUICache();
        cache.setUnDisplayAttendeeList(listOf(c.box));
        const auto entry = std::make_shared<CConfUserPreviewInfo>(9, 2);
        EXPECT_TRUE(cache.addUnDisplayBoxConfUserInfoToHead(entry)) << c.name;
        Values box = c.box, local = c.refreshed ? c.local : Values{};
        box.insert(box.begin(), {9, 2});
        local.insert(local.begin(), {9, 2});
        EXPECT_EQ(valuesOf(cache.unDisplayAttendeeListArray()), box) << c.name;
        EXPECT_EQ(valuesOf(cache.unDisplayAttendeeListArrayLocalUI()), local) << c.name;
        // Both lists receive the caller's object rather than copies, so a later change to that
        // entry shows in the box copy and the local copy alike, unlike entries that came through a
        // refresh.
        EXPECT_EQ(cache.unDisplayAttendeeListArray()->front(), entry) << "the entry itself: " << c.name;
        EXPECT_EQ(cache.unDisplayAttendeeListArrayLocalUI()->front(), entry) << c.name;
    }
    TCTVBoxCache cache;
    cache.setUnDisplayAttendeeList(listOf({{2, 0}}));
    // A null entry is refused with false, and the list must come out without an empty slot at its
    // head.
    EXPECT_FALSE(cache.addUnDisplayBoxConfUserInfoToHead(nullptr));
    EXPECT_EQ(valuesOf(cache.unDisplayAttendeeListArray()), (Values{{2, 0}}));
}

TEST(TCTVBoxCacheTest, LocationOfAnEqualEntryInTheLocalUndisplayedList) {
    TCTVBoxCache cache;
    // Every probe is a new object, so a hit can come only from equal user and type, not from an
    // equal pointer.
    const auto probe = [](std::int64_t user, std::int64_t type) {
        return std::make_shared<CConfUserPreviewInfo>(user, type);
    };
    EXPECT_EQ(cache.locationUnDisplayBoxPreviewInfoLocalUI(probe(1, 0)), TCTVBoxCache::kNotFound) << "no list";
    // (5, 1) stands at positions 1 and 3 and the expected answer is 1: this search runs from the
    // front, whereas the IndexOf lookups return the last position first. (4, 0) and (4, 2) show
    // that the type takes part in the match.
    cache.setUnDisplayAttendeeList(listOf({{4, 0}, {5, 1}, {4, 2}, {5, 1}}));
    cache.refreshLocalUICache();
    struct Case {
        std::int64_t user, type, position;
    };
    for (const auto& c : std::vector<Case>{{4, 0, 0}, {5, 1, 1}, {4, 2, 2}, {4, 1, TCTVBoxCache::kNotFound},
                                           {6, 0, TCTVBoxCache::kNotFound}}) {
        EXPECT_EQ(cache.locationUnDisplayBoxPreviewInfoLocalUI(probe(c.user, c.type)), c.position)
            << c.user << "/" << c.type;
    }
    EXPECT_EQ(cache.locationUnDisplayBoxPreviewInfoLocalUI(nullptr), TCTVBoxCache::kNotFound);
    // No refresh follows, so (6, 0) is in the box copy alone and must not be found.
    cache.setUnDisplayAttendeeList(listOf({{6, 0}}));
    EXPECT_EQ(cache.locationUnDisplayBoxPreviewInfoLocalUI(probe(6, 0)), TCTVBoxCache::kNotFound)
        << "only the local copy is searched";
}

// status is 1 for a day from 1 to 30, 2 for exactly 0, and 0 for the rest: a negative day, one
// above 30, an absent one, or text that is not entirely a number.
struct ExpireCase {
    std::optional<std::string> day;
    int status;
};

TEST(TCTVBoxCacheTest, ExpiryStatusAndTexts) {
    // Supplies known texts for the two keys, so the expected strings below can be spelled out; the
    // day takes the place of %@.
    const StringTableScope strings("\"left_date\" = \"%@ days left\";\n\"never_expire\" = \"never expires\";\n");
    TCTVBoxCache cache;
    EXPECT_EQ(cache.getExpireStatus(), 0);
    for (const auto& text : {cache.expireDay(), cache.expireDayStr(), cache.audioOutput(), cache.audioInput(),
                             cache.camera(), cache.resolution(), cache.boxAppVersion(), cache.config_IP(),
                             cache.config_Mac()}) {
        EXPECT_EQ(text, "") << "no configuration cached";
    }
    const std::vector<ExpireCase> cases = {
        {"30", 1}, {"1", 1}, {"31", 0}, {"0", 2}, {"-1", 0}, {"+12", 1},
        // Unknown: never read as a service that never ends.
        {std::nullopt, 0}, {"", 0}, {"soon", 0}, {" 12days", 0}, {"12 ", 0},
    };
    // The cache keeps this very object, so changing the day inside the loop is enough and the
    // configuration need not be set again.
    auto config = std::make_shared<CBoxConfigInfo>();
    cache.setPclBoxConfigInfo(config);
    for (const auto& c : cases) {
        config->setExpireDay(c.day);
        EXPECT_EQ(cache.getExpireStatus(), c.status) << c.day.value_or("none");
        // Looks at the characters alone, which suits the table above. A new case should be a plain
        // signed number or contain some other character, or this expectation will not fit it.
        const bool known = c.day && !c.day->empty() && c.day->find_first_not_of("+-0123456789") == std::string::npos;
        // Status 0 does not imply an empty text: "31" gives status 0 and "31 days left". The day
        // is put in as it was written, so "+12" keeps its sign, and status 2 switches to the other
        // text.
        const std::string expected = !known ? "" : c.status == 2 ? "never expires" : *c.day + " days left";
        EXPECT_EQ(cache.expireDayStr(), expected) << c.day.value_or("none");
    }
}

TEST(TCTVBoxCacheTest, AnExpiryDayThatIsNoNumberIsLogged) {
    struct Case {
        std::optional<std::string> day;
        bool warned;
    };
    // A warning is due when a day is present but unreadable, the empty string included. An absent
    // day is silent, and so is "-3", which is a number even though its status is 0.
    const std::vector<Case> cases = {
        {"soon", true}, {"", true}, {"-x", true}, {"0", false}, {" 12days", true}, {"-3", false}, {std::nullopt, false},
    };
    TCTVBoxCache cache;
    auto config = std::make_shared<CBoxConfigInfo>();
    cache.setPclBoxConfigInfo(config);
    for (const auto& c : cases) {
        config->setExpireDay(c.day);
        // A capture of its own for each round, so a warning from one case cannot count for the
        // next.
        const LogCapture log;
        cache.getExpireStatus();
        const auto lines = log.lines();
        const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("*W*") != std::string::npos && line.find("ExpireDay") != std::string::npos;
        });
        EXPECT_EQ(warned, c.warned) << c.day.value_or("none");
    }
}

TEST(TCTVBoxCacheTest, ConfigurationTexts) {
    TCTVBoxCache cache;
    auto config = std::make_shared<CBoxConfigInfo>();
    auto ip = std::make_shared<CIPConfigInfo>();
    ip->setIP(std::string("10.0.0.2"));
    // An empty gateway and a DNS that was never set must read the same, as an empty string.
    ip->setGateway(std::string());
    config->setIPConfig(ip);
    config->setAppVersion(std::string("2.1"));
    config->setCamera(std::string("cam"));
    config->setResolution(1);
    cache.setPclBoxConfigInfo(config);
    // The "V" is put in front of a version that has text; an empty version stays empty, as the
    // last check shows, instead of turning into a lone "V".
    EXPECT_EQ(cache.boxAppVersion(), "V2.1");
    EXPECT_EQ(cache.camera(), "cam");
    EXPECT_EQ(cache.config_IP(), "10.0.0.2");
    EXPECT_EQ(cache.config_Gateway(), "");
    EXPECT_EQ(cache.config_DNS(), "");
    // Compared with the looked-up text rather than a literal, so the check holds whatever the
    // string table contains. Resolution 1 maps to the middle text and 0 to the high one.
    EXPECT_EQ(cache.resolution(), platform::localized("vdrslt_middle"));
    config->setResolution(0);
    EXPECT_EQ(cache.resolution(), platform::localized("vdrslt_high"));
    config->setAppVersion(std::string());
    EXPECT_EQ(cache.boxAppVersion(), "");
}

TEST(TCTVBoxCacheTest, ResetRestoresTheUnboundStateAndKeepsTheRest) {
    TCTVBoxCache cache;
    // Layout 0 is chosen to differ from 1, the value a reset restores; with layout 1 here the
    // check below could not tell whether the reset did anything.
    cache.setBoxPreviewInfo(layoutOf(0, {{1, 1}}));
    cache.refreshLocalUICache();
    cache.setAllUnDisplayAttendeeList(listOf({{2, 0}}));
    cache.setIsShowTVBoxMainView(true);
    cache.setIsEnterConference(true);
    cache.setIsConfMute(true);
    cache.setNSpeakerVolume(30);
    cache.setLEnterType(1);
    cache.setQtCodeUrl(std::string("http://box.example/qr"));
    auto config = std::make_shared<CBoxConfigInfo>();
    cache.setPclBoxConfigInfo(config);
    cache.setCacheReconnectMsg(std::string("later"));

    cache.resetLgoinCacahe();
    EXPECT_EQ(cache.lPreviewLayoutType(), 1);
    EXPECT_EQ(cache.lPreviewLayoutTypeLocalUI(), 1);
    // The lists become null, not empty, so code that reads them after a reset has to check the
    // pointer first.
    EXPECT_FALSE(cache.pclPreviewInfoList());
    EXPECT_FALSE(cache.pclPreviewInfoListLocalUI());
    EXPECT_FALSE(cache.isShowTVBoxMainView());
    EXPECT_FALSE(cache.isEnterConference());
    EXPECT_FALSE(cache.isConfMute());
    EXPECT_EQ(cache.nSpeakerVolume(), 0);
    EXPECT_EQ(cache.lEnterType(), 0);
    EXPECT_FALSE(cache.cacheReconnectMsg());
    // The code address, the configuration object and the list of all undisplayed attendees outlive
    // a reset, as the queued tips do. The configuration is still the same object, not a copy.
    EXPECT_EQ(cache.qtCodeUrl(), "http://box.example/qr");
    EXPECT_EQ(cache.pclBoxConfigInfo(), config);
    EXPECT_EQ(cache.allUnDisplayAttendeeListArray()->size(), 1u);
}

}  // namespace
