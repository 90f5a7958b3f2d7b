/*
 * Drives the hub that stands between the remote-control model and the box services. Tests call the
 * hub's notification methods directly, as the model would, then look at what came out: listener
 * calls, commands recorded by the fake model, queued tips, the shared TCTVBoxCache and the
 * settings store. The hub is installed globally before each test, so listeners subscribe through
 * their own TCBaseService methods and need no pointer to it. Delivery to listeners is checked
 * right after a notification, without running a main loop first.
 */
#include "app/box/services/TBRemoteCltService.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "app/box/services/CCameraCtrlCmdWrapper.h"
#include "app/box/services/TBScannerService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "engine/base/duv_logging.h"
#include "tests/app/box/services/BoxServiceFixture.h"
#include "tests/app/box/services/RecordingListener.h"

namespace {

// The hub and the scanner work over one model and one settings store. The hub needs the scanner
// because the enter type and the chosen passcode are kept there, and a bound status turns into an
// enter request built from them.
class TBRemoteCltServiceTest : public BoxServiceTest {
protected:
    // The members below have default initializers, so both services already exist when this body
    // runs.
    TBRemoteCltServiceTest() {
        m_hub->setScannerService(m_scanner);
        TCRemoteCltHub::install(m_hub);
    }

    // Subscribes through the installed hub. The caller has to keep the returned pointer, because a
    // registration does not keep the listener alive.
    std::shared_ptr<RecordingListener> registered() {
        auto listener = std::make_shared<RecordingListener>();
        listener->addDelegateToRemoteCltService();
        return listener;
    }

    std::shared_ptr<TBRemoteCltService> m_hub = std::make_shared<TBRemoteCltService>(m_model, m_settings.store());
    std::shared_ptr<TBScannerService> m_scanner = std::make_shared<TBScannerService>(m_model, m_settings.store());
};

// With the variable cleared and no setting stored, the built-in pair is used, joined with a
// semicolon. A value inherited from the shell would replace that pair, hence the unsetenv.
TEST_F(TBRemoteCltServiceTest, StartRegistersWithTheModelAndStartsItWithTheRelayList) {
    ::unsetenv(TBRemoteCltService::kRelayServersEnv);
    m_hub->start();
    ASSERT_EQ(m_model->delegates.size(), 1u);
    EXPECT_EQ(m_model->delegates[0], m_hub);
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"startModel relay1.tvbox.example;relay2.tvbox.example"});

    m_hub->getServerList();  // already started: nothing more
    EXPECT_EQ(m_model->commands.size(), 1u);
    m_hub->stop();
    EXPECT_TRUE(m_model->delegates.empty());
    EXPECT_TRUE(m_model->started);  // stopping the hub leaves the model running
}

// The stored setting goes before the environment, and the list is worked out again on each call,
// so a change shows at once. Blanks around an entry are dropped.
TEST_F(TBRemoteCltServiceTest, RelayListComesFromTheSettingThenTheEnvironment) {
    ::setenv(TBRemoteCltService::kRelayServersEnv, "127.0.0.1; 127.0.0.2", 1);
    EXPECT_EQ(m_hub->relayServers(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    m_settings.store().set(TBRemoteCltService::kRelayServersKey, platform::PlistValue(std::string("10.0.0.9")));
    EXPECT_EQ(m_hub->relayServers(), std::vector<std::string>{"10.0.0.9"});
    // Only a separator and blanks: this parses to no entry at all and counts as no setting, so the
    // environment list comes back instead of an empty one.
    m_settings.store().set(TBRemoteCltService::kRelayServersKey, platform::PlistValue(std::string(" ; ")));
    EXPECT_EQ(m_hub->relayServers(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    ::unsetenv(TBRemoteCltService::kRelayServersEnv);
}

TEST_F(TBRemoteCltServiceTest, ARefusedStartIsLoggedWithTheRelaysAndNotRetried) {
    std::vector<std::string> lines;
    // The log sink writes into the local vector by reference. It has to be put back before that
    // vector goes out of scope, or later log lines would land in a dead object.
    duv::SetLogSeams({[&](std::string_view line) { lines.emplace_back(line); }, {}, {}});
    m_model->accept = false;
    m_hub->startModel({"a.example", "b.example"});
    m_hub->startModel({});  // an empty list is not tried
    duv::SetLogSeams({});
    // The fake records a command even when it refuses it, so a retry would show here as a second
    // entry. The command joins the relays with a semicolon, the log line with a comma.
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"startModel a.example;b.example"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("clt::startModel failed a.example,b.example"), std::string::npos);

    TBRemoteCltService withoutModel(nullptr, m_settings.store());
    withoutModel.start();
    withoutModel.startModel({"a.example"});
    withoutModel.stop();  // nothing to do and nothing to crash on
}

TEST_F(TBRemoteCltServiceTest, RegistrationTakesEffectBeforeTheCallReturnsAndKeepsOneEntry) {
    auto listener = std::make_shared<RecordingListener>();
    platform::MainLoop other;
    // Registered from another thread, heard by the very next notification.
    std::thread([&] { m_hub->addDelegateDelegateQueue(listener, platform::MainLoop::shared()); }).join();
    // The same listener with another loop must not become a second entry, or "volume 7" would be
    // recorded twice. Neither loop is run in this test, so the notification has to reach the
    // listener inside the call itself.
    m_hub->addDelegateDelegateQueue(listener, other);
    EXPECT_TRUE(m_hub->isDelegateExist(listener.get()));
    m_hub->onLoudSpeakerVolumeNotify(7);
    EXPECT_EQ(listener->calls, std::vector<std::string>{"volume 7"});

    auto stranger = std::make_shared<RecordingListener>();
    // Removing a listener that was never added must leave the existing entry alone.
    m_hub->removeDelegateDelegateQueue(stranger, platform::MainLoop::shared());
    EXPECT_TRUE(m_hub->isDelegateExist(listener.get()));

    m_hub->removeDelegate(listener);
    EXPECT_FALSE(m_hub->isDelegateExist(listener.get()));
    m_hub->onLoudSpeakerVolumeNotify(8);
    EXPECT_EQ(listener->calls.size(), 1u);
}

TEST_F(TBRemoteCltServiceTest, FansOutInOrderOfRegistrationSkippingGoneListenersAndOtherServices) {
    std::vector<std::string> order;
    // All instances write to one vector, which makes the sequence across listeners visible;
    // separate call lists could not show it. The vector is declared before the listeners because
    // they hold a reference to it.
    struct Named : RecordingListener {
        Named(std::vector<std::string>& o, std::string n) : order(o), name(std::move(n)) {}
        void onConferenceDataReadyNotify() override { order.push_back(name); }
        std::vector<std::string>& order;
        std::string name;
    };
    auto first = std::make_shared<Named>(order, "first");
    auto gone = std::make_shared<Named>(order, "gone");
    auto plain = std::make_shared<TCBaseService>();  // registered, but hears no box notifications
    auto last = std::make_shared<Named>(order, "last");
    // The braced vector is a temporary with its own shared pointers. It is gone when the loop
    // ends, so the reset below really releases the last owner of "gone".
    for (const std::shared_ptr<TCBaseService>& s : std::vector<std::shared_ptr<TCBaseService>>{first, gone, plain, last}) {
        s->addDelegateToRemoteCltService();
    }
    gone.reset();
    m_hub->onConferenceDataReadyNotify();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
}

TEST_F(TBRemoteCltServiceTest, AListenerMayUnregisterItselfDuringTheFanOut) {
    // Removes its own entry from inside the callback, while the hub is still walking its
    // listeners.
    struct Leaving : RecordingListener {
        void onConferenceDataReadyNotify() override {
            RecordingListener::onConferenceDataReadyNotify();
            removeDelegateFromRemoteCltService();
        }
    };
    auto leaving = std::make_shared<Leaving>();
    leaving->addDelegateToRemoteCltService();
    // Registered behind the leaving listener, so this is the one that would be skipped if the
    // removal shifted entries under the running fan-out. It must hear both notifications, the
    // other only the first.
    auto after = registered();
    m_hub->onConferenceDataReadyNotify();
    m_hub->onConferenceDataReadyNotify();
    EXPECT_EQ(leaving->calls.size(), 1u);
    EXPECT_EQ(after->calls.size(), 2u);
}

// Three threads keep changing the registrations while this thread notifies. The steady listener
// must hear all 2000 values, none lost or doubled by the changes around it.
TEST_F(TBRemoteCltServiceTest, ListenersComeAndGoOnOtherThreadsWhileNotificationsFanOut) {
    auto steady = registered();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                auto transient = std::make_shared<RecordingListener>();
                transient->addDelegateToRemoteCltService();
                transient->removeDelegateFromRemoteCltService();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        m_hub->onLoudSpeakerVolumeNotify(i);
    }
    // The threads must be told to stop and be joined before the vector is destroyed: destroying a
    // joinable std::thread terminates the process.
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(steady->calls.size(), 2000u);
}

TEST_F(TBRemoteCltServiceTest, BoundStatusEntersTheConferenceOnceInsteadOfPassingItOn) {
    auto listener = registered();
    m_model->started = m_model->bound = true;
    m_scanner->setLEnterType(1);
    // Set beforehand to show that this path leaves the flag alone, while the other statuses clear
    // it.
    TCTVBoxCache::sharedVideoCache().setIsEnterConference(true);
    // Status 4 with a bound model makes the hub ask the scanner to enter. The login carries enter
    // type 1 from the scanner, and the listeners hear nothing.
    m_hub->onConnectStatusNotify(4);
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"enterConference"});
    ASSERT_TRUE(m_model->lastLogin);
    EXPECT_EQ(m_model->lastLogin->EnterType(), 1);
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isEnterConference());
}

TEST_F(TBRemoteCltServiceTest, EveryOtherStatusClearsTheEnteredFlagAndReachesTheListeners) {
    auto listener = registered();
    struct Case {
        std::int64_t code;
        bool bound;
    };
    // Status 4 appears here with an unbound model: the code alone does not start the enter
    // request, and without the binding it is treated like the rest.
    for (const Case c : {Case{0, true}, {1, true}, {2, true}, {3, false}, {5, true}, {6, true}, {7, true}, {4, false}}) {
        SCOPED_TRACE(c.code);
        listener->calls.clear();
        m_model->bound = c.bound;
        // Set again for each case, since the case before has just cleared it.
        TCTVBoxCache::sharedVideoCache().setIsEnterConference(true);
        m_hub->onConnectStatusNotify(c.code);
        EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().isEnterConference());
        EXPECT_EQ(listener->calls, std::vector<std::string>{"status " + std::to_string(c.code)});
    }
    EXPECT_TRUE(m_model->commands.empty());
}

TEST_F(TBRemoteCltServiceTest, OnlyTheFirstSuccessfulEnterAnswerIsPassedOnAndRemembersThePasscode) {
    auto listener = registered();
    NSUserDefaultsTCUserDefaults defaults(m_settings.store());
    m_scanner->setSelectedPcode("123456");
    auto login = std::make_shared<CUserLoginJSON>();

    // The first success sets the entered flag, stores the passcode and is passed on.
    m_hub->onEnterConferenceCommandRltWith(0, login);
    EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isEnterConference());
    EXPECT_EQ(defaults.recentEnterConferecePcode(), platform::PlistValue(std::string("123456")));

    // A different passcode makes a second save visible. The flag is still set, so the repeated
    // success is dropped and "123456" stays stored.
    m_scanner->setSelectedPcode("999");
    m_hub->onEnterConferenceCommandRltWith(0, login);
    EXPECT_EQ(defaults.recentEnterConferecePcode(), platform::PlistValue(std::string("123456")));

    // A failure clears the flag and is passed on each time; only repeated successes are held back.
    m_hub->onEnterConferenceCommandRltWith(3, login);
    EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().isEnterConference());
    m_hub->onEnterConferenceCommandRltWith(3, login);
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"enter 0", "enter 3", "enter 3"}));
}

TEST_F(TBRemoteCltServiceTest, JoinsAndLeavesQueueTipsAndLeavesCarryTheName) {
    auto listener = registered();
    m_model->addUser(11, "Ann");
    auto bob = std::make_shared<CConfUserInfo>();
    bob->setUserName("Bob");
    // Bob is not in the model, so his name can only come from the record in the notification. For
    // a leave only the id arrives, and the hub looks the name up in the model.
    m_hub->onConfUserEnterNotify({bob});
    m_hub->onConfUserQuitNotify(11);
    m_hub->onConfUserQuitNotify(12);  // unknown to the model
    EXPECT_EQ(tips(), (std::vector<std::string>{"Bob joined", "Ann left", "someone left"}));
    // For an unknown id the tip says "someone", but the listener gets no name rather than that
    // substitute.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"joined 1", "left 11 Ann", "left 12 (none)"}));
}

TEST_F(TBRemoteCltServiceTest, BoxDeviceEventsQueueTheirTipsAndAllReachTheListeners) {
    auto listener = registered();
    // Codes 1, 2, 7 and 8 have a tip; 3 and 0 stand for codes without one, which must still reach
    // the listeners.
    const std::vector<std::pair<std::int64_t, std::optional<std::string>>> cases = {
        {1, "camera in"}, {2, "camera out"}, {7, "audio in"}, {8, "audio out"}, {3, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& [code, tip] : cases) {
        SCOPED_TRACE(code);
        listener->calls.clear();
        m_hub->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>(static_cast<std::int32_t>(code)));
        EXPECT_EQ(tips(), tip ? std::vector<std::string>{*tip} : std::vector<std::string>{});
        EXPECT_EQ(listener->calls, std::vector<std::string>{"event " + std::to_string(code)});
    }
    m_hub->onBoxSMEventNotify(nullptr);  // an absent payload is passed on, not read
    EXPECT_TRUE(tips().empty());
}

TEST_F(TBRemoteCltServiceTest, VolumeRoomMuteAndZoomUpdateTheBoxSideState) {
    auto& cache = TCTVBoxCache::sharedVideoCache();
    m_hub->onLoudSpeakerVolumeNotify(35);
    EXPECT_EQ(cache.nSpeakerVolume(), 35);
    m_hub->onConferenceRoomInfoNotify(std::make_shared<CConfRoomInfo>(true));
    EXPECT_TRUE(cache.isConfMute());
    m_hub->onConferenceRoomInfoNotify(std::make_shared<CConfRoomInfo>(false));
    EXPECT_FALSE(cache.isConfMute());

    // The ratio is limited to the steps 1 to 10, so -3 gives 1 and 11 gives 10. The last value has
    // only zeros in its low 32 bits: narrowed to int before the limit it would become 0 and end as
    // 1, not 10.
    for (const auto& [ratio, step] : std::vector<std::pair<std::int64_t, int>>{
             {4, 4}, {0, 1}, {-3, 1}, {10, 10}, {11, 10}, {std::int64_t{1} << 40, 10}}) {
        SCOPED_TRACE(ratio);
        auto ptz = std::make_shared<CPTZInfo>();
        ptz->setZoomRatio(ratio);
        m_hub->onPTZInfoNotify(ptz);
        EXPECT_EQ(CCameraCtrlCmdWrapper::sharedInstance().getM_CurrentZoomRatio(), step);
    }
}

TEST_F(TBRemoteCltServiceTest, ConfigurationSyncCopiesOnlyTheMarkedDevices) {
    auto listener = registered();
    auto cached = std::make_shared<CBoxConfigInfo>();
    cached->setCamera("cam A");
    cached->setAudioInput("mic A");
    cached->setAudioOutput("spk A");
    TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(cached);

    auto sync = std::make_shared<CBoxConfigInfo>();
    sync->setCamera("cam B");
    sync->setAudioInput("mic B");
    sync->setAudioOutput("spk B");
    // The mark is a bit set. 4 selects the audio output alone, and 3 is 1 + 2, camera and audio
    // input together. Fields without their bit keep the cached value even though the record
    // carries a new one.
    sync->setSyncMark(4);
    m_hub->onBoxConfigInfoSyncNotify(sync);
    // The hub changes the cached record in place, so the result can be read through the pointer
    // kept here.
    EXPECT_EQ(cached->Camera(), "cam A");
    EXPECT_EQ(cached->AudioInput(), "mic A");
    EXPECT_EQ(cached->AudioOutput(), "spk B");

    sync->setSyncMark(3);
    m_hub->onBoxConfigInfoSyncNotify(sync);
    EXPECT_EQ(cached->Camera(), "cam B");
    EXPECT_EQ(cached->AudioInput(), "mic B");

    TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
    m_hub->onBoxConfigInfoSyncNotify(sync);  // nothing cached: passed on only
    // Digits stand for video, audio input and audio output. They follow from the mark alone, so
    // the last call reports 110 although there was no cached record to copy into.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"sync 001", "sync 110", "sync 110"}));
}

}  // namespace
