#pragma once

// The network engine as its users see it: the engine object, its core facet
// (handlers, timers, posted messages, sessions) and the event-model facets
// that create TCP and UDP sessions.

#include <sys/socket.h>

#include <cstdint>

#include "engine/io/io_handler.h"
#include "engine/io/io_session.h"

namespace duv {

struct IoEProxySettings;

// The engine object: one reference-counted composite of the shared data, the
// core and the facets. Create takes the first reference; Delete must drop the
// last one (deleting while facet references are held stops the process).
class IoEngine {
 public:
  static IoEngine* Create();
  // False for a null pointer; otherwise drops one reference, nulls the pointer
  // and returns true when it was the last.
  static bool Delete(IoEngine*& engine);

 protected:
  virtual ~IoEngine() = default;
};

// The core facet. Every facet's first operation is Release, which drops the
// engine reference that GetInterface took.
// Any thread, except that a mode-2 handler registers and unregisters on the
// thread that called Init.
class IoEBase {
 public:
  // Null for a null engine; otherwise takes one engine reference.
  static IoEBase* GetInterface(IoEngine* engine);

  virtual int Release() = 0;
  virtual bool Init(bool takeMainInvoker) = 0;
  virtual int Terminate() = 0;
  // Delivery modes: 0 on the engine thread that produced the event, 1 on a
  // "UserWorkThread" of the handler's own, 2 on the main thread. The handler
  // learns its id in OnAttach.
  virtual bool RegisterHandler(IoHandler* handler, int mode) = 0;
  virtual bool UnregisterHandler(short idHandler) = 0;
  virtual bool RegisterUserHandler(IoHandler* handler, unsigned char index, int mode) = 0;
  virtual bool UnregisterUserHandler(short idHandler) = 0;
  // The session with one added reference, or null; give it back with ReleaseSession.
  virtual IoSession* GetSession(unsigned sessionId) = 0;
  virtual void ReleaseSession(IoSession* session) = 0;
  virtual void CloseSession(IoSession* session) = 0;
  // Handler timers: one timer per event number (0 to 65535) in the whole core.
  virtual bool SetTimer(unsigned event, int periodMs, unsigned userData, bool oneShot,
                        int idHandler) = 0;
  virtual bool KillTimer(unsigned event) = 0;
  // True when queued for the handler (never for a mode-0 handler); on false the
  // values stay the caller's.
  virtual bool PostMessage(unsigned id, uint64_t wparam, uint64_t lparam, short idHandler) = 0;
  // As above; once queued, `release` (when given) runs with the values if the
  // message is dropped before its handler receives it, so what they own is freed.
  using MessageRelease = void (*)(unsigned id, uint64_t wparam, uint64_t lparam);
  virtual bool PostMessage(unsigned id, uint64_t wparam, uint64_t lparam, short idHandler,
                           MessageRelease release) = 0;
  virtual void SetProxy(const IoEProxySettings* settings) = 0;
  virtual int GetNetworkStatus() = 0;
  virtual int GetLocalIP(char* buffer, int length) = 0;
  virtual int GetNetworkString(char* buffer, int length) = 0;

 protected:
  virtual ~IoEBase() = default;
};

// Session creation on one session manager. Socket type SOCK_STREAM or SOCK_DGRAM;
// option bit 1 (value 2) asks for SO_REUSEPORT on UDP sockets. Null while the
// engine is not started or the network is not reachable.
class IoEEventModel {
 public:
  virtual int Release() = 0;
  virtual IoSession* CreateIoSession(int idHandler, int type, int options) = 0;
  virtual IoSession* CreateIoSession(const char* localAddress, unsigned short localPort,
                                     int idHandler, int type, int options) = 0;
  // The full form; `flag` becomes the session's framing flag.
  virtual IoSession* CreateIoSession(const char* localAddress, unsigned short localPort,
                                     int idHandler, unsigned char flag, int type,
                                     int options) = 0;
  // A session of the user handlers (owner 63) with the framing flag set.
  virtual IoSession* CreateIoSession(const char* localAddress, unsigned short localPort,
                                     bool ignored, int type, int options) = 0;

 protected:
  virtual ~IoEEventModel() = default;
};

// Sessions of the select manager.
class IoESelectModel : public IoEEventModel {
 public:
  static IoESelectModel* GetInterface(IoEngine* engine);

 protected:
  ~IoESelectModel() override = default;
};

// Sessions of the run-loop socket manager.
class IoEiekModel : public IoEEventModel {
 public:
  static IoEiekModel* GetInterface(IoEngine* engine);

 protected:
  ~IoEiekModel() override = default;
};

}  // namespace duv
