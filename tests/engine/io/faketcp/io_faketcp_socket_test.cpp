/*
 * Exercises the socket-style layer over the four transports, its completion ports, and the thread
 * that hands buffers to senders. A socket handle selects its transport, and createIoCompletionPort
 * ties it to one queue of a port. Requests carry a context that comes back through
 * getQueuedCompletionStatus together with a byte count and the socket's key. The layer has to be
 * started with shared data first and cleaned up with the same data afterwards. The later tests
 * start and clean up by hand, to cover overlapping engines, a hand-driven clock and the closing of
 * senders, and the last one runs the real transports without stubs.
 */
#include "engine/io/faketcp/io_faketcp_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/io/faketcp/io_callback_thread.h"
#include "engine/io/pseudotcp/io_pseudotcp_united.h"
#include "engine/io/rudp/io_rudp_united.h"
#include "engine/io/sgrudp/io_sgrudp_united.h"
#include "engine/io/unitedtcp/io_united_tcp.h"
#include "tests/engine/io/faketcp/stub_transport.h"
#include "tests/engine/io/io_test_fakes.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::FakeShared;
using testing::StubTransports;

// The layer started with stand-in transports on fake shared data, and cleaned up.
class FakeTcpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { fakeTcpStartup(&shared_); }
  // The ports are closed after the cleanup, because attached sockets point at the ports' queues
  // until the transports are gone.
  void TearDown() override {
    fakeTcpCleanup(&shared_);
    for (IoECompletionPort* p : ports_) closeIoCompletionPort(p);
  }
  // Socket -1 together with a null port asks for a new port. The last argument sets the number of
  // queues, and 0 still yields one.
  IoECompletionPort* NewPort(int threads) {
    ports_.push_back(createIoCompletionPort(-1, nullptr, 0xFFFFFFFFu, threads));
    return ports_.back();
  }
  // A socket of `type` attached to the port with itself as key.
  int Attached(int type, IoECompletionPort* port) {
    // The handle doubles as the completion key, which lets a test tell from a completion which
    // socket it belongs to. A successful attachment returns the port that was passed in.
    const int s = fakeTcpSocket(type);
    EXPECT_EQ(createIoCompletionPort(s, port, static_cast<uint32_t>(s), 0), port);
    return s;
  }

  StubTransports stubs_;
  FakeShared shared_;
  std::vector<IoECompletionPort*> ports_;
};

// What one call of getQueuedCompletionStatus gave back. The count is the bytes moved on success
// and the error on failure, so it has to be read together with ok.
struct Taken {
  bool ok;
  uint32_t bytes;
  uint32_t key;
  _PER_IO_CONTEXT* ctx;
};
// Every test has a completion queued before it calls this, so the call has something to return.
// Queue 0 is the right default for ports with a single queue.
Taken Take(IoECompletionPort* port, int queue = 0) {
  Taken t{false, 0, 0xFFFFFFFFu, nullptr};
  t.ok = getQueuedCompletionStatus(port, &t.bytes, &t.key, &t.ctx, -1, queue);
  return t;
}

TEST_F(FakeTcpLayerTest, CompletionPortCreationCases) {
  IoECompletionPort* port = NewPort(0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->size(), 1);
  EXPECT_EQ(NewPort(3)->size(), 3);
  const int s = fakeTcpSocket(kFakeTcpRudp);
  // Two kinds of failure are told apart. No socket combined with an existing port gives the
  // invalid-port value, whereas a real socket with a missing port, an all-ones key or an unknown
  // key gives null.
  EXPECT_EQ(createIoCompletionPort(-1, port, 0, 1), InvalidCompletionPort());
  EXPECT_EQ(createIoCompletionPort(s, nullptr, static_cast<uint32_t>(s), 0), nullptr);
  EXPECT_EQ(createIoCompletionPort(s, port, 0xFFFFFFFFu, 0), nullptr);
  // A key naming no socket of its transport: the attachment fails.
  EXPECT_EQ(createIoCompletionPort(s, port, static_cast<uint32_t>(MakeFakeTcpSocket(0, 999)), 0),
            nullptr);
  // The same socket attaches normally after the refusals above, so a failed attempt leaves nothing
  // behind on it.
  EXPECT_EQ(createIoCompletionPort(s, port, static_cast<uint32_t>(s), 0), port);
  EXPECT_EQ(stubs_[kFakeTcpRudp].SockOf(s).queue, port->queue(0));
}

// Types 4 to 7 can be put into a handle but have no transport behind them. Calls that return a
// number must answer -1, calls that return a bool must answer false, and attaching to a port must
// give null.
TEST_F(FakeTcpLayerTest, HandlesOfNoTransportGetTheMissingResult) {
  IoECompletionPort* port = NewPort(1);
  _PER_IO_CONTEXT ctx;
  OutBufferRef buffer(OutBuffer::Create(8));
  SocketAddress address("127.0.0.1", 1);
  uint32_t n = 0;
  uint16_t p = 1;
  int size = 0;
  for (int type = 4; type < 8; ++type) {
    const int s = MakeFakeTcpSocket(type, 0);
    SCOPED_TRACE(type);
    EXPECT_EQ(fakeTcpSocket(type), -1);
    EXPECT_EQ(fakeTcpBindMultiPort(s, "", &p, 1), -1);
    EXPECT_EQ(fakeTcpBind(s, nullptr, 1, nullptr, 0), -1);
    EXPECT_EQ(fakeTcpListen(s, 0), -1);
    EXPECT_EQ(fakeTcpSend(s, buffer.get()), -1);
    EXPECT_EQ(fakeTcpSendOnChannel(s, buffer.get()), -1);
    EXPECT_EQ(fakeTcpGetSockName(s, &address), -1);
    EXPECT_EQ(fakeTcpGetPeerName(s, &address), -1);
    EXPECT_EQ(fakeTcpSetSendBufferSize(s, 1), -1);
    EXPECT_EQ(fakeTcpGetRecvBufferSize(s, &size), -1);
    EXPECT_FALSE(fakeTcpConnectEx(s, address, 0, &ctx));
    EXPECT_FALSE(fakeTcpAcceptEx(s, s, &n, &ctx));
    EXPECT_EQ(fakeTcpWSASend(s, &n, 0, &ctx), -1);
    EXPECT_EQ(fakeTcpWSARecv(s, &n, &n, &ctx), -1);
    EXPECT_EQ(fakeTcpWSARecvFrom(s, &n, &n, &ctx), -1);
    EXPECT_EQ(createIoCompletionPort(s, port, static_cast<uint32_t>(s), 0), nullptr);
    EXPECT_FALSE(postQueuedCompletionStatus(port, 0, static_cast<uint32_t>(s), &ctx, 0));
    // These two return nothing, so what is checked is that they come back without touching a
    // transport. The null pointers in the second show that the type is looked at before the
    // arguments are used.
    fakeTcpCloseSocket(s, true);
    fakeTcpOnReceiveFrom(type, nullptr, nullptr, 0, nullptr);
  }
  // Nothing reached a transport of types 0-3.
  for (int t = 0; t < kFakeTcpTypeCount; ++t) {
    EXPECT_TRUE(stubs_[t].socks.empty()) << t;
    EXPECT_EQ(stubs_[t].closes, 0) << t;
  }
}

// The reserve is taken off the fixed 1006: a reserve of 0 hands over 1006 and a reserve of 6 hands
// over 1000.
TEST_F(FakeTcpLayerTest, ListenHandsTheTransportPacketSize1006LessTheReserve) {
  const int s = fakeTcpSocket(kFakeTcpPseudoTcp);
  ASSERT_EQ(fakeTcpListen(s, 0), 0);
  EXPECT_EQ(stubs_[kFakeTcpPseudoTcp].SockOf(s).listenPacketSize, 1006);
  ASSERT_EQ(fakeTcpListen(s, 6), 0);
  EXPECT_EQ(stubs_[kFakeTcpPseudoTcp].SockOf(s).listenPacketSize, 1000);
}

TEST_F(FakeTcpLayerTest, CompletionsReportTheirCountOrTheirError) {
  IoECompletionPort* port = NewPort(1);
  auto& rudp = stubs_[kFakeTcpRudp];
  const int s = Attached(kFakeTcpRudp, port);
  OutBufferRef b1(OutBuffer::Create(64)), b2(OutBuffer::Create(64)), b3(OutBuffer::Create(64));
  uint32_t n = 0;
  // Posting order matters: CompleteNext finishes the oldest request of the given kind, so the
  // first receive completion belongs to b1 and the second to b2. The send is matched separately by
  // its kind.
  ASSERT_EQ(fakeTcpWSARecv(s, &n, &n, b1->Context()), 0);
  ASSERT_EQ(fakeTcpWSARecv(s, &n, &n, b2->Context()), 0);
  ASSERT_EQ(fakeTcpWSASend(s, &n, 0, b3->Context()), 0);

  struct Case {
    int kind;
    uint32_t error;
    std::string bytes;
    bool ok;
    uint32_t reported;
    _PER_IO_CONTEXT* ctx;
  };
  for (const Case& c : {Case{kIoECompletionRecv, 0, "hello", true, 5, b1->Context()},
                        Case{kIoECompletionRecv, 0xFFFFFFFFu, "", false, 0xFFFFFFFFu, b2->Context()},
                        Case{kIoECompletionSend, 10054, "", false, 10054, b3->Context()}}) {
    // Traced through: "hello" without an error gives ok and a count of 5. Error 10054 on the send
    // gives not ok, and the count is then 10054 itself.
    ASSERT_TRUE(rudp.CompleteNext(s, c.kind, c.error, c.bytes));
    const Taken t = Take(port);
    EXPECT_EQ(t.ok, c.ok);
    EXPECT_EQ(t.bytes, c.reported);
    EXPECT_EQ(t.key, static_cast<uint32_t>(s));
    EXPECT_EQ(t.ctx, c.ctx);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b1->GetData()), 5), "hello");

  // A connect reports success whatever its word: the error is its byte count.
  OutBufferRef c1(OutBuffer::Create(8));
  // Asks the stub directly, because fakeTcpConnectEx would put a RUDP connect on the connect
  // worker first.
  ASSERT_TRUE(rudp.connectEx(s, SocketAddress("127.0.0.1", 9), 576, c1->Context()));
  ASSERT_TRUE(rudp.CompleteNext(s, kIoECompletionConnect, 10060));
  const Taken t = Take(port);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.bytes, 10060u);
  EXPECT_EQ(t.ctx, c1->Context());
}

// A quit is a posted completion with an all-ones key and no context. It first fails what is
// pending on its own queue and then arrives itself, so the thread serving that queue gets its
// contexts back before it is told to stop.
TEST_F(FakeTcpLayerTest, QuitOnOneQueueFailsThatQueuesRequestsThenStops) {
  IoECompletionPort* port = NewPort(2);
  auto& rudp = stubs_[kFakeTcpRudp];
  // Keys 0 and 1 land on queues 0 and 1.
  const int s0 = Attached(kFakeTcpRudp, port);
  const int s1 = Attached(kFakeTcpRudp, port);
  ASSERT_EQ(rudp.SockOf(s0).queue, port->queue(0));
  ASSERT_EQ(rudp.SockOf(s1).queue, port->queue(1));
  OutBufferRef r0(OutBuffer::Create(8)), r1(OutBuffer::Create(8));
  uint32_t n = 0;
  ASSERT_EQ(fakeTcpWSARecv(s0, &n, &n, r0->Context()), 0);
  ASSERT_EQ(fakeTcpWSARecv(s1, &n, &n, r1->Context()), 0);

  ASSERT_TRUE(postQueuedCompletionStatus(port, 0, 0xFFFFFFFFu, nullptr, 0));
  // The failed request comes out ahead of the quit. A reader that stops at the quit would
  // otherwise miss it and leave its context unreturned.
  const Taken failed = Take(port, 0);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.bytes, 0xFFFFFFFFu);
  EXPECT_EQ(failed.ctx, r0->Context());
  const Taken quit = Take(port, 0);
  EXPECT_TRUE(quit.ok);
  EXPECT_EQ(quit.key, 0xFFFFFFFFu);
  EXPECT_EQ(quit.bytes, 0u);
  EXPECT_EQ(quit.ctx, nullptr);
  // The other queue's socket keeps its request.
  EXPECT_EQ(rudp.PendingOf(s1, kIoECompletionRecv), 1u);
  EXPECT_TRUE(port->queue(1)->Idle());
}

// Being attached is not enough: the same post is refused before the socket is established and
// accepted afterwards. The count 7 and the context then come through unchanged, with the socket as
// key.
TEST_F(FakeTcpLayerTest, PostedCompletionReachesOnlyAnEstablishedAttachedSocket) {
  IoECompletionPort* port = NewPort(1);
  const int s = Attached(kFakeTcpPseudoTcp, port);
  _PER_IO_CONTEXT ctx;
  EXPECT_FALSE(postQueuedCompletionStatus(port, 7, static_cast<uint32_t>(s), &ctx, 0));
  stubs_[kFakeTcpPseudoTcp].SetEstablished(s);
  ASSERT_TRUE(postQueuedCompletionStatus(port, 7, static_cast<uint32_t>(s), &ctx, 0));
  const Taken t = Take(port);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.bytes, 7u);
  EXPECT_EQ(t.key, static_cast<uint32_t>(s));
  EXPECT_EQ(t.ctx, &ctx);
}

TEST_F(FakeTcpLayerTest, AsynchronousConnectAnswersAtOnceAndARefusalStillCompletes) {
  IoECompletionPort* port = NewPort(1);
  for (int type : {kFakeTcpRudp, kFakeTcpPseudoTcp}) {
    SCOPED_TRACE(type);
    auto& stub = stubs_[type];
    const int s = Attached(type, port);
    OutBufferRef request(OutBuffer::Create(8));
    stub.refuseConnect = true;
    // True before the transport was asked; the connect runs on the connect worker.
    ASSERT_TRUE(fakeTcpConnectEx(s, SocketAddress("127.0.0.1", 9), 16, request->Context()));
    EXPECT_TRUE(stub.connectSizes.empty());
    EXPECT_EQ(shared_.connectWorker.RunAll(), 1);
    // The reserve is taken off 576, so the transport is asked with 576 - 16 = 560.
    ASSERT_EQ(stub.connectSizes, std::vector<uint16_t>{576 - 16});
    const Taken t = Take(port);
    EXPECT_TRUE(t.ok);
    // The caller was already told true, so the refusal can reach it only as a completion. As with
    // other connect completions, ok stays true and the error 10054 is in the count.
    EXPECT_EQ(t.bytes, 10054u);
    EXPECT_EQ(t.ctx, request->Context());
  }
  // United TCP and SG-RUDP connect on the caller's thread with 576, whatever the reserve.
  for (int type : {kFakeTcpUnitedTcp, kFakeTcpSGRudp}) {
    const int s = Attached(type, port);
    _PER_IO_CONTEXT ctx;
    EXPECT_TRUE(fakeTcpConnectEx(s, SocketAddress("127.0.0.1", 9), 16, &ctx));
    EXPECT_EQ(stubs_[type].connectSizes, std::vector<uint16_t>{576});
  }
  // Nothing waits on the connect worker, which confirms that the last two transports were asked
  // directly.
  EXPECT_EQ(shared_.connectWorker.Pending(), 0u);
}

TEST(FakeTcpLayerLifecycleTest, ConnectBeforeStartupIsRefused) {
  StubTransports stubs;
  _PER_IO_CONTEXT ctx;
  EXPECT_FALSE(fakeTcpConnectEx(MakeFakeTcpSocket(kFakeTcpRudp, 0), SocketAddress("127.0.0.1", 9),
                                0, &ctx));
}

// Two engines share one set of transports. The latest startup supplies the shared data; when that
// engine leaves, the transports are given the data of the one that remains. They are shut down
// once, with the last engine, and not at the first cleanup.
TEST(FakeTcpLayerLifecycleTest, TransportsNeverKeepTheSharedDataOfAnEngineThatLeft) {
  StubTransports stubs;
  FakeShared first, second;
  fakeTcpStartup(&first);
  fakeTcpStartup(&second);
  auto& rudp = stubs[kFakeTcpRudp];
  EXPECT_EQ(rudp.inits.back(), &second);
  // Different times in the two wheels show through fakeTcpNowMs whose shared data is in use: 222
  // while the second engine is there, 111 after it has left.
  first.wheel.now = 111;
  second.wheel.now = 222;
  EXPECT_EQ(fakeTcpNowMs(), 222);

  fakeTcpCleanup(&second);
  EXPECT_EQ(rudp.inits.back(), &first);
  EXPECT_EQ(fakeTcpNowMs(), 111);
  EXPECT_EQ(rudp.uninits, 0);
  // The carrier-send thread still runs for the engine that stays.
  OutBufferRef buffer(OutBuffer::Create(4));
  struct NullSender : IoESender {
    bool Send(uint32_t, OutBuffer*, int) override { return true; }
  } sender;
  EXPECT_TRUE(CallBackThread::PostBuffer(&sender, 1, buffer.get(), 0));

  fakeTcpCleanup(&first);
  EXPECT_EQ(rudp.uninits, 1);
  EXPECT_EQ(fakeTcpGetInstance(kFakeTcpRudp), nullptr);
}

// Without a clock of its own the layer reads the time from the shared wheel. Once a clock is set,
// every step passes its current value to each transport, so steps at 42 and 92 leave exactly those
// two ticks.
TEST(FakeTcpLayerLifecycleTest, ClockAndTicksCanBeDrivenByHand) {
  StubTransports stubs;
  FakeShared shared;
  fakeTcpStartup(&shared);
  shared.wheel.now = 5000;
  EXPECT_EQ(fakeTcpNowMs(), 5000);
  int64_t manual = 42;
  fakeTcpSetClock([&manual] { return manual; });
  fakeTcpSetManualTicks(true);
  EXPECT_TRUE(fakeTcpManualTicks());
  fakeTcpStepTicks();
  manual = 92;
  fakeTcpStepTicks();
  for (int t = 0; t < kFakeTcpTypeCount; ++t)
    EXPECT_EQ(stubs[t].ticks, (std::vector<int64_t>{42, 92})) << t;
  // The clock refers to the local variable, so it has to be removed before the test returns. The
  // time then comes from the wheel again and reads 5000.
  fakeTcpSetClock(nullptr);
  fakeTcpSetManualTicks(false);
  EXPECT_EQ(fakeTcpNowMs(), 5000);
  fakeTcpCleanup(&shared);
}

// Records what the carrier-send thread hands over, and on which thread.
class RecordingSender : public IoESender {
 public:
  // Reads an int from the start of the buffer, so whoever posts to this sender must supply at
  // least that many bytes. One call adds one entry to each vector, which keeps equal indexes
  // together. A thread unknown to Thread::Current is recorded with an empty name.
  bool Send(uint32_t idSession, OutBuffer* buffer, int channel) override {
    std::lock_guard<std::mutex> g(mu);
    int value = 0;
    std::memcpy(&value, buffer->GetData(), sizeof(value));
    values.push_back(value);
    ids.push_back(idSession);
    channels.push_back(channel);
    Thread* current = Thread::Current();
    threads.push_back(current ? current->name() : "");
    return true;
  }
  std::mutex mu;
  std::vector<int> values;
  std::vector<uint32_t> ids;
  std::vector<int> channels;
  std::vector<std::string> threads;
};

TEST(CallBackThreadTest, HandsBuffersOverInPostingOrderOnItsThread) {
  StubTransports stubs;
  FakeShared shared;
  fakeTcpStartup(&shared);
  RecordingSender sender;
  constexpr int kCount = 10000;
  for (int i = 0; i < kCount; ++i) {
    // Borrowed bytes: the thread must hold its own copy, not the caller's memory.
    int value = i;
    OutBufferRef buffer(OutBuffer::CreateFromData(&value, sizeof(value)));
    // The channel cycles through 0, 1 and 2 with the index, so the check below also notices a
    // buffer that was handed over with another one's channel.
    ASSERT_TRUE(CallBackThread::PostBuffer(&sender, 7, buffer.get(), i % 3));
  }
  // Waits until the posted buffers are served; the size check that follows relies on it.
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  std::lock_guard<std::mutex> g(sender.mu);
  ASSERT_EQ(sender.values.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(sender.values[static_cast<size_t>(i)], i);
    ASSERT_EQ(sender.channels[static_cast<size_t>(i)], i % 3);
  }
  EXPECT_EQ(sender.ids.front(), 7u);
  EXPECT_EQ(sender.threads.front(), "IoSocket_Thread");
  EXPECT_EQ(sender.threads.back(), "IoSocket_Thread");
  fakeTcpCleanup(&shared);
}

// Without the thread, what is posted waits for RunQueued, which serves it on the caller's
// thread in posting order, with what a target posts while it is served.
TEST(CallBackThreadTest, ManualInstanceServesOnTheCallersThreadWhenAsked) {
  StubTransports stubs;
  FakeShared shared;
  // Manual mode is picked up when startup creates the instance. Switching it off right after
  // startup leaves this instance manual and lets later tests have their thread again.
  CallBackThread::SetManual(true);
  fakeTcpStartup(&shared);
  CallBackThread::SetManual(false);
  class Echoing : public RecordingSender {
   public:
    bool Send(uint32_t idSession, OutBuffer* buffer, int channel) override {
      RecordingSender::Send(idSession, buffer, channel);
      int value = 0;
      std::memcpy(&value, buffer->GetData(), sizeof(value));
      // Values below 100 are posted once more with 100 added, and the limit ends the chain: 0
      // becomes 100, which is not posted again. The base method has released its lock by now.
      if (value < 100) {
        value += 100;
        OutBufferRef again(OutBuffer::CreateFromData(&value, sizeof(value)));
        CallBackThread::PostBuffer(this, idSession, again.get(), channel);
      }
      return true;
    }
  } sender;
  for (int i = 0; i < 3; ++i) {
    OutBufferRef buffer(OutBuffer::CreateFromData(&i, sizeof(i)));
    ASSERT_TRUE(CallBackThread::PostBuffer(&sender, 7, buffer.get(), 0));
  }
  EXPECT_TRUE(sender.values.empty());
  EXPECT_FALSE(fakeTcpWaitIdle(1));
  // Three buffers from the loop and three posted while those were served make 6. The new ones join
  // the end of the queue, which gives 0, 1, 2 before 100, 101, 102.
  EXPECT_EQ(CallBackThread::RunQueued(), 6u);
  EXPECT_EQ(sender.values, (std::vector<int>{0, 1, 2, 100, 101, 102}));
  const Thread* self = Thread::Current();
  EXPECT_EQ(sender.threads.front(), self ? self->name() : "");  // not "IoSocket_Thread"
  EXPECT_EQ(CallBackThread::RunQueued(), 0u);
  EXPECT_TRUE(fakeTcpWaitIdle(1));
  fakeTcpCleanup(&shared);
}

TEST(CallBackThreadTest, PostAfterCleanupIsRefusedAndDropsNothingOfTheCaller) {
  StubTransports stubs;
  FakeShared shared;
  fakeTcpStartup(&shared);
  fakeTcpCleanup(&shared);
  RecordingSender sender;
  OutBufferRef buffer(OutBuffer::Create(4));
  EXPECT_FALSE(CallBackThread::PostBuffer(&sender, 1, buffer.get(), 0));
  // A count of 1 is the caller's own reference, so a refused post has kept none.
  EXPECT_EQ(buffer->RefCount(), 1);
  // A stopped thread refuses too and keeps no reference.
  CallBackThread thread;
  // A thread object used on its own, apart from the shared instance. A second Start while it runs
  // is refused.
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start());
  thread.Stop();
  EXPECT_FALSE(thread.Post(&sender, 1, buffer.get(), 0));
  EXPECT_EQ(buffer->RefCount(), 1);
  EXPECT_TRUE(sender.values.empty());
}

// Holds the carrier-send thread in its send until let go.
class HeldSender : public IoESender {
 public:
  // Serves a single buffer: a promise can be set once, so a second send would throw.
  bool Send(uint32_t, OutBuffer*, int) override {
    entered_.set_value();
    open_.wait();
    return true;
  }
  bool WaitEntered() {
    return entered_.get_future().wait_for(duvtest::kHangDeadline) == std::future_status::ready;
  }
  void Release() { gate_.set_value(); }

 private:
  std::promise<void> entered_, gate_;
  // Takes its future from gate_, so it must be declared after it.
  std::shared_future<void> open_{gate_.get_future().share()};
};

// The buffer borrows the parameter, which is gone when this returns, so it depends on the thread
// holding a copy of the bytes. The result of the post is passed on to let tests see a refusal.
bool PostInt(IoESender* target, int value) {
  OutBufferRef buffer(OutBuffer::CreateFromData(&value, sizeof(value)));
  return CallBackThread::PostBuffer(target, 1, buffer.get(), 0);
}

TEST(CallBackThreadTest, AClosedTargetGetsNothingMoreAndItsSendUnderWayIsWaitedFor) {
  StubTransports stubs;
  FakeShared shared;
  fakeTcpStartup(&shared);
  HeldSender held;
  RecordingSender closed, other;
  ASSERT_TRUE(PostInt(&held, 0));
  // With the thread known to be stuck in this send, the three posts that follow are certain to be
  // still queued when the target is closed.
  ASSERT_TRUE(held.WaitEntered());
  ASSERT_TRUE(PostInt(&closed, 1));
  ASSERT_TRUE(PostInt(&other, 2));
  ASSERT_TRUE(PostInt(&closed, 3));
  // Closing drops what is queued for this target, here 1 and 3, and refuses the later 4. The 2
  // that lies between them belongs to another target and must still arrive.
  CallBackThread::CloseSends(&closed);
  EXPECT_FALSE(PostInt(&closed, 4));

  std::atomic<bool> heldClosed{false};
  // CloseSends on the held target blocks until its running send returns, so it needs a thread of
  // its own; called here, it would wait for a Release that comes further down.
  std::thread closer([&] {
    CallBackThread::CloseSends(&held);
    heldClosed = true;
  });
  // Gives the closer time to finish too early. A CloseSends that did not wait would most likely
  // have set the flag by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(heldClosed) << "closed while its send was under way";
  held.Release();
  closer.join();
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_TRUE(closed.values.empty());
  EXPECT_EQ(other.values, std::vector<int>{2});

  // Open again, it takes sends as before.
  CallBackThread::OpenSends(&closed);
  ASSERT_TRUE(PostInt(&closed, 5));
  ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  EXPECT_EQ(closed.values, std::vector<int>{5});
  fakeTcpCleanup(&shared);
}

// Every transport starts with its first socket, and only while the shared data runs.
TEST(FakeTcpTransportsTest, NoSocketWhileTheSharedDataIsNotRunning) {
  struct Stopped : FakeShared {
    bool IsInitialized() override { return false; }
  };
  struct Case {
    const char* name;
    std::function<std::shared_ptr<IoEFakeTcpUnited>()> make;
  };
  // These are the real transport classes. The factories let the loop make two separate instances
  // of each, one for the stopped case and one for the running case.
  const std::vector<Case> cases = {
      {"RUDP", [] { return std::make_shared<IoERudpUnited>(); }},
      {"united TCP", [] { return std::make_shared<IoEResusetTcpUnited>(); }},
      {"SG-RUDP", [] { return std::make_shared<IoESGRudpUnited>(); }},
      {"pseudo-TCP", [] { return std::make_shared<IoEPseudoTcpUnited>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the transport that is given its address, so it is destroyed after it. The
    // running pair below follows the same order.
    Stopped stopped;
    std::shared_ptr<IoEFakeTcpUnited> idle = c.make();
    idle->Init(&stopped);
    EXPECT_EQ(idle->CreateSocket(), -1);
    FakeShared running;
    std::shared_ptr<IoEFakeTcpUnited> started = c.make();
    started->Init(&running);
    const int s = started->CreateSocket();
    EXPECT_NE(s, -1);
    // The socket is closed and the transport shut down while its shared data still exists; both go
    // out of scope at the end of this round.
    started->CloseSocket(s, true);
    started->Uninit();
  }
}

}  // namespace
}  // namespace duv
