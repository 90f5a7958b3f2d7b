// End to end: P2P sessions between two engines over the path their managers found,
// through the engine's own calls and callbacks and the p2p-sim servers.

#include "engine/io/p2p/io_p2p_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/io/faketcp/io_callback_thread.h"
#include "tests/engine/io/p2p/p2p_test_util.h"
#include "tests/engine/io/rudp/rudp_test_util.h"
#include "tests/support/hang_deadline.h"
#include "tools/lossy-link/lossy_udp_relay.h"
#include "tools/p2p-sim/p2p_sim.h"

namespace duv {
namespace {

using testing::Exchange;
using testing::LoopbackRelay;
using testing::P2PNode;
using testing::PublicUdpAt;
using testing::WaitUntil;

// A handler that takes what its P2P sessions receive and keeps asking for more.
// Thread-safe: mu_ guards the records.
class StreamHandler : public IoHandler, public sigslot::has_slots<> {
 public:
  int id = -1;
  std::atomic<int> connects{0}, connectErrors{0}, errors{0};
  std::atomic<int64_t> receivedBytes{0};

  bool OnAttach(IoEngine*, IoHandlerSignals* s, int idHandler) override {
    id = idHandler;
    s->SignalAcceptP2P.connect(this, &StreamHandler::OnAcceptP2P);
    s->SignalConnect.connect(this, &StreamHandler::OnConnect);
    s->SignalReceive.connect(this, &StreamHandler::OnReceive);
    s->SignalError.connect(this, &StreamHandler::OnError);
    return true;
  }
  void OnDetach(IoHandlerSignals*) override { disconnect_all(); }

  void OnAcceptP2P(int error, IoSession* s, const char* name, unsigned short port) {
    {
      std::lock_guard<std::mutex> g(mu_);
      accepts_.push_back({error, name ? name : "", port, s});
    }
    s->PostReceive(1);
  }
  void OnConnect(int error, IoSession*) { ++(error == 0 ? connects : connectErrors); }
  void OnReceive(int, IoSession* s, unsigned char, unsigned char, unsigned short,
                 unsigned char* data, int& length, IOSESSIONCHANNEL) {
    {
      std::lock_guard<std::mutex> g(mu_);
      bytes_.append(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    }
    receivedBytes += length;
    if (onReceive) {
      onReceive(s);
      return;
    }
    s->PostReceive(1);
  }
  void OnError(int, IoSession*) { ++errors; }

  struct Accept {
    int error;
    std::string name;
    unsigned short port;
    IoSession* session;
  };
  // The test closed `s` itself.
  void Forget(IoSession* s) {
    std::lock_guard<std::mutex> g(mu_);
    std::erase_if(accepts_, [s](const Accept& a) { return a.session == s; });
  }
  // Runs instead of asking for more, on the worker; set before the data is sent.
  std::function<void(IoSession*)> onReceive;

  std::vector<Accept> accepts() {
    std::lock_guard<std::mutex> g(mu_);
    return accepts_;
  }
  std::string bytes() {
    std::lock_guard<std::mutex> g(mu_);
    return bytes_;
  }

 private:
  std::mutex mu_;
  std::vector<Accept> accepts_;
  std::string bytes_;
};

// Queued 64 KiB sends of `data` on `out`.
void SendAll(IoSession* out, const std::vector<uint8_t>& data) {
  constexpr size_t kBlock = 65536;
  for (size_t offset = 0; offset < data.size(); offset += kBlock) {
    const size_t n = std::min(kBlock, data.size() - offset);
    OutBuffer* b = OutBuffer::Create(static_cast<int>(n));
    std::memcpy(b->GetData(), data.data() + offset, n);
    b->Context()->sendFlags = kIoSendQueued;
    ASSERT_TRUE(out->SendBuffer(b));
    b->Release();
  }
}

bool SameBytes(const std::string& got, const std::vector<uint8_t>& want) {
  return got.size() == want.size() &&
         std::equal(got.begin(), got.end(), want.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Two nodes "a1" and "b1" connected over one path, each with a stream handler; b1
// listens on P2P port 7 from before the path exists. `exchange` carries the network
// information between the nodes once both are up; by default each gets the other's own.
class P2PPair {
 public:
  using ExchangeStep = std::function<void(P2PNode& a, P2PNode& b)>;

  P2PPair(p2psim::P2PSim& sim, bool udpAddresses, bool tcpAddresses, uint8_t relayFlags,
          const ExchangeStep& exchange = {})
      : a("a1"), b("b1") {
    std::vector<P2PRelayServer> relays;
    if (relayFlags & P2PRelayServer::kRelaysUdp)
      relays.push_back(LoopbackRelay(P2PRelayServer::kRelaysUdp, sim.udp_relay_port()));
    if (relayFlags & P2PRelayServer::kRelaysTcp)
      relays.push_back(LoopbackRelay(P2PRelayServer::kRelaysTcp, sim.tcp_relay_port()));
    EXPECT_TRUE(a.base->RegisterHandler(&ha, 0));
    EXPECT_TRUE(b.base->RegisterHandler(&hb, 0));
    EXPECT_TRUE(a.Init(sim.address_port(), relays));
    EXPECT_TRUE(b.Init(sim.address_port(), relays));
    EXPECT_TRUE(a.model->NewRemoteUser("b1", 20000));
    EXPECT_TRUE(b.model->NewRemoteUser("a1", 20000));
    listener = b.model->CreateIoSession(static_cast<unsigned short>(7), hb.id,
                                        static_cast<unsigned char>(0));
    EXPECT_NE(listener, nullptr);
    EXPECT_TRUE(listener->Listen(5));
    if (exchange)
      exchange(a, b);
    else
      Exchange(a, b, udpAddresses, tcpAddresses);
    connected = WaitUntil([&] {
      return a.model->IsRemoteUserConnected("b1") && b.model->IsRemoteUserConnected("a1");
    }, duvtest::kHangDeadlineMs);
  }
  ~P2PPair() {
    for (IoSession* s : sessions) a.base->CloseSession(s);
    for (const auto& acc : hb.accepts()) b.base->CloseSession(acc.session);
    if (listener) b.base->CloseSession(listener);
  }
  // A session of a1 connected to b1's port 7.
  IoSession* Connect() {
    IoSession* out = a.model->CreateIoSession(static_cast<unsigned short>(7), ha.id,
                                              static_cast<unsigned char>(0));
    if (!out) return nullptr;
    sessions.push_back(out);
    if (!out->Connect("b1", 7, 10000, 0)) return nullptr;
    return out;
  }

  StreamHandler ha, hb;  // outlive the nodes' engines
  P2PNode a, b;
  IoSession* listener = nullptr;
  std::vector<IoSession*> sessions;
  bool connected = false;
};

struct DataCase {
  const char* label;
  bool udpAddresses;
  bool tcpAddresses;
  uint8_t relayFlags;
  int datagramTransport;
};

class P2PSessionData : public ::testing::TestWithParam<DataCase> {
 protected:
  void TearDown() override { SetP2PDatagramTransport(1); }
};

TEST_P(P2PSessionData, ASessionPairCarriesTwentyMegabytesIntact) {
  const DataCase& c = GetParam();
  SetP2PDatagramTransport(c.datagramTransport);
  p2psim::P2PSim sim;
  ASSERT_TRUE(sim.ok());
  P2PPair pair(sim, c.udpAddresses, c.tcpAddresses, c.relayFlags);
  ASSERT_TRUE(pair.connected) << c.label;
  IoSession* out = pair.Connect();
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return pair.ha.connects == 1 && pair.hb.accepts().size() == 1; },
                        duvtest::kHangDeadlineMs))
      << c.label;
  const auto accepted = pair.hb.accepts()[0];
  EXPECT_EQ(accepted.error, 0);
  EXPECT_EQ(accepted.name, "a1");
  EXPECT_EQ(accepted.port, 7);
  EXPECT_EQ(GETIOSESSIONTYPE(accepted.session->GetId()), kIoST_P2P);

  const std::vector<uint8_t> data = testing::Pattern(20u << 20, 11);
  SendAll(out, data);
  ASSERT_TRUE(WaitUntil([&] {
    return pair.hb.receivedBytes.load() >= static_cast<int64_t>(data.size());
  }, 180000)) << c.label << " got " << pair.hb.receivedBytes.load();
  EXPECT_TRUE(SameBytes(pair.hb.bytes(), data)) << c.label;
  EXPECT_EQ(pair.ha.errors, 0);
  EXPECT_EQ(pair.hb.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    FourPaths, P2PSessionData,
    ::testing::Values(DataCase{"direct_UDP_RUDP", true, false, 0, 1},
                      DataCase{"direct_UDP_pseudo_TCP", true, false, 0, 2},
                      DataCase{"relay_UDP_RUDP", false, false, P2PRelayServer::kRelaysUdp, 1},
                      DataCase{"direct_TCP_united", false, true, 0, 1},
                      DataCase{"relay_TCP_united", false, false, P2PRelayServer::kRelaysTcp, 1}),
    [](const ::testing::TestParamInfo<DataCase>& i) { return std::string(i.param.label); });

// A carrier-send target that holds the carrier-send thread until let go.
class GateSender : public IoESender {
 public:
  bool Send(uint32_t, OutBuffer*, int) override {
    entered_.set_value();
    open_.wait();
    return true;
  }
  // Parks the thread on this target; returns once it is held there.
  void Hold() {
    OutBuffer* b = OutBuffer::Create(1);
    ASSERT_TRUE(CallBackThread::PostBuffer(this, 0, b, 0));
    b->Release();
    ASSERT_EQ(entered_.get_future().wait_for(duvtest::kHangDeadline),
              std::future_status::ready);
  }
  void Release() { gate_.set_value(); }

 private:
  std::promise<void> entered_, gate_;
  std::shared_future<void> open_{gate_.get_future().share()};
};

class P2PStopWhileSending : public ::testing::TestWithParam<DataCase> {
 protected:
  void TearDown() override { SetP2PDatagramTransport(1); }
};

// One engine stops while its peer keeps sending. Closing its sessions queues their
// transports' last segments for its manager on the carrier-send thread, which the other
// engine keeps running (here held up until the stopped engine is deleted): none of them
// may reach the manager once it is gone. Run under the address sanitizer.
TEST_P(P2PStopWhileSending, SegmentsQueuedForAStoppedEngineNeverReachIt) {
  const DataCase& c = GetParam();
  SetP2PDatagramTransport(c.datagramTransport);
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    p2psim::P2PSim sim;
    ASSERT_TRUE(sim.ok());
    P2PPair pair(sim, c.udpAddresses, c.tcpAddresses, c.relayFlags);
    ASSERT_TRUE(pair.connected) << c.label;
    IoSession* out = pair.Connect();
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pair.ha.connects == 1 && pair.hb.accepts().size() == 1; },
                          duvtest::kHangDeadlineMs));
    ASSERT_TRUE(out->PostReceive(1));
    IoSession* in = pair.hb.accepts()[0].session;
    std::atomic<bool> sending{true};
    std::jthread sender([&] {
      // Refused once the peer's loss reaches this side: it keeps trying regardless.
      const std::vector<uint8_t> block = testing::Pattern(16384, 5);
      while (sending) {
        OutBuffer* b = OutBuffer::Create(static_cast<int>(block.size()));
        std::memcpy(b->GetData(), block.data(), block.size());
        b->Context()->sendFlags = kIoSendQueued;
        in->SendBuffer(b);
        b->Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Stopped on every way out: the thread sends on the pair's session.
    struct StopSending {
      std::atomic<bool>& flag;
      std::jthread& thread;
      ~StopSending() {
        flag = false;
        if (thread.joinable()) thread.join();
      }
    } stopSending{sending, sender};
    ASSERT_TRUE(WaitUntil([&] { return pair.ha.receivedBytes.load() > 65536; }, duvtest::kHangDeadlineMs));
    GateSender gate;
    gate.Hold();
    // Its user closes the session and stops the engine, as at the end of its work.
    pair.a.base->CloseSession(out);
    pair.sessions.clear();
    pair.a.Stop();
    gate.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sending = false;
    sender.join();
    EXPECT_TRUE(fakeTcpWaitIdle(duvtest::kHangDeadlineMs));
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCarrierKind, P2PStopWhileSending,
    ::testing::Values(DataCase{"RUDP", true, false, 0, 1},
                      DataCase{"pseudo_TCP", true, false, 0, 2},
                      DataCase{"united_TCP", false, true, 0, 1}),
    [](const ::testing::TestParamInfo<DataCase>& i) { return std::string(i.param.label); });

// The direct UDP path through a relay that drops 5% of the datagrams each way: a1 reaches
// b1 at the relay's front and b1 answers the relay's back, so every datagram of the pair
// crosses the relay.
TEST(P2PSession, FiveMegabytesCrossTheDirectUdpPathIntactAtFivePercentLoss) {
  p2psim::P2PSim sim;
  ASSERT_TRUE(sim.ok());
  lossylink::LinkModel model;
  model.loss = 0.05;
  std::unique_ptr<lossylink::LossyUdpRelay> relay;
  P2PPair pair(sim, true, false, 0, [&](P2PNode& a, P2PNode& b) {
    relay = std::make_unique<lossylink::LossyUdpRelay>(model, 17, b.Lists().localUdp[0].port);
    ASSERT_TRUE(relay->ok());
    EXPECT_TRUE(a.StartWith("b1", PublicUdpAt(relay->front_port())));
    EXPECT_TRUE(b.StartWith("a1", PublicUdpAt(relay->back_port())));
  });
  ASSERT_TRUE(pair.connected);
  EXPECT_EQ(pair.a.manager->ViewUser("b1")->mode, IoEP2PSessionManager::DIRECT_UDP);
  EXPECT_EQ(pair.a.manager->ViewUser("b1")->address,
            SocketAddress("127.0.0.1", relay->front_port()));
  EXPECT_EQ(pair.b.manager->ViewUser("a1")->address,
            SocketAddress("127.0.0.1", relay->back_port()));
  IoSession* out = pair.Connect();
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return pair.ha.connects == 1 && pair.hb.accepts().size() == 1; },
                        duvtest::kHangDeadlineMs));

  const std::vector<uint8_t> data = testing::Pattern(5u << 20, 23);
  SendAll(out, data);
  ASSERT_TRUE(WaitUntil([&] {
    return pair.hb.receivedBytes.load() >= static_cast<int64_t>(data.size());
  }, 240000)) << "got " << pair.hb.receivedBytes.load();
  EXPECT_TRUE(SameBytes(pair.hb.bytes(), data));
  EXPECT_EQ(pair.ha.errors, 0);
  EXPECT_EQ(pair.hb.errors, 0);
  relay->Stop();
  EXPECT_GT(relay->forward_stats().dropped, 100u);
  EXPECT_GT(relay->return_stats().dropped, 0u);
}

// The receiver of an accept holds a reference of its own: when it closes the session while
// one of the session's callbacks still runs, the session stays alive until that callback ends.
TEST(P2PSession, AnAcceptedSessionClosedDuringItsCallbackLivesUntilTheCallbackEnds) {
  p2psim::P2PSim sim;
  ASSERT_TRUE(sim.ok());
  P2PPair pair(sim, true, false, 0);
  ASSERT_TRUE(pair.connected);
  IoSession* out = pair.Connect();
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return pair.ha.connects == 1 && pair.hb.accepts().size() == 1; }));
  IoSession* session = pair.hb.accepts()[0].session;
  const uint32_t id = session->GetId();

  std::promise<void> entered, closed, done;
  std::shared_future<void> closedNow = closed.get_future().share();
  std::atomic<uint32_t> seenId{0};
  std::atomic<int> seenCount{0};
  std::atomic<bool> first{true};
  pair.hb.onReceive = [&](IoSession* s) {
    if (!first.exchange(false)) return;
    entered.set_value();
    closedNow.wait();
    seenId = s->GetId();
    seenCount = s->RefCount();
    done.set_value();
  };
  const char hello[] = "hello";
  SendAll(out, std::vector<uint8_t>(hello, hello + 5));
  ASSERT_EQ(entered.get_future().wait_for(duvtest::kHangDeadline), std::future_status::ready);
  pair.hb.Forget(session);
  pair.b.base->CloseSession(session);
  closed.set_value();
  ASSERT_EQ(done.get_future().wait_for(duvtest::kHangDeadline), std::future_status::ready);
  EXPECT_EQ(seenId, id);
  EXPECT_EQ(seenCount, 1);  // the callback's own, released when it returns
  EXPECT_EQ(pair.hb.bytes(), "hello");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pair.hb.onReceive = nullptr;
}

TEST(P2PSession, RefusalsAndAUserRemovedUnderAnEstablishedSession) {
  p2psim::P2PSim sim;
  ASSERT_TRUE(sim.ok());
  P2PPair pair(sim, true, false, 0);
  ASSERT_TRUE(pair.connected);
  ASSERT_TRUE(pair.a.model->NewRemoteUser("c1", 0));
  IoSession* s = pair.a.model->CreateIoSession(static_cast<unsigned short>(7), pair.ha.id,
                                               static_cast<unsigned char>(0));
  ASSERT_NE(s, nullptr);
  pair.sessions.push_back(s);
  // A registered user without a path, and an unknown one: refused, the session stays closed.
  EXPECT_FALSE(s->Connect("c1", 7, 10000, 0));
  EXPECT_FALSE(s->Connect("zz", 7, 10000, 0));
  sockaddr_storage to{};
  SocketAddress("127.0.0.1", 9).ToSockAddrStorage(&to);
  EXPECT_FALSE(s->SendTo(&to, "x", 1));
  EXPECT_FALSE(s->SetSendBufferSize(65536));
  EXPECT_FALSE(s->SetRecvBufferSize(65536));
  ASSERT_TRUE(s->Connect("b1", 7, 10000, 0));
  ASSERT_TRUE(WaitUntil([&] { return pair.ha.connects == 1 && pair.hb.accepts().size() == 1; }));
  const char hello[] = "hello";
  SendAll(s, std::vector<uint8_t>(hello, hello + 5));
  ASSERT_TRUE(WaitUntil([&] { return pair.hb.bytes() == "hello"; }));

  // The user goes: its session is closed but stays with its owner.
  const uint32_t carrier = pair.a.manager->udpCarrierId();
  const int32_t userId = pair.a.manager->ViewUser("b1")->id;
  ASSERT_TRUE(pair.a.model->RemoveRemoteUser("b1"));
  EXPECT_FALSE(s->Send(hello, 5));
  IoSession* again = pair.a.base->GetSession(s->GetId());
  EXPECT_EQ(again, s);
  pair.a.base->ReleaseSession(again);
  // A segment for the lost user is dropped, and the call still succeeds.
  OutBuffer* segment = OutBuffer::Create(4);
  std::memcpy(segment->GetData(), "late", 4);
  EXPECT_TRUE(pair.a.manager->SendFakeData(carrier, segment, userId));
  segment->Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pair.hb.bytes(), "hello");
}

}  // namespace
}  // namespace duv
