/*
 * Stands in for a socket-backed session manager: sessions, ids and the table come from the base
 * class, while each socket operation only changes state or appends to a list. CreateIoSession
 * registers a session under lock_ and returns it with a reference for the caller; most of the
 * later calls find it again by id. Tests drive state through SetState and read the sent, connects
 * and sentFamilies lists. TwinSession uses a second such manager to produce a session whose id
 * equals an existing one.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/io/io_session_manager.h"
#include "tests/engine/io/io_test_fakes.h"

namespace duv::testing {

// Counts destroyed sessions, to see when the last reference goes.
inline int g_destroyedSessions = 0;

class CountedUdp : public IoEUdpSession {
 public:
  using IoEUdpSession::IoEUdpSession;
  // Runs only when the last reference is released. The counter is shared by the whole process and
  // not reset here, so a test must set it or compare against an earlier value.
  ~CountedUdp() override { ++g_destroyedSessions; }
};

// A manager without sockets: the base behaviour over recorded socket work.
class FakeManager : public IoESessionManager {
 public:
  struct Sent {
    uint32_t id;
    std::string bytes;
    int delay;
    // The fake wheel's time when the buffer was recorded, so a test can check when a send happened
    // as well as its order.
    int64_t at;
  };

  // FakeShared must outlive the manager, which keeps a pointer to it and adds itself to its
  // managers list.
  FakeManager(FakeShared* shared, int type = 1, int capacity = 1024)
      : IoESessionManager(shared), fake_(shared) {
    iosmtype_ = type;
    InitTable(capacity);
    set_running(true);
    shared->managers.push_back(this);
  }
  // Closes the sessions while this class is still intact; from the base destructor, virtual calls
  // would no longer reach the overrides here.
  ~FakeManager() override { Stop(); }

  void Stop() override { CloseAllSessions(); }
  IoSession* CreateIoSession(IoESessionManager*, unsigned type, const char*,
                             const unsigned short*, int, int handler, IoSessionSink* sink,
                             uint64_t settings) override {
    // Held from taking the id until the session is in the table, so no other holder of the lock
    // sees an id taken without its session.
    CritScope cs(&lock_);
    const uint32_t id = AllocSessionId(handler, type);
    if (id == IO_INVALID_VALUE) return nullptr;
    // Only the low byte selects the framing: settings of 0x0102 give 0x02.
    const uint8_t framing = static_cast<uint8_t>(settings & 0xFF);
    // The cast gives both branches a common pointer type, which the conditional needs.
    IoESessionImpl* s = type == kIoST_TCP
                            ? static_cast<IoESessionImpl*>(
                                  new RefCountImpl<IoETcpSession>(this, id, sink, framing))
                            : new RefCountImpl<CountedUdp>(this, id, sink, framing);
    AddSessionLocked(s);
    // This reference belongs to the caller, who must release it, as TwinSession's destructor does.
    s->AddRef();
    return s;
  }
  IoSession* Create(unsigned type, int handler = 5, uint64_t settings = 0) {
    return CreateIoSession(this, type, "", nullptr, 0, handler, &fake_->sink, settings);
  }
  int CloseSocket(IoSession*, int, int) override { return 0; }
  // Goes straight from closed to established, so a second call on the same session returns false.
  bool SafeListen(uint32_t id, int) override {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(id);
    if (!s || s->state() != kIoSS_CLOSED) return false;
    s->set_state(kIoSS_ESTABLISHED);
    return true;
  }
  // Stops at connecting, since no peer will answer; a test completes the connect with SetState. A
  // null address is logged as an empty string.
  bool SafeConnect(uint32_t id, const SocketAddress* a, unsigned) override {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(id);
    if (!s || s->state() != kIoSS_CLOSED) return false;
    connects.push_back(a ? a->ipaddr().ToString() : "");
    s->set_state(kIoSS_CONNECTING);
    return true;
  }
  bool SafeSend(uint32_t id, OutBuffer* b) override { return Record(id, b); }
  bool SafeSendStream(uint32_t id, OutBuffer* b) override { return Record(id, b); }
  bool SafeSendTo(uint32_t id, const sockaddr_storage* d, OutBuffer* b) override {
    // -1 marks a call without a destination, which no real address family uses.
    sentFamilies.push_back(d ? d->ss_family : -1);
    return Record(id, b);
  }
  bool SafePostReceive(uint32_t id, int count) override {
    CritScope cs(&lock_);
    IoESessionImpl* s = LookupLocked(id);
    if (!s) return false;
    auto* rb = static_cast<IoReceiveBuffer*>(s->QueryKind(kIoKindReceiveBuffer));
    if (!rb) return false;
    // Stores the requested count for the test to see; no read is started.
    rb->wanted = count;
    return true;
  }
  bool SafeGetUnSendNum(uint32_t, int* out) override {
    *out = 0;
    return true;
  }

  void SetState(IoSession* s, uint32_t state) {
    CritScope cs(&lock_);
    static_cast<IoESessionImpl*>(s)->set_state(state);
  }
  uint32_t State(IoSession* s) {
    CritScope cs(&lock_);
    return static_cast<IoESessionImpl*>(s)->state();
  }
  using IoESessionManager::table;

  std::vector<Sent> sent;
  std::vector<std::string> connects;
  std::vector<int> sentFamilies;

 private:
  // Takes any id, even one without a session, and reports success. The bytes are copied, so the
  // entry doesn't depend on the buffer afterwards.
  bool Record(uint32_t id, OutBuffer* b) {
    CritScope cs(&lock_);
    sent.push_back({id, std::string(reinterpret_cast<char*>(b->GetData()), b->GetSize()),
                    b->GetDelay(), fake_->wheel.now});
    return true;
  }
  FakeShared* fake_;
};

// A session of another engine with the same id as a given one: every engine hands out
// ids from the same ranges, so ids repeat across the engines of a process.
class TwinSession {
 public:
  explicit TwinSession(IoSession* of)
      : manager_(&shared_, static_cast<int>(GETIOSESSIONMGRTYPE(of->GetId()))) {
    const uint32_t id = of->GetId();
    // Puts the cursor one before the wanted slot, so the next allocation takes it: for index 5 the
    // cursor is set to 4. Type, handler and manager type come from the same id, which makes the
    // whole id match.
    manager_.table().SetCursorForTest(static_cast<int>(GETIOSESSIONINDEX(id)) - 1);
    session_ = manager_.CreateIoSession(&manager_, GETIOSESSIONTYPE(id), "", nullptr, 0,
                                        static_cast<int>(GETIOSESSIONHANDLER(id)), &shared_.sink,
                                        0);
  }
  ~TwinSession() {
    // Null if no id could be allocated.
    if (session_) session_->Release();
  }
  TwinSession(const TwinSession&) = delete;
  TwinSession& operator=(const TwinSession&) = delete;
  IoSession* session() const { return session_; }

 private:
  // Declared before manager_, which takes its address; members are destroyed in reverse, so the
  // manager goes first.
  FakeShared shared_;
  FakeManager manager_;
  IoSession* session_ = nullptr;
};

}  // namespace duv::testing
