#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rcmodel/CRoleTypeSettingJSON.h"
#include "app/rcmodel/PRCModelDelegate.h"

// The application's handle on the box, called on the main thread. A command operation
// returns false and sends nothing unless bound to a box; true only means the command text
// was handed to the box engine.
class PRCModelImpl {
public:
    virtual ~PRCModelImpl() = default;

    // Delegates are held weakly; registering the same object twice leaves one entry.
    virtual void registerDelegate(const std::shared_ptr<PRCModelDelegate>& delegate) = 0;
    virtual void unRegisterDelegate(const std::shared_ptr<PRCModelDelegate>& delegate) = 0;
    virtual bool startModel(const std::optional<std::vector<std::string>>& relayServers) = 0;
    virtual void stopModel() = 0;
    virtual bool isStarted() const = 0;
    virtual bool isRCServerConnected() const = 0;
    virtual bool isBindedToBox() const = 0;
    virtual bool bindToBox(const std::optional<std::string>& boxSN) = 0;
    virtual void unBindFromBox(bool quitConferenceFirst) = 0;
    virtual bool enterConference(const std::shared_ptr<CUserLoginJSON>& login) = 0;
    virtual bool quitConference() = 0;
    virtual bool isConferenceDataReady() const = 0;
    virtual std::int64_t getSelfUserID() const = 0;
    virtual std::int64_t getCurConferenceID() const = 0;
    virtual bool isConferenceRoomMute() const = 0;
    virtual std::int32_t getLoudSpeakerVolume() const = 0;
    virtual std::int64_t getPTZZoomRatio() const = 0;
    // The model's own table (not a copy); nullptr before the first attendee list.
    virtual std::shared_ptr<ConfUserInfoTable> getConferenceUserInfos() const = 0;
    virtual ConfUserInfoPtr getConferenceUserInfo(std::int64_t userID) const = 0;
    // The model's own layout object: callers share it until the next layout arrives.
    virtual std::shared_ptr<CBoxPreviewInfo> getBoxPreviewInfoClone() const = 0;
    virtual bool queryBoxPreviewInfo() = 0;
    virtual bool adjustBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& preview) = 0;
    virtual bool selectAudio(const std::shared_ptr<CAudioSelectorJSON>& audio) = 0;
    virtual bool closeAudio(std::int64_t userID) = 0;
    virtual bool muteAudio(std::int64_t userID) = 0;
    virtual bool unMuteAudio(std::int64_t userID) = 0;
    virtual bool muteAllAudio() = 0;
    virtual bool unMuteAllAudio() = 0;
    virtual bool setLoudspeakerVolume(std::int32_t volume) = 0;
    virtual bool setRoleType(const std::shared_ptr<CRoleTypeSettingJSON>& role) = 0;
    virtual bool kickoutConfUser(std::int64_t userID) = 0;
    virtual bool controlPTZ(const std::string& command) = 0;
    virtual bool queryBoxConfigInfo() = 0;
    virtual bool switchResolution(std::int32_t resolution) = 0;
    virtual bool queryRecentUploadBoxLog() = 0;
    virtual bool uploadBoxLog() = 0;
    virtual bool playTestTone() = 0;
    virtual bool startPlayRecord() = 0;
    virtual bool stopPlayRecord() = 0;
};
