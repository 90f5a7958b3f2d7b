/*
 * Finds a thread's id by scanning the names under /proc/self/task, and reads scheduler counters
 * from the file that id selects. The processor-time reading needs no id, as its clock belongs to
 * the calling thread.
 */
#include "bench/common/thread_stats.h"

#include <dirent.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace duvbench {

namespace {

pid_t FindThreadNow(const std::string& wanted) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
    FILE* f = std::fopen(path.c_str(), "r");
    // A thread can exit between the listing and this open, so its entry is passed over.
    if (!f) continue;
    char comm[64] = {};
    const bool read = std::fgets(comm, sizeof(comm), f) != nullptr;
    std::fclose(f);
    std::string text = read ? comm : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text == wanted) {
      found = static_cast<pid_t>(std::stol(e->d_name));
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

SchedStat ThreadSchedStat(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  long long ran = -1, queued = -1;
  SchedStat s;
  // Both numbers must parse, or s keeps its -1 fields and valid() is false.
  if (std::fscanf(f, "%lld %lld", &ran, &queued) == 2) s = {ran, queued};
  std::fclose(f);
  return s;
}

pid_t FindThread(const std::string& name) {
  // Uncut, a longer name would never equal a comm text: "session-manager-io" is sought as
  // "session-manager".
  const std::string wanted = name.substr(0, 15);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  pid_t tid = FindThreadNow(wanted);
  while (tid < 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tid = FindThreadNow(wanted);
  }
  return tid;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // 2 s and 500,000,000 ns give 2500 ms.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace duvbench
