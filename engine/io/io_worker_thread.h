#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "engine/base/duv_thread.h"
#include "engine/io/io_contracts.h"

namespace duv {

// A named thread that runs posted closures in order. Post from any thread;
// mu_ guards the queue and the running flag. Closures still queued at Stop are
// dropped without running.
class IoEWorkerThread : public IoEWorker, private Runnable {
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
  void Run(Thread* thread) override;

  const std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  Thread thread_;
};

}  // namespace duv
