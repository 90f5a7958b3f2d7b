// The box services over the real model and box engine, against the relay simulator on
// loopback: pairing by QR text, then the commands of the control screens.
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/box/services/CCameraCtrlCmdWrapper.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TBScannerService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RCBoxEngine.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "tests/app/box/services/BoxServiceFixture.h"
#include "tests/support/hang_deadline.h"
#include "tools/relay-sim/relay_sim.h"
#include "tests/support/scratch.h"

namespace {

using std::chrono::milliseconds;

// The function-local static makes the directory once per process; later tests set the variable to
// the same path again.
void useScratchHome() {
    static const std::string home = [] {
        return duvtest::makeScratchDir("box-services-e2e");
    }();
    setenv("DUV_HOME", home.c_str(), 1);
}

// Writes down what the pairing screen is told, in order, so one comparison shows both the outcome
// and that nothing else was reported before it.
class EndToEndPairingScreen : public TBScannerServiceDelegete {
public:
    std::vector<std::string> heard;
    void onInvalidNetwork() override { heard.push_back("invalid network"); }
    void onShowErrorMessage(const std::string& text) override { heard.push_back("error " + text); }
    void onEnterConference() override { heard.push_back("entered"); }
    void onShowEnterConferenceFailed(std::int64_t code) override { heard.push_back("failed " + std::to_string(code)); }
};

// Records the notifications as short lines and ignores the ones the tests do not look at. A user
// update without a user is written as "update 0" instead of dereferencing null.
class EndToEndControlScreen : public TBMainCltServiceDelegete {
public:
    std::vector<std::string> heard;
    void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>&) override { heard.push_back("quit"); }
    void onQuitConferenceAction() override { heard.push_back("quit action"); }
    void onShowErrorMessage(const std::string& text) override { heard.push_back("error " + text); }
    void onSelectAudioCommandRltWith(std::int64_t, const std::shared_ptr<CAudioSelectorJSON>&) override {}
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override {
        heard.push_back("update " + std::to_string(user ? user->UserID() : 0));
    }
    void onConfUserEnterNotify(const ConfUserInfoList&) override {}
    void onConfUserQuitNotifyUserName(std::int64_t id, const std::optional<std::string>&) override {
        heard.push_back("left " + std::to_string(id));
    }
    void onEnterConference() override {}
    void onDisconnectBox(std::int64_t code) override { heard.push_back("disconnect " + std::to_string(code)); }
    void onLoudSpeakerVolumeNotify(std::int32_t volume) override { heard.push_back("volume " + std::to_string(volume)); }
    void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>&) override {}
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>&) override {}
};

// Looks for the line anywhere in the list, since the box's answers may arrive between other
// notifications.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class BoxServicesEndToEndTest : public BoxServiceTest {
protected:
    // Builds the real chain from the bottom up: simulator, engine provider, model, settings, hub,
    // scanner. The provider is set before the module is initialised, and the relays and the
    // account are stored before the hub is made and started, so each step finds what the previous
    // one prepared. Each ASSERT ends the setup early, which leaves later members null.
    void SetUp() override {
        useScratchHome();
        relaysim::Options options;
        options.keepAliveInterval = milliseconds(1000);
        m_sim = std::make_unique<relaysim::RelaySim>(options);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        // Kept so that TearDown can put it back; the default provider is shared by the whole
        // process.
        m_previousProvider = CDevudiRCCom::defaultEngineProvider();
        CDevudiRCCom::setDefaultEngineProvider(boxEngineProvider());
        ASSERT_TRUE(RemoteControllerModel::initializeModule());
        m_realModel = RemoteControllerModel::defaultRCModel();
        ASSERT_TRUE(m_realModel);

        // The relays come from the setting, as they do on a machine without the real ones.
        std::string relays;
        // Joins the addresses with semicolons and puts none before the first: two addresses a and
        // b on port 5000 become "a:5000;b:5000".
        for (const auto& address : m_sim->relayAddresses()) {
            relays += (relays.empty() ? "" : ";") + address + ":" + std::to_string(m_sim->port());
        }
        m_settings.store().set(TBRemoteCltService::kRelayServersKey, platform::PlistValue(relays));
        NSUserDefaultsTCUserDefaults defaults(m_settings.store());
        defaults.setLoginId("alice@example.com");
        defaults.setPassword("pw-alice-1");

        m_hub = std::make_shared<TBRemoteCltService>(m_realModel, m_settings.store());
        m_scanner = std::make_shared<TBScannerService>(m_realModel, m_settings.store());
        // The hub gets its scanner and is installed as the shared hub before it starts, so nothing
        // that happens during the start finds either of them absent.
        m_hub->setScannerService(m_scanner);
        TCRemoteCltHub::install(m_hub);
        m_hub->start();
        ASSERT_TRUE(m_realModel->isStarted());
        // The screen is set on the scanner before the scanner registers with the hub, so the first
        // call passed on already has a listener.
        m_scanner->setDelegate(m_pairing);
        m_scanner->addDelegateToRemoteCltService();
    }

    // Runs even when SetUp stopped half way, hence the null checks. The hub stops first, then the
    // test lets go of its model reference, and only then is the module taken down and the former
    // provider put back.
    void TearDown() override {
        if (m_hub) {
            m_hub->stop();
        }
        m_realModel.reset();
        RemoteControllerModel::unInitializeModule();
        CDevudiRCCom::setDefaultEngineProvider(m_previousProvider);
        if (m_sim) {
            // The counters are read before the simulator stops. Zero violations and mismatches is
            // a condition of every test in this fixture, whatever the test itself checks.
            const relaysim::Counters c = m_sim->counters();
            EXPECT_EQ(c.headerViolations, 0u);
            EXPECT_EQ(c.bodyViolations, 0u);
            EXPECT_EQ(c.payloadViolations, 0u);
            EXPECT_EQ(c.identityMismatches, 0u);
            m_sim->Stop();
        }
    }

    // Runs the main loop on the calling thread until the condition holds, so callbacks queued
    // there are delivered while the test waits. The result is false when the time runs out first.
    static bool pumpUntil(const std::function<bool()>& pred, milliseconds timeout = duvtest::kHangDeadline) {
        return platform::MainLoop::shared().runUntil(pred, timeout);
    }

    // Scans the box's code and waits until the pairing screen hears that the conference
    // has been entered.
    void pair() {
        // The passcode is chosen before connecting, because the enter request sent during pairing
        // carries it.
        m_scanner->setSelectedPcode("246810");
        m_scanner->unBindFromBox();
        m_scanner->connectBoxEnterType("http://download.example/app?boxid=" + m_sim->boxSerial() + "&ver=2", 0);
        // Waits for any report, not just the good one: an error ends the wait at once and then
        // shows its text in the comparison below.
        ASSERT_TRUE(pumpUntil([&] { return !m_pairing->heard.empty(); })) << "the box was never entered";
        ASSERT_EQ(m_pairing->heard, std::vector<std::string>{"entered"});
        // The user table is awaited separately, so a test that goes on from here starts with the
        // conference's users loaded.
        ASSERT_TRUE(pumpUntil([&] { return m_realModel->getConferenceUserInfos() != nullptr; }));
    }

    // The next command of this id the box receives after `from` commands, as JSON.
    nlohmann::json boxReceives(int id, std::size_t from) {
        // A command that never comes gives a null JSON value, which makes the caller's comparison
        // fail instead of dereferencing an empty result.
        const auto command = m_sim->waitForCommand(id, duvtest::kHangDeadline, from);
        return command ? command->json : nlohmann::json();
    }

    std::unique_ptr<relaysim::RelaySim> m_sim;
    RCEngineProvider m_previousProvider;
    std::shared_ptr<PRCModelImpl> m_realModel;
    std::shared_ptr<TBRemoteCltService> m_hub;
    std::shared_ptr<TBScannerService> m_scanner;
    // Made with the fixture, so each test starts with an empty record; pair() relies on that when
    // it waits for the first entry.
    std::shared_ptr<EndToEndPairingScreen> m_pairing = std::make_shared<EndToEndPairingScreen>();
};

TEST_F(BoxServicesEndToEndTest, ScannedCodeFindsConnectsAndEntersWithTheAccountAndPasscode) {
    pair();
    EXPECT_TRUE(m_sim->connected());
    EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isEnterConference());
    // The cached address is the scanned one cut off before the question mark, without the box id
    // and the version.
    EXPECT_EQ(TCTVBoxCache::sharedVideoCache().qtCodeUrl(), "http://download.example/app");
    EXPECT_EQ(NSUserDefaultsTCUserDefaults(m_settings.store()).recentEnterConferecePcode(),
              platform::PlistValue(std::string("246810")));

    // Gathers each enter request instead of stopping at the first, so that a repeated one would be
    // noticed. Command 2 is the enter request, and its fields sit under CommandData.
    std::vector<nlohmann::json> enters;
    for (const auto& command : m_sim->commands()) {
        if (command.commandId == 2) {
            enters.push_back(command.json["CommandData"]);
        }
    }
    ASSERT_EQ(enters.size(), 1u) << "one enter request per binding";
    EXPECT_EQ(enters[0].value("User", ""), "alice@example.com");
    EXPECT_EQ(enters[0].value("Pwd", ""), "pw-alice-1");
    EXPECT_EQ(enters[0].value("ConfCode", ""), "246810");
    EXPECT_EQ(relaysim::JsonInt(enters[0]["LoginType"]), 0);
    EXPECT_EQ(relaysim::JsonInt(enters[0]["EnterType"]), 0);
}

// Sends each command through a service and compares the complete JSON the box receives, then waits
// for two of the box's answers to travel back to the screen.
TEST_F(BoxServicesEndToEndTest, ControlScreenCommandsReachTheBoxAsTheModelWritesThem) {
    pair();
    // The main view is marked as shown before the services register and send anything, the same
    // state a user on the control screens would be in.
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    auto main = std::make_shared<TBMainCltService>(m_realModel);
    auto attendees = std::make_shared<TBAttendeeListService>(m_realModel);
    auto screen = std::make_shared<EndToEndControlScreen>();
    main->setDelegate(screen);
    main->addDelegateToRemoteCltService();
    attendees->addDelegateToRemoteCltService();

    auto role = std::make_shared<CRoleTypeSettingJSON>();
    role->setUserID(1002);
    role->setRoleType(2);
    // The wrapper returns an optional that is empty for unknown directions; "turn_left" is one it
    // knows, so it is dereferenced directly.
    const std::string left = *CCameraCtrlCmdWrapper::sharedInstance().getCmd_TurnStr("turn_left");
    struct Case {
        const char* name;
        std::function<bool()> command;
        int id;
        nlohmann::json data;
    };
    // Values travel as decimal strings, so user 1001 is sent as "1001", and a command without an
    // argument carries an empty string. Order matters: user 1002 gets a role first and is removed
    // last, because a removed user could not be given one.
    const std::vector<Case> cases = {
        {"mute", [&] { return attendees->muteAudio(1001); }, 12, "1001"},
        {"mute all", [&] { return attendees->muteAllAudio(); }, 14, ""},
        {"set speaker", [&] { return attendees->setRoleType(role); }, 17, {{"UserID", "1002"}, {"RoleType", "2"}}},
        {"volume", [&] { return main->setLoudspeakerVolume(8); }, 16, "8"},
        {"camera turn", [&] { return main->controlPTZ(left); }, 19, left},
        {"remove", [&] { return attendees->kickoutConfUser(1002); }, 18, "1002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the command goes out, so the search skips everything the box had received
        // by then and cannot match an older command with the same id.
        const std::size_t before = m_sim->commands().size();
        ASSERT_TRUE(c.command());
        EXPECT_EQ(boxReceives(c.id, before),
                  (nlohmann::json{{"CommandID", std::to_string(c.id)}, {"CommandData", c.data}}));
    }
    // The box's answers come back through the hub to the control screen.
    EXPECT_TRUE(pumpUntil([&] { return contains(screen->heard, "volume 8"); }));
    // Removing user 1002 in the last case is what produces "left 1002", just as the volume case
    // produces "volume 8".
    EXPECT_TRUE(pumpUntil([&] { return contains(screen->heard, "left 1002"); }));
}

}  // namespace
