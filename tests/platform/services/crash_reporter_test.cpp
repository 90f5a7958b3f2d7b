#include "platform/services/crash_reporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/runloop/main_loop.h"
#include "tests/support/hang_deadline.h"
#include "tools/thread-sample/thread_sample.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Attacher : public CrashReporterDelegate {
 public:
  std::string attachmentForException(const CrashException& e) override {
    return "Callback: trap exception: " + e.name + "-" + e.reason + "-" + (e.userInfo.is_null() ? "" : e.userInfo.dump());
  }
};

class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "duv-crash-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    folder_ = dir_ + "/crash";
    MainLoop::shared().reset();
  }
  void TearDown() override {
    MainLoop::shared().reset();
    fs::remove_all(dir_);
  }
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    if (!fs::exists(folder_)) return out;
    for (const auto& e : fs::directory_iterator(folder_)) {
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      out.push_back(text.str());
    }
    return out;
  }
  std::string dir_, folder_;
};

TEST_F(CrashReporterTest, RecordedExceptionWritesAnOwnerOnlyReportWithTheAttachment) {
  CrashReporter reporter(nullptr, false);
  reporter.setReportFolder(folder_);
  reporter.setConfig({2, true, 1.5, "盒子测试"});
  auto delegate = std::make_shared<Attacher>();
  reporter.setDelegate(delegate);
  reporter.startWithAppId("app-id-1");
  reporter.setUserIdentifier("用户名:alice");
  reporter.setUserValueForKey("tvbox", "Process");
  const std::string path = reporter.recordException("NSRangeException", "index 3 beyond bounds", {{"index", 3}});
  ASSERT_FALSE(path.empty());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto all = reports();
  ASSERT_EQ(all.size(), 1u);
  for (const char* part : {"Report: exception", "Application: app-id-1", "Channel: 盒子测试", "User: 用户名:alice",
                           "Value Process: tvbox", "Reason: index 3 beyond bounds",
                           "Callback: trap exception: NSRangeException-index 3 beyond bounds-{\"index\":3}"}) {
    EXPECT_NE(all[0].find(part), std::string::npos) << part << "\n" << all[0];
  }
}

// The watchdog's clock runs `held` ahead of the real one: a task makes the watchdog see it
// holding the thread for seconds without holding it so long.
class HeldClock {
 public:
  StallWatchdog::RealClock clock() {
    return [this] { return MainLoop::Clock::now() + held; };
  }
  MainLoop::Duration held{};
};

TEST_F(CrashReporterTest, EachMainLoopStallLongerThanTheTimeOutIsReportedOnce) {
  MainLoop loop;
  loop.useManualClock();  // as the screens' tests have it: stalls are counted in real time
  HeldClock clock;
  CrashReporter reporter(&loop, false, clock.clock());
  reporter.setReportFolder(folder_);
  reporter.setConfig({2, true, 1.5, "c"});
  reporter.startWithAppId("app");
  // A main-loop task that holds the thread `length` seconds, looked at every quarter second
  // as the watchdog's thread would.
  auto task = [&](double length) {
    loop.post([&, length] {
      clock.held = {};
      for (double t = 0; t < length; t += 0.25) {
        clock.held += 250ms;
        reporter.stepWatchdog();
      }
    });
    loop.runPending();
  };
  task(1);
  EXPECT_TRUE(reports().empty());
  task(2);
  task(1);
  const auto all = reports();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all[0].find("Report: stall"), std::string::npos);
}

TEST_F(CrashReporterTest, WorkKeptWaitingBehindOtherWorkIsOneStall) {
  for (const bool manualClock : {false, true}) {
    SCOPED_TRACE(manualClock ? "manual clock" : "real clock");
    MainLoop loop;
    if (manualClock) loop.useManualClock();
    int stalls = 0;
    StallWatchdog watchdog(loop, 150ms, [&](StallWatchdog::Duration) { ++stalls; });
    // Twenty tasks posted at once, each short, but the last ones start late.
    for (int i = 0; i < 20; ++i) {
      loop.post([&] {
        std::this_thread::sleep_for(10ms);
        watchdog.step();
      });
    }
    loop.runPending();
    EXPECT_EQ(stalls, 1);
  }
}

TEST_F(CrashReporterTest, WithoutMonitoringNoStallIsReported) {
  const CrashReporterConfig unmonitored[] = {{2, false, 1.5, "off"}, {2, true, 0, "no time-out"}};
  for (const auto& config : unmonitored) {
    SCOPED_TRACE(config.channel);
    MainLoop loop;
    HeldClock clock;
    CrashReporter reporter(&loop, false, clock.clock());
    reporter.setReportFolder(folder_);
    reporter.setConfig(config);
    reporter.startWithAppId("app");
    loop.post([&] {
      reporter.stepWatchdog();
      clock.held = 10s;
      reporter.stepWatchdog();
    });
    loop.runPending();
    EXPECT_TRUE(reports().empty());
    fs::remove_all(folder_);
  }
}

// The watchdog's own thread: asleep while the loop rests, awake for a task that holds the
// loop too long, also while the loop's timers run on a manual clock.
TEST_F(CrashReporterTest, TheWatchdogSleepsWhileTheLoopRestsAndCatchesALongTask) {
  MainLoop loop;
  std::atomic<int> stalls{0};
  const auto before = threadsample::SampleThreads();
  StallWatchdog watchdog(loop, 100ms, [&](StallWatchdog::Duration) { ++stalls; });
  watchdog.startThread();
  int tid = 0;
  duvtest::pollUntil([&] { return (tid = threadsample::NewThreadNamed("StallWatchdog", before)) != 0; });
  ASSERT_NE(tid, 0);
  ASSERT_TRUE(threadsample::WaitUntilAsleep(tid, duvtest::kHangDeadline));
  const long long asleep = threadsample::SampleThreads().at(tid).voluntary;
  loop.runFor(500ms);
  EXPECT_EQ(threadsample::SampleThreads().at(tid).voluntary, asleep) << "woken while the loop rested";

  loop.useManualClock();
  // Held until the watchdog speaks up (or until the hang deadline if it never does).
  loop.post([&] { duvtest::pollUntil([&] { return stalls.load() != 0; }); });
  loop.runPending();
  EXPECT_EQ(stalls.load(), 1);
}

TEST_F(CrashReporterTest, AnUncaughtExceptionLeavesAReportBehind) {
  // The child is forked ("fast" style), so it writes where this test looks.
  GTEST_FLAG_SET(death_test_style, "fast");
  auto delegate = std::make_shared<Attacher>();
  EXPECT_DEATH(
      {
        CrashReporter reporter(nullptr, false);
        reporter.setReportFolder(folder_);
        reporter.setDelegate(delegate);
        reporter.startWithAppId("app");
        // Out of gtest's reach: an exception leaving a thread's function is uncaught.
        std::thread([] { throw std::runtime_error("boom at launch"); }).join();
      },
      "");
  const auto all = reports();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all[0].find("Name: std::runtime_error"), std::string::npos) << all[0];
  EXPECT_NE(all[0].find("Callback: trap exception: std::runtime_error-boom at launch-"), std::string::npos) << all[0];
}

}  // namespace
}  // namespace platform
