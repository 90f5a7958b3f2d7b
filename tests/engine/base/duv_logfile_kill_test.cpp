// A process that logs as fast as it can through the asynchronous log file is killed
// (SIGKILL, so nothing gets to run on the way out). The file must hold the lines in
// the order they were logged, each whole, up to a point; nothing logged before the
// writer thread last finished its work may be missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/base/duv_logfile.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_thread.h"
#include "tests/support/scratch.h"

namespace duv {
namespace {

// Lines of varying length, so that line ends fall anywhere within the file's pages.
std::string LineText(int64_t n) {
  char head[64];
  std::snprintf(head, sizeof(head), "line %09lld of the killed writer ", static_cast<long long>(n));
  return head + std::string(static_cast<size_t>(n % 61), static_cast<char>('a' + n % 26));
}

// Written by the child, read by the parent after the kill (the mapping is shared).
struct Progress {
  // Lines whose statement has ended in the child.
  std::atomic<int64_t> logged{0};
  // The N of the last check-point message run by the writer thread. It is posted to the
  // writer after line N: the writer takes it up only once everything handed to it
  // before that has reached the kernel, which keeps it across the kill.
  std::atomic<int64_t> written{0};
  // The first check-point at which the file was shorter than the lines up to it.
  std::atomic<int64_t> short_at{0};
};

struct Mark {
  int64_t lines;
  int64_t bytes;
};

class CheckPoint : public MessageHandler {
 public:
  CheckPoint(Progress* progress, std::string path) : progress_(progress), path_(std::move(path)) {}
  void OnMessage(Message* msg) override {
    const Mark mark = static_cast<TypedMessageData<Mark>*>(msg->data)->data();
    delete msg->data;
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0 || st.st_size < mark.bytes) {
      int64_t none = 0;
      progress_->short_at.compare_exchange_strong(none, mark.lines);
    }
    progress_->written.store(mark.lines, std::memory_order_release);
  }

 private:
  Progress* progress_;
  const std::string path_;
};

constexpr int64_t kCheckPointEvery = 256;

[[noreturn]] void LogUntilKilled(const std::string& folder, Progress* progress) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  LogMessage::LogThreads(false);
  if (LogFileManager::Configure(true, (folder + "/app").c_str(), nullptr, 0) != 1) ::_exit(2);
  Thread* writer = LogFileManager::WriterThread();
  if (writer == nullptr) ::_exit(3);
  CheckPoint check_point(progress, folder + "/log/kill_.txt");
  int64_t bytes = 0;
  for (int64_t n = 0;; ++n) {
    const std::string line = LineText(n);
    LogMessage(LS_INFO, LOG_ROTATE_NEVER, "kill_", false).stream() << line;
    bytes += static_cast<int64_t>(line.size()) + 1;
    progress->logged.store(n + 1, std::memory_order_release);
    if ((n + 1) % kCheckPointEvery == 0) {
      writer->Post(&check_point, 0, new TypedMessageData<Mark>(Mark{n + 1, bytes}));
    }
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Kills the child however the test leaves.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) Kill();
  }
  int Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

TEST(LogFileKillTest, AKilledLoggerLeavesWholeLinesInOrderUpToTheBatchInFlight) {
  void* shared = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // Kills land at different points of the writer's work: after a few thousand lines
  // and after many, a moment after the mark.
  const int64_t kill_after[] = {3000, 20000, 60000, 120000};
  int64_t most_written = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    duvtest::ScratchDir dir("duv_logkill");
    ASSERT_FALSE(dir.path().empty());
    Progress* progress = new (shared) Progress();

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) LogUntilKilled(dir.path(), progress);
    Child child(pid);

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (progress->logged.load(std::memory_order_acquire) < kill_after[round]) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the child did not log";
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
    const int status = child.Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const int64_t logged = progress->logged.load(std::memory_order_acquire);
    const int64_t written = progress->written.load(std::memory_order_acquire);

    const std::string content = ReadFile(dir.path() + "/log/kill_.txt");
    // Whole lines, in order, from the first on.
    int64_t lines = 0;
    size_t at = 0;
    for (size_t end; (end = content.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
      ASSERT_EQ(content.compare(at, end - at, LineText(lines)), 0)
          << "line " << lines << " reads \"" << content.substr(at, end - at) << "\"";
    }
    // After them at most the start of the next line: the kernel ends a write to a file
    // at a page boundary when its process is killed, so the last batch may be cut.
    const std::string rest = content.substr(at);
    EXPECT_EQ(LineText(lines).compare(0, rest.size(), rest), 0) << "the file ends in \"" << rest << "\"";
    // The bound: what is missing is only what the writer had not finished when the
    // kill came, the batch it was writing and what arrived meanwhile. Every line logged
    // before the writer's last check-point is in the file. (The counter of the child may
    // trail the statements by the one it was ending.)
    EXPECT_GE(lines, written) << "logged " << logged;
    EXPECT_LE(lines, logged + 1);
    most_written = std::max(most_written, written);
    // And while the child ran: at each check-point the kernel had every line before it.
    EXPECT_EQ(progress->short_at.load(), 0) << "the file lacked lines before this check-point";
    std::printf("killed after %lld lines: the file holds %lld whole, %zu bytes more; the writer "
                "had finished %lld\n",
                static_cast<long long>(logged), static_cast<long long>(lines), rest.size(),
                static_cast<long long>(written));
  }
  // The first kill may come while the writer still writes its first batch; later
  // ones find it well on.
  EXPECT_GT(most_written, 0) << "the writer never reached a check-point";
  ::munmap(shared, sizeof(Progress));
}

}  // namespace
}  // namespace duv
