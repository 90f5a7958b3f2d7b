#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/base/duv_asyncinvoker.h"
#include "engine/base/duv_multipletimer.h"
#include "engine/io/io_contracts.h"
#include "engine/io/io_engine.h"
#include "engine/io/io_network_status.h"

namespace duv {

class IoESharedData;

// Framed protocol units of stream sessions: framing on the send path, reading
// and reassembly of received units, and the per-session fragment store.
// DeliverPdu runs in the owner's delivery context and emits at most one
// SignalReceive of `signals`.
class IoEPduCodec {
 public:
  virtual ~IoEPduCodec() = default;
  virtual bool SendPdu(IoESessionManager* manager, IoSession* session, OutBuffer* buffer) = 0;
  virtual void DeliverPdu(int error, IoSession* session, IoHandlerSignals* signals,
                          unsigned char* data, int datalen, IOSESSIONCHANNEL channel) = 0;
  virtual void DropPduFragments(IoSession* session) = 0;
};

// The engine core: the handler table and the three delivery modes, handler
// timers and posted messages, and the routing of session events to handlers.
// Used from any thread. tableLock_ guards the table and the user-handler list
// and is never held while a handler's OnAttach, OnDetach or a slot runs.
class IoEBaseImpl : public IoEBase, public MultipleTimerSink, public IoECoreOperations {
 public:
  static constexpr int kSystemHandlers = 63;
  static constexpr int kUserHandlers = 255;
  static constexpr int kTableSize = kSystemHandlers + kUserHandlers;
  // Queued messages on a mode-1 worker above which framed sessions are no
  // longer asked for the next unit.
  static constexpr size_t kMaxQueuedOnWorker = 63;
  // Largest packet a raw stream session may ask to gather before delivery.
  static constexpr int kMaxRawPacket = 16 * 1024 * 1024;

  // One registered handler. The table holds one reference; deliveries take
  // their own while they emit.
  class IoHandlerDesc : public RefInstance {
   public:
    IoHandlerDesc(short id, IoHandler* handler, uint16_t userIndex, int mode,
                  uint32_t generation);
    ~IoHandlerDesc() override;

    IoHandlerSignals signals;
    const short idHandler;
    IoHandler* const handler;
    const uint16_t userIndex;
    std::unique_ptr<AutoAsyncInvoker> invoker_;
    const int mode;
    const uint32_t generation;

    // Emissions running now, on any thread.
    void BeginEmit();
    void EndEmit();
    // Waits until only the calling thread's own emissions of this handler run.
    void WaitForOtherEmissions();

   private:
    std::mutex mu_;
    std::condition_variable idle_;
    int inFlight_ = 0;
  };

  IoEBaseImpl(IoESharedData* shared, IoEngine* engine);
  ~IoEBaseImpl() override;
  IoEBaseImpl(const IoEBaseImpl&) = delete;
  IoEBaseImpl& operator=(const IoEBaseImpl&) = delete;

  // IoEBase; Release is the engine object's.
  bool Init(bool takeMainInvoker) override;
  int Terminate() override;
  bool RegisterHandler(IoHandler* handler, int mode) override;
  bool UnregisterHandler(short idHandler) override;
  bool RegisterUserHandler(IoHandler* handler, unsigned char index, int mode) override;
  bool UnregisterUserHandler(short idHandler) override;
  IoSession* GetSession(unsigned sessionId) override;
  void ReleaseSession(IoSession* session) override;
  void CloseSession(IoSession* session) override;
  bool SetTimer(unsigned event, int periodMs, unsigned userData, bool oneShot,
                int idHandler) override;
  bool KillTimer(unsigned event) override;
  bool PostMessage(unsigned id, uint64_t wparam, uint64_t lparam, short idHandler) override;
  bool PostMessage(unsigned id, uint64_t wparam, uint64_t lparam, short idHandler,
                   MessageRelease release) override;
  void SetProxy(const IoEProxySettings* settings) override;
  int GetNetworkStatus() override;
  int GetLocalIP(char* buffer, int length) override;
  int GetNetworkString(char* buffer, int length) override;

  // MultipleTimerSink: handler timers and session timers.
  void OnTimer(uint64_t timerId, uint64_t userData) override;

  // IoECoreOperations.
  bool SendPdu(IoESessionManager* manager, IoSession* session, OutBuffer* buffer) override;
  void DropPduFragments(IoSession* session) override;
  void OnNetworkStatusChanged(int status) override;
  void CheckManagersSessions(int status);

  // Session events, called by sessions through the sink.
  void OnAccept(int error, IoSession* session, const sockaddr_storage* local,
                const sockaddr_storage* remote);
  void OnAcceptP2P(int error, IoSession* session, const char* namePeer, unsigned short port);
  void OnConnect(int error, IoSession* session);
  void OnReceive(int error, IoSession* session, unsigned char a, unsigned char b,
                 unsigned short c, unsigned char* data, int& length, IOSESSIONCHANNEL channel);
  void OnReceiveFrom(int error, IoSession* session, unsigned char* data, int length,
                     const sockaddr_storage* from);
  void OnSend(int error, IoSession* session, int count);
  void OnError(int error, IoSession* session);
  void OnUnrecvTimer(int error, IoSession* session);
  void OnUnsendTimer(int error, IoSession* session);
  void OnSessionTimer(IoSession* session, unsigned timerId, uint64_t userData);

  IoSessionSink* sink();
  IoEngine* engine() const { return engine_; }
  bool IsInitialized();

  // Before Init: where the network-status watch reads the interfaces, and
  // whether it listens for changes.
  void SetInterfaceSource(std::unique_ptr<IoEInterfaceSource> source, bool watch);
  // The framed-unit codec; without one framed sends fail and only whole,
  // uncompressed units are read.
  void SetPduCodec(std::unique_ptr<IoEPduCodec> codec);

 private:
  using DescRef = RefPtr<IoHandlerDesc>;
  class Sink;
  class ActiveHandler;
  struct PostedMessage;

  // Who receives a session event whose owner is the user handlers (63).
  enum class TargetRule {
    kEveryUser,             // accepts
    kUserIndexOrEveryUser,  // connect, send, error, the session's timers
    kUserIndexOnly,         // a framed unit
  };

  // Under tableLock_.
  IoHandlerDesc* SlotLocked(int id);
  DescRef Slot(int id);
  uint32_t NextGeneration();
  // The handler in the slot when its generation matches, held and counted as
  // emitting; empty otherwise.
  ActiveHandler Acquire(int id, uint32_t generation, uint32_t mask = 0xFFFFFFFFu);

  bool ModeAccepted(int mode);
  // Under tableLock_.
  DescRef NewDesc(short id, IoHandler* handler, uint16_t userIndex, int mode);
  bool AttachOrFree(IoHandlerDesc* desc);
  bool Attach(IoHandlerDesc* desc);
  void Detach(IoHandlerDesc* desc);
  bool Unregister(short idHandler, bool user);

  // Delivery in the handler's context. `emit` gets the handler's signals and
  // the session (fetched again by id for queued deliveries; null without one).
  template <class EmitFn>
  void Dispatch(IoHandlerDesc* desc, IoSession* session, EmitFn emit);
  template <class EmitFn>
  void Queue(IoHandlerDesc* desc, uint32_t idSession, EmitFn emit);
  void QueueClosure(IoHandlerDesc* desc, AsyncClosure* closure);
  static void QueueOnMain(AsyncClosure* closure);
  // The single target of an event, or (everyUser) every user handler in
  // registration order.
  // The session's owning handler (datagrams and raw stream data: never owner 63),
  // without a list: the per-datagram path.
  DescRef Owner(IoSession* session);
  std::vector<DescRef> Targets(IoSession* session, TargetRule rule, bool* everyUser);
  template <class EmitFn>
  void DispatchToTargets(IoSession* session, TargetRule rule, const EmitFn& emit);

  void ReceiveFramed(int error, IoSession* session, unsigned char* data, int& length,
                     IOSESSIONCHANNEL channel);
  void ReceiveRaw(int error, IoSession* session, unsigned char a, unsigned char b,
                  unsigned short c, unsigned char* data, int& length, IOSESSIONCHANNEL channel);
  void DeliverMessage(PostedMessage message, int idHandler, uint32_t generation);
  void RepostMessage(PostedMessage message, int idHandler, uint32_t generation);
  void DeliverPdu(int error, IoSession* session, IoHandlerSignals* signals, unsigned char* data,
                  int datalen, IOSESSIONCHANNEL channel);

  IoESharedData* const shared_;
  IoEngine* const engine_;
  std::unique_ptr<MultipleTimer> wheel_;
  // Closures that may outlive the core (main-thread deliveries) check it first.
  std::shared_ptr<int> life_;
  std::optional<SingletonRef<MainThreadAsyncInvoker>> mainInvoker_;
  std::unique_ptr<IoENetWorkStatusImpl> netStatus_;
  std::unique_ptr<IoEInterfaceSource> interfaceSource_;
  bool watchInterfaces_ = true;
  std::unique_ptr<IoEPduCodec> pdu_;
  std::array<DescRef, kTableSize> table_;
  std::vector<DescRef> userHandlers_;
  uint32_t generation_ = 0;
  CriticalSection tableLock_;
  std::unique_ptr<Sink> sink_;
};

}  // namespace duv
