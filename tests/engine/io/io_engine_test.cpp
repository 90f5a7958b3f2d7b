/*
 * Exercises the engine through its facets: lifetime, registration, loopback datagrams, timers,
 * posted messages and shared network data. Much of it turns on the mode given at registration.
 * Mode 0 calls the handler on the thread that raises the event, mode 1 on a worker belonging to
 * the handler, and mode 2 on the main loop, which moves on only while a test pumps it. Tests
 * therefore use WaitUntil for the first two and PumpMainUntil or runFor for the third. Facets
 * count as engine references and have to be released before the engine is deleted.
 */
#include "engine/io/io_engine.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/io/io_engine_impl.h"
#include "engine/io/io_transport_managers.h"
#include "platform/runloop/main_loop.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::CurrentThreadName;
using testing::EngineFixture;
using testing::LocalPortOf;
using testing::PlainUdpSocket;
using testing::RecordingHandler;
using testing::WaitUntil;

using namespace std::chrono_literals;

// Threads of this process whose name is exactly `name`.
int ThreadsNamed(const std::string& name) {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  // A value of -1 keeps an unreadable directory apart from a count of zero.
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    // A thread may end between the listing and this open. The line then stays empty and does not
    // match the name looked for. The kernel cuts names to 15 characters, and "UserWorkThread" with
    // 14 fits whole.
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    n += line == name ? 1 : 0;
  }
  closedir(dir);
  return n;
}

// Runs the main loop on the calling thread until the predicate holds or time is up. Mode 2 events
// need this, because a plain wait would keep their thread busy.
bool PumpMainUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = duvtest::kHangDeadline) {
  return platform::MainLoop::shared().runUntil(pred, timeout);
}

// ---- Engine object ----

TEST(IoEngineObjectTest, DeleteOfNullIsRefusedAndDeleteAfterCreateNullsThePointer) {
  IoEngine* none = nullptr;
  // Delete takes the pointer by reference so that it can null it, hence a named variable instead
  // of a literal nullptr.
  EXPECT_FALSE(IoEngine::Delete(none));
  IoEngine* engine = IoEngine::Create();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(IoEngine::Delete(engine));
  EXPECT_EQ(engine, nullptr);
}

TEST(IoEngineObjectTest, FacetsTakeAnEngineReferenceEachAndNoneForANullEngine) {
  EXPECT_EQ(IoEBase::GetInterface(nullptr), nullptr);
  EXPECT_EQ(IoESelectModel::GetInterface(nullptr), nullptr);
  IoEngine* engine = IoEngine::Create();
  IoEngineImpl* impl = IoEngineImpl::From(engine);
  EXPECT_EQ(impl->RefCount(), 1);
  IoEBase* base = IoEBase::GetInterface(engine);
  IoESelectModel* select = IoESelectModel::GetInterface(engine);
  // One reference from Create and one for each of the two facets. Release returns what is left, so
  // the count goes 3, 2, 1 and the engine can then be deleted.
  EXPECT_EQ(impl->RefCount(), 3);
  EXPECT_EQ(select->Release(), 2);
  EXPECT_EQ(base->Release(), 1);
  EXPECT_TRUE(IoEngine::Delete(engine));
}

TEST(IoEngineObjectDeathTest, DeletingWhileAFacetIsHeldStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The facet is left unreleased on purpose. The statement runs in a child process, so neither the
  // engine nor its extra reference outlives the check.
  EXPECT_DEATH(
      {
        IoEngine* engine = IoEngine::Create();
        IoEBase::GetInterface(engine);
        IoEngine::Delete(engine);
      },
      "Check failed: 0");
}

TEST(IoEngineObjectTest, SessionsAreRefusedBeforeInit) {
  IoEngine* engine = IoEngine::Create();
  IoESelectModel* select = IoESelectModel::GetInterface(engine);
  EXPECT_EQ(select->CreateIoSession("", 0, 1, static_cast<unsigned char>(0), SOCK_DGRAM, 0),
            nullptr);
  // The facet's reference has to go first, or Delete would stop the process as in the test above.
  select->Release();
  EXPECT_TRUE(IoEngine::Delete(engine));
}

// ---- End to end on loopback ----

class IoEngineLoopbackTest : public EngineFixture {};

TEST_F(IoEngineLoopbackTest, DatagramReachesModeZeroHandlerOnTheSelectThreadWithItsSource) {
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 0));
  // The engine pointer is recorded when the handler is attached, so registration has to have
  // called it already.
  EXPECT_EQ(handler.engine, engine);
  IoSession* s = Udp(handler.id);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Listen(10));
  PlainUdpSocket peer;
  peer.SendTo(LocalPortOf(s), "hello");
  ASSERT_TRUE(WaitUntil([&] { return handler.Count("receivefrom") == 1; }));
  const auto got = handler.Of("receivefrom")[0];
  EXPECT_EQ(got.bytes, "hello");
  EXPECT_EQ(got.fromPort, peer.port());
  EXPECT_EQ(got.session, s);
  // The manager's thread name is compared after the same cut to 15 characters that the kernel
  // makes.
  EXPECT_EQ(got.thread, std::string("IoSocketSessionManager:Select").substr(0, 15));

  // Read while the session is still open, for the late datagram sent after the close.
  const uint16_t port = LocalPortOf(s);
  // Asks for another datagram before closing. Without this request the late one could stay away
  // simply because nobody had asked for it, and the count below would prove nothing.
  ASSERT_TRUE(s->PostReceive(1));
  base->CloseSession(s);
  peer.SendTo(port, "late");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(handler.Count("receivefrom"), 1u);
  EXPECT_TRUE(base->UnregisterHandler(static_cast<short>(handler.id)));
}

TEST_F(IoEngineLoopbackTest, DatagramReachesModeTwoHandlerOnTheMainLoopWithCopies) {
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 2));
  IoSession* s = Udp(handler.id);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Listen(10));
  PlainUdpSocket peer;
  peer.SendTo(LocalPortOf(s), "to main");
  ASSERT_TRUE(PumpMainUntil([&] { return handler.Count("receivefrom") == 1; }));
  const auto got = handler.Of("receivefrom")[0];
  // The handler runs after the select thread has queued the event, so the payload and the source
  // address have to survive until the loop gets to them.
  EXPECT_EQ(got.bytes, "to main");
  EXPECT_EQ(got.fromPort, peer.port());
  EXPECT_EQ(got.threadId, std::this_thread::get_id());
  base->CloseSession(s);
  EXPECT_TRUE(base->UnregisterHandler(static_cast<short>(handler.id)));
}

TEST_F(IoEngineLoopbackTest, NothingArrivesOnTheMainLoopWhenTheSessionClosedMeanwhile) {
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 2));
  IoSession* s = Udp(handler.id);
  ASSERT_TRUE(s->Listen(10));
  // The loop may already hold entries, so the wait below looks for growth over this number instead
  // of a fixed count.
  const size_t before = platform::MainLoop::shared().pendingCount();
  PlainUdpSocket peer;
  peer.SendTo(LocalPortOf(s), "queued");
  // The select thread has queued the delivery; close before the loop runs it.
  ASSERT_TRUE(WaitUntil([&] { return platform::MainLoop::shared().pendingCount() > before; }));
  base->CloseSession(s);
  // Gives the queued delivery its chance to run. It has to find that its session is closed and
  // drop the datagram.
  platform::MainLoop::shared().runFor(100ms);
  EXPECT_EQ(handler.Count("receivefrom"), 0u);
  EXPECT_TRUE(base->UnregisterHandler(static_cast<short>(handler.id)));
}

// Counts the datagrams of each manager and re-arms the session in its slot, as the box
// handler does.
class RearmingHandler : public IoHandler, public sigslot::has_slots<> {
 public:
  bool OnAttach(IoEngine*, IoHandlerSignals* signals, int idHandler) override {
    id = idHandler;
    // Connecting the slot here is what makes datagrams arrive. Returning true accepts the
    // registration, whereas false would make the engine give the slot back.
    signals->SignalReceiveFrom.connect(this, &RearmingHandler::OnReceiveFrom);
    return true;
  }
  // Cuts the connection to the engine's signals, so none of them can call this object once it is
  // detached.
  void OnDetach(IoHandlerSignals*) override { disconnect_all(); }
  void OnReceiveFrom(int, IoSession* session, unsigned char*, int, const sockaddr_storage*) {
    // Type 0 counts in the first slot and any other type in the second. The two managers call from
    // different threads, which is why the counters are atomic.
    ++received[GETIOSESSIONMGRTYPE(session->GetId()) == 0 ? 0 : 1];
    // A request covers one datagram, so without this call the counts would stop short of the
    // burst.
    session->PostReceive(1);
  }
  int id = -1;
  std::atomic<int> received[2] = {0, 0};  // by manager type: run loop, select
};

// One mode-0 handler's signals emitted on the run-loop and the select manager's threads at
// once. Its worth is under the thread sanitizer, which reports any race in the emission.
TEST_F(IoEngineLoopbackTest, ModeZeroHandlerReceivesOnBothManagersAtOnce) {
  // Lives on the stack, so it has to be unregistered before the test returns.
  RearmingHandler handler;
  ASSERT_TRUE(base->RegisterHandler(&handler, 0));
  IoEiekModel* runLoop = IoEiekModel::GetInterface(engine);
  IoSession* sessions[2] = {
      runLoop->CreateIoSession("127.0.0.1", 0, handler.id, static_cast<unsigned char>(0), SOCK_DGRAM, 0),
      Udp(handler.id)};
  for (IoSession* s : sessions) {
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Listen(10));
  }
  constexpr int kRounds = 20;
  constexpr int kBurst = 50;  // well within a loopback socket's receive buffer
  PlainUdpSocket peers[2];
  for (int round = 1; round <= kRounds; ++round) {
    std::thread senders[2];
    // One sender for each manager, started together so that both receiving threads emit to the
    // handler in the same period.
    for (int m = 0; m < 2; ++m) {
      senders[m] = std::thread([&, m] {
        for (int i = 0; i < kBurst; ++i) peers[m].SendTo(LocalPortOf(sessions[m]), "x");
      });
    }
    for (auto& t : senders) t.join();
    // The counters run across rounds, so round 3 waits for 150 on each side. Waiting before the
    // next burst keeps at most 50 datagrams unread per socket; UDP would drop an overflow without
    // telling anyone.
    ASSERT_TRUE(WaitUntil([&] {
      return handler.received[0] == round * kBurst && handler.received[1] == round * kBurst;
    })) << "round " << round << ": " << handler.received[0] << " / " << handler.received[1];
  }
  for (IoSession* s : sessions) base->CloseSession(s);
  runLoop->Release();
  EXPECT_TRUE(base->UnregisterHandler(static_cast<short>(handler.id)));
}

// ---- Registration ----

class IoEngineRegistrationTest : public EngineFixture {};

TEST_F(IoEngineRegistrationTest, SixtyFourthHandlerIsRefusedAndAFreedIdIsReused) {
  // One handler more than the 63 system slots, whose ids run from 0 to 62.
  for (int i = 0; i < 64; ++i) NewHandler();
  for (int i = 0; i < 63; ++i) {
    ASSERT_TRUE(base->RegisterHandler(handlers_[i].get(), 0)) << i;
    EXPECT_EQ(handlers_[i]->id, i);
  }
  EXPECT_FALSE(base->RegisterHandler(handlers_[63].get(), 0));
  // The refusal comes before the handler is called, so it never learns of the attempt.
  EXPECT_EQ(handlers_[63]->attaches, 0);
  ASSERT_TRUE(base->UnregisterHandler(17));
  EXPECT_EQ(handlers_[17]->detaches, 1);
  ASSERT_TRUE(base->RegisterHandler(handlers_[63].get(), 0));
  // With all other slots taken, the new handler can get nothing but the freed id.
  EXPECT_EQ(handlers_[63]->id, 17);
}

TEST_F(IoEngineRegistrationTest, AHandlerRegistersOnceAsSystemAndOnceAsUserHandler) {
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 0));
  EXPECT_FALSE(base->RegisterHandler(&handler, 0));
  ASSERT_TRUE(base->RegisterUserHandler(&handler, 4, 0));
  // The second attach overwrites the id recorded by the first: 63 + index 4 = 67. The system
  // registration stands beside it, and each kind refuses a repeat.
  EXPECT_EQ(handler.id, 67);
  EXPECT_FALSE(base->RegisterUserHandler(&handler, 5, 0));
}

TEST_F(IoEngineRegistrationTest, UserIndexNamesTheId) {
  struct Case {
    unsigned char index;
    bool registered;
    int id;
  };
  // The id is 63 plus the index, so 0 gives 63 and 254 gives 317. Index 255 is refused because
  // sessions use it to mean that no index is set, and the handler keeps its initial id of -1.
  for (const Case& c : {Case{0, true, 63}, Case{254, true, 317}, Case{255, false, -1}}) {
    RecordingHandler& handler = NewHandler();
    EXPECT_EQ(base->RegisterUserHandler(&handler, c.index, 0), c.registered) << int(c.index);
    EXPECT_EQ(handler.id, c.id);
    if (c.registered) {
      EXPECT_TRUE(base->UnregisterUserHandler(static_cast<short>(c.id)));
    }
  }
}

TEST_F(IoEngineRegistrationTest, UnregisteringAnEmptySlotIsRefused) {
  // Both ids lie within the range of their call, 5 for system and 70 for user handlers, so an
  // empty slot returns false. An id outside the range stops the process instead.
  EXPECT_FALSE(base->UnregisterHandler(5));
  EXPECT_FALSE(base->UnregisterUserHandler(70));
}

TEST_F(IoEngineRegistrationTest, RegistrationNeedsInit) {
  IoEngine* other = IoEngine::Create();
  IoEBase* otherBase = IoEBase::GetInterface(other);
  RecordingHandler& handler = NewHandler();
  EXPECT_FALSE(otherBase->RegisterHandler(&handler, 0));
  EXPECT_FALSE(otherBase->UnregisterHandler(0));
  // Terminating an engine that was not initialised is harmless and returns 0.
  EXPECT_EQ(otherBase->Terminate(), 0);
  otherBase->Release();
  EXPECT_TRUE(IoEngine::Delete(other));
}

// The fixture has already initialised this engine, so this is the second call.
TEST_F(IoEngineRegistrationTest, SecondInitIsRefused) { EXPECT_FALSE(base->Init(true)); }

TEST_F(IoEngineRegistrationTest, RefusedAttachGivesTheSlotBackAtOnce) {
  RecordingHandler& refusing = NewHandler();
  refusing.accept = false;
  EXPECT_FALSE(base->RegisterHandler(&refusing, 0));
  // A handler that declines is still detached once, inside the failed registration, and slot 0 is
  // empty again for the next one.
  EXPECT_EQ(refusing.detaches, 1);
  EXPECT_FALSE(base->UnregisterHandler(0));
  RecordingHandler& next = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&next, 0));
  EXPECT_EQ(next.id, 0);
  // Called here instead of leaving it to the fixture, so the test can see that ending the engine
  // does not detach the refused handler again.
  base->Terminate();
  EXPECT_EQ(refusing.detaches, 1);
}

TEST_F(IoEngineRegistrationTest, ModeOneRunsOnItsOwnWorkerJoinedOnUnregister) {
  // Compared with a starting count, since threads of that name may exist for other reasons.
  const int before = ThreadsNamed("UserWorkThread");
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 1));
  // The attach and detach callbacks run on the worker too, so a mode 1 handler sees all of its
  // calls there.
  EXPECT_EQ(handler.attachThread, "UserWorkThread");
  EXPECT_EQ(ThreadsNamed("UserWorkThread"), before + 1);
  ASSERT_TRUE(base->UnregisterHandler(static_cast<short>(handler.id)));
  EXPECT_EQ(handler.detachThread, "UserWorkThread");
  // Checked straight after the call without waiting, which holds only if the worker has been
  // joined before UnregisterHandler returns.
  EXPECT_EQ(ThreadsNamed("UserWorkThread"), before);
}

TEST_F(IoEngineRegistrationTest, RefusedModeOneAttachStopsItsWorker) {
  const int before = ThreadsNamed("UserWorkThread");
  RecordingHandler& handler = NewHandler();
  handler.accept = false;
  EXPECT_FALSE(base->RegisterHandler(&handler, 1));
  EXPECT_EQ(handler.detaches, 1);
  // Declining must not leave a worker behind: it has ended by the time the registration reports
  // failure.
  EXPECT_EQ(ThreadsNamed("UserWorkThread"), before);
}

TEST_F(IoEngineRegistrationTest, UnknownModesAreRefused) {
  RecordingHandler& handler = NewHandler();
  // The modes are 0, 1 and 2, and the values on either side are turned down without calling the
  // handler.
  EXPECT_FALSE(base->RegisterHandler(&handler, 3));
  EXPECT_FALSE(base->RegisterHandler(&handler, -1));
  EXPECT_EQ(handler.attaches, 0);
}

TEST_F(IoEngineRegistrationTest, TerminateDetachesInIdOrder) {
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) {
    // The callback is handed its own handler, so one lambda can serve all four and note the id
    // that each was given.
    NewHandler().onDetach = [&order](RecordingHandler* self) { order.push_back(self->id); };
  }
  // The handler with the highest id is registered first, so detaching in registration order would
  // give 65, 0, 1, 2 and fail the comparison.
  ASSERT_TRUE(base->RegisterUserHandler(handlers_[0].get(), 2, 0));  // id 65
  ASSERT_TRUE(base->RegisterHandler(handlers_[1].get(), 0));         // id 0
  ASSERT_TRUE(base->RegisterHandler(handlers_[2].get(), 2));         // id 1
  ASSERT_TRUE(base->RegisterHandler(handlers_[3].get(), 1));         // id 2
  EXPECT_EQ(base->Terminate(), 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 65}));
  // Slot 0 is already empty, and the call reports that instead of detaching a second time.
  EXPECT_FALSE(base->UnregisterHandler(0));
}

class IoEngineRegistrationDeathTest : public EngineFixture {};

TEST_F(IoEngineRegistrationDeathTest, UnregisteringAUserIdAsSystemHandlerStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // System ids are 0 to 62, so 63 and -1 are the nearest values outside on either side.
  EXPECT_DEATH(base->UnregisterHandler(63), "Check failed: idHandler >= 0 && idHandler < 63");
  EXPECT_DEATH(base->UnregisterHandler(-1), "Check failed: idHandler >= 0 && idHandler < 63");
  // The expected text is a regular expression, so the parentheses and the plus sign in the message
  // have to be escaped.
  EXPECT_DEATH(base->UnregisterUserHandler(3),
               "Check failed: idHandler >= 63 && idHandler < \\(63 \\+ 255\\)");
}

TEST_F(IoEngineRegistrationDeathTest, ModeTwoFromAnotherThreadThanInitStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Mode 2 ties a handler to the main loop, so it has to be registered on the thread that called
  // Init. The handler is made inside the statement because that part runs in the child process.
  EXPECT_DEATH(
      {
        RecordingHandler& handler = NewHandler();
        std::thread t([&] { base->RegisterHandler(&handler, 2); });
        t.join();
      },
      "Check failed: false");
}

// ---- Handler timers ----

class IoEngineTimerTest : public EngineFixture {};

TEST_F(IoEngineTimerTest, RepeatingTimerFiresAboutTenTimesASecondOnTheTimerWorker) {
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 0));
  ASSERT_TRUE(base->SetTimer(1, 100, 0, false, handler.id));
  EXPECT_FALSE(base->SetTimer(1, 50, 0, false, handler.id));  // already running
  std::this_thread::sleep_for(1000ms);
  // Killing takes the event number alone, which is why a number can belong to one running timer at
  // a time.
  ASSERT_TRUE(base->KillTimer(1));
  // A firing already on its way when the timer is killed may still arrive; none starts after.
  std::this_thread::sleep_for(100ms);
  const auto fired = handler.Of("timer");
  // A 100 ms period gives about ten firings in the second. The lower bound allows for a loaded
  // machine and the upper one for a firing that was already under way.
  EXPECT_GE(fired.size(), 6u);
  EXPECT_LE(fired.size(), 12u);
  for (const auto& e : fired) {
    EXPECT_EQ(e.a, 1u);
    EXPECT_EQ(e.b, 0u);
    EXPECT_EQ(e.thread, "MultipleTimer");
  }
  // Longer than two periods, so a timer that had survived the kill would raise the count.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(handler.Count("timer"), fired.size());
  // The first kill freed the event, so a second one finds nothing.
  EXPECT_FALSE(base->KillTimer(1));
}

TEST_F(IoEngineTimerTest, OneShotTimerFiresOnceAndFreesItsEvent) {
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 0));
  ASSERT_TRUE(base->SetTimer(9, 20, 77, true, handler.id));
  ASSERT_TRUE(WaitUntil([&] { return handler.Count("timer") == 1; }));
  // The third argument of SetTimer comes back unchanged as the timer's second value.
  EXPECT_EQ(handler.Of("timer")[0].b, 77u);
  // Five times the period, enough for a timer that wrongly repeated to show itself.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(handler.Count("timer"), 1u);
  // A timer that fired once has already let go of its event number. There is nothing to kill, and
  // the same number can be set again.
  EXPECT_FALSE(base->KillTimer(9));
  EXPECT_TRUE(base->SetTimer(9, 20, 0, true, handler.id));
}

TEST_F(IoEngineTimerTest, TimersReachModeOneAndModeTwoHandlersInTheirContexts) {
  RecordingHandler& worker = NewHandler();
  RecordingHandler& main = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&worker, 1));
  ASSERT_TRUE(base->RegisterHandler(&main, 2));
  ASSERT_TRUE(base->SetTimer(3, 10, 5, true, worker.id));
  ASSERT_TRUE(base->SetTimer(4, 10, 6, true, main.id));
  // The worker's timer arrives without pumping. The one for the main handler stays queued until
  // the loop is run below.
  ASSERT_TRUE(WaitUntil([&] { return worker.Count("timer") == 1; }));
  EXPECT_EQ(worker.Of("timer")[0].thread, "UserWorkThread");
  ASSERT_TRUE(PumpMainUntil([&] { return main.Count("timer") == 1; }));
  EXPECT_EQ(main.Of("timer")[0].threadId, std::this_thread::get_id());
  EXPECT_EQ(main.Of("timer")[0].b, 6u);
}

TEST_F(IoEngineTimerTest, TimerOfAnUnknownHandlerOrALaterHolderOfItsIdReachesNobody) {
  RecordingHandler& first = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&first, 0));
  const int id = first.id;
  ASSERT_TRUE(base->SetTimer(7, 10, 0, false, id));
  // Ids end at 317, so 500 names no handler. The timer is accepted all the same and its firings go
  // nowhere.
  ASSERT_TRUE(base->SetTimer(8, 10, 0, false, 500));
  // Two firings show that the timer repeats, so the silence checked later is not that of one that
  // had finished.
  ASSERT_TRUE(WaitUntil([&] { return first.Count("timer") >= 2; }));
  // Unregistered without killing its timer: the next holder of the id must not get it.
  ASSERT_TRUE(base->UnregisterHandler(static_cast<short>(id)));
  RecordingHandler& second = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&second, 0));
  // The test means something only if the new handler took over the same id, so a different one
  // ends it here.
  ASSERT_EQ(second.id, id);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(second.Count("timer"), 0u);
  // Both kills succeed, which shows that the timers were still running during the quiet 100 ms and
  // that unregistering a handler does not kill its timers.
  EXPECT_TRUE(base->KillTimer(7));
  EXPECT_TRUE(base->KillTimer(8));
}

class IoEngineTimerDeathTest : public EngineFixture {};

TEST_F(IoEngineTimerDeathTest, EventAbove65535StopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(base->SetTimer(65536, 10, 0, false, 0), "Check failed: event >= 0 && event <= 65535");
  // The highest allowed number passes the range check and simply finds no timer.
  EXPECT_FALSE(base->KillTimer(65535));
}

// ---- Posted messages ----

class IoEnginePostTest : public EngineFixture {};

TEST_F(IoEnginePostTest, MessagesFollowTheTargetsMode) {
  RecordingHandler& direct = NewHandler();
  RecordingHandler& worker = NewHandler();
  RecordingHandler& main = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&direct, 0));
  ASSERT_TRUE(base->RegisterHandler(&worker, 1));
  ASSERT_TRUE(base->RegisterHandler(&main, 2));
  // A mode 0 handler has neither a worker nor a loop to queue on, so a message to it is refused
  // instead of being run on the poster's thread.
  EXPECT_FALSE(base->PostMessage(1, 0, 0, static_cast<short>(direct.id)));
  // The highest id is 63 + 254 = 317, so 318 is the first beyond the range.
  EXPECT_FALSE(base->PostMessage(1, 0, 0, 318));
  EXPECT_FALSE(base->PostMessage(1, 0, 0, 40));  // empty slot

  bool posted = false;
  // Posting from a foreign thread shows that the target's mode decides where a message runs, not
  // its sender. `posted` needs no lock because it is read after the join.
  std::thread poster([&] {
    posted = base->PostMessage(1003, 1, 2, static_cast<short>(main.id)) &&
             base->PostMessage(5, 3, 4, static_cast<short>(worker.id));
  });
  poster.join();
  EXPECT_TRUE(posted);
  ASSERT_TRUE(PumpMainUntil([&] { return main.Count("message") == 1; }));
  const auto m = main.Of("message")[0];
  EXPECT_EQ(m.a, 1003u);
  EXPECT_EQ(m.b, 1u);
  EXPECT_EQ(m.c, 2u);
  EXPECT_EQ(m.threadId, std::this_thread::get_id());
  ASSERT_TRUE(WaitUntil([&] { return worker.Count("message") == 1; }));
  EXPECT_EQ(worker.Of("message")[0].thread, "UserWorkThread");
  EXPECT_EQ(direct.Count("message"), 0u);
}

TEST_F(IoEnginePostTest, MessagesFromOneThreadArriveInPostingOrder) {
  RecordingHandler& main = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&main, 2));
  // All 20 are queued before the loop is first run, so the order seen is that of the queue.
  for (unsigned i = 0; i < 20; ++i) ASSERT_TRUE(base->PostMessage(i, 0, 0, static_cast<short>(main.id)));
  ASSERT_TRUE(PumpMainUntil([&] { return main.Count("message") == 20; }));
  const auto got = main.Of("message");
  for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(got[i].a, i);
}

TEST_F(IoEnginePostTest, ModeOneHandlerPostingToItselfReceivesOnItsWorker) {
  RecordingHandler& worker = NewHandler();
  std::atomic<bool> posted{false};
  worker.onTimer = [&](unsigned) {
    // Runs on the worker itself. The message has to wait until this callback returns, so `posted`
    // is already set when the test sees the message arrive.
    posted = base->PostMessage(77, 0, 0, static_cast<short>(worker.id));
  };
  ASSERT_TRUE(base->RegisterHandler(&worker, 1));
  ASSERT_TRUE(base->SetTimer(2, 10, 0, true, worker.id));
  ASSERT_TRUE(WaitUntil([&] { return worker.Count("message") == 1; }));
  EXPECT_TRUE(posted.load());
  EXPECT_EQ(worker.Of("message")[0].a, 77u);
  EXPECT_EQ(worker.Of("message")[0].thread, "UserWorkThread");
}

std::atomic<int> g_released{0};
// Takes the message's own arguments, and lparam carries the string's address as an integer. It is
// handed over as a plain function and cannot capture, which is why the counter is global.
void CountRelease(unsigned, uint64_t, uint64_t lparam) {
  delete reinterpret_cast<std::string*>(lparam);
  g_released.fetch_add(1);
}

TEST_F(IoEnginePostTest, MessageDroppedBeforeDeliveryReleasesWhatItOwns) {
  g_released = 0;
  RecordingHandler& main = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&main, 2));
  auto* text = new std::string("owned text");
  // Once the post succeeds, the string belongs to the message. Either the target handles it or the
  // release function frees it, so the test must not delete it.
  ASSERT_TRUE(base->PostMessage(1003, 0, reinterpret_cast<uint64_t>(text),
                                static_cast<short>(main.id), &CountRelease));
  // Unregistered before the loop has run, so the message is still queued when its target goes
  // away.
  ASSERT_TRUE(base->UnregisterHandler(static_cast<short>(main.id)));
  platform::MainLoop::shared().runFor(50ms);
  EXPECT_EQ(main.Count("message"), 0u);
  // Exactly one release: zero would mean a leaked string and two a double delete.
  EXPECT_EQ(g_released.load(), 1);
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

using testing::EngineFixture;

// ---- Pass-throughs of the shared data ----

class IoEngineSharedTest : public EngineFixture {};

TEST_F(IoEngineSharedTest, LocalIpCopiesTheFirstAddressWithinTheBuffer) {
  struct Case {
    int length;
    int result;
    std::string copied;
  };
  for (const Case& c : {Case{64, 0, std::string("127.0.0.2") + '\0'}, Case{4, 0, "127."},
                        Case{0, -1, ""}}) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(base->GetLocalIP(buffer, c.length), c.result) << c.length;
    EXPECT_EQ(std::string(buffer, c.copied.size()), c.copied);
    // The buffer was filled with 'x', so the first byte after the copied part shows any write past
    // it.
    EXPECT_EQ(buffer[c.copied.size()], 'x');
  }
  char text[16];
  EXPECT_EQ(base->GetNetworkString(text, sizeof(text)), -1);
  EXPECT_EQ(base->GetNetworkStatus(), kIoNetOther);
}

TEST_F(IoEngineSharedTest, ProxySettingsRouteNewSessionsThroughTheProxyTransport) {
  IoEProxySettings proxy;
  proxy.kind = 5;
  base->SetProxy(&proxy);
  EXPECT_EQ(Udp(1), nullptr);  // the proxy transport offers no sessions yet
  // Passing null clears the proxy settings, and new sessions come from the ordinary transport
  // again.
  base->SetProxy(nullptr);
  IoSession* s = Udp(1);
  ASSERT_NE(s, nullptr);
  base->CloseSession(s);
}

TEST_F(IoEngineSharedTest, GetSessionFindsALiveSessionByIdOnly) {
  IoSession* s = Udp(4);
  ASSERT_NE(s, nullptr);
  // Saved first, because the session must not be used after it is closed.
  const unsigned id = s->GetId();
  IoSession* found = base->GetSession(id);
  EXPECT_EQ(found, s);
  // GetSession hands out a hold on the session that has to be given back; here that is done before
  // the session is closed.
  base->ReleaseSession(found);
  base->CloseSession(s);
  EXPECT_EQ(base->GetSession(id), nullptr);
}

class DownInterfaceSource : public IoEInterfaceSource {
 public:
  // An empty list stands for a machine without any interface, which the engine reports as not
  // reachable.
  std::vector<IoEInterfaceInfo> Read() override { return {}; }
};

TEST(IoEngineStartTest, NoSessionsWhileTheNetworkIsUnreachable) {
  IoEngine* engine = IoEngine::Create();
  // Installed before Init so that the first network status is already taken from this source.
  IoEngineImpl::From(engine)->SetInterfaceSource(std::make_unique<DownInterfaceSource>(), false);
  IoEBase* base = IoEBase::GetInterface(engine);
  IoESelectModel* select = IoESelectModel::GetInterface(engine);
  ASSERT_TRUE(base->Init(true));
  EXPECT_EQ(base->GetNetworkStatus(), kIoNetNotReachable);
  // Init has succeeded here, so the refusal comes from the network status and not from a missing
  // start.
  EXPECT_EQ(select->CreateIoSession("", 0, 1, static_cast<unsigned char>(0), SOCK_DGRAM, 0),
            nullptr);
  char ip[32];
  EXPECT_EQ(base->GetLocalIP(ip, sizeof(ip)), -1);
  select->Release();
  base->Release();
  EXPECT_TRUE(IoEngine::Delete(engine));  // the last release terminates
}

TEST(IoEngineStartTest, WithoutTheMainThreadInvokerModeTwoIsRefused) {
  IoEngine* engine = IoEngine::Create();
  IoEngineImpl::From(engine)->SetInterfaceSource(std::make_unique<testing::WiredInterfaceSource>(),
                                                 false);
  IoEBase* base = IoEBase::GetInterface(engine);
  // The argument decides whether the engine may deliver to the main thread, and mode 2 cannot work
  // without that.
  ASSERT_TRUE(base->Init(false));
  testing::RecordingHandler handler;
  EXPECT_FALSE(base->RegisterHandler(&handler, 2));
  // The same handler is accepted in mode 0, so the refusal before it left no registration behind.
  EXPECT_TRUE(base->RegisterHandler(&handler, 0));
  base->Terminate();
  base->Release();
  EXPECT_TRUE(IoEngine::Delete(engine));
}

}  // namespace
}  // namespace duv
