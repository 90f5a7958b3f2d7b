/*
 * Connects sessions, timers and posted messages to registered handlers. Handlers sit in a table
 * guarded by tableLock_, system ones in the low ids and user ones above. A handler's mode decides
 * how events reach it: 0 directly on the calling thread, 1 through a worker of its own, 2 through
 * the main thread. Queued closures carry ids and a generation instead of pointers and look both up
 * again on delivery, so a handler or session that has gone is skipped. Init must come before
 * registration, and Terminate detaches the handlers before it stops the shared data.
 */
#include "engine/io/io_base_impl.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/base/duv_allocator.h"
#include "engine/base/duv_logging.h"
#include "engine/io/io_check.h"
#include "engine/io/io_pdu_codec.h"
#include "engine/io/io_shared_data.h"

namespace duv {

namespace {

// The head as it is read here: command at byte 0, body length at 2 and flags at 4, each 16 bits,
// then one byte at 6 and the user handler index at 7.
constexpr int kPduHeadSize = 8;  // IO_PDU_HEAD_SZIE
// Handler timers keep to 16 bits because OnTimer takes an id with any of bits 16 to 31 set for a
// session timer.
constexpr unsigned kMaxHandlerEvent = 65535;

// The handlers whose signals this thread is emitting right now (nested
// emissions included), so a detach from inside a slot does not wait for itself.
thread_local std::vector<const void*> t_emitting;

uint16_t GetU16At(const unsigned char* p) {
  // Copied with memcpy because p may be unaligned; the value is taken in the host's byte order.
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// A copy of received bytes for a queued delivery, in a node-allocator block.
class ByteCopy {
 public:
  // A length of 0 or less gives size 0 but still asks for a 1-byte block. size_ is declared before
  // data_ because the allocation size is computed from it.
  ByteCopy(const unsigned char* data, int length)
      : size_(length > 0 ? length : 0),
        data_(static_cast<unsigned char*>(NodeAlloc(static_cast<size_t>(size_ > 0 ? size_ : 1)))) {
    if (size_ > 0) std::memcpy(data_, data, static_cast<size_t>(size_));
  }
  // The source gives up its block, so it is freed once however often the closure holding it is
  // moved.
  ByteCopy(ByteCopy&& other) noexcept
      : size_(other.size_), data_(std::exchange(other.data_, nullptr)) {}
  ByteCopy(const ByteCopy&) = delete;
  ByteCopy& operator=(const ByteCopy&) = delete;
  ByteCopy& operator=(ByteCopy&&) = delete;
  ~ByteCopy() {
    if (data_) NodeFree(data_);
  }
  unsigned char* data() const { return data_; }
  int size() const { return size_; }

 private:
  int size_;
  unsigned char* data_;
};

}  // namespace

// ---- Descriptor ----

IoEBaseImpl::IoHandlerDesc::IoHandlerDesc(short id, IoHandler* h, uint16_t index, int m,
                                          uint32_t gen)
    : idHandler(id), handler(h), userIndex(index), mode(m), generation(gen) {}

// A mode 1 descriptor has to go through Detach, which stops and clears the worker, before its last
// reference is dropped.
IoEBaseImpl::IoHandlerDesc::~IoHandlerDesc() { DUV_CHECK(!invoker_); }

// Acquire calls this under tableLock_, so the lock order is tableLock_ and then mu_. EndEmit has
// to follow on the same thread, as t_emitting is per thread.
void IoEBaseImpl::IoHandlerDesc::BeginEmit() {
  {
    std::lock_guard<std::mutex> g(mu_);
    ++inFlight_;
  }
  t_emitting.push_back(this);
}

void IoEBaseImpl::IoHandlerDesc::EndEmit() {
  // Searched from the back to drop the innermost entry of this handler; std::next(it).base() is
  // the forward iterator to the same element.
  for (auto it = t_emitting.rbegin(); it != t_emitting.rend(); ++it) {
    if (*it == this) {
      t_emitting.erase(std::next(it).base());
      break;
    }
  }
  std::lock_guard<std::mutex> g(mu_);
  --inFlight_;
  // Notified on each decrement and not only at 0, because a waiter inside its handler's own slot
  // waits for a higher count.
  idle_.notify_all();
}

// Waits until the emissions left are this thread's own. A slot that unregisters its handler while
// another thread also emits sees own 1 and inFlight_ 2, and goes on when the other ends and the
// count is 1; waiting for 0 would never return.
void IoEBaseImpl::IoHandlerDesc::WaitForOtherEmissions() {
  int own = 0;
  for (const void* p : t_emitting) own += p == this ? 1 : 0;
  std::unique_lock<std::mutex> g(mu_);
  idle_.wait(g, [&] { return inFlight_ <= own; });
}

// Holds a descriptor while its signals are emitted; the emission counts as in
// flight until this is destroyed.
class IoEBaseImpl::ActiveHandler {
 public:
  ActiveHandler() = default;
  // Takes a descriptor on which BeginEmit has already been called; the destructor makes the
  // matching EndEmit while desc_ still holds the descriptor.
  explicit ActiveHandler(IoHandlerDesc* begun) : desc_(begun) {}
  ActiveHandler(ActiveHandler&& other) noexcept : desc_(std::move(other.desc_)) {}
  ActiveHandler(const ActiveHandler&) = delete;
  ActiveHandler& operator=(const ActiveHandler&) = delete;
  ~ActiveHandler() {
    if (desc_) desc_->EndEmit();
  }
  explicit operator bool() const { return static_cast<bool>(desc_); }
  IoHandlerDesc* operator->() const { return desc_.get(); }

 private:
  DescRef desc_;
};

// A posted message's values; when it is dropped before delivery, the poster's
// release function frees what the values own.
struct IoEBaseImpl::PostedMessage {
  PostedMessage(unsigned i, uint64_t w, uint64_t l, MessageRelease r)
      : id(i), wparam(w), lparam(l), release(r) {}
  // The release function moves along, so only the last holder of the values can free them.
  PostedMessage(PostedMessage&& other) noexcept
      : id(other.id), wparam(other.wparam), lparam(other.lparam),
        release(std::exchange(other.release, nullptr)) {}
  PostedMessage(const PostedMessage&) = delete;
  PostedMessage& operator=(const PostedMessage&) = delete;
  PostedMessage& operator=(PostedMessage&&) = delete;
  ~PostedMessage() {
    if (release) release(id, wparam, lparam);
  }
  // The receiving slot takes the values over.
  void Delivered() { release = nullptr; }

  unsigned id;
  uint64_t wparam;
  uint64_t lparam;
  MessageRelease release;
};

// The session sink handed to every session: forwards to the core's entries.
class IoEBaseImpl::Sink : public IoSessionSink {
 public:
  explicit Sink(IoEBaseImpl* core) : core_(core) {}
  void Accept(int error, IoSession* session, const sockaddr_storage* local,
              const sockaddr_storage* remote) override {
    core_->OnAccept(error, session, local, remote);
  }
  void P2PAccept(int error, IoSession* session, const char* namePeer,
                 unsigned short port) override {
    core_->OnAcceptP2P(error, session, namePeer, port);
  }
  void Connect(int error, IoSession* session) override { core_->OnConnect(error, session); }
  void Receive(int error, IoSession* session, unsigned char a, unsigned char b, unsigned short c,
               unsigned char* data, int& length, IOSESSIONCHANNEL channel) override {
    core_->OnReceive(error, session, a, b, c, data, length, channel);
  }
  void ReceiveFrom(int error, IoSession* session, unsigned char* data, int length,
                   const sockaddr_storage* from) override {
    core_->OnReceiveFrom(error, session, data, length, from);
  }
  void Send(int error, IoSession* session, int count) override {
    core_->OnSend(error, session, count);
  }
  void Error(int error, IoSession* session) override { core_->OnError(error, session); }
  void UnrecvTimer(int error, IoSession* session) override {
    core_->OnUnrecvTimer(error, session);
  }
  void UnsendTimer(int error, IoSession* session) override {
    core_->OnUnsendTimer(error, session);
  }
  void Timer(IoSession* session, unsigned timerId, uint64_t userData) override {
    core_->OnSessionTimer(session, timerId, userData);
  }

 private:
  IoEBaseImpl* core_;
};

// ---- Construction ----

IoEBaseImpl::IoEBaseImpl(IoESharedData* shared, IoEngine* engine)
    : shared_(shared),
      engine_(engine),
      wheel_(std::make_unique<MultipleTimer>()),
      life_(std::make_shared<int>(0)),
      sink_(std::make_unique<Sink>(this)) {
  // Handler and session timers share this one wheel; OnTimer tells them apart by their ids.
  wheel_->SetSink(this);
  shared_->SetTimerWheel(wheel_.get());
  pdu_ = std::make_unique<IoEPduCodecImpl>();
}

IoEBaseImpl::~IoEBaseImpl() {
  // Expired first, so that closures which start after this point find life_ gone and return
  // without touching the core.
  life_.reset();
  wheel_->EndMTimer();
  if (netStatus_) netStatus_->Stop();
}

IoSessionSink* IoEBaseImpl::sink() { return sink_.get(); }

bool IoEBaseImpl::IsInitialized() { return shared_->IsStarted(); }

// Has to be called before Init, which takes the source; a later Init without a new one uses
// IoESystemInterfaceSource.
void IoEBaseImpl::SetInterfaceSource(std::unique_ptr<IoEInterfaceSource> source, bool watch) {
  interfaceSource_ = std::move(source);
  watchInterfaces_ = watch;
}

// Replaces the codec the constructor made. With a null one SendPdu returns false and DeliverPdu
// handles plain units itself.
void IoEBaseImpl::SetPduCodec(std::unique_ptr<IoEPduCodec> codec) { pdu_ = std::move(codec); }

bool IoEBaseImpl::Init(bool takeMainInvoker) {
  DUV_LOG(LS_INFO) << "IoEBaseImpl::Init Beging";
  if (!shared_->Start(this, sink_.get())) return false;
  wheel_->BeginMTimer(10, 1);
  if (takeMainInvoker) {
    mainInvoker_.emplace(MTAIReferenceCountedSingletonFactory::Instance());
    // Without the main-thread invoker Init still succeeds, but ModeAccepted then refuses mode 2.
    if (!*mainInvoker_) {
      DUV_LOG(LS_VERBOSE) << "Failed to setup instance";
      mainInvoker_.reset();
    }
  }
  std::unique_ptr<IoEInterfaceSource> source = std::move(interfaceSource_);
  if (!source) source = std::make_unique<IoESystemInterfaceSource>();
  netStatus_ = std::make_unique<IoENetWorkStatusImpl>(shared_, std::move(source));
  netStatus_->Start(watchInterfaces_);
  DUV_LOG(LS_INFO) << "IoEBaseImpl::Init End";
  return true;
}

int IoEBaseImpl::Terminate() {
  DUV_LOG(LS_INFO) << "IoEBaseImpl::Terminate() Begin";
  if (!IsInitialized()) return 0;
  // No handler timer fires during or after the detach steps.
  wheel_->EndMTimer();
  std::vector<DescRef> taken;
  {
    // Slots are emptied under the lock but detached outside it: Detach waits for running
    // emissions, and a slot that posts a message or sets a timer needs tableLock_ itself.
    CritScope cs(&tableLock_);
    for (DescRef& slot : table_)
      if (slot) taken.push_back(std::move(slot));
    userHandlers_.clear();
  }
  for (const DescRef& d : taken) Detach(d.get());
  taken.clear();
  shared_->Stop();
  mainInvoker_.reset();
  if (netStatus_) {
    netStatus_->Stop();
    netStatus_.reset();
  }
  DUV_LOG(LS_INFO) << "IoEBaseImpl::Terminate() End";
  return 0;
}

// ---- Table ----

IoEBaseImpl::IoHandlerDesc* IoEBaseImpl::SlotLocked(int id) {
  // The caller holds tableLock_ and takes a reference if it needs the descriptor after leaving it.
  if (id < 0 || id >= kTableSize) return nullptr;
  return table_[static_cast<size_t>(id)].get();
}

IoEBaseImpl::DescRef IoEBaseImpl::Slot(int id) {
  CritScope cs(&tableLock_);
  return DescRef(SlotLocked(id));
}

uint32_t IoEBaseImpl::NextGeneration() {
  // Never 0 in the low 16 bits, which handler timers carry: 0 names nobody.
  do {
    // After 0xFFFF the count passes 0x10000, whose low 16 bits are 0, and stops at 0x10001.
    ++generation_;
  } while ((generation_ & 0xFFFF) == 0);
  return generation_;
}

// Finds the handler and counts the emission in one lock section. Once a slot is emptied no new
// emission can start for its handler, so the wait in Detach is complete. The mask picks the
// generation bits to compare, since handler timers carry just 16 of them.
IoEBaseImpl::ActiveHandler IoEBaseImpl::Acquire(int id, uint32_t generation, uint32_t mask) {
  CritScope cs(&tableLock_);
  IoHandlerDesc* d = SlotLocked(id);
  if (!d || (d->generation & mask) != (generation & mask)) return ActiveHandler();
  d->BeginEmit();
  return ActiveHandler(d);
}

bool IoEBaseImpl::ModeAccepted(int mode) {
  if (mode == 0 || mode == 1) return true;
  // Main-thread delivery needs the invoker reference taken by Init(true).
  return mode == 2 && mainInvoker_.has_value();
}

bool IoEBaseImpl::RegisterHandler(IoHandler* handler, int mode) {
  if (!IsInitialized() || !handler || !ModeAccepted(mode)) return false;
  DescRef d;
  {
    CritScope cs(&tableLock_);
    int freeId = -1;
    for (int i = 0; i < kSystemHandlers; ++i) {
      IoHandlerDesc* slot = table_[static_cast<size_t>(i)].get();
      // The scan goes on past the first free slot, since the same handler may sit in a later one
      // and has to be refused.
      if (slot && slot->handler == handler) return false;
      if (!slot && freeId < 0) freeId = i;
    }
    if (freeId < 0) return false;
    d = NewDesc(static_cast<short>(freeId), handler, 255, mode);
    // In the table before OnAttach runs, so the handler can already be found under its id from
    // inside that call.
    table_[static_cast<size_t>(freeId)] = d;
  }
  return AttachOrFree(d.get());
}

bool IoEBaseImpl::RegisterUserHandler(IoHandler* handler, unsigned char index, int mode) {
  // Index 255 marks a session or descriptor without a user index, so no handler can register under
  // it.
  if (index == 255 || !IsInitialized() || !handler || !ModeAccepted(mode)) return false;
  const int id = kSystemHandlers + index;
  DescRef d;
  {
    CritScope cs(&tableLock_);
    if (table_[static_cast<size_t>(id)]) return false;
    for (int i = kSystemHandlers; i < kTableSize; ++i) {
      IoHandlerDesc* slot = table_[static_cast<size_t>(i)].get();
      if (slot && slot->handler == handler) return false;
    }
    d = NewDesc(static_cast<short>(id), handler, index, mode);
    table_[static_cast<size_t>(id)] = d;
    // Kept in registration order, which is also the order in which events for all users are
    // dispatched.
    userHandlers_.push_back(d);
  }
  return AttachOrFree(d.get());
}

IoEBaseImpl::DescRef IoEBaseImpl::NewDesc(short id, IoHandler* handler, uint16_t userIndex,
                                          int mode) {
  DescRef d(new RefCountImpl<IoHandlerDesc>(id, handler, userIndex, mode, NextGeneration()));
  // The worker exists before the descriptor is in the table, where posters
  // read it; it starts in the attach steps.
  if (mode == 1) {
    d->invoker_ = std::make_unique<AutoAsyncInvoker>();
    d->invoker_->SetName("UserWorkThread");
  }
  return d;
}

bool IoEBaseImpl::AttachOrFree(IoHandlerDesc* desc) {
  if (Attach(desc)) return true;
  // A refused registration gives its slot back at once, so it is never
  // detached a second time by an unregistration or Terminate.
  DescRef keep(desc);
  bool removed = false;
  {
    CritScope cs(&tableLock_);
    DescRef& slot = table_[static_cast<size_t>(desc->idHandler)];
    // The slot may have been emptied during OnAttach, by an unregistration or Terminate; whoever
    // emptied it does the detach.
    if (slot.get() == desc) {
      slot = DescRef();
      removed = true;
      std::erase_if(userHandlers_, [desc](const DescRef& r) { return r.get() == desc; });
    }
  }
  if (removed) Detach(desc);
  return false;
}

bool IoEBaseImpl::UnregisterHandler(short idHandler) { return Unregister(idHandler, false); }

bool IoEBaseImpl::UnregisterUserHandler(short idHandler) { return Unregister(idHandler, true); }

bool IoEBaseImpl::Unregister(short idHandler, bool user) {
  if (!IsInitialized()) return false;
  const auto id = static_cast<uint16_t>(idHandler);
  DescRef d;
  {
    CritScope cs(&tableLock_);
    if (user) {
      IO_CHECK(id >= kSystemHandlers && id < kTableSize, "idHandler >= 63 && idHandler < (63 + 255)");
    } else {
      IO_CHECK(id < kSystemHandlers, "idHandler >= 0 && idHandler < 63");
    }
    DescRef& slot = table_[id];
    if (!slot) return false;
    if (user) {
      IO_CHECK(slot->idHandler == idHandler, "pInfo->idHandler == idHandler");
    } else {
      IO_CHECK(idHandler == slot->idHandler, "idHandler == pInfo->idHandler");
    }
    // Emptied under the lock, so a second unregistration finds nothing; d keeps the descriptor
    // alive through Detach.
    d = std::move(slot);
    if (user) std::erase_if(userHandlers_, [&d](const DescRef& r) { return r.get() == d.get(); });
  }
  Detach(d.get());
  return true;
}

// Mode 1 starts the worker and runs OnAttach on it, the same thread that later runs OnDetach. The
// other modes attach on the registering thread, which for mode 2 must be the owner thread.
bool IoEBaseImpl::Attach(IoHandlerDesc* desc) {
  switch (desc->mode) {
    case 1: {
      if (!desc->invoker_->Start()) return false;
      bool accepted = false;
      AsyncClosure* call = MakeAsyncClosure([this, desc, &accepted] {
        accepted = desc->handler->OnAttach(engine_, &desc->signals, desc->idHandler);
      });
      // The registering thread waits for the answer.
      desc->invoker_->Send(desc->invoker_.get(), 0, new ClosureMessageData(call));
      return accepted;
    }
    case 2:
      IO_CHECK(shared_->IsOwnerThread(), "false");
      return desc->handler->OnAttach(engine_, &desc->signals, desc->idHandler);
    default:
      return desc->handler->OnAttach(engine_, &desc->signals, desc->idHandler);
  }
}

void IoEBaseImpl::Detach(IoHandlerDesc* desc) {
  // Emissions that looked the handler up before it left the table finish
  // first: after OnDetach no slot of this handler runs.
  desc->WaitForOtherEmissions();
  switch (desc->mode) {
    case 0:
      desc->handler->OnDetach(&desc->signals);
      break;
    case 2:
      IO_CHECK(shared_->IsOwnerThread(), "false");
      desc->handler->OnDetach(&desc->signals);
      break;
    case 1: {
      if (!desc->invoker_) break;
      AsyncClosure* call =
          MakeAsyncClosure([desc] { desc->handler->OnDetach(&desc->signals); });
      desc->invoker_->Send(desc->invoker_.get(), 0, new ClosureMessageData(call));
      // Closures still queued for the handler are discarded with the worker.
      desc->invoker_->Stop();
      // The slot was emptied before Detach, so posters that look under tableLock_ no longer find
      // this worker. The descriptor's destructor checks for the null set here.
      desc->invoker_.reset();
      break;
    }
    default:
      break;
  }
}

// ---- Sessions and plain pass-throughs ----

IoSession* IoEBaseImpl::GetSession(unsigned sessionId) { return shared_->GetSession(sessionId); }

void IoEBaseImpl::ReleaseSession(IoSession* session) { shared_->ReleaseSession(session); }

void IoEBaseImpl::CloseSession(IoSession* session) { shared_->CloseSession(session); }

void IoEBaseImpl::SetProxy(const IoEProxySettings* settings) {
  if (IsInitialized()) shared_->SetProxy(settings);
}

int IoEBaseImpl::GetNetworkStatus() { return shared_->GetNetworkStatus(); }

namespace {

// Copies the text with its terminator, at most `length` bytes.
int CopyOut(const std::string& text, char* buffer, int length) {
  if (text.empty() || !buffer || length <= 0) return -1;
  const size_t n = std::min(text.size() + 1, static_cast<size_t>(length));
  std::memcpy(buffer, text.c_str(), n);
  return 0;
}

}  // namespace

int IoEBaseImpl::GetLocalIP(char* buffer, int length) {
  std::vector<std::string> ips;
  shared_->GetLocalIPs(&ips);
  return ips.empty() ? -1 : CopyOut(ips.front(), buffer, length);
}

int IoEBaseImpl::GetNetworkString(char* buffer, int length) {
  return CopyOut(shared_->GetNetworkString(), buffer, length);
}

void IoEBaseImpl::OnNetworkStatusChanged(int status) {
  if (!IsInitialized()) return;
  // The watch calls from its own thread, which a session check must not hold
  // up; the message worker runs the check.
  std::weak_ptr<int> life = life_;
  shared_->GetMessageWorker()->Post([this, life, status] {
    if (life.lock()) CheckManagersSessions(status);
  });
}

void IoEBaseImpl::CheckManagersSessions(int status) {
  for (int type = 0; type < IoESharedData::kManagerCount; ++type)
    if (IoESessionManager* m = shared_->GetManager(type)) m->CheckSessions(status);
}

// ---- Delivery ----

void IoEBaseImpl::QueueOnMain(AsyncClosure* closure) {
  // Holds a reference so that a closure nobody takes is freed here together with what it captured.
  RefPtr<AsyncClosure> hold(closure);
  SingletonRef<MainThreadAsyncInvoker> invoker(MTAIReferenceCountedSingletonFactory::Instance());
  if (invoker) invoker->DoInvoke(closure);
}

void IoEBaseImpl::QueueClosure(IoHandlerDesc* desc, AsyncClosure* closure) {
  // Dropped outside the table lock when nobody takes it.
  RefPtr<AsyncClosure> hold(closure);
  if (desc->mode == 1) {
    // The worker lives while the handler is in the table.
    CritScope cs(&tableLock_);
    if (SlotLocked(desc->idHandler) == desc && desc->invoker_) desc->invoker_->DoInvoke(closure);
    return;
  }
  QueueOnMain(closure);
}

// Defers emit to the handler's thread. The session id is looked up again and the generation
// compared on delivery, so a closed session, or a new handler under the same id, makes the closure
// do nothing. emit has to own all that it uses, because the caller's buffers may be gone by then.
template <class EmitFn>
void IoEBaseImpl::Queue(IoHandlerDesc* desc, uint32_t idSession, EmitFn emit) {
  std::weak_ptr<int> life = life_;
  const int id = desc->idHandler;
  const uint32_t generation = desc->generation;
  QueueClosure(desc, MakeAsyncClosure([this, life, id, generation, idSession,
                                       emit = std::move(emit)]() mutable {
    const std::shared_ptr<int> alive = life.lock();
    if (!alive) return;
    IoSession* session = nullptr;
    if (idSession != IO_INVALID_VALUE) {
      session = shared_->GetSession(idSession);
      if (!session) return;  // closed meanwhile
    }
    {
      ActiveHandler active = Acquire(id, generation);
      if (active) emit(&active->signals, session);
    }
    if (session) shared_->ReleaseSession(session);
  }));
}

// Modes 1 and 2 go through Queue with the session's id, or IO_INVALID_VALUE for an event without a
// session. Mode 0 gets the session pointer itself, at once and on the calling thread.
template <class EmitFn>
void IoEBaseImpl::Dispatch(IoHandlerDesc* desc, IoSession* session, EmitFn emit) {
  if (desc->mode == 1 || desc->mode == 2) {
    Queue(desc, session ? session->GetId() : IO_INVALID_VALUE, std::move(emit));
    return;
  }
  ActiveHandler active = Acquire(desc->idHandler, desc->generation);
  if (active) emit(&active->signals, session);
}

// The session id itself carries the id of the system handler that owns it. The result is empty
// when that handler has left the table.
IoEBaseImpl::DescRef IoEBaseImpl::Owner(IoSession* session) {
  const uint32_t owner = GETIOSESSIONHANDLER(session->GetId());
  IO_CHECK(owner < kIoNoOwnerHandler, "idHandler < 63");
  if (owner >= kIoNoOwnerHandler) return {};
  CritScope cs(&tableLock_);
  return DescRef(SlotLocked(static_cast<int>(owner)));
}

// An owning system handler comes before the rules: its session's events go to it, and to nobody
// when it has left the table. Otherwise the rule picks the handler at the session's user index or
// all users. everyUser tells the caller that the list is a broadcast, for which the session is
// looked up again before each handler.
std::vector<IoEBaseImpl::DescRef> IoEBaseImpl::Targets(IoSession* session, TargetRule rule,
                                                       bool* everyUser) {
  *everyUser = false;
  const uint32_t owner = GETIOSESSIONHANDLER(session->GetId());
  CritScope cs(&tableLock_);
  if (owner < kIoNoOwnerHandler) {
    IoHandlerDesc* d = SlotLocked(static_cast<int>(owner));
    return d ? std::vector<DescRef>{DescRef(d)} : std::vector<DescRef>{};
  }
  switch (rule) {
    case TargetRule::kUserIndexOnly: {
      const uint8_t index = session->GetUserHandlerIndex();
      if (index == 255) return {};
      IoHandlerDesc* d = SlotLocked(kSystemHandlers + index);
      return d ? std::vector<DescRef>{DescRef(d)} : std::vector<DescRef>{};
    }
    case TargetRule::kUserIndexOrEveryUser: {
      const uint8_t index = session->GetUserHandlerIndex();
      if (index != 255) {
        // An index whose handler has left falls through to all users here, whereas kUserIndexOnly
        // finds nobody.
        if (IoHandlerDesc* d = SlotLocked(kSystemHandlers + index))
          return std::vector<DescRef>{DescRef(d)};
      }
      break;
    }
    case TargetRule::kEveryUser:
      break;
  }
  *everyUser = true;
  // Returned as a copy, so handlers may come and go while the caller walks the list without the
  // lock.
  return userHandlers_;
}

template <class EmitFn>
void IoEBaseImpl::DispatchToTargets(IoSession* session, TargetRule rule, const EmitFn& emit) {
  if (!session) return;
  bool everyUser = false;
  const std::vector<DescRef> targets = Targets(session, rule, &everyUser);
  if (!everyUser) {
    for (const DescRef& d : targets) Dispatch(d.get(), session, emit);
    return;
  }
  const uint32_t idSession = session->GetId();
  for (const DescRef& d : targets) {
    // The session may be closed by an earlier handler's slot.
    IoSession* again = shared_->GetSession(idSession);
    if (!again) continue;
    Dispatch(d.get(), again, emit);
    shared_->ReleaseSession(again);
  }
}

// ---- Handler timers ----

bool IoEBaseImpl::SetTimer(unsigned event, int periodMs, unsigned userData, bool oneShot,
                           int idHandler) {
  IO_CHECK(event <= kMaxHandlerEvent, "event >= 0 && event <= 65535");
  if (periodMs < 0) return false;
  // The handler's generation rides along, so the timer never reaches a later
  // handler that receives the same id.
  uint64_t generation = 0;
  // An id outside the table or an empty slot leaves generation 0, and OnTimer drops such a timer.
  if (idHandler >= 0 && idHandler < kTableSize) {
    if (DescRef d = Slot(idHandler)) generation = d->generation & 0xFFFF;
  }
  // Bits 48 to 63 hold the generation, 32 to 47 the handler id and 0 to 31 the user data:
  // generation 5, id 70 and data 9 give 0x0005004600000009.
  const uint64_t data = (generation << 48) |
                        (static_cast<uint64_t>(static_cast<uint16_t>(idHandler)) << 32) | userData;
  return wheel_->SetTimer(event, static_cast<uint32_t>(periodMs), data, oneShot);
}

// The wheel knows a handler timer by its event number alone, so two handlers using one number
// share the same timer id.
bool IoEBaseImpl::KillTimer(unsigned event) {
  IO_CHECK(event <= kMaxHandlerEvent, "event >= 0 && event <= 65535");
  return wheel_->KillTimer(event);
}

// Ids with a bit set in 16 to 31 go to the session timers. The rest are handler events, whose user
// data is unpacked again: 0x0005004600000009 gives id 70, generation 5 and data 9.
void IoEBaseImpl::OnTimer(uint64_t timerId, uint64_t userData) {
  if ((timerId & 0xFFFF0000u) != 0) {
    shared_->DispatchSessionTimer(timerId, userData);
    return;
  }
  const int id = static_cast<int>((userData >> 32) & 0xFFFF);
  const auto generation = static_cast<uint32_t>(userData >> 48);
  if (id >= kTableSize || generation == 0) return;
  const auto event = static_cast<unsigned>(timerId & 0xFFFFFFFFu);
  const auto data = static_cast<unsigned>(userData & 0xFFFFFFFFu);
  DescRef d = Slot(id);
  if (!d || (d->generation & 0xFFFF) != generation) return;
  if (d->mode == 1 || d->mode == 2) {
    Queue(d.get(), IO_INVALID_VALUE,
          [event, data](IoHandlerSignals* s, IoSession*) { s->SignalTimer(event, data); });
    return;
  }
  ActiveHandler active = Acquire(id, generation, 0xFFFF);
  if (active) active->signals.SignalTimer(event, data);
}

// ---- Posted messages ----

bool IoEBaseImpl::PostMessage(unsigned id, uint64_t wparam, uint64_t lparam, short idHandler) {
  return PostMessage(id, wparam, lparam, idHandler, nullptr);
}

// True means that the message has taken over the values: a slot gets them, or release, if given,
// frees them. Mode 0 is refused because it has no thread to queue on.
bool IoEBaseImpl::PostMessage(unsigned id, uint64_t wparam, uint64_t lparam, short idHandler,
                              MessageRelease release) {
  const int target = static_cast<uint16_t>(idHandler);
  if (target >= kTableSize) return false;
  std::weak_ptr<int> life = life_;
  tableLock_.Enter();
  IoHandlerDesc* d = SlotLocked(target);
  if (!d || d->mode == 0) {
    tableLock_.Leave();
    return false;  // the values stay the caller's
  }
  const uint32_t generation = d->generation;
  // Made after the checks, since its destructor would call release on a refused post.
  PostedMessage message(id, wparam, lparam, release);
  if (Thread::Current() == static_cast<Thread*>(d->invoker_.get())) {
    tableLock_.Leave();
    // From the handler's own context: one hop through the message worker.
    auto held = std::make_shared<PostedMessage>(std::move(message));
    // held is shared because a PostedMessage cannot be copied; if the closure is dropped unrun,
    // the last holder calls release.
    shared_->GetMessageWorker()->Post([this, life, held, target, generation] {
      if (life.lock()) RepostMessage(std::move(*held), target, generation);
    });
    return true;
  }
  RefPtr<AsyncClosure> closure(MakeAsyncClosure(
      [this, life, message = std::move(message), target, generation]() mutable {
        if (life.lock()) DeliverMessage(std::move(message), target, generation);
      }));
  if (d->mode == 1) {
    // Still under the lock: Detach stops the worker only after the slot has been emptied under
    // this same lock.
    d->invoker_->DoInvoke(closure.get());
    tableLock_.Leave();
    return true;
  }
  tableLock_.Leave();
  QueueOnMain(closure.get());
  return true;
}

// Runs on the message worker. The handler may have changed since the post, so the generation is
// compared before its worker is touched. On a mismatch the closure is destroyed after the lock is
// left, and release runs then.
void IoEBaseImpl::RepostMessage(PostedMessage message, int idHandler, uint32_t generation) {
  std::weak_ptr<int> life = life_;
  RefPtr<AsyncClosure> closure(MakeAsyncClosure(
      [this, life, message = std::move(message), idHandler, generation]() mutable {
        if (life.lock()) DeliverMessage(std::move(message), idHandler, generation);
      }));
  {
    CritScope cs(&tableLock_);
    IoHandlerDesc* d = SlotLocked(idHandler);
    if (!d || d->generation != generation) return;
    if (d->mode == 1) {
      if (d->invoker_) d->invoker_->DoInvoke(closure.get());
      return;
    }
  }
  QueueOnMain(closure.get());
}

void IoEBaseImpl::DeliverMessage(PostedMessage message, int idHandler, uint32_t generation) {
  ActiveHandler active = Acquire(idHandler, generation);
  if (!active) return;  // dropped: the release frees what the values own
  // Comes before the signal: from here the slot owns the values, and release must not free them
  // again when message is destroyed.
  message.Delivered();
  active->signals.SignalMessage(message.id, message.wparam, message.lparam);
}

// ---- Session events ----

void IoEBaseImpl::OnAccept(int error, IoSession* session, const sockaddr_storage* local,
                           const sockaddr_storage* remote) {
  // Copied because the closure may run after the caller's addresses are gone; a null address
  // reaches the slot as zeroed storage.
  sockaddr_storage l{}, r{};
  if (local) l = *local;
  if (remote) r = *remote;
  DispatchToTargets(session, TargetRule::kEveryUser, [error, l, r](IoHandlerSignals* s,
                                                                     IoSession* ses) {
    s->SignalAccept(error, ses, &l, &r);
  });
}

void IoEBaseImpl::OnAcceptP2P(int error, IoSession* session, const char* namePeer,
                              unsigned short port) {
  DUV_CHECK(namePeer);
  const std::string name = namePeer;
  DispatchToTargets(session, TargetRule::kEveryUser,
                    [error, name, port](IoHandlerSignals* s, IoSession* ses) {
                      s->SignalAcceptP2P(error, ses, name.c_str(), port);
                    });
}

// Without an owning system handler or a usable user index, the connect result goes to all user
// handlers. The send, error and timer events below follow the same rule.
void IoEBaseImpl::OnConnect(int error, IoSession* session) {
  DispatchToTargets(session, TargetRule::kUserIndexOrEveryUser,
                    [error](IoHandlerSignals* s, IoSession* ses) { s->SignalConnect(error, ses); });
}

void IoEBaseImpl::OnSend(int error, IoSession* session, int count) {
  DispatchToTargets(session, TargetRule::kUserIndexOrEveryUser,
                    [error, count](IoHandlerSignals* s, IoSession* ses) {
                      s->SignalSend(error, ses, count);
                    });
}

void IoEBaseImpl::OnError(int error, IoSession* session) {
  DispatchToTargets(session, TargetRule::kUserIndexOrEveryUser,
                    [error](IoHandlerSignals* s, IoSession* ses) { s->SignalError(error, ses); });
}

void IoEBaseImpl::OnUnrecvTimer(int error, IoSession* session) {
  DispatchToTargets(session, TargetRule::kUserIndexOrEveryUser,
                    [error](IoHandlerSignals* s, IoSession* ses) {
                      s->SignalUnrecvTimer(error, ses);
                    });
}

void IoEBaseImpl::OnUnsendTimer(int error, IoSession* session) {
  DispatchToTargets(session, TargetRule::kUserIndexOrEveryUser,
                    [error](IoHandlerSignals* s, IoSession* ses) {
                      s->SignalUnsendTimer(error, ses);
                    });
}

void IoEBaseImpl::OnSessionTimer(IoSession* session, unsigned timerId, uint64_t userData) {
  DispatchToTargets(session, TargetRule::kUserIndexOrEveryUser,
                    [timerId, userData](IoHandlerSignals* s, IoSession* ses) {
                      s->SignalSessionTimer(ses, timerId, userData);
                    });
}

void IoEBaseImpl::OnReceiveFrom(int error, IoSession* session, unsigned char* data, int length,
                                const sockaddr_storage* from) {
  if (!session) return;
  // Datagrams go to the owning system handler alone, with no fallback to user handlers.
  const DescRef owner = Owner(session);
  if (!owner) return;
  IoHandlerDesc* d = owner.get();
  if (d->mode == 1 || d->mode == 2) {
    sockaddr_storage source{};
    if (from) source = *from;
    Queue(d, session->GetId(),
          [error, copy = ByteCopy(data, length), source](IoHandlerSignals* s, IoSession* ses) {
            s->SignalReceiveFrom(error, ses, copy.data(), copy.size(), &source);
          });
    return;
  }
  // Directly on the manager's thread, with the manager's own buffer.
  ActiveHandler active = Acquire(d->idHandler, d->generation);
  if (active) active->signals.SignalReceiveFrom(error, session, data, length, from);
}

// length comes in as the number of bytes at hand and goes out as the number consumed. An
// incomplete unit sets it to 0 and calls PostReceive with the total needed; a unit that is taken
// sets it to the unit's size. In mode 0 without framing the slot sets it.
void IoEBaseImpl::OnReceive(int error, IoSession* session, unsigned char a, unsigned char b,
                            unsigned short c, unsigned char* data, int& length,
                            IOSESSIONCHANNEL channel) {
  if (!session) return;
  if (session->GetFraming()) {
    ReceiveFramed(error, session, data, length, channel);
  } else {
    ReceiveRaw(error, session, a, b, c, data, length, channel);
  }
}

// Takes one framed unit per call. With a body length of 100, n is 108: 60 bytes at hand give
// length 0 and a request for 108, while 300 bytes give length 108 and leave 192 unconsumed.
void IoEBaseImpl::ReceiveFramed(int error, IoSession* session, unsigned char* data, int& length,
                                IOSESSIONCHANNEL channel) {
  if (!data || length < kPduHeadSize) {
    length = 0;
    session->PostReceive(kPduHeadSize);
    return;
  }
  const int cmdlen = GetU16At(data + 2);
  // The first head with an index other than 255 fixes the session's user handler, even when its
  // body is still incomplete; later heads do not change it.
  if (session->GetUserHandlerIndex() == 255) session->SetUserHandlerIndex(data[7]);
  const int n = cmdlen + kPduHeadSize;
  if (length < n) {
    length = 0;
    session->PostReceive(n);
    return;
  }
  bool everyUser = false;
  const std::vector<DescRef> targets = Targets(session, TargetRule::kUserIndexOnly, &everyUser);
  if (targets.empty()) return;  // nothing consumed
  IoHandlerDesc* d = targets.front().get();
  if (d->mode == 1 || d->mode == 2) {
    // The copy covers just the n bytes of this unit, since data belongs to the caller and may be
    // reused once this returns.
    Queue(d, session->GetId(),
          [this, error, copy = ByteCopy(data, n), channel](IoHandlerSignals* s, IoSession* ses) {
            DeliverPdu(error, ses, s, copy.data(), copy.size(), channel);
          });
    if (d->mode == 1) {
      // Starts above the limit, so when the worker is gone no further head is asked for.
      size_t queued = kMaxQueuedOnWorker + 1;
      {
        CritScope cs(&tableLock_);
        if (SlotLocked(d->idHandler) == d && d->invoker_) queued = d->invoker_->size();
      }
      // Back-pressure: the next head is asked for only while the worker keeps up.
      if (queued <= kMaxQueuedOnWorker) session->PostReceive(kPduHeadSize);
    }
  } else {
    ActiveHandler active = Acquire(d->idHandler, d->generation);
    if (active) DeliverPdu(error, session, &active->signals, data, n, channel);
  }
  // The unit counts as consumed even when the handler left before Acquire.
  length = n;
}

void IoEBaseImpl::ReceiveRaw(int error, IoSession* session, unsigned char a, unsigned char b,
                             unsigned short c, unsigned char* data, int& length,
                             IOSESSIONCHANNEL channel) {
  const DescRef owner = Owner(session);
  if (!owner) return;
  IoHandlerDesc* d = owner.get();
  // Held to the end of the call, so a detach from another thread waits until the length query and
  // the queueing are done.
  ActiveHandler active = Acquire(d->idHandler, d->generation);
  if (!active) return;
  if (d->mode != 1 && d->mode != 2) {
    // The slot consumes by setting the length and asks for more itself.
    active->signals.SignalReceive(error, session, a, b, c, data, length, channel);
    return;
  }
  // SignalPacketLength runs on this thread for modes 1 and 2 too, not on the handler's own. packet
  // starts as length, so unless a slot changes it all bytes at hand form one packet.
  int packet = length;
  active->signals.SignalPacketLength(error, session, data, packet);
  if (packet <= 0 || packet > kMaxRawPacket) {
    // A length the data cannot have: the stream is out of step.
    DUV_LOG(LS_WARNING) << "Session " << session->GetId() << ": bad packet length " << packet;
    length = 0;
    Dispatch(d, session, [](IoHandlerSignals* s, IoSession* ses) { s->SignalError(EPROTO, ses); });
    return;
  }
  // With a packet of 200 bytes and 120 at hand, nothing is consumed and 200 are asked for.
  if (length < packet) {
    length = 0;
    session->PostReceive(packet);
    return;
  }
  Queue(d, session->GetId(),
        [error, copy = ByteCopy(data, packet), channel](IoHandlerSignals* s, IoSession* ses) {
          // A local takes the slot's answer, because the whole packet is already counted as
          // consumed when it is queued.
          int n = copy.size();
          s->SignalReceive(error, ses, 255, 255, 65535, copy.data(), n, channel);
        });
  length = packet;
}

// ---- Framed units ----

bool IoEBaseImpl::SendPdu(IoESessionManager* manager, IoSession* session, OutBuffer* buffer) {
  return pdu_ && pdu_->SendPdu(manager, session, buffer);
}

void IoEBaseImpl::DropPduFragments(IoSession* session) {
  if (pdu_) pdu_->DropPduFragments(session);
}

void IoEBaseImpl::DeliverPdu(int error, IoSession* session, IoHandlerSignals* signals,
                             unsigned char* data, int datalen, IOSESSIONCHANNEL channel) {
  if (pdu_) {
    pdu_->DeliverPdu(error, session, signals, data, datalen, channel);
    return;
  }
  // Without a codec only plain units can be delivered. ReceiveFramed passes one whole unit, so
  // datalen is the body length plus 8 and the reads of the head stay inside it.
  const unsigned short command = GetU16At(data);
  int cmdlen = GetU16At(data + 2);
  const uint16_t flags = GetU16At(data + 4);
  if ((flags & 0x3) != 0 || cmdlen > datalen - kPduHeadSize) {
    DUV_LOG(LS_WARNING) << "Dropped a compressed or fragmented unit: no unit codec";
    return;
  }
  signals->SignalReceive(error, session, data[7], data[6], command, data + kPduHeadSize, cmdlen,
                         channel);
}

}  // namespace duv
