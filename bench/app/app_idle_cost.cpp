// app_idle_cost: what the whole application costs while it rests with a live link.
//
// Launches tvbox-app as the main job runs it (scripts/run: the console at a terminal, here
// a pseudo-terminal), walks it as a person would (sign in with the demo account, scan the
// box's QR code, choose network voice for the conference) and then leaves it alone. After
// a settling time it samples every thread of the process twice, `--seconds` apart, and
// prints per thread name:
//   wake-ups   voluntary context switches (every sleep of a thread ends in one wake-up)
//   preempted  involuntary context switches (the machine's load, not the thread's doing)
//   CPU        time on a CPU as the scheduler counts it (/proc/<pid>/task/<tid>/schedstat)
// The launcher's back ends run in the same process; their threads ("relay-sim" and
// "conf-server", whose worker threads inherit the name) are shown apart and left out of
// the application's totals. The engine's idle ticks set the reference: the timer tick
// every 10 ms, a select pass every 20 ms and the box handler's 100 ms tick, 160 wake-ups
// per second.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/thread-sample/thread_sample.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kEngineTickWakeupsPerSecond = 1000.0 / 10 + 1000.0 / 20 + 1000.0 / 100;
constexpr const char* kSimulatorThreads[] = {"relay-sim", "conf-server"};

const char kUsage[] =
    "usage: app_idle_cost [--seconds N] [--settle N] [--app PATH]\n"
    "  --seconds N  length of the measured rest (default 30)\n"
    "  --settle N   rest before measuring (default 5)\n"
    "  --app PATH   the launcher (default: the one of this build)\n";

struct Options {
  double seconds = 30;
  double settle = 5;
  std::string app = DUV_APP_LAUNCHER;
};

// The application under its console on a pseudo-terminal, with a scratch data folder.
class App {
 public:
  ~App() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  bool start(const std::string& launcher, std::string& error) {
    std::string pattern = (fs::temp_directory_path() / "app-idle-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      error = std::string("mkdtemp: ") + std::strerror(errno);
      return false;
    }
    home_ = pattern;
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_lflag |= ICANON;  // whole lines reach the console, as typed at a terminal
    raw.c_oflag |= OPOST | ONLCR;
    pid_ = ::forkpty(&fd_, nullptr, &raw, nullptr);
    if (pid_ < 0) {
      error = std::string("forkpty: ") + std::strerror(errno);
      return false;
    }
    if (pid_ == 0) {
      const std::string home = home_.string();
      ::execl(launcher.c_str(), launcher.c_str(), "--fresh", "--home", home.c_str(), static_cast<char*>(nullptr));
      std::fprintf(stderr, "cannot run %s: %s\n", launcher.c_str(), std::strerror(errno));
      ::_exit(127);
    }
    return true;
  }

  pid_t pid() const { return pid_; }
  const fs::path& home() const { return home_; }
  const std::string& output() const { return output_; }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Reads what the console prints until `until` (the output must keep flowing, or the
  // application would block writing it); false when the application ended.
  bool drain(Clock::time_point until) {
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return true;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
      if (output_.size() > (4u << 20)) output_.erase(0, output_.size() - (1u << 20));
    }
  }

  // Waits until the output holds `text` after position `from`; its end, or none.
  std::optional<size_t> waitFor(const std::string& text, size_t from, Clock::duration timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      if (const auto at = output_.find(text, std::min(from, output_.size())); at != std::string::npos) {
        return at + text.size();
      }
      if (Clock::now() >= end) return std::nullopt;
      if (!drain(std::min(end, Clock::now() + std::chrono::milliseconds(50)))) return std::nullopt;
    }
  }

  void quit() {
    send("quit");
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      drain(Clock::now() + std::chrono::milliseconds(50));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  fs::path home_;
  std::string output_;
};

// Signs in, pairs with the simulated box and joins its conference. Each command runs after
// the one before has finished; "show" last marks the end of the walk.
bool walkIntoTheConference(App& app, std::string& error) {
  const std::vector<std::string> walk = {
      "await 输入密码 30",
      "type 3 demo@tvbox.cn",
      "type 5 demo1234",
      "tap 登录",
      "await 演示用户,你好 30",
      "tap 立即入会",
      "await 扫描二维码 30",
      "scan " + (app.home() / "box-qr.png").string(),
      "await 请选择会议语音方式 30",
      "tap 10",  // network voice
      "await 切换到电话 30",
      "expect 参会人",
      "show",
  };
  for (const auto& line : walk) app.send(line);
  const auto end = app.waitFor("> show", 0, std::chrono::seconds(180));
  if (!end) {
    error = "the walk did not finish";
    return false;
  }
  const std::string& out = app.output();
  for (size_t at = out.find("\n! "); at != std::string::npos && at < *end; at = out.find("\n! ", at + 1)) {
    error = "a command failed: " + out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    return false;
  }
  return true;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

bool isSimulator(const std::string& name) {
  return std::any_of(std::begin(kSimulatorThreads), std::end(kSimulatorThreads),
                     [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

struct Row {
  int threads = 0;
  long long voluntary = 0, involuntary = 0, cpuNs = 0;
  void add(const Row& o) {
    threads += o.threads;
    voluntary += o.voluntary;
    involuntary += o.involuntary;
    cpuNs += o.cpuNs;
  }
};

void printRow(const std::string& name, const Row& r, double seconds) {
  std::printf("  %-18s %3d %12.1f %12.1f %10.2f\n", name.c_str(), r.threads, static_cast<double>(r.voluntary) / seconds,
              static_cast<double>(r.involuntary) / seconds, static_cast<double>(r.cpuNs) / 1e6 / seconds);
}

void printGroup(const char* title, const std::map<std::string, Row>& rows, double seconds) {
  std::vector<std::pair<std::string, Row>> sorted(rows.begin(), rows.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second.voluntary != b.second.voluntary ? a.second.voluntary > b.second.voluntary : a.first < b.first;
  });
  Row total;
  std::printf("%s\n", title);
  for (const auto& [name, row] : sorted) {
    printRow(name, row, seconds);
    total.add(row);
  }
  printRow("total", total, seconds);
  std::printf("  CPU %.2f %% of a core\n", static_cast<double>(total.cpuNs) / 1e7 / seconds);
}

int run(const Options& options) {
  App app;
  std::string error;
  if (!app.start(options.app, error)) {
    std::fprintf(stderr, "app_idle_cost: %s\n", error.c_str());
    return 1;
  }
  if (!walkIntoTheConference(app, error)) {
    std::fprintf(stderr, "app_idle_cost: %s; the console's last output:\n%s\n", error.c_str(),
                 app.output().substr(app.output().size() > 3000 ? app.output().size() - 3000 : 0).c_str());
    return 1;
  }
  app.drain(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.settle)));

  const std::string loadBefore = loadAverage();
  const auto before = threadsample::SampleThreads(app.pid());
  const auto start = Clock::now();
  const bool alive = app.drain(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds)));
  const auto after = threadsample::SampleThreads(app.pid());
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string loadAfter = loadAverage();
  if (!alive || after.empty()) {
    std::fprintf(stderr, "app_idle_cost: the application ended while it was measured\n");
    return 1;
  }

  std::map<std::string, Row> ours, simulators;
  int born = 0;
  for (const auto& [tid, s] : after) {
    threadsample::ThreadSample b;
    if (const auto it = before.find(tid); it != before.end()) b = it->second;
    else ++born;
    Row r{1, s.voluntary - b.voluntary, s.involuntary - b.involuntary, s.cpu_ns - b.cpu_ns};
    (isSimulator(s.name) ? simulators : ours)[s.name].add(r);
  }
  int ended = 0;
  for (const auto& [tid, s] : before) ended += after.count(tid) ? 0 : 1;

  std::printf("tvbox-app at rest: signed in, paired with the simulated box, in its conference\n");
  std::printf("measured %.1f s after %.1f s of rest; load average %s before, %s after\n", elapsed, options.settle,
              loadBefore.c_str(), loadAfter.c_str());
  if (born || ended) std::printf("threads started meanwhile: %d, ended: %d (not counted)\n", born, ended);
  std::printf("per second:           threads   wake-ups    preempted   CPU ms\n");
  printGroup("the application", ours, elapsed);
  printGroup("the back ends (left out)", simulators, elapsed);
  std::printf("the engine's idle ticks: %.0f wake-ups per second\n", kEngineTickWakeupsPerSecond);
  app.quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "app_idle_cost: " << arg << " needs a value\n" << kUsage;
      return 2;
    }
    const std::string value = argv[++i];
    char* end = nullptr;
    if (arg == "--seconds" || arg == "--settle") {
      const double v = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end || v < 0 || (arg == "--seconds" && v <= 0)) {
        std::cerr << "app_idle_cost: " << arg << " takes a number of seconds\n";
        return 2;
      }
      (arg == "--seconds" ? options.seconds : options.settle) = v;
    } else if (arg == "--app") {
      options.app = value;
    } else {
      std::cerr << "app_idle_cost: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  return run(options);
}
