/*
 * Checks the service behind the control screen: it turns model notifications into screen calls,
 * answers questions about the own attendee, and sends commands that carry the own user's ID.
 * Notifications pass a gate, the main view flag in the shared cache, and then wait on the main
 * loop until the fixture's heard() runs it. Commands go straight to the fake model, which accepts
 * them only while it is bound. The tests compare the model's command log and the screen's recorded
 * calls.
 */
#include "app/box/services/TBMainCltService.h"

#include <functional>

#include <gtest/gtest.h>

#include "engine/base/duv_logging.h"
#include "tests/app/box/services/BoxServiceFixture.h"

namespace {

// Each handler leaves one string, with the code, volume or count it was given, so a wrong value
// fails a test just as a missing call does.
class ControlScreen : public TBMainCltServiceDelegete {
public:
    std::vector<std::string> calls;
    void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>&) override { calls.push_back("quit notify"); }
    void onQuitConferenceAction() override { calls.push_back("quit action"); }
    void onShowErrorMessage(const std::string& text) override { calls.push_back("error " + text); }
    void onSelectAudioCommandRltWith(std::int64_t r, const std::shared_ptr<CAudioSelectorJSON>&) override {
        calls.push_back("audio " + std::to_string(r));
    }
    void onConfUserInfoUpdateNotify(const ConfUserInfoPtr&) override { calls.push_back("update"); }
    void onConfUserEnterNotify(const ConfUserInfoList& users) override {
        calls.push_back("joined " + std::to_string(users.size()));
    }
    void onConfUserQuitNotifyUserName(std::int64_t id, const std::optional<std::string>& name) override {
        calls.push_back("left " + std::to_string(id) + " " + name.value_or("(none)"));
    }
    void onEnterConference() override { calls.push_back("entered"); }
    void onDisconnectBox(std::int64_t code) override { calls.push_back("disconnect " + std::to_string(code)); }
    void onLoudSpeakerVolumeNotify(std::int32_t v) override { calls.push_back("volume " + std::to_string(v)); }
    void onPTZInfoNotify(const std::shared_ptr<CPTZInfo>&) override { calls.push_back("ptz"); }
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& e) override {
        calls.push_back("event " + std::to_string(e->SMEvent()));
    }
};

class TBMainCltServiceTest : public BoxServiceTest {
protected:
    // Members are initialised before the constructor body runs, so both the service and the screen
    // exist here.
    TBMainCltServiceTest() { m_service->setDelegate(m_screen); }

    // Runs the queued calls, then hands over the record and empties it. Each check therefore sees
    // only what has arrived since the last one.
    std::vector<std::string> heard() {
        runMainLoop();
        auto calls = m_screen->calls;
        m_screen->calls.clear();
        return calls;
    }

    std::shared_ptr<TBMainCltService> m_service = std::make_shared<TBMainCltService>(m_model);
    std::shared_ptr<ControlScreen> m_screen = std::make_shared<ControlScreen>();
};

TEST_F(TBMainCltServiceTest, NotificationsPassOnlyWhileTheMainViewIsShownAndOnALaterTurnOfTheLoop) {
    struct Case {
        const char* name;
        std::function<void(TBMainCltService&)> notify;
        std::string heard;
    };
    // Each row sends one notification and names the single call it must become. Two change their
    // name on the way: a status of 2 arrives as a disconnect, and an enter result of 0 as entered.
    const std::vector<Case> cases = {
        {"status", [](TBMainCltService& s) { s.onConnectStatusNotify(2); }, "disconnect 2"},
        {"enter", [](TBMainCltService& s) { s.onEnterConferenceCommandRltWith(0, nullptr); }, "entered"},
        {"quit", [](TBMainCltService& s) { s.onQuitConferenceNotify(std::make_shared<CUserLoginJSON>()); }, "quit notify"},
        {"audio", [](TBMainCltService& s) { s.onSelectAudioCommandRltWith(0, std::make_shared<CAudioSelectorJSON>()); },
         "audio 0"},
        {"update", [](TBMainCltService& s) { s.onConfUserInfoUpdateNotify(std::make_shared<CConfUserInfo>()); }, "update"},
        {"join", [](TBMainCltService& s) { s.onConfUserEnterNotify({std::make_shared<CConfUserInfo>()}); }, "joined 1"},
        {"leave", [](TBMainCltService& s) { s.onConfUserQuitNotifyUserName(5, "Ann"); }, "left 5 Ann"},
        {"volume", [](TBMainCltService& s) { s.onLoudSpeakerVolumeNotify(30); }, "volume 30"},
        {"ptz", [](TBMainCltService& s) { s.onPTZInfoNotify(std::make_shared<CPTZInfo>()); }, "ptz"},
        {"event", [](TBMainCltService& s) { s.onBoxSMEventNotify(std::make_shared<CBoxSMEvent>(7)); }, "event 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        // The first seam receives each log line and holds a reference to lines, a local of this
        // loop pass. It has to be taken out again before that vector is destroyed.
        duv::SetLogSeams({[&](std::string_view line) { lines.emplace_back(line); }, {}, {}});
        TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(false);
        c.notify(*m_service);
        // Closed, the gate stops a notification before anything is logged, so the log shows that
        // the flag is read within the notification itself.
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(heard().empty());

        TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
        c.notify(*m_service);
        duv::SetLogSeams({});
        // A status change logs two lines and each other kind one. The name is compared as a
        // std::string because two character pointers would be compared by address.
        EXPECT_EQ(lines.size(), c.name == std::string("status") ? 2u : 1u);
        EXPECT_TRUE(m_screen->calls.empty());  // not within the hub's fan-out
        EXPECT_EQ(heard(), std::vector<std::string>{c.heard});
    }
}

TEST_F(TBMainCltServiceTest, ConnectionLossesAndEnterFailuresReachTheScreenAsDisconnects) {
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    struct Case {
        std::int64_t code;
        bool bound;
        std::vector<std::string> heard;
    };
    // Code 4 depends on the binding: it is silent while the model is bound and a disconnect once
    // it is not. Code 0 is silent in the bound state tested here, and the remaining rows pass
    // their code on unchanged.
    const std::vector<Case> cases = {
        {0, true, {}}, {4, true, {}}, {4, false, {"disconnect 4"}}, {1, true, {"disconnect 1"}},
        {3, true, {"disconnect 3"}}, {5, false, {"disconnect 5"}}, {6, true, {"disconnect 6"}}, {7, true, {"disconnect 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        m_model->bound = c.bound;
        m_service->onConnectStatusNotify(c.code);
        EXPECT_EQ(heard(), c.heard);
    }
    // A result other than 0 takes the same path as a lost connection, so the screen hears
    // disconnect 9 and not entered.
    m_service->onEnterConferenceCommandRltWith(9, nullptr);
    EXPECT_EQ(heard(), std::vector<std::string>{"disconnect 9"});
}

TEST_F(TBMainCltServiceTest, OwnAttendeeQueriesReadTheOwnRecord) {
    struct Case {
        const char* name;
        std::int64_t self;
        std::int64_t role;
        std::int64_t audio;
        std::vector<bool> expected;  // master, speaker, open, mute, voip, pstn
    };
    // In the first two rows user 7 still has the host role and audio status 2, so a true answer
    // would mean that the wrong record was read. Status 6 joins 4, a phone line, with 2, muted:
    // mute and pstn are true and voip is false. Status 0 is neither open nor on any line.
    const std::vector<Case> cases = {
        {"no own id", 0, 4, 2, {false, false, false, false, false, false}},
        {"no record", 99, 4, 2, {false, false, false, false, false, false}},
        {"host muted on network voice", 7, 4, 2, {true, false, true, true, true, false}},
        {"speaker on a phone line", 7, 2, 4, {false, true, true, false, false, true}},
        {"muted phone line", 7, 0, 6, {false, false, true, true, false, true}},
        {"no audio", 7, 0, 0, {false, false, false, false, false, false}},
    };
    m_model->addUser(7, "me");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_model->selfUserID = c.self;
        // One record serves all rows and is changed in place, so role and audio have to be set
        // anew each time.
        m_model->users->at(7)->setUserRole(c.role);
        m_model->users->at(7)->setAudioStatus(c.audio);
        const std::vector<bool> got = {m_service->isSelfMaster(),    m_service->isSelfSpeaker(),
                                       m_service->isSelfAudioOpen(), m_service->isSelfAudioMute(),
                                       m_service->isSelfAudioVOIP(), m_service->isSelfAudioPSTN()};
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(TBMainCltServiceTest, CommandsCarryTheOwnUserIdAndReportTheModelsAnswer) {
    m_model->selfUserID = 7;
    m_model->started = m_model->bound = true;
    EXPECT_TRUE(m_service->closeSelfAudio());
    EXPECT_TRUE(m_service->muteSelfAudio());
    EXPECT_TRUE(m_service->unMuteSelfAudio());
    EXPECT_TRUE(m_service->setLoudspeakerVolume(40));
    EXPECT_TRUE(m_service->controlPTZ("81 01 06 01 18 14 03 01 FF"));
    EXPECT_TRUE(m_service->selectSelfAudioWith(1, "5550100"));
    // Audio selection is logged without its details, so the user ID, type and parameter are
    // checked on the stored request below.
    EXPECT_EQ(m_model->commands,
              (std::vector<std::string>{"closeAudio 7", "muteAudio 7", "unMuteAudio 7", "setLoudspeakerVolume 40",
                                        "controlPTZ 81 01 06 01 18 14 03 01 FF", "selectAudio"}));
    ASSERT_TRUE(m_model->lastAudio);
    EXPECT_EQ(m_model->lastAudio->UserID(), 7);
    EXPECT_EQ(m_model->lastAudio->AudioType(), 1);
    EXPECT_EQ(m_model->lastAudio->Param(), "5550100");
    // Accepted commands say nothing to the screen; the return value is the only answer.
    EXPECT_TRUE(heard().empty());

    m_model->bound = false;
    EXPECT_FALSE(m_service->muteSelfAudio());
    EXPECT_FALSE(m_service->setLoudspeakerVolume(1));
    std::vector<std::string> lines;
    duv::SetLogSeams({[&](std::string_view line) { lines.emplace_back(line); }, {}, {}});
    // A missing parameter is logged as emptyStr, so the log can be written without a value to
    // print.
    EXPECT_FALSE(m_service->selectSelfAudioWith(0, std::nullopt));
    duv::SetLogSeams({});
    // Three commands were refused, but only the audio selection tells the screen. The refused mute
    // and volume calls just return false.
    EXPECT_EQ(heard(), std::vector<std::string>{"error call selectAudio falied"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("type:0 param:emptyStr"), std::string::npos);
}

TEST_F(TBMainCltServiceTest, LeavingTheBoxTellsTheScreenAndClearingTheCacheClosesTheGate) {
    m_model->started = m_model->bound = true;
    m_service->unBindFromBox(true);
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"unBindFromBox 1"});
    // The test has not opened the gate here, and the quit action arrives all the same: leaving is
    // the user's own step and not a notification from the box.
    EXPECT_EQ(heard(), std::vector<std::string>{"quit action"});

    auto modelless = std::make_shared<TBMainCltService>(nullptr);
    modelless->setDelegate(m_screen);
    modelless->unBindFromBox(false);  // nothing to leave, but the screen must not stay open
    EXPECT_EQ(heard(), std::vector<std::string>{"quit action"});

    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    // Clearing the cache resets the main view flag, so the volume sent next is dropped although
    // the screen is still set as delegate.
    m_service->disconnectClearCache();
    m_service->onLoudSpeakerVolumeNotify(3);
    EXPECT_TRUE(heard().empty());
}

// The delegate is looked up when the queued call runs, not when it is queued. Volume 1 was sent
// while the old screen was set, yet the new one receives it.
TEST_F(TBMainCltServiceTest, TheScreenCurrentWhenTheCallRunsIsTheOneCalled) {
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    m_service->onLoudSpeakerVolumeNotify(1);
    auto next = std::make_shared<ControlScreen>();
    m_service->setDelegate(next);
    runMainLoop();
    EXPECT_TRUE(m_screen->calls.empty());
    EXPECT_EQ(next->calls, std::vector<std::string>{"volume 1"});

    m_service->onLoudSpeakerVolumeNotify(2);
    next.reset();  // the screen went away before its call ran
    EXPECT_EQ(runMainLoop(), 1u);
}

}  // namespace
