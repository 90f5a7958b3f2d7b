/*
 * Sends framed messages and raw bytes through engine sessions over loopback TCP, and runs each
 * test on two event models: parameter 0 takes the IoEiekModel facet, 1 the select model. Pair()
 * builds a listener, a client and the accepted server session under one RecordingHandler, whose
 * counts the tests wait on before they read its records. The malformed-unit test replaces the
 * client with a bare socket, and the facet test replaces the server with PlainListener, so one end
 * stays outside the engine. Sessions collect in `owned` and are closed before the fixture shuts
 * down.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_compress.h"
#include "engine/io/io_pdu.h"
#include "engine/io/io_traffic_facets.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/scratch.h"

namespace duv {
namespace {

using testing::EngineFixture;
using testing::LocalPortOf;
using testing::RecordingHandler;
using testing::WaitUntil;

// A plain TCP listener on loopback for the far end.
struct PlainListener {
  // The port stays 0 in the zeroed address, so the kernel picks a free one at bind and port()
  // reads it back.
  PlainListener() : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd, 16);
  }
  ~PlainListener() {
    for (int c : accepted) close(c);
    close(fd);
  }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  int Accept() {
    const int c = accept(fd, nullptr, nullptr);
    // The five-second receive limit turns bytes that never come into a failed recv instead of a
    // hung test.
    timeval tv{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // The destructor closes this descriptor, so callers must not.
    accepted.push_back(c);
    return c;
  }
  int fd;
  std::vector<int> accepted;
};

// The caller owns the returned descriptor. Writing to it directly lets a test send a unit whose
// fields contradict each other.
int PlainConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  return fd;
}

// An engine with both event models; GetParam() picks manager type 0 or 1.
class EngineFramedTest : public EngineFixture, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    // Accepted sessions are known from the handlers' records alone, so they are gathered here
    // before the closing loop. A test that adds one to `owned` itself would have it closed twice.
    for (auto& h : handlers_)
      for (const auto& e : h->Of("accept")) owned.push_back(e.session);
    for (IoSession* s : owned) base->CloseSession(s);
    // A facet holds a reference on the engine, so this one goes before the fixture's own teardown.
    if (iek) iek->Release();
    EngineFixture::TearDown();
  }
  IoEEventModel* Model() {
    if (GetParam() == 1) return Select();
    // Fetched once and kept, so the single Release in TearDown balances it.
    if (!iek) iek = IoEiekModel::GetInterface(engine);
    return iek;
  }
  IoSession* Tcp(int idHandler, unsigned char flag, const char* ip = "") {
    IoSession* s = Model()->CreateIoSession(ip, 0, idHandler, flag, SOCK_STREAM, 0);
    if (s) owned.push_back(s);
    return s;
  }
  // A framed pair of sessions owned by `h`; the accepted one asks for a head.
  void Pair(RecordingHandler& h) {
    listener = Tcp(h.id, 1, "127.0.0.1");
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(listener->Listen(5));
    client = Tcp(h.id, 1);
    ASSERT_TRUE(client->Connect("127.0.0.1", LocalPortOf(listener), 5000, 0));
    // Both events are needed: the accept record supplies the server session, and the connect
    // record shows that the client may send.
    ASSERT_TRUE(WaitUntil([&] { return h.Count("accept") == 1 && h.Count("connect") == 1; }));
    server = h.Of("accept")[0].session;
    // The session id carries its manager's type, which proves that the parameter really chose the
    // model.
    EXPECT_EQ(GETIOSESSIONMGRTYPE(server->GetId()), static_cast<uint32_t>(GetParam()));
    // The owner asks for the next head after each message.
    h.onReceive = [this](int offered) {
      server->PostReceive(IO_PDU_HEAD_SZIE);
      return offered;
    };
    // The first request starts the chain that onReceive keeps going, so the callback has to be in
    // place before it.
    ASSERT_TRUE(server->PostReceive(IO_PDU_HEAD_SZIE));
  }

  IoEiekModel* iek = nullptr;
  std::vector<IoSession*> owned;  // closed at the end, accepted ones too
  IoSession* listener = nullptr;
  IoSession* client = nullptr;
  IoSession* server = nullptr;
};

TEST_P(EngineFramedTest, LongAndCompressedMessagesArriveWholeThroughTheEngine) {
  RecordingHandler& h = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  Pair(h);

  std::vector<unsigned char> longBody(200000);
  // The second term changes every 2048 bytes. With i * 7 alone the pattern would repeat every 256
  // bytes and a swapped block could pass: i = 0 gives 0, while i = 2048 gives 14336 + 1, which is
  // 1 as a byte.
  for (size_t i = 0; i < longBody.size(); ++i) longBody[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
  // A body whose zlib form is just under the 16-bit limit.
  std::vector<unsigned char> nearLimit;
  // Pseudo-random bytes hardly compress, so the zipped size follows r closely and a search in
  // steps of one can hit a window of four values. The run of 'z' adds 4000 raw bytes but few
  // zipped ones, which keeps the raw size above 65535.
  for (int r = 65300; r < 65600 && nearLimit.empty(); ++r) {
    std::vector<unsigned char> body(static_cast<size_t>(r));
    uint32_t x = 12345;
    // Fixed seed and wrapping unsigned arithmetic give the same bytes on each run.
    for (auto& c : body) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    body.resize(body.size() + 4000, 'z');
    std::vector<uint8_t> zipped;
    const int c = Compress(body.data(), body.size(), &zipped);
    // The zipped size alone fits in 16 bits here, but not with the 4-byte length field that
    // precedes a zipped body: 65532 + 4 = 65536.
    if (c >= 65532 && c <= 65535) nearLimit = body;
  }
  ASSERT_FALSE(nearLimit.empty());

  struct Case {
    const std::vector<unsigned char>* body;
    int channel;
    unsigned short command;
  };
  const Case cases[] = {{&longBody, 4, 77}, {&nearLimit, 5, 78}};
  for (const Case& c : cases) {
    // Send takes a buffer with free room for the head in front of the body, while the length
    // passed to it counts the body alone.
    std::vector<unsigned char> room(IO_PDU_HEAD_SZIE + c.body->size());
    std::memcpy(room.data() + IO_PDU_HEAD_SZIE, c.body->data(), c.body->size());
    ASSERT_TRUE(client->Send(7, 9, c.command, room.data(), static_cast<int>(c.body->size()),
                             c.channel));
  }
  ASSERT_TRUE(WaitUntil([&] { return h.Count("receive") == 2; }, duvtest::kHangDeadlineMs));
  const auto got = h.Of("receive");
  // Matching got[i] with cases[i] also checks that the two channels keep the sending order.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].session, server);
    EXPECT_EQ(got[i].a, 9u);  // second head byte first
    EXPECT_EQ(got[i].b, 7u);
    EXPECT_EQ(got[i].c, cases[i].command);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200000 bytes.
    EXPECT_TRUE(got[i].bytes ==
                std::string(cases[i].body->begin(), cases[i].body->end()));
  }
  EXPECT_EQ(h.Count("error"), 0u);
}

TEST_P(EngineFramedTest, UnitThatDoesNotInflateToUlOrilenReachesTheOwnerAsAnError) {
  RecordingHandler& h = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  IoSession* l = Tcp(h.id, 1, "127.0.0.1");
  ASSERT_TRUE(l->Listen(5));
  const int peer = PlainConnect(LocalPortOf(l));
  ASSERT_TRUE(WaitUntil([&] { return h.Count("accept") == 1; }));
  IoSession* s = h.Of("accept")[0].session;
  ASSERT_TRUE(s->PostReceive(IO_PDU_HEAD_SZIE));

  std::vector<uint8_t> zipped;
  const std::vector<unsigned char> text(300, 'q');
  ASSERT_GT(Compress(text.data(), text.size(), &zipped), 0);
  // The unit is an 8-byte head, a 4-byte inflated length and the zipped body. cmdlen counts what
  // follows the head, hence the + 4 below.
  std::vector<unsigned char> unit(12 + zipped.size());
  IoPduHead head;
  head.cmdlen = static_cast<uint16_t>(zipped.size() + 4);
  head.flags = 0x19;
  head.Write(unit.data());
  SetU32(unit.data(), 8, 301);  // one more than the body inflates to
  std::memcpy(unit.data() + 12, zipped.data(), zipped.size());
  ASSERT_EQ(write(peer, unit.data(), unit.size()), static_cast<ssize_t>(unit.size()));
  ASSERT_TRUE(WaitUntil([&] { return h.Count("error") == 1; }));
  EXPECT_EQ(h.Of("error")[0].error, EBADMSG);
  EXPECT_EQ(h.Count("receive"), 0u);
  close(peer);
}

TEST_P(EngineFramedTest, FacetsCountRecordAndBroadcast) {
  RecordingHandler& h = NewHandler();
  ASSERT_TRUE(base->RegisterHandler(&h, 0));
  PlainListener far;
  std::vector<IoSession*> clients;
  for (int i = 0; i < 3; ++i) {
    IoSession* c = Tcp(h.id, 0);
    ASSERT_TRUE(c->Connect("127.0.0.1", far.port(), 5000, 0));
    clients.push_back(c);
    // Accepting inside the loop leaves one far end per client before the broadcast.
    far.Accept();
  }
  ASSERT_TRUE(WaitUntil([&] { return h.Count("connect") == 3; }));

  const duvtest::ScratchDir scratch("duv-facet");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path();
  IoEMonitor* monitor = IoEMonitor::GetInterface(engine);
  IoEFile* file = IoEFile::GetInterface(engine);
  IoEBroadcast* broadcast = IoEBroadcast::GetInterface(engine);
  ASSERT_TRUE(monitor && file && broadcast);
  ASSERT_TRUE(monitor->StartMonitor(clients[0]));
  ASSERT_TRUE(file->StartSendRecord(clients[0], (dir + "/sent").c_str()));
  // A second recording on the same session is refused, and the single file found at the end shows
  // that it left nothing behind.
  EXPECT_FALSE(file->StartSendRecord(clients[0], (dir + "/again").c_str()));

  const std::string text = "to all three";
  ASSERT_EQ(broadcast->Broadcast(clients.data(), 3, text.data(), static_cast<int>(text.size())), 0);
  EXPECT_EQ(broadcast->Broadcast(clients.data(), 0, text.data(), 1), -1);
  for (int c : far.accepted) {
    char buf[64] = {};
    // TCP may hand over the 12 bytes in pieces, so MSG_WAITALL waits for the full text.
    const ssize_t n = recv(c, buf, text.size(), MSG_WAITALL);
    ASSERT_EQ(n, static_cast<ssize_t>(text.size()));
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), text);
  }
  IoETrafficFigures f;
  // The far end can have the bytes before the monitor has counted them, hence the polling.
  ASSERT_TRUE(WaitUntil([&] { return monitor->QuerySession(clients[0], &f) && f.totalSent > 0; }));
  EXPECT_EQ(f.totalSent, static_cast<int64_t>(text.size()));
  ASSERT_TRUE(monitor->QueryTotals(&f));
  IoEFileManager* recorder = IoEngineImpl::From(engine)->FileManager();
  // The recorder must hold the 12 bytes before recording stops, because the file size checked
  // below depends on them.
  ASSERT_TRUE(WaitUntil([&] {
    return recorder->PendingBytes(IoEFileRecorder::kSent, clients[0]->GetId()) ==
           static_cast<int>(text.size());
  }));
  EXPECT_TRUE(file->StopSendRecord(clients[0]));
  EXPECT_TRUE(monitor->StopMonitor(clients[0]));
  std::vector<std::string> files;
  // The directory is listed instead of opening `sent`, so the test does not depend on the exact
  // name the recorder gives the file.
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files[0]), text.size());

  // These facets are held by local pointers alone, so the test has to release them itself.
  monitor->Release();
  file->Release();
  broadcast->Release();
  std::filesystem::remove_all(dir);
}

std::string ModelName(const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "CFSocket" : "Select";
}

INSTANTIATE_TEST_SUITE_P(Models, EngineFramedTest, ::testing::Values(0, 1), ModelName);

}  // namespace
}  // namespace duv
