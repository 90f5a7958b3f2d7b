#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/box/services/TBRemoteCltServiceDelegate.h"
#include "app/infra/TCBaseService.h"
#include "app/box/services/TBModelRef.h"
#include "app/rcmodel/PRCModelImpl.h"

class TVBoxLogUploadService;

// The listener of the settings service (the box settings screens); every operation optional.
class TBSettingServiceDelegete : public virtual BaseServiceDelegate {
public:
    virtual void onConfUserInfoUpdateNotifyWith(const ConfUserInfoPtr& /*user*/, std::int64_t /*value*/) {}
    virtual void onConfUserEnterNotify(const ConfUserInfoList& /*users*/) {}
    virtual void onConfUserQuitNotifyUserName(std::int64_t /*userID*/, const std::optional<std::string>& /*userName*/) {}
    virtual void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t /*rlt*/,
                                                              const std::shared_ptr<CBoxConfigInfo>& /*config*/) {}
    virtual void onShowErrorMessage(const std::string& /*message*/) {}
    virtual void onQueryRecentUploadBoxLogCommandRlt(std::int64_t /*rlt*/) {}
    virtual void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& /*event*/) {}
    virtual void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
        const std::shared_ptr<CBoxConfigInfo>& /*config*/, bool /*video*/, bool /*audioInput*/, bool /*audioOutput*/) {}
};

// The box-log upload answer, told to a listener that takes it (the box settings screen)
// although the settings protocol does not declare it.
class TBSettingServiceUploadBoxLogListener : public virtual BaseServiceDelegate {
public:
    virtual void onUploadBoxLogCommandRlt(std::int64_t rlt) = 0;
};

// The commands of the box settings screens (configuration query, test tone, resolution,
// recording test, box log) and the hub's notifications for them, passed to the one listener
// on the main queue while the box main view is shown. Keeps the box-log state of the log
// upload service from the box's answers. Main thread only.
class TBSettingService : public TCBaseService, public TBRemoteCltServiceDelegate {
public:
    static constexpr std::chrono::milliseconds kTestToneGuard{5000};
    // The box's answer to the box-log query while it is uploading its log.
    static constexpr std::int64_t kBoxLogUploading = 2001;

    static std::shared_ptr<TBSettingService> sharedInstance();

    // The model is taken once, at set-up; the box-log state lives in `logUpload` (the shared
    // log upload service when null).
    explicit TBSettingService(TBModelRef model,
                              std::shared_ptr<TVBoxLogUploadService> logUpload = nullptr);

    std::shared_ptr<PRCModelImpl> model() const { return m_model.get(); }
    bool bPlayTestTone() const { return m_bPlayTestTone; }

    // Commands.
    void queryBoxConfigInfo();
    void playTestTone();
    void closePlayTestTone() { m_bPlayTestTone = false; }
    bool switchResolution(std::int32_t resolution);
    bool startPlayRecord();
    bool stopPlayRecord();
    bool queryRecentUploadBoxLog();
    bool uploadBoxLog();
    std::int64_t getCurConferenceID() const;
    void onShowErrorMessageDelegate(const std::string& message);

    // Notifications from the hub.
    void onConfUserEnterNotify(const ConfUserInfoList& users) override;
    void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
    void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t rlt,
                                                      const std::shared_ptr<CBoxConfigInfo>& config) override;
    void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
        const std::shared_ptr<CBoxConfigInfo>& config, bool video, bool audioInput, bool audioOutput) override;
    void onQueryRecentUploadBoxLogCommandRlt(std::int64_t rlt) override;
    void onUploadBoxLogCommandRlt(std::int64_t rlt) override;
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;

private:
    static bool gateOpen();
    TVBoxLogUploadService& logUpload() const;
    // Queues `call` on the main loop; it runs when the listener then takes Protocol.
    template <class Protocol, class Call>
    void tellListener(Call call) const;

    TBModelRef m_model;
    std::shared_ptr<TVBoxLogUploadService> m_logUpload;
    bool m_bPlayTestTone = false;
};
