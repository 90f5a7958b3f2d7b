#include "engine/tvbox/tvbox_handler.h"

#include <sys/socket.h>

#include <vector>

#include <gtest/gtest.h>

#include "engine/tvbox/tvbox_remote_engine_impl.h"
#include "tests/engine/tvbox/box_wire.h"
#include "tests/engine/tvbox/engine_fixture.h"
#include "tests/engine/tvbox/mock_io_session.h"

namespace tvboxremote::testing {
namespace {

// A handler driven by hand: the test owns its signal set and emits every tick, datagram
// and session error itself, so the tick count is the test's clock. A running engine object
// only lends it the I/O core (sessions and timers); the handler is attached under an id
// the core does not know, so the core's own ticks and datagrams never reach it.
class HandlerTest : public ::testing::Test {
 protected:
  static constexpr int kId = 77;

  void SetUp() override {
    UseScratchHome();
    ASSERT_EQ(host_.Init(), 0);
    handler_ = std::make_unique<TVBoxHandler>(
        &host_, RelayLinkEnvironment{}, [this](duv::IoESelectModel& model, short owner) -> duv::IoSession* {
          attempts_.push_back(tick_);
          if (refuse_) return nullptr;
          if (lend_ != nullptr) return lend_;
          return model.CreateIoSession("", 0, owner, 0, SOCK_DGRAM, 0);
        });
    ASSERT_TRUE(handler_->OnAttach(host_.io_engine(), &signals_, kId));
  }
  void TearDown() override {
    if (attached_) handler_->OnDetach(&signals_);
    handler_.reset();
    EXPECT_EQ(host_.Uninit(), 0);
  }

  // The next tick of the handler's 100 ms timer.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      signals_.SignalTimer(TVBoxHandler::kTickEvent, 0);
      ++tick_;
    }
  }
  void Deliver(duv::IoSession* session, Bytes bytes) {
    sockaddr_storage from{};
    ASSERT_TRUE(MakeIPv4Address("127.0.0.1", 9, &from));
    signals_.SignalReceiveFrom(0, session, bytes.data(), static_cast<int>(bytes.size()), &from);
  }

  TVBoxRemoteEngineImpl host_;
  duv::IoHandlerSignals signals_;
  std::unique_ptr<TVBoxHandler> handler_;
  bool refuse_ = false;
  duv::IoSession* lend_ = nullptr;  // handed out instead of a real session when set
  bool attached_ = true;
  int tick_ = -1;  // -1: the attempt made while attaching
  std::vector<int> attempts_;
};

TEST_F(HandlerTest, AFailedCreationIsRetriedOnEveryTenthTick) {
  handler_->OnDetach(&signals_);
  refuse_ = true;
  attempts_.clear();
  tick_ = -1;
  ASSERT_TRUE(handler_->OnAttach(host_.io_engine(), &signals_, kId));
  tick_ = 0;
  Tick(25);
  EXPECT_EQ(attempts_, (std::vector<int>{-1, 0, 10, 20}));
  EXPECT_FALSE(handler_->has_session());
  refuse_ = false;
  Tick(5);
  EXPECT_FALSE(handler_->has_session()) << "not before tick 30";
  Tick();
  EXPECT_TRUE(handler_->has_session());
}

TEST_F(HandlerTest, AfterASessionErrorNoSessionExistsUntilTheNextTenthTick) {
  tick_ = 0;
  Tick(3);
  ASSERT_TRUE(handler_->has_session());
  signals_.SignalError(0, nullptr);
  for (int i = 3; i < 10; ++i) {
    EXPECT_FALSE(handler_->has_session()) << "tick " << i;
    Tick();
  }
  EXPECT_FALSE(handler_->has_session());
  Tick();  // tick 10
  EXPECT_TRUE(handler_->has_session());
}

TEST_F(HandlerTest, ADatagramOfAnotherSessionNeverReachesTheController) {
  ASSERT_EQ(handler_->SetRelayServers("127.0.0.1"), 0);
  ASSERT_EQ(handler_->FindTVBox("BOX-1"), 0);
  tick_ = 0;
  Tick();
  const Bytes answer = boxwire::FindAnswer(0, handler_->local_id(), "BOX-1");
  duv::IoSession* other = reinterpret_cast<duv::IoSession*>(&signals_);  // never touched
  Deliver(other, answer);
  Deliver(nullptr, answer);
  EXPECT_EQ(handler_->link_state(), RelayLinkClient::kFindTVBoxState);
  // The same datagram on the handler's own session is taken.
  ASSERT_TRUE(handler_->has_session());
  Deliver(handler_->session(), answer);
  EXPECT_EQ(handler_->link_state(), RelayLinkClient::kFoundTVBoxState);
}

TEST_F(HandlerTest, OnlyADatagramOfItsOwnSessionReArmsTheReceive) {
  ::testing::NiceMock<MockIoSession> own;
  ::testing::NiceMock<MockIoSession> other;
  handler_->OnDetach(&signals_);
  lend_ = &own;
  ASSERT_TRUE(handler_->OnAttach(host_.io_engine(), &signals_, kId));
  ASSERT_EQ(handler_->session(), &own);

  EXPECT_CALL(own, PostReceive(::testing::_)).Times(0);
  EXPECT_CALL(other, PostReceive(::testing::_)).Times(0);
  Deliver(&other, {0x01, 0x02});
  Deliver(nullptr, {0x01, 0x02});
  ::testing::Mock::VerifyAndClearExpectations(&own);

  EXPECT_CALL(own, PostReceive(1)).Times(1);
  Deliver(&own, {0x01, 0x02});
  ::testing::Mock::VerifyAndClearExpectations(&own);
  ::testing::Mock::VerifyAndClearExpectations(&other);
  handler_->OnDetach(&signals_);  // before the borrowed sessions go
  attached_ = false;
}

TEST_F(HandlerTest, ATimerSignalAfterDetachDoesNothing) {
  handler_->OnDetach(&signals_);
  attached_ = false;
  EXPECT_EQ(handler_->handler_id(), -1);
  EXPECT_FALSE(handler_->has_session());
  attempts_.clear();
  // The detach disconnected the slot: an expiry already on its way still calls it, as the
  // core's timer worker would.
  for (int i = 0; i < 20; ++i) handler_->OnTimer(TVBoxHandler::kTickEvent, 0);
  EXPECT_TRUE(attempts_.empty()) << "no session is made for a detached handler";
  EXPECT_FALSE(handler_->has_session());
}

}  // namespace
}  // namespace tvboxremote::testing
