// Pipe sessions through the engine's own facet and callbacks: pairing by address,
// stream data and datagrams, closing, and what a pipe refuses.

#include "engine/io/pipe/io_pipe_session_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/io/pipe/io_pipe_model.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"

namespace duv {
namespace {

using testing::HandlerEvent;
using testing::RecordingHandler;
using testing::WaitUntil;

// The OS keeps 15 characters of a thread's name.
const std::string kPipeThread = std::string("IoPipeSessionManager").substr(0, 15);

std::string LocalName(IoSession* s, unsigned short* port) {
  char ip[64] = {};
  EXPECT_TRUE(s->GetLocalName(ip, sizeof(ip), port));
  return ip;
}

std::string PeerName(IoSession* s, unsigned short* port) {
  char ip[64] = {};
  EXPECT_TRUE(s->GetPeerName(ip, sizeof(ip), port));
  return ip;
}

class PipeSessionTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    pipe = IoEPipeModel::GetInterface(engine);
    ASSERT_NE(pipe, nullptr);
  }
  void TearDown() override {
    for (IoSession* s : made) base->CloseSession(s);
    pipe->Release();
    EngineFixture::TearDown();
  }
  IoSession* Make(const char* ip, unsigned short port, int handler) {
    IoSession* s = pipe->CreateIoSession(ip, port, handler, static_cast<unsigned char>(0), 0, 0);
    if (s) made.push_back(s);
    return s;
  }
  IoESessionManager* Manager() {
    return IoEngineImpl::From(engine)->GetManager(IoEPipeSessionManager::kManagerType);
  }
  // A connected pair: the listener on ip:port for `server`, a client of `client`.
  struct Pair {
    IoSession* listener;
    IoSession* client;
    IoSession* accepted;
  };
  Pair Connect(RecordingHandler& server, RecordingHandler& client, unsigned short port) {
    Pair p{Make("127.0.0.1", port, server.id), Make(nullptr, 0, client.id), nullptr};
    EXPECT_TRUE(p.listener->Listen(1));
    const size_t before = server.Count("accept");
    EXPECT_TRUE(p.client->Connect("127.0.0.1", port, 0, 0));
    EXPECT_TRUE(WaitUntil([&] { return server.Count("accept") == before + 1; }));
    p.accepted = server.Of("accept").back().session;
    made.push_back(p.accepted);
    return p;
  }

  IoEPipeModel* pipe = nullptr;
  std::vector<IoSession*> made;
};

TEST_F(PipeSessionTest, PairsByAddressAndCarriesStreamBothWaysOnThePipeThread) {
  RecordingHandler& server = NewHandler();
  RecordingHandler& client = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&server, 0));
  ASSERT_TRUE(base->RegisterHandler(&client, 0));

  const Pair p = Connect(server, client, 7000);
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 1; }));
  EXPECT_EQ(client.Of("connect")[0].error, 0);
  EXPECT_EQ(GETIOSESSIONTYPE(p.accepted->GetId()), kIoST_Pipe);
  EXPECT_EQ(GETIOSESSIONHANDLER(p.accepted->GetId()), static_cast<uint32_t>(server.id));

  // The accepted end stands at the listener's address; each end names the other.
  unsigned short port = 0;
  EXPECT_EQ(LocalName(p.accepted, &port), "127.0.0.1");
  EXPECT_EQ(port, 7000);
  unsigned short clientPort = 0;
  EXPECT_EQ(LocalName(p.client, &clientPort), "0.0.0.0");
  EXPECT_EQ(PeerName(p.accepted, &port), "0.0.0.0");
  EXPECT_EQ(port, clientPort);
  EXPECT_EQ(PeerName(p.client, &port), "127.0.0.1");
  EXPECT_EQ(port, 7000);

  ASSERT_TRUE(p.client->Send("to server", 9));
  ASSERT_TRUE(p.accepted->Send("to client", 9));
  ASSERT_TRUE(WaitUntil([&] { return server.Count("receive") == 1 && client.Count("receive") == 1; }));
  for (const HandlerEvent& e : {server.Of("receive")[0], client.Of("receive")[0]}) {
    EXPECT_EQ(e.a, 255u);
    EXPECT_EQ(e.b, 255u);
    EXPECT_EQ(e.c, 0xFFFFu);
  }
  EXPECT_EQ(server.Of("receive")[0].bytes, "to server");
  EXPECT_EQ(client.Of("receive")[0].bytes, "to client");

  // Closing one end is an error with code 0 at the other.
  base->CloseSession(p.client);
  made.erase(std::find(made.begin(), made.end(), p.client));
  ASSERT_TRUE(WaitUntil([&] { return server.Count("error") == 1; }));
  EXPECT_EQ(server.Of("error")[0].error, 0);
  EXPECT_EQ(server.Of("error")[0].session, p.accepted);
  EXPECT_FALSE(p.accepted->Send("late", 4));

  for (RecordingHandler* h : {&server, &client}) {
    for (const char* kind : {"accept", "connect", "receive", "error"}) {
      for (const HandlerEvent& e : h->Of(kind)) EXPECT_EQ(e.thread, kPipeThread) << kind;
    }
  }
  EXPECT_EQ(client.Count("error"), 0u);
}

TEST_F(PipeSessionTest, DatagramsGoToTheFirstEstablishedSessionAtTheirDestination) {
  RecordingHandler& server = NewHandler();
  RecordingHandler& client = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&server, 0));
  ASSERT_TRUE(base->RegisterHandler(&client, 0));
  const Pair p = Connect(server, client, 7100);
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 1; }));

  sockaddr_storage to{};
  SocketAddress("127.0.0.1", 7100).ToSockAddrStorage(&to);
  ASSERT_TRUE(p.client->SendTo(&to, "datagram", 8));
  // Without a destination a datagram send is stream data for the peer.
  ASSERT_TRUE(p.client->SendTo(nullptr, "stream", 6));
  // Nobody is established at this address: the datagram is dropped.
  sockaddr_storage nowhere{};
  SocketAddress("127.0.0.1", 7101).ToSockAddrStorage(&nowhere);
  ASSERT_TRUE(p.client->SendTo(&nowhere, "lost", 4));
  ASSERT_TRUE(p.client->SendTo(&to, "second", 6));
  ASSERT_TRUE(WaitUntil([&] { return server.Count("receivefrom") == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return server.Count("receive") == 1; }));

  EXPECT_EQ(server.Of("receivefrom")[0].session, p.accepted);
  EXPECT_EQ(server.Of("receivefrom")[0].bytes, "datagram");
  EXPECT_EQ(server.Of("receivefrom")[1].bytes, "second");
  // The source is the sender's own address: port = low 16 bits of its id.
  EXPECT_EQ(server.Of("receivefrom")[0].fromPort, p.client->GetId() & 0xFFFF);
  EXPECT_EQ(server.Of("receive")[0].bytes, "stream");
  EXPECT_EQ(server.Of("receivefrom")[0].thread, kPipeThread);
}

TEST_F(PipeSessionTest, ConnectWithoutListenerFailsAndLeavesTheSessionIdle) {
  RecordingHandler& client = NewHandler();
  RecordingHandler& server = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&client, 0));
  ASSERT_TRUE(base->RegisterHandler(&server, 0));
  IoSession* s = Make(nullptr, 0, client.id);
  ASSERT_TRUE(s->Connect("127.0.0.1", 7200, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 1; }));
  EXPECT_EQ(client.Of("connect")[0].error, -1);
  EXPECT_EQ(client.Of("connect")[0].thread, kPipeThread);
  EXPECT_FALSE(s->Send("x", 1));

  // Idle again: the same session connects once a listener is there.
  IoSession* listener = Make("127.0.0.1", 7200, server.id);
  ASSERT_TRUE(listener->Listen(1));
  ASSERT_TRUE(s->Connect("127.0.0.1", 7200, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 2; }));
  EXPECT_EQ(client.Of("connect")[1].error, 0);
  made.push_back(server.Of("accept")[0].session);
  // Connecting twice is refused.
  EXPECT_FALSE(s->Connect("127.0.0.1", 7200, 0, 0));
}

TEST_F(PipeSessionTest, LocalAddressesFollowTheCreationArguments) {
  RecordingHandler& h = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  struct Case {
    const char* ip;
    unsigned short port;
    std::string wantIp;
    bool portIsIdLow;
  };
  for (const Case& c : {Case{nullptr, 0, "0.0.0.0", true}, Case{"", 0, "0.0.0.0", true},
                        Case{"10.1.2.3", 0, "10.1.2.3", true}, Case{nullptr, 7300, "127.0.0.1", false},
                        Case{"", 7301, "127.0.0.1", false}, Case{"10.1.2.3", 7302, "10.1.2.3", false}}) {
    IoSession* s = Make(c.ip, c.port, h.id);
    ASSERT_NE(s, nullptr);
    unsigned short port = 1;
    EXPECT_EQ(LocalName(s, &port), c.wantIp) << (c.ip ? c.ip : "null") << ":" << c.port;
    EXPECT_EQ(port, c.portIsIdLow ? (s->GetId() & 0xFFFF) : c.port);
  }

  // The facet's short entries: header room 1, and owner 63 for the user handlers' entry.
  IoSession* brief = pipe->CreateIoSession(h.id, 0, 0);
  made.push_back(brief);
  EXPECT_EQ(brief->GetFraming(), 1);
  EXPECT_EQ(GETIOSESSIONHANDLER(brief->GetId()), static_cast<uint32_t>(h.id));
  IoSession* users = pipe->CreateIoSession("127.0.0.1", 7303, true, 0, 0);
  made.push_back(users);
  EXPECT_EQ(GETIOSESSIONHANDLER(users->GetId()), kIoNoOwnerHandler);
  EXPECT_EQ(users->GetFraming(), 1);
  EXPECT_TRUE(brief->SetSendBufferSize(1 << 16));
  EXPECT_TRUE(brief->SetRecvBufferSize(1 << 16));
}

TEST_F(PipeSessionTest, OfTwoListenersOnOneAddressTheEarlierInTableOrderWins) {
  RecordingHandler& first = NewHandler();
  RecordingHandler& second = NewHandler();
  RecordingHandler& client = NewHandler();
  for (RecordingHandler* h : {&first, &second, &client}) ASSERT_TRUE(base->RegisterHandler(h, 0));
  IoSession* a = Make("127.0.0.1", 7400, first.id);
  IoSession* b = Make("127.0.0.1", 7400, second.id);
  // The table lists its sessions in the order they joined it, whatever their slots (the
  // slots are handed out from a random one on, so b's may have wrapped round below a's).
  // Listening in the other order changes nothing: the table decides.
  ASSERT_TRUE(b->Listen(1));
  ASSERT_TRUE(a->Listen(1));
  for (int i = 0; i < 2; ++i) {
    IoSession* c = Make(nullptr, 0, client.id);
    ASSERT_TRUE(c->Connect("127.0.0.1", 7400, 0, 0));
  }
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 2; }));
  EXPECT_EQ(first.Count("accept"), 2u);
  EXPECT_EQ(second.Count("accept"), 0u);
  for (const HandlerEvent& e : first.Of("accept")) made.push_back(e.session);
}

TEST_F(PipeSessionTest, RefusesWhatAPipeCannotDo) {
  RecordingHandler& server = NewHandler();
  RecordingHandler& client = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&server, 0));
  ASSERT_TRUE(base->RegisterHandler(&client, 0));
  IoESessionManager* m = Manager();
  IoSession* idle = Make(nullptr, 0, client.id);
  OutBufferRef buffer(OutBuffer::CreateFromData("abc", 3));
  // Sends need an established session.
  EXPECT_FALSE(m->SafeSend(idle->GetId(), buffer.get()));
  EXPECT_FALSE(m->SafeSendTo(idle->GetId(), nullptr, buffer.get()));
  // Ids of another subtype or another manager are not pipes.
  EXPECT_FALSE(m->SafeListen(MakeIoSessionId(client.id, 4, kIoST_TCP, GETIOSESSIONINDEX(idle->GetId())), 1));
  EXPECT_FALSE(m->SafeListen(IO_INVALID_VALUE, 1));
  EXPECT_EQ(m->CreateIoSession(m, kIoST_TCP, "", nullptr, 0, client.id, nullptr, 0), nullptr);

  const Pair p = Connect(server, client, 7500);
  ASSERT_TRUE(WaitUntil([&] { return client.Count("connect") == 1; }));
  EXPECT_TRUE(m->SafeSend(p.client->GetId(), buffer.get()));
  EXPECT_FALSE(m->SafeSendStream(p.client->GetId(), buffer.get()));
  int unsent = -1;
  EXPECT_TRUE(p.client->GetUnSendNum(&unsent));
  EXPECT_EQ(unsent, 0);
  EXPECT_TRUE(p.client->PostReceive(1));
  // A listener cannot listen again.
  EXPECT_FALSE(p.listener->Listen(1));
}

}  // namespace
}  // namespace duv
