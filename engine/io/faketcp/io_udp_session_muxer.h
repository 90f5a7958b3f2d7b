#pragma once

// The UDP sessions that the RUDP, SG-RUDP and pseudo-TCP transports open for sockets
// bound to local addresses: one engine UDP session per (local address, port), each in
// a reference-counted entry that the sockets share. The last reference closes the
// session. Every datagram, connect result and error of such a session goes to the
// owning transport through the callback set it gave the pool.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/duv_refcount.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"

namespace duv {

// Process-wide switches of the muxer: plain values with their defaults; only tests
// change them.
int GetUdpSessionManagerKind();  // 1: sessions on manager 0, else on manager 1
bool GetLoopbackInBindAll();     // a bind to all addresses also opens 127.0.0.1
bool HasIPv6Enabled();           // with the previous switch, also ::1
void SetUdpSessionManagerKind(int kind);
void SetLoopbackInBindAll(bool on);
void SetIPv6Enabled(bool on);

// One opened UDP session. The count is atomic; the rest is set by Open and then only read.
class IoEUdpSessionMuxer : public RefInstance {
 public:
  explicit IoEUdpSessionMuxer(IoESharedServices* shared) : shared_(shared) {}
  ~IoEUdpSessionMuxer() override;
  IoEUdpSessionMuxer(const IoEUdpSessionMuxer&) = delete;
  IoEUdpSessionMuxer& operator=(const IoEUdpSessionMuxer&) = delete;

  // True when the session exists.
  bool Open(IoSessionSink* callbacks, const std::string& ip, int port);

  IoSession* session() const { return session_; }
  const std::string& ip() const { return ip_; }
  int port() const { return port_; }

 private:
  IoSession* session_ = nullptr;  // the creation's reference
  std::string ip_;
  int port_ = 0;
  IoESharedServices* shared_;
};

using IoEUdpSessionMuxerRef = RefPtr<IoEUdpSessionMuxer>;

// A transport's pool: opens the sessions of one bind. Used under the transport's lock.
class IoEUdpSessionMuxerPool {
 public:
  IoEUdpSessionMuxerPool(IoESharedServices* shared, IoSessionSink* callbacks)
      : shared_(shared), callbacks_(callbacks) {}

  // For each port in order, for each local address: a newly opened entry appended to
  // `out`. An empty or any-address text with a port other than 0 means every cached
  // local address (and the loopback ones when the switches say so).
  void Bind(const char* ip, const uint16_t* ports, int count,
            std::vector<IoEUdpSessionMuxerRef>* out);
  // The addresses a bind of (ip, port) opens, in order.
  std::vector<std::string> AddressesFor(const char* ip, uint16_t port);

 private:
  IoESharedServices* shared_;
  IoSessionSink* callbacks_;
};

// The callback set of a transport's UDP sessions. It finds the transport through the
// socket layer (`find`), so a late datagram after the transport went away finds nothing
// and only re-arms the session's receive. `Transport` has OnMuxerReceive, OnMuxerError
// and a static OnMuxerConnect (called with every connect result, before anything else).
template <class Transport, std::shared_ptr<Transport> (*find)()>
class IoEUdpMuxerCallbacks : public IoSessionSink {
 public:
  void Accept(int, IoSession*, const sockaddr_storage*, const sockaddr_storage*) override {}
  void P2PAccept(int, IoSession*, const char*, unsigned short) override {}
  void Connect(int error, IoSession* session) override {
    Transport::OnMuxerConnect(error);
    if (error != 0) {
      if (auto u = find()) u->OnMuxerError(session);
      return;
    }
    session->PostReceive(1);
  }
  void Receive(int, IoSession*, unsigned char, unsigned char, unsigned short, unsigned char*,
               int&, IOSESSIONCHANNEL) override {}
  void ReceiveFrom(int error, IoSession* session, unsigned char* data, int length,
                   const sockaddr_storage* from) override {
    if (error != 0) {
      Error(error, session);
      return;
    }
    if (auto u = find()) {
      u->OnMuxerReceive(session, data, length, from);
    } else {
      session->PostReceive(1);
    }
  }
  void Send(int, IoSession*, int) override {}
  void Error(int, IoSession* session) override {
    if (auto u = find()) u->OnMuxerError(session);
  }
  void UnrecvTimer(int, IoSession*) override {}
  void UnsendTimer(int, IoSession*) override {}
  void Timer(IoSession*, unsigned, uint64_t) override {}
};

}  // namespace duv
