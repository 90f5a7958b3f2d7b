// End to end: two engine handlers on sessions of the SG-RUDP facet over loopback, using
// only the engine's own calls and callbacks.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "engine/io/io_faketcp_model.h"
#include "engine/io/sgrudp/io_sgrudp_united.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/engine/io/rudp/rudp_test_util.h"

namespace duv {
namespace {

using testing::RecordingHandler;
using testing::WaitUntil;

class SGRudpEngineTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    IoESGRudpUnited::Register();
    EngineFixture::SetUp();
    model = IoESGRudpModel::GetInterface(engine);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    for (IoSession* s : made) base->CloseSession(s);
    model->Release();
    EngineFixture::TearDown();
  }
  IoESGRudpModel* model = nullptr;
  std::vector<IoSession*> made;
};

TEST_F(SGRudpEngineTest, TwoHandlersConnectAndAcceptAndAResetReachesThePeer) {
  RecordingHandler& server = NewHandler();
  RecordingHandler& client = NewHandler();
  std::atomic<int64_t> received{0};
  std::atomic<IoSession*> serverSide{nullptr};
  server.onReceive = [&](int offered) {
    received += offered;
    serverSide.load()->PostReceive(1);
    return offered;
  };
  ASSERT_TRUE(base->RegisterHandler(&server, 0));
  ASSERT_TRUE(base->RegisterHandler(&client, 0));

  IoSession* listener = model->CreateIoSession("127.0.0.1", 0, server.id, 6);
  ASSERT_NE(listener, nullptr);
  made.push_back(listener);
  EXPECT_EQ(GETIOSESSIONTYPE(listener->GetId()), kIoST_FakeTcpSGRudp);
  ASSERT_TRUE(listener->Listen(1));
  const uint16_t port = testing::LocalPortOf(listener);
  ASSERT_NE(port, 0);
  IoSession* out = model->CreateIoSession("127.0.0.1", 0, client.id, 6);
  ASSERT_NE(out, nullptr);
  made.push_back(out);
  ASSERT_TRUE(out->Connect("127.0.0.1", port, 10000, 0));
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 1 && server.Count("accept") == 1; },
                        10000));
  EXPECT_EQ(client.Of("connect")[0].error, 0);
  IoSession* in = server.Of("accept")[0].session;
  made.push_back(in);
  EXPECT_EQ(GETIOSESSIONTYPE(in->GetId()), kIoST_FakeTcpSGRudp);
  serverSide = in;
  ASSERT_TRUE(in->PostReceive(1));

  // The client's close resets the connection: the server side's waiting receive fails
  // and its handler hears of it.
  base->CloseSession(out);
  made.erase(made.begin() + 1);
  ASSERT_TRUE(WaitUntil([&] { return server.Count("error") >= 1; }, 10000));
  EXPECT_EQ(client.Count("error"), 0u);
}

TEST_F(SGRudpEngineTest, NoSessionWhileTheNetworkIsUnreachable) {
  RecordingHandler& handler = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&handler, 0));
  IoSession* s = model->CreateIoSession("127.0.0.1", 0, handler.id, 6);
  ASSERT_NE(s, nullptr);
  made.push_back(s);
  IoEngineImpl::From(engine)->SetNetworkStatus(kIoNetNotReachable);
  EXPECT_EQ(model->CreateIoSession("127.0.0.1", 0, handler.id, 6), nullptr);
}

}  // namespace
}  // namespace duv
