#include "platform/services/crash_reporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/runloop/main_loop.h"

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
  auto now = std::chrono::steady_clock::time_point{};
  CrashReporter reporter([&] { return now; }, false);
  reporter.setReportFolder(folder_);
  reporter.setConfig({2, true, 1.5, "c"});
  reporter.startWithAppId("app");
  // A main-loop task of `length` seconds, watched every quarter second as the watchdog's
  // thread would; the watchdog's heartbeat waits behind it.
  auto task = [&](double length) {
    MainLoop::shared().post([&, length] {
      for (double t = 0; t < length; t += 0.25) {
        now += 250ms;
        reporter.stepWatchdog();
      }
    });
    reporter.stepWatchdog();
    MainLoop::shared().runPending();
  };
  task(1);
  EXPECT_TRUE(reports().empty());
  task(2);
  task(1);
  const auto all = reports();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all[0].find("Report: stall"), std::string::npos);
}

TEST_F(CrashReporterTest, WithoutMonitoringNoStallIsReported) {
  auto now = std::chrono::steady_clock::time_point{};
  CrashReporter reporter([&] { return now; }, false);
  reporter.setReportFolder(folder_);
  reporter.setConfig({2, false, 1.5, "c"});
  reporter.startWithAppId("app");
  reporter.stepWatchdog();
  now += 10s;
  reporter.stepWatchdog();
  EXPECT_TRUE(reports().empty());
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
