#include "platform/services/crash_reporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/runloop/main_loop.h"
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

TEST_F(CrashReporterTest, EachMainLoopStallLongerThanTheTimeOutIsReportedOnce) {
  MainLoop loop;
  loop.useManualClock();
  CrashReporter reporter(&loop, false);
  reporter.setReportFolder(folder_);
  reporter.setConfig({2, true, 1.5, "c"});
  reporter.startWithAppId("app");
  // A main-loop task of `length` seconds, looked at every quarter second as the watchdog's
  // thread would.
  auto task = [&](double length) {
    loop.post([&, length] {
      for (double t = 0; t < length; t += 0.25) {
        loop.advance(250ms);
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
  // Real time: the manual clock only moves by pumping the loop, which would run the queue.
  MainLoop loop;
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

TEST_F(CrashReporterTest, WithoutMonitoringNoStallIsReported) {
  MainLoop loop;
  loop.useManualClock();
  CrashReporter reporter(&loop, false);
  reporter.setReportFolder(folder_);
  reporter.setConfig({2, false, 1.5, "c"});
  reporter.startWithAppId("app");
  loop.post([&] {
    reporter.stepWatchdog();
    loop.advance(10s);
    reporter.stepWatchdog();
  });
  loop.runPending();
  EXPECT_TRUE(reports().empty());
}

// The watchdog's own thread, on the real clock: asleep while the loop rests, awake for a
// task that holds the loop too long.
TEST_F(CrashReporterTest, TheWatchdogSleepsWhileTheLoopRestsAndCatchesALongTask) {
  MainLoop loop;
  std::atomic<int> stalls{0};
  const auto before = threadsample::SampleThreads();
  StallWatchdog watchdog(loop, 100ms, [&](StallWatchdog::Duration) { ++stalls; });
  watchdog.startThread();
  int tid = 0;
  for (int i = 0; i < 1000 && !(tid = threadsample::NewThreadNamed("StallWatchdog", before)); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_NE(tid, 0);
  loop.runFor(50ms);  // it has gone to sleep
  const long long asleep = threadsample::SampleThreads().at(tid).voluntary;
  loop.runFor(500ms);
  EXPECT_EQ(threadsample::SampleThreads().at(tid).voluntary, asleep) << "woken while the loop rested";

  loop.post([] { std::this_thread::sleep_for(800ms); });
  loop.runPending();
  EXPECT_TRUE(loop.runUntil([&] { return stalls.load() > 0; }, 5s));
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
