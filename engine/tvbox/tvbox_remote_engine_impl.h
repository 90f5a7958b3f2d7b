#ifndef ENGINE_TVBOX_TVBOX_REMOTE_ENGINE_IMPL_H_
#define ENGINE_TVBOX_TVBOX_REMOTE_ENGINE_IMPL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/duv_sigslot.h"
#include "engine/io/io_engine.h"
#include "engine/tvbox/relay_link_client.h"
#include "engine/tvbox/tvbox_handler.h"
#include "engine/tvbox/tvbox_remote_engine.h"

namespace tvboxremote {

// Texts that travel with posted events. A posted message carries only a token; the
// text stays here until the main thread takes it, so a message the I/O core drops
// (its target unregistered first) leaves nothing behind. Any thread; mutex_ guards it.
class EventTextStore {
 public:
  std::uint64_t Put(std::string text);
  // The text of a token, removed from the store; empty when unknown.
  std::string Take(std::uint64_t token);
  void Clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_token_ = 1;
  std::map<std::uint64_t, std::string> texts_;
};

// The box engine object: owns the I/O engine and the box handler between Init and
// Uninit, forwards the model's requests to the handler, and turns the controller's
// events into observer calls on the main thread (it registers for main-thread delivery).
// Its operations and observer list belong to the main thread; id_handler_ is also read
// by the handler on the I/O threads, hence atomic.
class TVBoxRemoteEngineImpl : public TVBoxRemoteEngine,
                              public duv::IoHandler,
                              public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // What tests put between the engine object and the I/O core.
  struct Seams {
    // Registers a handler with the core; the default is the core's own registration.
    std::function<bool(duv::IoEBase& base, duv::IoHandler* handler, int mode)> register_handler;
    // Starts the core (taking the main-thread invoker); the default is the core's Init.
    std::function<bool(duv::IoEBase& base)> init_core;
    TVBoxHandler::SessionFactory session_factory;
  };

  explicit TVBoxRemoteEngineImpl(RelayLinkEnvironment environment = {}, Seams seams = {});
  ~TVBoxRemoteEngineImpl() override;
  TVBoxRemoteEngineImpl(const TVBoxRemoteEngineImpl&) = delete;
  TVBoxRemoteEngineImpl& operator=(const TVBoxRemoteEngineImpl&) = delete;

  int Init() override;
  int Uninit() override;
  int AddObserver(Observer* observer) override;
  int RemoveObserver(Observer* observer) override;
  int FindTVBox(const char* serial) override;
  int ConnectTVBox(const char* serial) override;
  int DisconnectTVBox() override;
  int ToTVBoxCommand(const char* command) override;
  int ToPanTiltCommand(const char* command) override;
  int Reserved() override;
  int SetRelayServers(const char* servers) override;

  // duv::IoHandler.
  bool OnAttach(duv::IoEngine* engine, duv::IoHandlerSignals* signals, int id_handler) override;
  void OnDetach(duv::IoHandlerSignals* signals) override;

  // For the handler.
  duv::IoEngine* io_engine() const { return io_engine_; }
  duv::IoEBase* ioe_base() const { return ioe_base_; }
  int handler_id() const { return id_handler_.load(); }
  EventTextStore& texts() { return texts_; }

  // The factory's reference count (guarded by the factory's lock).
  int ref_count() const { return ref_count_; }
  void AddRef() { ++ref_count_; }
  int ReleaseRef() { return --ref_count_; }

  bool initialized() const { return initialized_; }
  const TVBoxHandler& handler() const { return *handler_; }

 private:
  void OnMessage(unsigned event, std::uint64_t first, std::uint64_t second);
  void ReleaseIoEngine();
  template <class Call>
  void NotifyObservers(Call call);

  int ref_count_ = 0;
  bool initialized_ = false;
  std::atomic<int> id_handler_{-1};
  duv::IoEngine* io_engine_ = nullptr;
  duv::IoEBase* ioe_base_ = nullptr;
  std::vector<Observer*> observers_;
  EventTextStore texts_;
  std::function<bool(duv::IoEBase& base, duv::IoHandler* handler, int mode)> register_handler_;
  std::function<bool(duv::IoEBase& base)> init_core_;
  std::unique_ptr<TVBoxHandler> handler_;
};

}  // namespace tvboxremote

#endif  // ENGINE_TVBOX_TVBOX_REMOTE_ENGINE_IMPL_H_
