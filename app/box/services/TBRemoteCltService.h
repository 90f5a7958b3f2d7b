#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/box/services/TBRemoteCltServiceDelegate.h"
#include "app/infra/TCRemoteCltHub.h"
#include "app/box/services/TBModelRef.h"
#include "app/rcmodel/PRCModelImpl.h"
#include "platform/foundation/settings_store.h"

class TBScannerService;

// The box hub: the model's one delegate. It starts the model with the relay list, keeps the
// box-side state up to date and passes each notification on to the box services registered
// with it (those implementing TBRemoteCltServiceDelegate), in order of registration.
// Registration: any thread, takes effect before the call returns (the list's own lock).
// Notifications and the fan-out: main thread, over a snapshot of the list, outside the lock.
class TBRemoteCltService : public PRCModelDelegate,
                           public TCRemoteCltHub,
                           public std::enable_shared_from_this<TBRemoteCltService> {
public:
    // Settings key and environment variable that replace the built-in relay list
    // (host names separated by ";"); the setting wins.
    static constexpr const char* kRelayServersKey = "relayServers";
    static constexpr const char* kRelayServersEnv = "TVBOX_RELAY_SERVERS";

    // Made on first use with the process's model, and installed as the services' hub.
    static std::shared_ptr<TBRemoteCltService> sharedInstance();

    explicit TBRemoteCltService(TBModelRef model,
                                platform::SettingsStore& store = platform::SettingsStore::standard());

    std::shared_ptr<PRCModelImpl> model() const { return m_model.get(); }

    // The pairing service that enters the conference once the box is bound; the process's
    // one unless a test sets another.
    void setScannerService(std::shared_ptr<TBScannerService> scanner) { m_scanner = std::move(scanner); }

    // What brings the process's model up when the start-up could not: installed by the
    // start-up after a failed initialisation, run when the user next scans (and again at each
    // scan until it works). True when it brought the model and the hub up.
    static void setModelStarter(std::function<bool()> starter);
    // True when the process has its model, after running the starter if it had none.
    static bool startModelIfMissing();

    // Registers with the model and starts it; nothing without a model.
    void start();
    // Unregisters from the model (which keeps running).
    void stop();
    void getServerList();
    void startModel(const std::vector<std::string>& servers);
    // The relay list: the setting, else the environment, else the two built-in relays.
    std::vector<std::string> relayServers() const;

    // Listener list.
    void addDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener, platform::MainLoop& queue) override;
    void removeDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener, platform::MainLoop& queue) override;
    void removeDelegate(std::weak_ptr<TCBaseService> listener);
    bool isDelegateExist(const TCBaseService* listener) const { return m_listeners.contains(listener); }

    // The model's notifications.
    void onConnectStatusNotify(std::int64_t code) override;
    void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>& login) override;
    void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) override;
    void onConferenceDataReadyNotify() override;
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override;
    void onConfUserEnterNotify(const ConfUserInfoList& users) override;
    void onConfUserQuitNotify(std::int64_t userID) override;
    void onQueryBoxPreviewInfoCommandRltWith(std::int64_t result,
                                             const std::shared_ptr<CBoxPreviewInfo>& preview) override;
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

private:
    std::shared_ptr<TBScannerService> scanner() const;
    template <class Call>
    void passOn(const Call& call);

    TBModelRef m_model;
    platform::SettingsStore& m_store;
    std::shared_ptr<TBScannerService> m_scanner;
    TCRemoteCltListenerList m_listeners;
};
