#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/rcmodel/CAudioSelectorJSON.h"
#include "app/rcmodel/CBoxConfigInfo.h"
#include "app/rcmodel/CBoxPreviewInfo.h"
#include "app/rcmodel/CBoxSMEvent.h"
#include "app/rcmodel/CConfRoomInfo.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CPTZInfo.h"
#include "app/rcmodel/CUserLoginJSON.h"

using ConfUserInfoPtr = std::shared_ptr<CConfUserInfo>;
using ConfUserInfoList = std::vector<ConfUserInfoPtr>;
// User id -> attendee.
using ConfUserInfoTable = std::map<std::int64_t, ConfUserInfoPtr>;

// The model's notifications, delivered on the main thread. Records are shared, not copied:
// every delegate sees the same objects. An absent payload arrives as nullptr.
class PRCModelDelegate {
public:
    virtual ~PRCModelDelegate() = default;

    virtual void onConnectStatusNotify(std::int64_t /*code*/) {}
    virtual void onEnterConferenceCommandRltWith(std::int64_t /*result*/,
                                                 const std::shared_ptr<CUserLoginJSON>& /*login*/) {}
    virtual void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& /*login*/) {}
    virtual void onConferenceDataReadyNotify() {}
    virtual void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& /*user*/) {}
    virtual void onConfUserEnterNotify(const ConfUserInfoList& /*users*/) {}
    virtual void onConfUserQuitNotify(std::int64_t /*userID*/) {}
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
    virtual void onBoxConfigInfoSyncNotify(const std::shared_ptr<CBoxConfigInfo>& /*config*/) {}
    virtual void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& /*preview*/) {}
};
