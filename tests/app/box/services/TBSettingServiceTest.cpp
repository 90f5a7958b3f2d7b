/*
 * Checks the box settings service in both directions. Commands go to the model at once and return
 * its answer, while box answers and notifications reach the screen through the main queue. That
 * queue runs on a manual clock: advance(0ms) delivers what is waiting, and longer steps let the
 * test-tone guard expire. Notifications count only while the shared cache says the box main view
 * is shown, which SetUp arranges. The box-log state is held by the upload service and changes
 * before the screen hears of the answer.
 */
#include "app/box/services/TBSettingService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/box/services/TVBoxLogUploadService.h"
#include "platform/runloop/main_loop.h"
#include "tests/app/box/services/BoxServiceFixture.h"
#include "tests/app/box/services/FakeRCModel.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/app/box/services/StringTableScope.h"

using namespace std::chrono_literals;

namespace {

// The keys have to match what the service looks up character for character, unusual spelling
// included; otherwise the texts on the right would not appear.
constexpr const char* kSettingStrings =
    "\"playTestToneFailed\" = \"The test tone could not be played\";\n"
    "\"call queryBoxConfigInfo falied\" = \"The box configuration could not be asked for\";\n";

// Records every call as one line; the box-log answers with the box-log state at that moment.
class RecordingListener : public TBSettingServiceDelegete {
public:
    // Takes a function, not a value, so that the state is read when the call is delivered. A
    // recorded line thus shows whether the service had updated the state by then.
    explicit RecordingListener(std::function<long()> boxLogState) : m_boxLogState(std::move(boxLogState)) {}

    void onConfUserEnterNotify(const ConfUserInfoList& users) override {
        calls.push_back("enter " + std::to_string(users.size()));
    }
    void onConfUserQuitNotifyUserName(std::int64_t id, const std::optional<std::string>& name) override {
        calls.push_back("quit " + std::to_string(id) + " " + name.value_or("none"));
    }
    void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t rlt, const std::shared_ptr<CBoxConfigInfo>& c) override {
        calls.push_back("config " + std::to_string(rlt) + (c ? " record" : " none"));
    }
    void onShowErrorMessage(const std::string& message) override { calls.push_back("message " + message); }
    void onQueryRecentUploadBoxLogCommandRlt(std::int64_t rlt) override {
        calls.push_back("query " + std::to_string(rlt) + " state " + std::to_string(m_boxLogState()));
    }
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& e) override {
        // -1 marks an absent event, so a null pointer is recorded instead of read.
        calls.push_back("event " + std::to_string(e ? e->SMEvent() : -1));
    }
    void onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
        const std::shared_ptr<CBoxConfigInfo>&, bool v, bool in, bool out) override {
        // Each flag prints as 0 or 1, so false, true, true becomes "sync 011".
        calls.push_back("sync " + std::to_string(v) + std::to_string(in) + std::to_string(out));
    }

    std::vector<std::string> calls;

protected:
    std::function<long()> m_boxLogState;
};

// The box settings screen also takes the box-log upload answer.
class ScreenListener : public RecordingListener, public TBSettingServiceUploadBoxLogListener {
public:
    using RecordingListener::RecordingListener;
    // The upload answer belongs to a separate, optional interface. A listener that is only a
    // RecordingListener can still be the delegate but does not hear this answer.
    void onUploadBoxLogCommandRlt(std::int64_t rlt) override {
        calls.push_back("upload " + std::to_string(rlt) + " state " + std::to_string(m_boxLogState()));
    }
};

// Uses the main loop and cache shared by the whole process, so SetUp puts both into a known state
// and TearDown undoes it for the tests that follow.
class TBSettingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainLoop::shared().reset();
        // With the manual clock time moves only through advance(), so the five-second guard can be
        // checked to the millisecond without waiting.
        platform::MainLoop::shared().useManualClock();
        TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
        // The fake accepts commands while bound; tests set this to false to get a refusal.
        model->bound = true;
        TVBoxLogUploadService::Options options;
        // A folder that does not exist keeps real log files out of these tests.
        options.logFolder = "/nonexistent";
        upload = std::make_shared<TVBoxLogUploadService>(options);
        service = std::make_shared<TBSettingService>(model, upload);
        // Reads the same upload service that was given to the settings service above, so the
        // listener sees the state the service writes.
        listener = std::make_shared<ScreenListener>([this] { return upload->uploadBoxLogActionStateFlag(); });
        service->setDelegate(listener);
    }
    void TearDown() override {
        TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(false);
        platform::MainLoop::shared().reset();
    }
    void advance(std::chrono::milliseconds d) { platform::MainLoop::shared().advance(d); }
    // Counts whole command lines. Refused commands count too, because the fake records them before
    // it answers.
    std::size_t sent(const std::string& command) const {
        return static_cast<std::size_t>(std::count(model->commands.begin(), model->commands.end(), command));
    }

    std::shared_ptr<FakeRCModel> model = std::make_shared<FakeRCModel>();
    std::shared_ptr<TVBoxLogUploadService> upload;
    std::shared_ptr<TBSettingService> service;
    std::shared_ptr<ScreenListener> listener;
};

// The requests come at 0 s, 1 s and 4.999 s, and only the first is sent. The guard falls at
// exactly 5 s, so an ignored request does not extend it: counted from the one at 1 s, it would
// last until 6 s.
TEST_F(TBSettingServiceTest, TestToneGuardHoldsForFiveSecondsAfterTheBoxAcceptedIt) {
    service->playTestTone();
    EXPECT_EQ(sent("playTestTone"), 1u);
    EXPECT_TRUE(service->bPlayTestTone());

    advance(1s);
    service->playTestTone();
    advance(3999ms);  // 4.999 s after the first request
    service->playTestTone();
    EXPECT_EQ(sent("playTestTone"), 1u);
    EXPECT_TRUE(service->bPlayTestTone());

    advance(1ms);
    EXPECT_FALSE(service->bPlayTestTone());
    advance(1s);
    // Now at 6 s, with the guard down, the request goes out again.
    service->playTestTone();
    EXPECT_EQ(sent("playTestTone"), 2u);
    EXPECT_TRUE(listener->calls.empty());  // an ignored request shows nothing
}

TEST_F(TBSettingServiceTest, RefusedTestToneClearsTheGuardAtOnceAndTellsTheScreen) {
    const StringTableScope strings(kSettingStrings);
    const LogCapture log;
    model->bound = false;
    // The refusal has to drop the guard by itself. Were it left to the timer, the user could not
    // try again for five seconds.
    service->playTestTone();
    EXPECT_FALSE(service->bPlayTestTone());
    EXPECT_TRUE(log.contains("sett::playTestTone falied"));
    EXPECT_TRUE(listener->calls.empty());  // queued, not called from inside the command
    // No time passes; this only runs what is queued.
    advance(0ms);
    EXPECT_EQ(listener->calls, std::vector<std::string>{"message The test tone could not be played"});

    model->bound = true;
    service->playTestTone();
    // One refused and one accepted request. The second went out with the clock unmoved, so the
    // guard was really down.
    EXPECT_EQ(sent("playTestTone"), 2u);
    EXPECT_TRUE(service->bPlayTestTone());
}

TEST_F(TBSettingServiceTest, RefusedConfigurationQueryTellsTheScreenAcceptedOneDoesNot) {
    const StringTableScope strings(kSettingStrings);
    // While bound the model takes the query, and the screen gets no message; the configuration
    // itself would come later as an answer.
    service->queryBoxConfigInfo();
    advance(0ms);
    EXPECT_TRUE(listener->calls.empty());

    model->bound = false;
    service->queryBoxConfigInfo();
    advance(0ms);
    EXPECT_EQ(listener->calls, std::vector<std::string>{"message The box configuration could not be asked for"});
    // The model was asked both times, so the refusal is its own answer and not a check made
    // beforehand.
    EXPECT_EQ(sent("queryBoxConfigInfo"), 2u);
}

TEST_F(TBSettingServiceTest, CommandsReturnTheModelsResultAndLogRefusals) {
    struct Case {
        const char* command;
        std::function<bool()> call;
        const char* refusal;
    };
    // Each entry pairs the line the fake records with the call that causes it and the log text
    // expected on refusal.
    const std::vector<Case> cases = {
        {"switchResolution 2", [&] { return service->switchResolution(2); }, "sett::switchResolution falied"},
        {"startPlayRecord", [&] { return service->startPlayRecord(); }, "sett::startPlayRecord falied"},
        {"stopPlayRecord", [&] { return service->stopPlayRecord(); }, "sett::stopPlayRecord falied"},
        {"queryRecentUploadBoxLog", [&] { return service->queryRecentUploadBoxLog(); },
         "sett::queryRecentUploadBoxLog falied"},
        {"uploadBoxLog", [&] { return service->uploadBoxLog(); }, "sett::uploadBoxLog falied"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the check for no refusal looks only at lines from this
        // case.
        const LogCapture log;
        model->bound = true;
        EXPECT_TRUE(c.call()) << c.command;
        EXPECT_FALSE(log.contains(c.refusal)) << c.command;
        model->bound = false;
        EXPECT_FALSE(c.call()) << c.command;
        EXPECT_TRUE(log.contains(c.refusal)) << c.command;
        // Once accepted and once refused: the service also passes the command on when the model is
        // unbound.
        EXPECT_EQ(sent(c.command), 2u) << c.command;
    }
    advance(0ms);
    EXPECT_TRUE(listener->calls.empty());  // only the query and the tone tell the screen

    // Without a model every command is refused.
    TBSettingService none(nullptr, upload);
    EXPECT_FALSE(none.switchResolution(1));
    EXPECT_FALSE(none.uploadBoxLog());
}

// The 0 is returned unchanged, and the log line is the only sign that there is no conference id.
TEST_F(TBSettingServiceTest, ConferenceIdIsTheModelsAndZeroIsLogged) {
    const LogCapture log;
    EXPECT_EQ(service->getCurConferenceID(), 0);
    EXPECT_TRUE(log.contains("sett::getCurConferenceID failed"));
}

TEST_F(TBSettingServiceTest, BoxLogStateFollowsTheBoxsAnswersBeforeTheScreenHears) {
    enum class Answer { Query, Upload };
    struct Case {
        long before;
        Answer answer;
        std::int64_t rlt;
        long after;
    };
    // Query answer 2001 gives state 1 from 0 as well as from 2. Query answer 0 turns 1 or 3 into 0
    // but leaves 2 as it is, so a finished upload stays finished, and 7 does not change 2 either.
    // For the upload answer the earlier state has no effect: 0 gives 2, and both 5 and -1 give 3.
    const std::vector<Case> cases = {
        {0, Answer::Query, 2001, 1}, {2, Answer::Query, 2001, 1}, {2, Answer::Query, 0, 2},
        {2, Answer::Query, 7, 2},    {3, Answer::Query, 0, 0},    {1, Answer::Query, 0, 0},
        {1, Answer::Upload, 0, 2},   {1, Answer::Upload, 5, 3},   {3, Answer::Upload, 0, 2},
        {2, Answer::Upload, -1, 3},
    };
    for (const auto& c : cases) {
        upload->setUploadBoxLogActionStateFlag(c.before);
        listener->calls.clear();
        std::string heard;
        if (c.answer == Answer::Query) {
            service->onQueryRecentUploadBoxLogCommandRlt(c.rlt);
            heard = "query ";
        } else {
            service->onUploadBoxLogCommandRlt(c.rlt);
            heard = "upload ";
        }
        // Checked before the queue runs: the state changes inside the call, not with the delivery.
        EXPECT_EQ(upload->uploadBoxLogActionStateFlag(), c.after) << heard << c.rlt << " from " << c.before;
        advance(0ms);
        // The listener reads the state on delivery, so the line must already carry the new value.
        EXPECT_EQ(listener->calls,
                  std::vector<std::string>{heard + std::to_string(c.rlt) + " state " + std::to_string(c.after)});
    }
}

TEST_F(TBSettingServiceTest, NotificationsReachTheScreenOnTheMainQueueWhileTheBoxMainViewIsShown) {
    const LogCapture log;
    auto config = std::make_shared<CBoxConfigInfo>();
    const ConfUserInfoList two = {std::make_shared<CConfUserInfo>(), std::make_shared<CConfUserInfo>()};
    // Kept as a lambda so that exactly the same notifications run with the main view shown and
    // then hidden.
    auto notifyAll = [&] {
        service->onConfUserEnterNotify(two);
        service->onConfUserQuitNotifyUserName(42, std::string("Ann"));
        service->onConfUserQuitNotifyUserName(43, std::nullopt);
        service->onQueryBoxConfigInfoCommandRltWithConfigInfo(0, config);
        service->onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, false, true,
                                                                                                 true);
        service->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>(7));
    };

    notifyAll();
    // Nothing may arrive from inside the notifying call; delivery waits for the queue.
    EXPECT_TRUE(listener->calls.empty());
    advance(0ms);
    // The queue keeps the order of the calls, and a missing name arrives as missing, not as an
    // empty text.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"enter 2", "quit 42 Ann", "quit 43 none", "config 0 record",
                                                         "sync 011", "event 7"}));
    EXPECT_TRUE(log.contains("sett::onBoxConfigInfoSyncNotify redisplay:011"));
    EXPECT_TRUE(log.contains("sett::onConfUserEnterNotify 2"));

    // The main view hidden: nothing is logged, stored or delivered.
    const LogCapture closed;
    listener->calls.clear();
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(false);
    // A starting value that both answers below would change: 2001 would give 1 and the upload
    // result 5 would give 3. Still finding kDone shows that they were dropped before touching the
    // state.
    upload->setUploadBoxLogActionStateFlag(TVBoxLogUploadService::kDone);
    notifyAll();
    service->onQueryRecentUploadBoxLogCommandRlt(2001);
    service->onUploadBoxLogCommandRlt(5);
    advance(0ms);
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_EQ(upload->uploadBoxLogActionStateFlag(), TVBoxLogUploadService::kDone);
    // This capture began after the first round, so those lines do not count here.
    EXPECT_FALSE(closed.contains("sett::"));
}

TEST_F(TBSettingServiceTest, QueuedCallsGoToTheListenerOfTheMomentTheyRun) {
    service->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>(1));
    auto next = std::make_shared<RecordingListener>([] { return 0L; });
    // Replaced while event 1 is still queued. The delegate is looked up when the call runs, so the
    // new listener gets it and the old one hears nothing.
    service->setDelegate(next);
    // This listener does not take the box-log upload answer: it is simply not told.
    service->onUploadBoxLogCommandRlt(0);
    advance(0ms);
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_EQ(next->calls, std::vector<std::string>{"event 1"});
    // The state is updated even though this listener cannot take the upload answer, because the
    // update does not depend on the delivery.
    EXPECT_EQ(upload->uploadBoxLogActionStateFlag(), TVBoxLogUploadService::kDone);

    // A screen that went away is not called.
    service->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>(2));
    // Releases the last owner with event 2 still queued. The service does not keep its delegate
    // alive, so the call has to find it gone and do nothing.
    next.reset();
    advance(0ms);
}

TEST_F(TBSettingServiceTest, HubPassesItsNotificationsToTheSubscribedService) {
    TempSettings settings;
    auto hub = std::make_shared<TBRemoteCltService>(model, settings.store());
    // Must come before the subscription, which goes to whichever hub is installed.
    TCRemoteCltHub::install(hub);
    service->addDelegateToRemoteCltService();
    model->addUser(42, "Ann");

    auto config = std::make_shared<CBoxConfigInfo>();
    // Mark 4 selects the audio output alone, and the hub turns it into the three redisplay flags
    // recorded as "sync 001".
    config->setSyncMark(4);
    hub->onUploadBoxLogCommandRlt(0);
    hub->onConfUserQuitNotify(42);
    hub->onBoxConfigInfoSyncNotify(config);
    advance(0ms);
    EXPECT_EQ(upload->uploadBoxLogActionStateFlag(), TVBoxLogUploadService::kDone);
    // The name "Ann" was filled in by the hub from the model, as only the id 42 was passed in.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"upload 0 state 2", "quit 42 Ann", "sync 001"}));

    service->removeDelegateFromRemoteCltService();
    // After the removal this result must not arrive; it would otherwise move the state from kDone
    // to 3.
    hub->onUploadBoxLogCommandRlt(5);
    advance(0ms);
    EXPECT_EQ(upload->uploadBoxLogActionStateFlag(), TVBoxLogUploadService::kDone);
    // The installed hub is global, so it is taken out again to keep later tests from subscribing
    // to it.
    TCRemoteCltHub::install(nullptr);
}

}  // namespace
