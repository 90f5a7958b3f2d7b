#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/rcmodel/PRCModelDelegate.h"

// The model's view of the link and of the conference. It reads the box's command texts,
// updates the view and tells its delegate (the model). Main thread only: every engine event
// is queued on the main loop again before it is acted on.
class CObserverWrapper : public std::enable_shared_from_this<CObserverWrapper> {
public:
    // Status values.
    enum StatusValue : std::int64_t {
        kNotInited = 0,
        kInited = 1,
        kStarted = 2,
        kRCServerConnected = 3,
        kBinded = 4,
        kConferenceDataReady = 6,
    };

    // The delegate is held weakly: the model owns this object, not the other way round.
    static std::shared_ptr<CObserverWrapper> initWithRCModelDelegate(std::weak_ptr<PRCModelDelegate> delegate);

    void setRCModelDelegate(std::weak_ptr<PRCModelDelegate> delegate) { m_idRCModelDelegate = std::move(delegate); }

    std::int32_t LoudSpeakerVolume() const { return m_iLoudSpeakerVolume; }
    std::int64_t Status() const { return m_lStatus; }
    void setStatus(std::int64_t status) { m_lStatus = status; }
    std::int64_t SelfUserID() const { return m_lSelfUserID; }
    std::int64_t ConferenceID() const { return m_lConferenceID; }
    const std::shared_ptr<ConfUserInfoTable>& ConfUserInfosDic() const { return m_pclConfUserInfosDic; }
    const std::optional<std::string>& BoxSN() const { return m_pclBoxSN; }
    void setBoxSN(std::optional<std::string> boxSN) { m_pclBoxSN = std::move(boxSN); }
    const std::shared_ptr<CBoxPreviewInfo>& BoxPreviewInfo() const { return m_pclBoxPreviewInfo; }
    const std::shared_ptr<CPTZInfo>& PTZInfo() const { return m_pclPTZInfo; }
    const std::shared_ptr<CConfRoomInfo>& ConfRoomInfo() const { return m_pclConfRoomInfo; }
    bool ReConnecting() const { return m_bReConnecting; }
    void setReConnecting(bool value) { m_bReConnecting = value; }

    bool isInited() const { return m_lStatus > kNotInited; }
    bool isStarted() const { return m_lStatus > kInited; }
    bool isRCServerConnected() const { return m_lStatus > kStarted; }
    bool isBinded() const { return m_lStatus > kRCServerConnected; }
    bool isConferenceDataReady() const { return m_lStatus > 5; }

    void clearCache();
    // Forgets the conference and counts as bound again.
    void clearConfCache();
    bool isConferenceRoomMute() const { return m_pclConfRoomInfo->ConfMute(); }
    ConfUserInfoPtr getConferenceUserInfo(std::int64_t userID) const;
    bool isExistConfUser(std::int64_t userID) const;
    std::int64_t getPTZZoomRatio() const { return m_pclPTZInfo ? m_pclPTZInfo->ZoomRatio() : 0; }
    void updateStatusByConnectStatusCode(std::int64_t code);
    // Only records naming a real attendee (isValidEx) are kept.
    void updateConfUserDic(const ConfUserInfoList& users);
    void updateConfUserInfo(const ConfUserInfoPtr& user);
    void removeConfUserInfo(std::int64_t userID);
    void updateConfUserAudioStatus(const std::shared_ptr<CAudioSelectorJSON>& audio);

    // Engine side: both queue their work on the main loop and return at once.
    void onConnectStatusNotify(std::int64_t code);
    void onCommand(std::string_view text);

    // The queued steps.
    void onConnectStatusNotifyOnMainThread(std::int64_t code);
    void dispatchCommand(std::int64_t commandID, const nlohmann::json& envelope);

    // Ids the box may send: answers and notifications.
    static bool isKnownCommandID(std::int64_t commandID);

private:
    CObserverWrapper() = default;

    std::shared_ptr<PRCModelDelegate> delegate() const { return m_idRCModelDelegate.lock(); }

    void onEnterConferenceCommandRlt(const nlohmann::json& envelope);
    void onQueryBoxPreviewInfoCommandRlt(const nlohmann::json& envelope, bool adjust);
    void onSelectAudioCommandRlt(const nlohmann::json& envelope);
    void onQueryBoxConfigInfoCommandRlt(const nlohmann::json& envelope);
    void onBoxLogCommandRlt(const nlohmann::json& envelope, bool recent);
    void onSyncConferenceUserInfos(const nlohmann::json& envelope, bool enter);
    void onSyncConferenceUserInfo(const nlohmann::json& envelope);
    void onSyncConfUserQuit(const nlohmann::json& envelope);
    void onQuitConferenceNotify(const nlohmann::json& envelope);
    void onLoudSpeakerVolumeNotify(const nlohmann::json& envelope);
    void onConferenceRoomInfoNotify(const nlohmann::json& envelope);
    void onPTZInfoNotify(const nlohmann::json& envelope);
    void onBoxSMEventNotify(const nlohmann::json& envelope);
    void onBoxConfigInfoSyncNotify(const nlohmann::json& envelope);
    void onBoxPreviewInfoSyncNotify(const nlohmann::json& envelope);

    std::int32_t m_iLoudSpeakerVolume = 0;
    std::int64_t m_lStatus = kNotInited;
    std::int64_t m_lSelfUserID = 0;
    std::int64_t m_lConferenceID = 0;
    std::weak_ptr<PRCModelDelegate> m_idRCModelDelegate;
    std::shared_ptr<ConfUserInfoTable> m_pclConfUserInfosDic;
    std::optional<std::string> m_pclBoxSN;
    std::shared_ptr<CBoxPreviewInfo> m_pclBoxPreviewInfo;
    std::shared_ptr<CPTZInfo> m_pclPTZInfo;
    std::shared_ptr<CConfRoomInfo> m_pclConfRoomInfo = std::make_shared<CConfRoomInfo>();
    bool m_bReConnecting = false;
};
