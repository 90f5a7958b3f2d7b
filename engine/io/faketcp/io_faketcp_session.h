#pragma once

#include <list>
#include <memory>

#include "engine/io/io_session_impl.h"

namespace duv {

constexpr int kIoKindFakeTcp = 4;

// Session subtypes of the fake-TCP manager and the transport each one uses.
enum : uint32_t {
  kIoST_FakeTcpRudp = 2,
  kIoST_FakeTcpSGRudp = 3,
  kIoST_FakeTcpPseudoTcp = 4,
};

// A stream session over one emulated socket. Its manager's lock guards every field.
class IoEFakeTcpSession : public IoESessionImpl, public IoReceiveBuffer {
 public:
  static constexpr int kMaxBindPorts = 50;

  IoEFakeTcpSession(IoESessionManager* manager, uint32_t id, IoSessionSink* sink,
                    uint8_t framing, int socket);
  ~IoEFakeTcpSession() override;

  void* QueryKind(int kind) override;
  int CloseSocket(int flag) override;
  bool DoGetLocalName(char* ipText, int textLength, unsigned short* port) override;
  bool DoGetPeerName(char* ipText, int textLength, unsigned short* port) override;
  bool DoSetSendBufferSize(int bytes) override;
  bool DoGetSendBufferSize(int* bytes) override;
  bool DoSetRecvBufferSize(int bytes) override;
  bool DoGetRecvBufferSize(int* bytes) override;

  int socket() const { return socket_; }
  // Sessions that get their socket after creation (peer-to-peer) set it here.
  void set_socket(int socket) { socket_ = socket; }
  bool sendOutstanding = false;
  // The queued sends, oldest first; each holds one reference.
  void AppendSendBuffer(OutBuffer* buffer);
  OutBuffer* GetWaitSendBuffer();
  int QueuedCount() const { return queuedCount_; }
  // Present from creation until the first listen or connect takes it.
  std::unique_ptr<IoTcpBindSettings> bindSettings;

 private:
  int socket_;
  int queuedCount_ = 0;
  std::list<OutBuffer*> lstsendbuffer_;
};

}  // namespace duv
