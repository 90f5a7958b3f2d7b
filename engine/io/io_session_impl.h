/*
 * Builds the concrete sessions in layers: a base with identity, state and user data, a socket
 * layer over it, and UDP and TCP sessions on top. User calls enter through the interface and
 * mostly go to the manager, which in turn works on the session through the accessors here. Those
 * accessors take no lock themselves, so the manager must hold its own lock around them. Sockets,
 * registration, send queue and receive block belong to the session and are given up in its
 * destructors.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_session.h"

namespace duv {

class IoESessionManager;

// Common base of the sessions. The manager's lock guards state, times, sockets,
// flags, queue and receive buffer; the identifier and framing flag never change;
// user data and user handler index are plain members their users set.
class IoESessionImpl : public IoSession, public RefInstance {
 public:
  IoESessionImpl(IoESessionManager* manager, uint32_t id, IoSessionSink* sink, uint8_t framing);
  ~IoESessionImpl() override;
  // A copy would share identifier and generation, and destroying it would erase the properties of
  // the original.
  IoESessionImpl(const IoESessionImpl&) = delete;
  IoESessionImpl& operator=(const IoESessionImpl&) = delete;

  uint32_t GetId() override { return id_; }
  // Read out of the identifier, so the type is fixed for the life of the session.
  uint32_t GetType() override { return GETIOSESSIONTYPE(id_); }
  bool IsType2Or3() override { return GetType() == 2 || GetType() == 3; }
  uint8_t GetFraming() override { return framing_; }
  uint8_t GetUserHandlerIndex() override { return userHandlerIndex_; }
  void SetUserHandlerIndex(uint8_t index) override { userHandlerIndex_ = index; }
  bool Listen(int backlog) override;
  bool Connect(const char* host, unsigned short port, unsigned timeoutMs,
               unsigned delayMs) override;
  bool Send(const void* data, int length) override;
  bool Send(unsigned short command, const void* data, int length,
            IOSESSIONCHANNEL channel) override;
  bool Send(unsigned short command, const void* data, int length, IOSESSIONCHANNEL channel,
            unsigned delayMs) override;
  bool Send(unsigned char first, unsigned char second, unsigned short command, const void* data,
            int length, IOSESSIONCHANNEL channel) override;
  bool SendEx(unsigned char first, unsigned char second, unsigned short command,
              const void* data, int length, IOSESSIONCHANNEL channel,
              unsigned delayMs) override;
  bool SendTo(const sockaddr_storage* destination, const void* data, int length) override;
  bool SendToEx(const sockaddr_storage* destination, const void* data, int length,
                unsigned delayMs) override;
  bool SendBuffer(OutBuffer* buffer) override;
  bool SendToBuffer(const sockaddr_storage* destination, OutBuffer* buffer) override;
  bool PostReceive(int count) override;
  bool GetLocalName(char* ipText, int textLength, unsigned short* port) override;
  bool GetPeerName(char* ipText, int textLength, unsigned short* port) override;
  bool SetSendBufferSize(int bytes) override;
  bool GetSendBufferSize(int* bytes) override;
  bool SetRecvBufferSize(int bytes) override;
  bool GetRecvBufferSize(int* bytes) override;
  bool GetUnSendNum(int* out) override;
  bool SetTimer(unsigned event, unsigned periodMs, uint64_t userData, bool oneShot) override;
  bool SetUnrecvTimer(unsigned periodMs) override;
  bool SetUnsendTimer(unsigned periodMs) override;
  bool KillTimer(unsigned event) override;
  bool KillUnrecvTimer() override;
  bool KillUnsendTimer() override;
  bool SetUserData(void* data) override {
    userData_ = data;
    return true;
  }
  bool GetUserData(void** out) override {
    // The pointer is only stored, never freed, and is null until set. A null out is ignored and
    // the call still returns true.
    if (out) *out = userData_;
    return true;
  }
  bool AddProperty(unsigned propertyId, void* value) override;
  bool GetProperty(unsigned propertyId, void** out) override;
  bool RemoveProperty(unsigned propertyId, void** out) override;
  bool RemoveAllProperties() override;
  bool ReplaceProperty(unsigned propertyId, void* value, void** old) override;
  bool HasProperty(unsigned propertyId) override;
  void* QueryKind(int kind) override;
  // This layer owns no socket, so the options fail by default and the socket layer overrides them.
  // CloseSocket and the two Do name methods have no default here and must come from a derived
  // class.
  bool DoSetSendBufferSize(int) override { return false; }
  bool DoGetSendBufferSize(int*) override { return false; }
  bool DoSetRecvBufferSize(int) override { return false; }
  bool DoGetRecvBufferSize(int*) override { return false; }

  // Reference counting comes from RefCountImpl<T>.
  int AddRef() override = 0;
  int Release() override = 0;
  int RefCount() override = 0;

  // Manager side, under the manager's lock.
  IoESessionManager* manager() const { return manager_; }
  IoSessionSink* sink() const { return sink_; }
  uint32_t state() const { return state_; }
  // Stores the value without checking the transition or telling the sink; both are up to the
  // caller.
  void set_state(uint32_t s) { state_ = s; }
  int64_t lastRecvTime() const { return lastRecvTime_; }
  int64_t lastSendTime() const { return lastSendTime_; }
  void set_lastRecvTime(int64_t t) { lastRecvTime_ = t; }
  void set_lastSendTime(int64_t t) { lastSendTime_ = t; }
  uint8_t traceFlags() const { return traceFlags_; }
  void set_traceFlags(uint8_t f) { traceFlags_ = f; }
  // Unique per session object, so a late timer or report finds out that the
  // identifier now names another session.
  uint64_t generation() const { return generation_; }

 private:
  // Not owned, and must outlive the session, because the socket layer's destructor still calls the
  // manager to close descriptors.
  IoESessionManager* manager_;
  IoSessionSink* sink_;
  uint32_t state_ = kIoSS_CLOSED;
  const uint32_t id_;
  int64_t lastRecvTime_ = 0;
  int64_t lastSendTime_ = 0;
  void* userData_ = nullptr;
  // Stays 255 until the user picks an index.
  uint8_t userHandlerIndex_ = 255;
  // Any nonzero value makes SendEx count 8 head bytes on top of the caller's length.
  const uint8_t framing_;
  uint8_t traceFlags_ = 0;
  const uint64_t generation_;
};

// What a manager keeps per session to watch its sockets.
class IoERegistration {
 public:
  // Virtual because sessions delete registrations through this base; a manager's own derived type
  // is then cleaned up properly.
  virtual ~IoERegistration() = default;
};

// A session over at most two non-blocking sockets, one per address family.
class IoEAsyncSocketSession : public IoESessionImpl {
 public:
  using IoESessionImpl::IoESessionImpl;
  ~IoEAsyncSocketSession() override;

  void* QueryKind(int kind) override;
  int CloseSocket(int flag) override;
  bool DoGetLocalName(char* ipText, int textLength, unsigned short* port) override;
  bool DoGetPeerName(char* ipText, int textLength, unsigned short* port) override;
  bool DoSetSendBufferSize(int bytes) override;
  bool DoGetSendBufferSize(int* bytes) override;
  bool DoSetRecvBufferSize(int bytes) override;
  bool DoGetRecvBufferSize(int* bytes) override;

  int socket4() const { return sock4_; }
  int socket6() const { return sock6_; }
  // Hands the descriptor to the session, which closes it later. An earlier descriptor is simply
  // overwritten, so close that one first.
  void set_socket4(int s) { sock4_ = s; }
  void set_socket6(int s) { sock6_ = s; }
  // The socket of a family: AF_INET the IPv4 one, any other the IPv6 one.
  int SocketOf(int family) const { return family == AF_INET ? sock4_ : sock6_; }
  // Any number other than the IPv4 descriptor is reported as AF_INET6, so pass only an open socket
  // of this session.
  int FamilyOf(int socket) const { return socket == sock4_ ? AF_INET : AF_INET6; }
  IoERegistration* registration() const { return reg_.get(); }
  // Destroys the registration held before, if there was one.
  void set_registration(std::unique_ptr<IoERegistration> r) { reg_ = std::move(r); }
  // Leaves the session without a registration, so the caller decides when it is destroyed and a
  // later CloseSockets finds nothing to reset.
  std::unique_ptr<IoERegistration> take_registration() { return std::move(reg_); }

 private:
  // Prefers the IPv4 socket and returns -1 when neither is open. With both open, names and buffer
  // options therefore concern the IPv4 one only.
  int AnySocket() const { return sock4_ >= 0 ? sock4_ : sock6_; }
  void CloseSockets(int flag);

  std::unique_ptr<IoERegistration> reg_;
  // Open descriptors start at 0, so -1 marks a missing socket and the tests are for >= 0.
  int sock4_ = -1;
  int sock6_ = -1;
};

class IoEUdpSession : public IoEAsyncSocketSession {
 public:
  using IoEAsyncSocketSession::IoEAsyncSocketSession;
  void* QueryKind(int kind) override;

  // One flag per family, as the two sockets are independent. The session's own methods never
  // change them, not even on closing.
  bool armed4 = false;
  bool armed6 = false;
  // Owned by the session and null until an address is set, so check it before use.
  std::unique_ptr<SocketAddress> peer;
};

// The receive side of stream sessions; its block is lent to the user's callback.
class IoReceiveBuffer {
 public:
  IoReceiveBuffer() = default;
  IoReceiveBuffer(const IoReceiveBuffer&) = delete;
  IoReceiveBuffer& operator=(const IoReceiveBuffer&) = delete;
  virtual ~IoReceiveBuffer();

  int wanted = 0;
  // Must be true exactly while the callback has the block, because the destructor frees data only
  // when this is false.
  bool inCallback = false;
  // Released with NodeFree, so it must come from the matching allocator. capacity and length
  // describe this block and have to change along with it.
  unsigned char* data = nullptr;
  int capacity = 0;
  int length = 0;
};

struct IoTcpBindSettings {
  std::string localIp;
  // Holds 50 entries at most, so portCount must stay between 0 and 50.
  unsigned short ports[50] = {};
  int portCount = 0;
};

// With two bases, a pointer to the receive part differs from the session pointer. Convert with a
// typed cast or QueryKind, never by way of a raw void*.
class IoETcpSession : public IoEAsyncSocketSession, public IoReceiveBuffer {
 public:
  IoETcpSession(IoESessionManager* manager, uint32_t id, IoSessionSink* sink, uint8_t framing);
  ~IoETcpSession() override;
  void* QueryKind(int kind) override;

  // The send queue, oldest first; each buffer holds one reference.
  void AppendSendBuffer(OutBuffer* buffer);
  // For a buffer that has to go out before everything already waiting.
  void PushFrontSendBuffer(OutBuffer* buffer);
  // Counts buffers, not bytes.
  int QueuedCount() const { return queuedCount_; }
  // The front buffer with the queue's reference, or null when empty.
  OutBuffer* GetWaitSendBuffer();

  // Null unless bind settings were given.
  std::unique_ptr<IoTcpBindSettings> bindSettings;

 private:
  // Changes together with the list in every queue method; GetWaitSendBuffer trusts it to decide
  // whether the queue is empty.
  int queuedCount_ = 0;
  // Raw pointers, so removing an entry does not release it: the reference must be released or
  // passed on by whoever takes it out.
  std::list<OutBuffer*> lstsendbuffer_;
};

}  // namespace duv
