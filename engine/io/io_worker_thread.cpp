/*
 * Runs posted closures on a named invoker between Start and Stop, and drops those posted outside
 * that span.
 */
#include "engine/io/io_worker_thread.h"

#include "engine/io/io_base.h"

namespace duv {

IoEWorkerThread::IoEWorkerThread(std::string name)
    : name_(std::move(name)), invoker_(std::make_unique<AutoAsyncInvoker>()) {
  invoker_->SetName(name_, invoker_.get());
}

IoEWorkerThread::~IoEWorkerThread() { Stop(); }

bool IoEWorkerThread::Start() {
  std::lock_guard<std::mutex> g(mu_);
  if (running_) return false;
  running_ = invoker_->Start();
  return running_;
}

void IoEWorkerThread::Stop() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!running_) return;
    running_ = false;
  }
  // Called without mu_, so a closure that calls Post meanwhile is refused instead of blocking on
  // the lock.
  invoker_->Stop();
}

bool IoEWorkerThread::IsRunning() {
  std::lock_guard<std::mutex> g(mu_);
  return running_;
}

void IoEWorkerThread::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(mu_);
  if (!running_) {
    DUV_LOG(LS_WARNING) << "Tried to invoke while destroying the invoker.";
    return;
  }
  // Still under mu_, so Stop cannot slip in after the check.
  invoker_->DoInvoke(MakeAsyncClosure(std::move(fn)));
}

}  // namespace duv
