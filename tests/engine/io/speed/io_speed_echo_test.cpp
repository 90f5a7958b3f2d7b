// The speed measurement through the echo of the datagram transports: probes sent to a
// pseudo-TCP or RUDP listener's muxer session come back, directly and through a lossy
// relay.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/io/io_faketcp_model.h"
#include "engine/io/io_speed_facet.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/engine/io/speed/speed_test_support.h"
#include "tools/lossy-link/lossy_udp_relay.h"

namespace duv {
namespace {

using testing::EngineFixture;
using testing::RecordingHandler;

// The results are copied before calls goes up, both under the lock, so a test that sees calls at 1
// finds the results of that report complete.
class ResultSink : public IoESpeedSink {
 public:
  void OnSpeedResult(int, const SpeedTargetResult*, const SpeedTargetResult* results,
                     int count) override {
    std::lock_guard<std::mutex> g(mu);
    this->results.assign(results, results + count);
    ++calls;
  }
  std::mutex mu;
  std::vector<SpeedTargetResult> results;
  std::atomic<int> calls{0};
};

template <typename Model>
class SpeedEchoTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    model = Model::GetInterface(engine);
    speed = IoESpeed::GetInterface(engine);
    // The socket only picks a port number and goes out of scope with SetUp, before the test
    // listens on that port.
    testing::PlainUdpSocket free;
    port = free.port();
  }
  void TearDown() override {
    // The listener is null when the test stopped before creating it. It is closed while the model
    // and the engine still exist.
    if (listener) base->CloseSession(listener);
    speed->Release();
    model->Release();
    EngineFixture::TearDown();
  }
  // One measurement of `packets` probes towards `to`; the target's result.
  SpeedTargetResult Measure(uint16_t to, int packets) {
    ResultSink sink;
    const SpeedTarget target = testing::Target("127.0.0.1", to);
    EXPECT_GE(speed->StartMeasure(&sink, &target, 1, packets, 0), 0);
    // The limit is 50 ms a probe plus ten seconds of slack: 13 seconds for 60 probes.
    EXPECT_TRUE(testing::WaitUntil([&] { return sink.calls.load() == 1; },
                                   packets * 50 + 10000));
    std::lock_guard<std::mutex> g(sink.mu);
    // With no report the zeroed result makes the caller's check of sent fail, where indexing an
    // empty vector would be undefined.
    return sink.results.empty() ? SpeedTargetResult{} : sink.results[0];
  }

  Model* model = nullptr;
  IoESpeed* speed = nullptr;
  IoSession* listener = nullptr;
  uint16_t port = 0;
};

using Transports = ::testing::Types<IoEPseudoTcpModel, IoERudpModel>;
TYPED_TEST_SUITE(SpeedEchoTest, Transports);

TYPED_TEST(SpeedEchoTest, ProbesComeBackFromAListenersMuxerSessionAndLossIsWhatTheRelayDropped) {
  RecordingHandler& h = this->NewHandler();
  ASSERT_TRUE(this->base->RegisterHandler(&h, 0));
  this->listener = this->model->CreateIoSession("127.0.0.1", this->port, h.id, 0);
  ASSERT_NE(this->listener, nullptr);
  ASSERT_TRUE(this->listener->Listen(1));

  // The direct run must lose nothing, so that the losses of the second run can be put down to the
  // relay.
  const SpeedTargetResult direct = this->Measure(this->port, 10);
  EXPECT_EQ(direct.sent, 10);
  EXPECT_EQ(direct.lost, 0);
  EXPECT_GE(direct.average, 0.0);

  lossylink::LinkModel lossy;
  lossy.loss = 0.2;
  lossylink::LossyUdpRelay relay(lossy, 73, this->port);
  ASSERT_TRUE(relay.ok());
  const SpeedTargetResult through = this->Measure(relay.front_port(), 60);
  relay.Stop();
  // A probe is lost once, whichever way it was dropped: a dropped request gets no reply that could
  // be dropped too. With 7 requests and 9 replies dropped, 16 probes are lost.
  const uint64_t dropped = relay.forward_stats().dropped + relay.return_stats().dropped;
  EXPECT_EQ(through.sent, 60);
  // Without a drop the next comparison would hold as 0 == 0 and prove nothing.
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(static_cast<uint64_t>(through.lost), dropped);
  // Every request the relay passed on was answered.
  EXPECT_EQ(relay.forward_stats().delivered, relay.return_stats().sent);
}

}  // namespace
}  // namespace duv
