/*
 * Connects the relay link client to the I/O engine: it lends the client a datagram session and a
 * periodic tick, and carries its events to the engine object. Attaching starts the timer and opens
 * the session; ticks and received datagrams then drive the client, which answers through
 * SendPacket and PostEvent. Calls into the client are made under lock_, and because the client
 * calls SendPacket from inside them, that lock must be one its holder can take again. A lost
 * session is reopened from the tick.
 */
#include "engine/tvbox/tvbox_handler.h"

#include "engine/base/duv_logging.h"
#include "engine/tvbox/tvbox_remote_engine_impl.h"

namespace tvboxremote {
namespace {

duv::IoSession* DefaultSession(duv::IoESelectModel& model, short owner) {
  return model.CreateIoSession("", 0, owner, 0, SOCK_DGRAM, 0);
}

}  // namespace

TVBoxHandler::TVBoxHandler(TVBoxRemoteEngineImpl* impl, RelayLinkEnvironment environment,
                           SessionFactory session_factory)
    : impl_(impl), session_factory_(session_factory ? std::move(session_factory) : SessionFactory(&DefaultSession)) {
  DUV_CHECK(impl_ != nullptr) << "impl_";
  // The client keeps this handler as its observer, so it must not outlive it; the destructor drops
  // it first.
  client_ = std::make_unique<RelayLinkClient>(this, std::move(environment));
}

TVBoxHandler::~TVBoxHandler() {
  duv::CritScope cs(&lock_);
  client_.reset();
}

int TVBoxHandler::SetRelayServers(const std::string& servers) {
  duv::CritScope cs(&lock_);
  return client_->SetRelayServers(servers);
}

int TVBoxHandler::FindTVBox(const std::string& serial) {
  duv::CritScope cs(&lock_);
  return client_->FindTVBox(serial);
}

int TVBoxHandler::ConnectTVBox(const std::string& serial) {
  duv::CritScope cs(&lock_);
  return client_->ConnectTVBox(serial);
}

int TVBoxHandler::DisconnectTVBox() {
  duv::CritScope cs(&lock_);
  return client_->DisconnectTVBox();
}

int TVBoxHandler::ToTVBoxCommand(const std::string& text) {
  duv::CritScope cs(&lock_);
  return client_->ToTVBoxCommand(text);
}

int TVBoxHandler::ToPanTiltCommand(const std::string& text) {
  duv::CritScope cs(&lock_);
  return client_->ToPanTiltCommand(text);
}

int TVBoxHandler::SendPacket(const sockaddr_storage& address, const std::uint8_t* data, std::size_t length) {
  duv::CritScope cs(&lock_);
  // Between the loss of a session and its reopening, datagrams are refused here rather than
  // queued.
  if (session_ == nullptr) return -1;
  return session_->SendTo(&address, data, static_cast<int>(length)) ? 0 : -1;
}

// A message carries only two numbers, so a text is parked in the engine's text store and its key
// travels in place of param. A negative error such as -2 travels as its unsigned 64-bit image.
void TVBoxHandler::PostEvent(std::uint32_t event, std::int64_t error, std::uint64_t param,
                             std::optional<std::string> text) {
  duv::IoEBase* base = impl_->ioe_base();
  std::uint64_t second = param;
  if (text) second = impl_->texts().Put(std::move(*text));
  const bool posted = base != nullptr && base->PostMessage(event, static_cast<std::uint64_t>(error), second,
                                                           static_cast<short>(impl_->handler_id()));
  if (!posted) {
    // No receiver will collect the text of a lost event, so it is taken out of the store again.
    if (text) impl_->texts().Take(second);
    DUV_LOG(LS_INFO) << "TVBoxManager::PostEvent lost event " << event;
  }
}

bool TVBoxHandler::OnAttach(duv::IoEngine* /*engine*/, duv::IoHandlerSignals* signals, int id_handler) {
  duv::CritScope cs(&lock_);
  // Set before the timer and the session are created, as both are registered under this id.
  id_handler_ = id_handler;
  tick_count_ = 0;
  signals->SignalTimer.connect(this, &TVBoxHandler::OnTimer);
  signals->SignalReceiveFrom.connect(this, &TVBoxHandler::OnReceive);
  signals->SignalError.connect(this, &TVBoxHandler::OnSessionError);
  impl_->ioe_base()->SetTimer(kTickEvent, kTickPeriodMs, 0, false, id_handler);
  CreateToTVBoxSession();
  // Succeeds even without a session, since the ticks try again.
  return true;
}

void TVBoxHandler::OnDetach(duv::IoHandlerSignals* signals) {
  duv::CritScope cs(&lock_);
  impl_->ioe_base()->KillTimer(kTickEvent);
  // No tick will resend what a disconnect left: its goodbye goes while the session is there.
  client_->EndFarewell();
  CloseSession();
  client_->SetSessionReady(false);
  signals->SignalTimer.disconnect(this);
  signals->SignalReceiveFrom.disconnect(this);
  signals->SignalError.disconnect(this);
  id_handler_ = -1;
}

void TVBoxHandler::OnTimer(unsigned /*event*/, unsigned /*user_data*/) {
  duv::CritScope cs(&lock_);
  // Ignores a tick that still arrives after OnDetach.
  if (id_handler_ == -1) return;
  // Tick 0 and each multiple of kSessionRetryTicks try to open a session; with one open the call
  // does nothing.
  if (tick_count_ % kSessionRetryTicks == 0) CreateToTVBoxSession();
  client_->OnUnrecvTimer(tick_count_);
  // Counted after use, so the client's first tick is 0, an even one that does the finding,
  // connecting and resending.
  ++tick_count_;
}

void TVBoxHandler::OnReceive(int /*error*/, duv::IoSession* session, unsigned char* data, int length,
                             const sockaddr_storage* from) {
  duv::CritScope cs(&lock_);
  // Drops data from a session that has since been closed or replaced.
  if (session == nullptr || session != session_) return;
  if (data != nullptr && length > 0 && from != nullptr) {
    client_->OnReceive(data, static_cast<std::size_t>(length), *from);
  }
  // Checked again because session_ may have changed during the client's call. PostReceive also
  // follows an empty datagram that was not handed on.
  if (session_ != nullptr) session_->PostReceive(1);
}

void TVBoxHandler::OnSessionError(int /*error*/, duv::IoSession* /*session*/) {
  duv::CritScope cs(&lock_);
  DUV_FLOG(LS_INFO) << "TVBoxManager::OnError.";
  // The client hears of the error while the session still exists; only then is it closed and
  // marked not ready.
  client_->OnSessionError();
  CloseSession();
  client_->SetSessionReady(false);
}

void TVBoxHandler::CreateToTVBoxSession() {
  if (session_ != nullptr) return;
  duv::IoESelectModel* select_model = duv::IoESelectModel::GetInterface(impl_->io_engine());
  DUV_CHECK(select_model != nullptr) << "select_model";
  session_ = session_factory_(*select_model, static_cast<short>(id_handler_));
  if (session_ != nullptr) {
    DUV_LOG(LS_INFO) << "TVBoxManager::CreateToTVBoxSession success.";
    session_->Listen(10);
    client_->SetSessionReady(true);
  } else {
    DUV_FLOG(LS_INFO) << "TVBoxManager::CreateToTVBoxSession fail.";
  }
  // Balances GetInterface whether or not a session was made.
  select_model->Release();
}

void TVBoxHandler::CloseSession() {
  if (session_ == nullptr) return;
  impl_->ioe_base()->CloseSession(session_);
  // Cleared at once, so a second close does nothing and the next retry tick can open a new
  // session.
  session_ = nullptr;
}

bool TVBoxHandler::has_session() const {
  duv::CritScope cs(&lock_);
  return session_ != nullptr;
}

duv::IoSession* TVBoxHandler::session() const {
  duv::CritScope cs(&lock_);
  return session_;
}

int TVBoxHandler::handler_id() const {
  duv::CritScope cs(&lock_);
  return id_handler_;
}

int TVBoxHandler::link_state() const {
  duv::CritScope cs(&lock_);
  return client_->state();
}

// Returns a copy made under the lock, as the client hands out a reference to a string that later
// calls may change.
std::string TVBoxHandler::local_id() const {
  duv::CritScope cs(&lock_);
  return client_->local_id();
}

std::size_t TVBoxHandler::pending_count() const {
  duv::CritScope cs(&lock_);
  return client_->pending_count();
}

}  // namespace tvboxremote
