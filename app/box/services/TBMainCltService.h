#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/box/services/TBRemoteCltServiceDelegate.h"
#include "app/infra/TCBaseService.h"
#include "app/box/services/TBModelRef.h"
#include "app/rcmodel/PRCModelImpl.h"
#include "platform/runloop/main_loop.h"

// The box main control screen.
class TBMainCltServiceDelegete : public BaseServiceDelegate {
public:
    virtual void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) = 0;
    virtual void onQuitConferenceAction() = 0;
    virtual void onShowErrorMessage(const std::string& text) = 0;
    virtual void onSelectAudioCommandRltWith(std::int64_t result, const std::shared_ptr<CAudioSelectorJSON>& audio) = 0;
    virtual void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) = 0;
    virtual void onConfUserEnterNotify(const ConfUserInfoList& users) = 0;
    virtual void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) = 0;
    virtual void onEnterConference() = 0;
    // A connect-status code (1-7) or a non-zero enter result.
    virtual void onDisconnectBox(std::int64_t code) = 0;
    virtual void onLoudSpeakerVolumeNotify(std::int32_t volume) = 0;
    virtual void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) = 0;
    virtual void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) = 0;
};

// The box main control screen's commands (own audio, loudspeaker, camera, leaving the box)
// and the box notifications it needs, passed on while the box main view is shown. The
// screen is called on the main loop, after the current operation. Main thread only.
class TBMainCltService : public TCBaseService, public TBRemoteCltServiceDelegate {
public:
    static std::shared_ptr<TBMainCltService> sharedInstance();

    explicit TBMainCltService(TBModelRef model,
                              platform::MainLoop& loop = platform::MainLoop::shared());

    std::shared_ptr<PRCModelImpl> model() const { return m_model.get(); }

    // The own attendee.
    std::int64_t getSelfUserID() const;
    bool isSelfMaster() const;
    bool isSelfSpeaker() const;
    bool isSelfAudioOpen() const;
    bool isSelfAudioMute() const;
    bool isSelfAudioVOIP() const;
    bool isSelfAudioPSTN() const;

    // Commands: true only means handed to the box engine.
    // Audio type 0 network voice, 1 telephone (param: the number). A choice not handed
    // over is also told to the screen as a tip.
    bool selectSelfAudioWith(std::int64_t audioType, const std::optional<std::string>& param);
    bool closeSelfAudio();
    bool muteSelfAudio();
    bool unMuteSelfAudio();
    std::int32_t getLoudSpeakerVolume() const;
    bool setLoudspeakerVolume(std::int32_t volume);
    bool controlPTZ(const std::string& command);
    std::int64_t getPTZZoomRatio() const;
    bool isConferenceDataReady() const;
    // Leaves the box (and the conference first when asked); the screen then hears
    // onQuitConferenceAction.
    void unBindFromBox(bool quitConference);
    // Gives up the box (which stays in its conference) and has the control screen leave the
    // box screens before returning (a sign-out replaces every screen right after).
    void giveUpControlNow();
    void disconnectClearCache();
    // The application version check of the same screen.
    void checkAppNeedUpgrade();

    void onShowErrorMessageDelegate(const std::string& text);
    void onDisconnectBoxDelegate(std::int64_t code);
    void quitConferenceActionDelegate();

    // The hub's notifications.
    void onConnectStatusNotify(std::int64_t code) override;
    void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>& login) override;
    void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) override;
    void onSelectAudioCommandRltWith(std::int64_t result, const std::shared_ptr<CAudioSelectorJSON>& audio) override;
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override;
    void onConfUserEnterNotify(const ConfUserInfoList& users) override;
    void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
    void onLoudSpeakerVolumeNotify(std::int32_t volume) override;
    void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) override;
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;

private:
    ConfUserInfoPtr selfInfo() const;
    template <class Call>
    void tellScreen(Call call);

    TBModelRef m_model;
    platform::MainLoop& m_loop;
};
