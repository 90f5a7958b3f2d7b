#pragma once

// A pair of carriers made of two connected loopback TCP sessions of the engine, for
// tests and benchmarks of united TCP. Each transport message travels as one frame (its
// length in 4 little-endian bytes, then the message); what arrives is handed to the
// transport of the given type as a payload of that carrier, and the session's send
// completions and failures reach the transport as the P2P manager passes them on.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"
#include "engine/io/io_session_manager.h"

namespace lossylink {

// One end: the transport's sender for this carrier and the sink of its session.
// Send runs on the carrier-send thread, the callbacks on the engine's threads; mu_
// guards the session pointer. The taps are set before the pair opens and are called
// without a lock.
class TcpCarrierEnd : public duv::IoESender, public duv::IoSessionSink {
 public:
  static constexpr int kHead = 4;
  static constexpr int kMaxMessage = 16 << 20;

  explicit TcpCarrierEnd(int type) : type_(type) {}

  duv::IoSession* session() {
    std::lock_guard<std::mutex> g(mu_);
    return session_;
  }
  bool up() const { return up_.load(); }

  // Every message as it leaves, and as it arrives (once the transport has handled it).
  std::function<void(const uint8_t*, size_t)> onSent;
  std::function<void(const uint8_t*, size_t)> onReceived;
  // While set, the session's send completions do not reach the transport.
  std::atomic<bool> holdSendCompletions{false};
  // Send completions of the session handled so far, held or not.
  std::atomic<int> sendCompletions{0};

  bool Send(uint32_t, duv::OutBuffer* message, int) override {
    duv::IoSession* s = Hold();
    if (!s) return false;
    const int n = message->GetSize();
    duv::OutBuffer* frame = duv::OutBuffer::Create(n + kHead);
    uint8_t* out = frame->GetData();
    for (int i = 0; i < kHead; ++i) out[i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
    if (n > 0) std::memcpy(out + kHead, message->GetData(), static_cast<size_t>(n));
    if (onSent) onSent(out + kHead, static_cast<size_t>(n));
    const bool sent = s->SendBuffer(frame);
    frame->Release();
    s->Release();
    return sent;
  }

  void Accept(int error, duv::IoSession* s, const sockaddr_storage*,
              const sockaddr_storage*) override {
    if (error != 0 || !s) return;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (session_) return;  // one connection per end; the listener is closed after it
      session_ = s;
    }
    s->PostReceive(kHead);
    up_ = true;
  }
  void Connect(int error, duv::IoSession* s) override {
    if (error != 0 || !s) return;
    s->PostReceive(kHead);
    up_ = true;
  }
  void Receive(int error, duv::IoSession* s, unsigned char, unsigned char, unsigned short,
               unsigned char* data, int& length, duv::IOSESSIONCHANNEL) override {
    if (error != 0) {
      length = 0;
      Fail(s);
      return;
    }
    int used = 0;
    int want = kHead;
    while (length - used >= kHead) {
      const uint8_t* p = data + used;
      const uint32_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
      if (n > static_cast<uint32_t>(kMaxMessage)) {
        length = 0;
        Fail(s);
        return;
      }
      if (length - used < kHead + static_cast<int>(n)) {
        want = kHead + static_cast<int>(n);
        break;
      }
      duv::fakeTcpOnReceiveFrom(type_, s, p + kHead, static_cast<int>(n), nullptr);
      if (onReceived) onReceived(p + kHead, n);
      used += kHead + static_cast<int>(n);
    }
    length = used;
    s->PostReceive(want);
  }
  void Send(int error, duv::IoSession* s, int queued) override {
    if (error != 0) {
      Fail(s);
    } else if (!holdSendCompletions) {
      duv::fakeTcpOnSend(type_, s, queued);
    }
    ++sendCompletions;
  }
  void Error(int, duv::IoSession* s) override { Fail(s); }
  void P2PAccept(int, duv::IoSession*, const char*, unsigned short) override {}
  void ReceiveFrom(int, duv::IoSession*, unsigned char*, int, const sockaddr_storage*) override {}
  void UnrecvTimer(int, duv::IoSession*) override {}
  void UnsendTimer(int, duv::IoSession*) override {}
  void Timer(duv::IoSession*, unsigned, uint64_t) override {}

 private:
  friend class TcpCarrierPair;

  duv::IoSession* Hold() {
    std::lock_guard<std::mutex> g(mu_);
    if (session_) session_->AddRef();
    return session_;
  }
  void Fail(duv::IoSession* s) {
    up_ = false;
    duv::fakeTcpOnExternalError(type_, s);
  }
  // The session, no longer used for sending.
  duv::IoSession* Take() {
    std::lock_guard<std::mutex> g(mu_);
    duv::IoSession* s = session_;
    session_ = nullptr;
    return s;
  }
  void Set(duv::IoSession* s) {
    std::lock_guard<std::mutex> g(mu_);
    session_ = s;
  }

  const int type_;
  std::mutex mu_;
  duv::IoSession* session_ = nullptr;
  std::atomic<bool> up_{false};
};

// Two ends connected over loopback: `a` connected, `b` accepted.
class TcpCarrierPair {
 public:
  TcpCarrierPair(duv::IoESharedServices* shared, int type) : a(type), b(type), shared_(shared) {}
  ~TcpCarrierPair() { Close(); }
  TcpCarrierPair(const TcpCarrierPair&) = delete;
  TcpCarrierPair& operator=(const TcpCarrierPair&) = delete;

  // The engine's manager that the sessions are made on (the one the P2P carriers use).
  static duv::IoESessionManager* ManagerOf(duv::IoESharedServices* shared) {
    return shared->GetManager(duv::GetUdpSessionManagerKind() == 1 ? 0 : 1);
  }

  // True when both ends are up within the time.
  bool Open(int timeoutMs = 10000) {
    duv::IoESessionManager* m = ManagerOf(shared_);
    if (!m) return false;
    const unsigned short any = 0;
    listener_ = m->CreateIoSession(m, duv::kIoST_TCP, "127.0.0.1", &any, 1, -1, &b, 0);
    if (!listener_ || !listener_->Listen(1)) return false;
    char ip[64];
    unsigned short port = 0;
    if (!listener_->GetLocalName(ip, sizeof(ip), &port)) return false;
    duv::IoSession* client = m->CreateIoSession(m, duv::kIoST_TCP, "", &any, 1, -1, &a, 0);
    if (!client) return false;
    a.Set(client);
    if (!client->Connect("127.0.0.1", port, static_cast<unsigned>(timeoutMs), 0)) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!(a.up() && b.up())) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CloseListener();
    return true;
  }
  // Closes one end's session; the other end sees its carrier fail.
  void Close(TcpCarrierEnd& end) {
    if (duv::IoSession* s = end.Take()) shared_->CloseSession(s);
  }
  // Closes every session of the pair; before the shared data stops.
  void Close() {
    Close(a);
    Close(b);
    CloseListener();
  }

  TcpCarrierEnd a;
  TcpCarrierEnd b;

 private:
  void CloseListener() {
    if (listener_) shared_->CloseSession(listener_);
    listener_ = nullptr;
  }

  duv::IoESharedServices* shared_;
  duv::IoSession* listener_ = nullptr;
};

}  // namespace lossylink
