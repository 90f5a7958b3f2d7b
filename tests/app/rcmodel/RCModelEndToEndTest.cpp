// The real model over the real box engine against the relay simulator on loopback.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RCBoxEngine.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "platform/runloop/main_loop.h"
#include "tests/app/rcmodel/RecordingDelegate.h"
#include "tests/support/hang_deadline.h"
#include "tools/relay-sim/relay_sim.h"
#include "tests/support/scratch.h"

namespace {

using std::chrono::milliseconds;

// The static makes the directory once per process, so the tests here share it. SetUp calls this
// before it creates the model and its engine.
void useScratchHome() {
    static const std::string home = duvtest::makeScratchDir("rcmodel-e2e");
    setenv("DUV_HOME", home.c_str(), 1);
}

// Every relay address is paired with the simulator's one port, in the form address:port that
// startModel is given.
std::vector<std::string> relayList(const relaysim::RelaySim& sim) {
    std::vector<std::string> list;
    for (const auto& address : sim.relayAddresses()) {
        list.push_back(address + ":" + std::to_string(sim.port()));
    }
    return list;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ModelEndToEndTest : public ::testing::Test {
protected:
    // The order matters: the simulator must be running before its port can go into the relay list,
    // and the box engine provider is installed before the module is initialized and the model
    // obtained. The delegate is registered before startModel so that it hears events from the
    // start.
    void SetUp() override {
        useScratchHome();
        platform::MainLoop::shared().reset();
        relaysim::Options options;
        options.keepAliveInterval = milliseconds(1000);
        sim = std::make_unique<relaysim::RelaySim>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        previousProvider = CDevudiRCCom::defaultEngineProvider();
        CDevudiRCCom::setDefaultEngineProvider(boxEngineProvider());
        ASSERT_TRUE(RemoteControllerModel::initializeModule());
        model = RemoteControllerModel::defaultRCModel();
        ASSERT_TRUE(model);
        model->registerDelegate(delegate);
        ASSERT_TRUE(model->startModel(relayList(*sim)));
    }

    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the model may be null
        // here.
        if (model) {
            model->unRegisterDelegate(delegate);
            model.reset();
        }
        RemoteControllerModel::unInitializeModule();
        CDevudiRCCom::setDefaultEngineProvider(previousProvider);
        // The counters are read before the simulator stops. Zero in each of these means that it
        // found no violation or identity mismatch in what the model and engine sent during the
        // test.
        const relaysim::Counters c = sim->counters();
        EXPECT_EQ(c.headerViolations, 0u);
        EXPECT_EQ(c.bodyViolations, 0u);
        EXPECT_EQ(c.payloadViolations, 0u);
        EXPECT_EQ(c.identityMismatches, 0u);
        sim->Stop();
        platform::MainLoop::shared().reset();
    }

    // Runs the main loop while waiting, since engine events are delivered on the main thread and a
    // plain sleep would hold them back. Returns as soon as the condition is true; the timeout only
    // bounds a hang.
    bool pumpUntil(const std::function<bool()>& pred, milliseconds timeout = duvtest::kHangDeadline) {
        return platform::MainLoop::shared().runUntil(pred, timeout);
    }
    // Searches everything heard so far and removes nothing, so a line that arrived earlier
    // satisfies the wait at once. To wait for a repeated event, use another condition.
    bool heard(const std::string& line) {
        return pumpUntil([&] { return contains(delegate->heard, line); });
    }

    // Returns void because the ASSERT macros return without a value. A failure leaves only this
    // helper, not the test that called it.
    void bind() {
        ASSERT_TRUE(model->bindToBox(sim->boxSerial()));
        ASSERT_TRUE(heard("status 4"));
        ASSERT_TRUE(model->isBindedToBox());
    }

    // Needs a bound box, so call bind first.
    void enter() {
        auto login = std::make_shared<CUserLoginJSON>();
        ASSERT_TRUE(login->setNormalLoginInfoWithPWWithCode("alice", "secret", "123456"));
        ASSERT_TRUE(model->enterConference(login));
        ASSERT_TRUE(heard("data ready"));
        // The box follows its answer with the attendee list, the layout and the volume.
        ASSERT_TRUE(heard("volume " + std::to_string(sim->script().volume)));
        ASSERT_TRUE(model->getConferenceUserInfos());
    }

    RCEngineProvider previousProvider;
    std::unique_ptr<relaysim::RelaySim> sim;
    std::shared_ptr<PRCModelImpl> model;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(ModelEndToEndTest, BindingReportsRelayFoundThenConnected) {
    bind();
    // Compares the full sequence of status lines, so a repeated or additional status would fail
    // the test as well as a missing one.
    std::vector<std::string> statuses;
    for (const auto& line : delegate->heard) {
        if (line.rfind("status ", 0) == 0) statuses.push_back(line);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"status 0", "status 4"}));
    EXPECT_TRUE(sim->connected());
}

TEST_F(ModelEndToEndTest, EnteringAConferenceAnswersThreeAndMakesTheDataReady) {
    bind();
    enter();
    const auto command = sim->waitForCommand(2, duvtest::kHangDeadline);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->json["CommandData"]["User"], "alice");
    EXPECT_TRUE(contains(delegate->heard, "enter 0 " + std::to_string(sim->script().selfUserId)));
    EXPECT_TRUE(model->isConferenceDataReady());
    EXPECT_EQ(model->getCurConferenceID(), sim->script().conferenceId);
    ASSERT_TRUE(model->getConferenceUserInfos());
    EXPECT_EQ(model->getConferenceUserInfos()->size(), sim->script().attendees.size());
}

TEST_F(ModelEndToEndTest, MutingAnAttendeeSendsCommandTwelveAndTheBoxAnswersWithAnUpdate) {
    bind();
    enter();
    // Taken before the call and passed to the wait, so that only commands logged from here on are
    // considered, not those sent while entering.
    const std::size_t logged = sim->commands().size();
    ASSERT_TRUE(model->muteAudio(1001));
    const auto command = sim->waitForCommand(12, duvtest::kHangDeadline, logged);
    ASSERT_TRUE(command);
    // The attendee number 1001 must arrive as text, like the command identifier.
    EXPECT_EQ(command->json, (nlohmann::json{{"CommandID", "12"}, {"CommandData", "1001"}}));
    ASSERT_TRUE(heard("user update 1001"));
    const auto user = model->getConferenceUserInfo(1001);
    ASSERT_TRUE(user);
    // The expected value comes from the simulator's own attendee record, so this compares the
    // model's copy with the state on the box side.
    EXPECT_EQ(user->AudioStatus(), sim->script().find(1001)->audioStatus);
}

TEST_F(ModelEndToEndTest, AttendeeNotificationsUpdateTheModelsTable) {
    bind();
    enter();
    // Asks the model again at each use, so a check never looks at a table fetched before the last
    // notification.
    const auto table = [&] { return model->getConferenceUserInfos(); };

    nlohmann::json renamed = relaysim::AttendeeJson(*sim->script().find(1002));
    renamed["UserName"] = "Renamed Guest";
    // Here 1001 is the command identifier of an attendee update, not the attendee muted in the
    // test above; the attendee concerned is 1002.
    ASSERT_TRUE(sim->pushNotification(1001, renamed));
    ASSERT_TRUE(heard("user update 1002"));
    ASSERT_TRUE(table()->count(1002));
    EXPECT_EQ(table()->at(1002)->UserName().value_or(""), "Renamed Guest");

    const std::size_t before = table()->size();
    ASSERT_TRUE(sim->pushNotification(1010));  // a visitor joins
    // Waits on the table size because the visitor's identifier is not known in advance. It is then
    // read from the end of the simulator's attendee list.
    ASSERT_TRUE(pumpUntil([&] { return table()->size() == before + 1; }));
    const std::int64_t visitor = sim->script().attendees.back().userId;
    EXPECT_TRUE(contains(delegate->heard, "user enter " + std::to_string(visitor)));
    ASSERT_TRUE(table()->count(visitor));

    // The first 1002 is the command identifier for leaving, the second the attendee who leaves.
    ASSERT_TRUE(sim->pushNotification(1002, nlohmann::json(1002)));
    ASSERT_TRUE(heard("user quit 1002"));
    EXPECT_EQ(table()->count(1002), 0u);
}

}  // namespace
