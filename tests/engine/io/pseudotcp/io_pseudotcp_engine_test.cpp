// Two handlers of one engine exchange a stream over fake-TCP sessions of the pseudo-TCP
// subtype, made through the engine's facet on loopback, using only the engine's callbacks.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/io/io_faketcp_model.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/support/hang_deadline.h"

namespace duv {
namespace {

using testing::EngineFixture;
using testing::RecordingHandler;

// The shifted term keeps the pattern from repeating every 256 bytes, so a 64 KiB chunk swapped
// with its neighbour shows: offset 0 gives 0, offset 512 gives 1 and offset 65536 gives 128.
uint8_t PatternAt(uint64_t i) { return static_cast<uint8_t>((i * 131u) ^ (i >> 9)); }

uint16_t FreeUdpPort() {
  testing::PlainUdpSocket probe;
  return probe.port();
}

class PseudoTcpEngineTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    model = IoEPseudoTcpModel::GetInterface(engine);
    ASSERT_NE(model, nullptr);
  }
  // Sessions are closed first, then the model is released, and the base TearDown comes last. A
  // session that a test creates, or that an accept hands it, has to be put into `owned` to be
  // closed here.
  void TearDown() override {
    for (IoSession* s : owned) base->CloseSession(s);
    model->Release();
    EngineFixture::TearDown();
  }
  IoEPseudoTcpModel* model = nullptr;
  std::vector<IoSession*> owned;
};

TEST_F(PseudoTcpEngineTest, TwoHandlersExchangeTenMegabytesThroughTheFacet) {
  RecordingHandler& serverSide = NewHandler();
  RecordingHandler& clientSide = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&serverSide, 0));
  ASSERT_TRUE(base->RegisterHandler(&clientSide, 0));

  const uint16_t port = FreeUdpPort();
  IoSession* listener = model->CreateIoSession("127.0.0.1", port, serverSide.id, 0);
  ASSERT_NE(listener, nullptr);
  owned.push_back(listener);
  ASSERT_TRUE(listener->Listen(2));
  IoSession* client = model->CreateIoSession("127.0.0.1", 0, clientSide.id, 0);
  ASSERT_NE(client, nullptr);
  owned.push_back(client);
  ASSERT_TRUE(client->Connect("127.0.0.1", port, 20000, 0));
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return serverSide.Count("accept") == 1 && clientSide.Count("connect") == 1; }, duvtest::kHangDeadlineMs));
  EXPECT_EQ(clientSide.Of("connect")[0].error, 0);
  IoSession* accepted = serverSide.Of("accept")[0].session;
  owned.push_back(accepted);
  EXPECT_EQ(GETIOSESSIONTYPE(accepted->GetId()), kIoST_FakeTcpPseudoTcp);
  EXPECT_EQ(GETIOSESSIONHANDLER(accepted->GetId()), static_cast<uint32_t>(serverSide.id));

  constexpr uint64_t kTotal = 10ull << 20;
  std::atomic<uint64_t> received{0};
  // Keeps one receive outstanding: each callback counts its bytes, posts the next receive and
  // returns the full count, taking everything offered. It is installed before the first
  // PostReceive, so no bytes arrive uncounted.
  serverSide.onReceive = [&](int offered) {
    received += static_cast<uint64_t>(offered);
    accepted->PostReceive(1);
    return offered;
  };
  ASSERT_TRUE(accepted->PostReceive(1));

  constexpr int kChunk = 65536;
  // 10 MiB makes 160 chunks of 65536 bytes. `at` carries on from chunk to chunk, so the pattern
  // runs over the whole stream instead of starting again in each one.
  for (uint64_t at = 0; at < kTotal; at += kChunk) {
    OutBufferRef chunk(OutBuffer::Create(kChunk));
    for (int i = 0; i < kChunk; ++i) chunk->GetData()[i] = PatternAt(at + static_cast<uint64_t>(i));
    chunk->Context()->sendFlags = kIoSendQueued;
    ASSERT_TRUE(client->SendBuffer(chunk.get()));
  }
  // Waits up to five minutes for at least the total; the exact comparison after it catches surplus
  // bytes.
  ASSERT_TRUE(testing::WaitUntil([&] { return received.load() >= kTotal; }, 300000))
      << received.load();
  EXPECT_EQ(received.load(), kTotal);
  uint64_t at = 0, mismatches = 0;
  // `at` runs on through the receive events, so the order of the bytes counts, not how the stream
  // was cut into callbacks.
  for (const auto& e : serverSide.Of("receive")) {
    for (char ch : e.bytes) mismatches += static_cast<uint8_t>(ch) != PatternAt(at++);
  }
  EXPECT_EQ(at, kTotal);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(serverSide.Count("error"), 0u);
  EXPECT_EQ(clientSide.Count("error"), 0u);
}

}  // namespace
}  // namespace duv
