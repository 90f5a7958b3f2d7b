/*
 * Checks that the model facets of an engine create sessions of the fake TCP manager with the right
 * type, handler, address, ports and framing. Type and handler are read back from the bits of the
 * session id, while address and ports come from stub transports, which know them only after the
 * session listens. The fixture gathers the sessions it must close, and the last test does without
 * it to use an engine that was not started.
 */
#include "engine/io/io_faketcp_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/io/faketcp/stub_transport.h"
#include "tests/engine/io/io_engine_test_util.h"

namespace duv {
namespace {

using testing::StubTransports;

class PseudoTcpModelTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    model = IoEPseudoTcpModel::GetInterface(engine);
    ASSERT_NE(model, nullptr);
  }
  // Sessions are closed first, while the model and the engine still exist; the base fixture's
  // teardown comes last.
  void TearDown() override {
    for (IoSession* s : made) base->CloseSession(s);
    model->Release();
    EngineFixture::TearDown();
  }
  // Passes null through without recording it, so a failed creation can still be asserted on and
  // teardown has no null to close.
  IoSession* Keep(IoSession* s) {
    if (s) made.push_back(s);
    return s;
  }
  // The ports and address the session's socket bound to once it listens.
  testing::StubTransport::Sock BoundOn(IoSession* s) {
    EXPECT_TRUE(s->Listen(1));
    // The socket number links the two sides: the session reports it, and the stub looks up its
    // bind record by it.
    const int socket = static_cast<IoEFakeTcpSession*>(s->QueryKind(kIoKindFakeTcp))->socket();
    return stubs[kFakeTcpPseudoTcp].SockOf(socket);
  }

  StubTransports stubs;
  IoEPseudoTcpModel* model = nullptr;
  std::vector<IoSession*> made;
};

TEST_F(PseudoTcpModelTest, EveryFormMakesAPseudoTcpSessionOfTheFakeTcpManager) {
  const unsigned short ports[] = {7001, 7002};
  struct Case {
    const char* name;
    IoSession* session;
    uint32_t handler;
    std::string ip;
    std::vector<uint16_t> ports;
  };
  // All sessions are created while this table is built and stay open together. The list form with
  // a count binds both ports; the one without a count takes only the first, 7001. The handler form
  // names no address, so it binds port 0 with an empty ip.
  const std::vector<Case> cases = {
      {"handler", Keep(model->CreateIoSession(7)), 7, "", {0}},
      {"ip port handler", Keep(model->CreateIoSession("127.0.0.1", 7003, 8)), 8, "127.0.0.1",
       {7003}},
      {"header room", Keep(model->CreateIoSession("127.0.0.1", 7004, 9, 0)), 9, "127.0.0.1",
       {7004}},
      {"port list", Keep(model->CreateIoSession("127.0.0.1", ports, 2, 10, 1)), 10, "127.0.0.1",
       {7001, 7002}},
      {"user port", Keep(model->CreateIoSession("127.0.0.1", static_cast<unsigned short>(7005))),
       kIoNoOwnerHandler, "127.0.0.1", {7005}},
      {"user list", Keep(model->CreateIoSession("127.0.0.1", ports)), kIoNoOwnerHandler,
       "127.0.0.1", {7001}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.session, nullptr) << c.name;
    const uint32_t id = c.session->GetId();
    EXPECT_EQ(GETIOSESSIONMGRTYPE(id), 2u) << c.name;
    EXPECT_EQ(GETIOSESSIONTYPE(id), kIoST_FakeTcpPseudoTcp) << c.name;
    EXPECT_EQ(GETIOSESSIONHANDLER(id), c.handler) << c.name;
    const auto sock = BoundOn(c.session);
    EXPECT_EQ(sock.ip, c.ip) << c.name;
    EXPECT_EQ(sock.ports, c.ports) << c.name;
  }
}

TEST_F(PseudoTcpModelTest, HeaderRoomBecomesTheSessionsFraming) {
  // Leaving out the last argument gives framing 1, the same as asking for header room; an explicit
  // 0 turns it off.
  IoSession* framed = Keep(model->CreateIoSession("127.0.0.1", 7010, 3));
  IoSession* bare = Keep(model->CreateIoSession("127.0.0.1", 7011, 3, 0));
  ASSERT_NE(framed, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(static_cast<IoESessionImpl*>(framed)->GetFraming(), 1);
  EXPECT_EQ(static_cast<IoESessionImpl*>(bare)->GetFraming(), 0);
}

TEST_F(PseudoTcpModelTest, NothingWhileTheNetworkIsUnreachable) {
  IoEngineImpl* impl = IoEngineImpl::From(engine);
  impl->SetNetworkStatus(kIoNetNotReachable);
  // Not passed to Keep, as null is expected. The same model creates sessions again once the status
  // changes, so the refusal is not lasting.
  EXPECT_EQ(model->CreateIoSession(7), nullptr);
  impl->SetNetworkStatus(kIoNetWiFi);
  EXPECT_NE(Keep(model->CreateIoSession(7)), nullptr);
}

TEST_F(PseudoTcpModelTest, TheRudpFacetMakesSessionsOfSubtypeTwo) {
  IoERudpModel* rudp = IoERudpModel::GetInterface(engine);
  ASSERT_NE(rudp, nullptr);
  IoSession* s = Keep(rudp->CreateIoSession("127.0.0.1", 7030, 4));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GETIOSESSIONMGRTYPE(s->GetId()), 2u);
  EXPECT_EQ(GETIOSESSIONTYPE(s->GetId()), kIoST_FakeTcpRudp);
  EXPECT_EQ(GETIOSESSIONHANDLER(s->GetId()), 4u);
  ASSERT_TRUE(s->Listen(1));
  const int socket = static_cast<IoEFakeTcpSession*>(s->QueryKind(kIoKindFakeTcp))->socket();
  EXPECT_EQ(fakeTcpSocketType(socket), kFakeTcpRudp);
  EXPECT_EQ(stubs[kFakeTcpRudp].SockOf(socket).ports, std::vector<uint16_t>{7030});
  // Releases only the facet; the session stays open until TearDown closes it.
  rudp->Release();
}

TEST(PseudoTcpModel, NothingFromAnEngineNotStartedAndNoFacetForANullEngine) {
  // Declared before the engine is created, so the stubs outlive it.
  StubTransports stubs;
  IoEngine* engine = IoEngine::Create();
  IoEPseudoTcpModel* model = IoEPseudoTcpModel::GetInterface(engine);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->CreateIoSession(7), nullptr);
  EXPECT_EQ(model->CreateIoSession("127.0.0.1", static_cast<unsigned short>(7020)), nullptr);
  model->Release();
  EXPECT_TRUE(IoEngine::Delete(engine));
  EXPECT_EQ(IoEPseudoTcpModel::GetInterface(nullptr), nullptr);
}

}  // namespace
}  // namespace duv
