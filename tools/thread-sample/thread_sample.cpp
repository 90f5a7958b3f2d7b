#include "tools/thread-sample/thread_sample.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace threadsample {

std::map<int, ThreadSample> SampleThreads(pid_t pid) {
  std::map<int, ThreadSample> threads;
  const std::string tasks = pid > 0 ? "/proc/" + std::to_string(pid) + "/task" : std::string("/proc/self/task");
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return threads;
  while (dirent* entry = readdir(dir)) {
    const int tid = std::atoi(entry->d_name);
    if (tid <= 0) continue;
    const std::string base = tasks + "/" + entry->d_name;
    ThreadSample s;
    std::ifstream status(base + "/status");
    if (!status) continue;  // the thread ended meanwhile
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) s.name = line.substr(6);
      if (line.rfind("State:", 0) == 0 && line.size() > 7) s.state = line[7];
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.voluntary = std::atoll(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) s.involuntary = std::atoll(line.c_str() + 27);
    }
    // Time on the CPU in ns, as the scheduler counts it (the tick-sampled times of
    // /stat charge whole ticks to threads that wake in step with the kernel's tick).
    std::ifstream schedstat(base + "/schedstat");
    schedstat >> s.cpu_ns;
    threads[tid] = s;
  }
  closedir(dir);
  return threads;
}

int NewThreadNamed(const std::string& name, const std::map<int, ThreadSample>& before) {
  for (const auto& [tid, s] : SampleThreads()) {
    if (s.name == name && !before.count(tid)) return tid;
  }
  return 0;
}

bool WaitUntilAsleep(int tid, std::chrono::milliseconds timeout) {
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  const auto sample = [tid]() -> std::optional<ThreadSample> {
    const auto all = SampleThreads();
    const auto it = all.find(tid);
    return it == all.end() ? std::nullopt : std::optional<ThreadSample>(it->second);
  };
  for (auto last = sample(); last; last = sample()) {
    // A thread woken is runnable again before it runs, so a wake-up between the two samples
    // shows in the second's state or in its count of sleeps.
    if (last->state == 'S') {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto again = sample();
      if (!again) return false;
      if (again->state == 'S' && again->voluntary == last->voluntary) return true;
    }
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace threadsample
