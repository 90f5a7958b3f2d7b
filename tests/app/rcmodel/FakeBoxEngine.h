/*
 * Stands in for the box engine in tests, with no network behind it. Calls made by the model are
 * logged and answered with result codes the test sets beforehand, where 0 means success. Observers
 * that the model registers are kept, so the test can raise events on them directly. The provider
 * hands this same object to the model and counts how often it is given back.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "app/rcmodel/CDevudiRCCom.h"
#include "engine/tvbox/tvbox_remote_engine.h"

// A box engine that records what the model asks of it and lets a test raise its events.
class FakeBoxEngine : public tvboxremote::TVBoxRemoteEngine {
public:
    int initResult = 0;
    int addObserverResult = 0;
    int relayResult = 0;
    int findResult = 0;
    int connectResult = 0;
    int commandResult = 0;

    std::vector<std::string> calls;     // every call, with its text argument
    std::vector<std::string> commands;  // texts handed to ToTVBoxCommand
    std::vector<Observer*> observers;
    int releases = 0;

    int Init() override { return record("Init", initResult); }
    int Uninit() override { return record("Uninit", 0); }
    // A refused observer is logged but not kept, so later events do not reach it.
    int AddObserver(Observer* observer) override {
        calls.push_back("AddObserver");
        if (addObserverResult == 0) {
            observers.push_back(observer);
        }
        return addObserverResult;
    }
    int RemoveObserver(Observer* observer) override {
        calls.push_back("RemoveObserver");
        const auto it = std::find(observers.begin(), observers.end(), observer);
        if (it == observers.end()) {
            return -1;
        }
        observers.erase(it);
        return 0;
    }
    int FindTVBox(const char* serial) override { return record(std::string("FindTVBox ") + serial, findResult); }
    int ConnectTVBox(const char* serial) override {
        return record(std::string("ConnectTVBox ") + serial, connectResult);
    }
    int DisconnectTVBox() override { return record("DisconnectTVBox", 0); }
    // The command text goes to commands, not to calls, and only when the send is accepted.
    int ToTVBoxCommand(const char* command) override {
        calls.push_back("ToTVBoxCommand");
        if (commandResult == 0) {
            commands.emplace_back(command);
        }
        return commandResult;
    }
    int ToPanTiltCommand(const char*) override { return record("ToPanTiltCommand", 0); }
    int Reserved() override { return 0; }
    int SetRelayServers(const char* servers) override {
        return record(std::string("SetRelayServers ") + servers, relayResult);
    }

    // Raises an event on every observer, as the engine does on the main thread.
    template <class Fn>
    void raise(Fn fn) {
        // Iterates over a copy, because a handler may add or remove observers and so invalidate
        // iterators of the member vector. An observer removed during the round is still called and
        // must stay alive until it ends.
        const auto snapshot = observers;
        for (auto* observer : snapshot) {
            fn(*observer);
        }
    }

    // Both functions capture this, so the fake must outlive every copy of the provider. Releasing
    // only clears the caller's pointer and deletes nothing.
    RCEngineProvider provider() {
        return RCEngineProvider{[this]() -> tvboxremote::TVBoxRemoteEngine* { return this; },
                                [this](tvboxremote::TVBoxRemoteEngine*& engine) {
                                    ++releases;
                                    engine = nullptr;
                                    return true;
                                }};
    }

private:
    int record(std::string call, int result) {
        calls.push_back(std::move(call));
        return result;
    }
};
