#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/rcmodel/PRCModelDelegate.h"

// What the box hub passes on to the services registered with it: the model's notifications,
// the attendee-quit one with the attendee's name and the configuration sync with what to
// redisplay. Every operation is optional. Called on the main thread.
class TBRemoteCltServiceDelegate {
public:
    virtual ~TBRemoteCltServiceDelegate() = default;

    virtual void onConnectStatusNotify(std::int64_t /*code*/) {}
    virtual void onEnterConferenceCommandRltWith(std::int64_t /*result*/,
                                                 const std::shared_ptr<CUserLoginJSON>& /*login*/) {}
    virtual void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& /*login*/) {}
    virtual void onConferenceDataReadyNotify() {}
    virtual void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& /*user*/) {}
    virtual void onConfUserEnterNotify(const ConfUserInfoList& /*users*/) {}
    virtual void onConfUserQuitNotifyUserName(std::int64_t /*userID*/,
                                              const std::optional<std::string>& /*userName*/) {}
    virtual void onQueryBoxPreviewInfoCommandRltWith(std::int64_t /*result*/,
                                                     const std::shared_ptr<CBoxPreviewInfo>& /*preview*/) {}
    virtual void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t /*result*/,
                                                      const std::shared_ptr<CBoxPreviewInfo>& /*preview*/) {}
    virtual void onSelectAudioCommandRltWith(std::int64_t /*result*/,
                                             const std::shared_ptr<CAudioSelectorJSON>& /*audio*/) {}
    virtual void onLoudSpeakerVolumeNotify(std::int32_t /*volume*/) {}
    virtual void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t /*result*/,
                                                              const std::shared_ptr<CBoxConfigInfo>& /*config*/) {}
    virtual void onQueryRecentUploadBoxLogCommandRlt(std::int64_t /*result*/) {}
    virtual void onUploadBoxLogCommandRlt(std::int64_t /*result*/) {}
    virtual void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& /*ptz*/) {}
    virtual void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& /*room*/) {}
    virtual void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& /*event*/) {}
    virtual void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
        const std::shared_ptr<CBoxConfigInfo>& /*config*/, bool /*video*/, bool /*audioInput*/,
        bool /*audioOutput*/) {}
    virtual void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& /*preview*/) {}
};
