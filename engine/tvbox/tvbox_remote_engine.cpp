/*
 * Runs the process's one box engine: starts and stops the I/O core, passes requests to the box
 * handler and turns posted messages into observer calls. An event comes back as an id with two
 * numbers; a text belonging to it waits in the token store until OnMessage takes it out. Requests
 * are refused until Init has succeeded, and Uninit or the destructor takes the core down again.
 * The factory at the end shares one counted instance under its own mutex.
 */
#include "engine/tvbox/tvbox_remote_engine.h"

#include <algorithm>
#include <mutex>

#include "engine/base/duv_logfile.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_thread.h"
#include "engine/tvbox/tvbox_remote_engine_impl.h"

namespace tvboxremote {
namespace {

// Two days: 2 * 24 * 3600.
constexpr std::uint32_t kOldLogFileAgeSeconds = 172800;

enum : int { kDeliverDirect = 0, kDeliverOnMainThread = 2 };

// The process's one engine and what its creation set up. Guarded by mutex.
struct Factory {
  std::mutex mutex;
  TVBoxRemoteEngineImpl* engine = nullptr;
  bool configured_log_files = false;  // this factory holds a log-file manager reference
};

Factory& TheFactory() {
  static auto* factory = new Factory();  // never destroyed: engines may be released at exit
  return *factory;
}

// For these events the second number of the message is a text token. kEventConnectionError must
// stay out: its second number is the reconnecting flag, and a 1 there would take the text stored
// under token 1.
bool IsTextEvent(unsigned event) {
  return event == kEventTVBoxCommand || event == kEventPanTiltCommand || event == kEventFoundIdentities ||
         event == kEventFindResult;
}

}  // namespace

// ---- EventTextStore ----

std::uint64_t EventTextStore::Put(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counting starts at 1, so OnMessage can read a 0 as "no text".
  const std::uint64_t token = next_token_++;
  texts_.emplace(token, std::move(text));
  return token;
}

std::string EventTextStore::Take(std::uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = texts_.find(token);
  if (it == texts_.end()) return std::string();
  std::string text = std::move(it->second);
  texts_.erase(it);
  return text;
}

void EventTextStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.clear();
}

std::size_t EventTextStore::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_.size();
}

// ---- TVBoxRemoteEngineImpl ----

TVBoxRemoteEngineImpl::TVBoxRemoteEngineImpl(RelayLinkEnvironment environment, Seams seams)
    : register_handler_(seams.register_handler
                            ? std::move(seams.register_handler)
                            : [](duv::IoEBase& base, duv::IoHandler* handler, int mode) {
                                return base.RegisterHandler(handler, mode);
                              }),
      init_core_(seams.init_core ? std::move(seams.init_core) : [](duv::IoEBase& base) { return base.Init(true); }),
      handler_(std::make_unique<TVBoxHandler>(this, std::move(environment), std::move(seams.session_factory))) {}

TVBoxRemoteEngineImpl::~TVBoxRemoteEngineImpl() {
  // An owner that forgot Uninit still gets its sockets, threads and timers back.
  if (initialized_) Uninit();
  // The handler holds a pointer to this object, so it goes while the other members still exist.
  handler_.reset();
  observers_.clear();
  texts_.Clear();
}

int TVBoxRemoteEngineImpl::Init() {
  DUV_LOG(LS_INFO) << "Init" << ": " << "TVBoxRemoteEngineImpl::Init() ->";
  if (initialized_) return -1;
  duv::ThreadManager::Instance();
  io_engine_ = duv::IoEngine::Create();
  if (io_engine_ == nullptr) return -1;
  ioe_base_ = duv::IoEBase::GetInterface(io_engine_);
  if (ioe_base_ == nullptr) {
    duv::IoEngine::Delete(io_engine_);
    return -1;
  }
  // initialized_ is still false here, so Uninit would refuse to clean up; the core has to be given
  // back on the spot.
  if (!init_core_(*ioe_base_)) {
    ReleaseIoEngine();
    return -1;
  }
  initialized_ = true;
  // Neither a refused registration nor a handler still without its UDP session (a phone
  // started without a network) makes the engine useless for good: the handler makes its
  // session on every tenth tick once one can be made.
  if (!register_handler_(*ioe_base_, this, kDeliverOnMainThread)) {
    DUV_FLOG(LS_WARNING) << "TVBoxRemoteEngineImpl::Init: the engine object was not registered";
  }
  if (!register_handler_(*ioe_base_, handler_.get(), kDeliverDirect)) {
    DUV_FLOG(LS_WARNING) << "TVBoxRemoteEngineImpl::Init: the box handler was not registered";
  }
  DUV_LOG(LS_INFO) << "IoEBase Init Done. " << 1;
  return 0;
}

// Says goodbye to the box first, while the core still exists, then unregisters both handlers and
// releases the core. An id of -1 means not attached, so there is nothing to unregister. The
// observers and the handler object stay, so a later Init finds them in place.
int TVBoxRemoteEngineImpl::Uninit() {
  if (!initialized_) return -1;
  handler_->DisconnectTVBox();
  initialized_ = false;
  if (id_handler_ != -1) ioe_base_->UnregisterHandler(static_cast<short>(id_handler_.load()));
  if (handler_->handler_id() != -1) ioe_base_->UnregisterHandler(static_cast<short>(handler_->handler_id()));
  ReleaseIoEngine();
  // Events still on their way to the main thread are dropped with their target.
  texts_.Clear();
  return 0;
}

// Copes with either pointer being null. The base interface was obtained from the engine, so it is
// terminated and released before the engine is deleted.
void TVBoxRemoteEngineImpl::ReleaseIoEngine() {
  if (ioe_base_ != nullptr) {
    ioe_base_->Terminate();
    ioe_base_->Release();
    ioe_base_ = nullptr;
  }
  if (io_engine_ != nullptr) duv::IoEngine::Delete(io_engine_);
  io_engine_ = nullptr;
}

// The pointer is borrowed, not owned: an observer has to be removed before it is destroyed.
int TVBoxRemoteEngineImpl::AddObserver(Observer* observer) {
  if (observer == nullptr) return -1;
  if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return -1;
  observers_.push_back(observer);
  return 0;
}

int TVBoxRemoteEngineImpl::RemoveObserver(Observer* observer) {
  const auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it == observers_.end()) return -1;
  observers_.erase(it);
  return 0;
}

// The null test has to come before the call, because the handler takes a std::string and one
// cannot be built from a null pointer. The same holds for the other text requests below.
int TVBoxRemoteEngineImpl::FindTVBox(const char* serial) {
  if (!initialized_ || serial == nullptr) return -1;
  return handler_->FindTVBox(serial);
}

int TVBoxRemoteEngineImpl::ConnectTVBox(const char* serial) {
  if (!initialized_ || serial == nullptr) return -1;
  return handler_->ConnectTVBox(serial);
}

int TVBoxRemoteEngineImpl::DisconnectTVBox() {
  if (!initialized_) return -1;
  return handler_->DisconnectTVBox();
}

int TVBoxRemoteEngineImpl::ToTVBoxCommand(const char* command) {
  if (!initialized_ || command == nullptr) return -1;
  return handler_->ToTVBoxCommand(command);
}

int TVBoxRemoteEngineImpl::ToPanTiltCommand(const char* command) {
  if (!initialized_ || command == nullptr) return -1;
  return handler_->ToPanTiltCommand(command);
}

int TVBoxRemoteEngineImpl::Reserved() { return 0; }

int TVBoxRemoteEngineImpl::SetRelayServers(const char* servers) {
  if (!initialized_ || servers == nullptr) return -1;
  return handler_->SetRelayServers(servers);
}

bool TVBoxRemoteEngineImpl::OnAttach(duv::IoEngine* engine, duv::IoHandlerSignals* signals, int id_handler) {
  DUV_CHECK(engine == io_engine_) << "io_engine == io_engine_";
  id_handler_ = id_handler;
  signals->SignalMessage.connect(this, &TVBoxRemoteEngineImpl::OnMessage);
  return true;
}

void TVBoxRemoteEngineImpl::OnDetach(duv::IoHandlerSignals* signals) {
  id_handler_ = -1;
  signals->SignalMessage.disconnect(this);
}

template <class Call>
void TVBoxRemoteEngineImpl::NotifyObservers(Call call) {
  // A snapshot, so an observer may add or remove observers (itself included) during its
  // call; one removed meanwhile is not called any more.
  const std::vector<Observer*> snapshot = observers_;
  // With A, B and C registered, if A's call removes B and adds D, then B is skipped, C is called
  // and D waits for the next event.
  for (Observer* observer : snapshot) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
    call(observer);
  }
}

void TVBoxRemoteEngineImpl::OnMessage(unsigned event, std::uint64_t first, std::uint64_t second) {
  // Taken before the switch, so a failed find does not leave its text in the store. The local copy
  // keeps c_str() valid through every observer call.
  const std::string text = IsTextEvent(event) && second != 0 ? texts_.Take(second) : std::string();
  // The error travels as an unsigned 64-bit number: 0xFFFFFFFFFFFFFFFF turns back into -1.
  const int error = static_cast<int>(static_cast<std::int64_t>(first));
  switch (event) {
    case kEventFindResult:
      if (error == 0) {
        NotifyObservers([&](Observer* o) { o->OnFindTVBoxResult(0, text.c_str()); });
      } else {
        // Whatever the error was, observers see -1: a 7 arrives as -1 here, whereas a connect
        // result passes its code on unchanged.
        NotifyObservers([&](Observer* o) { o->OnFindTVBoxResult(-1, ""); });
      }
      break;
    case kEventConnectResult:
      NotifyObservers([&](Observer* o) { o->OnConnectTVBoxResult(error); });
      break;
    case kEventConnectionError:
      NotifyObservers([&](Observer* o) { o->OnError(error, second != 0); });
      break;
    case kEventTVBoxCommand:
      NotifyObservers([&](Observer* o) { o->OnTVBoxCommand(text.c_str()); });
      break;
    case kEventPanTiltCommand:
      NotifyObservers([&](Observer* o) { o->OnPanTiltCommand(text.c_str()); });
      break;
    default:
      break;
  }
}

// ---- Factory ----

TVBoxRemoteEngine* CreateTVBoxRemoteEngine() {
  Factory& factory = TheFactory();
  std::lock_guard<std::mutex> lock(factory.mutex);
  if (factory.engine == nullptr) {
    duv::LogMessage::LogThreads(true);
    factory.configured_log_files = duv::LogFileManager::Configure(true, nullptr, nullptr, 0) == 1;
    duv::LogMessage::SetMinLogSeverity(duv::LS_INFO);
    duv::LogFileManager::DeleteOldFiles(kOldLogFileAgeSeconds);
    // The count starts at 0 and AddRef below makes it 1. The caller still has to call Init.
    factory.engine = new TVBoxRemoteEngineImpl();
  }
  factory.engine->AddRef();
  return factory.engine;
}

bool ReleaseTVBoxRemoteEngine(TVBoxRemoteEngine*& engine) {
  Factory& factory = TheFactory();
  std::lock_guard<std::mutex> lock(factory.mutex);
  // The null test matters: once the engine is gone, a cleared caller pointer would equal the
  // factory's null and pass the comparison.
  if (factory.engine == nullptr || engine != factory.engine) return false;
  if (factory.engine->ReleaseRef() == 0) {
    // Runs Uninit if the owner did not, with the factory's mutex held. The mutex is not recursive,
    // so nothing reached from the destructor may call the factory.
    delete factory.engine;
    factory.engine = nullptr;
    // The log files stay open as long as the engine that configured them lives.
    if (factory.configured_log_files) duv::LogFileManager::Release();
    factory.configured_log_files = false;
  }
  engine = nullptr;
  return true;
}

}  // namespace tvboxremote
