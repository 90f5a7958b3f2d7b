/*
 * Runs the engine against a simulated relay and box: a test calls the engine, checks at the
 * simulator what arrived, and checks at a recording observer what came back. The usual path is
 * find, then connect, then texts both ways, and observers hear of it while the shared main loop
 * runs. Counts on both sides grow through a test, so a check that may run twice takes a count
 * first and waits for it to rise. The later tests build engines of their own, with seams that
 * refuse a start-up step, or go through the factory to check how the one shared engine is counted.
 */
#include "engine/tvbox/tvbox_remote_engine.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "engine/base/duv_logfile.h"
#include "engine/base/duv_logging.h"
#include "tests/engine/tvbox/engine_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/thread_time.h"

namespace tvboxremote::testing {
namespace {

using Kind = ObservedEvent::Kind;

// Random bytes (never NUL): no compression can shrink them.
std::string IncompressibleText(std::size_t n, unsigned seed) {
  // A generator seeded by the caller gives the same text on each run, so a failure can be
  // repeated.
  std::mt19937 random(seed);
  std::string text(n, ' ');
  // The remainder is 0 to 254, so adding 1 gives 1 to 255. A zero byte would end the text early,
  // because the tests hand it over with c_str().
  for (auto& c : text) c = static_cast<char>(1 + random() % 255);
  return text;
}

// Random hexadecimal digits: about half their size once compressed.
std::string HexText(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(n, ' ');
  // Each character carries 4 bits of chance in 8 bits of text, so 2400 digits need about 1200
  // bytes once compressed, the size of the plain text they are tested beside. No digit needs
  // escaping inside an envelope.
  for (auto& c : text) c = "0123456789abcdef"[random() % 16];
  return text;
}

// Builds the command text by plain concatenation. The data is not escaped, so it must hold no
// quote, backslash or control character if the result is to be valid JSON. Tests compare whole
// texts, so the sent and the expected text must both come from here.
std::string Envelope(int id, const std::string& data) {
  return "{\n  \"CommandID\" : \"" + std::to_string(id) + "\",\n  \"CommandData\" : \"" + data + "\"\n}";
}

TEST_F(EngineTest, FindsAndConnectsThroughTheRelay) {
  ASSERT_TRUE(Connect());
  // The connect has succeeded by now, so the find event that came before it must already be
  // recorded.
  const auto find = observer_.Last(Kind::kFind);
  EXPECT_EQ(find->error, 0);
  EXPECT_EQ(find->text, "");
  EXPECT_EQ(sim_->counters().connectsReceived >= 1, true);
  // The found identities (event 1100) reach no observer and leave no text behind.
  EXPECT_EQ(observer_.Count(Kind::kFind), 1u);
  // A text still stored here would be one that an event put in and nobody took out.
  EXPECT_EQ(impl().texts().size(), 0u);
}

// Sends each text to the box and then has the box push the same text back, so both directions are
// held to the same fragment count.
TEST_F(EngineTest, CarriesThreeFragmentCommandsEachWayCompressedOrNot) {
  ASSERT_TRUE(Connect());
  struct Case {
    const char* name;
    std::string text;
    bool compressed;
  };
  // The texts are sized so that both need three fragments: 1200 bytes that cannot shrink, and 2400
  // digits that fit into three only because they are compressed.
  const std::vector<Case> cases = {
      {"plain", IncompressibleText(1200, 1), false},
      {"compressed", Envelope(19, HexText(2400, 2)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count is taken before the send because the second case runs on the same link, where the
    // first case's command is already counted.
    const std::size_t before = sim_->commands().size();
    ASSERT_EQ(engine_->ToTVBoxCommand(c.text.c_str()), 0);
    ASSERT_TRUE(sim_->waitUntil([&](const relaysim::Counters& n) { return n.commandsReceived > before; },
                                duvtest::kHangDeadline));
    const relaysim::ReceivedCommand got = sim_->commands().back();
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.fragments, 3u);
    EXPECT_EQ(got.compressed, c.compressed);

    // The simulator is told to compress just when the engine did, so the way back is tested in the
    // same form.
    sim_->setCompressLongTexts(c.compressed);
    const std::size_t fragments = sim_->counters().fragmentsSent;
    const std::size_t commands = observer_.Count(Kind::kCommand);
    ASSERT_TRUE(sim_->pushText(c.text));
    ASSERT_TRUE(WaitFor(Kind::kCommand, commands + 1));
    EXPECT_EQ(observer_.Last(Kind::kCommand)->text, c.text);
    // The counter covers both cases, so only the difference to the count before the push belongs
    // to this text.
    EXPECT_EQ(sim_->counters().fragmentsSent - fragments, 3u);
  }
}

// Loses one acknowledgement and checks that the resend repairs it without the box seeing a command
// twice or out of order.
TEST_F(EngineTest, ResendsAFragmentWhoseAcknowledgementWasLost) {
  ASSERT_TRUE(Connect());
  sim_->dropNextAcks(1);
  // Both commands carry the same id, so only their texts can show which came first.
  const std::string first = Envelope(19, "first");
  const std::string second = Envelope(19, "second");
  ASSERT_EQ(engine_->ToTVBoxCommand(first.c_str()), 0);
  ASSERT_EQ(engine_->ToTVBoxCommand(second.c_str()), 0);
  ASSERT_TRUE(sim_->waitForCommand(19, duvtest::kHangDeadline, 1));
  const relaysim::Counters c = sim_->counters();
  EXPECT_EQ(c.acksDropped, 1u);
  EXPECT_GE(c.duplicateFragments, 1u);  // the resend of the unacknowledged fragment
  const auto commands = sim_->commands();
  // The box received a fragment twice, yet the list holds two commands: the duplicate must be
  // recognised and not delivered again.
  ASSERT_EQ(commands.size(), 2u);  // delivered once each, in order
  EXPECT_EQ(commands[0].text, first);
  EXPECT_EQ(commands[1].text, second);
}

TEST_F(EngineTest, SendsAKeepAliveAfterFourQuietSeconds) {
  relaysim::Options quiet;
  quiet.keepAliveInterval = milliseconds(0);  // the box stays quiet itself
  StartSim(quiet);
  // The list is built from the port of the simulator just started, so it has to be set before
  // connecting.
  ASSERT_EQ(engine_->SetRelayServers(RelayListWithPort(*sim_).c_str()), 0);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(sim_->waitUntil([](const relaysim::Counters& c) { return c.keepAlivesReceived >= 1; },
                              duvtest::kHangDeadline));
  // Silence from the box for this long must not count as a lost link.
  EXPECT_EQ(observer_.Count(Kind::kError), 0u);
}

// Ends the link from the box's side in two ways. Each has its own error code, and neither makes
// the engine reconnect by itself.
TEST_F(EngineTest, ReportsTheBoxEndingTheLink) {
  struct Case {
    const char* name;
    std::function<bool(relaysim::RelaySim&)> act;
    int error;
  };
  const std::vector<Case> cases = {
      {"kick-out", [](relaysim::RelaySim& s) { return s.kickOut(); }, -5},
      {"disconnect", [](relaysim::RelaySim& s) { return s.disconnectPhone(); }, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Connecting inside the loop also shows that a link ended by the first case can be set up
    // again by an ordinary find and connect.
    ASSERT_TRUE(Connect());
    // The second case starts with the first one's error already recorded, so it has to wait for
    // one more than that.
    const std::size_t errors = observer_.Count(Kind::kError);
    ASSERT_TRUE(c.act(*sim_));
    ASSERT_TRUE(WaitFor(Kind::kError, errors + 1));
    EXPECT_EQ(observer_.Last(Kind::kError)->error, c.error);
    EXPECT_FALSE(observer_.Last(Kind::kError)->reconnecting);
    // The link is over: commands are refused until the next connect.
    EXPECT_EQ(engine_->ToTVBoxCommand(Envelope(19, "late").c_str()), -1);
  }
}

TEST_F(EngineTest, ReconnectsByItselfAfterARelayAnswerAndWorksAgain) {
  ASSERT_TRUE(Connect());
  // Unlike the box's own goodbye, this code must be reported with the reconnecting flag set.
  ASSERT_TRUE(sim_->sendRelayAnswer(-8));
  ASSERT_TRUE(WaitFor(Kind::kError));
  EXPECT_EQ(observer_.Last(Kind::kError)->error, -8);
  EXPECT_TRUE(observer_.Last(Kind::kError)->reconnecting);
  // No call from the application: the engine finds and connects again.
  ASSERT_TRUE(WaitFor(Kind::kConnect, 2));
  EXPECT_EQ(observer_.Last(Kind::kConnect)->error, 0);
  // One find from the first connect and one from the engine's own recovery: it searches again and
  // does not just repeat the connect.
  EXPECT_EQ(observer_.Count(Kind::kFind), 2u);
  // The connect event is the engine's view. The simulator's state is waited for separately, and
  // the assertion after it fails the test if the wait ran out.
  PumpUntil([&] { return sim_->connected(); }, duvtest::kHangDeadline);
  ASSERT_TRUE(sim_->connected());
  ASSERT_EQ(engine_->ToTVBoxCommand(Envelope(19, "after").c_str()), 0);
  const auto got = sim_->waitForCommand(19, duvtest::kHangDeadline);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, Envelope(19, "after"));
}

// Checks that a disconnect lets queued commands out first and then sends its goodbye a fixed
// number of times.
TEST_F(EngineTest, DisconnectSendsThreeDisconnectsAndThreeLeavesAfterWhatWasQueued) {
  ASSERT_TRUE(Connect());
  // Two commands back to back: the second waits for the first's acknowledgement and
  // must still reach the box before the goodbye.
  const std::string leave = Envelope(4, "");
  ASSERT_EQ(engine_->ToTVBoxCommand(Envelope(19, "before").c_str()), 0);
  ASSERT_EQ(engine_->ToTVBoxCommand(leave.c_str()), 0);
  ASSERT_EQ(engine_->DisconnectTVBox(), 0);
  // Waiting for the third leave is enough for the exact counts below only if the disconnects have
  // all arrived by then, which the next checks rely on.
  ASSERT_TRUE(sim_->waitUntil([](const relaysim::Counters& c) { return c.leavesReceived >= 3; },
                              duvtest::kHangDeadline));
  const relaysim::Counters c = sim_->counters();
  EXPECT_EQ(c.disconnectsReceived, 3u);
  EXPECT_EQ(c.leavesReceived, 3u);
  const auto commands = sim_->commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].text, leave);
  EXPECT_EQ(impl().handler().link_state(), RelayLinkClient::kIdleState);
  // Nothing more goes out once the link is idle.
  std::this_thread::sleep_for(milliseconds(300));
  // The counters are read afresh after the pause; the earlier copy would not show a late datagram.
  EXPECT_EQ(sim_->counters().disconnectsReceived, 3u);
}

// The disconnect takes effect at once; the leave command handed over just before is resent
// on the engine's threads until the farewell's limit, and only then does the goodbye go.
// "At once" is what the calling thread did: a disconnect that waits for the box sleeps on it,
// or spins (the box acknowledges nothing, so only a time-out, 200 ms at the least, ends such
// a wait), while a busy machine only keeps the thread waiting for a processor.
TEST_F(EngineTest, DisconnectReturnsAtOnceAndResendsAnUnacknowledgedLeaveUntilTheLimit) {
  ASSERT_TRUE(Connect());
  // Far more than the test can use up, so the box takes the leave command but the engine never
  // hears that it did.
  sim_->dropNextAcks(1000000);
  const std::string leave = Envelope(4, "");
  // Measures what the calling thread itself spends in the two calls, not the time that passes on
  // the clock.
  duvtest::ThreadTime caller;
  ASSERT_EQ(caller.measure([&] { return engine_->ToTVBoxCommand(leave.c_str()); }), 0);
  ASSERT_EQ(caller.measure([&] { return engine_->DisconnectTVBox(); }), 0);
  EXPECT_EQ(impl().handler().link_state(), RelayLinkClient::kIdleState);
  // The bound lies well under the 200 ms of the shortest time-out, so a call that waited for the
  // box cannot pass.
  EXPECT_LT(caller.held(), milliseconds(100)) << "the disconnect waited for the box";

  // The first look at the box after its goodbye came: all of the resends are in by then.
  std::optional<std::uint64_t> resentBeforeTheGoodbye;
  ASSERT_TRUE(sim_->waitUntil(
      [&](const relaysim::Counters& c) {
        // The condition is evaluated repeatedly, so the empty optional makes sure that only the
        // first look after a disconnect is kept. Later looks would also count resends that came
        // after the goodbye.
        if (c.disconnectsReceived > 0 && !resentBeforeTheGoodbye) resentBeforeTheGoodbye = c.duplicateFragments;
        return c.leavesReceived >= 3;
      },
      duvtest::kHangDeadline));
  const relaysim::Counters c = sim_->counters();
  // If no look ever saw a disconnect, the value falls back to 0 and the check fails.
  EXPECT_GE(resentBeforeTheGoodbye.value_or(0), 3u) << "the goodbye came before the leave's resends";
  EXPECT_GE(c.duplicateFragments, 3u) << "resent on the ticks after the disconnect returned";
  EXPECT_EQ(c.disconnectsReceived, 3u);
  const auto commands = sim_->commands();
  // At least three duplicates arrived, but the box must have delivered the command once.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].text, leave);
  std::this_thread::sleep_for(milliseconds(400));
  // With acknowledgements still being dropped, a leave left in the queue would go on being resent
  // and raise this count.
  EXPECT_EQ(sim_->counters().duplicateFragments, c.duplicateFragments) << "nothing after the goodbye";
}

// Pan-tilt texts have a counter and an event kind of their own, apart from commands, and must
// arrive unchanged in each direction.
TEST_F(EngineTest, CarriesPanTiltTextsBothWays) {
  ASSERT_TRUE(Connect());
  ASSERT_EQ(engine_->ToPanTiltCommand("8101060105050301FF"), 0);
  ASSERT_TRUE(sim_->waitUntil([](const relaysim::Counters& c) { return c.panTiltsReceived >= 1; },
                              duvtest::kHangDeadline));
  EXPECT_EQ(sim_->panTiltTexts().back(), "8101060105050301FF");
  ASSERT_TRUE(sim_->pushPanTilt("9050"));
  ASSERT_TRUE(WaitFor(Kind::kPanTilt));
  EXPECT_EQ(observer_.Last(Kind::kPanTilt)->text, "9050");
}

TEST_F(EngineTest, FindFailuresReachObserversWithoutTheControllersCode) {
  sim_->setFindMode(relaysim::FindMode::kBoxInUse);
  // Only the find is started here, so a connect event could come only from the engine going on by
  // itself after the failure.
  ASSERT_EQ(engine_->FindTVBox(sim_->boxSerial().c_str()), 0);
  ASSERT_TRUE(WaitFor(Kind::kFind));
  EXPECT_EQ(observer_.Last(Kind::kFind)->error, -1);
  EXPECT_EQ(observer_.Last(Kind::kFind)->text, "");
  EXPECT_EQ(observer_.Count(Kind::kConnect), 0u);
}

TEST_F(EngineTest, FindTimesOutAfterFiveSecondsOfSilence) {
  sim_->setFindMode(relaysim::FindMode::kSilent);
  // Taken before the call, so the measured time cannot come out shorter than the engine's own
  // wait.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(engine_->FindTVBox(sim_->boxSerial().c_str()), 0);
  ASSERT_TRUE(WaitFor(Kind::kFind, 1, duvtest::kHangDeadline));
  // Leaves 100 ms of tolerance below the five seconds; without a lower bound, a find that gave up
  // at once would pass.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(4900));
  EXPECT_EQ(observer_.Last(Kind::kFind)->error, -1);
  // Five seconds hold about 25 rounds of 200 ms, which makes about 50 finds for two relays. Asking
  // for 20 leaves room for a slow machine.
  EXPECT_GE(sim_->counters().findsReceived, 20u);  // both relays, every 200 ms
}

// Takes the find and the connect as separate steps because the connect is meant to fail. The box's
// 7 must come through as it is, whereas a failed find is always reported as -1 in these tests.
TEST_F(EngineTest, RefusedConnectPassesTheBoxsCodeOn) {
  sim_->setConnectResult(7);
  ASSERT_EQ(engine_->FindTVBox(sim_->boxSerial().c_str()), 0);
  ASSERT_TRUE(WaitFor(Kind::kFind));
  ASSERT_EQ(engine_->ConnectTVBox(sim_->boxSerial().c_str()), 0);
  ASSERT_TRUE(WaitFor(Kind::kConnect));
  EXPECT_EQ(observer_.Last(Kind::kConnect)->error, 7);
}

TEST_F(EngineTest, UsesTheOnlyRelayThatAnswers) {
  sim_->setFindMode(relaysim::FindMode::kFromSecond);
  ASSERT_TRUE(Connect());
  ASSERT_EQ(engine_->ToTVBoxCommand(Envelope(19, "via second").c_str()), 0);
  ASSERT_TRUE(sim_->waitForCommand(19, duvtest::kHangDeadline));
  // The link must stay with the relay that answered: nothing may be sent by way of the other one.
  EXPECT_EQ(sim_->counters().routedToSilentRelay, 0u);
}

TEST_F(EngineTest, BindsTheRelayAddressThatAnsweredTheFind) {
  // Only the first address is listed; the relay answers from its host's second address.
  sim_->setFindMode(relaysim::FindMode::kFromOther);
  // The list names a single address, so the engine can learn of the second one only from where the
  // answer came.
  const std::string first = sim_->relayAddresses()[0] + ":" + std::to_string(sim_->port());
  ASSERT_EQ(engine_->SetRelayServers(first.c_str()), 0);
  ASSERT_TRUE(Connect());
  ASSERT_EQ(engine_->ToTVBoxCommand(Envelope(19, "via the answering address").c_str()), 0);
  ASSERT_TRUE(sim_->waitForCommand(19, duvtest::kHangDeadline));
  EXPECT_EQ(sim_->counters().routedToSilentRelay, 0u);
}

// Removes both observers from inside the first one's callback, which tests that the engine's walk
// over its observers survives a change to the list.
TEST_F(EngineTest, AnObserverMayRemoveItselfAndOthersDuringACall) {
  RecordingObserver second;
  ASSERT_EQ(engine_->AddObserver(&second), 0);
  // A second registration is refused, so one removal is enough to be rid of an observer.
  EXPECT_EQ(engine_->AddObserver(&second), -1);
  observer_.hook = [&](const ObservedEvent& e) {
    // Acts on the find event only, so the removals happen once and during a delivery.
    if (e.kind != Kind::kFind) return;
    engine_->RemoveObserver(&observer_);
    engine_->RemoveObserver(&second);
  };
  ASSERT_EQ(engine_->FindTVBox(sim_->boxSerial().c_str()), 0);
  ASSERT_TRUE(WaitFor(Kind::kFind));
  // Gives the loop time to deliver anything still on its way to the removed observer before its
  // list is checked.
  platform::MainLoop::shared().runFor(milliseconds(100));
  // The second observer was registered when the event came. It stays empty only if it is called
  // after the first one and the removal counts at once.
  EXPECT_EQ(second.events.size(), 0u);
  EXPECT_EQ(engine_->RemoveObserver(&second), -1);
  ASSERT_EQ(engine_->AddObserver(&observer_), 0);  // for TearDown
}

// Checks that a stopped engine turns calls away with -1 and sends nothing, and that stopping is
// not final.
TEST_F(EngineTest, RefusesEverythingOnceUninitialised) {
  EXPECT_EQ(engine_->Init(), -1);  // already running
  ASSERT_EQ(engine_->Uninit(), 0);
  EXPECT_EQ(engine_->Uninit(), -1);
  EXPECT_EQ(engine_->SetRelayServers(RelayListWithPort(*sim_).c_str()), -1);
  EXPECT_EQ(engine_->FindTVBox(sim_->boxSerial().c_str()), -1);
  EXPECT_EQ(engine_->ConnectTVBox(sim_->boxSerial().c_str()), -1);
  EXPECT_EQ(engine_->DisconnectTVBox(), -1);
  EXPECT_EQ(engine_->ToTVBoxCommand("{}"), -1);
  EXPECT_EQ(engine_->ToPanTiltCommand("81"), -1);
  // This call alone does not depend on the engine running and still returns 0.
  EXPECT_EQ(engine_->Reserved(), 0);
  EXPECT_EQ(sim_->counters().findsReceived, 0u);
  // And it starts again.
  ASSERT_EQ(engine_->Init(), 0);
  // The list offered while the engine was stopped was refused, so it is given again before
  // connecting.
  ASSERT_EQ(engine_->SetRelayServers(RelayListWithPort(*sim_).c_str()), 0);
  EXPECT_TRUE(Connect());
}

// The engine is initialised here, so the -1 cannot come from its being stopped.
TEST_F(EngineTest, RefusesNullTexts) {
  EXPECT_EQ(engine_->FindTVBox(nullptr), -1);
  EXPECT_EQ(engine_->ConnectTVBox(nullptr), -1);
  EXPECT_EQ(engine_->ToTVBoxCommand(nullptr), -1);
  EXPECT_EQ(engine_->ToPanTiltCommand(nullptr), -1);
  EXPECT_EQ(engine_->SetRelayServers(nullptr), -1);
  EXPECT_EQ(engine_->AddObserver(nullptr), -1);
}

TEST_F(EngineTest, TakesRelayEntriesWithAPortOfTheirOwn) {
  // Host names resolve; an entry without a port would use port 80.
  const std::string list = "localhost:" + std::to_string(sim_->port());
  ASSERT_EQ(engine_->SetRelayServers(list.c_str()), 0);
  EXPECT_TRUE(Connect());
  // Separators with no entry between them make an empty list, which is refused like a null one.
  EXPECT_EQ(engine_->SetRelayServers(";;"), -1);
}

// On Linux this directory has one entry for each thread of the process, so two counts taken at
// different times show whether a thread was left behind.
std::size_t ThreadsOfTheProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(EngineInitTest, ACoreThatDoesNotStartUndoesEverythingAndTheNextInitWorks) {
  UseScratchHome();
  // The thread sanitizer starts a thread of its own with the process's second one: let
  // that happen before threads are counted.
  std::thread([] {}).join();
  bool refuse = true;
  TVBoxRemoteEngineImpl::Seams seams;
  // The flag is captured by reference, so clearing it later lets the same engine start. While it
  // is set, the core's own Init is not even called.
  seams.init_core = [&](duv::IoEBase& base) { return !refuse && base.Init(true); };
  // Counted before the engine is built, so threads started by its constructor would show up too.
  const std::size_t threads = ThreadsOfTheProcess();
  TVBoxRemoteEngineImpl engine({}, seams);
  EXPECT_EQ(engine.Init(), -1);
  EXPECT_FALSE(engine.initialized());
  EXPECT_EQ(engine.handler_id(), -1);
  EXPECT_EQ(engine.handler().handler_id(), -1);
  EXPECT_EQ(engine.io_engine(), nullptr);
  EXPECT_EQ(engine.ioe_base(), nullptr);
  // The engine object still exists here, so the failed Init itself must have cleaned up, not the
  // destructor.
  EXPECT_EQ(ThreadsOfTheProcess(), threads) << "no thread left running";
  EXPECT_EQ(engine.Uninit(), -1);

  refuse = false;
  ASSERT_EQ(engine.Init(), 0);
  EXPECT_EQ(engine.Init(), -1) << "a second Init";
  // The session is there as soon as Init returns; no tick has to pass first.
  EXPECT_TRUE(engine.handler().has_session());
  EXPECT_EQ(engine.Uninit(), 0);
}

// Registration results are not judged, and a handler without its session (no network at
// start) makes one later: none of these is a failure of Init.
TEST(EngineInitTest, RefusedRegistrationsAndAMissingSessionAreNoFailure) {
  UseScratchHome();
  std::thread([] {}).join();
  enum Refused { kEngineRegistration, kHandlerRegistration, kSession };
  // Refuses one step at a time, with a new engine for each, so that no refusal can hide behind
  // another.
  for (const Refused refused : {kEngineRegistration, kHandlerRegistration, kSession}) {
    TVBoxRemoteEngineImpl::Seams seams;
    seams.register_handler = [&](duv::IoEBase& base, duv::IoHandler* handler, int mode) {
      const bool engine_object = mode == 2;  // the engine object takes its events on the main thread
      // Both registrations pass through this seam and are told apart by the mode alone. The
      // refused one returns false without reaching the core, so that handler really is not
      // registered.
      if ((refused == kEngineRegistration && engine_object) || (refused == kHandlerRegistration && !engine_object)) {
        return false;
      }
      return base.RegisterHandler(handler, mode);
    };
    seams.session_factory = [&](duv::IoESelectModel& model, short owner) -> duv::IoSession* {
      if (refused == kSession) return nullptr;
      return model.CreateIoSession("", 0, owner, 0, SOCK_DGRAM, 0);
    };
    const std::size_t threads = ThreadsOfTheProcess();
    TVBoxRemoteEngineImpl engine({}, seams);
    EXPECT_EQ(engine.Init(), 0) << refused;
    EXPECT_TRUE(engine.initialized()) << refused;
    EXPECT_EQ(engine.Uninit(), 0) << refused;
    EXPECT_EQ(engine.io_engine(), nullptr) << refused;
    EXPECT_EQ(ThreadsOfTheProcess(), threads) << "no thread left running: " << refused;
  }
}

TEST(EngineInitTest, AnEngineStartedWithoutASessionReachesTheBoxOnceOneCanBeMade) {
  UseScratchHome();
  platform::MainLoop::shared().reset();
  relaysim::RelaySim sim;
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  // Atomic because the handler's timer can call the factory on another thread while the test reads
  // and changes these values.
  std::atomic<bool> network{false};
  std::atomic<int> refused{0};
  TVBoxRemoteEngineImpl::Seams seams;
  seams.session_factory = [&](duv::IoESelectModel& model, short owner) -> duv::IoSession* {
    if (!network) {
      ++refused;
      return nullptr;
    }
    return model.CreateIoSession("", 0, owner, 0, SOCK_DGRAM, 0);
  };
  TVBoxRemoteEngineImpl engine({}, seams);
  RecordingObserver observer;
  ASSERT_EQ(engine.Init(), 0);
  // Init has succeeded without a session, which is the state the rest of the test has to recover
  // from.
  EXPECT_FALSE(engine.handler().has_session());
  ASSERT_EQ(engine.AddObserver(&observer), 0);
  ASSERT_EQ(engine.SetRelayServers(RelayListWithPort(sim).c_str()), 0);
  auto& loop = platform::MainLoop::shared();
  // The handler keeps trying while sessions are refused, and has one within a second of
  // the network coming.
  ASSERT_TRUE(loop.runUntil([&] { return refused >= 2; }, duvtest::kHangDeadline));
  network = true;
  ASSERT_TRUE(loop.runUntil([&] { return engine.handler().has_session(); }, duvtest::kHangDeadline));

  ASSERT_EQ(engine.FindTVBox(sim.boxSerial().c_str()), 0);
  ASSERT_TRUE(loop.runUntil([&] { return observer.Count(ObservedEvent::kFind) == 1; }, duvtest::kHangDeadline));
  EXPECT_EQ(observer.Last(ObservedEvent::kFind)->error, 0);
  ASSERT_EQ(engine.ConnectTVBox(sim.boxSerial().c_str()), 0);
  ASSERT_TRUE(loop.runUntil([&] { return observer.Count(ObservedEvent::kConnect) == 1; }, duvtest::kHangDeadline));
  EXPECT_EQ(observer.Last(ObservedEvent::kConnect)->error, 0);
  EXPECT_TRUE(sim.connected());
  // The observer is declared after the engine and so is destroyed first. It has to be removed
  // before that, or the engine would keep a pointer to a dead object.
  engine.RemoveObserver(&observer);
  EXPECT_EQ(engine.Uninit(), 0);
  sim.Stop();
}

// A taken text leaves the store, and an unknown key gives an empty text. An empty result therefore
// does not tell a stored empty text from a missing one; only the size does.
TEST(EventTextStoreTest, HandsEachTextOutOnce) {
  EventTextStore store;
  const auto a = store.Put("alpha");
  const auto b = store.Put("");
  EXPECT_NE(a, b);
  EXPECT_EQ(store.Take(a), "alpha");
  EXPECT_EQ(store.Take(a), "");
  // Only the empty text is left: it counts as an entry like any other.
  EXPECT_EQ(store.size(), 1u);
  store.Clear();
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.Take(12345), "");
}

TEST(EngineFactoryTest, CountsReferencesToTheOneEngine) {
  UseScratchHome();
  TVBoxRemoteEngine* first = CreateTVBoxRemoteEngine();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(duv::LogMessage::LogThreadsOn());
  EXPECT_EQ(duv::LogMessage::GetMinLogSeverity(), duv::LS_INFO);
  EXPECT_FALSE(duv::LogFileManager::LogFolder().empty());

  // Only the first creation configures logging.
  duv::LogMessage::SetMinLogSeverity(duv::LS_WARNING);
  TVBoxRemoteEngine* second = CreateTVBoxRemoteEngine();
  EXPECT_EQ(second, first);
  EXPECT_EQ(static_cast<TVBoxRemoteEngineImpl*>(first)->ref_count(), 2);
  EXPECT_EQ(duv::LogMessage::GetMinLogSeverity(), duv::LS_WARNING);

  TVBoxRemoteEngineImpl other;
  TVBoxRemoteEngine* stranger = &other;
  // An engine the factory did not make is refused, and the caller's pointer is left as it was.
  EXPECT_FALSE(ReleaseTVBoxRemoteEngine(stranger));
  EXPECT_EQ(stranger, &other);
  TVBoxRemoteEngine* null_engine = nullptr;
  EXPECT_FALSE(ReleaseTVBoxRemoteEngine(null_engine));

  // Release clears the variable it is given. The other pointer to the same engine stays valid
  // because one reference is left.
  EXPECT_TRUE(ReleaseTVBoxRemoteEngine(second));
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(static_cast<TVBoxRemoteEngineImpl*>(first)->ref_count(), 1);
  // The engine that configured the log files keeps them until it goes.
  EXPECT_FALSE(duv::LogFileManager::LogFolder().empty());
  // Keeps the address because the release sets the variable to null. Once the engine is gone it
  // may be compared but not dereferenced.
  TVBoxRemoteEngine* kept = first;
  EXPECT_TRUE(ReleaseTVBoxRemoteEngine(first));
  EXPECT_EQ(first, nullptr);
  EXPECT_TRUE(duv::LogFileManager::LogFolder().empty());
  EXPECT_FALSE(ReleaseTVBoxRemoteEngine(kept));  // gone: no longer the singleton

  // A new engine after the last release is configured afresh.
  TVBoxRemoteEngine* again = CreateTVBoxRemoteEngine();
  // The level was still LS_WARNING from the probe above, so LS_INFO here shows that logging was
  // configured again.
  EXPECT_EQ(duv::LogMessage::GetMinLogSeverity(), duv::LS_INFO);
  EXPECT_TRUE(ReleaseTVBoxRemoteEngine(again));
}

TEST(EngineFactoryTest, AnEngineReleasedWithoutUninitStillStopsItsIoEngine) {
  UseScratchHome();
  platform::MainLoop::shared().reset();
  TVBoxRemoteEngine* engine = CreateTVBoxRemoteEngine();
  ASSERT_EQ(engine->Init(), 0);
  // Makes sure there is a live session and a running core for the release to stop.
  EXPECT_TRUE(static_cast<TVBoxRemoteEngineImpl*>(engine)->handler().has_session());
  EXPECT_TRUE(ReleaseTVBoxRemoteEngine(engine));  // must neither crash nor leak
}

}  // namespace
}  // namespace tvboxremote::testing
