#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/box/services/TBRemoteCltServiceDelegate.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCBaseService.h"
#include "app/box/services/TBModelRef.h"
#include "app/rcmodel/PRCModelImpl.h"
#include "platform/runloop/main_loop.h"

// The television layout editor.
class TBAttendeeListServiceDelegete : public BaseServiceDelegate {
public:
    virtual void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) = 0;
    virtual void onQueryBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                     const std::shared_ptr<CBoxPreviewInfo>& preview) = 0;
    virtual void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                      const std::shared_ptr<CBoxPreviewInfo>& preview) = 0;
    virtual void onConfUserEnterNotify(const ConfUserInfoList& users) = 0;
    virtual void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) = 0;
    virtual void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) = 0;
    virtual void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) = 0;
    virtual void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) = 0;
};

// The attendee-list service: attendee commands (mute, remove, roles), the television layout
// (queried, rebuilt into the sorted lists of pictures not shown, published), the join and
// leave tips, and the attendee and layout notifications for the layout editor, passed on
// while the box main view is shown (the room state always). The editor is called on the
// main loop, after the current operation. Main thread only.
class TBAttendeeListService : public TCBaseService, public TBRemoteCltServiceDelegate {
public:
    using Entry = TCTVBoxCache::Entry;
    using PreviewList = TCTVBoxCache::PreviewList;

    static std::shared_ptr<TBAttendeeListService> sharedInstance();

    // The model is taken once, at set-up.
    explicit TBAttendeeListService(TBModelRef model,
                                   platform::MainLoop& loop = platform::MainLoop::shared())
        : m_model(std::move(model)), m_loop(loop) {}

    std::shared_ptr<PRCModelImpl> model() const { return m_model.get(); }

    std::shared_ptr<ConfUserInfoTable> getConferenceUserInfos() const;
    ConfUserInfoPtr getConferenceUserInfo(std::int64_t userID) const;

    // None for an empty list; one name, or the first name and the count.
    static std::optional<std::string> getConfUserJoinMeetingStr(const ConfUserInfoList& users);
    static std::string getConfUserQuitMeetingStr(const std::optional<std::string>& userName);

    // Attendee queries: false without a record.
    bool isAudioOpen(std::int64_t userID) const;
    bool isAudioMute(std::int64_t userID) const;
    bool isSpeaker(std::int64_t userID) const;
    bool isConferenceRoomMute() const;

    // Commands: true only means handed to the box engine.
    void queryBoxPreviewInfo();
    std::shared_ptr<CBoxPreviewInfo> getBoxPreviewInfoClone() const;
    bool muteAudio(std::int64_t userID);
    bool unMuteAudio(std::int64_t userID);
    bool muteAllAudio();
    bool unMuteAllAudio();
    bool setRoleType(const std::shared_ptr<CRoleTypeSettingJSON>& role);
    bool kickoutConfUser(std::int64_t userID);
    // Publishes a layout to the television.
    bool adjustBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview);

    // Rebuilds the cache's displayed, undisplayed and all-undisplayed lists from the box's
    // layout and the model's attendees.
    void loadPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview);
    // Appends the pictures of one attendee that the television does not show.
    void setConfUserInfoToUnDisplayAttendeeListArrayToAllUnDisplayAttendeeListArray(const ConfUserInfoPtr& user,
                                                                                    PreviewList& unDisplay,
                                                                                    PreviewList& allUnDisplay) const;
    // Stable sorts: entries the order does not separate keep their relative order.
    void sortUnDisplayAttendeeListArray(PreviewList& list) const;
    void sortAllUnDisplayAttendeeListArray(PreviewList& list) const;
    // -1: a first, 1: b first, 0: the order does not separate them. Both are strict weak
    // orders: an entry without an attendee record ties with another such entry.
    int attlistCompareConfUserPreviewInfoWith(const Entry& a, const Entry& b) const;
    int confMgrCompareConfUserPreviewInfoWith(const Entry& a, const Entry& b) const;
    // Sorted inserts after every entry the new one ties with; return the position.
    std::int64_t addInSortAttListUnDisplayAttendeeToArray(const Entry& entry);
    std::int64_t addInSortConfMgrUnDisplayAttendeeToArray(const Entry& entry);
    // The same sorted insert into the editor's undisplayed list alone: a picture the editor
    // takes off the television must not change the box's copy before the box reports it.
    // -1 for none or while the editor has no list.
    std::int64_t addInSortAttListUnDisplayAttendeeToLocalArray(const Entry& entry);
    // A newly joined attendee's pictures inserted sorted; the positions in the editor's list.
    std::vector<std::int64_t> addNewInSortUnDisplayAttendeeToArray(const ConfUserInfoPtr& user);
    void addUnDisplayBoxConfUserInfoLocalUI(const Entry& entry);

    // The hub's notifications.
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override;
    void onQueryBoxPreviewInfoCommandRltWith(std::int64_t result,
                                             const std::shared_ptr<CBoxPreviewInfo>& preview) override;
    void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                              const std::shared_ptr<CBoxPreviewInfo>& preview) override;
    void onConfUserEnterNotify(const ConfUserInfoList& users) override;
    void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
    void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) override;
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;
    void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) override;

private:
    template <class Call>
    void tellScreen(Call call);
    ConfUserInfoPtr recordOf(const Entry& entry) const;
    std::int64_t attListPosition(const PreviewList& list, const Entry& entry) const;
    std::int64_t selfUserID() const;
    // The entry rule: `both` takes pictures for both lists, `allOnly` those for the
    // all-undisplayed list alone.
    template <class Both, class AllOnly>
    void entriesOf(const ConfUserInfoPtr& user, Both both, AllOnly allOnly) const;

    TBModelRef m_model;
    platform::MainLoop& m_loop;
};
