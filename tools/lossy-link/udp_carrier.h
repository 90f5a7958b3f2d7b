#pragma once

// A carrier made of a loopback UDP session of the engine, for tests and benchmarks of
// the carrier-bound transports: the transport's bytes for it go to one target port
// (a peer carrier or a relay), and what the session receives is handed to the
// transport of the given type as bytes arriving on this carrier.

#include <cstdint>

#include "engine/io/faketcp/io_faketcp_socket.h"
#include "engine/io/faketcp/io_udp_session_muxer.h"

namespace lossylink {

class UdpCarrier : public duv::IoESender, public duv::IoSessionSink {
 public:
  UdpCarrier(duv::IoESharedServices* shared, int type)
      : type_(type), entry_(new duv::RefCountImpl<duv::IoEUdpSessionMuxer>(shared)) {
    opened_ = entry_->Open(this, "127.0.0.1", 0);
    char text[64];
    if (opened_) entry_->session()->GetLocalName(text, sizeof(text), &port_);
  }
  bool opened() const { return opened_; }
  duv::IoSession* session() const { return entry_->session(); }
  uint16_t port() const { return port_; }
  void set_target(uint16_t port) {
    duv::SocketAddress("127.0.0.1", port).ToSockAddrStorage(&target_);
  }

  bool Send(uint32_t, duv::OutBuffer* b, int) override {
    return session()->SendTo(&target_, b->GetData(), b->GetSize());
  }
  void ReceiveFrom(int error, duv::IoSession* s, unsigned char* data, int length,
                   const sockaddr_storage* from) override {
    if (error == 0) duv::fakeTcpOnReceiveFrom(type_, s, data, length, from);
    s->PostReceive(1);
  }
  void Accept(int, duv::IoSession*, const sockaddr_storage*, const sockaddr_storage*) override {}
  void P2PAccept(int, duv::IoSession*, const char*, unsigned short) override {}
  void Connect(int, duv::IoSession*) override {}
  void Receive(int, duv::IoSession*, unsigned char, unsigned char, unsigned short,
               unsigned char*, int&, duv::IOSESSIONCHANNEL) override {}
  void Send(int, duv::IoSession*, int) override {}
  void Error(int, duv::IoSession*) override {}
  void UnrecvTimer(int, duv::IoSession*) override {}
  void UnsendTimer(int, duv::IoSession*) override {}
  void Timer(duv::IoSession*, unsigned, uint64_t) override {}

 private:
  const int type_;
  duv::IoEUdpSessionMuxerRef entry_;
  bool opened_ = false;
  unsigned short port_ = 0;
  sockaddr_storage target_{};
};

}  // namespace lossylink
