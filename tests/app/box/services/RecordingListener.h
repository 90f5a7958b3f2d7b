/*
 * Turns each hub callback it overrides into one short text, so a test can compare the whole
 * sequence of calls with a list of strings. The list is not locked, so it relies on calls and
 * reads happening on one thread.
 */
#pragma once

#include <string>
#include <vector>

#include "app/box/services/TBRemoteCltServiceDelegate.h"
#include "app/infra/TCBaseService.h"

// A box service registered with the hub that writes down each call it receives.
class RecordingListener : public TCBaseService, public TBRemoteCltServiceDelegate {
public:
    std::vector<std::string> calls;

    void onConnectStatusNotify(std::int64_t code) override { add("status " + std::to_string(code)); }
    void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>&) override {
        add("enter " + std::to_string(result));
    }
    void onConfUserEnterNotify(const ConfUserInfoList& users) override {
        add("joined " + std::to_string(users.size()));
    }
    // An absent name is written as "(none)", which keeps it apart from an empty one.
    void onConfUserQuitNotifyUserName(std::int64_t id, const std::optional<std::string>& name) override {
        add("left " + std::to_string(id) + " " + name.value_or("(none)"));
    }
    void onLoudSpeakerVolumeNotify(std::int32_t volume) override { add("volume " + std::to_string(volume)); }
    // A null event is recorded as -1 instead of being dereferenced.
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& e) override {
        add("event " + std::to_string(e ? e->SMEvent() : -1));
    }
    // The three flags become digits in the order video, input, output: "sync 101" means video and
    // output but not input.
    void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
        const std::shared_ptr<CBoxConfigInfo>&, bool video, bool input, bool output) override {
        add(std::string("sync ") + (video ? "1" : "0") + (input ? "1" : "0") + (output ? "1" : "0"));
    }
    void onConferenceDataReadyNotify() override { add("ready"); }

private:
    void add(std::string call) { calls.push_back(std::move(call)); }
};
