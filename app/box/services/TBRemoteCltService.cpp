/*
 * Sits between the box model and the box services: a model callback is logged, folded into the
 * shared TCTVBoxCache where it changes box state or deserves a tip, then handed to the listeners
 * through passOn. The cache is written first, so a listener that reads it from inside its call
 * sees the new state. Two callbacks can stop short of the listeners: a bound connect status turns
 * into an enter-conference request, and a repeated enter success is dropped. Start-up runs from
 * start through getServerList and relayServers to startModel. The cached "in conference" flag
 * links the connect and enter callbacks.
 */
#include "app/box/services/TBRemoteCltService.h"

#include <cstdlib>

#include "app/box/services/CCameraCtrlCmdWrapper.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/box/services/TBScannerService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCLog.h"
#include "app/rcmodel/CConnectStatusCodeAnalysor.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "app/uikit/TBBaseViewController.h"
#include "platform/foundation/bundle.h"

namespace {

// The relay group the phone uses when nothing replaces it.
constexpr const char* kFirstRelay = "relay1.tvbox.example";
constexpr const char* kSecondRelay = "relay2.tvbox.example";

// Cuts at each ";", trims spaces and tabs, and drops blank pieces, so an empty or blank text gives
// an empty list. For "a; ;b" (size 5) begin goes 0, 2, 4: "a" is kept, " " is dropped and "b" is
// kept; begin is then 6 and the loop ends.
std::vector<std::string> splitHosts(const std::string& text) {
    std::vector<std::string> hosts;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        // At the last piece find returns npos, which min turns into the text's size; without that,
        // end + 1 would wrap to 0 and the loop would start over.
        const std::size_t end = std::min(text.find(';', begin), text.size());
        std::string host = text.substr(begin, end - begin);
        const auto first = host.find_first_not_of(" \t");
        const auto last = host.find_last_not_of(" \t");
        if (first != std::string::npos) {
            hosts.push_back(host.substr(first, last - first + 1));
        }
        begin = end + 1;
    }
    return hosts;
}

// The separator goes in only once the text holds something, so there is none at the front or the
// end.
std::string joined(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : separator) + name;
    }
    return text;
}

TCTVBoxCache& cache() { return TCTVBoxCache::sharedVideoCache(); }

}  // namespace

std::shared_ptr<TBRemoteCltService> TBRemoteCltService::sharedInstance() {
    // The static's initialiser runs once, even with concurrent first callers, so the hub is
    // installed and the tip source set a single time. The hub follows the process's model because
    // it may be made before that model exists.
    static const std::shared_ptr<TBRemoteCltService> instance = [] {
        auto hub = std::make_shared<TBRemoteCltService>(TBModelRef::processModel());
        TCRemoteCltHub::install(hub);
        // The box screens' tip toast takes its texts from the box-side queue the hub fills.
        TBBaseViewController::setTipSource(
            [] { return TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage(); });
        return hub;
    }();
    return instance;
}

// The settings store is kept by reference and must outlive the hub.
TBRemoteCltService::TBRemoteCltService(TBModelRef model, platform::SettingsStore& store)
    : m_model(std::move(model)), m_store(store) {}

// Looked up at each use, so the process's pairing service isn't fetched until a bound status or an
// enter success needs it.
std::shared_ptr<TBScannerService> TBRemoteCltService::scanner() const {
    return m_scanner ? m_scanner : TBScannerService::sharedInstance();
}

namespace {

// One slot for the whole process, made on first use so that it exists whenever a caller sets or
// reads it. Setting a starter replaces the previous one.
std::function<bool()>& modelStarter() {
    static std::function<bool()> starter;
    return starter;
}

}  // namespace

void TBRemoteCltService::setModelStarter(std::function<bool()> starter) { modelStarter() = std::move(starter); }

bool TBRemoteCltService::startModelIfMissing() {
    if (RemoteControllerModel::defaultRCModel()) {
        return true;
    }
    // A copy: a starter that succeeds removes itself.
    const auto starter = modelStarter();
    // A failed starter stays in the slot, so the next call tries again. With neither a model nor a
    // starter the answer is false.
    if (!starter || !starter()) {
        return false;
    }
    modelStarter() = nullptr;
    return true;
}

void TBRemoteCltService::start() {
    if (!m_model) {
        return;
    }
    // Registration comes before the start, so the hub is already the delegate when the model
    // begins to run. shared_from_this needs the hub to be owned by a shared_ptr; on a plain object
    // it throws.
    m_model->registerDelegate(shared_from_this());
    getServerList();
}

void TBRemoteCltService::stop() {
    if (m_model) {
        m_model->unRegisterDelegate(shared_from_this());
    }
}

// A source counts only if at least one host is left after splitting: a setting of " ; " is treated
// as missing and the environment is asked next. The built-in pair closes the chain, so the result
// is never empty.
std::vector<std::string> TBRemoteCltService::relayServers() const {
    if (const auto setting = m_store.string(kRelayServersKey)) {
        auto hosts = splitHosts(*setting);
        if (!hosts.empty()) {
            return hosts;
        }
    }
    if (const char* env = std::getenv(kRelayServersEnv)) {
        auto hosts = splitHosts(env);
        if (!hosts.empty()) {
            return hosts;
        }
    }
    return {kFirstRelay, kSecondRelay};
}

void TBRemoteCltService::getServerList() { startModel(relayServers()); }

void TBRemoteCltService::startModel(const std::vector<std::string>& servers) {
    // A model already started is left alone, which makes repeated calls harmless but also means a
    // changed relay setting has no effect while it runs.
    if (!m_model || servers.empty() || m_model->isStarted()) {
        return;
    }
    if (!m_model->startModel(servers)) {
        TC_FLOG << "clt::startModel failed " << joined(servers, ",");
    }
}

void TBRemoteCltService::addDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener, platform::MainLoop& queue) {
    m_listeners.addDelegateDelegateQueue(std::move(listener), queue);
}

void TBRemoteCltService::removeDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener,
                                                     platform::MainLoop& queue) {
    m_listeners.removeDelegateDelegateQueue(std::move(listener), queue);
}

// Shorthand for removal with the shared main loop as the queue.
void TBRemoteCltService::removeDelegate(std::weak_ptr<TCBaseService> listener) {
    m_listeners.removeDelegateDelegateQueue(std::move(listener), platform::MainLoop::shared());
}

template <class Call>
void TBRemoteCltService::passOn(const Call& call) {
    // A snapshot, so a listener may add or remove listeners from inside its call.
    for (const auto& entry : m_listeners.snapshot()) {
        // The list holds listeners weakly: one that is gone, or that doesn't implement the
        // delegate interface, is skipped. The locked pointer keeps the listener alive until its
        // call returns. Calls are made directly, one after another, on the thread that delivered
        // the notification.
        if (auto listener = std::dynamic_pointer_cast<TBRemoteCltServiceDelegate>(entry.listener.lock())) {
            call(*listener);
        }
    }
}

void TBRemoteCltService::onConnectStatusNotify(std::int64_t code) {
    TC_FLOG << "clt::onConnectStatusNotify:" << code;
    // Both the code and the model must say the box is bound. If either doesn't, the status is
    // treated as not bound and goes to the listeners.
    if (CConnectStatusCodeAnalysor::isBinded(code) && m_model && m_model->isBindedToBox()) {
        // Bound: enter the conference; the listeners hear the enter result instead.
        if (auto pairing = scanner()) {
            pairing->enterConference(pairing->lEnterType());
        }
        return;
    }
    // Clearing the flag re-arms onEnterConferenceCommandRltWith, so the next successful enter is
    // announced again.
    cache().setIsEnterConference(false);
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onConnectStatusNotify(code); });
}

void TBRemoteCltService::onEnterConferenceCommandRltWith(std::int64_t result,
                                                         const std::shared_ptr<CUserLoginJSON>& login) {
    TC_FLOG << "clt::onEnterConferenceCommandRlt:" << result;
    // Each failure clears the flag and reaches the listeners; of the successes, only one that
    // finds the flag clear does. For results 0, 0, 5, 0 the listeners hear 0, 5, 0.
    if (result != 0) {
        cache().setIsEnterConference(false);
    } else {
        // The box may answer again within one binding; the screens hear the first success only.
        if (cache().isEnterConference()) {
            return;
        }
        cache().setIsEnterConference(true);
        // Remembers the code just used for entering. A repeated success has returned above, so it
        // doesn't write the setting again.
        if (auto pairing = scanner(); pairing && pairing->selectedPcode()) {
            NSUserDefaultsTCUserDefaults(m_store).setRecentEnterConferecePcode(
                platform::PlistValue(*pairing->selectedPcode()));
        }
    }
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onEnterConferenceCommandRltWith(result, login); });
}

void TBRemoteCltService::onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) {
    TC_FLOG << "clt::onQuitConferenceNotify";
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onQuitConferenceNotify(login); });
}

void TBRemoteCltService::onConferenceDataReadyNotify() {
    TC_FLOG << "clt::onConferenceDataReadyNotify";
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onConferenceDataReadyNotify(); });
}

void TBRemoteCltService::onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) {
    TC_FLOG << "clt::onConfUserInfoUpdateNotify:" << (user ? user->UserID() : 0);
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onConfUserInfoUpdateNotify(user); });
}

void TBRemoteCltService::onConfUserEnterNotify(const ConfUserInfoList& users) {
    TC_FLOG << "clt::onConfUserEnterNotify:" << users.size();
    // The tip is queued here for the box screens' toast, before the listeners are told.
    cache().addToCacheMessageList(TBAttendeeListService::getConfUserJoinMeetingStr(users));
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onConfUserEnterNotify(users); });
}

void TBRemoteCltService::onConfUserQuitNotify(std::int64_t userID) {
    TC_FLOG << "clt::onConfUserQuitNotify:" << userID;
    // The model still holds the attendee while its leave is delivered.
    std::optional<std::string> name;
    // Without a model, or when it doesn't know the user, the name stays unset; the tip text and
    // the listeners then get an empty optional.
    if (m_model) {
        if (const auto user = m_model->getConferenceUserInfo(userID)) {
            name = user->UserName();
        }
    }
    cache().addToCacheMessageList(TBAttendeeListService::getConfUserQuitMeetingStr(name));
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onConfUserQuitNotifyUserName(userID, name); });
}

void TBRemoteCltService::onQueryBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                             const std::shared_ptr<CBoxPreviewInfo>& preview) {
    TC_FLOG << "clt::onQueryBoxPreviewInfoCommandRlt:" << result;
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onQueryBoxPreviewInfoCommandRltWith(result, preview); });
}

void TBRemoteCltService::onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                              const std::shared_ptr<CBoxPreviewInfo>& preview) {
    TC_FLOG << "clt::onAdjustBoxPreviewInfoCommandRlt:" << result;
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onAdjustBoxPreviewInfoCommandRltWith(result, preview); });
}

void TBRemoteCltService::onSelectAudioCommandRltWith(std::int64_t result,
                                                     const std::shared_ptr<CAudioSelectorJSON>& audio) {
    TC_FLOG << "clt::onSelectAudioCommandRlt:" << result;
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onSelectAudioCommandRltWith(result, audio); });
}

void TBRemoteCltService::onLoudSpeakerVolumeNotify(std::int32_t volume) {
    TC_FLOG << "clt::onLoudSpeakerVolumeNotify:" << volume;
    // Keeps the last reported volume in the cache for later readers.
    cache().setNSpeakerVolume(volume);
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onLoudSpeakerVolumeNotify(volume); });
}

// The answer to a query is only passed on; the cached configuration is changed in
// onBoxConfigInfoSyncNotify.
void TBRemoteCltService::onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t result,
                                                                      const std::shared_ptr<CBoxConfigInfo>& config) {
    TC_FLOG << "clt::onQueryBoxConfigInfoCommandRlt:" << result;
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onQueryBoxConfigInfoCommandRltWithConfigInfo(result, config); });
}

void TBRemoteCltService::onQueryRecentUploadBoxLogCommandRlt(std::int64_t result) {
    TC_FLOG << "clt::onQueryRecentUploadBoxLogCommandRlt:" << result;
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onQueryRecentUploadBoxLogCommandRlt(result); });
}

void TBRemoteCltService::onUploadBoxLogCommandRlt(std::int64_t result) {
    TC_FLOG << "clt::onUploadBoxLogCommandRlt:" << result;
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onUploadBoxLogCommandRlt(result); });
}

void TBRemoteCltService::onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) {
    // A null notification leaves the zoom step as it was but still reaches the listeners.
    if (ptz) {
        TC_FLOG << "clt::onPTZInfoNotify ZoomRatio:" << ptz->ZoomRatio() << " TurnLimit:" << ptz->TurnLimit();
        const auto ratio = ptz->ZoomRatio();
        // The wrapper limits the step to 1..10; out-of-range ratios must not wrap on the way.
        CCameraCtrlCmdWrapper::sharedInstance().setM_CurrentZoomRatio(
            ratio > CCameraCtrlCmdWrapper::kZoomSteps ? CCameraCtrlCmdWrapper::kZoomSteps
                                                      : static_cast<int>(ratio < 0 ? 0 : ratio));
    }
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onPTZInfoNotify(ptz); });
}

void TBRemoteCltService::onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) {
    // A null room counts as not muted for the log only; the cached mute state keeps its last known
    // value.
    const bool mute = room && room->ConfMute();
    TC_FLOG << "clt::onConferenceRoomInfoNotify:" << mute;
    if (room) {
        cache().setIsConfMute(mute);
    }
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onConferenceRoomInfoNotify(room); });
}

void TBRemoteCltService::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) {
    // A null event becomes code 0, which matches no case and so queues no tip.
    const std::int64_t code = event ? event->SMEvent() : 0;
    TC_FLOG << "clt::onBoxSMEventNotify:" << code;
    const char* key = nullptr;
    // Only plugging a camera (1, 2) or an audio device (7, 8) in or out gives a tip. Other codes
    // leave key null and go to the listeners alone.
    switch (code) {
        case 1: key = "camera_plugin"; break;
        case 2: key = "camera_plugout"; break;
        case 7: key = "audiodev_plugin"; break;
        case 8: key = "audiodev_plugout"; break;
        default: break;
    }
    if (key) {
        cache().addToCacheMessageList(platform::localized(key));
    }
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onBoxSMEventNotify(event); });
}

void TBRemoteCltService::onBoxConfigInfoSyncNotify(const std::shared_ptr<CBoxConfigInfo>& config) {
    TC_FLOG << "clt::onBoxConfigInfoSyncNotify";
    // The three flags say which parts this message carries. They steer the merge below and are
    // also handed to the listeners; a null config makes all of them false.
    const bool video = config && config->isSyncCamera();
    const bool audioInput = config && config->isSyncAudioInput();
    const bool audioOutput = config && config->isSyncAudioOutput();
    // Merges into the cached object in place, part by part. With only the camera flag set, the
    // camera is copied and both audio settings keep their cached values. When nothing is cached
    // yet the merge is skipped, and the listeners still get the message.
    if (const auto& cached = cache().pclBoxConfigInfo(); cached && config) {
        if (video) {
            cached->setCamera(config->Camera());
        }
        if (audioInput) {
            cached->setAudioInput(config->AudioInput());
        }
        if (audioOutput) {
            cached->setAudioOutput(config->AudioOutput());
        }
    }
    passOn([&](TBRemoteCltServiceDelegate& l) {
        l.onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, video, audioInput,
                                                                                         audioOutput);
    });
}

void TBRemoteCltService::onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    TC_FLOG << "clt::onBoxPreviewInfoSyncNotify";
    passOn([&](TBRemoteCltServiceDelegate& l) { l.onBoxPreviewInfoSyncNotify(preview); });
}
