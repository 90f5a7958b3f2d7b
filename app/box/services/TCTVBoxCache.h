#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rcmodel/CBoxConfigInfo.h"
#include "app/rcmodel/CBoxPreviewInfo.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"

// The box side's shared state in memory: screen gates, the television layout as the box
// has it and as the layout editor edits it, the tip queue, the box configuration and its
// display texts. Main thread only; no lock.
class TCTVBoxCache {
public:
    using Entry = std::shared_ptr<CConfUserPreviewInfo>;
    using PreviewList = std::vector<Entry>;
    using PreviewListPtr = std::shared_ptr<PreviewList>;
    // "0": the displayed list, "1": the undisplayed list (the same list objects).
    using AttendeeDict = std::map<std::string, PreviewListPtr>;

    static constexpr std::size_t kMaxCachedMessages = 20;
    // The position a search gives when nothing matches (the platform's "not found").
    static constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

    static TCTVBoxCache& sharedVideoCache();

    TCTVBoxCache() { setup(); }

    void setup();
    // Back to the state of a phone that controls no box; the configuration, the QR
    // address, the tip queue, the all-undisplayed list and the version stay.
    void resetLgoinCacahe();

    // Box copy.
    void setBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview);
    void setUnDisplayAttendeeList(const PreviewListPtr& list);
    void setAllUnDisplayAttendeeList(const PreviewListPtr& list);
    void generateAttendeeDic();
    // New entries with the same values; an absent list gives an empty one.
    static PreviewListPtr copyPreviewInfoList(const PreviewListPtr& list);
    bool isUserInDisplayQueueWithPreviewType(std::int64_t userID, std::int64_t previewType) const;

    // Local copy, edited by the layout editor.
    void refreshLocalUICache();
    bool checkDisplayViewStatusChanged() const;
    bool isDisplayAttendeeLocalUIWithPreviewType(std::int64_t userID, std::int64_t previewType) const;
    bool isUserInLocalDisplayQueueWithPreviewType(std::int64_t userID, std::int64_t previewType) const {
        return isDisplayAttendeeLocalUIWithPreviewType(userID, previewType);
    }
    bool isAmplifyAttendeeLocalUIWithPreviewType(std::int64_t userID, std::int64_t previewType) const;
    // The entries themselves with that user id, last position first.
    PreviewList IndexOfPreviewInfoListLocalUI(std::int64_t userID) const;
    PreviewList IndexOfUnDisplayAttendeeListArrayLocalUI(std::int64_t userID) const;
    PreviewList IndexOfAllUnDisplayAttendeeListArray(std::int64_t userID) const;
    // Drops the user's entries from the all-undisplayed list.
    void removeFromUnDisplayAttendeeListArrayLocalUI(std::int64_t userID);

    // Both copies at once (for the layout editor).
    // Drops the user's entries from both displayed lists; the box displayed list's length.
    std::size_t removeBoxPreviewInfo(std::int64_t userID);
    // Drops the user's entries from both undisplayed lists; the box undisplayed list's length.
    std::size_t removeUnDisplayAttendee(std::int64_t userID);
    // A new entry for the attendee without a picture (type 0); none for no attendee.
    static Entry getNoVideoUndisplayPreviewInfo(const std::shared_ptr<CConfUserInfo>& user);
    // Puts the entry itself first in both undisplayed lists; false for none.
    bool addUnDisplayBoxConfUserInfoToHead(const Entry& entry);
    // Position of an equal entry in the local undisplayed list, or kNotFound.
    std::int64_t locationUnDisplayBoxPreviewInfoLocalUI(const Entry& entry) const;

    // Tip queue: at most 20, oldest first; empty texts are not queued.
    void addToCacheMessageList(const std::optional<std::string>& text);
    std::optional<std::string> getMessageFromCacheMessage();

    // Configuration display texts; empty texts when no configuration is cached. An expiry
    // day that is absent or no decimal integer is unknown: status 0 and no text.
    int getExpireStatus() const;
    std::string expireDay() const;
    std::string expireDayStr() const;
    std::string audioOutput() const;
    std::string audioInput() const;
    std::string camera() const;
    std::string resolution() const;
    std::string boxAppVersion() const;
    std::string config_IP() const;
    std::string config_Mark() const;
    std::string config_Gateway() const;
    std::string config_DNS() const;
    std::string config_Mac() const;

    // Fields.
    const std::optional<AttendeeDict>& attendeeDict() const { return m_attendeeDict; }
    const PreviewListPtr& unDisplayAttendeeListArray() const { return m_unDisplayAttendeeListArray; }
    std::int64_t lPreviewLayoutType() const { return m_lPreviewLayoutType; }
    void setLPreviewLayoutType(std::int64_t value) { m_lPreviewLayoutType = value; }
    const PreviewListPtr& pclPreviewInfoList() const { return m_pclPreviewInfoList; }
    const std::optional<AttendeeDict>& attendeeDictLocalUI() const { return m_attendeeDictLocalUI; }
    const PreviewListPtr& unDisplayAttendeeListArrayLocalUI() const { return m_unDisplayAttendeeListArrayLocalUI; }
    std::int64_t lPreviewLayoutTypeLocalUI() const { return m_lPreviewLayoutTypeLocalUI; }
    void setLPreviewLayoutTypeLocalUI(std::int64_t value) { m_lPreviewLayoutTypeLocalUI = value; }
    const PreviewListPtr& pclPreviewInfoListLocalUI() const { return m_pclPreviewInfoListLocalUI; }
    const PreviewListPtr& allUnDisplayAttendeeListArray() const { return m_allUnDisplayAttendeeListArray; }
    bool isShowTVBoxMainView() const { return m_isShowTVBoxMainView; }
    void setIsShowTVBoxMainView(bool value) { m_isShowTVBoxMainView = value; }
    bool isEnterConference() const { return m_isEnterConference; }
    void setIsEnterConference(bool value) { m_isEnterConference = value; }
    const std::shared_ptr<CBoxConfigInfo>& pclBoxConfigInfo() const { return m_pclBoxConfigInfo; }
    void setPclBoxConfigInfo(std::shared_ptr<CBoxConfigInfo> value) { m_pclBoxConfigInfo = std::move(value); }
    std::int64_t lEnterType() const { return m_lEnterType; }
    void setLEnterType(std::int64_t value) { m_lEnterType = value; }
    const std::optional<std::string>& qtCodeUrl() const { return m_qtCodeUrl; }
    void setQtCodeUrl(std::optional<std::string> value) { m_qtCodeUrl = std::move(value); }
    bool isConfMute() const { return m_isConfMute; }
    void setIsConfMute(bool value) { m_isConfMute = value; }
    std::size_t cachedMessageCount() const { return m_pclCacheMessageList ? m_pclCacheMessageList->size() : 0; }
    std::int32_t nSpeakerVolume() const { return m_nSpeakerVolume; }
    void setNSpeakerVolume(std::int32_t value) { m_nSpeakerVolume = value; }
    const std::optional<std::string>& cacheReconnectMsg() const { return m_cacheReconnectMsg; }
    void setCacheReconnectMsg(std::optional<std::string> value) { m_cacheReconnectMsg = std::move(value); }
    const std::optional<std::string>& bundleVersion() const { return m_bundleVersion; }

private:
    // Nothing when the box sent no day or one that is no decimal integer.
    std::optional<std::int32_t> expireDays() const;
    std::optional<std::string> configText(const std::optional<std::string>& field) const;

    std::optional<AttendeeDict> m_attendeeDict;
    PreviewListPtr m_unDisplayAttendeeListArray;
    std::int64_t m_lPreviewLayoutType = CBoxPreviewInfo::kLayoutAverage;
    PreviewListPtr m_pclPreviewInfoList;
    std::optional<AttendeeDict> m_attendeeDictLocalUI;
    PreviewListPtr m_unDisplayAttendeeListArrayLocalUI;
    std::int64_t m_lPreviewLayoutTypeLocalUI = CBoxPreviewInfo::kLayoutAverage;
    PreviewListPtr m_pclPreviewInfoListLocalUI;
    PreviewListPtr m_allUnDisplayAttendeeListArray;
    bool m_isShowTVBoxMainView = false;
    bool m_isEnterConference = false;
    std::shared_ptr<CBoxConfigInfo> m_pclBoxConfigInfo;
    std::int64_t m_lEnterType = 0;
    std::optional<std::string> m_qtCodeUrl;
    bool m_isConfMute = false;
    std::shared_ptr<std::deque<std::string>> m_pclCacheMessageList;
    std::int32_t m_nSpeakerVolume = 0;
    std::optional<std::string> m_cacheReconnectMsg;
    std::optional<std::string> m_bundleVersion;
};
