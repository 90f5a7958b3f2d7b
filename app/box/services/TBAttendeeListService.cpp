/*
 * Serves the television layout editor: it hands attendee and layout commands to the model,
 * maintains the lists of pictures the television does not show, and relays notifications to the
 * screen. A layout enters through loadPreviewInfo, which stores it in the shared TCTVBoxCache,
 * derives the undisplayed entries from the model's attendees by one entry rule, sorts them and
 * stores them too. New entries are later merged by sorted inserts, which count on lists already in
 * order. Notifications are queued to the screen through tellScreen, and most are dropped while the
 * box main view is hidden.
 */
#include "app/box/services/TBAttendeeListService.h"

#include <algorithm>
#include <functional>

#include "app/box/services/TBDelegateDelivery.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/infra/TCLog.h"
#include "app/uikit/TCNameText.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"

namespace {

TCTVBoxCache& videoCache() { return TCTVBoxCache::sharedVideoCache(); }

// Gate for the notifications below. It is read when a notification arrives and not again when the
// queued call runs, so a call already posted may still reach the screen after the view is hidden.
bool boxMainViewShown() { return videoCache().isShowTVBoxMainView(); }

// Allocates a new object on every call. Callers use this to give two lists separate entries for
// the same picture, so that changing one entry leaves the other list alone.
TBAttendeeListService::Entry makeEntry(std::int64_t userID, std::int64_t previewType) {
    auto entry = std::make_shared<CConfUserPreviewInfo>();
    entry->setUserID(userID);
    entry->setPreviewType(previewType);
    return entry;
}

// -1 when only a holds, 1 when only b holds, 0 when the rule does not separate them.
int firstWhere(bool a, bool b) { return a == b ? 0 : (a ? -1 : 1); }

// Higher index first.
int higherIndexFirst(std::int32_t a, std::int32_t b) { return a == b ? 0 : (a > b ? -1 : 1); }

// Finds the first element that must come after the new entry and returns its index, or the list
// size if there is none. Equal elements do not stop the search, so a tie lands behind them: with
// indexes 9, 5, 5, 2 and a new 5 under the higher-first rule, the result is 3. The list has to be
// sorted by the same comparison.
std::int64_t insertPosition(const TBAttendeeListService::PreviewList& list, const TBAttendeeListService::Entry& entry,
                            const std::function<int(const TBAttendeeListService::Entry&,
                                                    const TBAttendeeListService::Entry&)>& compare) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& other) { return compare(entry, other) < 0; });
    return it - list.begin();
}

void insertAt(TBAttendeeListService::PreviewList& list, std::int64_t position, TBAttendeeListService::Entry entry) {
    // The box's and the editor's copies may have drifted apart: never insert past the end.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(position), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

std::size_t entryCount(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    return preview && preview->PreviewList() ? preview->PreviewList()->size() : 0;
}

}  // namespace

std::shared_ptr<TBAttendeeListService> TBAttendeeListService::sharedInstance() {
    static const std::shared_ptr<TBAttendeeListService> instance =
        std::make_shared<TBAttendeeListService>(TBModelRef::processModel());
    return instance;
}

// The call runs later on the loop, so the functors passed in capture their arguments by value; a
// captured reference to a parameter could dangle by then.
template <class Call>
void TBAttendeeListService::tellScreen(Call call) {
    deliverToDelegate<TBAttendeeListServiceDelegete>(*this, m_loop, std::move(call));
}

std::shared_ptr<ConfUserInfoTable> TBAttendeeListService::getConferenceUserInfos() const {
    return m_model ? m_model->getConferenceUserInfos() : nullptr;
}

ConfUserInfoPtr TBAttendeeListService::getConferenceUserInfo(std::int64_t userID) const {
    return m_model ? m_model->getConferenceUserInfo(userID) : nullptr;
}

// The name comes from the first user alone, while the count covers the whole list including that
// user: three joining users yield the first name and 3, not 2. A null first record or a missing
// name goes through TCNameText::shown as an empty string.
std::optional<std::string> TBAttendeeListService::getConfUserJoinMeetingStr(const ConfUserInfoList& users) {
    if (users.empty()) {
        return std::nullopt;
    }
    const auto& first = users.front();
    const std::string name = TCNameText::shown(first && first->UserName() ? *first->UserName() : std::string());
    if (users.size() == 1) {
        return platform::format(platform::localized("confUserJoinMeeting"), name);
    }
    return platform::format(platform::localized("confUsersJoinMeeting"), name, static_cast<std::uint64_t>(users.size()));
}

std::string TBAttendeeListService::getConfUserQuitMeetingStr(const std::optional<std::string>& userName) {
    // A name that shows nothing (empty, or controls only) leaves as nobody in particular.
    const std::string name = userName ? TCNameText::shown(*userName) : std::string();
    if (!name.empty()) {
        return platform::format(platform::localized("confUserLeaveMeeting"), name);
    }
    return platform::localized("leaveMeeting");
}

// The null check covers both a missing model and a missing record, so false does not prove that
// the audio is closed.
bool TBAttendeeListService::isAudioOpen(std::int64_t userID) const {
    const auto user = getConferenceUserInfo(userID);
    return user && user->isAudioOpen();
}

bool TBAttendeeListService::isAudioMute(std::int64_t userID) const {
    const auto user = getConferenceUserInfo(userID);
    return user && user->isAudioMute();
}

bool TBAttendeeListService::isSpeaker(std::int64_t userID) const {
    const auto user = getConferenceUserInfo(userID);
    return user && user->isSpeaker();
}

bool TBAttendeeListService::isConferenceRoomMute() const {
    const bool mute = m_model && m_model->isConferenceRoomMute();
    TC_FLOG << "att::isConferenceRoomMute:" << mute;
    return mute;
}

// Nothing is returned, so a missing model or a refused query shows up in the log alone.
void TBAttendeeListService::queryBoxPreviewInfo() {
    if (!m_model || !m_model->queryBoxPreviewInfo()) {
        TC_FLOG << "Call att::queryBoxPreviewInfo falied";
    }
}

std::shared_ptr<CBoxPreviewInfo> TBAttendeeListService::getBoxPreviewInfoClone() const {
    auto preview = m_model ? m_model->getBoxPreviewInfoClone() : nullptr;
    if (preview) {
        TC_FLOG << "att::getBoxPreviewInfoClone Layout:" << preview->Layout() << " count:" << entryCount(preview);
    } else {
        TC_FLOG << "att::getBoxPreviewInfoClone is nil";
    }
    return preview;
}

bool TBAttendeeListService::muteAudio(std::int64_t userID) {
    TC_FLOG << "Call att::muteAudio:" << userID;
    return m_model && m_model->muteAudio(userID);
}

bool TBAttendeeListService::unMuteAudio(std::int64_t userID) {
    TC_FLOG << "Call att::unMuteAudio:" << userID;
    return m_model && m_model->unMuteAudio(userID);
}

bool TBAttendeeListService::muteAllAudio() {
    const bool sent = m_model && m_model->muteAllAudio();
    if (!sent) {
        TC_FLOG << "Call att::muteAllAudio failed";
    }
    return sent;
}

bool TBAttendeeListService::unMuteAllAudio() {
    const bool sent = m_model && m_model->unMuteAllAudio();
    if (!sent) {
        TC_FLOG << "Call att::unMuteAllAudio failed";
    }
    return sent;
}

bool TBAttendeeListService::setRoleType(const std::shared_ptr<CRoleTypeSettingJSON>& role) {
    return m_model && m_model->setRoleType(role);
}

bool TBAttendeeListService::kickoutConfUser(std::int64_t userID) { return m_model && m_model->kickoutConfUser(userID); }

bool TBAttendeeListService::adjustBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    TC_FLOG << "Call att::adjustBoxPreviewInfo Layout:" << (preview ? preview->Layout() : 0)
            << " count:" << entryCount(preview);
    const bool sent = m_model && m_model->adjustBoxPreviewInfo(preview);
    if (!sent) {
        TC_FLOG << "Call att::adjustBoxPreviewInfo falied";
    }
    return sent;
}

// Returns null for a null entry as well as for an attendee without a record. The comparisons rely
// on this: a non-null record proves that the entry itself may be dereferenced.
ConfUserInfoPtr TBAttendeeListService::recordOf(const Entry& entry) const {
    return entry ? getConferenceUserInfo(entry->UserID()) : nullptr;
}

// 0 stands for no known own ID. Callers test for a value above 0 before comparing, so an attendee
// with ID 0 cannot pass as the own user when no model is set.
std::int64_t TBAttendeeListService::selfUserID() const { return m_model ? m_model->getSelfUserID() : 0; }

// Decides which pictures of one attendee are missing from the television. An attendee sharing
// video and desktop, with neither displayed, yields two entries for both lists; if the video is
// displayed, the desktop entry remains. One sharing a desktop without video can yield that entry
// and also a CNFPT_NONE entry. The callbacks run before the function returns, so they may capture
// by reference.
template <class Both, class AllOnly>
void TBAttendeeListService::entriesOf(const ConfUserInfoPtr& user, Both both, AllOnly allOnly) const {
    if (!user) {
        return;
    }
    const std::int64_t id = user->UserID();
    const auto displayed = [&](std::int64_t type) { return videoCache().isUserInDisplayQueueWithPreviewType(id, type); };
    if (user->isVideoShare()) {
        if (!displayed(CConfUserPreviewInfo::CNFPT_VIDEO)) {
            both(makeEntry(id, CConfUserPreviewInfo::CNFPT_VIDEO));
        }
        if (user->isDesktopShare() && !displayed(CConfUserPreviewInfo::CNFPT_DESKTOP)) {
            both(makeEntry(id, CConfUserPreviewInfo::CNFPT_DESKTOP));
        }
        return;
    }
    if (user->isDesktopShare() && !displayed(CConfUserPreviewInfo::CNFPT_DESKTOP)) {
        both(makeEntry(id, CConfUserPreviewInfo::CNFPT_DESKTOP));
    }
    // The layout may hold a video tile for an attendee who shares no video. That tile already
    // represents the person, so no CNFPT_NONE entry is added beside it.
    if (displayed(CConfUserPreviewInfo::CNFPT_VIDEO)) {
        return;
    }
    // Attendees without video are candidates for the editor only when they matter on screen.
    const std::int64_t self = selfUserID();
    if ((self > 0 && id == self) || user->isMaster() || user->isSpeaker()) {
        both(makeEntry(id, CConfUserPreviewInfo::CNFPT_NONE));
    } else {
        allOnly(makeEntry(id, CConfUserPreviewInfo::CNFPT_NONE));
    }
}

// The entry object goes into unDisplay and a copy with the same ID and type into allUnDisplay, so
// the lists share no entries. Both are appended to without sorting; loadPreviewInfo sorts after
// the last attendee.
void TBAttendeeListService::setConfUserInfoToUnDisplayAttendeeListArrayToAllUnDisplayAttendeeListArray(
    const ConfUserInfoPtr& user, PreviewList& unDisplay, PreviewList& allUnDisplay) const {
    entriesOf(
        user,
        [&](const Entry& entry) {
            unDisplay.push_back(entry);
            allUnDisplay.push_back(makeEntry(entry->UserID(), entry->PreviewType()));
        },
        [&](const Entry& entry) { allUnDisplay.push_back(entry); });
}

void TBAttendeeListService::loadPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    // The displayed list first: the entry rule reads it.
    videoCache().setBoxPreviewInfo(preview);
    auto unDisplay = std::make_shared<PreviewList>();
    auto allUnDisplay = std::make_shared<PreviewList>();
    // Without an attendee table the lists stay empty but are still handed to the cache in place of
    // the earlier ones.
    if (const auto users = getConferenceUserInfos()) {
        for (const auto& [id, user] : *users) {
            setConfUserInfoToUnDisplayAttendeeListArrayToAllUnDisplayAttendeeListArray(user, *unDisplay, *allUnDisplay);
        }
    }
    sortUnDisplayAttendeeListArray(*unDisplay);
    sortAllUnDisplayAttendeeListArray(*allUnDisplay);
    videoCache().setUnDisplayAttendeeList(unDisplay);
    videoCache().setAllUnDisplayAttendeeList(allUnDisplay);
    videoCache().generateAttendeeDic();
}

// The three-way result becomes the less-than test that std::stable_sort needs: a negative value
// means that a goes before b, and ties give false in both directions.
void TBAttendeeListService::sortUnDisplayAttendeeListArray(PreviewList& list) const {
    std::stable_sort(list.begin(), list.end(),
                     [this](const Entry& a, const Entry& b) { return attlistCompareConfUserPreviewInfoWith(a, b) < 0; });
}

void TBAttendeeListService::sortAllUnDisplayAttendeeListArray(PreviewList& list) const {
    std::stable_sort(list.begin(), list.end(),
                     [this](const Entry& a, const Entry& b) { return confMgrCompareConfUserPreviewInfoWith(a, b) < 0; });
}

// Applies the rules from top to bottom, and the first one that separates the entries decides. A
// master with index 3 thus precedes a mere speaker with index 9 when neither is the own user,
// because the index is compared last. The order of the blocks is the sort priority; moving one
// changes both the sorted list and the insert positions.
int TBAttendeeListService::attlistCompareConfUserPreviewInfoWith(const Entry& a, const Entry& b) const {
    const auto ra = recordOf(a);
    const auto rb = recordOf(b);
    if (!ra || !rb) {
        // Entries without a record come first and tie with each other.
        return firstWhere(!ra, !rb);
    }
    const std::int64_t self = selfUserID();
    const auto isSelf = [self](const ConfUserInfoPtr& r) { return self > 0 && r->UserID() == self; };
    const auto isDesktop = [](const Entry& e) { return e->PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP; };
    if (const int c = firstWhere(isSelf(ra), isSelf(rb))) {
        return c;
    }
    if (const int c = firstWhere(ra->isMaster(), rb->isMaster())) {
        return c;
    }
    if (const int c = firstWhere(ra->isSpeaker(), rb->isSpeaker())) {
        return c;
    }
    // Two entries of one attendee tie on the rules about the person, so this one puts the desktop
    // picture ahead of the same attendee's video.
    if (const int c = firstWhere(isDesktop(a), isDesktop(b))) {
        return c;
    }
    if (const int c = firstWhere(ra->isBoxClient(), rb->isBoxClient())) {
        return c;
    }
    if (const int c = firstWhere(ra->isPhoneClient(), rb->isPhoneClient())) {
        return c;
    }
    if (const int c = firstWhere(ra->isPCClient(), rb->isPCClient())) {
        return c;
    }
    return higherIndexFirst(ra->Index(), rb->Index());
}

// Here the preview type outranks the rest, with larger values first and a null entry counted as
// type 0. Records are looked up after that, so an entry without one leads its own type group, not
// the whole list as in the other order.
int TBAttendeeListService::confMgrCompareConfUserPreviewInfoWith(const Entry& a, const Entry& b) const {
    const std::int64_t ta = a ? a->PreviewType() : 0;
    const std::int64_t tb = b ? b->PreviewType() : 0;
    if (ta != tb) {
        return ta > tb ? -1 : 1;
    }
    const auto ra = recordOf(a);
    const auto rb = recordOf(b);
    if (!ra || !rb) {
        return firstWhere(!ra, !rb);
    }
    return higherIndexFirst(ra->Index(), rb->Index());
}

// One position serves both lists. It is computed from the editor's list, or from the box's list
// when the editor has none, and insertAt clamps it: position 4 becomes the end of a box list
// holding 2 entries. With neither list present nothing is stored and the result is 0; -1 is
// reserved for a null entry.
std::int64_t TBAttendeeListService::addInSortAttListUnDisplayAttendeeToArray(const Entry& entry) {
    if (!entry) {
        return -1;
    }
    const auto& local = videoCache().unDisplayAttendeeListArrayLocalUI();
    const auto& box = videoCache().unDisplayAttendeeListArray();
    const std::int64_t position = attListPosition(local ? *local : (box ? *box : PreviewList{}), entry);
    if (local) {
        insertAt(*local, position, entry);
    }
    if (box) {
        // The box copy keeps entries of its own, as every copy in the cache does.
        insertAt(*box, position, makeEntry(entry->UserID(), entry->PreviewType()));
    }
    return position;
}

std::int64_t TBAttendeeListService::addInSortAttListUnDisplayAttendeeToLocalArray(const Entry& entry) {
    const auto& local = videoCache().unDisplayAttendeeListArrayLocalUI();
    if (!entry || !local) {
        return -1;
    }
    const std::int64_t position = attListPosition(*local, entry);
    insertAt(*local, position, entry);
    return position;
}

std::int64_t TBAttendeeListService::attListPosition(const PreviewList& list, const Entry& entry) const {
    return insertPosition(list, entry,
                          [this](const Entry& a, const Entry& b) { return attlistCompareConfUserPreviewInfoWith(a, b); });
}

// The entry is stored as passed, not copied, so a caller that also puts it in another list has to
// pass a separate object, as addNewInSortUnDisplayAttendeeToArray does. While the cache has no
// such list nothing is stored and 0 is returned.
std::int64_t TBAttendeeListService::addInSortConfMgrUnDisplayAttendeeToArray(const Entry& entry) {
    if (!entry) {
        return -1;
    }
    const auto compare = [this](const Entry& a, const Entry& b) { return confMgrCompareConfUserPreviewInfoWith(a, b); };
    const auto& all = videoCache().allUnDisplayAttendeeListArray();
    if (!all) {
        return 0;
    }
    const std::int64_t position = insertPosition(*all, entry, compare);
    insertAt(*all, position, entry);
    return position;
}

// Each position is valid at the moment of its own insert, so they have to be applied in order.
// Video is inserted before desktop, and desktop sorts ahead of the same attendee's video: {2, 2}
// means the video went in at 2 and was then pushed to 3. Entries for the all-undisplayed list
// alone add no position, so the result can be empty although something was inserted.
std::vector<std::int64_t> TBAttendeeListService::addNewInSortUnDisplayAttendeeToArray(const ConfUserInfoPtr& user) {
    std::vector<std::int64_t> positions;
    entriesOf(
        user,
        [&](const Entry& entry) {
            positions.push_back(addInSortAttListUnDisplayAttendeeToArray(entry));
            addInSortConfMgrUnDisplayAttendeeToArray(makeEntry(entry->UserID(), entry->PreviewType()));
        },
        [&](const Entry& entry) { addInSortConfMgrUnDisplayAttendeeToArray(entry); });
    return positions;
}

// Inserts into the editor's list by preview type and then index, not by the attlist comparison,
// and goes in front of ties: among entries of the same type with indexes 8, 5, 3, a new 5 lands at
// position 1. If no entry matches, it is appended.
void TBAttendeeListService::addUnDisplayBoxConfUserInfoLocalUI(const Entry& entry) {
    const auto record = recordOf(entry);
    if (!record) {
        TC_FLOG << "Call att::addUnDisplayBoxConfUserInfoLocalUI pclConfUserInfo is nil";
        return;
    }
    const auto& local = videoCache().unDisplayAttendeeListArrayLocalUI();
    if (!local) {
        return;
    }
    const auto it = std::find_if(local->begin(), local->end(), [&](const Entry& other) {
        const auto otherRecord = recordOf(other);
        // Entries without a record are passed over, so they never mark the insert position.
        if (!otherRecord) {
            return false;
        }
        return other->PreviewType() < entry->PreviewType() ||
               (other->PreviewType() == entry->PreviewType() && otherRecord->Index() <= record->Index());
    });
    local->insert(it, entry);
}

void TBAttendeeListService::onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) {
    if (!boxMainViewShown()) {
        return;
    }
    TC_FLOG << "att::onConfUserInfoUpdateNotify:" << (user ? user->UserID() : 0);
    tellScreen([user](TBAttendeeListServiceDelegete& screen) { screen.onConfUserInfoUpdateNotify(user); });
}

// The result code is passed on unchanged, and a null layout is still delivered as null after being
// logged as Layout 0 and count 0.
void TBAttendeeListService::onQueryBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                                const std::shared_ptr<CBoxPreviewInfo>& preview) {
    if (!boxMainViewShown()) {
        return;
    }
    TC_FLOG << "att::onQueryBoxPreviewInfoCommandRlt lResult:" << result << " Layout:" << (preview ? preview->Layout() : 0)
            << " count:" << entryCount(preview);
    tellScreen([result, preview](TBAttendeeListServiceDelegete& screen) {
        screen.onQueryBoxPreviewInfoCommandRltWith(result, preview);
    });
}

void TBAttendeeListService::onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                                 const std::shared_ptr<CBoxPreviewInfo>& preview) {
    if (!boxMainViewShown()) {
        return;
    }
    TC_FLOG << "att::onAdjustBoxPreviewInfoCommandRlt lResult:" << result
            << " Layout:" << (preview ? preview->Layout() : 0) << " count:" << entryCount(preview);
    tellScreen([result, preview](TBAttendeeListServiceDelegete& screen) {
        screen.onAdjustBoxPreviewInfoCommandRltWith(result, preview);
    });
}

void TBAttendeeListService::onConfUserEnterNotify(const ConfUserInfoList& users) {
    if (!boxMainViewShown()) {
        return;
    }
    TC_FLOG << "att::onConfUserEnterNotify:" << users.size();
    tellScreen([users](TBAttendeeListServiceDelegete& screen) { screen.onConfUserEnterNotify(users); });
}

void TBAttendeeListService::onConfUserQuitNotifyUserName(std::int64_t userID,
                                                         const std::optional<std::string>& userName) {
    if (!boxMainViewShown()) {
        return;
    }
    TC_FLOG << "att::onConfUserQuitNotify:" << userID;
    tellScreen([userID, userName](TBAttendeeListServiceDelegete& screen) {
        screen.onConfUserQuitNotifyUserName(userID, userName);
    });
}

void TBAttendeeListService::onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    if (!boxMainViewShown()) {
        return;
    }
    TC_FLOG << "att::onBoxPreviewInfoSyncNotify";
    tellScreen([preview](TBAttendeeListServiceDelegete& screen) { screen.onBoxPreviewInfoSyncNotify(preview); });
}

void TBAttendeeListService::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) {
    if (!boxMainViewShown()) {
        return;
    }
    TC_FLOG << "att::onBoxSMEventNotify:" << (event ? event->SMEvent() : 0);
    tellScreen([event](TBAttendeeListServiceDelegete& screen) { screen.onBoxSMEventNotify(event); });
}

// A null room is logged as not muted but still delivered, so the screen has to handle null.
void TBAttendeeListService::onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) {
    // The room state passes whether or not the box main view is shown.
    TC_FLOG << "att::onConferenceRoomInfoNotify:" << (room && room->ConfMute());
    tellScreen([room](TBAttendeeListServiceDelegete& screen) { screen.onConferenceRoomInfoNotify(room); });
}
