// End to end: two engine handlers on sessions of the SG-RUDP facet over loopback, using
// only the engine's own calls and callbacks.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "engine/io/io_faketcp_model.h"
#include "engine/io/sgrudp/io_sgrudp_united.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/engine/io/rudp/rudp_test_util.h"
#include "tests/engine/io/sgrudp/sgrudp_test_util.h"
#include "tests/support/hang_deadline.h"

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
  // Registers both handlers, has the server listen on a session of `channel` and the
  // client connect to it; `out` is the client's session, `in` the accepted one.
  void Pair(RecordingHandler& server, RecordingHandler& client, int channel, IoSession** out,
            IoSession** in) {
    ASSERT_TRUE(base->RegisterHandler(&server, 0));
    ASSERT_TRUE(base->RegisterHandler(&client, 0));
    IoSession* listener = model->CreateIoSession("127.0.0.1", 0, server.id, channel);
    ASSERT_NE(listener, nullptr);
    made.push_back(listener);
    EXPECT_EQ(GETIOSESSIONTYPE(listener->GetId()), kIoST_FakeTcpSGRudp);
    ASSERT_TRUE(listener->Listen(1));
    const uint16_t port = testing::LocalPortOf(listener);
    ASSERT_NE(port, 0);
    *out = model->CreateIoSession("127.0.0.1", 0, client.id, channel);
    ASSERT_NE(*out, nullptr);
    made.push_back(*out);
    ASSERT_TRUE((*out)->Connect("127.0.0.1", port, 10000, 0));
    ASSERT_TRUE(WaitUntil(
        [&] { return client.Count("connect") == 1 && server.Count("accept") == 1; }, duvtest::kHangDeadlineMs));
    ASSERT_EQ(client.Of("connect")[0].error, 0);
    *in = server.Of("accept")[0].session;
    made.push_back(*in);
    EXPECT_EQ(GETIOSESSIONTYPE((*in)->GetId()), kIoST_FakeTcpSGRudp);
  }

  IoESGRudpModel* model = nullptr;
  std::vector<IoSession*> made;
};

// Queues one message on the session's reliable path: the buffer is marked for queued
// sending and carries the channel.
bool SendMessage(IoSession* s, const testing::Message& m, bool queued = true) {
  OutBuffer* b = OutBuffer::Create(static_cast<int>(m.data.size()));
  std::memcpy(b->GetData(), m.data.data(), m.data.size());
  b->SetChannel(m.channel);
  if (queued) b->Context()->sendFlags = kIoSendQueued;
  const bool ok = s->SendBuffer(b);
  b->Release();
  return ok;
}

// Everything the handler was handed on `s`, in order (each receive consumed it all).
std::vector<uint8_t> ReceivedOn(RecordingHandler& h, IoSession* s) {
  std::vector<uint8_t> out;
  for (const testing::HandlerEvent& e : h.Of("receive"))
    if (e.session == s) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  return out;
}

size_t PrefixedSize(const std::vector<testing::Message>& ms) {
  size_t n = 0;
  for (const testing::Message& m : ms) n += kSGRudpPrefix + m.data.size();
  return n;
}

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
  IoSession* out = nullptr;
  IoSession* in = nullptr;
  ASSERT_NO_FATAL_FAILURE(Pair(server, client, 6, &out, &in));
  serverSide = in;
  ASSERT_TRUE(in->PostReceive(1));

  // The client's close resets the connection: the server side's waiting receive fails
  // and its handler hears of it.
  base->CloseSession(out);
  made.erase(made.begin() + 1);
  ASSERT_TRUE(WaitUntil([&] { return server.Count("error") >= 1; }, duvtest::kHangDeadlineMs));
  EXPECT_EQ(client.Count("error"), 0u);
}

// Queued sends are reliable messages on their channel: 200 of 1 byte to 20 KB cross
// both ways between two handlers and arrive whole, in order, behind their prefixes,
// each send reported to its handler.
TEST_F(SGRudpEngineTest, TwoHandlersExchangeTwoHundredMessagesEachWay) {
  RecordingHandler& server = NewHandler();
  RecordingHandler& client = NewHandler();
  std::atomic<IoSession*> serverSide{nullptr};
  std::atomic<IoSession*> clientSide{nullptr};
  std::atomic<size_t> upGot{0}, downGot{0};
  server.onReceive = [&](int offered) {
    upGot += static_cast<size_t>(offered);
    serverSide.load()->PostReceive(1);
    return offered;
  };
  client.onReceive = [&](int offered) {
    downGot += static_cast<size_t>(offered);
    clientSide.load()->PostReceive(1);
    return offered;
  };
  IoSession* out = nullptr;
  IoSession* in = nullptr;
  ASSERT_NO_FATAL_FAILURE(Pair(server, client, 9, &out, &in));
  clientSide = out;
  serverSide = in;
  ASSERT_TRUE(in->PostReceive(1));
  ASSERT_TRUE(out->PostReceive(1));

  const std::vector<testing::Message> up = testing::Messages(200);
  std::vector<testing::Message> down = testing::Messages(201);
  down.erase(down.begin());
  for (size_t i = 0; i < up.size(); ++i) {
    ASSERT_TRUE(SendMessage(out, up[i])) << i;
    ASSERT_TRUE(SendMessage(in, down[i])) << i;
  }
  // The immediate path is one unreliable datagram: too big for one, it is refused and
  // leaves the message stream alone.
  EXPECT_FALSE(SendMessage(out, {3, testing::Pattern(2000, 7)}, false));

  const size_t upTotal = PrefixedSize(up);
  const size_t downTotal = PrefixedSize(down);
  ASSERT_TRUE(WaitUntil([&] {
    return upGot >= upTotal && downGot >= downTotal &&
           client.Count("send") >= up.size() && server.Count("send") >= down.size();
  }, 60000));
  testing::ExpectPrefixed(ReceivedOn(server, in), up);
  testing::ExpectPrefixed(ReceivedOn(client, out), down);
  EXPECT_EQ(client.Count("send"), up.size());
  EXPECT_EQ(server.Count("send"), down.size());
  for (const testing::HandlerEvent& e : client.Of("send")) EXPECT_EQ(e.error, 0);
  EXPECT_EQ(client.Count("error"), 0u);
  EXPECT_EQ(server.Count("error"), 0u);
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
