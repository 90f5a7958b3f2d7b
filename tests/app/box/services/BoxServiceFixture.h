/*
 * Gives box service tests a common starting state that is put back afterwards. Members are built
 * before the constructor body, so the string table, the settings file and the fake model exist by
 * the time the cache and the main loop are emptied. The destructor body clears the loop first,
 * then takes away the installed hub and empties the cache, while those members are still alive.
 * The cache, the loop and the hub are shared by the whole process, so whatever one test left there
 * would reach the next.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCRemoteCltHub.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "tests/app/box/services/FakeRCModel.h"
#include "tests/app/box/services/StringTableScope.h"

// A settings file of the test's own, removed afterwards.
class TempSettings {
public:
    TempSettings() {
        std::string templ = (std::filesystem::temp_directory_path() / "box_services_XXXXXX").string();
        // mkdtemp fills in the X's inside `templ` itself, so the copy made after a successful call
        // holds the real directory name.
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        m_store = std::make_unique<platform::SettingsStore>(m_dir + "/settings.plist");
    }
    ~TempSettings() {
        // The store is released before its directory is deleted, so it never outlives the folder
        // its file belongs to.
        m_store.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;
    platform::SettingsStore& store() { return *m_store; }

private:
    std::string m_dir;
    std::unique_ptr<platform::SettingsStore> m_store;
};

// Fresh box-side state, an empty main loop, a fake model and the services' texts as keys.
class BoxServiceTest : public ::testing::Test {
protected:
    static constexpr const char* kTexts =
        "\"confUserJoinMeeting\" = \"%@ joined\";\n"
        "\"confUsersJoinMeeting\" = \"%@ and %lu others joined\";\n"
        "\"confUserLeaveMeeting\" = \"%@ left\";\n"
        "\"leaveMeeting\" = \"someone left\";\n"
        "\"camera_plugin\" = \"camera in\";\n"
        "\"camera_plugout\" = \"camera out\";\n"
        "\"audiodev_plugin\" = \"audio in\";\n"
        "\"audiodev_plugout\" = \"audio out\";\n";

    BoxServiceTest() : m_strings(kTexts) {
        resetCache();
        platform::MainLoop::shared().reset();
    }
    ~BoxServiceTest() override {
        platform::MainLoop::shared().reset();
        TCRemoteCltHub::install(nullptr);
        resetCache();
    }

    static void resetCache() {
        auto& cache = TCTVBoxCache::sharedVideoCache();
        cache.setup();
        cache.setQtCodeUrl(std::nullopt);
        cache.setPclBoxConfigInfo(nullptr);
        // An empty result ends the loop; what matters is taking the messages out, not their text.
        while (cache.getMessageFromCacheMessage()) {
        }
    }
    // Reading empties the queue, so a second call returns only what was added since the first.
    static std::vector<std::string> tips() {
        std::vector<std::string> texts;
        while (auto text = TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage()) {
            texts.push_back(*text);
        }
        return texts;
    }
    static std::size_t runMainLoop() { return platform::MainLoop::shared().runPending(); }

    StringTableScope m_strings;
    TempSettings m_settings;
    std::shared_ptr<FakeRCModel> m_model = std::make_shared<FakeRCModel>();
};
