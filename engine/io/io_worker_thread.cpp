#include "engine/io/io_worker_thread.h"

#include "engine/io/io_base.h"

namespace duv {

IoEWorkerThread::IoEWorkerThread(std::string name) : name_(std::move(name)) {}

IoEWorkerThread::~IoEWorkerThread() { Stop(); }

bool IoEWorkerThread::Start() {
  std::lock_guard<std::mutex> g(mu_);
  if (running_) return false;
  running_ = true;
  thread_.SetName(name_, this);
  if (!thread_.Start(this)) {
    running_ = false;
    return false;
  }
  return true;
}

void IoEWorkerThread::Stop() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!running_) return;
    running_ = false;
    queue_.clear();
  }
  cv_.notify_all();
  thread_.Stop();
}

bool IoEWorkerThread::IsRunning() {
  std::lock_guard<std::mutex> g(mu_);
  return running_;
}

void IoEWorkerThread::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!running_) {
      DUV_LOG(LS_WARNING) << "Tried to invoke while destroying the invoker.";
      return;
    }
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void IoEWorkerThread::Run(Thread* /*thread*/) {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> g(mu_);
      cv_.wait(g, [this] { return !running_ || !queue_.empty(); });
      if (!running_) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

}  // namespace duv
