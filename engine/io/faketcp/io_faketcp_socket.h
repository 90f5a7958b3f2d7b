#pragma once

// The emulated socket layer: one socket API, modelled on overlapped calls and a
// completion port, in front of the four alternative transports. A handle carries its
// transport in bits 20-22; every call finds the transport from them and holds a
// reference on it for the call.

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_socketaddress.h"
#include "engine/base/duv_thread.h"
#include "engine/io/io_out_buffer.h"

namespace duv {

class IoSession;
class IoESharedServices;

constexpr int kFakeTcpInvalidSocket = -1;
enum IoEFakeTcpType : int {
  kFakeTcpRudp = 0,
  kFakeTcpUnitedTcp = 1,
  kFakeTcpSGRudp = 2,
  kFakeTcpPseudoTcp = 3,
};
constexpr int kFakeTcpTypeCount = 4;
// The packet size a listener is given before the caller's reserve is taken off.
constexpr int kFakeTcpListenPacketSize = 1006;
// The packet size a connect is given before the caller's reserve is taken off.
constexpr int kFakeTcpConnectPacketSize = 576;

constexpr int MakeFakeTcpSocket(int type, int index) {
  return ((type & 7) << 20) | (index & 0xFFFFF);
}
inline int fakeTcpSocketType(int s) { return (static_cast<uint32_t>(s) >> 20) & 7; }
inline int fakeTcpSocketIndex(int s) { return static_cast<uint32_t>(s) & 0xFFFFF; }

// Completion kinds: the id of an item on a completion queue.
enum : uint32_t {
  kIoECompletionPosted = 100,
  kIoECompletionConnect = 101,
  kIoECompletionRecv = 102,
  kIoECompletionRecvFrom = 103,
  kIoECompletionSend = 104,
  kIoECompletionAccept = 105,
};

// What the carrier-send thread hands a transport's bytes to. A sender takes sends from
// its construction on; CallBackThread::CloseSends stops them (its destructor does so last
// of all), so a sender that goes away while transports still hold it is never called.
class IoESender {
 public:
  IoESender();
  IoESender(const IoESender&);
  IoESender& operator=(const IoESender&) = default;
  virtual ~IoESender();
  virtual bool Send(uint32_t idSession, OutBuffer* buffer, int channel) = 0;
};

// A carrier session as the transports tell carriers apart. Every engine of the process
// shares each transport and session ids repeat across engines, so a socket belongs to the
// session object and its id together; the id guards against a later session made at the
// address of a freed one.
struct IoEFakeTcpCarrier {
  const IoSession* session = nullptr;
  uint32_t id = 0xFFFFFFFFu;
  bool bound() const { return session != nullptr; }
  bool operator==(const IoEFakeTcpCarrier&) const = default;
};
IoEFakeTcpCarrier fakeTcpCarrierOf(IoSession* session);

// The records of pending requests; a completion carries one to the worker.
class IoERequestRecord {
 public:
  virtual ~IoERequestRecord() = default;
  static void* operator new(size_t n);
  static void operator delete(void* p);
  _PER_IO_CONTEXT* overlapped = nullptr;
};
class EXEACCEPTINFO : public IoERequestRecord {
 public:
  int32_t listenSocket = -1;
  int32_t acceptSocket = -1;
  int32_t bytes = 0;
};
class EXECONNECTINFO : public IoERequestRecord {};
class EXESENDINFO : public IoERequestRecord {
 public:
  int32_t bytes = 0;
  int32_t flags = 0;
};
class EXERECVINFO : public IoERequestRecord {
 public:
  int32_t bytes = 0;
  int32_t flags = 0;
};

// One completion on a queue: the word holds the key (low half) and a byte count or
// error (high half); posted completions carry the overlapped pointer itself.
class IoEMessage : public MessageData {
 public:
  IoEMessage(uint64_t word, IoERequestRecord* record, _PER_IO_CONTEXT* overlapped)
      : word(word), record(record), overlapped(overlapped) {}
  ~IoEMessage() override { delete record; }
  static void* operator new(size_t n);
  static void operator delete(void* p);

  uint64_t word;
  IoERequestRecord* record;  // owned
  _PER_IO_CONTEXT* overlapped;
};

constexpr uint64_t MakeCompletionWord(uint32_t high, uint32_t key) {
  return (static_cast<uint64_t>(high) << 32) | key;
}

// One worker's queue of completions. Any thread pushes; only its worker takes.
class IoECompletionQueue {
 public:
  explicit IoECompletionQueue(int index) : index_(index) {}
  ~IoECompletionQueue();
  IoECompletionQueue(const IoECompletionQueue&) = delete;
  IoECompletionQueue& operator=(const IoECompletionQueue&) = delete;
  int index() const { return index_; }

  // Helpers for the transports; `error` 0 is success.
  void PostPosted(uint32_t bytes, uint32_t key, _PER_IO_CONTEXT* overlapped);
  void PostConnect(uint32_t key, uint32_t error, _PER_IO_CONTEXT* overlapped);
  void PostRecv(uint32_t key, uint32_t error, int32_t bytes, _PER_IO_CONTEXT* overlapped);
  void PostRecvFrom(uint32_t key, uint32_t error, int32_t bytes, _PER_IO_CONTEXT* overlapped);
  void PostSend(uint32_t key, uint32_t error, int32_t bytes, _PER_IO_CONTEXT* overlapped);
  void PostAccept(uint32_t key, uint32_t error, int listenSocket, int acceptSocket,
                  int32_t bytes, _PER_IO_CONTEXT* overlapped);

  void Push(uint32_t kind, IoEMessage* message);
  void PushQuit();
  // Blocks for the next item; false for the quit item. Called by the queue's one
  // worker; an item counts as outstanding until that worker asks for the next, so an
  // idle wait sees work in progress.
  bool Take(Message* out);
  bool Idle() const { return outstanding_.load() == 0; }

 private:
  const int index_;
  BlockingQueue queue_;
  std::atomic<int> outstanding_{0};
  // The worker's own: a burst taken off queue_ under one lock, served in order.
  std::list<Message> taken_;
  bool holding_ = false;
};

// The emulated completion port: one queue per worker thread.
class IoECompletionPort {
 public:
  explicit IoECompletionPort(int queues);
  int size() const { return static_cast<int>(queues_.size()); }
  IoECompletionQueue* queue(int i) const { return queues_[static_cast<size_t>(i)].get(); }

 private:
  std::vector<std::unique_ptr<IoECompletionQueue>> queues_;
};

// The value createIoCompletionPort answers when asked for a second port.
IoECompletionPort* InvalidCompletionPort();

// The four transports' common interface, in the order the layer calls it.
class IoEFakeTcpUnited {
 public:
  virtual ~IoEFakeTcpUnited() = default;
  // The shared data to use from now on (null when the last engine went away).
  virtual bool Init(IoESharedServices* shared) = 0;
  virtual void Uninit() = 0;
  virtual int CreateSocket() = 0;
  virtual int CreateSGSocket(uint16_t /*channel*/) { return -1; }
  virtual void CloseSocket(int s, bool abortive) = 0;
  virtual int Bind(int s, const char* ip, const uint16_t* ports, int count) = 0;
  virtual int BindCarrier(int s, IoSession* carrier, uint16_t port, IoESender* target,
                          int channel) = 0;
  virtual int Listen(int s, int packetSize) = 0;
  virtual int Send(int s, OutBuffer* buffer) = 0;
  virtual int SendOnChannel(int /*s*/, OutBuffer* /*buffer*/) { return -1; }
  virtual int GetSockName(int s, SocketAddress* out) = 0;
  virtual int GetPeerName(int s, SocketAddress* out) = 0;
  virtual int SetSendBufferSize(int, int) { return -1; }
  virtual int GetSendBufferSize(int, int*) { return -1; }
  virtual int SetRecvBufferSize(int, int) { return -1; }
  virtual int GetRecvBufferSize(int, int*) { return -1; }
  virtual void OnReceiveFrom(IoSession* carrier, const uint8_t* data, int length,
                             const sockaddr_storage* from) = 0;
  // A carrier payload lying inside `unit`, a buffer that the carrier filled with this
  // payload alone: a transport may keep a reference to it in place of a copy.
  virtual void OnReceiveUnit(IoSession* carrier, OutBuffer* /*unit*/, const uint8_t* data,
                             int length) {
    OnReceiveFrom(carrier, data, length, nullptr);
  }
  virtual void OnSend(IoSession* /*carrier*/, int /*queued*/) {}
  virtual void OnExternalError(IoSession* /*carrier*/) {}
  virtual void CheckSockets(int) {}
  // The queue, or null when the key names no socket.
  virtual IoECompletionQueue* AssociateQueue(int s, IoECompletionQueue* queue, uint32_t key,
                                             int threads) = 0;
  // With a queue (key -1): detach every socket attached to it and fail their pending
  // requests. Without: push a posted completion on the key's socket's queue.
  virtual bool PostCompletion(IoECompletionQueue* queue, uint32_t bytes, uint32_t key,
                              _PER_IO_CONTEXT* overlapped) = 0;
  virtual bool connectEx(int s, const SocketAddress& peer, uint16_t packetSize,
                         _PER_IO_CONTEXT* overlapped) = 0;
  // For connects that run later (RUDP and pseudo-TCP): what tells the socket a handle
  // names now from any later one on the same handle (0 when none), and connectEx on
  // that socket only, false when the handle names another by now or none.
  virtual uint64_t SocketSerial(int /*s*/) { return 0; }
  virtual bool DeferredConnect(int s, uint64_t serial, const SocketAddress& peer,
                               uint16_t packetSize, _PER_IO_CONTEXT* overlapped) {
    return SocketSerial(s) == serial && connectEx(s, peer, packetSize, overlapped);
  }
  virtual bool AcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                        _PER_IO_CONTEXT* overlapped) = 0;
  virtual int WSASend(int s, uint32_t* sent, uint32_t flags, _PER_IO_CONTEXT* overlapped) = 0;
  virtual int WSARecv(int s, uint32_t* received, uint32_t* flags,
                      _PER_IO_CONTEXT* overlapped) = 0;
  virtual int WSARecvFrom(int s, uint32_t* received, uint32_t* flags,
                          _PER_IO_CONTEXT* overlapped) = 0;
  // The transport's own clock tick; its timer calls it, or a test through fakeTcpStepTicks.
  virtual void OnTick(int64_t /*nowMs*/) {}
};

// How a transport is made when the layer first needs it.
using IoEFakeTcpFactory = std::function<std::shared_ptr<IoEFakeTcpUnited>()>;

// Transport instances. A registered factory stays for the process; the instance is
// made by the first CreateInstance and dropped by the last ReleaseInstance.
void fakeTcpRegisterTransport(int type, IoEFakeTcpFactory factory);
// The factory used while none is registered: the built-in transport of that type.
void fakeTcpSetDefaultTransport(int type, IoEFakeTcpFactory factory);
bool fakeTcpCreateInstance(int type);
std::shared_ptr<IoEFakeTcpUnited> fakeTcpGetInstance(int type);
void fakeTcpReleaseInstance(int type);

// A fresh socket serial: never 0, never handed out twice in the process.
uint64_t fakeTcpNewSocketSerial();

// The socket API.
void fakeTcpStartup(IoESharedServices* shared);
// Drops the reference `shared`'s manager took; the layer forgets that shared data and
// goes on with the next running one. The last reference stops the carrier-send thread
// and the transports.
void fakeTcpCleanup(IoESharedServices* shared);
int fakeTcpSocket(int type);
int fakeTcpSGSocket(uint16_t channel);
void fakeTcpCloseSocket(int s, bool abortive);
int fakeTcpBindMultiPort(int s, const char* ip, const uint16_t* ports, int count);
int fakeTcpBind(int s, IoSession* carrier, uint16_t port, IoESender* target, int channel);
int fakeTcpListen(int s, int reserve);
int fakeTcpSend(int s, OutBuffer* buffer);
int fakeTcpSendOnChannel(int s, OutBuffer* buffer);
int fakeTcpGetSockName(int s, SocketAddress* out);
int fakeTcpGetPeerName(int s, SocketAddress* out);
int fakeTcpSetSendBufferSize(int s, int size);
int fakeTcpGetSendBufferSize(int s, int* size);
int fakeTcpSetRecvBufferSize(int s, int size);
int fakeTcpGetRecvBufferSize(int s, int* size);
void fakeTcpOnReceiveFrom(int type, IoSession* carrier, const uint8_t* data, int length,
                          const sockaddr_storage* from);
void fakeTcpOnReceiveUnit(int type, IoSession* carrier, OutBuffer* unit, const uint8_t* data,
                          int length);
void fakeTcpOnSend(int type, IoSession* carrier, int queued);
void fakeTcpOnExternalError(int type, IoSession* carrier);
void fakeTcpCheckSockets(int value);
IoECompletionPort* createIoCompletionPort(int s, IoECompletionPort* port, uint32_t key,
                                          int threads);
void closeIoCompletionPort(IoECompletionPort* port);
bool postQueuedCompletionStatus(IoECompletionPort* port, uint32_t bytes, uint32_t key,
                                _PER_IO_CONTEXT* overlapped, int threadIndex);
bool getQueuedCompletionStatus(IoECompletionPort* port, uint32_t* bytes, uint32_t* key,
                               _PER_IO_CONTEXT** overlapped, int timeoutMs, int threadNum);
bool fakeTcpConnectEx(int s, const SocketAddress& peer, int reserve,
                      _PER_IO_CONTEXT* overlapped);
bool fakeTcpAcceptEx(int listenSocket, int acceptSocket, uint32_t* bytes,
                     _PER_IO_CONTEXT* overlapped);
int fakeTcpWSASend(int s, uint32_t* sent, uint32_t flags, _PER_IO_CONTEXT* overlapped);
int fakeTcpWSARecv(int s, uint32_t* received, uint32_t* flags, _PER_IO_CONTEXT* overlapped);
int fakeTcpWSARecvFrom(int s, uint32_t* received, uint32_t* flags,
                       _PER_IO_CONTEXT* overlapped);

// The layer's clock: milliseconds of the running shared data, or of the clock a test
// set (an empty function goes back to the shared data's).
int64_t fakeTcpNowMs();
void fakeTcpSetClock(std::function<int64_t()> clock);
// With manual ticks the transports start no timer of their own; fakeTcpStepTicks
// runs one tick of every present transport at the layer's clock.
void fakeTcpSetManualTicks(bool manual);
bool fakeTcpManualTicks();
void fakeTcpStepTicks();
// Waits until the carrier-send thread and every completion worker have nothing
// queued and nothing in hand; false when that did not happen within timeoutMs.
bool fakeTcpWaitIdle(int timeoutMs);

}  // namespace duv
