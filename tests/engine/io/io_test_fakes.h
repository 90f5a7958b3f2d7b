#pragma once

// Fakes for testing the engine's components without the real core: a manual clock
// and timer wheel, workers that run when pumped, a recording sink and shared data.

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"
#include "engine/io/io_session_manager.h"

namespace duv::testing {

// A timer wheel on a manual clock; Advance fires what is due, outside its lock.
class ManualTimerWheel : public IoETimerWheel {
 public:
  std::function<void(uint64_t, uint64_t)> onExpire;
  int64_t now = 1000000;

  bool SetTimer(uint64_t id, uint32_t periodMs, uint64_t userData, bool oneShot) override {
    std::lock_guard<std::mutex> g(mu_);
    if (timers_.count(id)) return false;
    timers_[id] = Timer{now + periodMs, periodMs, userData, oneShot};
    return true;
  }
  bool KillTimer(uint64_t id) override {
    std::lock_guard<std::mutex> g(mu_);
    return timers_.erase(id) != 0;
  }
  bool IsSet(uint64_t id) {
    std::lock_guard<std::mutex> g(mu_);
    return timers_.count(id) != 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu_);
    return timers_.size();
  }
  // Moves the clock forward 1 ms at a time, firing each due timer.
  void Advance(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      ++now;
      for (;;) {
        uint64_t id = 0, data = 0;
        {
          std::lock_guard<std::mutex> g(mu_);
          auto it = timers_.begin();
          for (; it != timers_.end(); ++it)
            if (it->second.due <= now) break;
          if (it == timers_.end()) break;
          id = it->first;
          data = it->second.userData;
          if (it->second.oneShot)
            timers_.erase(it);
          else
            it->second.due = now + it->second.period;
        }
        if (onExpire) onExpire(id, data);
      }
    }
  }

 private:
  struct Timer {
    int64_t due;
    uint32_t period;
    uint64_t userData;
    bool oneShot;
  };
  std::mutex mu_;
  std::map<uint64_t, Timer> timers_;
};

// Keeps posted closures until the test runs them.
class QueuedWorker : public IoEWorker {
 public:
  void Post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> g(mu_);
    q_.push_back(std::move(fn));
  }
  int RunAll() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (q_.empty()) return n;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
      ++n;
    }
  }
  size_t Pending() {
    std::lock_guard<std::mutex> g(mu_);
    return q_.size();
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> q_;
};

struct SinkEvent {
  SinkEvent(std::string k, int e, uint32_t id, std::string b = "", int c = 0)
      : kind(std::move(k)), error(e), idSession(id), bytes(std::move(b)), count(c) {}
  std::string kind;
  int error = 0;
  uint32_t idSession = 0;
  std::string bytes;
  int count = 0;
  unsigned timerId = 0;
  uint64_t userData = 0;
  uint64_t stamp = 0;  // see RecordingSink::SetStamp
};

// Records every callback; thread-safe. `onReceive` may consume and post again.
class RecordingSink : public IoSessionSink {
 public:
  // Consumes received bytes: returns how many; may post the next receive.
  void SetOnReceive(std::function<int(IoSession*, const std::string&)> fn) {
    std::lock_guard<std::mutex> g(mu_);
    onReceive_ = std::move(fn);
  }

  void Accept(int error, IoSession* s, const sockaddr_storage*, const sockaddr_storage*) override {
    Add(SinkEvent("accept", error, s->GetId()));
    std::lock_guard<std::mutex> g(mu_);
    accepted.push_back(s);
  }
  void P2PAccept(int error, IoSession* s, const char*, unsigned short) override {
    Add(SinkEvent("p2paccept", error, s->GetId()));
  }
  void Connect(int error, IoSession* s) override { Add(SinkEvent("connect", error, s->GetId())); }
  void Receive(int error, IoSession* s, unsigned char, unsigned char, unsigned short,
               unsigned char* data, int& length, IOSESSIONCHANNEL) override {
    // The hook is taken before the receive is recorded: a test that waits for the
    // record and then changes the hook must not have the new one met by this call.
    std::function<int(IoSession*, const std::string&)> fn;
    {
      std::lock_guard<std::mutex> g(mu_);
      fn = onReceive_;
    }
    std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    Add(SinkEvent("receive", error, s->GetId(), bytes, length));
    if (fn) length = fn(s, bytes);
  }
  // Read into every event from now on, on the thread that delivers it (for instance
  // the pass a manager's thread is in).
  void SetStamp(std::function<uint64_t()> fn) {
    std::lock_guard<std::mutex> g(mu_);
    stamp_ = std::move(fn);
  }
  // Runs after each datagram is recorded, on the thread that delivered it.
  void SetOnReceiveFrom(std::function<void(IoSession*)> fn) {
    std::lock_guard<std::mutex> g(mu_);
    onReceiveFrom_ = std::move(fn);
  }
  void ReceiveFrom(int error, IoSession* s, unsigned char* data, int length,
                   const sockaddr_storage*) override {
    std::function<void(IoSession*)> fn;  // taken before recording, as in Receive
    {
      std::lock_guard<std::mutex> g(mu_);
      fn = onReceiveFrom_;
    }
    std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    Add(SinkEvent("receivefrom", error, s->GetId(), bytes, length));
    if (fn) fn(s);
  }
  void Send(int error, IoSession* s, int count) override {
    Add(SinkEvent("send", error, s->GetId(), "", count));
  }
  void Error(int error, IoSession* s) override { Add(SinkEvent("error", error, s->GetId())); }
  void UnrecvTimer(int error, IoSession* s) override { Add(SinkEvent("unrecv", error, s->GetId())); }
  void UnsendTimer(int error, IoSession* s) override { Add(SinkEvent("unsend", error, s->GetId())); }
  void Timer(IoSession* s, unsigned timerId, uint64_t userData) override {
    SinkEvent e{"timer", 0, s->GetId()};
    e.timerId = timerId;
    e.userData = userData;
    Add(e);
  }

  std::vector<SinkEvent> Events() {
    std::lock_guard<std::mutex> g(mu_);
    return events_;
  }
  std::vector<SinkEvent> Of(const std::string& kind) {
    std::vector<SinkEvent> out;
    for (auto& e : Events())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    events_.clear();
  }
  // Accepted sessions; the test closes them.
  std::vector<IoSession*> Accepted() {
    std::lock_guard<std::mutex> g(mu_);
    return accepted;
  }
  // The test closed `s` itself.
  void Forget(IoSession* s) {
    std::lock_guard<std::mutex> g(mu_);
    std::erase(accepted, s);
  }

 private:
  void Add(SinkEvent e) {
    std::lock_guard<std::mutex> g(mu_);
    if (stamp_) e.stamp = stamp_();
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<SinkEvent> events_;
  std::vector<IoSession*> accepted;
  std::function<int(IoSession*, const std::string&)> onReceive_;
  std::function<void(IoSession*)> onReceiveFrom_;
  std::function<uint64_t()> stamp_;
};

// Records the framed sends the managers hand to the core.
class FakeCore : public IoECoreOperations {
 public:
  struct Pdu {
    const unsigned char* data;
    int size;
  };
  bool SendPdu(IoESessionManager*, IoSession*, OutBuffer* b) override {
    pdus.push_back({b->GetData(), b->GetSize()});
    return true;
  }
  void DropPduFragments(IoSession*) override { ++drops; }
  void OnNetworkStatusChanged(int status) override { statuses.push_back(status); }
  std::vector<Pdu> pdus;
  std::vector<int> statuses;
  int drops = 0;
};

// Shared data for tests: manual clock and wheel, pumped workers, a resolver
// table; the wheel's expiries go to the registered managers in turn.
class FakeShared : public IoESharedServices {
 public:
  FakeShared() {
    wheel.onExpire = [this](uint64_t id, uint64_t data) {
      for (IoESessionManager* m : managers)
        if (m->OnTimer(id, data)) return;
    };
  }
  bool IsInitialized() override { return true; }
  int GetNetworkStatus() override { return status; }
  IoSession* GetSession(uint32_t id) override {
    for (auto* m : managers)
      if (IoSession* s = m->GetSessionById(id)) return s;
    return nullptr;
  }
  void ReleaseSession(IoSession* s) override {
    for (auto* m : managers) m->ReleaseSessionRef(s);
  }
  bool CloseSession(IoSession* s) override {
    for (auto* m : managers)
      if (static_cast<uint32_t>(m->GetMgrType()) == GETIOSESSIONMGRTYPE(s->GetId()))
        return m->DestroySession(s);
    return false;
  }
  void GetLocalIPs(std::vector<std::string>* out) override { *out = localIps; }
  void GetLocalAddress(int socket, SocketAddress* out) override {
    sockaddr_storage st{};
    socklen_t len = sizeof(st);
    if (socket >= 0 && getsockname(socket, reinterpret_cast<sockaddr*>(&st), &len) == 0)
      SocketAddressFromSockAddrStorage(st, out);
  }
  IoSessionSink* GetSessionSink() override { return &sink; }
  IoECoreOperations* GetCore() override { return &core; }
  IoETimerWheel* GetTimerWheel() override { return &wheel; }
  IoEWorker* GetConnectWorker() override { return &connectWorker; }
  IoEWorker* GetDnsWorker() override { return &dnsWorker; }
  IoEWorker* GetMessageWorker() override { return &messageWorker; }
  IoETrafficMonitor* GetTrafficMonitor() override { return nullptr; }
  IoEFileRecorder* GetFileRecorder() override { return nullptr; }
  int64_t NowMs() override { return wheel.now; }
  bool ResolveHost(SocketAddress* address) override {
    ++resolveCalls;
    auto it = hosts.find(address->hostname());
    if (it == hosts.end()) return false;
    *address = SocketAddress(it->second, address->port());
    return true;
  }

  int status = kIoNetWiFi;
  std::vector<std::string> localIps;
  std::map<std::string, std::string> hosts;
  int resolveCalls = 0;
  ManualTimerWheel wheel;
  QueuedWorker connectWorker, dnsWorker, messageWorker;
  RecordingSink sink;
  FakeCore core;
  std::vector<IoESessionManager*> managers;
};

}  // namespace duv::testing
