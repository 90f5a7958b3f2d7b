#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/io_broadcast_manager.h"
#include "engine/io/io_cfsocket_impl.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_file_manager.h"
#include "engine/io/io_monitor_manager.h"
#include "engine/io/io_select_impl.h"
#include "engine/io/io_timer_wheel.h"
#include "engine/io/io_transport_managers.h"
#include "engine/io/io_worker_thread.h"
#include "engine/io/speed/io_speed_manager.h"

namespace duv {

class IoEngine;

// The engine's registry: owns the session managers (index = manager type), the
// three worker threads, the local IP list, the network status and the proxy
// record; routes session ids to their managers.
// Start/Stop run on the engine's owner thread; lock_ guards the IP list, the
// description and the proxy record; status and started flag are atomics read from any thread.
class IoESharedData : public IoESharedServices {
 public:
  static constexpr int kManagerCount = 6;

  explicit IoESharedData(IoEngine* engine = nullptr);
  ~IoESharedData() override;
  IoESharedData(const IoESharedData&) = delete;
  IoESharedData& operator=(const IoESharedData&) = delete;

  bool Start(IoECoreOperations* core, IoSessionSink* sink);
  void Stop();
  bool IsStarted() const { return started_.load(); }

  // IoESharedServices.
  bool IsInitialized() override { return IsStarted(); }
  int GetNetworkStatus() override { return status_.load(); }
  IoSession* GetSession(uint32_t idSession) override;
  void ReleaseSession(IoSession* session) override;
  bool CloseSession(IoSession* session) override;
  void GetLocalIPs(std::vector<std::string>* out) override;
  void GetLocalAddress(int socket, SocketAddress* out) override;
  IoSessionSink* GetSessionSink() override { return sink_; }
  IoECoreOperations* GetCore() override { return core_; }
  IoETimerWheel* GetTimerWheel() override { return wheel_; }
  IoEWorker* GetConnectWorker() override { return connectInvoker_.get(); }
  IoEWorker* GetDnsWorker() override { return dnsInvoker_.get(); }
  IoEWorker* GetMessageWorker() override { return messageInvoker_.get(); }
  IoETrafficMonitor* GetTrafficMonitor() override { return monitor_.get(); }
  IoEFileRecorder* GetFileRecorder() override { return fileManager_.get(); }
  int64_t NowMs() override;
  bool ResolveHost(SocketAddress* address) override;

  void SetNetworkStatus(int status) { status_.store(status); }
  void SetLocalIPs(const std::vector<std::string>& ips);
  std::string GetNetworkString();
  // Keeps a copy while the record's kind is not 0; otherwise clears it.
  void SetProxy(const IoEProxySettings* settings);
  std::optional<IoEProxySettings> GetProxy() override;
  // The core's timer wheel, stored when the core is built.
  void SetTimerWheel(IoETimerWheel* wheel) { wheel_ = wheel; }
  void SetTimerWheel(MultipleTimer* timer) {
    ownWheel_ = std::make_unique<IoEMultipleTimerWheel>(timer);
    wheel_ = ownWheel_.get();
  }
  // Offers a session timer to each manager in turn; true when one claimed it.
  bool DispatchSessionTimer(uint64_t timerId, uint64_t userData);
  IoEMonitorManager* MonitorManager() { return monitor_.get(); }
  IoEFileManager* FileManager() { return fileManager_.get(); }
  IoEBroadcastManager* BroadcastManager() { return broadcast_.get(); }
  IoESpeedManager* SpeedManager() { return speed_.get(); }
  // Replaces the name resolution (tests; the default asks the system for IPv4).
  void SetResolver(std::function<bool(SocketAddress*)> resolver) {
    resolver_ = std::move(resolver);
  }

  IoESessionManager* GetManager(int type) override;
  bool HasProxy() override;
  IoESelectSessionManager* SelectManager() { return select_.get(); }
  IoEngine* engine() const { return engine_; }
  // The thread that started the engine: its Thread object (null for a thread
  // without one) and its id.
  Thread* OwnerThread() const { return ownerThread_; }
  bool IsOwnerThread() const { return ownerId_ == std::this_thread::get_id(); }

 private:
  IoESessionManager* Route(uint32_t idSession);

  std::atomic<bool> started_{false};
  std::atomic<int> status_{kIoNetNotReachable};
  IoEngine* engine_;
  Thread* ownerThread_ = nullptr;
  std::thread::id ownerId_;
  IoECoreOperations* core_ = nullptr;
  IoSessionSink* sink_ = nullptr;
  std::unique_ptr<IoECFSocketSessionManager> cfsocket_;
  std::unique_ptr<IoESelectSessionManager> select_;
  std::unique_ptr<IoEPipeSessionManager> pipe_;
  std::unique_ptr<IoEProxySessionManager> proxyManager_;
  std::unique_ptr<IoEFakeTcpSessionManager> fakeTcp_;
  std::unique_ptr<IoEP2PSessionManager> p2p_;
  std::unique_ptr<IoEWorkerThread> messageInvoker_;
  std::unique_ptr<IoEWorkerThread> connectInvoker_;
  std::unique_ptr<IoEWorkerThread> dnsInvoker_;
  std::unique_ptr<IoEMonitorManager> monitor_;
  std::unique_ptr<IoEFileManager> fileManager_;
  std::unique_ptr<IoEBroadcastManager> broadcast_;
  std::unique_ptr<IoESpeedManager> speed_;
  std::optional<IoEProxySettings> proxy_;  // guarded by lock_
  std::unique_ptr<IoEMultipleTimerWheel> ownWheel_;
  IoETimerWheel* wheel_ = nullptr;
  std::vector<IoESessionManager*> arSessionMgr_;
  std::vector<std::string> localIps_;
  std::string networkString_;
  std::function<bool(SocketAddress*)> resolver_;
  CriticalSection lock_;
};

}  // namespace duv
