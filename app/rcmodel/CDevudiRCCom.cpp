/*
 * Drives the box engine and spreads its notifications to registered delegates. A model comes from
 * init() and moves through initializeCom(), startModel() and bindToBox(), with the status kept in
 * the observer wrapper. Binding takes two steps: bindToBox() starts a search for a serial, and the
 * later connect notification makes onConnectStatusNotify() connect to that stored serial. Commands
 * pass through sendCommand(), which refuses them while no box is bound. Notifications enter at the
 * on... methods and reach the delegates through forEachDelegate().
 */
#include "app/rcmodel/CDevudiRCCom.h"

#include <mutex>
#include <utility>
#include <vector>

#include "app/rcmodel/CConnectStatusCodeAnalysor.h"
#include "app/rcmodel/RCJSONFields.h"
#include "app/rcmodel/RCJSONText.h"
#include "app/rcmodel/RCLogMask.h"
#include "engine/base/duv_logging.h"

namespace {

// A function-local static is built on first use and its construction is thread-safe, so a provider
// can be registered even while other globals are still being initialised.
std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out the bare slot; the caller must hold providerMutex() while using the reference.
RCEngineProvider& providerSlot() {
    static RCEngineProvider provider;
    return provider;
}

// The address serves as the key, so a delegate can be found without locking its weak pointer.
std::uintptr_t identityOf(const PRCModelDelegate* delegate) { return reinterpret_cast<std::uintptr_t>(delegate); }

// These numbers identify the command sent to the box. They have gaps and are written out one by
// one, so adding a command must not shift the others.
enum CommandID : std::int32_t {
    kEnterConference = 2,
    kQuitConference = 4,
    kQueryBoxPreviewInfo = 5,
    kAdjustBoxPreviewInfo = 7,
    kSelectAudio = 9,
    kCloseAudio = 11,
    kMuteAudio = 12,
    kUnMuteAudio = 13,
    kMuteAllAudio = 14,
    kUnMuteAllAudio = 15,
    kSetLoudspeakerVolume = 16,
    kSetRoleType = 17,
    kKickoutConfUser = 18,
    kControlPTZ = 19,
    kQueryBoxConfigInfo = 20,
    kSwitchResolution = 22,
    kUploadBoxLog = 23,
    kPlayTestTone = 25,
    kStartPlayRecord = 26,
    kStopPlayRecord = 27,
    kQueryRecentUploadBoxLog = 28,
};

}  // namespace

// Affects later lookups only: a model already created keeps the provider it was given.
void CDevudiRCCom::setDefaultEngineProvider(RCEngineProvider provider) {
    std::lock_guard<std::mutex> lock(providerMutex());
    providerSlot() = std::move(provider);
}

RCEngineProvider CDevudiRCCom::defaultEngineProvider() {
    std::lock_guard<std::mutex> lock(providerMutex());
    // The copy is made under the lock, so the caller can use it after the lock is gone.
    return providerSlot();
}

// Gives null when the provider is empty or creates no engine, so callers must check the result.
// The engine is created here but not initialised; that waits for initializeCom().
std::shared_ptr<CDevudiRCCom> CDevudiRCCom::init(RCEngineProvider provider, CObserverImpl::WiFiProbe wifiProbe) {
    if (!provider) {
        DUV_FLOG(LS_WARNING) << "TevomarUI:init(" << __LINE__ << ") no box engine is registered";
        return nullptr;
    }
    tvboxremote::TVBoxRemoteEngine* engine = provider.create();
    if (engine == nullptr) {
        return nullptr;
    }
    // The model needs a shared owner before the wiring below, since the wrapper takes a weak
    // pointer to it; a constructor could not supply one.
    std::shared_ptr<CDevudiRCCom> model(new CDevudiRCCom());
    // Kept because the destructor hands the engine back to the provider that created it.
    model->m_engineProvider = std::move(provider);
    model->m_pclRCEngine = engine;
    // The model owns the wrapper, so a strong pointer back would form a cycle and the destructor
    // would never run.
    model->m_pclObserverWrapper =
        CObserverWrapper::initWithRCModelDelegate(std::weak_ptr<PRCModelDelegate>(model));
    model->m_pclObserverImpl = std::make_unique<CObserverImpl>(model->m_pclObserverWrapper, std::move(wifiProbe));
    return model;
}

// Tears down in dependency order: the observer is unhooked, the engine released, and only then is
// the observer destroyed, because the engine was given its raw address.
CDevudiRCCom::~CDevudiRCCom() {
    if (m_pclObserverWrapper && m_pclObserverWrapper->isInited()) {
        unInitializeCom();
    }
    if (m_pclRCEngine != nullptr) {
        m_engineProvider.release(m_pclRCEngine);
    }
    m_pclObserverImpl.reset();
    if (m_pclObserverWrapper) {
        // The wrapper is held by shared pointer and may outlive this object, so its link to the
        // model is cut.
        m_pclObserverWrapper->setRCModelDelegate({});
    }
    m_pclRCModelDelegateDic.clear();
}

// Calling it again once initialised changes nothing and gives true.
bool CDevudiRCCom::initializeCom() {
    if (m_pclObserverWrapper->isInited()) {
        return true;
    }
    // Engine calls report success as 0. The observer is added only if Init() succeeded, and the
    // status moves on only if both did.
    if (m_pclRCEngine->Init() == 0 && m_pclRCEngine->AddObserver(m_pclObserverImpl.get()) == 0) {
        m_pclObserverWrapper->setStatus(CObserverWrapper::kInited);
        return true;
    }
    // Undoes a partial start with the full teardown, which also drops the registered delegates;
    // after a failure they have to register again.
    unInitializeCom();
    return false;
}

// Removes the observer before Uninit() and resets the status. Delegates are forgotten as well, so
// a later initializeCom() starts with none.
void CDevudiRCCom::unInitializeCom() {
    m_pclRCEngine->RemoveObserver(m_pclObserverImpl.get());
    m_pclRCEngine->Uninit();
    m_pclObserverWrapper->setStatus(CObserverWrapper::kNotInited);
    m_pclRCModelDelegateDic.clear();
}

// True means that the engine accepted the text, not that the box carried the command out; outcomes
// arrive through the on... methods.
bool CDevudiRCCom::sendCommand(const CRCCommandWrapper* command) {
    if (command == nullptr || !isBindedToBox()) {
        return false;
    }
    const nlohmann::json dictionary = command->serializeToDictionary();
    if (!dictionary.is_object()) {
        return false;
    }
    // The local string keeps the characters behind c_str() alive for the whole engine call.
    const std::string text = rcjson::prettyText(dictionary);
    // The log gets the masked form of the dictionary; logging the text variable instead would
    // bypass that masking.
    DUV_FLOG(LS_VERBOSE) << "TevomarUI:sendCommand(" << __LINE__ << ") " << rcjson::maskedLogText(dictionary);
    return m_pclRCEngine->ToTVBoxCommand(text.c_str()) == 0;
}

bool CDevudiRCCom::sendCommandWithData(std::int32_t commandID, RCCommandValue data) {
    const CRCCommandWrapper command(commandID, std::move(data));
    return sendCommand(&command);
}

// Second step of binding. It needs a relay connection and no existing binding, so false can also
// mean that a box is already bound.
bool CDevudiRCCom::tryToConnectToBox() {
    if (!isRCServerConnected() || isBindedToBox()) {
        return false;
    }
    const std::string serial = m_pclObserverWrapper->BoxSN().value_or(std::string());
    return m_pclRCEngine->ConnectTVBox(serial.c_str()) == 0;
}

void CDevudiRCCom::registerDelegate(const std::shared_ptr<PRCModelDelegate>& delegate) {
    if (delegate) {
        // Stored by address, so registering the same delegate twice leaves one entry and it is
        // called once per notification. The model does not keep the delegate alive; its owner
        // must.
        m_pclRCModelDelegateDic[identityOf(delegate.get())] = delegate;
    }
}

void CDevudiRCCom::unRegisterDelegate(const std::shared_ptr<PRCModelDelegate>& delegate) {
    if (delegate) {
        m_pclRCModelDelegateDic.erase(identityOf(delegate.get()));
    }
}

bool CDevudiRCCom::startModel(const std::optional<std::vector<std::string>>& relayServers) {
    // A model already started reports success and ignores the new list; call stopModel() first to
    // change servers.
    if (isStarted()) {
        return true;
    }
    // Nullopt is refused, but an empty vector is not: it joins to an empty text that is passed on
    // to the engine.
    if (!relayServers) {
        return false;
    }
    // Joins with semicolons between the entries and none at the end: "a" and "b" become "a;b", and
    // a single entry stays as it is.
    std::string joined;
    for (std::size_t i = 0; i < relayServers->size(); ++i) {
        if (i > 0) {
            joined += ';';
        }
        joined += (*relayServers)[i];
    }
    if (m_pclRCEngine->SetRelayServers(joined.c_str()) != 0) {
        return false;
    }
    // State from an earlier run is wiped only after the engine took the servers; on failure cache,
    // serial and status stay as they were.
    m_pclObserverWrapper->clearConfCache();
    m_pclObserverWrapper->setBoxSN(std::nullopt);
    m_pclObserverWrapper->setStatus(CObserverWrapper::kStarted);
    return true;
}

void CDevudiRCCom::stopModel() {
    if (!isStarted()) {
        return;
    }
    m_pclRCEngine->SetRelayServers("");
    m_pclObserverWrapper->clearConfCache();
    m_pclObserverWrapper->setBoxSN(std::nullopt);
    // Falls back to initialised rather than uninitialised: the observer stays hooked to the
    // engine, and startModel() can follow directly.
    m_pclObserverWrapper->setStatus(CObserverWrapper::kInited);
}

// First step of binding. True for a new request means that the search began; the connection is
// made when the connect notification arrives.
bool CDevudiRCCom::bindToBox(const std::optional<std::string>& boxSN) {
    // The requested serial is not compared with the bound one, so moving to another box needs
    // unBindFromBox() first.
    if (isBindedToBox()) {
        return true;
    }
    if (!isStarted() || !boxSN || boxSN->empty()) {
        return false;
    }
    if (m_pclRCEngine->FindTVBox(boxSN->c_str()) != 0) {
        return false;
    }
    m_pclObserverWrapper->clearConfCache();
    // tryToConnectToBox() reads this serial later, so it has to be stored for the second step.
    m_pclObserverWrapper->setBoxSN(boxSN);
    m_pclObserverWrapper->setReConnecting(false);
    return true;
}

// Ends the binding but keeps the model started, so bindToBox() can follow without a new
// startModel(). Before the model is started it does nothing.
void CDevudiRCCom::unBindFromBox(bool quitConferenceFirst) {
    if (!isStarted()) {
        return;
    }
    if (quitConferenceFirst) {
        // The leave goes to the engine before the link is dropped; the engine sends a
        // command's first fragment at once, so it leaves before the disconnect.
        const bool bound = isBindedToBox();
        // Without a bound box the leave command is refused as a matter of course, so the warning
        // is kept for a failure while bound. Unbinding goes on either way.
        if (!quitConference() && bound) {
            DUV_FLOG(LS_WARNING) << "TevomarUI:unBindFromBox(" << __LINE__
                                 << ") the leave command was not handed to the box before unbinding";
        }
    }
    m_pclRCEngine->DisconnectTVBox();
    m_pclObserverWrapper->clearConfCache();
    m_pclObserverWrapper->setBoxSN(std::nullopt);
    m_pclObserverWrapper->setStatus(CObserverWrapper::kStarted);
    m_pclObserverWrapper->setReConnecting(false);
}

bool CDevudiRCCom::enterConference(const std::shared_ptr<CUserLoginJSON>& login) {
    // Stops here so that a command without login data is not built.
    if (!login) {
        return false;
    }
    return sendCommandWithData(kEnterConference, PRCCommandDataPtr(login));
}

// Commands that need no argument carry an empty string as their data.
bool CDevudiRCCom::quitConference() { return sendCommandWithData(kQuitConference, std::string()); }

bool CDevudiRCCom::queryBoxPreviewInfo() { return sendCommandWithData(kQueryBoxPreviewInfo, std::string()); }

bool CDevudiRCCom::adjustBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    return sendCommandWithData(kAdjustBoxPreviewInfo, PRCCommandDataPtr(preview));
}

bool CDevudiRCCom::selectAudio(const std::shared_ptr<CAudioSelectorJSON>& audio) {
    return sendCommandWithData(kSelectAudio, PRCCommandDataPtr(audio));
}

bool CDevudiRCCom::closeAudio(std::int64_t userID) {
    return sendCommandWithData(kCloseAudio, rcjson::writeInt64(userID));
}

bool CDevudiRCCom::muteAudio(std::int64_t userID) { return sendCommandWithData(kMuteAudio, rcjson::writeInt64(userID)); }

bool CDevudiRCCom::unMuteAudio(std::int64_t userID) {
    return sendCommandWithData(kUnMuteAudio, rcjson::writeInt64(userID));
}

bool CDevudiRCCom::muteAllAudio() {
    if (!sendCommandWithData(kMuteAllAudio, std::string())) {
        return false;
    }
    // The cached room state is updated as soon as the engine accepts the command, without waiting
    // for the box to confirm; when sending fails it keeps its old value.
    m_pclObserverWrapper->ConfRoomInfo()->setConfMute(true);
    return true;
}

bool CDevudiRCCom::unMuteAllAudio() {
    if (!sendCommandWithData(kUnMuteAllAudio, std::string())) {
        return false;
    }
    // Mirrors muteAllAudio(): the cached flag is cleared only once the command has been accepted.
    m_pclObserverWrapper->ConfRoomInfo()->setConfMute(false);
    return true;
}

bool CDevudiRCCom::setLoudspeakerVolume(std::int32_t volume) {
    return sendCommandWithData(kSetLoudspeakerVolume, rcjson::writeInt32(volume));
}

bool CDevudiRCCom::setRoleType(const std::shared_ptr<CRoleTypeSettingJSON>& role) {
    return sendCommandWithData(kSetRoleType, PRCCommandDataPtr(role));
}

bool CDevudiRCCom::kickoutConfUser(std::int64_t userID) {
    return sendCommandWithData(kKickoutConfUser, rcjson::writeInt64(userID));
}

bool CDevudiRCCom::controlPTZ(const std::string& command) { return sendCommandWithData(kControlPTZ, command); }

bool CDevudiRCCom::queryBoxConfigInfo() { return sendCommandWithData(kQueryBoxConfigInfo, std::string()); }

bool CDevudiRCCom::switchResolution(std::int32_t resolution) {
    return sendCommandWithData(kSwitchResolution, rcjson::writeInt32(resolution));
}

bool CDevudiRCCom::queryRecentUploadBoxLog() { return sendCommandWithData(kQueryRecentUploadBoxLog, std::string()); }

bool CDevudiRCCom::uploadBoxLog() { return sendCommandWithData(kUploadBoxLog, std::string()); }

bool CDevudiRCCom::playTestTone() { return sendCommandWithData(kPlayTestTone, std::string()); }

bool CDevudiRCCom::startPlayRecord() { return sendCommandWithData(kStartPlayRecord, std::string()); }

bool CDevudiRCCom::stopPlayRecord() { return sendCommandWithData(kStopPlayRecord, std::string()); }

void CDevudiRCCom::forEachDelegate(const std::function<void(PRCModelDelegate&)>& fn) {
    // A delegate may register or unregister delegates during its call: walk a snapshot of
    // the keys and call only those still registered when their turn comes.
    std::vector<std::uintptr_t> keys;
    keys.reserve(m_pclRCModelDelegateDic.size());
    for (const auto& entry : m_pclRCModelDelegateDic) {
        keys.push_back(entry.first);
    }
    for (const auto key : keys) {
        // Looked up again by key because an earlier delegate may have changed the table and made a
        // saved iterator invalid. Delegates added during the walk wait for the next notification.
        const auto it = m_pclRCModelDelegateDic.find(key);
        if (it == m_pclRCModelDelegateDic.end()) {
            continue;
        }
        // The strong pointer keeps the delegate alive until its call returns. An entry whose
        // delegate is gone is skipped but stays in the table.
        if (auto delegate = it->second.lock()) {
            fn(*delegate);
        }
    }
}

// Delegates hear the code first and the model reacts afterwards, so during their call they still
// see the state from before the reaction. Code 0 tries to connect; 3 (reconnecting) and 4 (bound)
// change nothing here; 1, 2, 5, 6, 7 and unlisted codes drop the binding.
void CDevudiRCCom::onConnectStatusNotify(std::int64_t code) {
    // Keep the model alive even if a delegate drops the last outside reference.
    const auto self = shared_from_this();
    forEachDelegate([code](PRCModelDelegate& d) { d.onConnectStatusNotify(code); });
    if (CConnectStatusCodeAnalysor::isConnected(code)) {
        // A failed attempt, whatever the cause, clears the stored serial, so the user of the model
        // has to call bindToBox() again.
        if (!tryToConnectToBox()) {
            unBindFromBox(false);
        }
    } else if (CConnectStatusCodeAnalysor::isAbnormalStatus(code) && !CConnectStatusCodeAnalysor::isReconnecting(code)) {
        // Passes false so that no leave command is tried on a connection already reported as
        // abnormal.
        unBindFromBox(false);
    }
}

void CDevudiRCCom::onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>& login) {
    // Capturing by reference is fine here because forEachDelegate() makes its calls before it
    // returns; a version that queued them would need copies. The forwarders below rely on the same
    // thing.
    forEachDelegate([&](PRCModelDelegate& d) { d.onEnterConferenceCommandRltWith(result, login); });
}

void CDevudiRCCom::onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onQuitConferenceNotify(login); });
}

void CDevudiRCCom::onConferenceDataReadyNotify() {
    forEachDelegate([](PRCModelDelegate& d) { d.onConferenceDataReadyNotify(); });
}

void CDevudiRCCom::onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) {
    // The delegates receive the same shared record, so a change made by one is visible to those
    // called after it.
    forEachDelegate([&](PRCModelDelegate& d) { d.onConfUserInfoUpdateNotify(user); });
}

void CDevudiRCCom::onConfUserEnterNotify(const ConfUserInfoList& users) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onConfUserEnterNotify(users); });
}

void CDevudiRCCom::onConfUserQuitNotify(std::int64_t userID) {
    // Only the id is passed on; a delegate that needs more about the attendee must have kept it
    // itself.
    forEachDelegate([&](PRCModelDelegate& d) { d.onConfUserQuitNotify(userID); });
}

void CDevudiRCCom::onQueryBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                       const std::shared_ptr<CBoxPreviewInfo>& preview) {
    // The result code is forwarded without being looked at, so each delegate must check it before
    // using the record.
    forEachDelegate([&](PRCModelDelegate& d) { d.onQueryBoxPreviewInfoCommandRltWith(result, preview); });
}

void CDevudiRCCom::onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                        const std::shared_ptr<CBoxPreviewInfo>& preview) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onAdjustBoxPreviewInfoCommandRltWith(result, preview); });
}

void CDevudiRCCom::onSelectAudioCommandRltWith(std::int64_t result, const std::shared_ptr<CAudioSelectorJSON>& audio) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onSelectAudioCommandRltWith(result, audio); });
}

void CDevudiRCCom::onLoudSpeakerVolumeNotify(std::int32_t volume) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onLoudSpeakerVolumeNotify(volume); });
}

void CDevudiRCCom::onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t result,
                                                                const std::shared_ptr<CBoxConfigInfo>& config) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onQueryBoxConfigInfoCommandRltWithConfigInfo(result, config); });
}

void CDevudiRCCom::onQueryRecentUploadBoxLogCommandRlt(std::int64_t result) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onQueryRecentUploadBoxLogCommandRlt(result); });
}

void CDevudiRCCom::onUploadBoxLogCommandRlt(std::int64_t result) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onUploadBoxLogCommandRlt(result); });
}

void CDevudiRCCom::onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onPTZInfoNotify(ptz); });
}

void CDevudiRCCom::onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) {
    // Only forwards the record; the cached mute flag is not changed in this method.
    forEachDelegate([&](PRCModelDelegate& d) { d.onConferenceRoomInfoNotify(room); });
}

void CDevudiRCCom::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) {
    forEachDelegate([&](PRCModelDelegate& d) { d.onBoxSMEventNotify(event); });
}

void CDevudiRCCom::onBoxConfigInfoSyncNotify(const std::shared_ptr<CBoxConfigInfo>& config) {
    // Passes the record on unmerged; a delegate holding its own configuration can apply it with
    // syncBoxConfigInfo(), which takes the names marked in SyncMark.
    forEachDelegate([&](PRCModelDelegate& d) { d.onBoxConfigInfoSyncNotify(config); });
}

void CDevudiRCCom::onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) {
    // The list inside is shared as well, so a delegate that wants to edit the layout should work
    // on a copy().
    forEachDelegate([&](PRCModelDelegate& d) { d.onBoxPreviewInfoSyncNotify(preview); });
}
