/*
 * Stands in for the remote-control model so that services can be tested without a box or a
 * network. Commands are written to a list and answered from a few flags the test sets, while
 * queries return objects the test has put in place. Nothing happens by itself: no delegate is
 * called, and binding or entering changes no state, so a test sets `bound` and calls the delegates
 * itself.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/rcmodel/PRCModelImpl.h"

// A remote-control model for service tests: records each command by name (with its
// argument), holds state a test sets, and accepts commands while `bound`.
class FakeRCModel : public PRCModelImpl {
public:
    // Holds refused commands too; an entry shows that a service asked, not that the model agreed.
    std::vector<std::string> commands;
    // Holds strong references in order of registration. Registering twice gives two entries, and
    // one removal erases both.
    std::vector<std::shared_ptr<PRCModelDelegate>> delegates;
    bool started = false;
    // Answers for the server connection as well as the box binding, and most commands need it.
    // bindToBox does not set it; the test does.
    bool bound = false;
    // When false, recorded commands fail even while bound, which lets a test play a model that
    // refuses.
    bool accept = true;
    // Null until a test sets it or adds the first user, which is different from a table without
    // entries.
    std::shared_ptr<ConfUserInfoTable> users;
    std::shared_ptr<CBoxPreviewInfo> preview;
    // Kept even when entering is refused, so a test can inspect a login that was turned down.
    std::shared_ptr<CUserLoginJSON> lastLogin;
    std::int64_t selfUserID = 0;
    std::shared_ptr<CBoxPreviewInfo> adjusted;
    std::shared_ptr<CAudioSelectorJSON> lastAudio;

    void registerDelegate(const std::shared_ptr<PRCModelDelegate>& d) override { delegates.push_back(d); }
    void unRegisterDelegate(const std::shared_ptr<PRCModelDelegate>& d) override {
        std::erase(delegates, d);
    }
    // The relays are written into the entry joined by semicolons: a:1 and b:2 give "startModel
    // a:1;b:2". No list and an empty list look the same, with nothing after the blank. A refused
    // start returns false but leaves a model that was already running as started.
    bool startModel(const std::optional<std::vector<std::string>>& relays) override {
        std::string joined;
        for (const auto& r : relays.value_or(std::vector<std::string>{})) {
            joined += (joined.empty() ? "" : ";") + r;
        }
        commands.push_back("startModel " + joined);
        started = started || accept;
        return accept;
    }
    // Only `started` changes; the binding and the user table stay as the test left them.
    void stopModel() override { commands.push_back("stopModel"); started = false; }
    bool isStarted() const override { return started; }
    bool isRCServerConnected() const override { return bound; }
    bool isBindedToBox() const override { return bound; }
    // Depends on `started` instead of `bound`, since binding comes before there is a box. A
    // missing serial number is written as "none".
    bool bindToBox(const std::optional<std::string>& sn) override {
        return record("bindToBox " + sn.value_or("none"), started);
    }
    // Returns nothing, so it writes its entry directly and `accept` has no influence; `bound` is
    // left as it was.
    void unBindFromBox(bool quit) override { commands.push_back(std::string("unBindFromBox ") + (quit ? "1" : "0")); }
    // The login is stored before the answer is worked out. A null login is refused even while
    // bound.
    bool enterConference(const std::shared_ptr<CUserLoginJSON>& login) override {
        lastLogin = login;
        return record("enterConference", bound && login);
    }
    bool quitConference() override { return record("quitConference", bound); }
    bool isConferenceDataReady() const override { return false; }
    std::int64_t getSelfUserID() const override { return selfUserID; }
    std::int64_t getCurConferenceID() const override { return 0; }
    bool isConferenceRoomMute() const override { return false; }
    std::int32_t getLoudSpeakerVolume() const override { return 0; }
    std::int64_t getPTZZoomRatio() const override { return 0; }
    // Hands out the table itself, not a copy, so users added later appear in it too.
    std::shared_ptr<ConfUserInfoTable> getConferenceUserInfos() const override { return users; }
    // Ids of zero or below are never looked up, and a missing table or an unknown id gives null.
    ConfUserInfoPtr getConferenceUserInfo(std::int64_t id) const override {
        if (id <= 0 || !users) {
            return nullptr;
        }
        const auto it = users->find(id);
        return it == users->end() ? nullptr : it->second;
    }
    // Returns the very object the test set, so a change made through the result is visible in
    // `preview`.
    std::shared_ptr<CBoxPreviewInfo> getBoxPreviewInfoClone() const override { return preview; }
    bool queryBoxPreviewInfo() override { return record("queryBoxPreviewInfo", bound); }
    bool adjustBoxPreviewInfo(const std::shared_ptr<CBoxPreviewInfo>& layout) override {
        adjusted = layout;
        return record("adjustBoxPreviewInfo", bound);
    }
    bool selectAudio(const std::shared_ptr<CAudioSelectorJSON>& audio) override {
        lastAudio = audio;
        return record("selectAudio", bound);
    }
    bool closeAudio(std::int64_t id) override { return record("closeAudio " + std::to_string(id), bound); }
    bool muteAudio(std::int64_t id) override { return record("muteAudio " + std::to_string(id), bound); }
    bool unMuteAudio(std::int64_t id) override { return record("unMuteAudio " + std::to_string(id), bound); }
    bool muteAllAudio() override { return record("muteAllAudio", bound); }
    bool unMuteAllAudio() override { return record("unMuteAllAudio", bound); }
    bool setLoudspeakerVolume(std::int32_t v) override { return record("setLoudspeakerVolume " + std::to_string(v), bound); }
    // Only the name is recorded, without the user or the role, unlike the commands that add their
    // argument.
    bool setRoleType(const std::shared_ptr<CRoleTypeSettingJSON>&) override { return record("setRoleType", bound); }
    bool kickoutConfUser(std::int64_t id) override { return record("kickoutConfUser " + std::to_string(id), bound); }
    bool controlPTZ(const std::string& text) override { return record("controlPTZ " + text, bound); }
    bool queryBoxConfigInfo() override { return record("queryBoxConfigInfo", bound); }
    bool switchResolution(std::int32_t r) override { return record("switchResolution " + std::to_string(r), bound); }
    bool queryRecentUploadBoxLog() override { return record("queryRecentUploadBoxLog", bound); }
    bool uploadBoxLog() override { return record("uploadBoxLog", bound); }
    bool playTestTone() override { return record("playTestTone", bound); }
    bool startPlayRecord() override { return record("startPlayRecord", bound); }
    bool stopPlayRecord() override { return record("stopPlayRecord", bound); }

    // Makes the table on first use. Adding an id again replaces the earlier user with a new
    // object, while pointers already handed out keep the old one.
    void addUser(std::int64_t id, std::optional<std::string> name) {
        if (!users) {
            users = std::make_shared<ConfUserInfoTable>();
        }
        auto user = std::make_shared<CConfUserInfo>();
        user->setUserID(id);
        user->setUserName(std::move(name));
        (*users)[id] = user;
    }

private:
    // Writes the entry first and decides afterwards. With `bound` false, muteAudio(7) adds
    // "muteAudio 7" and returns false; with `bound` true the answer is whatever `accept` says.
    bool record(std::string command, bool allowed) {
        commands.push_back(std::move(command));
        return allowed && accept;
    }
};
