/*
 * Runs a real engine over loopback sockets and records what its handlers are told. EngineFixture
 * creates the engine, gives it a fixed interface source, initialises it and hands out handlers and
 * sessions to the tests. Emissions land in RecordingHandler's slots, which copy the arguments into
 * HandlerEvent records under a mutex; tests read copies back through Of and Count, possibly from
 * another thread. PlainUdpSocket plays the peer outside the engine. Teardown releases the
 * interfaces before the engine is deleted, and the handlers go only after that.
 */
#pragma once

// An engine on loopback for end-to-end tests, and a handler that records what
// reaches its signals and on which thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/duv_sigslot.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "engine/io/io_network_status.h"

namespace duv::testing {

// The zeroed buffer makes the result an empty string if the name can't be read.
inline std::string CurrentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// A wired interface that is up, so the engine sees a reachable network.
class WiredInterfaceSource : public IoEInterfaceSource {
 public:
  std::vector<IoEInterfaceInfo> Read() override {
    IoEInterfaceInfo eth;
    eth.name = "eth0";
    eth.up = true;
    eth.ipv4 = {"127.0.0.2"};
    return {eth};
  }
};

// What one signal emission carried.
struct HandlerEvent {
  // The slot's tag, such as "timer" or "receive"; Of matches it by exact equality.
  std::string kind;
  std::string thread;
  std::thread::id threadId;
  int error = 0;
  // Held without a reference, so an event doesn't keep its session alive. Compare the pointer
  // freely, but dereference it only while something else holds the session.
  IoSession* session = nullptr;
  // Filled only for "receive" and "receivefrom", as a copy that outlives the callback's buffer.
  std::string bytes;
  // In host byte order; stays 0 unless a datagram came with an IPv4 sender address.
  uint16_t fromPort = 0;
  // The meaning depends on kind: event and user data for "timer", id and both parameters for
  // "message", the count in a for "send", timer id and user data for "sessiontimer".
  uint64_t a = 0, b = 0, c = 0;
  uint64_t seq = 0;  // order across all handlers
};

// Records every emission of its signals. Thread-safe: mu_ guards the record.
class RecordingHandler : public IoHandler, public sigslot::has_slots<> {
 public:
  // Becomes OnAttach's result, so set it before attaching the handler. The slots are connected
  // even when it is false.
  bool accept = true;
  int id = -1;
  IoEngine* engine = nullptr;
  // Not guarded by mu_: read them from another thread only once the attach or detach is known to
  // have finished.
  std::string attachThread, detachThread;
  std::atomic<int> attaches{0}, detaches{0};
  // Runs in OnDetach (for example to note the detach order).
  std::function<void(RecordingHandler*)> onDetach;
  // Runs in the SignalTimer slot.
  std::function<void(unsigned event)> onTimer;
  // Answers SignalPacketLength; 0 leaves the offered length.
  int packetLength = 0;
  // Runs in the SignalReceive slot; returns the consumed count to report.
  std::function<int(int offered)> onReceive;

  bool OnAttach(IoEngine* e, IoHandlerSignals* s, int idHandler) override {
    engine = e;
    id = idHandler;
    ++attaches;
    attachThread = CurrentThreadName();
    s->SignalTimer.connect(this, &RecordingHandler::OnTimer);
    s->SignalMessage.connect(this, &RecordingHandler::OnMessage);
    s->SignalAccept.connect(this, &RecordingHandler::OnAccept);
    s->SignalConnect.connect(this, &RecordingHandler::OnConnect);
    s->SignalPacketLength.connect(this, &RecordingHandler::OnPacketLength);
    s->SignalReceive.connect(this, &RecordingHandler::OnReceive);
    s->SignalReceiveFrom.connect(this, &RecordingHandler::OnReceiveFrom);
    s->SignalSend.connect(this, &RecordingHandler::OnSend);
    s->SignalError.connect(this, &RecordingHandler::OnError);
    s->SignalSessionTimer.connect(this, &RecordingHandler::OnSessionTimer);
    return accept;
  }
  // The hook runs while the slots are still connected; disconnect_all comes last, so an onDetach
  // that looks at the handler sees it as it was during its attachment.
  void OnDetach(IoHandlerSignals*) override {
    ++detaches;
    detachThread = CurrentThreadName();
    if (onDetach) onDetach(this);
    disconnect_all();
  }

  void OnTimer(unsigned event, unsigned userData) {
    // Recorded before the hook runs, so onTimer already finds this event. Add has released mu_ by
    // then, so the hook may call Of or Count without deadlocking.
    Add(Event("timer", 0, nullptr, event, userData));
    if (onTimer) onTimer(event);
  }
  void OnMessage(unsigned msgId, uint64_t w, uint64_t l) { Add(Event("message", 0, nullptr, msgId, w, l)); }
  void OnAccept(int error, IoSession* s, const sockaddr_storage*, const sockaddr_storage*) {
    Add(Event("accept", error, s));
  }
  void OnConnect(int error, IoSession* s) { Add(Event("connect", error, s)); }
  // Answers through the length reference and records nothing, so Of has no kind for this signal.
  void OnPacketLength(int, IoSession*, unsigned char*, int& length) {
    if (packetLength != 0) length = packetLength;
  }
  void OnReceive(int error, IoSession* s, unsigned char a, unsigned char b, unsigned short c,
                 unsigned char* data, int& length, IOSESSIONCHANNEL) {
    HandlerEvent e = Event("receive", error, s, a, b, c);
    // Copies the offered bytes before onReceive can change length. With 10 bytes offered and 4
    // reported as consumed, the event holds 10 bytes while length goes back as 4.
    e.bytes.assign(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    Add(e);
    if (onReceive) length = onReceive(length);
  }
  void OnReceiveFrom(int error, IoSession* s, unsigned char* data, int length,
                     const sockaddr_storage* from) {
    HandlerEvent e = Event("receivefrom", error, s);
    e.bytes.assign(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    // The port is read only after the family check, because the storage has the sockaddr_in layout
    // for AF_INET alone.
    if (from && from->ss_family == AF_INET)
      e.fromPort = ntohs(reinterpret_cast<const sockaddr_in*>(from)->sin_port);
    Add(e);
  }
  void OnSend(int error, IoSession* s, int count) { Add(Event("send", error, s, static_cast<uint64_t>(count))); }
  void OnError(int error, IoSession* s) { Add(Event("error", error, s)); }
  void OnSessionTimer(IoSession* s, unsigned timerId, uint64_t userData) {
    Add(Event("sessiontimer", 0, s, timerId, userData));
  }

  // Returns copies made under the lock, so the result stays valid while other threads keep
  // recording. An unknown kind gives an empty vector.
  std::vector<HandlerEvent> Of(const std::string& kind) {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<HandlerEvent> out;
    for (const HandlerEvent& e : events_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // A snapshot: the number may have grown by the time the caller looks at it.
  size_t Count(const std::string& kind) { return Of(kind).size(); }

 private:
  static HandlerEvent Event(const char* kind, int error, IoSession* s, uint64_t a = 0,
                            uint64_t b = 0, uint64_t c = 0) {
    HandlerEvent e;
    e.kind = kind;
    e.error = error;
    e.session = s;
    e.a = a;
    e.b = b;
    e.c = c;
    return e;
  }
  void Add(HandlerEvent e) {
    // Slots run on the emitting thread, so asking for the current thread here identifies the
    // emitter.
    e.thread = CurrentThreadName();
    e.threadId = std::this_thread::get_id();
    // One counter for all handlers in the process, so events of different handlers can be compared
    // by seq. The first recorded event gets 1, which leaves 0 for an event that never passed
    // through Add.
    static std::atomic<uint64_t> sequence{0};
    e.seq = ++sequence;
    std::lock_guard<std::mutex> g(mu_);
    events_.push_back(std::move(e));
  }

  std::mutex mu_;
  std::vector<HandlerEvent> events_;
};

// A plain IPv4 datagram socket on loopback.
struct PlainUdpSocket {
  // The port stays 0 in the address, so the system picks a free one and parallel tests don't
  // collide; port() asks the socket which one it was.
  PlainUdpSocket() : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  ~PlainUdpSocket() { close(fd); }
  void SendTo(uint16_t port, const std::string& bytes) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  // Owned by this object: the destructor closes it.
  int fd;
};

// Finds the port the system chose for a session bound to port 0, so a plain socket can send to it.
// Gives 0 if the session writes no port.
inline uint16_t LocalPortOf(IoSession* s) {
  char ip[64];
  unsigned short port = 0;
  s->GetLocalName(ip, sizeof(ip), &port);
  return port;
}

// An engine started on loopback with the main-thread invoker, torn down in order.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = IoEngine::Create();
    // Installed before Init, so that the engine doesn't start on the interfaces of the machine
    // running the test.
    IoEngineImpl::From(engine)->SetInterfaceSource(std::make_unique<WiredInterfaceSource>(),
                                                   false);
    base = IoEBase::GetInterface(engine);
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(base->Init(true));
  }
  void TearDown() override {
    // The select interface is fetched on first use, so a test that never called Select has none to
    // release.
    if (select) select->Release();
    base->Terminate();
    base->Release();
    EXPECT_TRUE(IoEngine::Delete(engine));
  }
  // Handlers outlive the engine's Terminate in TearDown.
  RecordingHandler& NewHandler() { return *handlers_.emplace_back(std::make_unique<RecordingHandler>()); }
  // Caches the interface, so however often a test calls this, the single Release in TearDown
  // matches it.
  IoESelectModel* Select() {
    if (!select) select = IoESelectModel::GetInterface(engine);
    return select;
  }
  IoSession* Udp(int idHandler) {
    return Select()->CreateIoSession("127.0.0.1", 0, idHandler, static_cast<unsigned char>(0),
                                     SOCK_DGRAM, 0);
  }

  // Held by pointer because the engine and the tests keep handler addresses, which must not move
  // when the vector grows.
  std::vector<std::unique_ptr<RecordingHandler>> handlers_;
  IoEngine* engine = nullptr;
  IoEBase* base = nullptr;
  IoESelectModel* select = nullptr;
};

}  // namespace duv::testing
