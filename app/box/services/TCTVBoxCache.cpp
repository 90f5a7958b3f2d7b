/*
 * Holds what the phone knows of the box: its configuration, the attendees displayed or not, and a
 * short queue of messages. The preview state exists twice, as the box reported it and as a local
 * UI copy that screens can edit. The box's lists are set first, then generateAttendeeDic builds
 * their sections and refreshLocalUICache makes the local copy; checkDisplayViewStatusChanged later
 * compares the two. The section dictionaries share the list objects, so edits in place show in
 * them, but a replaced list shows only after they are rebuilt.
 */
#include "app/box/services/TCTVBoxCache.h"

#include <algorithm>

#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/RCJSONFields.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"

namespace {

// User and preview type must both match, as one user may have entries of several types. A missing
// list counts as an empty one.
bool holds(const TCTVBoxCache::PreviewListPtr& list, std::int64_t userID, std::int64_t previewType) {
    if (!list) {
        return false;
    }
    for (const auto& entry : *list) {
        if (entry && entry->UserID() == userID && entry->PreviewType() == previewType) {
            return true;
        }
    }
    return false;
}

// The result runs from the end of the list to its start: for entries A1, B, A2 and user A it is
// A2, A1. It shares the entries with the list instead of copying them, so changing one changes the
// cache.
TCTVBoxCache::PreviewList entriesOfUser(const TCTVBoxCache::PreviewListPtr& list, std::int64_t userID) {
    TCTVBoxCache::PreviewList found;
    if (!list) {
        return found;
    }
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (*it && (*it)->UserID() == userID) {
            found.push_back(*it);
        }
    }
    return found;
}

// Section "0" is what is displayed and "1" what is not. A null list leaves its key out, while an
// empty list gives an empty section, so readers must allow for a missing key.
TCTVBoxCache::AttendeeDict sections(const TCTVBoxCache::PreviewListPtr& displayed,
                                    const TCTVBoxCache::PreviewListPtr& undisplayed) {
    TCTVBoxCache::AttendeeDict dict;
    if (displayed) {
        dict["0"] = displayed;
    }
    if (undisplayed) {
        dict["1"] = undisplayed;
    }
    return dict;
}

// Removes the user's entries, scanning from the end; the list's length after it.
std::size_t removeUser(const TCTVBoxCache::PreviewListPtr& list, std::int64_t userID) {
    if (!list) {
        return 0;
    }
    // The test looks at i before lowering it, so for three entries the body sees 2, 1, 0 and the
    // unsigned index never wraps inside it. Going backwards, an erase moves only entries already
    // looked at, so neighbouring entries of the same user are not skipped.
    for (auto i = list->size(); i-- > 0;) {
        if ((*list)[i] && (*list)[i]->UserID() == userID) {
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return list->size();
}

// Takes the pointer by reference, because a missing list is created and must reach the caller's
// member. A list created here is not yet in any section dictionary.
void putFirst(TCTVBoxCache::PreviewListPtr& list, const TCTVBoxCache::Entry& entry) {
    if (!list) {
        list = std::make_shared<TCTVBoxCache::PreviewList>();
    }
    list->insert(list->begin(), entry);
}

}  // namespace

TCTVBoxCache& TCTVBoxCache::sharedVideoCache() {
    static TCTVBoxCache instance;  // thread-safe first use
    return instance;
}

void TCTVBoxCache::setup() {
    resetLgoinCacahe();
    m_bundleVersion = platform::Bundle::main().infoString("CFBundleVersion");
}

// Both copies go back to the same layout and to no lists, so checkDisplayViewStatusChanged reports
// no change afterwards. Clearing the main view flag also closes the settings service's gate and
// lets the pairing service act on notifications again. The message queue, the box configuration
// and m_allUnDisplayAttendeeListArray are left as they are.
void TCTVBoxCache::resetLgoinCacahe() {
    m_attendeeDict.reset();
    m_unDisplayAttendeeListArray.reset();
    m_lPreviewLayoutType = CBoxPreviewInfo::kLayoutAverage;
    m_pclPreviewInfoList.reset();
    m_attendeeDictLocalUI.reset();
    m_unDisplayAttendeeListArrayLocalUI.reset();
    m_lPreviewLayoutTypeLocalUI = CBoxPreviewInfo::kLayoutAverage;
    m_pclPreviewInfoListLocalUI.reset();
    m_isShowTVBoxMainView = false;
    m_isEnterConference = false;
    m_lEnterType = 0;
    m_isConfMute = false;
    m_nSpeakerVolume = 0;
    m_cacheReconnectMsg.reset();
}

// A null preview gives layout 0 and an empty list, not a null one. The local UI copy stays as it
// was until refreshLocalUICache, which is what makes a difference between the two visible.
void TCTVBoxCache::setBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    m_lPreviewLayoutType = preview ? preview->Layout() : 0;
    m_pclPreviewInfoList = copyPreviewInfoList(preview ? preview->PreviewList() : nullptr);
}

// Null stays null here, unlike in setBoxPreviewInfo, so generateAttendeeDic then leaves out
// section "1".
void TCTVBoxCache::setUnDisplayAttendeeList(const PreviewListPtr& list) {
    m_unDisplayAttendeeListArray = list ? copyPreviewInfoList(list) : nullptr;
}

void TCTVBoxCache::setAllUnDisplayAttendeeList(const PreviewListPtr& list) {
    m_allUnDisplayAttendeeListArray = list ? copyPreviewInfoList(list) : nullptr;
}

// Call it after the lists have been set: the setters put new list objects in place, and an older
// dictionary would go on holding the former ones.
void TCTVBoxCache::generateAttendeeDic() {
    m_attendeeDict = sections(m_pclPreviewInfoList, m_unDisplayAttendeeListArray);
}

// Makes new entries from the user ID and the preview type alone; a further field would have to be
// added here to survive the copy. Null entries are dropped, so positions can shift, and the result
// itself is never null.
TCTVBoxCache::PreviewListPtr TCTVBoxCache::copyPreviewInfoList(const PreviewListPtr& list) {
    auto copy = std::make_shared<PreviewList>();
    if (list) {
        copy->reserve(list->size());
        for (const auto& entry : *list) {
            if (entry) {
                copy->push_back(std::make_shared<CConfUserPreviewInfo>(entry->UserID(), entry->PreviewType()));
            }
        }
    }
    return copy;
}

// Asks the box's own list; isDisplayAttendeeLocalUIWithPreviewType asks the same of the edited
// local copy.
bool TCTVBoxCache::isUserInDisplayQueueWithPreviewType(std::int64_t userID, std::int64_t previewType) const {
    return holds(m_pclPreviewInfoList, userID, previewType);
}

void TCTVBoxCache::refreshLocalUICache() {
    // Own entries, so edits of the local copy never show through in the box copy.
    m_lPreviewLayoutTypeLocalUI = m_lPreviewLayoutType;
    // The copies are never null, so the local dictionary gets both sections even where the box's
    // has none. Local edits not yet sent to the box are lost here.
    m_pclPreviewInfoListLocalUI = copyPreviewInfoList(m_pclPreviewInfoList);
    m_unDisplayAttendeeListArrayLocalUI = copyPreviewInfoList(m_unDisplayAttendeeListArray);
    m_attendeeDictLocalUI = sections(m_pclPreviewInfoListLocalUI, m_unDisplayAttendeeListArrayLocalUI);
}

// Compares layout, length and then entries by position, so order counts: users 1, 2 against 2, 1
// is a change, as the first entry is the amplified one. The lists of undisplayed attendees play no
// part.
bool TCTVBoxCache::checkDisplayViewStatusChanged() const {
    if (m_lPreviewLayoutTypeLocalUI != m_lPreviewLayoutType) {
        return true;
    }
    // A missing list counts as length 0 and so equals an empty one. Once the lengths match, the
    // loop body runs only when both lists exist.
    const std::size_t localSize = m_pclPreviewInfoListLocalUI ? m_pclPreviewInfoListLocalUI->size() : 0;
    const std::size_t boxSize = m_pclPreviewInfoList ? m_pclPreviewInfoList->size() : 0;
    if (localSize != boxSize) {
        return true;
    }
    for (std::size_t i = 0; i < localSize; ++i) {
        const auto& local = (*m_pclPreviewInfoListLocalUI)[i];
        const auto& box = (*m_pclPreviewInfoList)[i];
        // A null entry on either side counts as a change, even if both are null, since there is
        // nothing to compare.
        if (!local || !box || local->UserID() != box->UserID() || local->PreviewType() != box->PreviewType()) {
            return true;
        }
    }
    return false;
}

bool TCTVBoxCache::isDisplayAttendeeLocalUIWithPreviewType(std::int64_t userID, std::int64_t previewType) const {
    return holds(m_pclPreviewInfoListLocalUI, userID, previewType);
}

// The amplified attendee is simply the first entry of the local list. The layout is not looked at,
// so a caller that cares for it must check it separately.
bool TCTVBoxCache::isAmplifyAttendeeLocalUIWithPreviewType(std::int64_t userID, std::int64_t previewType) const {
    if (!m_pclPreviewInfoListLocalUI || m_pclPreviewInfoListLocalUI->empty()) {
        return false;
    }
    const auto& first = m_pclPreviewInfoListLocalUI->front();
    return first && first->UserID() == userID && first->PreviewType() == previewType;
}

// Despite the name this returns the matching entries, last one first, and not positions; the two
// methods below do the same for their lists.
TCTVBoxCache::PreviewList TCTVBoxCache::IndexOfPreviewInfoListLocalUI(std::int64_t userID) const {
    return entriesOfUser(m_pclPreviewInfoListLocalUI, userID);
}

TCTVBoxCache::PreviewList TCTVBoxCache::IndexOfUnDisplayAttendeeListArrayLocalUI(std::int64_t userID) const {
    return entriesOfUser(m_unDisplayAttendeeListArrayLocalUI, userID);
}

TCTVBoxCache::PreviewList TCTVBoxCache::IndexOfAllUnDisplayAttendeeListArray(std::int64_t userID) const {
    return entriesOfUser(m_allUnDisplayAttendeeListArray, userID);
}

void TCTVBoxCache::removeFromUnDisplayAttendeeListArrayLocalUI(std::int64_t userID) {
    if (!m_allUnDisplayAttendeeListArray) {
        return;
    }
    auto& list = *m_allUnDisplayAttendeeListArray;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [userID](const Entry& entry) { return entry && entry->UserID() == userID; }),
               list.end());
}

// Removes the user from both copies, so the removal alone does not make them differ. The result is
// the number left in the box's list; the local list may have another length. Every preview type of
// the user goes.
std::size_t TCTVBoxCache::removeBoxPreviewInfo(std::int64_t userID) {
    removeUser(m_pclPreviewInfoListLocalUI, userID);
    return removeUser(m_pclPreviewInfoList, userID);
}

// The counterpart for undisplayed attendees, again returning what is left in the box's list, or 0
// when there is none.
std::size_t TCTVBoxCache::removeUnDisplayAttendee(std::int64_t userID) {
    removeUser(m_unDisplayAttendeeListArrayLocalUI, userID);
    return removeUser(m_unDisplayAttendeeListArray, userID);
}

// Gives the undisplayed entry for a user without video. A null user gives a null entry, which
// addUnDisplayBoxConfUserInfoToHead refuses with false, so the two can be chained without a check
// between them.
TCTVBoxCache::Entry TCTVBoxCache::getNoVideoUndisplayPreviewInfo(const std::shared_ptr<CConfUserInfo>& user) {
    if (!user) {
        return nullptr;
    }
    return std::make_shared<CConfUserPreviewInfo>(user->UserID(), CConfUserPreviewInfo::CNFPT_NONE);
}

// Puts the entry first in both copies. There is no check for one already present, so adding the
// same attendee twice lists it twice; remove the user first when moving an entry.
bool TCTVBoxCache::addUnDisplayBoxConfUserInfoToHead(const Entry& entry) {
    if (!entry) {
        return false;
    }
    // An absent list is made, so the entry cannot be lost; the section dictionaries are
    // rebuilt by their own operations.
    putFirst(m_unDisplayAttendeeListArray, entry);
    putFirst(m_unDisplayAttendeeListArrayLocalUI, entry);
    return true;
}

// Returns the position of the first entry that isEqual accepts, counted from 0. Null entries are
// passed over but still counted, so the result can index the list directly.
std::int64_t TCTVBoxCache::locationUnDisplayBoxPreviewInfoLocalUI(const Entry& entry) const {
    if (!entry || !m_unDisplayAttendeeListArrayLocalUI) {
        return kNotFound;
    }
    const auto& list = *m_unDisplayAttendeeListArrayLocalUI;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] && entry->isEqual(list[i].get())) {
            return static_cast<std::int64_t>(i);
        }
    }
    return kNotFound;
}

// The queue is created even when the text is absent or empty, but such a text is not stored.
void TCTVBoxCache::addToCacheMessageList(const std::optional<std::string>& text) {
    if (!m_pclCacheMessageList) {
        m_pclCacheMessageList = std::make_shared<std::deque<std::string>>();
    }
    if (!text || text->empty()) {
        return;
    }
    // Makes room before adding, so the newest message is kept and the oldest goes, and the length
    // never passes kMaxCachedMessages. The limit has to be above 0, or the loop would pop from an
    // empty queue.
    while (m_pclCacheMessageList->size() >= kMaxCachedMessages) {
        m_pclCacheMessageList->pop_front();
    }
    m_pclCacheMessageList->push_back(*text);
}

// Hands out the oldest message and removes it, so each is delivered once and in order of arrival.
// An empty optional means that nothing waits.
std::optional<std::string> TCTVBoxCache::getMessageFromCacheMessage() {
    if (!m_pclCacheMessageList || m_pclCacheMessageList->empty()) {
        return std::nullopt;
    }
    // The text is moved out before the pop, which destroys the queue's own string.
    std::string text = std::move(m_pclCacheMessageList->front());
    m_pclCacheMessageList->pop_front();
    return text;
}

// The box's expiry day as a number. A text with no number in it reads as 0, "never
// expires", as boxes may rely on; the fault is logged so that it can be found.
std::optional<std::int32_t> TCTVBoxCache::expireDays() const {
    // Callers must have checked m_pclBoxConfigInfo, as both users of this method do; it is not
    // checked again here.
    const auto& text = m_pclBoxConfigInfo->ExpireDay();
    if (!text) {
        return std::nullopt;
    }
    // Read as 0 an unreadable day would promise a service that never ends.
    if (!Tool::isPureInt(*text)) {
        TC_FLOG_WARNING << "sett::ExpireDay is not a number; expiry unknown";
        return std::nullopt;
    }
    return rcjson::decimalTextValue(*text);
}

// Returns 1 for an expiry within 30 days, 2 for no expiry and 0 for everything else, an unknown
// day included. So "30" gives 1, "31" gives 0 and "0" gives 2.
int TCTVBoxCache::getExpireStatus() const {
    if (!m_pclBoxConfigInfo) {
        return 0;
    }
    const auto days = expireDays();
    if (!days) {
        return 0;
    }
    if (*days >= 1 && *days <= 30) {
        return 1;
    }
    return *days == 0 ? 2 : 0;
}

std::string TCTVBoxCache::expireDay() const {
    return m_pclBoxConfigInfo ? m_pclBoxConfigInfo->ExpireDay().value_or(std::string()) : std::string();
}

// An absent or unreadable day gives an empty text, so the screen shows no promise about the
// expiry.
std::string TCTVBoxCache::expireDayStr() const {
    if (!m_pclBoxConfigInfo) {
        return {};
    }
    const std::string day = m_pclBoxConfigInfo->ExpireDay().value_or(std::string());
    const auto days = expireDays();
    if (!days) {
        return {};
    }
    if (*days == 0) {
        return platform::localized("never_expire");
    }
    // The box's own text goes into the message, not the parsed number, which served only to tell
    // the cases apart.
    return platform::format(platform::localized("left_date"), day);
}

std::string TCTVBoxCache::audioOutput() const {
    return m_pclBoxConfigInfo ? m_pclBoxConfigInfo->AudioOutput().value_or(std::string()) : std::string();
}

std::string TCTVBoxCache::audioInput() const {
    return m_pclBoxConfigInfo ? m_pclBoxConfigInfo->AudioInput().value_or(std::string()) : std::string();
}

std::string TCTVBoxCache::camera() const {
    return m_pclBoxConfigInfo ? m_pclBoxConfigInfo->Camera().value_or(std::string()) : std::string();
}

// Resolution 0 reads as high and any other value as middle. Without a configuration the text is
// empty instead of a guess.
std::string TCTVBoxCache::resolution() const {
    if (!m_pclBoxConfigInfo) {
        return {};
    }
    return platform::localized(m_pclBoxConfigInfo->Resolution() == 0 ? "vdrslt_high" : "vdrslt_middle");
}

// The "V" is added only to a version that is there: "7" becomes "V7", while an absent or empty one
// stays empty and no lone "V" is shown.
std::string TCTVBoxCache::boxAppVersion() const {
    if (!m_pclBoxConfigInfo || !m_pclBoxConfigInfo->AppVersion() || m_pclBoxConfigInfo->AppVersion()->empty()) {
        return {};
    }
    return "V" + *m_pclBoxConfigInfo->AppVersion();
}

// Folds an empty text into an absent one, so that callers have a single case to handle.
std::optional<std::string> TCTVBoxCache::configText(const std::optional<std::string>& field) const {
    return field && !field->empty() ? field : std::nullopt;
}

// Defines one getter for each address field. A missing configuration, a missing IP part and an
// absent or empty field all come out as an empty string. A new field needs a line in the list
// below and a declaration in the class.
#define TCTVBOXCACHE_IP_FIELD(name, field)                                                  \
    std::string TCTVBoxCache::name() const {                                                \
        if (!m_pclBoxConfigInfo || !m_pclBoxConfigInfo->IPConfig()) {                       \
            return {};                                                                      \
        }                                                                                   \
        return configText(m_pclBoxConfigInfo->IPConfig()->field()).value_or(std::string()); \
    }

// The first argument is the getter's name here, the second the accessor read from the IP
// configuration; the two can differ, as config_Mac reads MAC.
TCTVBOXCACHE_IP_FIELD(config_IP, IP)
TCTVBOXCACHE_IP_FIELD(config_Mark, Mark)
TCTVBOXCACHE_IP_FIELD(config_Gateway, Gateway)
TCTVBOXCACHE_IP_FIELD(config_DNS, DNS)
TCTVBOXCACHE_IP_FIELD(config_Mac, MAC)

#undef TCTVBOXCACHE_IP_FIELD
