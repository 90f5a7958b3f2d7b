/*
 * Requests wait in a list on their socket until CompleteNext takes the oldest one of a kind and
 * posts its completion to the queue associated with that socket, so AssociateQueue has to come
 * first. Closing a socket or detaching its queue fails the waiting requests instead. The refuse
 * flags make chosen calls fail, and the public lists keep what was passed in. Request completions
 * are posted only after mu is released. StubTransports registers one such transport per type and
 * gives tests access to it by type.
 */
#pragma once

// A stand-in transport for the emulated socket layer: it keeps sockets and their
// pending requests, records what the layer asked of it, and completes requests when
// the test says so.

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/io/faketcp/io_faketcp_socket.h"

namespace duv::testing {

class StubTransport : public IoEFakeTcpUnited {
 public:
  struct Request {
    int kind;  // completion kind it will complete with
    _PER_IO_CONTEXT* ctx;
    // Filled in by AcceptEx; the other kinds of request keep -1.
    int acceptSocket = -1;
  };
  struct Sock {
    // Null until AssociateQueue sets it and again after PostCompletion detaches it; the queue is
    // not owned here.
    IoECompletionQueue* queue = nullptr;
    uint32_t key = 0;
    // Turned on by a successful connect completion or by SetEstablished. PostCompletion does not
    // post to a socket without it.
    bool established = false;
    std::string ip;
    std::vector<uint16_t> ports;
    uint16_t channel = 0;
    int listenPacketSize = 0;
    std::deque<Request> pending;
  };

  explicit StubTransport(int type) : type_(type) {}

  bool Init(IoESharedServices* shared) override {
    std::lock_guard<std::mutex> g(mu);
    inits.push_back(shared);
    return true;
  }
  void Uninit() override {
    std::lock_guard<std::mutex> g(mu);
    ++uninits;
    // Requests still waiting are dropped here without a completion, unlike in CloseSocket.
    socks.clear();
  }
  int CreateSocket() override {
    std::lock_guard<std::mutex> g(mu);
    if (refuseSockets) return -1;
    // The index only goes up, even across Uninit, so the handle of a closed socket is not given
    // out again.
    const int s = MakeFakeTcpSocket(type_, nextIndex++);
    // Indexing the map inserts an empty Sock, and that entry is what lets later calls find the
    // handle.
    socks[s];
    return s;
  }
  int CreateSGSocket(uint16_t channel) override {
    // CreateSocket takes mu itself and std::mutex is not recursive, so the lock here must come
    // after this call.
    const int s = CreateSocket();
    std::lock_guard<std::mutex> g(mu);
    if (s != -1) socks[s].channel = channel;
    return s;
  }
  void CloseSocket(int s, bool) override {
    std::deque<Request> failed;
    IoECompletionQueue* queue = nullptr;
    {
      std::lock_guard<std::mutex> g(mu);
      auto it = socks.find(s);
      if (it == socks.end()) return;
      // The requests are moved out under the lock and completed once it is released, so nothing
      // the queue does in response can deadlock on mu.
      failed.swap(it->second.pending);
      queue = it->second.queue;
      socks.erase(it);
      ++closes;
    }
    // A local close fails what was pending with -1.
    if (queue) {
      for (const Request& r : failed) Complete(queue, static_cast<uint32_t>(s), r, 0xFFFFFFFFu, 0);
    }
  }
  int Bind(int s, const char* ip, const uint16_t* ports, int count) override {
    std::lock_guard<std::mutex> g(mu);
    auto it = socks.find(s);
    if (it == socks.end() || refuseBind) return -1;
    it->second.ip = ip ? ip : "";
    it->second.ports.assign(ports, ports + count);
    return 0;
  }
  // Carrier binding is not modelled; every call reports failure.
  int BindCarrier(int, IoSession*, uint16_t, IoESender*, int) override { return -1; }
  int Listen(int s, int packetSize) override {
    std::lock_guard<std::mutex> g(mu);
    auto it = socks.find(s);
    if (it == socks.end()) return -1;
    it->second.listenPacketSize = packetSize;
    return 0;
  }
  int Send(int s, OutBuffer* buffer) override {
    std::lock_guard<std::mutex> g(mu);
    if (!socks.count(s)) return -1;
    // The bytes are copied, so a test can compare them after the buffer is gone. All sockets share
    // this one list, in call order.
    sent.emplace_back(reinterpret_cast<char*>(buffer->GetData()),
                      static_cast<size_t>(buffer->GetSize()));
    return buffer->GetSize();
  }
  int GetSockName(int s, SocketAddress* out) override {
    std::lock_guard<std::mutex> g(mu);
    if (!socks.count(s)) return -1;
    *out = localName;
    return 0;
  }
  // Both ends report the same localName.
  int GetPeerName(int s, SocketAddress* out) override { return GetSockName(s, out); }
  void OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                     const sockaddr_storage*) override {
    std::lock_guard<std::mutex> g(mu);
    received.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    carriers.push_back(carrier);
  }
  IoECompletionQueue* AssociateQueue(int, IoECompletionQueue* queue, uint32_t key,
                                     int) override {
    std::lock_guard<std::mutex> g(mu);
    // The socket is looked up by key and the unnamed first argument is ignored, so the key has to
    // be the socket handle. Completions carry that same handle as their key.
    auto it = socks.find(static_cast<int>(key));
    if (it == socks.end() || refuseAssociate) return nullptr;
    it->second.queue = queue;
    it->second.key = key;
    return queue;
  }
  // Does two jobs, chosen by the first argument. With a queue, it detaches that queue from its
  // sockets and ignores the other arguments. With null, it posts the packet to the queue of the
  // socket named by key, which must be established and associated, or the call returns false.
  bool PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                      _PER_IO_CONTEXT* overlapped) override {
    if (queue) {
      // Detach every socket of that queue and fail its requests there.
      std::vector<std::pair<int, std::deque<Request>>> failed;
      {
        std::lock_guard<std::mutex> g(mu);
        for (auto& [s, sock] : socks) {
          if (sock.queue != queue) continue;
          failed.emplace_back(s, std::move(sock.pending));
          // A moved-from deque is valid but its content is unspecified, so it is emptied
          // explicitly.
          sock.pending.clear();
          sock.queue = nullptr;
        }
      }
      for (auto& [s, requests] : failed) {
        for (const Request& r : requests) Complete(queue, static_cast<uint32_t>(s), r, 0xFFFFFFFFu, 0);
      }
      return true;
    }
    std::lock_guard<std::mutex> g(mu);
    auto it = socks.find(static_cast<int>(key));
    if (it == socks.end() || !it->second.established || !it->second.queue) return false;
    it->second.queue->PostPosted(bytes, key, overlapped);
    return true;
  }
  bool connectEx(int s, const SocketAddress& peer, uint16_t packetSize,
                 _PER_IO_CONTEXT* overlapped) override {
    std::lock_guard<std::mutex> g(mu);
    auto it = socks.find(s);
    // The size is recorded even for a refused connect, the peer only for a queued one, so the two
    // lists can differ in length.
    connectSizes.push_back(packetSize);
    if (it == socks.end() || refuseConnect) return false;
    connectPeers.push_back(peer);
    it->second.pending.push_back(Request{kIoECompletionConnect, overlapped});
    return true;
  }
  bool AcceptEx(int listenSocket, int acceptSocket, uint32_t*, _PER_IO_CONTEXT* overlapped) override {
    std::lock_guard<std::mutex> g(mu);
    auto it = socks.find(listenSocket);
    if (it == socks.end() || refuseAccept) return false;
    // The request waits on the listening socket, whose handle also becomes the completion's key.
    // The accept socket is stored as given, without a lookup.
    it->second.pending.push_back(Request{kIoECompletionAccept, overlapped, acceptSocket});
    return true;
  }
  // The unnamed arguments are ignored; the byte count that the completion reports is chosen later,
  // in CompleteNext.
  int WSASend(int s, uint32_t*, uint32_t, _PER_IO_CONTEXT* overlapped) override {
    return Queue(s, kIoECompletionSend, overlapped);
  }
  int WSARecv(int s, uint32_t*, uint32_t*, _PER_IO_CONTEXT* overlapped) override {
    return Queue(s, kIoECompletionRecv, overlapped);
  }
  int WSARecvFrom(int s, uint32_t*, uint32_t*, _PER_IO_CONTEXT* overlapped) override {
    return Queue(s, kIoECompletionRecvFrom, overlapped);
  }
  void OnTick(int64_t nowMs) override {
    std::lock_guard<std::mutex> g(mu);
    ticks.push_back(nowMs);
  }

  // Completes the oldest pending request of `kind` on s: `error` 0 with `bytes`
  // copied into the request's room (count = bytes' length unless `count` is given).
  bool CompleteNext(int s, int kind, uint32_t error, const std::string& bytes = "",
                    int count = -1) {
    // Stays unused when the call returns false, which happens for an unknown socket, one without a
    // queue, or one with no request of this kind. Nothing is posted then.
    Request r{};
    IoECompletionQueue* queue = nullptr;
    {
      std::lock_guard<std::mutex> g(mu);
      auto it = socks.find(s);
      if (it == socks.end() || !it->second.queue) return false;
      auto& pending = it->second.pending;
      auto p = pending.begin();
      while (p != pending.end() && p->kind != kind) ++p;
      if (p == pending.end()) return false;
      r = *p;
      pending.erase(p);
      queue = it->second.queue;
      // Set before the completion is posted, so code that reacts to the connect can already use
      // PostCompletion on this socket.
      if (kind == kIoECompletionConnect && error == 0) it->second.established = true;
    }
    // The caller must keep bytes within the room at the request's data pointer.
    if (!bytes.empty()) std::memcpy(r.ctx->data, bytes.data(), bytes.size());
    // With bytes "abc" and no count the completion reports 3. A count of 0 reports 0, although the
    // three bytes were still copied.
    Complete(queue, static_cast<uint32_t>(s), r, error,
             count >= 0 ? count : static_cast<int>(bytes.size()));
    return true;
  }
  size_t PendingOf(int s, int kind) {
    std::lock_guard<std::mutex> g(mu);
    auto it = socks.find(s);
    if (it == socks.end()) return 0;
    size_t n = 0;
    for (const Request& r : it->second.pending) n += r.kind == kind;
    return n;
  }
  // Gives the socket passed with the oldest waiting accept, the one the next accept completion
  // will carry, or -1 if none waits. Pass a known handle, because indexing the map creates an
  // entry for any other.
  int AcceptSocketOf(int listenSocket) {
    std::lock_guard<std::mutex> g(mu);
    for (const Request& r : socks[listenSocket].pending)
      if (r.kind == kIoECompletionAccept) return r.acceptSocket;
    return -1;
  }
  // Returns a copy taken under the lock, so the test can read it freely, but changes to it do not
  // reach the stub. An unknown handle gives a default Sock.
  Sock SockOf(int s) {
    std::lock_guard<std::mutex> g(mu);
    return socks.count(s) ? socks[s] : Sock{};
  }
  std::vector<int> Sockets() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<int> out;
    for (auto& [s, sock] : socks) out.push_back(s);
    return out;
  }
  void SetEstablished(int s) {
    std::lock_guard<std::mutex> g(mu);
    socks[s].established = true;
  }

  std::mutex mu;
  std::map<int, Sock> socks;
  int nextIndex = 0;
  // Set by tests before the call that should fail. refuseRequests covers send, receive and
  // receive-from, which all go through Queue; connect and accept have flags of their own.
  bool refuseSockets = false, refuseBind = false, refuseAssociate = false, refuseConnect = false,
       refuseAccept = false, refuseRequests = false;
  std::vector<IoESharedServices*> inits;
  int uninits = 0;
  int closes = 0;
  std::vector<uint16_t> connectSizes;
  std::vector<SocketAddress> connectPeers;
  std::vector<std::string> sent;
  std::vector<std::string> received;  // bytes that arrived on a carrier
  std::vector<IoSession*> carriers;
  std::vector<int64_t> ticks;
  SocketAddress localName{"127.0.0.1", 4000};

 private:
  int Queue(int s, int kind, _PER_IO_CONTEXT* overlapped) {
    std::lock_guard<std::mutex> g(mu);
    auto it = socks.find(s);
    if (it == socks.end() || refuseRequests) return -1;
    it->second.pending.push_back(Request{kind, overlapped});
    return 0;
  }
  // Works on its arguments alone and takes no lock, so callers can run it after letting go of mu.
  // For an accept, the key is also passed as the listening socket.
  static void Complete(IoECompletionQueue* queue, uint32_t key, const Request& r,
                       uint32_t error, int count) {
    switch (r.kind) {
      case kIoECompletionConnect:
        queue->PostConnect(key, error, r.ctx);
        break;
      case kIoECompletionAccept:
        queue->PostAccept(key, error, static_cast<int>(key), r.acceptSocket, count, r.ctx);
        break;
      case kIoECompletionSend:
        queue->PostSend(key, error, count, r.ctx);
        break;
      case kIoECompletionRecv:
        queue->PostRecv(key, error, count, r.ctx);
        break;
      case kIoECompletionRecvFrom:
        queue->PostRecvFrom(key, error, count, r.ctx);
        break;
    }
  }

  const int type_;
};

// Installs stand-ins for the four transport types for one test and takes them out
// again; the layer's instances come from these.
class StubTransports {
 public:
  StubTransports() {
    for (int t = 0; t < kFakeTcpTypeCount; ++t) {
      stubs_.push_back(std::make_shared<StubTransport>(t));
      // The factory captures this shared pointer, so each call yields the same stub that
      // operator[] returns, and the stub lives on for as long as someone still holds it.
      auto stub = stubs_.back();
      fakeTcpRegisterTransport(t, [stub] { return stub; });
    }
  }
  ~StubTransports() {
    for (int t = 0; t < kFakeTcpTypeCount; ++t) fakeTcpRegisterTransport(t, nullptr);
  }
  StubTransport& operator[](int type) { return *stubs_[static_cast<size_t>(type)]; }

 private:
  std::vector<std::shared_ptr<StubTransport>> stubs_;
};

}  // namespace duv::testing
