/*
 * Ties the box engine to the application's delegates. Engine callbacks land in CObserverImpl,
 * which passes them to CObserverWrapper; the wrapper keeps the link and conference state and
 * reports to one weakly held PRCModelDelegate, a role this class can fill because it implements
 * that interface too. The state getters below read the wrapper instead of sending a command, so
 * they show what the last processed event left behind. Instances come from init, since the
 * constructor is private and leaves the engine, observer and wrapper pointers null.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/rcmodel/CObserverImpl.h"
#include "app/rcmodel/CObserverWrapper.h"
#include "app/rcmodel/CRCCommandWrapper.h"
#include "app/rcmodel/PRCModelDelegate.h"
#include "app/rcmodel/PRCModelImpl.h"
#include "engine/tvbox/tvbox_remote_engine.h"

// How the model takes and gives back its box engine handle.
struct RCEngineProvider {
    // Hands out a raw engine pointer, so ownership is settled by pairing it with release and not
    // by a smart pointer.
    std::function<tvboxremote::TVBoxRemoteEngine*()> create;
    // Takes the pointer by reference, which lets the provider change the model's own handle as it
    // gives the engine back.
    std::function<bool(tvboxremote::TVBoxRemoteEngine*&)> release;

    // A provider counts as set only with both functions: one that could create an engine but not
    // release it tests false.
    explicit operator bool() const { return create && release; }
};

// The remote-control model over the box engine. Main thread only (services call it there,
// the wrapper hands every engine event to the main loop before calling it); no lock.
class CDevudiRCCom : public PRCModelImpl,
                     public PRCModelDelegate,
                     public std::enable_shared_from_this<CDevudiRCCom> {
public:
    // The box engine the model takes by default; unset until the application names it.
    static void setDefaultEngineProvider(RCEngineProvider provider);
    static RCEngineProvider defaultEngineProvider();

    // nullptr when the engine handle cannot be taken.
    static std::shared_ptr<CDevudiRCCom> init(RCEngineProvider provider = defaultEngineProvider(),
                                              CObserverImpl::WiFiProbe wifiProbe = {});
    ~CDevudiRCCom() override;
    // The engine handle is a raw pointer, so a copy would leave two models holding the same
    // engine.
    CDevudiRCCom(const CDevudiRCCom&) = delete;
    CDevudiRCCom& operator=(const CDevudiRCCom&) = delete;

    bool initializeCom();
    void unInitializeCom();
    bool sendCommand(const CRCCommandWrapper* command);
    bool tryToConnectToBox();
    // Answers false at once and sends nothing to the box.
    bool tryToDetectVersion() { return false; }

    // PRCModelImpl
    void registerDelegate(const std::shared_ptr<PRCModelDelegate>& delegate) override;
    void unRegisterDelegate(const std::shared_ptr<PRCModelDelegate>& delegate) override;
    bool startModel(const std::optional<std::vector<std::string>>& relayServers) override;
    void stopModel() override;
    // This and the other inline getters dereference the wrapper without a null check, so they may
    // be called only once the wrapper has been set.
    bool isStarted() const override { return m_pclObserverWrapper->isStarted(); }
    bool isRCServerConnected() const override { return m_pclObserverWrapper->isRCServerConnected(); }
    bool isBindedToBox() const override { return m_pclObserverWrapper->isBinded(); }
    bool bindToBox(const std::optional<std::string>& boxSN) override;
    void unBindFromBox(bool quitConferenceFirst) override;
    bool enterConference(const std::shared_ptr<CUserLoginJSON>& login) override;
    bool quitConference() override;
    bool isConferenceDataReady() const override { return m_pclObserverWrapper->isConferenceDataReady(); }
    // The wrapper fills both ids from an enter answer with result 0 and sets them back to 0 when
    // the conference data is cleared, so 0 means no known user or conference.
    std::int64_t getSelfUserID() const override { return m_pclObserverWrapper->SelfUserID(); }
    std::int64_t getCurConferenceID() const override { return m_pclObserverWrapper->ConferenceID(); }
    bool isConferenceRoomMute() const override { return m_pclObserverWrapper->isConferenceRoomMute(); }
    // Starts at 0 and follows the box's volume notifications. Leaving a conference does not reset
    // it; only a full cache clear does.
    std::int32_t getLoudSpeakerVolume() const override { return m_pclObserverWrapper->LoudSpeakerVolume(); }
    std::int64_t getPTZZoomRatio() const override { return m_pclObserverWrapper->getPTZZoomRatio(); }
    // The wrapper drops its table when a conference ends and builds a new one when the next
    // attendee list arrives, so callers must be ready for null in between.
    std::shared_ptr<ConfUserInfoTable> getConferenceUserInfos() const override {
        return m_pclObserverWrapper->ConfUserInfosDic();
    }
    // Gives nullptr for an id of 0 or below, for an unknown id and while there is no attendee
    // table.
    ConfUserInfoPtr getConferenceUserInfo(std::int64_t userID) const override {
        return m_pclObserverWrapper->getConferenceUserInfo(userID);
    }
    // The wrapper's cache clears leave the preview alone, so the last known layout can still be
    // there after a conference has ended.
    std::shared_ptr<CBoxPreviewInfo> getBoxPreviewInfoClone() const override {
        return m_pclObserverWrapper->BoxPreviewInfo();
    }
    bool queryBoxPreviewInfo() override;
    bool adjustBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview) override;
    bool selectAudio(const std::shared_ptr<CAudioSelectorJSON>& audio) override;
    bool closeAudio(std::int64_t userID) override;
    bool muteAudio(std::int64_t userID) override;
    bool unMuteAudio(std::int64_t userID) override;
    bool muteAllAudio() override;
    bool unMuteAllAudio() override;
    bool setLoudspeakerVolume(std::int32_t volume) override;
    bool setRoleType(const std::shared_ptr<CRoleTypeSettingJSON>& role) override;
    bool kickoutConfUser(std::int64_t userID) override;
    bool controlPTZ(const std::string& command) override;
    bool queryBoxConfigInfo() override;
    bool switchResolution(std::int32_t resolution) override;
    bool queryRecentUploadBoxLog() override;
    bool uploadBoxLog() override;
    bool playTestTone() override;
    bool startPlayRecord() override;
    bool stopPlayRecord() override;

    // PRCModelDelegate: each notification goes on to every registered delegate.
    void onConnectStatusNotify(std::int64_t code) override;
    void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>& login) override;
    void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) override;
    void onConferenceDataReadyNotify() override;
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override;
    void onConfUserEnterNotify(const ConfUserInfoList& users) override;
    void onConfUserQuitNotify(std::int64_t userID) override;
    void onQueryBoxPreviewInfoCommandRltWith(std::int64_t result, const std::shared_ptr<CBoxPreviewInfo>& preview) override;
    void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                              const std::shared_ptr<CBoxPreviewInfo>& preview) override;
    void onSelectAudioCommandRltWith(std::int64_t result, const std::shared_ptr<CAudioSelectorJSON>& audio) override;
    void onLoudSpeakerVolumeNotify(std::int32_t volume) override;
    void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t result,
                                                      const std::shared_ptr<CBoxConfigInfo>& config) override;
    void onQueryRecentUploadBoxLogCommandRlt(std::int64_t result) override;
    void onUploadBoxLogCommandRlt(std::int64_t result) override;
    void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) override;
    void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) override;
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;
    void onBoxConfigInfoSyncNotify(const std::shared_ptr<CBoxConfigInfo>& config) override;
    void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) override;

    // The model's view of the link and the conference.
    const CObserverWrapper& observerWrapper() const { return *m_pclObserverWrapper; }

private:
    CDevudiRCCom() = default;

    // The value is a variant that can hold a number, a record or a list of records, so one path
    // serves commands with different payloads.
    bool sendCommandWithData(std::int32_t commandID, RCCommandValue data);
    // Calls fn on every delegate still registered when its turn comes.
    void forEachDelegate(const std::function<void(PRCModelDelegate&)>& fn);

    // Kept for the model's lifetime because the engine has to go back through the same provider
    // that created it.
    RCEngineProvider m_engineProvider;
    // Not freed by this member's destruction; it has to be returned through the provider's
    // release.
    tvboxremote::TVBoxRemoteEngine* m_pclRCEngine = nullptr;
    // Holds its own shared reference to the wrapper, so the wrapper cannot vanish while the
    // observer exists.
    std::unique_ptr<CObserverImpl> m_pclObserverImpl;
    // Shared because the observer holds it too, and because the wrapper posts work to the main
    // loop with weak references to itself: once the last owner lets go, events still queued are
    // dropped.
    std::shared_ptr<CObserverWrapper> m_pclObserverWrapper;
    // Keyed by the delegate's address; held weakly.
    std::map<std::uintptr_t, std::weak_ptr<PRCModelDelegate>> m_pclRCModelDelegateDic;
};
