/*
 * Backs an engine session with one emulated socket: name and buffer-size calls go straight to the
 * fakeTcp functions, whose -1 becomes false. Sends that must wait are parked in a list, which the
 * manager fills while a send is outstanding and drains from its send completions. Nothing here
 * takes a lock, so the manager's lock must be held around the queue calls.
 */
#include "engine/io/faketcp/io_faketcp_session.h"

#include "engine/base/duv_logging.h"
#include "engine/io/faketcp/io_faketcp_socket.h"

namespace duv {

IoEFakeTcpSession::IoEFakeTcpSession(IoESessionManager* manager, uint32_t id,
                                     IoSessionSink* sink, uint8_t framing, int socket)
    : IoESessionImpl(manager, id, sink, framing), socket_(socket) {}

IoEFakeTcpSession::~IoEFakeTcpSession() {
  // Buffers still waiting were never handed to the transport, so their references end here.
  for (OutBuffer* b : lstsendbuffer_) b->Release();
}

void* IoEFakeTcpSession::QueryKind(int kind) {
  // The cast moves the pointer to the IoReceiveBuffer base, so the void pointer can be turned back
  // into that type.
  if (kind == kIoKindReceiveBuffer) return static_cast<IoReceiveBuffer*>(this);
  if (kind == kIoKindFakeTcp) return this;
  return IoESessionImpl::QueryKind(kind);
}

int IoEFakeTcpSession::CloseSocket(int flag) {
  if (socket_ != kFakeTcpInvalidSocket) {
    fakeTcpCloseSocket(socket_, flag != 0);
    // Forgetting the handle makes a second close do nothing.
    socket_ = kFakeTcpInvalidSocket;
  }
  return 0;
}

namespace {
bool NameOf(int result, const SocketAddress& address, char* ipText, int textLength,
            unsigned short* port) {
  if (result == -1) return false;
  const bool whole = CopyIoText(address.ipaddr().ToString().c_str(), ipText, textLength);
  if (port) *port = address.port();
  return whole;
}
}  // namespace

bool IoEFakeTcpSession::DoGetLocalName(char* ipText, int textLength, unsigned short* port) {
  SocketAddress address;
  return NameOf(fakeTcpGetSockName(socket_, &address), address, ipText, textLength, port);
}

bool IoEFakeTcpSession::DoGetPeerName(char* ipText, int textLength, unsigned short* port) {
  SocketAddress address;
  return NameOf(fakeTcpGetPeerName(socket_, &address), address, ipText, textLength, port);
}

bool IoEFakeTcpSession::DoSetSendBufferSize(int bytes) {
  return fakeTcpSetSendBufferSize(socket_, bytes) != -1;
}
bool IoEFakeTcpSession::DoGetSendBufferSize(int* bytes) {
  return fakeTcpGetSendBufferSize(socket_, bytes) != -1;
}
bool IoEFakeTcpSession::DoSetRecvBufferSize(int bytes) {
  return fakeTcpSetRecvBufferSize(socket_, bytes) != -1;
}
bool IoEFakeTcpSession::DoGetRecvBufferSize(int* bytes) {
  return fakeTcpGetRecvBufferSize(socket_, bytes) != -1;
}

void IoEFakeTcpSession::AppendSendBuffer(OutBuffer* buffer) {
  lstsendbuffer_.push_back(buffer);
  ++queuedCount_;
}

// The count and the list move together; the list's reference passes to the caller.
OutBuffer* IoEFakeTcpSession::GetWaitSendBuffer() {
  if (queuedCount_ <= 0) return nullptr;
  DUV_CHECK(!lstsendbuffer_.empty());
  OutBuffer* b = lstsendbuffer_.front();
  lstsendbuffer_.pop_front();
  --queuedCount_;
  return b;
}

}  // namespace duv
