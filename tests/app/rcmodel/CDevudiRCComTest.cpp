/*
 * Drives the remote-control model against a fake engine and recording delegates. Outgoing calls
 * become JSON command envelopes that the fake engine records. Incoming engine events and box
 * messages are queued on the main loop, and only when it is pumped do they change the model's
 * cached state and reach the delegates. The model has to be initialized, started and bound, in
 * that order, before commands go out, and the fixture's helpers bring it there. Several tests
 * check what a delegate can still see during its call, because the model cleans up only
 * afterwards.
 */
#include "app/rcmodel/CDevudiRCCom.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/rcmodel/RCJSONText.h"
#include "platform/runloop/main_loop.h"
#include "tests/app/rcmodel/FakeBoxEngine.h"
#include "tests/app/rcmodel/RecordingDelegate.h"

using nlohmann::json;

namespace {

// Repeats until a pass runs nothing, so work queued by a callback is delivered before the caller
// makes its checks.
void pump() {
    auto& loop = platform::MainLoop::shared();
    while (loop.runPending() > 0) {
    }
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main loop is shared by the whole process, so work left over from an earlier test
        // would otherwise run in this one.
        platform::MainLoop::shared().reset();
        // The network check reads the fixture's member at call time, so a test can switch wifi off
        // after the model has been created.
        model = CDevudiRCCom::init(engine.provider(), [this] { return wifi; });
        ASSERT_TRUE(model);
        ASSERT_TRUE(model->initializeCom());
        model->registerDelegate(delegate);
        ASSERT_TRUE(model->startModel(std::vector<std::string>{"relay1.example", "relay2.example"}));
    }
    void TearDown() override { platform::MainLoop::shared().reset(); }

    // Found by the relay and connected: status 4, as after a real binding.
    void bind() {
        ASSERT_TRUE(model->bindToBox(std::string("SN1")));
        engine.raise([](auto& o) { o.OnFindTVBoxResult(0, "relay"); });
        pump();
        engine.raise([](auto& o) { o.OnConnectTVBoxResult(0); });
        pump();
        ASSERT_TRUE(model->isBindedToBox());
        engine.calls.clear();
        delegate->heard.clear();
    }
    void boxSays(const std::string& text) {
        engine.raise([&](auto& o) { o.OnTVBoxCommand(text.c_str()); });
        pump();
    }

    // Declared before the model on purpose: members are destroyed in reverse order, so the engine
    // and the wifi flag outlive the model, whose destructor still gives the engine back.
    FakeBoxEngine engine;
    bool wifi = true;
    std::shared_ptr<CDevudiRCCom> model;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

struct CommandCase {
    const char* name;
    std::function<bool(CDevudiRCCom&)> op;
    json expected;
};

std::shared_ptr<CUserLoginJSON> normalLogin() {
    auto login = std::make_shared<CUserLoginJSON>();
    login->setNormalLoginInfoWithPWWithCode("alice", "secret", "123456");
    return login;
}

// Pairs each operation with the envelope it must produce; the tests below reuse the table for the
// accepted, unbound and refused paths. Ids and scalar arguments travel as decimal text, and
// commands without arguments carry an empty string as data. Two rows fix edge cases that are sent
// all the same: a null layout leaves CommandData out altogether, and a role setting with user id 0
// sends an empty object. The kick-out id, 8589934592, needs more than 32 bits.
std::vector<CommandCase> commandCases() {
    // The layout is captured by value as a shared pointer, so it lives on inside the returned
    // table.
    auto layout = std::make_shared<CBoxPreviewInfo>();
    layout->setLayout(CBoxPreviewInfo::kLayoutAmplify);
    layout->addPreviewInfo(std::make_shared<CConfUserPreviewInfo>(1001, CConfUserPreviewInfo::CNFPT_VIDEO));
    auto empty = [](int id) { return json{{"CommandID", std::to_string(id)}, {"CommandData", ""}}; };
    auto text = [](int id, const char* data) { return json{{"CommandID", std::to_string(id)}, {"CommandData", data}}; };
    return {
        {"enter", [](auto& m) { return m.enterConference(normalLogin()); },
         {{"CommandID", "2"},
          {"CommandData",
           {{"EnterType", "0"}, {"LeaveConfReason", "0"}, {"LoginType", "0"}, {"User", "alice"},
            {"Pwd", "secret"}, {"ConfCode", "123456"}}}}},
        {"quit", [](auto& m) { return m.quitConference(); }, empty(4)},
        {"query layout", [](auto& m) { return m.queryBoxPreviewInfo(); }, empty(5)},
        {"adjust layout", [layout](auto& m) { return m.adjustBoxPreviewInfo(layout); },
         {{"CommandID", "7"},
          {"CommandData", {{"Layout", "0"}, {"PreviewList", json::array({{{"UserID", "1001"}, {"PreviewType", "1"}}})}}}}},
        {"adjust without layout", [](auto& m) { return m.adjustBoxPreviewInfo(nullptr); }, {{"CommandID", "7"}}},
        {"select audio",
         [](auto& m) { return m.selectAudio(std::make_shared<CAudioSelectorJSON>(1001, 1, "13800000000")); },
         {{"CommandID", "9"},
          {"CommandData", {{"UserID", "1001"}, {"AudioType", "1"}, {"AudioStatus", "0"}, {"Param", "13800000000"}}}}},
        {"close audio", [](auto& m) { return m.closeAudio(1001); }, text(11, "1001")},
        {"mute", [](auto& m) { return m.muteAudio(1001); }, text(12, "1001")},
        {"unmute", [](auto& m) { return m.unMuteAudio(1001); }, text(13, "1001")},
        {"mute all", [](auto& m) { return m.muteAllAudio(); }, empty(14)},
        {"unmute all", [](auto& m) { return m.unMuteAllAudio(); }, empty(15)},
        {"volume", [](auto& m) { return m.setLoudspeakerVolume(35); }, text(16, "35")},
        {"role", [](auto& m) { return m.setRoleType(std::make_shared<CRoleTypeSettingJSON>(1001, 2)); },
         {{"CommandID", "17"}, {"CommandData", {{"UserID", "1001"}, {"RoleType", "2"}}}}},
        {"role without user", [](auto& m) { return m.setRoleType(std::make_shared<CRoleTypeSettingJSON>(0, 2)); },
         {{"CommandID", "17"}, {"CommandData", json::object()}}},
        {"kick out", [](auto& m) { return m.kickoutConfUser(8589934592LL); }, text(18, "8589934592")},
        {"camera", [](auto& m) { return m.controlPTZ("8101060105050303FF"); }, text(19, "8101060105050303FF")},
        {"query config", [](auto& m) { return m.queryBoxConfigInfo(); }, empty(20)},
        {"resolution", [](auto& m) { return m.switchResolution(2); }, text(22, "2")},
        {"upload log", [](auto& m) { return m.uploadBoxLog(); }, empty(23)},
        {"test tone", [](auto& m) { return m.playTestTone(); }, empty(25)},
        {"start record", [](auto& m) { return m.startPlayRecord(); }, empty(26)},
        {"stop record", [](auto& m) { return m.stopPlayRecord(); }, empty(27)},
        {"recent log", [](auto& m) { return m.queryRecentUploadBoxLog(); }, empty(28)},
    };
}

TEST_F(ModelTest, EachCommandHandsItsPrettyPrintedEnvelopeToTheEngine) {
    bind();
    for (const auto& c : commandCases()) {
        // Emptied for each row, so the size check below proves that one call sends exactly one
        // command.
        engine.commands.clear();
        EXPECT_TRUE(c.op(*model)) << c.name;
        ASSERT_EQ(engine.commands.size(), 1u) << c.name;
        EXPECT_EQ(rcjson::parseText(engine.commands[0]), c.expected) << c.name;
        // The parsed comparison ignores whitespace, so the line break and two-space indent need a
        // check of their own.
        EXPECT_NE(engine.commands[0].find("\n  \"CommandID\""), std::string::npos) << c.name;
    }
}

// The same operations must report failure for two separate reasons. Without a bound box nothing
// may reach the engine at all; with one, the engine's negative result has to come back to the
// caller as false.
TEST_F(ModelTest, CommandsAreRefusedUnboundOrWhenTheEngineRefuses) {
    for (const auto& c : commandCases()) {
        EXPECT_FALSE(c.op(*model)) << "unbound: " << c.name;
    }
    EXPECT_TRUE(engine.commands.empty());

    bind();
    engine.commandResult = -1;
    for (const auto& c : commandCases()) {
        EXPECT_FALSE(c.op(*model)) << "refused: " << c.name;
    }
    EXPECT_FALSE(model->isConferenceRoomMute()) << "a refused mute-all changes nothing";
    EXPECT_FALSE(model->enterConference(nullptr));
}

// The room flag follows the successful hand-over to the engine. No box message is simulated here,
// so a caller can read the new state without waiting for an answer.
TEST_F(ModelTest, MuteAllSetsRoomMuteAtOnceWhenHandedOver) {
    bind();
    ASSERT_TRUE(model->muteAllAudio());
    EXPECT_TRUE(model->isConferenceRoomMute());
    ASSERT_TRUE(model->unMuteAllAudio());
    EXPECT_FALSE(model->isConferenceRoomMute());
}

TEST_F(ModelTest, StartAndStopFollowTheRelayList) {
    // The list is passed to the engine as one string joined by semicolons. Stopping passes an
    // empty string, which the fake records with a trailing blank, and a second stop sends nothing.
    EXPECT_EQ(engine.calls.back(), "SetRelayServers relay1.example;relay2.example");
    EXPECT_TRUE(model->isStarted());
    engine.calls.clear();
    EXPECT_TRUE(model->startModel(std::vector<std::string>{"other"}));
    EXPECT_TRUE(engine.calls.empty()) << "a started model keeps its relay list";

    model->stopModel();
    EXPECT_EQ(engine.calls, std::vector<std::string>{"SetRelayServers "});
    EXPECT_FALSE(model->isStarted());
    engine.calls.clear();
    model->stopModel();
    EXPECT_TRUE(engine.calls.empty());

    // An absent list and an empty one differ: the absent one is refused, while the empty one is
    // handed to the engine. When the engine then refuses it, the model falls back to the
    // initialized state and can be started again later.
    EXPECT_FALSE(model->startModel(std::nullopt));
    engine.relayResult = -1;
    EXPECT_FALSE(model->startModel(std::vector<std::string>{}));
    EXPECT_EQ(engine.calls.back(), "SetRelayServers ");
    EXPECT_FALSE(model->isStarted());
    EXPECT_EQ(model->observerWrapper().Status(), CObserverWrapper::kInited);
}

TEST_F(ModelTest, BindingCountsAsBoundBeforeTheBoxAnswers) {
    EXPECT_FALSE(model->bindToBox(std::string()));
    EXPECT_FALSE(model->bindToBox(std::nullopt));
    // A refused search must leave the model unbound, otherwise the retry below would be taken for
    // an existing binding and never reach the engine.
    engine.findResult = -1;
    EXPECT_FALSE(model->bindToBox(std::string("SN1")));
    EXPECT_FALSE(model->isBindedToBox());

    engine.findResult = 0;
    engine.calls.clear();
    ASSERT_TRUE(model->bindToBox(std::string("SN1")));
    EXPECT_TRUE(model->isBindedToBox());
    EXPECT_EQ(model->observerWrapper().BoxSN(), "SN1");
    // Binding while already bound reports success but keeps the first box: only SN1 was ever
    // searched for. A caller that wants another box has to unbind first.
    EXPECT_TRUE(model->bindToBox(std::string("SN2")));
    EXPECT_EQ(engine.calls, std::vector<std::string>{"FindTVBox SN1"});

    model->stopModel();
    EXPECT_FALSE(model->bindToBox(std::string("SN1"))) << "not started";
}

TEST_F(ModelTest, UnbindSendsTheLeaveBeforeDroppingTheLink) {
    bind();
    model->unBindFromBox(true);
    // The leave command needs the link, so it has to be recorded before the disconnect. Passing
    // true asks for that command; the status test below passes false to drop the link without it.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"ToTVBoxCommand", "DisconnectTVBox"}));
    ASSERT_EQ(engine.commands.size(), 1u);
    EXPECT_EQ(rcjson::parseText(engine.commands[0])["CommandID"], "4");
    EXPECT_EQ(model->observerWrapper().Status(), CObserverWrapper::kStarted);
    EXPECT_FALSE(model->observerWrapper().BoxSN().has_value());

    model->stopModel();
    engine.calls.clear();
    model->unBindFromBox(true);
    EXPECT_TRUE(engine.calls.empty()) << "not started: nothing to unbind";
}

// One engine event with its surroundings and outcome. The code is what delegates are told,
// statusAfter is the model's own state afterwards, and the two use different numbering: a refused
// connection reports code 5 but leaves state 2, started without a box.
struct StatusCase {
    const char* name;
    bool wifi;
    std::function<void(tvboxremote::TVBoxRemoteEngine::Observer&)> event;
    int connectResult;
    std::int64_t code;
    std::int64_t statusAfter;
    bool unbinds;
};

TEST_F(ModelTest, EngineEventsBecomeStatusCodesAndTheModelReacts) {
    using O = tvboxremote::TVBoxRemoteEngine::Observer;
    // The wifi flag decides between two codes for the same failure: a lost link or failed search
    // reports 2 with wifi and 1 without. The second OnError argument marks a reconnection in
    // progress, so error -2 reports 3 and keeps the binding when it is true, but unbinds when it
    // is false. If connecting is refused straight after a successful find, delegates still hear
    // code 0 and the model unbinds.
    const std::vector<StatusCase> cases = {
        {"found connects", true, [](O& o) { o.OnFindTVBoxResult(0, "x"); }, 0, 0, 3, false},
        {"found but connect refused", true, [](O& o) { o.OnFindTVBoxResult(0, "x"); }, -1, 0, 2, true},
        {"find failed with wifi", true, [](O& o) { o.OnFindTVBoxResult(-1, ""); }, 0, 2, 2, true},
        {"find failed without wifi", false, [](O& o) { o.OnFindTVBoxResult(-1, ""); }, 0, 1, 2, true},
        {"connected", true, [](O& o) { o.OnConnectTVBoxResult(0); }, 0, 4, 4, false},
        {"connect refused", true, [](O& o) { o.OnConnectTVBoxResult(12); }, 0, 5, 2, true},
        {"reconnecting", true, [](O& o) { o.OnError(-2, true); }, 0, 3, 4, false},
        {"kicked out", true, [](O& o) { o.OnError(-5, false); }, 0, 6, 2, true},
        {"box has a user", true, [](O& o) { o.OnError(-6, false); }, 0, 7, 2, true},
        {"link lost with wifi", true, [](O& o) { o.OnError(-4, false); }, 0, 2, 2, true},
        {"link lost without wifi", false, [](O& o) { o.OnError(-2, false); }, 0, 1, 2, true},
    };
    for (const auto& c : cases) {
        wifi = c.wifi;
        // Returns to the started state first; a binding left by the previous row would make the
        // next bind succeed without a new search.
        model->unBindFromBox(false);
        ASSERT_TRUE(model->bindToBox(std::string("SN1")));
        engine.calls.clear();
        delegate->heard.clear();
        engine.connectResult = c.connectResult;
        std::optional<std::string> boxDuringCall;
        // Reads the serial number from inside the callback. It would already be empty if the model
        // unbound before telling its delegates.
        delegate->onHeard = [&](const std::string&) { boxDuringCall = model->observerWrapper().BoxSN(); };

        engine.raise(c.event);
        EXPECT_TRUE(delegate->heard.empty()) << c.name << ": delivered later on the main loop";
        pump();
        // The callback refers to a variable local to this iteration, so it must be removed before
        // that variable goes away.
        delegate->onHeard = nullptr;

        EXPECT_EQ(delegate->heard, std::vector<std::string>{"status " + std::to_string(c.code)}) << c.name;
        EXPECT_EQ(boxDuringCall, "SN1") << c.name << ": delegates hear before the model unbinds";
        EXPECT_EQ(model->observerWrapper().Status(), c.statusAfter) << c.name;
        const bool disconnected =
            std::find(engine.calls.begin(), engine.calls.end(), "DisconnectTVBox") != engine.calls.end();
        EXPECT_EQ(disconnected, c.unbinds) << c.name;
        if (c.code == 0) {
            // The connect attempt must be the first engine call, also in the refused row, where a
            // disconnect follows it.
            EXPECT_EQ(engine.calls.front(), "ConnectTVBox SN1") << c.name;
        }
    }
}

TEST_F(ModelTest, ReconnectingKeepsTheBindingAndDropsTheConference) {
    bind();
    // The enter answer and the attendee list together give the model conference data that the
    // reconnection can then be seen to drop.
    boxSays(R"({"CommandID":3,"Rlt":0,"CommandData":{"UserID":1001,"ConferenceID":555}})");
    boxSays(R"({"CommandID":1000,"CommandData":[{"UserID":1001,"UserName":"a"}]})");
    ASSERT_TRUE(model->isConferenceDataReady());

    engine.raise([](auto& o) { o.OnError(-2, true); });
    pump();
    EXPECT_TRUE(model->observerWrapper().ReConnecting());
    EXPECT_TRUE(model->isBindedToBox());
    EXPECT_FALSE(model->isConferenceDataReady());
    EXPECT_EQ(model->getConferenceUserInfos(), nullptr);

    // This list arrives while the link is still being restored. The completed connection clears
    // conference data once more, so attendee 1002 must not survive and the box has to send its
    // list again.
    boxSays(R"({"CommandID":1000,"CommandData":[{"UserID":1002,"UserName":"b"}]})");
    engine.raise([](auto& o) { o.OnConnectTVBoxResult(0); });
    pump();
    EXPECT_FALSE(model->observerWrapper().ReConnecting());
    EXPECT_EQ(model->getConferenceUserInfos(), nullptr) << "attendees dropped again after the reconnection";
}

struct NotificationCase {
    const char* name;
    std::string text;
    std::vector<std::string> heard;
};

TEST_F(ModelTest, EveryBoxMessageReachesDelegatesOnTheMainLoop) {
    // Each row gives a box message and what delegates hear from it, with an empty list where they
    // hear nothing. An enter answer without Rlt is ignored, while one with a non-zero Rlt is
    // reported without data. An attendee list only feeds the cache. CommandID must be a number:
    // the text "1008" is ignored and the numeric 1008 is delivered. With unusable data an attendee
    // update still notifies, with no record, whereas a room message does not. The 5 among the
    // entering attendees is skipped and its neighbours are kept.
    const std::vector<NotificationCase> cases = {
        {"enter ok", R"({"CommandID":3,"Rlt":0,"CommandData":{"UserID":1001,"ConferenceID":555}})",
         {"enter 0 1001", "data ready"}},
        {"enter without result", R"({"CommandID":3,"CommandData":{"UserID":1001}})", {}},
        {"enter refused", R"({"CommandID":3,"Rlt":7})", {"enter 7 none"}},
        {"version answer", R"({"CommandID":1,"Rlt":0})", {}},
        {"layout query",
         R"({"CommandID":6,"Rlt":0,"CommandData":{"Layout":"0","PreviewList":[{"UserID":1001,"PreviewType":1}]}})",
         {"preview query 0 layout 0 1001"}},
        {"layout adjust", R"({"CommandID":8,"Rlt":1,"CommandData":{"Layout":1,"PreviewList":[]}})",
         {"preview adjust 1 layout 1"}},
        {"audio", R"({"CommandID":10,"Rlt":0,"CommandData":{"UserID":1001,"AudioType":0,"AudioStatus":2}})",
         {"audio 0 1001"}},
        {"config", R"({"CommandID":21,"Rlt":0,"CommandData":{"Resolution":"1"}})", {"config query 0 1"}},
        {"upload log", R"({"CommandID":24,"Rlt":0})", {"upload log 0"}},
        {"recent log", R"({"CommandID":29,"Rlt":3})", {"recent log 3"}},
        {"attendee list", R"({"CommandID":1000,"CommandData":[{"UserID":1001,"UserName":"a"}]})", {}},
        {"attendee update", R"({"CommandID":1001,"CommandData":{"UserID":1001,"UserName":"a"}})",
         {"user update 1001"}},
        {"attendee update without data", R"({"CommandID":1001,"CommandData":[1]})", {"user update none"}},
        {"attendee quit", R"({"CommandID":1002,"CommandData":1001})", {"user quit 1001"}},
        {"conference end", R"({"CommandID":1003,"CommandData":{"LeaveConfReason":4000}})", {"quit conference 4000"}},
        {"volume", R"({"CommandID":1004,"CommandData":30})", {"volume 30"}},
        {"room", R"({"CommandID":1005,"CommandData":{"ConfMute":"1"}})", {"room muted"}},
        {"room without data", R"({"CommandID":1005,"CommandData":"x"})", {}},
        {"camera", R"({"CommandID":1006,"CommandData":{"ZoomRatio":5}})", {"ptz 5"}},
        {"device event", R"({"CommandID":1007,"CommandData":{"SMEvent":3}})", {"sm event 3"}},
        {"config sync", R"({"CommandID":"1008","CommandData":{"Resolution":2}})", {}},
        {"config sync numeric id", R"({"CommandID":1008,"CommandData":{"Resolution":2}})", {"config sync 2"}},
        {"layout sync", R"({"CommandID":1009,"CommandData":{"Layout":1,"PreviewList":[{"UserID":7}]}})",
         {"preview sync layout 1 7"}},
        {"attendees enter",
         R"({"CommandID":1010,"CommandData":[{"UserID":1001,"UserName":"a"},5,{"UserID":1002,"UserName":"b"}]})",
         {"user enter 1001 1002"}},
    };
    for (const auto& c : cases) {
        // Binding again for each row matters beyond clearing the heard events. The connected event
        // takes the model out of the conference state, so the refused enter is not followed by the
        // "data ready" that an earlier success would add.
        bind();
        engine.raise([&](auto& o) { o.OnTVBoxCommand(c.text.c_str()); });
        EXPECT_TRUE(delegate->heard.empty()) << c.name;
        pump();
        EXPECT_EQ(delegate->heard, c.heard) << c.name;
    }
}

TEST_F(ModelTest, MalformedOrHostileTextsAreDropped) {
    bind();
    // The rows fail at different depths: text that does not parse, a root that is not an object,
    // and a CommandID that is missing, zero, negative, unknown or not a number. The 0 and -3 rows
    // carry a complete attendee, so only the id can be the reason for dropping them. 1.5e300 fits
    // no integer type, and converting such a value unchecked is undefined in C++. The 100000
    // nested arrays and 5000 open braces check that deep nesting does not bring the process down.
    const std::vector<std::string> texts = {
        "",
        "not json",
        "[1,2]",
        "42",
        R"({"CommandData":{}})",
        R"({"CommandID":0,"CommandData":{"UserID":1001,"UserName":"a"}})",
        R"({"CommandID":-3,"CommandData":{"UserID":1001,"UserName":"a"}})",
        R"({"CommandID":99999})",
        R"({"CommandID":1.5e300})",
        R"({"CommandID":null})",
        R"({"CommandID":true})",
        R"({"CommandID":1001,"CommandData":{"UserName":"\xff\xfe"}})",
        std::string(100000, '[') + std::string(100000, ']'),
        R"({"CommandID":1001,"CommandData":)" + std::string(5000, '{'),
        R"({"CommandID":1004,"CommandData":{"a":1}})",
    };
    for (const auto& text : texts) {
        boxSays(text);
    }
    // 1004 with a mistyped payload still notifies, with the volume read as 0.
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"volume 0"});
    // A null text must be ignored as well; the count stays at the one volume event from above.
    engine.raise([](auto& o) { o.OnTVBoxCommand(nullptr); });
    pump();
    EXPECT_EQ(delegate->heard.size(), 1u);
}

ConfUserInfoPtr attendeeOf(CDevudiRCCom& model, std::int64_t id) { return model.getConferenceUserInfo(id); }

// Follows one attendee table through lists, updates, audio answers and departures. Records are
// keyed by user id, and one without a name or with an id of 0 or below never enters the table.
TEST_F(ModelTest, AttendeeListsUpdateTheCache) {
    bind();
    boxSays(R"({"CommandID":1000,"CommandData":[{"UserID":1001,"UserName":"a"},{"UserID":1002,"UserName":"b"},
               {"UserID":0,"UserName":"zero"},{"UserID":-4,"UserName":"negative"},{"UserID":1003}]})");
    // This pointer refers to the live table, not to a snapshot, so later checks through it see
    // changes made by later messages.
    auto users = model->getConferenceUserInfos();
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), 2u) << "records without a name or a real user id are not kept";

    // A later list is merged instead of replacing the table: 1002 is renamed, 1004 is added and
    // 1001 stays although it is not mentioned, which makes three.
    boxSays(R"({"CommandID":1000,"CommandData":[{"UserID":1002,"UserName":"bee"},{"UserID":1004,"UserName":"d"}]})");
    EXPECT_EQ(model->getConferenceUserInfos(), users) << "the same table object";
    EXPECT_EQ(users->size(), 3u);
    EXPECT_EQ(attendeeOf(*model, 1002)->UserName(), "bee");
    EXPECT_TRUE(attendeeOf(*model, 1001));
    EXPECT_FALSE(attendeeOf(*model, 0));

    boxSays(R"({"CommandID":1001,"CommandData":{"UserID":1001,"UserName":"ann","AudioStatus":1}})");
    EXPECT_EQ(attendeeOf(*model, 1001)->UserName(), "ann");
    boxSays(R"({"CommandID":1001,"CommandData":{"UserID":0,"UserName":"ghost"}})");
    EXPECT_FALSE(users->count(0));

    // A successful audio answer raises the cached status from 1 to 2.
    boxSays(R"({"CommandID":10,"Rlt":0,"CommandData":{"UserID":1001,"AudioType":0,"AudioStatus":2}})");
    EXPECT_EQ(attendeeOf(*model, 1001)->AudioStatus(), 2);
    boxSays(R"({"CommandID":10,"Rlt":1,"CommandData":{"UserID":1001,"AudioType":0,"AudioStatus":3}})");
    EXPECT_EQ(attendeeOf(*model, 1001)->AudioStatus(), 2) << "a failed answer changes nothing";

    bool foundDuringCall = false;
    delegate->onHeard = [&](const std::string&) { foundDuringCall = attendeeOf(*model, 1002) != nullptr; };
    // The departing attendee is removed after the callback, so a delegate can still look up the
    // record by the id it is given.
    boxSays(R"({"CommandID":1002,"CommandData":1002})");
    delegate->onHeard = nullptr;
    EXPECT_TRUE(foundDuringCall);
    EXPECT_FALSE(attendeeOf(*model, 1002));
}

TEST_F(ModelTest, ConferenceEndClearsTheConferenceAfterTellingDelegates) {
    bind();
    boxSays(R"({"CommandID":3,"Rlt":0,"CommandData":{"UserID":1001,"ConferenceID":555}})");
    boxSays(R"({"CommandID":1004,"CommandData":40})");
    EXPECT_EQ(model->getSelfUserID(), 1001);
    EXPECT_EQ(model->getCurConferenceID(), 555);
    std::int64_t conferenceDuringCall = 0;
    // Reads the conference id during the callback: it must still be 555 there, and 0 once the
    // message has been handled.
    delegate->onHeard = [&](const std::string&) { conferenceDuringCall = model->getCurConferenceID(); };
    // Ending the conference resets its id and data but leaves the box bound, so another conference
    // can be entered without a new search.
    boxSays(R"({"CommandID":1003,"CommandData":{"LeaveConfReason":4001}})");
    delegate->onHeard = nullptr;
    EXPECT_EQ(conferenceDuringCall, 555);
    EXPECT_EQ(model->getCurConferenceID(), 0);
    EXPECT_FALSE(model->isConferenceDataReady());
    EXPECT_TRUE(model->isBindedToBox());
    EXPECT_EQ(model->getLoudSpeakerVolume(), 40) << "the volume outlives the conference";

    // A failing answer after an earlier success still reports data ready: the status stays 6.
    boxSays(R"({"CommandID":3,"Rlt":0,"CommandData":{"UserID":1001,"ConferenceID":556}})");
    delegate->heard.clear();
    boxSays(R"({"CommandID":3,"Rlt":9})");
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"enter 9 none", "data ready"}));
}

TEST_F(ModelTest, LayoutAnswersAndCameraStateAreCached) {
    bind();
    EXPECT_EQ(model->getBoxPreviewInfoClone(), nullptr);
    boxSays(R"({"CommandID":6,"Rlt":0,"CommandData":{"Layout":0,"PreviewList":[{"UserID":1}]}})");
    // Despite the method's name, the stored object itself is returned, so a caller that changes it
    // changes the model's layout. The pointer comparisons below rely on this to tell whether the
    // layout was replaced.
    auto first = model->getBoxPreviewInfoClone();
    ASSERT_TRUE(first);
    EXPECT_EQ(model->getBoxPreviewInfoClone(), first) << "no copy per call";

    boxSays(R"({"CommandID":6,"Rlt":5,"CommandData":{"Layout":1,"PreviewList":[]}})");
    EXPECT_EQ(model->getBoxPreviewInfoClone(), first) << "a failed query keeps the layout";
    // The same payload and failure result as the query above, but answer 8 replaces the cached
    // layout where answer 6 does not.
    boxSays(R"({"CommandID":8,"Rlt":5,"CommandData":{"Layout":1,"PreviewList":[]}})");
    ASSERT_NE(model->getBoxPreviewInfoClone(), first) << "the box's answer to a change is kept whatever its result";
    EXPECT_EQ(model->getBoxPreviewInfoClone()->Layout(), 1);

    EXPECT_EQ(model->getPTZZoomRatio(), 0);
    boxSays(R"({"CommandID":1006,"CommandData":{"ZoomRatio":7}})");
    EXPECT_EQ(model->getPTZZoomRatio(), 7);
    boxSays(R"({"CommandID":1005,"CommandData":{"ConfMute":1}})");
    EXPECT_TRUE(model->isConferenceRoomMute());
}

TEST_F(ModelTest, DelegatesAreWalkedOverASnapshotAndHeldWeakly) {
    auto second = std::make_shared<RecordingDelegate>();
    auto third = std::make_shared<RecordingDelegate>();
    model->registerDelegate(second);
    // Registering twice must not lead to two calls: with a duplicate, this delegate would be
    // called again after dropping the others, and the total below would exceed one.
    model->registerDelegate(second);
    model->registerDelegate(third);
    // Whichever is called first drops the others; none may be called after being dropped.
    auto dropOthers = [&](RecordingDelegate* self) {
        // The delegate is captured as a raw pointer; a shared one stored in its own callback would
        // keep the delegate alive forever.
        return [&, self](const std::string&) {
            for (const std::shared_ptr<PRCModelDelegate>& d :
                 {std::shared_ptr<PRCModelDelegate>(delegate), std::shared_ptr<PRCModelDelegate>(second),
                  std::shared_ptr<PRCModelDelegate>(third)}) {
                if (d.get() != self) {
                    model->unRegisterDelegate(d);
                }
            }
        };
    };
    delegate->onHeard = dropOthers(delegate.get());
    second->onHeard = dropOthers(second.get());
    third->onHeard = dropOthers(third.get());
    // Calling the handler directly skips the main loop, so the delegates have been called by the
    // time it returns and no pump is needed.
    model->onLoudSpeakerVolumeNotify(3);
    EXPECT_EQ(delegate->heard.size() + second->heard.size() + third->heard.size(), 1u);

    auto fresh = std::make_shared<RecordingDelegate>();
    auto gone = std::make_shared<RecordingDelegate>();
    model->registerDelegate(fresh);
    model->registerDelegate(gone);
    // The test held the only owning pointer, so the model's entry is now expired and has to be
    // skipped while the live delegate is still called.
    gone.reset();
    model->onLoudSpeakerVolumeNotify(4);
    EXPECT_EQ(fresh->heard, std::vector<std::string>{"volume 4"});

    // Detaching also drops the delegates, so after a new initialization they would have to be
    // registered again.
    model->unInitializeCom();
    model->onLoudSpeakerVolumeNotify(5);
    EXPECT_EQ(fresh->heard.size(), 1u) << "detaching empties the delegate table";
    EXPECT_EQ(engine.calls.back(), "Uninit");
}

TEST(CDevudiRCComLifeTest, AttachFailureDetachesAndDestructionGivesTheEngineBack) {
    // Lives outside the inner block so that its observers and release count can be inspected after
    // the model is destroyed.
    FakeBoxEngine engine;
    {
        auto model = CDevudiRCCom::init(engine.provider());
        ASSERT_TRUE(model);
        engine.addObserverResult = -1;
        EXPECT_FALSE(model->initializeCom());
        // A failed observer registration is rolled back completely, including the removal of the
        // observer that was refused, so the later attempt starts from an uninitialized engine.
        EXPECT_EQ(engine.calls, (std::vector<std::string>{"Init", "AddObserver", "RemoveObserver", "Uninit"}));
        EXPECT_FALSE(model->observerWrapper().isInited());
        engine.addObserverResult = 0;
        EXPECT_TRUE(model->initializeCom());
        // Initializing twice succeeds without registering a second observer, which would deliver
        // engine events twice.
        EXPECT_TRUE(model->initializeCom());
        EXPECT_EQ(engine.observers.size(), 1u);
    }
    EXPECT_TRUE(engine.observers.empty());
    EXPECT_EQ(engine.releases, 1);
    // No model is created without an engine, whether the provider has no functions or its function
    // returns null, so callers must check the result of init.
    EXPECT_FALSE(CDevudiRCCom::init(RCEngineProvider{}));
    RCEngineProvider none{[]() -> tvboxremote::TVBoxRemoteEngine* { return nullptr; },
                          [](tvboxremote::TVBoxRemoteEngine*&) { return false; }};
    EXPECT_FALSE(CDevudiRCCom::init(none));
}

}  // namespace
