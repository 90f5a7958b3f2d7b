/*
 * Carries the user's own conference controls to the model, such as audio, volume, camera movement
 * and leaving the box, and passes results and notifications to the main control screen. Queries
 * and commands treat a missing model as false, 0 or not sent. Notifications are dropped while the
 * box main view is hidden and otherwise queued through tellScreen. A lost connection and a failed
 * conference entry end in the same onDisconnectBox call. giveUpControlNow is the exception to
 * queued delivery: it calls the screen directly.
 */
#include "app/box/services/TBMainCltService.h"

#include "app/box/services/TBAppVersionCheck.h"
#include "app/box/services/TBDelegateDelivery.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/rcmodel/CConnectStatusCodeAnalysor.h"
#include "platform/foundation/bundle.h"

namespace {

bool mainViewShown() { return TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView(); }

}  // namespace

std::shared_ptr<TBMainCltService> TBMainCltService::sharedInstance() {
    static const std::shared_ptr<TBMainCltService> instance =
        std::make_shared<TBMainCltService>(TBModelRef::processModel());
    return instance;
}

TBMainCltService::TBMainCltService(TBModelRef model, platform::MainLoop& loop)
    : m_model(std::move(model)), m_loop(loop) {}

template <class Call>
void TBMainCltService::tellScreen(Call call) {
    deliverToDelegate<TBMainCltServiceDelegete>(*this, m_loop, std::move(call));
}

std::int64_t TBMainCltService::getSelfUserID() const { return m_model ? m_model->getSelfUserID() : 0; }

// Returns null without a model, without a positive own ID or without an attendee record. The
// isSelf queries below turn that into false, so false from isSelfAudioMute does not prove that the
// audio is live.
ConfUserInfoPtr TBMainCltService::selfInfo() const {
    const std::int64_t self = getSelfUserID();
    return self > 0 && m_model ? m_model->getConferenceUserInfo(self) : nullptr;
}

bool TBMainCltService::isSelfMaster() const {
    const auto info = selfInfo();
    return info && info->isMaster();
}

bool TBMainCltService::isSelfSpeaker() const {
    const auto info = selfInfo();
    return info && info->isSpeaker();
}

bool TBMainCltService::isSelfAudioOpen() const {
    const auto info = selfInfo();
    return info && info->isAudioOpen();
}

bool TBMainCltService::isSelfAudioMute() const {
    const auto info = selfInfo();
    return info && info->isAudioMute();
}

bool TBMainCltService::isSelfAudioVOIP() const {
    const auto info = selfInfo();
    return info && info->isAudioVOIP();
}

bool TBMainCltService::isSelfAudioPSTN() const {
    const auto info = selfInfo();
    return info && info->isAudioPSTN();
}

// A failed request is reported twice: false goes back to the caller at once, and the error text
// reaches the screen later through the loop. A missing param is set on the request as none; the
// substitute text is used in the log alone. Without a model the own ID is 0 and nothing is sent.
bool TBMainCltService::selectSelfAudioWith(std::int64_t audioType, const std::optional<std::string>& param) {
    auto audio = std::make_shared<CAudioSelectorJSON>();
    audio->setUserID(getSelfUserID());
    audio->setAudioType(audioType);
    audio->setParam(param);
    const bool sent = m_model && m_model->selectAudio(audio);
    if (!sent) {
        TC_FLOG << "mainclt::call selectAudio falied type:" << audioType
                << " param:" << param.value_or(platform::localized("emptyStr"));
        onShowErrorMessageDelegate(platform::localized("call selectAudio falied"));
    }
    return sent;
}

bool TBMainCltService::closeSelfAudio() { return m_model && m_model->closeAudio(getSelfUserID()); }

// Uses the own user ID with the same model call that the attendee list uses for any attendee. A
// failure is logged and returned but puts no message on the screen, unlike selectSelfAudioWith.
bool TBMainCltService::muteSelfAudio() {
    const bool sent = m_model && m_model->muteAudio(getSelfUserID());
    if (!sent) {
        TC_FLOG << "mainclt::call muteSelfAudio falied";
    }
    return sent;
}

bool TBMainCltService::unMuteSelfAudio() {
    const bool sent = m_model && m_model->unMuteAudio(getSelfUserID());
    if (!sent) {
        TC_FLOG << "mainclt::call unMuteSelfAudio falied";
    }
    return sent;
}

// 0 is also the answer without a model, so it cannot be told apart from a volume of 0.
std::int32_t TBMainCltService::getLoudSpeakerVolume() const { return m_model ? m_model->getLoudSpeakerVolume() : 0; }

bool TBMainCltService::setLoudspeakerVolume(std::int32_t volume) {
    const bool sent = m_model && m_model->setLoudspeakerVolume(volume);
    TC_FLOG << "mainclt::setLoudspeakerVolume:" << volume << " result:" << sent;
    return sent;
}

bool TBMainCltService::controlPTZ(const std::string& command) { return m_model && m_model->controlPTZ(command); }

std::int64_t TBMainCltService::getPTZZoomRatio() const { return m_model ? m_model->getPTZZoomRatio() : 0; }

bool TBMainCltService::isConferenceDataReady() const {
    const bool ready = m_model && m_model->isConferenceDataReady();
    if (!ready) {
        TC_FLOG << "mainclt::isConferenceDataReady false";
    }
    return ready;
}

// The unbind is issued before the quit call is queued, so the screen's own cleanup runs after it.
void TBMainCltService::unBindFromBox(bool quitConference) {
    TC_FLOG << "mainclt::call unBindFromBox " << quitConference;
    if (m_model) {
        m_model->unBindFromBox(quitConference);
    }
    // Without a model there is no box to leave: the screen still closes rather than wait.
    quitConferenceActionDelegate();
}

// Unbinds with the quitConference flag false. When a screen is present the cleanup is left to its
// onQuitConferenceAction; the cache is reset from here only when there is none.
void TBMainCltService::giveUpControlNow() {
    TC_FLOG << "mainclt::giveUpControlNow";
    if (m_model) {
        m_model->unBindFromBox(false);
    }
    // At once, not queued: the caller replaces the screens next, and a queued call would
    // find the control screen gone with nothing of the box screens cleaned up.
    if (auto screen = delegateAs<TBMainCltServiceDelegete>()) {
        screen->onQuitConferenceAction();
    } else {
        disconnectClearCache();
    }
}

// Resets the cache object that the other box services also read for their main view check.
void TBMainCltService::disconnectClearCache() { TCTVBoxCache::sharedVideoCache().resetLgoinCacahe(); }

void TBMainCltService::checkAppNeedUpgrade() { TBAppVersionCheck::sharedInstance()->checkAppNeedUpgrade(); }

void TBMainCltService::onShowErrorMessageDelegate(const std::string& text) {
    tellScreen([text](TBMainCltServiceDelegete& screen) { screen.onShowErrorMessage(text); });
}

void TBMainCltService::onDisconnectBoxDelegate(std::int64_t code) {
    tellScreen([code](TBMainCltServiceDelegete& screen) { screen.onDisconnectBox(code); });
}

void TBMainCltService::quitConferenceActionDelegate() {
    TC_FLOG << "mainclt::quitConferenceAction";
    tellScreen([](TBMainCltServiceDelegete& screen) { screen.onQuitConferenceAction(); });
}

// Two kinds of code end in a disconnect. A code that isBinded accepts is ignored while the model
// confirms the binding and reported when it does not, which includes having no model. Any other
// code is reported if isAbnormalStatus accepts it and ignored if not.
void TBMainCltService::onConnectStatusNotify(std::int64_t code) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onConnectStatusNotify:" << code;
    if (CConnectStatusCodeAnalysor::isBinded(code)) {
        if (m_model && m_model->isBindedToBox()) {
            return;
        }
        TC_FLOG << "mainclt::onConnectStatusNotify isBindedToBox onDisconnectBox:" << code;
    } else if (!CConnectStatusCodeAnalysor::isAbnormalStatus(code)) {
        return;
    } else {
        TC_FLOG << "mainclt::onConnectStatusNotify isAbnormalStatus onDisconnectBox:" << code;
    }
    onDisconnectBoxDelegate(code);
}

// 0 is success. Any other result is passed on as the disconnect code, so onDisconnectBox receives
// entry results as well as connection status codes: a result of 7 arrives there as 7.
void TBMainCltService::onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>&) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onEnterConferenceCommandRlt:" << result;
    if (result == 0) {
        tellScreen([](TBMainCltServiceDelegete& screen) { screen.onEnterConference(); });
        return;
    }
    TC_FLOG << "mainclt::onEnterConferenceCommandRlt onDisconnectBox:" << result;
    onDisconnectBoxDelegate(result);
}

void TBMainCltService::onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onQuitConferenceNotify";
    tellScreen([login](TBMainCltServiceDelegete& screen) { screen.onQuitConferenceNotify(login); });
}

// A failed selection is delivered the same way as a successful one, so the screen has to read the
// result.
void TBMainCltService::onSelectAudioCommandRltWith(std::int64_t result,
                                                   const std::shared_ptr<CAudioSelectorJSON>& audio) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onSelectAudioCommandRlt:" << result << " AudioType:" << (audio ? audio->AudioType() : 0);
    tellScreen([result, audio](TBMainCltServiceDelegete& screen) { screen.onSelectAudioCommandRltWith(result, audio); });
}

void TBMainCltService::onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onConfUserInfoUpdateNotify:" << (user ? user->UserID() : 0);
    tellScreen([user](TBMainCltServiceDelegete& screen) { screen.onConfUserInfoUpdateNotify(user); });
}

void TBMainCltService::onConfUserEnterNotify(const ConfUserInfoList& users) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onConfUserEnterNotify:" << users.size();
    tellScreen([users](TBMainCltServiceDelegete& screen) { screen.onConfUserEnterNotify(users); });
}

// The optional name is copied into the queued call as it is, so the screen can tell a missing name
// from an empty one.
void TBMainCltService::onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onConfUserQuitNotify:" << userID;
    tellScreen([userID, userName](TBMainCltServiceDelegete& screen) {
        screen.onConfUserQuitNotifyUserName(userID, userName);
    });
}

void TBMainCltService::onLoudSpeakerVolumeNotify(std::int32_t volume) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onLoudSpeakerVolumeNotify:" << volume;
    tellScreen([volume](TBMainCltServiceDelegete& screen) { screen.onLoudSpeakerVolumeNotify(volume); });
}

// A null info is logged as ratio 0 and no turn limit, and is still delivered.
void TBMainCltService::onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onPTZInfoNotify ZoomRatio:" << (ptz ? ptz->ZoomRatio() : 0)
            << " TurnLimit:" << (ptz && ptz->TurnLimit());
    tellScreen([ptz](TBMainCltServiceDelegete& screen) { screen.onPTZInfoNotify(ptz); });
}

void TBMainCltService::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) {
    if (!mainViewShown()) {
        return;
    }
    TC_FLOG << "mainclt::onBoxSMEventNotify:" << (event ? event->SMEvent() : 0);
    tellScreen([event](TBMainCltServiceDelegete& screen) { screen.onBoxSMEventNotify(event); });
}
