/*
 * Checks which handler an engine event reaches, on which thread, and how stream bytes are cut into
 * deliveries. A session owned by id 63 belongs to the user handlers as a group, while a lower id
 * names one system handler. Tests feed sessions from PlainTcpClient or raise an event directly on
 * core()->sink(), then compare what each RecordingHandler noted. Stream data needs a PostReceive
 * on the accepted session before it is delivered. Sessions put in `sessions_` are closed before
 * the fixture's teardown.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/io/io_base_impl.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "platform/runloop/main_loop.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::EngineFixture;
using testing::LocalPortOf;
using testing::PlainUdpSocket;
using testing::RecordingHandler;
using testing::WaitUntil;

using namespace std::chrono_literals;

// A plain blocking TCP client on loopback.
struct PlainTcpClient {
  explicit PlainTcpClient(uint16_t port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // Success means that the kernel queued the connection. The engine's accept may still be to
    // come, so tests wait for that event separately.
    connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~PlainTcpClient() { close(fd); }
  void Send(const std::string& bytes) const {
    size_t off = 0;
    while (off < bytes.size()) {
      // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
      // test process. The loop covers partial sends.
      const ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  int fd;
  bool connected = false;
};

// A unit head: command, cmdlen, flags, first and second head byte.
std::string UnitHead(uint16_t command, uint16_t cmdlen, uint16_t flags, uint8_t first,
                     uint8_t second) {
  // Eight bytes in all: three 16-bit fields in host byte order at offsets 0, 2 and 4, then the two
  // head bytes at 6 and 7.
  std::string head(8, '\0');
  std::memcpy(&head[0], &command, 2);
  std::memcpy(&head[2], &cmdlen, 2);
  std::memcpy(&head[4], &flags, 2);
  head[6] = static_cast<char>(first);
  head[7] = static_cast<char>(second);
  return head;
}

class IoEngineRoutingTest : public EngineFixture {
 protected:
  void TearDown() override {
    for (IoSession* s : sessions_) base->CloseSession(s);
    EngineFixture::TearDown();
  }
  // A listening stream session owned by `owner` (63: the user handlers).
  IoSession* Listener(int owner, unsigned char framing) {
    IoSession* s = Select()->CreateIoSession("127.0.0.1", 0, owner, framing, SOCK_STREAM, 0);
    if (s && s->Listen(5)) sessions_.push_back(s);
    return s;
  }
  // Waits for the accept on `h` and keeps the accepted session for closing.
  IoSession* Accepted(RecordingHandler& h, bool pumpMain = false) {
    const auto seen = [&] { return h.Count("accept") >= 1; };
    // A mode 2 handler gets its accept on the main loop, which runs on this thread. Waiting
    // without pumping would block the very loop that has to deliver the event.
    const bool ok = pumpMain ? platform::MainLoop::shared().runUntil(seen, duvtest::kHangDeadline) : WaitUntil(seen);
    if (!ok) return nullptr;
    IoSession* s = h.Of("accept")[0].session;
    sessions_.push_back(s);
    return s;
  }
  IoEBaseImpl* core() { return IoEngineImpl::From(engine); }

  std::vector<IoSession*> sessions_;
};

TEST_F(IoEngineRoutingTest, AcceptOfAUserSessionReachesEveryUserHandlerInRegistrationOrder) {
  RecordingHandler& a = NewHandler();
  RecordingHandler& b = NewHandler();
  RecordingHandler& system = NewHandler();
  // The higher index is registered first, so registration order and index order differ and the
  // test can tell them apart.
  ASSERT_TRUE(base->RegisterUserHandler(&b, 9, 0));
  ASSERT_TRUE(base->RegisterUserHandler(&a, 2, 0));
  ASSERT_TRUE(base->RegisterHandler(&system, 0));
  IoSession* listener = Listener(63, 0);
  ASSERT_NE(listener, nullptr);
  PlainTcpClient client(LocalPortOf(listener));
  ASSERT_TRUE(client.connected);
  ASSERT_TRUE(WaitUntil([&] { return a.Count("accept") == 1 && b.Count("accept") == 1; }));
  // Both handlers recorded the same session, so it is kept once; adding it from each record would
  // close it twice.
  sessions_.push_back(a.Of("accept")[0].session);
  // Registration order: b (index 9) before a (index 2).
  EXPECT_EQ(a.Of("accept")[0].session, b.Of("accept")[0].session);
  EXPECT_LT(b.Of("accept")[0].seq, a.Of("accept")[0].seq);
  EXPECT_EQ(system.Count("accept"), 0u);
}

TEST_F(IoEngineRoutingTest, EventsOfAUserSessionGoToItsIndexOrToEveryUserHandler) {
  RecordingHandler& four = NewHandler();
  RecordingHandler& other = NewHandler();
  ASSERT_TRUE(base->RegisterUserHandler(&other, 1, 0));
  IoSession* s = Listener(63, 0);
  ASSERT_NE(s, nullptr);
  // toFour and toOther are the deliveries that one row adds, not running totals.
  struct Case {
    bool registerFour;
    uint8_t index;
    size_t toFour, toOther;
  };
  const Case cases[] = {
      {false, 255, 0, 1},  // no index: every user handler
      {true, 4, 1, 0},     // index 4, slot 67 registered: only that one
      {true, 255, 1, 1},   // no index: every user handler
  };
  size_t fourSeen = 0, otherSeen = 0;
  bool fourRegistered = false;
  for (const Case& c : cases) {
    // The registration made for the second row stays in force for the third.
    if (c.registerFour && !fourRegistered) {
      ASSERT_TRUE(base->RegisterUserHandler(&four, 4, 0));
      fourRegistered = true;
    }
    s->SetUserHandlerIndex(c.index);
    // Raised on the test's own thread. Mode 0 handlers are called within the emission, so the
    // counts can be checked at once without waiting.
    core()->sink()->Connect(0, s);
    // After the three rows fourSeen has gone 0, 1, 2 and otherSeen 1, 1, 2.
    fourSeen += c.toFour;
    otherSeen += c.toOther;
    EXPECT_EQ(four.Count("connect"), fourSeen) << int(c.index);
    EXPECT_EQ(other.Count("connect"), otherSeen) << int(c.index);
  }
  // Index 4 with slot 67 empty again: every user handler.
  ASSERT_TRUE(base->UnregisterUserHandler(67));
  s->SetUserHandlerIndex(4);
  core()->sink()->Error(5, s);
  EXPECT_EQ(other.Count("error"), 1u);
  EXPECT_EQ(other.Of("error")[0].error, 5);
}

TEST_F(IoEngineRoutingTest, FramedUnitIsGatheredThenDeliveredWholeToAModeZeroOwner) {
  RecordingHandler& h = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  IoSession* listener = Listener(h.id, 1);
  ASSERT_NE(listener, nullptr);
  PlainTcpClient client(LocalPortOf(listener));
  IoSession* s = Accepted(h);
  ASSERT_NE(s, nullptr);
  // The owner asks for the 8-byte head; the core then requests the body by itself from the cmdlen
  // in that head.
  ASSERT_TRUE(s->PostReceive(8));
  const std::string body(100, 'b');
  // The head goes out alone with cmdlen 100, so a delivery during the pause would mean that the
  // unit was passed on before its body came.
  client.Send(UnitHead(0x1234, 100, 0x18, 7, 9));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.Count("receive"), 0u);  // the core asked for 108 bytes
  client.Send(body);
  ASSERT_TRUE(WaitUntil([&] { return h.Count("receive") == 1; }));
  const auto got = h.Of("receive")[0];
  EXPECT_EQ(got.bytes, body);
  EXPECT_EQ(got.a, 9u);  // second head byte first
  EXPECT_EQ(got.b, 7u);
  EXPECT_EQ(got.c, 0x1234u);
  // Linux keeps 15 characters of a thread name, so the expected value is "IoSocketSession".
  EXPECT_EQ(got.thread, std::string("IoSocketSessionManager:Select").substr(0, 15));
}

TEST_F(IoEngineRoutingTest, ModeOneWorkerThatLagsStopsTheAutomaticRequestsForUnits) {
  RecordingHandler& h = NewHandler();
  std::atomic<bool> release{false}, blocked{false}, ownerAsks{false};
  std::atomic<IoSession*> session{nullptr};
  h.onReceive = [&](int offered) {
    // exchange lets the first delivery alone wait here; later ones find `blocked` already true and
    // pass.
    if (!blocked.exchange(true)) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
    }
    if (ownerAsks.load()) session.load()->PostReceive(8);
    return offered;
  };
  ASSERT_TRUE(base->RegisterHandler(&h, 1));
  IoSession* listener = Listener(h.id, 1);
  ASSERT_NE(listener, nullptr);
  PlainTcpClient client(LocalPortOf(listener));
  IoSession* s = Accepted(h);
  ASSERT_NE(s, nullptr);
  // Stored before the first request, since the callback may use it from the worker once ownerAsks
  // is set.
  session = s;
  std::string units;
  // Units without a body, 8 bytes each. The command carries the unit's number, so loss or
  // reordering shows in the final loop.
  for (int i = 0; i < 200; ++i) units += UnitHead(static_cast<uint16_t>(i), 0, 0, 255, 255);
  ASSERT_TRUE(s->PostReceive(8));
  client.Send(units);
  ASSERT_TRUE(WaitUntil([&] { return blocked.load(); }));
  // Gives the core time to queue deliveries behind the stuck worker until it stops asking.
  std::this_thread::sleep_for(200ms);
  release = true;
  std::this_thread::sleep_for(200ms);
  // The core stopped asking once 63 deliveries waited on the worker.
  const size_t delivered = h.Count("receive");
  // The bounds leave room around 63, because the delivery held by the worker counts besides those
  // waiting behind it.
  EXPECT_GE(delivered, 60u);
  EXPECT_LE(delivered, 70u);
  // From here the owner asks for the next unit after each one it handles.
  ownerAsks = true;
  // One request restarts the flow and each handled unit then asks for the next. ownerAsks has to
  // be set first, or the chain would not carry on from the worker.
  ASSERT_TRUE(s->PostReceive(8));
  ASSERT_TRUE(WaitUntil([&] { return h.Count("receive") == 200; })) << h.Count("receive");
  const auto got = h.Of("receive");
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].c, i);
}

TEST_F(IoEngineRoutingTest, RawStreamForAModeOneOwnerIsCutByThePacketLengthSlot) {
  RecordingHandler& h = NewHandler();
  h.packetLength = 20;
  ASSERT_TRUE(base->RegisterHandler(&h, 1));
  IoSession* listener = Listener(h.id, 0);
  ASSERT_NE(listener, nullptr);
  PlainTcpClient client(LocalPortOf(listener));
  IoSession* s = Accepted(h);
  ASSERT_NE(s, nullptr);
  std::string bytes;
  // The letters run on from 'T' to 'U' at byte 20, so the first two cuts have different contents.
  for (int i = 0; i < 50; ++i) bytes += static_cast<char>('A' + i % 26);
  client.Send(bytes);
  // Fifty bytes are asked for but the slot answers 20, so one packet of 20 is delivered. The
  // second request yields bytes 20 to 39, and the last 10 are not asked for.
  ASSERT_TRUE(s->PostReceive(50));
  ASSERT_TRUE(WaitUntil([&] { return h.Count("receive") == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.Count("receive"), 1u);  // the other 30 wait for a request
  ASSERT_TRUE(s->PostReceive(20));
  ASSERT_TRUE(WaitUntil([&] { return h.Count("receive") == 2; }));
  const auto got = h.Of("receive");
  EXPECT_EQ(got[0].bytes, bytes.substr(0, 20));
  EXPECT_EQ(got[1].bytes, bytes.substr(20, 20));
  EXPECT_EQ(got[0].thread, "UserWorkThread");
  // A raw stream has no head to read, and these fields then hold the largest 8-bit and 16-bit
  // values.
  EXPECT_EQ(got[0].a, 255u);
  EXPECT_EQ(got[0].c, 65535u);
}

TEST_F(IoEngineRoutingTest, ImpossiblePacketLengthIsASessionErrorNotACopy) {
  RecordingHandler& h = NewHandler();
  // No packet can have a negative length, so the session has to report an error before any bytes
  // reach the handler.
  h.packetLength = -5;
  ASSERT_TRUE(base->RegisterHandler(&h, 2));
  IoSession* listener = Listener(h.id, 0);
  ASSERT_NE(listener, nullptr);
  PlainTcpClient client(LocalPortOf(listener));
  IoSession* s = Accepted(h, true);
  ASSERT_NE(s, nullptr);
  client.Send("0123456789");
  ASSERT_TRUE(s->PostReceive(10));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return h.Count("error") == 1; }, duvtest::kHangDeadline));
  EXPECT_EQ(h.Count("receive"), 0u);
}

TEST_F(IoEngineRoutingTest, DetachWaitsForAnEmissionInFlight) {
  RecordingHandler& h = NewHandler();
  std::atomic<bool> inSlot{false}, release{false}, slotDone{false};
  h.onTimer = [&](unsigned) {
    inSlot = true;
    while (!release.load()) std::this_thread::sleep_for(1ms);
    slotDone = true;
  };
  std::atomic<bool> doneBeforeDetach{false};
  h.onDetach = [&](RecordingHandler*) { doneBeforeDetach = slotDone.load(); };
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  ASSERT_TRUE(base->SetTimer(11, 10, 0, true, h.id));
  ASSERT_TRUE(WaitUntil([&] { return inSlot.load(); }));
  // Unregistering has to block while the timer slot is still running, so it needs a thread of its
  // own; on this one, `release` would not get set.
  std::thread unregister([&] { base->UnregisterHandler(static_cast<short>(h.id)); });
  std::this_thread::sleep_for(50ms);
  // Still no detach after 50 ms, while the slot is held.
  EXPECT_EQ(h.detaches, 0);
  release = true;
  unregister.join();
  EXPECT_EQ(h.detaches, 1);
  // The flag was sampled inside onDetach, so it proves the order of the two callbacks and not just
  // that both ran.
  EXPECT_TRUE(doneBeforeDetach.load());
}

TEST_F(IoEngineRoutingTest, HandlerMayUnregisterItselfFromItsOwnSlot) {
  RecordingHandler& h = NewHandler();
  // Runs inside the emission that unregistering otherwise waits for. Waiting here would be waiting
  // for itself, so the call must notice that it comes from the handler's own slot.
  h.onTimer = [&](unsigned) { base->UnregisterHandler(static_cast<short>(h.id)); };
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  ASSERT_TRUE(base->SetTimer(12, 10, 0, true, h.id));
  ASSERT_TRUE(WaitUntil([&] { return h.detaches == 1; }));
}

TEST_F(IoEngineRoutingTest, NetworkChangeChecksTheSessionsOnTheMessageWorker) {
  RecordingHandler& h = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  IoSession* s = Udp(h.id);
  ASSERT_NE(s, nullptr);
  sessions_.push_back(s);
  ASSERT_TRUE(s->Listen(10));
  // As the status watch reports it, from a thread of its own.
  std::thread([&] { core()->OnNetworkStatusChanged(kIoNetWiFi); }).join();
  ASSERT_TRUE(WaitUntil([&] { return h.Count("error") == 1; }));
  EXPECT_EQ(h.Of("error")[0].error, -2);
  // The text is the first 15 characters of the worker's name, and rfind with position 0 tests for
  // a prefix.
  EXPECT_EQ(h.Of("error")[0].thread.rfind("Async Proc Mess", 0), 0u) << h.Of("error")[0].thread;
}

class IoEngineRoutingDeathTest : public IoEngineRoutingTest {};

TEST_F(IoEngineRoutingDeathTest, DatagramSessionOfTheUserHandlersStopsTheProcess) {
  // The threadsafe style runs the test again in a fresh process instead of continuing after a bare
  // fork, which matters because the engine has threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  IoSession* s = Udp(63);
  ASSERT_NE(s, nullptr);
  sessions_.push_back(s);
  unsigned char byte = 1;
  sockaddr_storage from{};
  // The owner id 63 is the first one outside the system range, so the datagram path stops at its
  // range check.
  EXPECT_DEATH(core()->sink()->ReceiveFrom(0, s, &byte, 1, &from), "Check failed: idHandler < 63");
}

}  // namespace
}  // namespace duv
