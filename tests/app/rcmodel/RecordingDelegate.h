/*
 * Turns model notifications into short text lines, so that a test can compare a whole sequence of
 * events with a list of strings. Each override formats its arguments and passes the line to one
 * private helper, which stores it and then calls an optional hook. Results that may come without a
 * record are written with "none" in place of its value. The line formats are what tests compare
 * against, so changing one changes their expected text.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/rcmodel/PRCModelDelegate.h"

// Writes each notification it hears as one line: name and the values that identify it.
class RecordingDelegate : public PRCModelDelegate {
public:
    // Lines stand in order of arrival. No lock guards the list, so notifications and reads must
    // not overlap on different threads.
    std::vector<std::string> heard;
    std::function<void(const std::string&)> onHeard;  // runs after each line is recorded

    void onConnectStatusNotify(std::int64_t code) override { add("status " + std::to_string(code)); }
    void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>& login) override {
        add("enter " + std::to_string(result) + " " + (login ? std::to_string(login->UserID()) : "none"));
    }
    void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>& login) override {
        add("quit conference " + (login ? std::to_string(login->LeaveConfReason()) : "none"));
    }
    void onConferenceDataReadyNotify() override { add("data ready"); }
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override {
        add("user update " + (user ? std::to_string(user->UserID()) : "none"));
    }
    // The whole list becomes one line: users 7 and 9 give "user enter 7 9", and an empty list
    // gives just "user enter".
    void onConfUserEnterNotify(const ConfUserInfoList& users) override {
        std::string line = "user enter";
        for (const auto& user : users) {
            line += " " + std::to_string(user->UserID());
        }
        add(line);
    }
    void onConfUserQuitNotify(std::int64_t userID) override { add("user quit " + std::to_string(userID)); }
    void onQueryBoxPreviewInfoCommandRltWith(std::int64_t result, const std::shared_ptr<CBoxPreviewInfo>& p) override {
        // No space is added before the layout text, because layout() begins with its own.
        add("preview query " + std::to_string(result) + layout(p));
    }
    void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result, const std::shared_ptr<CBoxPreviewInfo>& p) override {
        add("preview adjust " + std::to_string(result) + layout(p));
    }
    void onSelectAudioCommandRltWith(std::int64_t result, const std::shared_ptr<CAudioSelectorJSON>& a) override {
        add("audio " + std::to_string(result) + " " + (a ? std::to_string(a->UserID()) : "none"));
    }
    void onLoudSpeakerVolumeNotify(std::int32_t volume) override { add("volume " + std::to_string(volume)); }
    void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t result,
                                                      const std::shared_ptr<CBoxConfigInfo>& c) override {
        add("config query " + std::to_string(result) + " " + (c ? std::to_string(c->Resolution()) : "none"));
    }
    void onQueryRecentUploadBoxLogCommandRlt(std::int64_t result) override {
        add("recent log " + std::to_string(result));
    }
    void onUploadBoxLogCommandRlt(std::int64_t result) override { add("upload log " + std::to_string(result)); }
    // The record is read without a null check, so callers must pass one; the same holds for the
    // room, event and config sync notifications.
    void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>& ptz) override {
        add("ptz " + std::to_string(ptz->ZoomRatio()));
    }
    void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) override {
        add(std::string("room ") + (room->ConfMute() ? "muted" : "open"));
    }
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override {
        add("sm event " + std::to_string(event->SMEvent()));
    }
    void onBoxConfigInfoSyncNotify(const std::shared_ptr<CBoxConfigInfo>& c) override {
        add("config sync " + std::to_string(c->Resolution()));
    }
    void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& p) override {
        add("preview sync" + layout(p));
    }

private:
    // Gives the layout number followed by the user of each preview entry, in list order: layout 2
    // with users 5 and 8 becomes " layout 2 5 8". A record that is present must also have a list.
    static std::string layout(const std::shared_ptr<CBoxPreviewInfo>& p) {
        if (!p) {
            return " none";
        }
        std::string text = " layout " + std::to_string(p->Layout());
        for (const auto& entry : *p->PreviewList()) {
            text += " " + std::to_string(entry->UserID());
        }
        return text;
    }
    // The line is stored before the hook runs, so the hook already finds it in heard. The hook
    // gets the local string, not the stored element, so it stays valid even if the hook clears or
    // grows the list.
    void add(std::string line) {
        heard.push_back(line);
        if (onHeard) {
            onHeard(line);
        }
    }
};
