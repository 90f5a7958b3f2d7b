// End to end: two engine handlers on sessions of the RUDP facet over loopback, using
// only the engine's own calls and callbacks.

#include <gtest/gtest.h>

#include <atomic>

#include "engine/io/io_faketcp_model.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/engine/io/rudp/rudp_test_util.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::RecordingHandler;
using testing::WaitUntil;

// Sends ten mebibytes from a client session to a server session through the engine and checks that
// they come out complete and in order. The fixture fetches the RUDP model from the started engine,
// and the test creates its listener and client session from that model. The client queues its
// blocks while the server's receive callback consumes each offer and posts the next receive.
// Sessions listed in made, the accepted one included, are closed before the model is released and
// the engine is torn down.
class RudpEngineTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    IoERudpUnited::Register();
    EngineFixture::SetUp();
    model = IoERudpModel::GetInterface(engine);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    for (IoSession* s : made) base->CloseSession(s);
    model->Release();
    EngineFixture::TearDown();
  }
  IoERudpModel* model = nullptr;
  std::vector<IoSession*> made;
};

TEST_F(RudpEngineTest, TwoHandlersExchangeTenMegabytes) {
  RecordingHandler& server = NewHandler();
  RecordingHandler& client = NewHandler();
  std::atomic<int64_t> received{0};
  std::atomic<IoSession*> serverSide{nullptr};
  // Takes all offered bytes and posts the next receive itself, so the stream keeps flowing without
  // help from the test's thread.
  server.onReceive = [&](int offered) {
    received += offered;
    serverSide.load()->PostReceive(1);
    return offered;
  };
  ASSERT_TRUE(base->RegisterHandler(&server, 0));
  ASSERT_TRUE(base->RegisterHandler(&client, 0));

  IoSession* listener = model->CreateIoSession("127.0.0.1", 0, server.id, 0);
  ASSERT_NE(listener, nullptr);
  made.push_back(listener);
  ASSERT_TRUE(listener->Listen(1));
  const uint16_t port = testing::LocalPortOf(listener);
  ASSERT_NE(port, 0);
  IoSession* out = model->CreateIoSession("127.0.0.1", 0, client.id, 0);
  ASSERT_NE(out, nullptr);
  made.push_back(out);
  ASSERT_TRUE(out->Connect("127.0.0.1", port, 10000, 0));
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 1 && server.Count("accept") == 1; },
                        duvtest::kHangDeadlineMs));
  EXPECT_EQ(client.Of("connect")[0].error, 0);
  IoSession* in = server.Of("accept")[0].session;
  made.push_back(in);
  EXPECT_EQ(GETIOSESSIONTYPE(in->GetId()), kIoST_FakeTcpRudp);
  // Stored before the first PostReceive, because the receive callback dereferences this pointer.
  serverSide = in;
  ASSERT_TRUE(in->PostReceive(1));

  const std::vector<uint8_t> data = testing::Pattern(10u << 20, 5);
  constexpr int kBlock = 65536;
  // 10485760 bytes make exactly 160 blocks of 65536, so the copy never reads past the end of data.
  // A size that is not a multiple of kBlock would need a shorter last block.
  for (size_t offset = 0; offset < data.size(); offset += kBlock) {
    OutBuffer* b = OutBuffer::Create(kBlock);
    std::memcpy(b->GetData(), data.data() + offset, kBlock);
    b->Context()->sendFlags = kIoSendQueued;
    ASSERT_TRUE(out->SendBuffer(b));
    b->Release();
  }
  ASSERT_TRUE(WaitUntil([&] { return received.load() >= static_cast<int64_t>(data.size()); },
                        120000));
  std::string all;
  for (const auto& e : server.Of("receive")) all += e.bytes;
  ASSERT_EQ(all.size(), data.size());
  // The cast matters where char is signed: a byte of 200 would otherwise compare as -56.
  EXPECT_TRUE(std::equal(all.begin(), all.end(), data.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_EQ(server.Count("error"), 0u);
  EXPECT_EQ(client.Count("error"), 0u);
}

}  // namespace
}  // namespace duv
