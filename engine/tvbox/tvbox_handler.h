#ifndef ENGINE_TVBOX_TVBOX_HANDLER_H_
#define ENGINE_TVBOX_TVBOX_HANDLER_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_sigslot.h"
#include "engine/io/io_engine.h"
#include "engine/tvbox/relay_link_client.h"

namespace tvboxremote {

class TVBoxRemoteEngineImpl;

// The box engine's I/O handler: gives the relay link controller a UDP session on the
// select manager, a 100 ms tick, the datagrams of that session, a way to send, and a
// way to post its events to the engine object. Registered in delivery mode 0, so the
// I/O engine calls it on its own threads (timer worker, select thread) while the engine
// object calls it on the main thread: lock_ (recursive) guards every member and the
// controller.
class TVBoxHandler : public RelayLinkClient::Observer,
                     public duv::IoHandler,
                     public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Timer event of the tick on the I/O core's wheel.
  static constexpr unsigned kTickEvent = 1;
  static constexpr int kTickPeriodMs = 100;
  // A missing session is created again on every tick whose count is a multiple of this.
  static constexpr std::uint32_t kSessionRetryTicks = 10;

  // Makes the handler's UDP session on the select model for the owner id; none when
  // refused. The default asks the model for an unbound datagram session.
  using SessionFactory = std::function<duv::IoSession*(duv::IoESelectModel& model, short owner)>;

  TVBoxHandler(TVBoxRemoteEngineImpl* impl, RelayLinkEnvironment environment = {},
               SessionFactory session_factory = {});
  ~TVBoxHandler() override;
  TVBoxHandler(const TVBoxHandler&) = delete;
  TVBoxHandler& operator=(const TVBoxHandler&) = delete;

  // Forwarded to the controller under the lock; results unchanged.
  int SetRelayServers(const std::string& servers);
  int FindTVBox(const std::string& serial);
  int ConnectTVBox(const std::string& serial);
  // Returns at once; what the box has not acknowledged yet is still resent on the
  // engine's threads before the goodbye (see RelayLinkClient).
  int DisconnectTVBox();
  int ToTVBoxCommand(const std::string& text);
  int ToPanTiltCommand(const std::string& text);

  // RelayLinkClient::Observer: called by the controller, so with lock_ held.
  int SendPacket(const sockaddr_storage& address, const std::uint8_t* data, std::size_t length) override;
  void PostEvent(std::uint32_t event, std::int64_t error, std::uint64_t param,
                 std::optional<std::string> text) override;

  // duv::IoHandler.
  bool OnAttach(duv::IoEngine* engine, duv::IoHandlerSignals* signals, int id_handler) override;
  void OnDetach(duv::IoHandlerSignals* signals) override;

  // Slots of the core's signals (timer worker and select thread), connected while attached;
  // a late emission after the detach finds the handler id -1 and does nothing.
  void OnTimer(unsigned event, unsigned user_data);
  void OnReceive(int error, duv::IoSession* session, unsigned char* data, int length,
                 const sockaddr_storage* from);
  void OnSessionError(int error, duv::IoSession* session);

  bool has_session() const;
  duv::IoSession* session() const;  // none while no session exists
  int handler_id() const;
  int link_state() const;
  std::string local_id() const;
  std::size_t pending_count() const;

 private:
  void CreateToTVBoxSession();
  void CloseSession();

  mutable duv::CriticalSection lock_;
  TVBoxRemoteEngineImpl* const impl_;
  int id_handler_ = -1;
  duv::IoSession* session_ = nullptr;
  std::uint32_t tick_count_ = 0;
  std::unique_ptr<RelayLinkClient> client_;
  const SessionFactory session_factory_;
};

}  // namespace tvboxremote

#endif  // ENGINE_TVBOX_TVBOX_HANDLER_H_
