#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/base/duv_asyncinvoker.h"
#include "engine/io/io_contracts.h"

namespace duv {

// One of the engine's worker threads: an AutoAsyncInvoker that runs posted
// closures in order. Post from any thread; mu_ guards the running flag, so
// nothing is posted to a stopped invoker.
class IoEWorkerThread : public IoEWorker {
 public:
  explicit IoEWorkerThread(std::string name);
  ~IoEWorkerThread() override;
  IoEWorkerThread(const IoEWorkerThread&) = delete;
  IoEWorkerThread& operator=(const IoEWorkerThread&) = delete;

  bool Start();
  void Stop();
  bool IsRunning();
  const std::string& name() const { return name_; }
  void Post(std::function<void()> fn) override;

 private:
  const std::string name_;
  std::mutex mu_;
  bool running_ = false;
  std::unique_ptr<AutoAsyncInvoker> invoker_;
};

}  // namespace duv
