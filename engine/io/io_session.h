/*
 * Lets engine users drive a stream or datagram endpoint through an abstract interface, without
 * seeing the manager or the sockets behind it. A session is named by one packed 32-bit number, and
 * that number also forms the upper half of timer identifiers, so a timer leads back to its
 * session. Users hold a session by reference count and reach its concrete type through QueryKind.
 * The plain name and buffer-size calls go through the manager, while their Do-prefixed twins work
 * on the session's own sockets.
 */
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "engine/io/io_base.h"
#include "engine/io/io_out_buffer.h"

namespace duv {

// Session identifier: table index (bits 0-19), session type (20-22), manager type
// (23-25), owning handler (26-31; 63 none).
constexpr uint32_t IO_INVALID_VALUE = 0xFFFFFFFFu;
// The largest value the six-bit handler field can hold, so real handlers are limited to 0 through
// 62.
constexpr uint32_t kIoNoOwnerHandler = 63;

enum : uint32_t { kIoST_TCP = 0, kIoST_UDP = 1 };

enum IoSessionState : uint32_t {
  kIoSS_CLOSED = 0,
  kIoSS_CONNECTING = 2,
  kIoSS_LISTENING = 3,
  kIoSS_ESTABLISHED = 8,
};

// Each part is masked to its field, so an oversized value wraps instead of spilling into its
// neighbour: index 0x100000 becomes 0. Handler 1, manager type 2, session type 3 and index 5 give
// 0x05300005, from which the four functions below read 5, 3, 2 and 1.
constexpr uint32_t MakeIoSessionId(uint32_t handler, uint32_t mgrType, uint32_t sessionType,
                                   uint32_t index) {
  return ((handler & 0x3F) << 26) | ((mgrType & 7) << 23) | ((sessionType & 7) << 20) |
         (index & 0xFFFFF);
}
constexpr uint32_t GETIOSESSIONINDEX(uint32_t id) { return id & 0xFFFFF; }
constexpr uint32_t GETIOSESSIONTYPE(uint32_t id) { return (id >> 20) & 7; }
constexpr uint32_t GETIOSESSIONMGRTYPE(uint32_t id) { return (id >> 23) & 7; }
constexpr uint32_t GETIOSESSIONHANDLER(uint32_t id) { return (id >> 26) & 0x3F; }

// Kinds answered by QueryKind.
enum : int {
  kIoKindSession = 0,
  kIoKindSessionAlias = 1,
  kIoKindAsyncSocket = 2,
  kIoKindTcp = 8,
  kIoKindUdp = 9,
  kIoKindReceiveBuffer = 10,
};

// The engine's socket-like endpoint as its user sees it. Every operation is passed
// on to the owning manager with the session's identifier.
class IoSession {
 public:
  virtual uint32_t GetId() = 0;
  virtual uint32_t GetType() = 0;
  virtual bool IsType2Or3() = 0;
  virtual uint8_t GetFraming() = 0;
  virtual uint8_t GetUserHandlerIndex() = 0;
  virtual void SetUserHandlerIndex(uint8_t index) = 0;
  virtual bool Listen(int backlog) = 0;
  virtual bool Connect(const char* host, unsigned short port, unsigned timeoutMs,
                       unsigned delayMs) = 0;
  virtual bool Send(const void* data, int length) = 0;
  virtual bool Send(unsigned short command, const void* data, int length,
                    IOSESSIONCHANNEL channel) = 0;
  virtual bool Send(unsigned short command, const void* data, int length,
                    IOSESSIONCHANNEL channel, unsigned delayMs) = 0;
  virtual bool Send(unsigned char first, unsigned char second, unsigned short command,
                    const void* data, int length, IOSESSIONCHANNEL channel) = 0;
  // The by-value Send overloads all end here with defaults filled in, so a change to framing or
  // dispatch belongs in this one.
  virtual bool SendEx(unsigned char first, unsigned char second, unsigned short command,
                      const void* data, int length, IOSESSIONCHANNEL channel,
                      unsigned delayMs) = 0;
  virtual bool SendTo(const sockaddr_storage* destination, const void* data, int length) = 0;
  virtual bool SendToEx(const sockaddr_storage* destination, const void* data, int length,
                        unsigned delayMs) = 0;
  // Channel, command, head bytes and delay are not parameters here; the caller sets them on the
  // buffer beforehand.
  virtual bool SendBuffer(OutBuffer* buffer) = 0;
  virtual bool SendToBuffer(const sockaddr_storage* destination, OutBuffer* buffer) = 0;
  virtual bool PostReceive(int count) = 0;
  virtual bool GetLocalName(char* ipText, int textLength, unsigned short* port) = 0;
  virtual bool GetPeerName(char* ipText, int textLength, unsigned short* port) = 0;
  virtual bool SetSendBufferSize(int bytes) = 0;
  virtual bool GetSendBufferSize(int* bytes) = 0;
  virtual bool SetRecvBufferSize(int bytes) = 0;
  virtual bool GetRecvBufferSize(int* bytes) = 0;
  virtual bool GetUnSendNum(int* out) = 0;
  virtual bool SetTimer(unsigned event, unsigned periodMs, uint64_t userData, bool oneShot) = 0;
  virtual bool SetUnrecvTimer(unsigned periodMs) = 0;
  virtual bool SetUnsendTimer(unsigned periodMs) = 0;
  virtual bool KillTimer(unsigned event) = 0;
  virtual bool KillUnrecvTimer() = 0;
  virtual bool KillUnsendTimer() = 0;
  virtual bool SetUserData(void* data) = 0;
  virtual bool GetUserData(void** out) = 0;
  // Adding fails when the id is already present and replacing fails when it is absent, so neither
  // can silently overwrite or create an entry.
  virtual bool AddProperty(unsigned propertyId, void* value) = 0;
  virtual bool GetProperty(unsigned propertyId, void** out) = 0;
  virtual bool RemoveProperty(unsigned propertyId, void** out) = 0;
  virtual bool RemoveAllProperties() = 0;
  virtual bool ReplaceProperty(unsigned propertyId, void* value, void** old) = 0;
  virtual bool HasProperty(unsigned propertyId) = 0;
  // The result is untyped: cast it to exactly the type that belongs to the kind asked for. Null
  // means the session is not of that kind.
  virtual void* QueryKind(int kind) = 0;
  virtual int CloseSocket(int flag) = 0;
  virtual bool DoGetLocalName(char* ipText, int textLength, unsigned short* port) = 0;
  virtual bool DoGetPeerName(char* ipText, int textLength, unsigned short* port) = 0;
  virtual bool DoSetSendBufferSize(int bytes) = 0;
  virtual bool DoGetSendBufferSize(int* bytes) = 0;
  virtual bool DoSetRecvBufferSize(int bytes) = 0;
  virtual bool DoGetRecvBufferSize(int* bytes) = 0;

  // Reference counting of the object behind the interface.
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual int RefCount() = 0;

 protected:
  // Protected, so a user cannot delete a session through the interface and has to call Release
  // instead.
  virtual ~IoSession() = default;
};

// Session timer events.
enum : uint32_t {
  kIoTimerUserFirst = 0x10000,
  kIoTimerUserLast = 0x10020,
  kIoTimerUnrecv = 0x10021,
  kIoTimerUnsend = 0x10022,
  kIoTimerResolve = 0x10023,
  kIoTimerDelayedConnect = 0x10024,
  kIoTimerDelayedSend = 0x10025,
  kIoTimerDelayedSendStream = 0x10026,
  kIoTimerDelayedSendTo = 0x10027,
  kIoTimerConnect = 0x10028,
};

// The session fills the upper 32 bits and the event the lower 32, so equal events of different
// sessions never collide. Session 0x05300005 with event 0x10021 gives 0x0530000500010021.
constexpr uint64_t MakeIoTimerId(uint32_t idSession, uint32_t event) {
  return (static_cast<uint64_t>(idSession) << 32) | event;
}

// Copies `text` with its terminator into `out` of `outLength` bytes. A text that does
// not fit is cut and still terminated; false reports the cut.
bool CopyIoText(const char* text, char* out, int outLength);

}  // namespace duv
