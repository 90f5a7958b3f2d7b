/*
 * Sends the settings screens' commands to the model and hands the box's answers to the current
 * listener. Commands go straight to the model whether or not the main view is shown; hub
 * notifications first pass gateOpen and are then queued through tellListener. The two box-log
 * answers also update the state kept by the log upload service, before the listener's call is
 * queued. Most commands report a refusal only by their result, while queryBoxConfigInfo and
 * playTestTone return nothing and send an error message instead.
 */
#include "app/box/services/TBSettingService.h"

#include "app/box/services/TBDelegateDelivery.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/box/services/TVBoxLogUploadService.h"
#include "app/infra/TCLog.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/main_loop.h"

// The shared service is made on the first call without a log upload service of its own, so
// logUpload() falls back to the shared one.
std::shared_ptr<TBSettingService> TBSettingService::sharedInstance() {
    static const std::shared_ptr<TBSettingService> instance =
        std::make_shared<TBSettingService>(TBModelRef::processModel());
    return instance;
}

TBSettingService::TBSettingService(TBModelRef model, std::shared_ptr<TVBoxLogUploadService> logUpload)
    : m_model(std::move(model)), m_logUpload(std::move(logUpload)) {}

// Asked when a notification arrives, not when its queued call runs. What arrives while the gate is
// closed is dropped, not kept for later.
bool TBSettingService::gateOpen() {
    return TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView();
}

// The shared service is looked up at use rather than in the constructor, so building this service
// does not also create that one.
TVBoxLogUploadService& TBSettingService::logUpload() const {
    return m_logUpload ? *m_logUpload : *TVBoxLogUploadService::sharedInstance();
}

// Protocol is named by the caller and Call is deduced. Naming the protocol lets one listener slot
// serve both the settings protocol and the separate upload listener.
template <class Protocol, class Call>
void TBSettingService::tellListener(Call call) const {
    // The listener may change while the call waits: the one of that moment is asked.
    deliverToDelegate<Protocol>(*this, platform::MainLoop::shared(), std::move(call));
}

// Success here means only that the model took the query; the configuration itself comes later
// through onQueryBoxConfigInfoCommandRltWithConfigInfo.
void TBSettingService::queryBoxConfigInfo() {
    if (m_model && m_model->queryBoxConfigInfo()) {
        return;
    }
    TC_FLOG << "sett::call queryBoxConfigInfo falied";
    onShowErrorMessageDelegate(platform::localized("call queryBoxConfigInfo falied"));
}

// One tone at a time: after a request taken at 0 s, a call at 3 s returns without a message, and
// from about 5 s on a new tone can be asked for.
void TBSettingService::playTestTone() {
    if (m_bPlayTestTone) {
        return;
    }
    // Raised before the model is asked and lowered again below on a refusal, so a failed attempt
    // does not block the next one.
    m_bPlayTestTone = true;
    if (m_model && m_model->playTestTone()) {
        // The box does not report the end of the tone: the guard simply lapses.
        platform::MainLoop::shared().postDelayed(kTestToneGuard, [weak = weak_from_this()] {
            if (const auto self = std::static_pointer_cast<TBSettingService>(weak.lock())) {
                self->closePlayTestTone();
            }
        });
        return;
    }
    m_bPlayTestTone = false;
    TC_FLOG << "sett::playTestTone falied";
    onShowErrorMessageDelegate(platform::localized("playTestToneFailed"));
}

// As in the four commands below, the && keeps a missing model from being called and makes it count
// as a refusal. True tells that the model took the request, not that the box has carried it out.
bool TBSettingService::switchResolution(std::int32_t resolution) {
    const bool sent = m_model && m_model->switchResolution(resolution);
    if (!sent) {
        TC_FLOG << "sett::switchResolution falied";
    }
    return sent;
}

bool TBSettingService::startPlayRecord() {
    const bool sent = m_model && m_model->startPlayRecord();
    if (!sent) {
        TC_FLOG << "sett::startPlayRecord falied";
    }
    return sent;
}

bool TBSettingService::stopPlayRecord() {
    const bool sent = m_model && m_model->stopPlayRecord();
    if (!sent) {
        TC_FLOG << "sett::stopPlayRecord falied";
    }
    return sent;
}

bool TBSettingService::queryRecentUploadBoxLog() {
    const bool sent = m_model && m_model->queryRecentUploadBoxLog();
    if (!sent) {
        TC_FLOG << "sett::queryRecentUploadBoxLog falied";
    }
    return sent;
}

bool TBSettingService::uploadBoxLog() {
    const bool sent = m_model && m_model->uploadBoxLog();
    if (!sent) {
        TC_FLOG << "sett::uploadBoxLog falied";
    }
    return sent;
}

// Returns 0 without a model, and otherwise the model's value even when it is not positive. Callers
// should treat any result of 0 or less as no conference.
std::int64_t TBSettingService::getCurConferenceID() const {
    const std::int64_t id = m_model ? m_model->getCurConferenceID() : 0;
    if (id <= 0) {
        TC_FLOG << "sett::getCurConferenceID failed";
    }
    return id;
}

// Not gated, unlike the notifications: a refused command is reported even while the main view is
// hidden.
void TBSettingService::onShowErrorMessageDelegate(const std::string& message) {
    tellListener<TBSettingServiceDelegete>([message](TBSettingServiceDelegete& l) { l.onShowErrorMessage(message); });
}

void TBSettingService::onConfUserEnterNotify(const ConfUserInfoList& users) {
    if (!gateOpen()) {
        return;
    }
    TC_FLOG << "sett::onConfUserEnterNotify " << users.size();
    // The list is captured by value, since the hub's reference need not last until the queued call
    // runs. The other notifications copy their arguments for the same reason.
    tellListener<TBSettingServiceDelegete>([users](TBSettingServiceDelegete& l) { l.onConfUserEnterNotify(users); });
}

void TBSettingService::onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) {
    if (!gateOpen()) {
        return;
    }
    TC_FLOG << "sett::onConfUserQuitNotify " << userID;
    tellListener<TBSettingServiceDelegete>(
        [userID, userName](TBSettingServiceDelegete& l) { l.onConfUserQuitNotifyUserName(userID, userName); });
}

// The result code is passed on unread, so a failed query reaches the listener too, and the
// listener has to check `rlt` before using `config`.
void TBSettingService::onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t rlt,
                                                                    const std::shared_ptr<CBoxConfigInfo>& config) {
    if (!gateOpen()) {
        return;
    }
    TC_FLOG << "sett::onQueryBoxConfigInfoCommandRlt " << rlt;
    tellListener<TBSettingServiceDelegete>(
        [rlt, config](TBSettingServiceDelegete& l) { l.onQueryBoxConfigInfoCommandRltWithConfigInfo(rlt, config); });
}

// The three flags keep their order from hub to listener: video, audio input, audio output. As
// plain bools they could be swapped without the compiler noticing.
void TBSettingService::onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
    const std::shared_ptr<CBoxConfigInfo>& config, bool video, bool audioInput, bool audioOutput) {
    if (!gateOpen()) {
        return;
    }
    TC_FLOG << "sett::onBoxConfigInfoSyncNotify redisplay:" << video << audioInput << audioOutput;
    tellListener<TBSettingServiceDelegete>([config, video, audioInput, audioOutput](TBSettingServiceDelegete& l) {
        l.onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, video, audioInput,
                                                                                         audioOutput);
    });
}

void TBSettingService::onQueryRecentUploadBoxLogCommandRlt(std::int64_t rlt) {
    if (!gateOpen()) {
        return;
    }
    TC_FLOG << "sett::onQueryRecentUploadBoxLogCommandRlt " << rlt;
    auto& upload = logUpload();
    // While uploading (2001) the state becomes running whatever it was before. With any other
    // answer, running or failed falls back to idle and done stays done.
    if (rlt == kBoxLogUploading) {
        upload.setUploadBoxLogActionStateFlag(TVBoxLogUploadService::kRunning);
    } else if (upload.uploadBoxLogActionStateFlag() != TVBoxLogUploadService::kDone) {
        // A finished upload stays done; anything else the box reports as not running.
        upload.setUploadBoxLogActionStateFlag(TVBoxLogUploadService::kIdle);
    }
    tellListener<TBSettingServiceDelegete>(
        [rlt](TBSettingServiceDelegete& l) { l.onQueryRecentUploadBoxLogCommandRlt(rlt); });
}

// Settles the upload: 0 makes the state done, anything else failed. The state is recorded even
// when the present listener does not take the upload protocol, so a screen opened later can still
// read it.
void TBSettingService::onUploadBoxLogCommandRlt(std::int64_t rlt) {
    if (!gateOpen()) {
        return;
    }
    TC_FLOG << "sett::onUploadBoxLogCommandRlt " << rlt;
    logUpload().setUploadBoxLogActionStateFlag(rlt == 0 ? TVBoxLogUploadService::kDone : TVBoxLogUploadService::kFailed);
    tellListener<TBSettingServiceUploadBoxLogListener>(
        [rlt](TBSettingServiceUploadBoxLogListener& l) { l.onUploadBoxLogCommandRlt(rlt); });
}

void TBSettingService::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) {
    if (!gateOpen()) {
        return;
    }
    // A null event is logged as 0 but still passed on, so listeners must be ready for null.
    TC_FLOG << "sett::onBoxSMEventNotify " << (event ? event->SMEvent() : 0);
    tellListener<TBSettingServiceDelegete>([event](TBSettingServiceDelegete& l) { l.onBoxSMEventNotify(event); });
}
