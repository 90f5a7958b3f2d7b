/*
 * Exercises session ids, the slot table, timers, delayed sends, connects by name, receive
 * reassembly and properties through a FakeManager on top of a FakeShared. The test drives time and
 * threads itself: the wheel moves only in Advance, which passes due timers to the managers'
 * OnTimer, and a posted name lookup waits until dnsWorker.RunAll. Outcomes are read back from
 * mgr.sent, mgr.connects, shared.core.pdus and the events in shared.sink. Sessions tracked by the
 * fixture are closed in TearDown, so a test that closes one itself has to Forget it first.
 */
#include "engine/io/io_session_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/io/io_fake_manager.h"
#include "tests/engine/io/io_test_fakes.h"

namespace duv {
namespace {

using testing::FakeManager;
using testing::FakeShared;

// mgr keeps working on shared, so shared is declared first: it is built before mgr and destroyed
// after it. TearDown runs before either goes away.
class SessionManagerTest : public ::testing::Test {
 protected:
  IoSession* Udp(int handler = 5) { return Track(mgr.Create(kIoST_UDP, handler)); }
  IoSession* Tcp(int handler = 5, uint64_t settings = 0) {
    return Track(mgr.Create(kIoST_TCP, handler, settings));
  }
  // A null from a failed Create is passed back but not stored, so TearDown never closes a null
  // session.
  IoSession* Track(IoSession* s) {
    if (s) owned.push_back(s);
    return s;
  }
  void TearDown() override {
    for (IoSession* s : owned) shared.CloseSession(s);
  }
  // Drops only the fixture's pointer and leaves the session open; without it TearDown would close
  // a session that is already gone.
  void Forget(IoSession* s) { std::erase(owned, s); }

  FakeShared shared;
  FakeManager mgr{&shared};
  std::vector<IoSession*> owned;
};

TEST(SessionIdTest, PacksAndUnpacksEveryField) {
  struct Case {
    uint32_t handler, mgr, type, index, expected;
  };
  // The handler sits from bit 26 up, the manager type from bit 23, the session type from bit 20
  // and the index in the low 20 bits. In the third case every field is at its maximum except the
  // manager type: 5 is binary 101, so the one clear bit of the id is 2u << 23.
  const Case cases[] = {
      {5, 1, 1, 7, (5u << 26) | (1u << 23) | (1u << 20) | 7u},
      {0, 0, 0, 0, 0},
      {63, 5, 7, 0xFFFFF, 0xFFFFFFFFu & ~(2u << 23)},
      {62, 2, 3, 1023, (62u << 26) | (2u << 23) | (3u << 20) | 1023u},
  };
  for (const Case& c : cases) {
    const uint32_t id = MakeIoSessionId(c.handler, c.mgr, c.type, c.index);
    EXPECT_EQ(id, c.expected);
    EXPECT_EQ(GETIOSESSIONHANDLER(id), c.handler);
    EXPECT_EQ(GETIOSESSIONMGRTYPE(id), c.mgr);
    EXPECT_EQ(GETIOSESSIONTYPE(id), c.type);
    EXPECT_EQ(GETIOSESSIONINDEX(id), c.index);
  }
}

TEST_F(SessionManagerTest, UdpSessionOfHandler5InSlot7HasDocumentedId) {
  // The search for a free slot starts after the cursor, so 6 makes the next session take slot 7
  // and its id predictable.
  mgr.table().SetCursorForTest(6);
  IoSession* s = Udp(5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetId(), (5u << 26) | (1u << 23) | (1u << 20) | 7u);
  EXPECT_EQ(s->GetType(), kIoST_UDP);
  EXPECT_EQ(s->RefCount(), 2);  // the table's and the creator's
}

TEST_F(SessionManagerTest, InvalidIdIsRefusedEverywhere) {
  // One live session is in the table, so the refusals below can't be explained by an empty
  // manager.
  IoSession* s = Udp();
  (void)s;
  char text[64];
  unsigned short port = 0;
  int n = 0;
  EXPECT_EQ(mgr.GetSessionById(IO_INVALID_VALUE), nullptr);
  EXPECT_EQ(shared.GetSession(IO_INVALID_VALUE), nullptr);
  EXPECT_FALSE(mgr.SetSessionTimer(IO_INVALID_VALUE, kIoTimerUserFirst, 10, 0, true));
  EXPECT_FALSE(mgr.KillSessionTimer(IO_INVALID_VALUE, kIoTimerUserFirst));
  EXPECT_FALSE(mgr.LockedGetLocalName(IO_INVALID_VALUE, text, sizeof(text), &port));
  EXPECT_FALSE(mgr.LockedGetBufferSize(IO_INVALID_VALUE, true, &n));
  EXPECT_FALSE(mgr.DeliverReceive(IO_INVALID_VALUE, true, nullptr, 0, 1));
  EXPECT_FALSE(mgr.StartMonitorSession(IO_INVALID_VALUE));
  // False means the timer is not claimed, so the dispatcher would offer it to the next manager.
  EXPECT_FALSE(mgr.OnTimer(MakeIoTimerId(IO_INVALID_VALUE, kIoTimerUnrecv), 0));
  EXPECT_FALSE(mgr.ConnectByName(IO_INVALID_VALUE, "example.invalid", 80, 0));
  // ConnectByName has to refuse the id before it posts a lookup, not when the lookup ends.
  EXPECT_EQ(shared.dnsWorker.Pending(), 0u);
}

TEST(ArrayListTest, SlotSearchWrapsAndReportsFull) {
  ArrayList<int> t;
  t.Init(4);
  // With the cursor at 1 and slots 1 to 3 of 4 taken, the search has to run past the end and wrap
  // to find slot 0.
  t.SetCursorForTest(1);
  for (int i : {1, 2, 3}) t.Add(i) = i;
  EXPECT_EQ(t.NextFreeIndex(), 0);
  t.Add(0) = 0;
  EXPECT_EQ(t.NextFreeIndex(), -1);
  t.Remove(2);
  EXPECT_EQ(t.NextFreeIndex(), 2);
  // The list keeps the order of insertion, not of slots: 1, 2, 3, 0 were added, and removing 2
  // closes the gap.
  EXPECT_EQ(t.list(), (std::vector<int>{1, 3, 0}));
}

TEST(ArrayListDeathTest, IndexOutsideCapacityStopsTheProcess) {
  ArrayList<int> t;
  t.Init(4);
  // Valid indexes are 0 to 3, so 4 is the first one outside. The statement runs in a child
  // process, and the pattern is matched against what that child prints to stderr.
  EXPECT_DEATH(t.Add(4), "index >= 0 && index < capacity_");
}

TEST(SessionManagerFullTest, FullTableCreatesNoSession) {
  FakeShared shared;
  // The last argument gives the table two slots, which a and b fill.
  FakeManager mgr(&shared, 1, 2);
  IoSession* a = mgr.Create(kIoST_UDP);
  IoSession* b = mgr.Create(kIoST_UDP);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mgr.AllocSessionId(5, kIoST_UDP), IO_INVALID_VALUE);
  EXPECT_EQ(mgr.Create(kIoST_UDP), nullptr);
  // No fixture owns these two sessions, so they are closed by hand while the manager still exists.
  shared.CloseSession(a);
  shared.CloseSession(b);
}

TEST_F(SessionManagerTest, DelayedSendOwnsACopyAndArrivesAfterTheDelay) {
  IoSession* s = Udp();
  ASSERT_TRUE(s->Listen(10));
  char bytes[] = "first";
  // The last argument is the delay in ms. The send returns true at once, though nothing reaches
  // mgr.sent until the wheel has moved 50 ms.
  ASSERT_TRUE(s->Send(1, bytes, 5, 0, 50));
  std::memcpy(bytes, "XXXXX", 5);  // the caller reuses its bytes at once
  shared.wheel.Advance(49);
  EXPECT_TRUE(mgr.sent.empty());
  shared.wheel.Advance(1);
  ASSERT_EQ(mgr.sent.size(), 1u);
  EXPECT_EQ(mgr.sent[0].bytes, "first");
  // The deferred send goes out with delay 0; passing the original 50 on would queue it again
  // instead of sending it.
  EXPECT_EQ(mgr.sent[0].delay, 0);
}

TEST_F(SessionManagerTest, DelayedSendToOwnsACopyOfBytesAndDestination) {
  IoSession* s = Udp();
  char bytes[] = "abc";
  sockaddr_storage dest{};
  dest.ss_family = AF_INET;
  ASSERT_TRUE(s->SendToEx(&dest, bytes, 3, 20));
  bytes[0] = 'Z';
  // Both the payload and the address are changed after the call, so the checks below pass only if
  // the session copied both.
  dest.ss_family = AF_UNSPEC;
  shared.wheel.Advance(19);
  EXPECT_TRUE(mgr.sent.empty());
  shared.wheel.Advance(1);
  ASSERT_EQ(mgr.sent.size(), 1u);
  EXPECT_EQ(mgr.sent[0].bytes, "abc");
  EXPECT_EQ(mgr.sentFamilies, std::vector<int>{AF_INET});
}

TEST_F(SessionManagerTest, FramedSendWrapsEightBytesOfHeadRoomWithoutCopy) {
  IoSession* plain = Udp();
  IoSession* framed = Track(mgr.Create(kIoST_UDP, 5, 1));
  ASSERT_EQ(framed->GetFraming(), 1);
  // A framed sender passes the start of a buffer whose first 8 bytes are room for the header. The
  // size argument counts the payload alone, so a send of 8 needs 16 bytes here.
  unsigned char bytes[16] = {};
  EXPECT_TRUE(plain->Send(bytes, 8));
  EXPECT_TRUE(framed->Send(bytes, 8));
  ASSERT_EQ(mgr.sent.size(), 1u);
  EXPECT_EQ(mgr.sent[0].bytes.size(), 8u);
  ASSERT_EQ(shared.core.pdus.size(), 1u);
  // The same pointer comes out as went in, which proves the frame is built in place; the size is 8
  // of head room plus 8 of payload.
  EXPECT_EQ(shared.core.pdus[0].data, bytes);
  EXPECT_EQ(shared.core.pdus[0].size, 16);
}

// One connect attempt with what it should leave behind: lookups posted, addresses handed to the
// transport, errors reported to the sink and the final state.
struct ConnectCase {
  const char* name;
  const char* host;
  bool resolvable;
  int expectedDnsJobs;
  std::vector<std::string> expectedConnects;
  std::vector<int> expectedConnectErrors;
  uint32_t expectedState;
};

class ConnectByNameTest : public SessionManagerTest,
                          public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectByNameTest, ResolvesOnlyHostNames) {
  const ConnectCase& c = GetParam();
  shared.hosts["box.test"] = "127.0.0.1";
  IoSession* s = Tcp();
  ASSERT_TRUE(s->Connect(c.host, 80, 5000, 0));
  // Counted before RunAll, since running the jobs empties the queue. A literal address must post
  // none.
  EXPECT_EQ(static_cast<int>(shared.dnsWorker.Pending()), c.expectedDnsJobs);
  shared.dnsWorker.RunAll();
  EXPECT_EQ(mgr.connects, c.expectedConnects);
  std::vector<int> errors;
  for (auto& e : shared.sink.Of("connect")) errors.push_back(e.error);
  EXPECT_EQ(errors, c.expectedConnectErrors);
  EXPECT_EQ(mgr.State(s), c.expectedState);
  // Holds for both paths: a literal address never needs the resolve timer, and a finished lookup
  // must have removed it, or it would later report a timeout for a settled connect.
  EXPECT_FALSE(shared.wheel.IsSet(MakeIoTimerId(s->GetId(), kIoTimerResolve)));
}

// A failed lookup is reported once as connect error -1, never reaches the transport and leaves the
// session closed. The last argument turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ConnectByNameTest,
    ::testing::Values(
        ConnectCase{"LiteralIPv4", "127.0.0.1", true, 0, {"127.0.0.1"}, {}, kIoSS_CONNECTING},
        ConnectCase{"LiteralIPv6", "::1", true, 0, {"::1"}, {}, kIoSS_CONNECTING},
        ConnectCase{"Resolvable", "box.test", true, 1, {"127.0.0.1"}, {}, kIoSS_CONNECTING},
        ConnectCase{"Unresolvable", "nowhere.test", false, 1, {}, {-1}, kIoSS_CLOSED}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionManagerTest, NameResolutionSlowerThan20sReports65AndDropsTheLateResult) {
  shared.hosts["box.test"] = "127.0.0.1";
  IoSession* s = Tcp();
  ASSERT_TRUE(s->Connect("box.test", 80, 0, 0));
  EXPECT_FALSE(s->Connect("box.test", 80, 0, 0));  // already connecting
  // The lookup stays queued all this time, which plays a resolver that is too slow; at 20000 ms
  // the resolve timer reports error 65.
  shared.wheel.Advance(20000);
  ASSERT_EQ(shared.sink.Of("connect").size(), 1u);
  EXPECT_EQ(shared.sink.Of("connect")[0].error, 65);
  // The lookup now succeeds, but the connect has already been reported as failed, so its result
  // must cause neither a connect nor a second event.
  shared.dnsWorker.RunAll();
  EXPECT_TRUE(mgr.connects.empty());
  EXPECT_EQ(shared.sink.Of("connect").size(), 1u);
}

TEST_F(SessionManagerTest, ConnectWhileUnreachableFailsAndSetsNoTimer) {
  shared.status = kIoNetNotReachable;
  IoSession* s = Tcp();
  EXPECT_FALSE(s->Connect("127.0.0.1", 80, 0, 0));
  // The delayed form has to fail at the call as well, not when its timer would have fired.
  EXPECT_FALSE(s->Connect("127.0.0.1", 80, 0, 100));
  EXPECT_EQ(shared.wheel.Count(), 0u);
}

TEST_F(SessionManagerTest, DelayedConnectRunsWhenItsTimerFires) {
  IoSession* s = Tcp();
  ASSERT_TRUE(s->Connect("127.0.0.1", 80, 0, 100));
  shared.wheel.Advance(99);
  EXPECT_TRUE(mgr.connects.empty());
  shared.wheel.Advance(1);
  EXPECT_EQ(mgr.connects, std::vector<std::string>{"127.0.0.1"});
}

// A connecting session hears of the change through Connect and an established one through Error,
// both with -2; a closed one hears nothing.
TEST_F(SessionManagerTest, NetworkChangeReportsMinus2OncePerLiveSession) {
  IoSession* connecting = Tcp();
  IoSession* established = Udp();
  IoSession* closed = Udp();
  mgr.SetState(connecting, kIoSS_CONNECTING);
  mgr.SetState(established, kIoSS_ESTABLISHED);
  // A second manager shows that the sweep covers the sessions of every registered manager, not
  // just the fixture's.
  FakeManager other(&shared, 2);
  IoSession* otherLive = other.Create(kIoST_UDP);
  other.SetState(otherLive, kIoSS_ESTABLISHED);

  for (IoESessionManager* m : shared.managers) m->CheckSessions(2);
  // The first pass has closed the sessions, so this one must add no event.
  for (IoESessionManager* m : shared.managers) m->CheckSessions(3);

  auto connects = shared.sink.Of("connect");
  auto errors = shared.sink.Of("error");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].idSession, connecting->GetId());
  EXPECT_EQ(connects[0].error, -2);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].idSession, established->GetId());
  EXPECT_EQ(errors[1].idSession, otherLive->GetId());
  for (auto& e : errors) EXPECT_EQ(e.error, -2);
  for (IoSession* s : {connecting, established, closed}) EXPECT_EQ(mgr.State(s), kIoSS_CLOSED);
  shared.CloseSession(otherLive);
  // other dies with this body, while TearDown still walks shared.managers, so its pointer must be
  // taken out here.
  std::erase(shared.managers, &other);
}

TEST_F(SessionManagerTest, UnreceivedDataWatchdogFiresOnce1000msAfterLastReceive) {
  IoSession* s = Tcp();
  mgr.SetState(s, kIoSS_ESTABLISHED);
  // Asks for 1000 bytes while only six arrive, so no receive completes and only the watchdog is at
  // work.
  ASSERT_TRUE(s->PostReceive(1000));
  ASSERT_TRUE(s->SetUnrecvTimer(1000));
  const unsigned char byte = 1;
  // Six receives 500 ms apart span 3000 ms, three times the period. The watchdog stays quiet only
  // if each arriving byte pushes its expiry back.
  for (int i = 0; i < 6; ++i) {
    shared.wheel.Advance(500);
    ASSERT_TRUE(mgr.DeliverReceive(s->GetId(), true, &byte, 1, 1));
  }
  EXPECT_TRUE(shared.sink.Of("unrecv").empty());
  const int64_t lastReceive = shared.wheel.now;
  shared.wheel.Advance(999);
  EXPECT_TRUE(shared.sink.Of("unrecv").empty());
  shared.wheel.Advance(1);
  EXPECT_EQ(shared.sink.Of("unrecv").size(), 1u);
  EXPECT_EQ(shared.wheel.now - lastReceive, 1000);
  // Further silence brings no second event, unlike the unsent-data tick below.
  shared.wheel.Advance(5000);
  EXPECT_EQ(shared.sink.Of("unrecv").size(), 1u);
}

TEST_F(SessionManagerTest, UnsentDataTickRepeatsEveryPeriodOfSilence) {
  IoSession* s = Udp();
  ASSERT_TRUE(s->SetUnsendTimer(300));
  // 900 ms at a period of 300 gives ticks at 300, 600 and 900.
  shared.wheel.Advance(900);
  EXPECT_EQ(shared.sink.Of("unsend").size(), 3u);
  ASSERT_TRUE(s->KillUnsendTimer());
  shared.wheel.Advance(900);
  EXPECT_EQ(shared.sink.Of("unsend").size(), 3u);
}

TEST_F(SessionManagerTest, UserTimersReachTheSinkWithTheirUserData) {
  IoSession* s = Udp();
  ASSERT_TRUE(s->SetTimer(0x10005, 100, 42, true));
  // A second set under the same id is refused and leaves the first timer with its user data, 42,
  // in place.
  EXPECT_FALSE(s->SetTimer(0x10005, 100, 43, true));  // set already
  shared.wheel.Advance(100);
  auto timers = shared.sink.Of("timer");
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].timerId, 0x10005u);
  EXPECT_EQ(timers[0].userData, 42u);
}

TEST_F(SessionManagerTest, DestroyingASessionKillsEveryOneOfItsTimers) {
  shared.hosts["box.test"] = "127.0.0.1";
  IoSession* s = Tcp();
  char bytes[] = "x";
  ASSERT_TRUE(s->SetTimer(kIoTimerUserFirst, 100, 0, false));
  ASSERT_TRUE(s->SetTimer(kIoTimerUserLast, 100, 0, true));
  ASSERT_TRUE(s->SetUnrecvTimer(100));
  ASSERT_TRUE(s->SetUnsendTimer(100));
  ASSERT_TRUE(s->Send(1, bytes, 1, 0, 100));
  ASSERT_TRUE(s->SendToEx(nullptr, bytes, 1, 100));
  ASSERT_TRUE(s->Connect("box.test", 80, 0, 100));
  // Two user timers, the two silence timers, the delayed Send, the delayed SendToEx and the
  // delayed Connect make 7. The lookup has not begun, so no resolve timer is among them.
  EXPECT_EQ(shared.wheel.Count(), 7u);
  Forget(s);
  ASSERT_TRUE(shared.CloseSession(s));
  EXPECT_EQ(shared.wheel.Count(), 0u);
  // Runs well past every delay of 100 ms, so any timer left behind would show up as an event or a
  // send.
  shared.wheel.Advance(1000);
  EXPECT_TRUE(shared.sink.Events().empty());
  EXPECT_TRUE(mgr.sent.empty());
}

TEST_F(SessionManagerTest, LateTimerNeverActsOnANewSessionWithTheSameId) {
  mgr.table().SetCursorForTest(9);
  IoSession* old = Udp();
  const uint32_t id = old->GetId();
  ASSERT_TRUE(old->SetTimer(0x10001, 100, 7, true));
  Forget(old);
  shared.CloseSession(old);
  // Putting the cursor back makes the new session reuse the slot, and with the same handler and
  // type also the id.
  mgr.table().SetCursorForTest(9);
  IoSession* fresh = Udp();
  ASSERT_EQ(fresh->GetId(), id);
  // The wheel had already handed the old expiry to its worker.
  EXPECT_TRUE(mgr.OnTimer(MakeIoTimerId(id, 0x10001), 7));
  // The manager claims the timer because the id is one of its own, yet drops it, as the new
  // session never set that timer.
  EXPECT_TRUE(shared.sink.Of("timer").empty());
}

// A session's end removes its properties below 65536; those from 65536 up stay in the
// process-wide map, where a later session with the same id finds them. The test takes its
// own out again, so that no later test (or repetition) meets it.
TEST_F(SessionManagerTest, DestroyOfAFreshSessionDeletesItAtOnceAndKeepsPropertiesFrom65536) {
  // The counter is global and other tests destroy sessions too, so it is reset first.
  testing::g_destroyedSessions = 0;
  mgr.table().SetCursorForTest(6);
  // Created without Udp(), so the fixture does not track it and TearDown won't close it again.
  IoSession* s = mgr.Create(kIoST_UDP);
  int value = 0;
  ASSERT_TRUE(s->AddProperty(65535, &value));
  ASSERT_TRUE(s->AddProperty(65536, &value));
  const uint32_t id = s->GetId();
  EXPECT_TRUE(shared.CloseSession(s));
  EXPECT_EQ(testing::g_destroyedSessions, 1);
  EXPECT_EQ(mgr.GetSessionById(id), nullptr);

  mgr.table().SetCursorForTest(6);
  IoSession* same = Udp();
  ASSERT_EQ(same->GetId(), id);
  EXPECT_FALSE(same->HasProperty(65535));
  void* out = nullptr;
  EXPECT_TRUE(same->RemoveProperty(65536, &out));
  EXPECT_EQ(out, &value);
}

struct ReceiveCase {
  const char* name;
  int wanted;
  std::vector<std::string> chunks;
  int consume;  // per callback; -1 takes all
  std::vector<std::string> expectedDeliveries;
};

class DeliverReceiveTest : public SessionManagerTest,
                           public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(DeliverReceiveTest, ReassemblesUntilTheWantedLength) {
  const ReceiveCase& c = GetParam();
  IoSession* s = Tcp();
  mgr.SetState(s, kIoSS_ESTABLISHED);
  // With a negative consume the hook takes everything and posts nothing more. Otherwise it posts
  // the next receive from inside the callback, which is what lets the bytes it left be delivered
  // again.
  shared.sink.SetOnReceive([&](IoSession* session, const std::string& bytes) {
    if (c.consume < 0) return static_cast<int>(bytes.size());
    session->PostReceive(c.wanted);
    return c.consume;
  });
  ASSERT_TRUE(s->PostReceive(c.wanted));
  for (const std::string& chunk : c.chunks)
    mgr.DeliverReceive(s->GetId(), true, reinterpret_cast<const unsigned char*>(chunk.data()),
                       static_cast<int>(chunk.size()), 1);
  std::vector<std::string> got;
  for (auto& e : shared.sink.Of("receive")) got.push_back(e.bytes);
  EXPECT_EQ(got, c.expectedDeliveries);
}

// The wanted length is a minimum, not a cap: 3 wanted and 6 arrived hands over all 6. In the last
// case 2 are wanted and taken each time, so "abcdef" leaves "cdef", then "ef", then nothing,
// giving three deliveries from one chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeliverReceiveTest,
    ::testing::Values(
        ReceiveCase{"JoinsChunks", 10, {"abcd", "efgh", "ij"}, -1, {"abcdefghij"}},
        ReceiveCase{"ExactChunk", 4, {"wxyz"}, -1, {"wxyz"}},
        ReceiveCase{"LongerChunkHandsAll", 3, {"abcdef"}, -1, {"abcdef"}},
        ReceiveCase{"PartialConsumeRedelivers", 2, {"abcdef"}, 2, {"abcdef", "cdef", "ef"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionManagerTest, PropertiesKeepFirstValueAndOutliveOnlyAbove65535) {
  IoSession* s = Udp();
  int a = 1, b = 2;
  void* out = nullptr;
  EXPECT_TRUE(s->AddProperty(3, &a));
  EXPECT_FALSE(s->AddProperty(3, &b));
  ASSERT_TRUE(s->GetProperty(3, &out));
  EXPECT_EQ(out, &a);
  EXPECT_FALSE(s->ReplaceProperty(4, &b, &out));
  EXPECT_TRUE(s->ReplaceProperty(3, &b, &out));
  EXPECT_EQ(out, &a);
  EXPECT_TRUE(s->AddProperty(65535, &a));
  EXPECT_TRUE(s->AddProperty(65536, &a));
  EXPECT_TRUE(s->RemoveAllProperties());
  EXPECT_FALSE(s->HasProperty(3));
  EXPECT_FALSE(s->HasProperty(65535));
  EXPECT_TRUE(s->HasProperty(65536));
  // This property survives the session, so the test removes it itself before the session closes.
  EXPECT_TRUE(s->RemoveProperty(65536, &out));
}

TEST_F(SessionManagerTest, QueryKindAnswersBySessionClass) {
  IoSession* udp = Udp();
  IoSession* tcp = Tcp();
  struct Case {
    int kind;
    bool udp, tcp;
  };
  for (const Case& c : {Case{0, true, true}, Case{1, true, true}, Case{2, true, true},
                        Case{8, false, true}, Case{9, true, false}, Case{10, false, true},
                        Case{3, false, false}}) {
    EXPECT_EQ(udp->QueryKind(c.kind) != nullptr, c.udp) << c.kind;
    EXPECT_EQ(tcp->QueryKind(c.kind) != nullptr, c.tcp) << c.kind;
  }
  // The receive buffer is a base of the TCP session and may lie at another address than its
  // IoSession part. The casts go down to the full type and up again, so that the compiler adjusts
  // the pointer.
  EXPECT_EQ(tcp->QueryKind(10), static_cast<IoReceiveBuffer*>(static_cast<IoETcpSession*>(
                                    static_cast<IoESessionImpl*>(tcp))));
}

TEST(CopyIoTextTest, AlwaysTerminatesAndReportsTruncation) {
  struct Case {
    const char* text;
    int room;
    bool whole;
    std::string expected;
  };
  // The text has 9 characters and needs 10 with its terminator: room 10 holds it whole, while room
  // 9 keeps 8 characters, "127.0.0.", and returns false.
  for (const Case& c : {Case{"127.0.0.1", 16, true, "127.0.0.1"},
                        Case{"127.0.0.1", 10, true, "127.0.0.1"},
                        Case{"127.0.0.1", 9, false, "127.0.0."}, Case{"", 1, true, ""}}) {
    char out[32];
    // The filler makes a missing terminator visible, since a zero that happened to be in the
    // buffer would hide it.
    std::memset(out, 'Z', sizeof(out));
    EXPECT_EQ(CopyIoText(c.text, out, c.room), c.whole) << c.room;
    EXPECT_EQ(std::string(out), c.expected);
  }
}

}  // namespace
}  // namespace duv
