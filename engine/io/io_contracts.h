#pragma once

// The operations that cross the engine's components: sessions call their manager
// and report to the core's sink; managers reach the shared data for the status,
// the timer wheel and the worker threads; the core sends framed units back.

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/duv_socketaddress.h"
#include "engine/io/io_out_buffer.h"

namespace duv {

class IoSession;
class IoESessionManager;
class IoEBaseImpl;

// The proxy configuration: kind 2 is SOCKS5, 0 none. An empty user name means no
// authentication.
struct IoEProxySettings {
  int32_t kind = 0;
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;
};

// Network status codes.
enum : int {
  kIoNetNotReachable = 0,
  kIoNetWiFi = 1,
  kIoNetCellular = 2,
  kIoNetBoth = 3,
  kIoNetOther = 8,
};

// The engine core's ten session callbacks; every session reports through them.
class IoSessionSink {
 public:
  virtual ~IoSessionSink() = default;
  virtual void Accept(int error, IoSession* session, const sockaddr_storage* local,
                      const sockaddr_storage* remote) = 0;
  virtual void P2PAccept(int error, IoSession* session, const char* namePeer,
                         unsigned short port) = 0;
  virtual void Connect(int error, IoSession* session) = 0;
  // `length` is in-out: the callee reports how many bytes it consumed.
  virtual void Receive(int error, IoSession* session, unsigned char first, unsigned char second,
                       unsigned short command, unsigned char* data, int& length,
                       IOSESSIONCHANNEL channel) = 0;
  virtual void ReceiveFrom(int error, IoSession* session, unsigned char* data, int length,
                           const sockaddr_storage* from) = 0;
  virtual void Send(int error, IoSession* session, int count) = 0;
  virtual void Error(int error, IoSession* session) = 0;
  virtual void UnrecvTimer(int error, IoSession* session) = 0;
  virtual void UnsendTimer(int error, IoSession* session) = 0;
  virtual void Timer(IoSession* session, unsigned timerId, uint64_t userData) = 0;
};

// The engine's timer wheel as the managers use it: one-shot or periodic timers
// keyed by 64-bit ids; an id that is set is refused until killed. Expiries reach
// the managers' OnTimer on a worker thread, outside the wheel's lock.
class IoETimerWheel {
 public:
  virtual ~IoETimerWheel() = default;
  virtual bool SetTimer(uint64_t id, uint32_t periodMs, uint64_t userData, bool oneShot) = 0;
  virtual bool KillTimer(uint64_t id) = 0;
};

// A worker thread that runs posted closures in order, fire and forget.
class IoEWorker {
 public:
  virtual ~IoEWorker() = default;
  virtual void Post(std::function<void()> fn) = 0;
};

// Traffic counting per session.
class IoETrafficMonitor {
 public:
  virtual ~IoETrafficMonitor() = default;
  virtual bool StartMonitor(uint32_t idSession) = 0;
  virtual void StopMonitor(uint32_t idSession) = 0;
  virtual void CountSent(uint32_t idSession, int length) = 0;
  virtual void CountReceived(uint32_t idSession, int length) = 0;
};

// Recording of a session's traffic to files.
class IoEFileRecorder {
 public:
  enum Kind { kSent = 0, kReceived = 1 };
  virtual ~IoEFileRecorder() = default;
  virtual bool StartRecord(Kind kind, uint32_t idSession, const char* pathPrefix) = 0;
  virtual void StopRecord(Kind kind, uint32_t idSession) = 0;
  virtual void RecordSent(uint32_t idSession, const unsigned char* data, int length) = 0;
  virtual void RecordReceived(uint32_t idSession, const unsigned char* data, int length) = 0;
};

// What the engine core offers the shared data and the managers.
class IoECoreOperations {
 public:
  virtual ~IoECoreOperations() = default;
  virtual bool SendPdu(IoESessionManager* manager, IoSession* session, OutBuffer* buffer) = 0;
  virtual void DropPduFragments(IoSession* session) = 0;
  virtual void OnNetworkStatusChanged(int status) = 0;
};

// The shared engine data as the managers and sessions see it.
class IoESharedServices {
 public:
  virtual ~IoESharedServices() = default;
  virtual bool IsInitialized() = 0;
  virtual int GetNetworkStatus() = 0;
  virtual IoSession* GetSession(uint32_t idSession) = 0;
  virtual void ReleaseSession(IoSession* session) = 0;
  virtual bool CloseSession(IoSession* session) = 0;
  virtual void GetLocalIPs(std::vector<std::string>* out) = 0;
  virtual void GetLocalAddress(int socket, SocketAddress* out) = 0;
  virtual IoSessionSink* GetSessionSink() = 0;
  virtual IoECoreOperations* GetCore() = 0;
  virtual IoETimerWheel* GetTimerWheel() = 0;
  virtual IoEWorker* GetConnectWorker() = 0;
  virtual IoEWorker* GetDnsWorker() = 0;
  virtual IoEWorker* GetMessageWorker() = 0;
  virtual IoETrafficMonitor* GetTrafficMonitor() = 0;
  virtual IoEFileRecorder* GetFileRecorder() = 0;
  // Monotonic milliseconds; tests drive it by hand.
  virtual int64_t NowMs() = 0;
  // Resolves the address's host name; tests replace it.
  virtual bool ResolveHost(SocketAddress* address) = 0;
  // The session manager at an index of the manager array; null when there is none.
  virtual IoESessionManager* GetManager(int /*type*/) { return nullptr; }
  // Whether sessions go through the proxy manager.
  virtual bool HasProxy() { return false; }
  // A copy of the proxy configuration, taken under the shared data's lock; none while
  // it is cleared.
  virtual std::optional<IoEProxySettings> GetProxy() { return std::nullopt; }
};

}  // namespace duv
