#include "engine/io/faketcp/io_faketcp_session_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine/base/duv_logging.h"
#include "tests/engine/io/faketcp/stub_transport.h"
#include "tests/engine/io/io_test_fakes.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::FakeShared;
using testing::RecordingSink;
using testing::StubTransport;
using testing::StubTransports;

// Zeroes the whole storage before filling the IPv4 fields, because the accept test compares
// complete sockaddr_storage objects with memcmp. Stray bytes in the padding would make equal
// addresses differ.
sockaddr_storage V4(const char* ip, uint16_t port) {
  sockaddr_storage st{};
  auto* in = reinterpret_cast<sockaddr_in*>(&st);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  inet_pton(AF_INET, ip, &in->sin_addr);
  return st;
}

// Keeps the address blocks an accept carried.
class AddressSink : public RecordingSink {
 public:
  // Dereferences both address pointers, so it needs an accept that carries them. The addresses are
  // stored before the base class records the call, so a test that sees the "accept" record also
  // finds its addresses. The lock is let go before the base method runs.
  void Accept(int error, IoSession* s, const sockaddr_storage* local,
              const sockaddr_storage* remote) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      locals.push_back(*local);
      remotes.push_back(*remote);
    }
    RecordingSink::Accept(error, s, local, remote);
  }
  // Records the error first and runs the hook afterwards. A hook that blocks therefore holds the
  // worker inside the callback while the "error" record is already in place.
  void Error(int error, IoSession* s) override {
    RecordingSink::Error(error, s);
    if (onError) onError(s);
  }
  // The same index in both vectors belongs to the same accept, since both are pushed under one
  // lock. The tests read them without the lock, which is sound after Idle because the worker has
  // finished its callbacks by then.
  std::vector<sockaddr_storage> locals, remotes;
  // Runs at the end of Error, on the worker; set before the worker can raise one.
  std::function<void(IoSession*)> onError;

 private:
  std::mutex mu_;
};

// Owns the manager, its shared data, the stubs and the sink, and gives back the sessions at the
// end. Sessions made through Create and sessions delivered by accepts are tracked apart, because
// they are given back in different ways.
class FakeTcpManagerTest : public ::testing::Test {
 protected:
  FakeTcpManagerTest() { shared_.managers.push_back(&manager_); }
  // Created sessions are given back with Release, accepted ones through CloseSession. Stop comes
  // last but still inside the destructor body, so the worker is joined while the sink, the shared
  // data and the stubs exist. Some tests have already called Stop themselves, so it has to bear a
  // second call.
  ~FakeTcpManagerTest() override {
    for (IoSession* s : created_) s->Release();
    for (IoSession* s : sink_.Accepted()) shared_.CloseSession(s);
    manager_.Stop();
  }

  // The default asks for one port, 0. Handler 5 ends up in the session's id, which the accept test
  // reads back. A refused creation returns null and is not tracked, so teardown releases real
  // sessions only.
  IoSession* Create(uint32_t subtype, std::vector<uint16_t> ports = {0}, int handler = 5) {
    IoSession* s = manager_.CreateIoSession(&manager_, subtype, "127.0.0.1", ports.data(),
                                            static_cast<int>(ports.size()), handler, &sink_, 0);
    if (s) created_.push_back(s);
    return s;
  }
  // Uses the result of QueryKind without a null check, so it must be given a fake-TCP session. The
  // returned handle is the key under which the stub transport keeps its record of the socket.
  static int SocketOf(IoSession* s) {
    return static_cast<IoEFakeTcpSession*>(s->QueryKind(kIoKindFakeTcp))->socket();
  }
  static uint32_t StateOf(IoSession* s) { return static_cast<IoESessionImpl*>(s)->state(); }
  // Whatever is neither RUDP nor SG-RUDP maps to the pseudo-TCP stub, so a subtype outside the
  // three would silently pick that one.
  static StubTransport& StubOf(StubTransports& stubs, uint32_t subtype) {
    return stubs[subtype == kIoST_FakeTcpRudp ? kFakeTcpRudp
                 : subtype == kIoST_FakeTcpSGRudp ? kFakeTcpSGRudp
                                                  : kFakeTcpPseudoTcp];
  }
  // Call this between completing a request and reading the sink, or the callback may not have run
  // yet. The ASSERT sits in a helper that returns void, so a timeout marks the test as failed but
  // returns from this helper alone; the calling test goes on.
  void Idle() { ASSERT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs)); }

  // A session of `subtype` that connected with `error` as the completion's count.
  IoSession* Connected(uint32_t subtype, uint32_t error = 0) {
    IoSession* s = Create(subtype);
    SocketAddress peer("127.0.0.1", 9000);
    EXPECT_TRUE(manager_.SafeConnect(s->GetId(), &peer, 3000));
    // For RUDP and pseudo-TCP the request reaches the stub here, so without this step CompleteNext
    // would find no pending connect. SG-RUDP has already asked its transport inside SafeConnect.
    shared_.connectWorker.RunAll();
    EXPECT_TRUE(StubOf(stubs_, subtype).CompleteNext(SocketOf(s), kIoECompletionConnect, error));
    Idle();
    return s;
  }

  // Declaration order matters: members are destroyed in reverse, so the manager goes before the
  // shared data it points to, the sink it calls and the stubs it drives.
  StubTransports stubs_;
  FakeShared shared_;
  AddressSink sink_;
  IoEFakeTcpSessionManager manager_{&shared_};
  std::vector<IoSession*> created_;
};

// A connect completion carries its error in the count. Count 0 gives an established session and a
// callback with error 0; count 10060 gives a closed session and a callback with error 10060. Both
// ways there is exactly one "connect" callback.
TEST_F(FakeTcpManagerTest, ConnectCompletionEstablishesOnZeroAndClosesOnAnyOtherCount) {
  struct Case {
    uint32_t subtype;
    uint32_t count;
    uint32_t state;
  };
  for (const Case& c : {Case{kIoST_FakeTcpPseudoTcp, 0, kIoSS_ESTABLISHED},
                        Case{kIoST_FakeTcpRudp, 10060, kIoSS_CLOSED},
                        Case{kIoST_FakeTcpSGRudp, 0, kIoSS_ESTABLISHED},
                        Case{kIoST_FakeTcpPseudoTcp, 10054, kIoSS_CLOSED}}) {
    // Earlier cases leave their "connect" record behind, and the check below expects exactly one.
    sink_.Clear();
    IoSession* s = Connected(c.subtype, c.count);
    EXPECT_EQ(StateOf(s), c.state) << c.subtype << " " << c.count;
    auto connects = sink_.Of("connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].error, static_cast<int>(c.count));
    EXPECT_EQ(connects[0].idSession, s->GetId());
  }
}

TEST_F(FakeTcpManagerTest, ConnectCarriesTheCallersTimeOutAndPeer) {
  IoSession* s = Create(kIoST_FakeTcpRudp, {7001, 7002});
  SocketAddress peer("127.0.0.1", 9100);
  ASSERT_TRUE(manager_.SafeConnect(s->GetId(), &peer, 4321));
  // SafeConnect itself moves the session to connecting; the worker that hands the request to the
  // transport has not run yet.
  EXPECT_EQ(StateOf(s), kIoSS_CONNECTING);
  shared_.connectWorker.RunAll();
  StubTransport& rudp = stubs_[kFakeTcpRudp];
  const StubTransport::Sock sock = rudp.SockOf(SocketOf(s));
  EXPECT_EQ(sock.ports, (std::vector<uint16_t>{7001, 7002}));
  EXPECT_EQ(sock.ip, "127.0.0.1");
  ASSERT_EQ(sock.pending.size(), 1u);
  // The time-out travels in the tag of the request's context, so the 4321 given to SafeConnect
  // must come out here unchanged.
  EXPECT_EQ(sock.pending[0].ctx->tag, 4321);
  ASSERT_EQ(rudp.connectPeers.size(), 1u);
  EXPECT_EQ(rudp.connectPeers[0].port(), 9100);
}

// Walks through the refusals of SafeConnect roughly in the order in which a call meets them:
// address, id type, lookup, bind record, attachment, transport, state. The steps share sessions
// and stub switches, so each switch is turned off again before the next step, and reordering them
// changes which refusal is hit.
TEST_F(FakeTcpManagerTest, EachConnectRefusalWritesItsInfoLine) {
  // The manager's threads log too (their start and end), so the capture is locked and
  // stays in place until they are joined.
  std::mutex linesMu;
  std::vector<std::string> lines;
  SetLogSeams({[&](std::string_view line) {
                 std::lock_guard<std::mutex> g(linesMu);
                 lines.emplace_back(line);
               },
               {},
               {}});
  SocketAddress peer("127.0.0.1", 9000);
  // Clears the captured lines, runs the attempt, expects it to fail and returns everything logged
  // meanwhile as one string. The lock must be free during the attempt: the attempt logs through
  // the capture, which takes the same non-recursive mutex, so holding it here would deadlock.
  auto refusal = [&](const std::function<bool()>& attempt) {
    {
      std::lock_guard<std::mutex> g(linesMu);
      lines.clear();
    }
    EXPECT_FALSE(attempt());
    std::lock_guard<std::mutex> g(linesMu);
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
  };
  auto has = [](const std::string& all, const std::string& text) {
    return all.find("SafeConnect: IoEFakeTcpSessionManager::SafeConnect " + text) !=
           std::string::npos;
  };

  IoSession* s = Create(kIoST_FakeTcpRudp);
  EXPECT_TRUE(has(refusal([&] { return manager_.SafeConnect(s->GetId(), nullptr, 0); }), "!addr"));
  // Two made-up ids: this one is stopped by the type check, while the next one passes that check
  // and fails because no session is stored under it.
  EXPECT_TRUE(has(refusal([&] {
                    return manager_.SafeConnect(MakeIoSessionId(5, 2, 1, 0), &peer, 0);
                  }),
                  "type error"));
  EXPECT_TRUE(has(refusal([&] {
                    return manager_.SafeConnect(MakeIoSessionId(5, 2, 2, 900), &peer, 0);
                  }),
                  "!LookupItem(idSession, ioas)"));

  stubs_[kFakeTcpRudp].refuseBind = true;
  EXPECT_TRUE(has(refusal([&] { return manager_.SafeConnect(s->GetId(), &peer, 0); }),
                  "Bind ERROR"));
  stubs_[kFakeTcpRudp].refuseBind = false;
  // The bind record went with the first attempt.
  EXPECT_TRUE(has(refusal([&] { return manager_.SafeConnect(s->GetId(), &peer, 0); }),
                  "!addrmulitport"));

  // Needs a fresh session. The first one has lost its bind record and would stop at
  // "!addrmulitport" before it reached the attachment to the completion port.
  IoSession* unattached = Create(kIoST_FakeTcpRudp);
  stubs_[kFakeTcpRudp].refuseAssociate = true;
  EXPECT_TRUE(has(refusal([&] { return manager_.SafeConnect(unattached->GetId(), &peer, 0); }),
                  "createIoCompletionPort error"));
  stubs_[kFakeTcpRudp].refuseAssociate = false;

  // SG-RUDP connects on the caller's thread, so the transport's refusal shows at once.
  IoSession* sg = Create(kIoST_FakeTcpSGRudp, {1, 2});
  stubs_[kFakeTcpSGRudp].refuseConnect = true;
  // One failed attempt writes two lines, one from ExecConnectEx and one from SafeConnect, so the
  // text is kept and searched twice.
  const std::string exec = refusal([&] { return manager_.SafeConnect(sg->GetId(), &peer, 0); });
  EXPECT_TRUE(has(exec, "!ExecConnectEx"));
  EXPECT_NE(exec.find("ExecConnectEx: IoEFakeTcpSessionManager::ExecConnectEx error"),
            std::string::npos);

  IoSession* connecting = Create(kIoST_FakeTcpPseudoTcp);
  // The connect worker is not run here, so the session stays in the connecting state and the
  // second attempt meets the state check.
  ASSERT_TRUE(manager_.SafeConnect(connecting->GetId(), &peer, 0));
  EXPECT_TRUE(has(refusal([&] { return manager_.SafeConnect(connecting->GetId(), &peer, 0); }),
                  "ioas->State() != kIoSS_CLOSED"));
  shared_.connectWorker.RunAll();  // the pending connect reaches its transport, Stop fails it
  // Stop has to come before the seams are reset and before this test returns, because the capture
  // refers to the local mutex and vector. The fixture's own Stop would run after those are gone.
  manager_.Stop();
  SetLogSeams({});
}

// Two accepts are posted and one is completed. Finding two pending again at the end shows that the
// used one was replaced: 2 - 1 + 1 = 2.
TEST_F(FakeTcpManagerTest, AcceptRaisesTheCallbackWithBothAddressesAndRearms) {
  IoSession* listener = Create(kIoST_FakeTcpRudp, {6000});
  ASSERT_TRUE(manager_.SafeListen(listener->GetId(), 2));
  EXPECT_EQ(StateOf(listener), kIoSS_LISTENING);
  StubTransport& rudp = stubs_[kFakeTcpRudp];
  const int ls = SocketOf(listener);
  EXPECT_EQ(rudp.SockOf(ls).listenPacketSize, 1006);
  ASSERT_EQ(rudp.PendingOf(ls, kIoECompletionAccept), 2u);

  // Read before the completion, because afterwards the posted accepts no longer include this
  // socket. The new session is later checked against this handle.
  const int accepted = rudp.AcceptSocketOf(ls);
  // The accept buffer holds two blocks of 128 bytes: the local address at offset 0 and the remote
  // one at offset 128. The completion is given a count of 0, so the addresses are taken from the
  // buffer and not judged by the count.
  std::string blocks(256, '\0');
  const sockaddr_storage local = V4("127.0.0.1", 6000), peer = V4("127.0.0.2", 6100);
  std::memcpy(blocks.data(), &local, 128);
  std::memcpy(blocks.data() + 128, &peer, 128);
  ASSERT_TRUE(rudp.CompleteNext(ls, kIoECompletionAccept, 0, blocks, 0));
  Idle();

  auto accepts = sink_.Of("accept");
  ASSERT_EQ(accepts.size(), 1u);
  ASSERT_EQ(sink_.locals.size(), 1u);
  EXPECT_EQ(std::memcmp(&sink_.locals[0], &local, sizeof(local)), 0);
  EXPECT_EQ(std::memcmp(&sink_.remotes[0], &peer, sizeof(peer)), 0);
  // The new session: same handler and subtype, established, on the accepted socket.
  const uint32_t id = accepts[0].idSession;
  EXPECT_EQ(GETIOSESSIONHANDLER(id), 5u);
  EXPECT_EQ(GETIOSESSIONTYPE(id), kIoST_FakeTcpRudp);
  IoSession* session = sink_.Accepted()[0];
  EXPECT_EQ(StateOf(session), kIoSS_ESTABLISHED);
  EXPECT_EQ(SocketOf(session), accepted);
  // A queue on the accepted socket means it was attached to the completion port, without which its
  // later completions would have nowhere to go.
  EXPECT_NE(rudp.SockOf(accepted).queue, nullptr);
  // Two accepts stay posted.
  EXPECT_EQ(rudp.PendingOf(ls, kIoECompletionAccept), 2u);
}

// The receiver of an accept holds a reference of its own, as with every manager: when
// it closes the session while one of the session's callbacks still runs, the session
// stays alive until that callback returns.
TEST_F(FakeTcpManagerTest, AnAcceptedSessionClosedDuringItsCallbackLivesUntilTheCallbackEnds) {
  IoSession* listener = Create(kIoST_FakeTcpRudp, {6000});
  ASSERT_TRUE(manager_.SafeListen(listener->GetId(), 1));
  StubTransport& rudp = stubs_[kFakeTcpRudp];
  const int ls = SocketOf(listener);
  const int accepted = rudp.AcceptSocketOf(ls);
  ASSERT_TRUE(rudp.CompleteNext(ls, kIoECompletionAccept, 0, std::string(256, '\0'), 0));
  Idle();
  ASSERT_EQ(sink_.Accepted().size(), 1u);
  IoSession* session = sink_.Accepted()[0];
  const uint32_t id = session->GetId();

  // Three signals fix the order between the worker and this thread: the callback has begun, the
  // session has been closed, the callback has read the session. The close is thereby certain to
  // fall in the middle of the callback.
  std::promise<void> entered, closed, done;
  std::shared_future<void> closedNow = closed.get_future().share();
  std::atomic<uint32_t> seenId{0};
  std::atomic<int> seenCount{0};
  sink_.onError = [&](IoSession* s) {
    entered.set_value();
    closedNow.wait();
    // Reads the session after its receiver closed it. This is valid only because the worker holds
    // a reference for the length of the callback.
    seenId = s->GetId();
    seenCount = s->RefCount();
    done.set_value();
  };
  ASSERT_TRUE(manager_.SafePostReceive(id, 4));
  ASSERT_TRUE(rudp.CompleteNext(accepted, kIoECompletionRecv, 10054));
  ASSERT_EQ(entered.get_future().wait_for(duvtest::kHangDeadline), std::future_status::ready);
  // Takes the session out of the sink's accepted list, which teardown walks; otherwise it would be
  // closed a second time.
  sink_.Forget(session);
  shared_.CloseSession(session);
  closed.set_value();
  ASSERT_EQ(done.get_future().wait_for(duvtest::kHangDeadline), std::future_status::ready);
  EXPECT_EQ(seenId, id);
  EXPECT_EQ(seenCount, 1);  // the callback's own, released when it returns
  EXPECT_EQ(sink_.Of("error").size(), 1u);
  // The callback signals "done" before it returns, so the worker may still be inside the hook.
  // Idle waits for it to leave before the hook is replaced and the promises it refers to go out of
  // scope.
  Idle();
  sink_.onError = nullptr;
}

// Error 10060 on an accept raises no callback. The socket prepared for it ends up without a queue,
// and a new accept with a socket of its own takes its place, so one failure does not leave the
// listener deaf.
TEST_F(FakeTcpManagerTest, FailedAcceptClosesItsSocketAndPostsAgain) {
  IoSession* listener = Create(kIoST_FakeTcpPseudoTcp, {6000});
  ASSERT_TRUE(manager_.SafeListen(listener->GetId(), 1));
  StubTransport& ptcp = stubs_[kFakeTcpPseudoTcp];
  const int ls = SocketOf(listener);
  const int first = ptcp.AcceptSocketOf(ls);
  ASSERT_TRUE(ptcp.CompleteNext(ls, kIoECompletionAccept, 10060));
  Idle();
  EXPECT_TRUE(sink_.Of("accept").empty());
  EXPECT_EQ(ptcp.SockOf(first).queue, nullptr);
  EXPECT_EQ(ptcp.PendingOf(ls, kIoECompletionAccept), 1u);
  EXPECT_NE(ptcp.AcceptSocketOf(ls), -1);
}

// With three queued sends the first goes to the transport and two wait, so the unsent number is 2.
// Completing "one" hands out "two", and completing "two" hands out "three". The callbacks report
// what still waits after each completion: 2, 1, 0.
TEST_F(FakeTcpManagerTest, QueuedSendsLeaveOneAtATime) {
  IoSession* s = Connected(kIoST_FakeTcpPseudoTcp);
  const int sock = SocketOf(s);
  StubTransport& ptcp = stubs_[kFakeTcpPseudoTcp];
  for (const char* text : {"one", "two", "three"}) {
    OutBufferRef b(OutBuffer::CreateFromData(text, static_cast<int>(std::strlen(text))));
    b->Context()->sendFlags = kIoSendQueued;
    ASSERT_TRUE(manager_.SafeSend(s->GetId(), b.get()));
  }
  int queued = -1;
  ASSERT_TRUE(manager_.SafeGetUnSendNum(s->GetId(), &queued));
  EXPECT_EQ(queued, 2);
  for (const char* text : {"one", "two", "three"}) {
    // Exactly one pending send per round is the rule under test. Two would mean that a queued send
    // overtook the completion of the one before it.
    ASSERT_EQ(ptcp.PendingOf(sock, kIoECompletionSend), 1u) << text;
    const _PER_IO_CONTEXT* ctx = ptcp.SockOf(sock).pending.back().ctx;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ctx->data), static_cast<size_t>(ctx->size)), text);
    ASSERT_TRUE(ptcp.CompleteNext(sock, kIoECompletionSend, 0, "", ctx->size));
    Idle();
  }
  EXPECT_EQ(ptcp.PendingOf(sock, kIoECompletionSend), 0u);
  std::vector<int> counts;
  for (auto& e : sink_.Of("send")) counts.push_back(e.count);
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 0}));

  // An immediate send goes straight to the transport.
  OutBufferRef now(OutBuffer::CreateFromData("now", 3));
  ASSERT_TRUE(manager_.SafeSend(s->GetId(), now.get()));
  // Holds just "now": the queued texts reached the stub as pending requests with a context, not
  // through the direct send that fills this list.
  EXPECT_EQ(ptcp.sent, std::vector<std::string>{"now"});
}

TEST_F(FakeTcpManagerTest, StreamReceivesAndTheirFailures) {
  IoSession* s = Connected(kIoST_FakeTcpRudp);
  const int sock = SocketOf(s);
  StubTransport& rudp = stubs_[kFakeTcpRudp];
  EXPECT_FALSE(manager_.SafePostReceive(s->GetId(), 0));
  ASSERT_TRUE(manager_.SafePostReceive(s->GetId(), 5));
  EXPECT_FALSE(manager_.SafePostReceive(s->GetId(), 5));  // one wanted amount at a time

  // The sink takes five bytes and asks for six more: exactly six are buffered, so they
  // are delivered from the buffer without waiting for the network.
  sink_.SetOnReceive([this](IoSession* session, const std::string& bytes) {
    // Eleven bytes mark the first delivery. The wanted amount was 5 and the sink still gets all
    // 11, so the amount is a minimum and not a limit. The return value says how many bytes the
    // sink consumed; the rest stays buffered, here 11 - 5 = 6.
    if (bytes.size() == 11) {
      EXPECT_TRUE(manager_.SafePostReceive(session->GetId(), 6));
      return 5;
    }
    return static_cast<int>(bytes.size());
  });
  ASSERT_TRUE(rudp.CompleteNext(sock, kIoECompletionRecv, 0, "hello world"));
  Idle();
  auto receives = sink_.Of("receive");
  ASSERT_EQ(receives.size(), 2u);
  EXPECT_EQ(receives[0].bytes, "hello world");
  EXPECT_EQ(receives[1].bytes, " world");
  // No receive is left at the transport, which shows that the second delivery came from the
  // buffer.
  EXPECT_EQ(rudp.PendingOf(sock, kIoECompletionRecv), 0u);

  // A stream completion that moved nothing is the peer's close.
  ASSERT_TRUE(manager_.SafePostReceive(s->GetId(), 4));
  ASSERT_TRUE(rudp.CompleteNext(sock, kIoECompletionRecv, 0, "", 0));
  Idle();
  auto errors = sink_.Of("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, 64);
  EXPECT_EQ(StateOf(s), kIoSS_CLOSED);
}

// Eight bytes arrive for a wanted amount of 3 and the sink consumes 2, so "cdefgh" stays buffered.
// Unlike in the stream test, the next request comes from outside the callback, and no further
// completion is made to satisfy it.
TEST_F(FakeTcpManagerTest, BufferedBytesAtLeastTheWantedAmountAreDeliveredAtOnce) {
  IoSession* s = Connected(kIoST_FakeTcpPseudoTcp);
  const int sock = SocketOf(s);
  StubTransport& ptcp = stubs_[kFakeTcpPseudoTcp];
  sink_.SetOnReceive([](IoSession*, const std::string&) { return 2; });
  ASSERT_TRUE(manager_.SafePostReceive(s->GetId(), 3));
  ASSERT_TRUE(ptcp.CompleteNext(sock, kIoECompletionRecv, 0, "abcdefgh"));
  // The first callback must be over before the handler is exchanged, or the remaining count could
  // come from the wrong one.
  Idle();
  sink_.SetOnReceive(nullptr);
  // Six bytes are held: asking for exactly six delivers them from the buffer.
  ASSERT_TRUE(manager_.SafePostReceive(s->GetId(), 6));
  Idle();
  auto receives = sink_.Of("receive");
  ASSERT_EQ(receives.size(), 2u);
  EXPECT_EQ(receives[1].bytes, "cdefgh");
  EXPECT_EQ(ptcp.PendingOf(sock, kIoECompletionRecv), 0u);
}

// Datagram mode posts a different kind of request, completed here as kIoECompletionRecvFrom. Eight
// bytes arrive for a wanted amount of 1 and are delivered whole in one callback, after which no
// datagram receive stays posted.
TEST_F(FakeTcpManagerTest, DatagramReceivesArriveOnChannelTwo) {
  IoSession* s = Connected(kIoST_FakeTcpPseudoTcp);
  const int sock = SocketOf(s);
  ASSERT_TRUE(manager_.SafePostReceiveMode(s->GetId(), 1, IoEFakeTcpSessionManager::kReceiveDatagram));
  EXPECT_FALSE(manager_.SafePostReceiveMode(s->GetId(), 1, 7));
  ASSERT_TRUE(stubs_[kFakeTcpPseudoTcp].CompleteNext(sock, kIoECompletionRecvFrom, 0, "datagram"));
  Idle();
  auto receives = sink_.Of("receive");
  ASSERT_EQ(receives.size(), 1u);
  EXPECT_EQ(receives[0].bytes, "datagram");
  EXPECT_EQ(stubs_[kFakeTcpPseudoTcp].PendingOf(sock, kIoECompletionRecvFrom), 0u);
}

// For SG-RUDP the last number in the list is the channel and not a port: {5001, 5002, 77} binds
// 5001 and 5002 on channel 77. Lists are cut to 50 ports, so 1 to 60 binds 1 to 50. An empty list
// is fine for pseudo-TCP but not for SG-RUDP, which then has no channel.
TEST_F(FakeTcpManagerTest, PortListsForBinding) {
  std::vector<uint16_t> sixty;
  for (uint16_t p = 1; p <= 60; ++p) sixty.push_back(p);
  struct Case {
    uint32_t subtype;
    std::vector<uint16_t> given;
    std::vector<uint16_t> bound;
    uint16_t channel;
  };
  for (const Case& c : {Case{kIoST_FakeTcpSGRudp, {5001, 5002, 77}, {5001, 5002}, 77},
                        Case{kIoST_FakeTcpRudp, sixty,
                             std::vector<uint16_t>(sixty.begin(), sixty.begin() + 50), 0},
                        Case{kIoST_FakeTcpPseudoTcp, {}, {}, 0}}) {
    IoSession* s = Create(c.subtype, c.given);
    ASSERT_NE(s, nullptr);
    // Listening with 0 accepts is enough to get the ports bound on the stub, without leaving
    // accepts pending.
    ASSERT_TRUE(manager_.SafeListen(s->GetId(), 0));
    const StubTransport::Sock sock = StubOf(stubs_, c.subtype).SockOf(SocketOf(s));
    EXPECT_EQ(sock.ports, c.bound) << c.subtype;
    EXPECT_EQ(sock.channel, c.channel) << c.subtype;
  }
  // Other subtypes, and an SG-RUDP session without its channel, are refused.
  EXPECT_EQ(Create(kIoST_TCP), nullptr);
  EXPECT_EQ(Create(5), nullptr);
  EXPECT_EQ(Create(kIoST_FakeTcpSGRudp, {}), nullptr);
}

TEST_F(FakeTcpManagerTest, NamesAreCopiedTerminatedAndACutIsReported) {
  IoSession* s = Connected(kIoST_FakeTcpRudp);
  char text[256];
  unsigned short port = 0;
  ASSERT_TRUE(s->GetLocalName(text, sizeof(text), &port));
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(port, 4000);
  char shortText[5];
  std::memset(shortText, 'x', sizeof(shortText));
  EXPECT_FALSE(s->GetPeerName(shortText, sizeof(shortText), &port));
  EXPECT_STREQ(shortText, "127.");
  EXPECT_FALSE(s->SetSendBufferSize(4096));
  int size = 0;
  EXPECT_FALSE(s->GetRecvBufferSize(&size));
  EXPECT_FALSE(manager_.SafeSendTo(s->GetId(), nullptr, nullptr));
}

// One receive and three accepts are pending when Stop is called. The session count drops to 0
// although the fixture still holds its references to both sessions; those are released in
// teardown, after the stop.
TEST_F(FakeTcpManagerTest, StopFailsWhatIsPendingAndJoinsTheWorker) {
  IoSession* s = Connected(kIoST_FakeTcpRudp);
  ASSERT_TRUE(manager_.SafePostReceive(s->GetId(), 10));
  IoSession* listener = Create(kIoST_FakeTcpRudp, {6000});
  ASSERT_TRUE(manager_.SafeListen(listener->GetId(), 3));
  EXPECT_TRUE(manager_.started());
  manager_.Stop();
  EXPECT_FALSE(manager_.started());
  EXPECT_EQ(manager_.SessionCount(), 0);
  EXPECT_EQ(fakeTcpGetInstance(kFakeTcpRudp), nullptr);
  // A stopped manager starts again on the next session.
  EXPECT_NE(Create(kIoST_FakeTcpRudp), nullptr);
  EXPECT_TRUE(manager_.started());
}

// Uses a manager of its own whose shared data reports that it is not initialized. The creation
// must return null and must not start the manager as a side effect.
TEST_F(FakeTcpManagerTest, NothingStartsBeforeTheEngineRuns) {
  struct NotRunning : FakeShared {
    bool IsInitialized() override { return false; }
  } shared;
  IoEFakeTcpSessionManager manager(&shared);
  const unsigned short port = 0;
  EXPECT_EQ(manager.CreateIoSession(&manager, kIoST_FakeTcpRudp, "", &port, 1, 5, &sink_, 0),
            nullptr);
  EXPECT_FALSE(manager.started());
}

}  // namespace
}  // namespace duv
