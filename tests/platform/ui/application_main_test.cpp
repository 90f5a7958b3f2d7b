/*
 * Runs a small application through a console and checks its life-cycle calls, its exit status and
 * what the console prints. The first tests pass a whole command file to applicationMain, while the
 * later ones launch the delegate directly and use a console of their own. Typed input and late
 * events come from outside the loop: a stream buffer that blocks until it is fed, and a second
 * thread that posts to the main loop.
 */
#include "platform/ui/application_main.h"

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "platform/foundation/device.h"
#include "platform/ui/console.h"
#include "platform/ui/label.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/hang_deadline.h"

namespace platform::testing {
namespace {

using namespace std::chrono_literals;

// A small application: one window with the sample screen; it notes each life-cycle call.
class SampleApp : public ApplicationDelegate {
 public:
  bool didFinishLaunching() override {
    calls.push_back("launch");
    window = std::make_shared<Window>();
    screen = std::make_shared<SampleScreen>();
    window->setRootViewController(screen);
    Application::shared().setMainWindow(window);
    window->makeKeyAndVisible();
    return true;
  }
  void didBecomeActive() override { calls.push_back("active"); }
  void willResignActive() override { calls.push_back("resign"); }
  // Without multitasking the application cannot stay in the background, so it terminates itself.
  // It notes the termination before asking for the exit, since exitProcess ends the run.
  void didEnterBackground() override {
    calls.push_back("background");
    if (!Device::current().isMultitaskingSupported()) {
      willTerminate();
      Application::shared().exitProcess(0);
    }
  }
  void willEnterForeground() override { calls.push_back("foreground"); }
  void willTerminate() override { calls.push_back("terminate"); }

  std::vector<std::string> calls;
  std::shared_ptr<Window> window;
  std::shared_ptr<SampleScreen> screen;
};

class ApplicationMainTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window.reset();  // the application makes its own
    app = std::make_shared<SampleApp>();
  }
  void TearDown() override {
    // One test turns multitasking off on the shared device, which must not reach the next test.
    Device::current().reset();
    app.reset();
    UiTest::TearDown();
  }
  // Runs the commands as a file through applicationMain and returns the exit status; the console's
  // output collects in out.
  int runFile(const std::string& commands) {
    std::istringstream in(commands);
    Console console(in, out, nullptr, Console::Mode::CommandFile);
    // A writable array, because argv takes char pointers that are not const. The list ends with a
    // null pointer, as for main.
    char name[] = "tvbox";
    char* argv[] = {name, nullptr};
    return applicationMain(1, argv, app, console);
  }
  std::shared_ptr<SampleApp> app;
  std::ostringstream out;
};

TEST_F(ApplicationMainTest, CommandFileDrivesTheLifeCycleInOrder) {
  const int status = runFile(
      "expect idle\n"
      "tap Go\n"
      "expect went 1\n"
      "expect-not went 2\n"
      "background\n"
      "foreground\n");
  EXPECT_EQ(status, 0) << out.str();
  // The background command gives resign and background, the foreground command gives foreground
  // and active, and the end of the file gives terminate.
  EXPECT_EQ(app->calls, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active",
                                                  "terminate"}));
  EXPECT_EQ(Application::shared().arguments(), std::vector<std::string>{"tvbox"});
}

TEST_F(ApplicationMainTest, AFailingCommandEndsTheFileWithStatusOneAndTheOutline) {
  const int status = runFile(
      "tap Go\n"
      "expect went 5\n"
      "tap Go\n");
  EXPECT_EQ(status, 1);
  // The first tap made the label read "went 1", so the expectation of 5 fails and the second tap
  // is never run.
  EXPECT_EQ(app->screen->taps, 1);  // nothing ran after the failure
  const std::string text = out.str();
  const auto failure = text.find("! went 5 is not on screen");
  ASSERT_NE(failure, std::string::npos) << text;
  // Searching from the failure onwards proves that the outline follows the message and shows the
  // screen as it was then.
  EXPECT_NE(text.find("Label \"went 1\"", failure), std::string::npos) << text;
  EXPECT_EQ(app->calls.back(), "terminate");
}

TEST_F(ApplicationMainTest, WithoutMultitaskingTheBackgroundEndsTheProcessWithStatusZero) {
  // Set before the run, because the delegate asks the device when it enters the background.
  Device::current().setMultitaskingSupported(false);
  const int status = runFile("background\ntap Go\n");
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.str().find("ended with status 0"), std::string::npos) << out.str();
  EXPECT_EQ(app->screen->taps, 0);
  // The application ran its own termination steps, once.
  EXPECT_EQ(std::count(app->calls.begin(), app->calls.end(), "terminate"), 1);
}

// Input that arrives when the test says so; reading blocks until then.
class BlockingInput : public std::streambuf {
 public:
  void feed(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ += text;
    ready_.notify_all();
  }
  // Ends the input. Text fed before is still read first, since underflow looks at the pending text
  // before it reports the end.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 protected:
  // Called when the reader has used up its characters. It moves the pending text into current_ and
  // points the read area there, so a later feed changes only pending_ and never the characters
  // being read.
  int_type underflow() override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked under the lock, so text fed before the wait is not missed and a
    // wake-up without cause goes back to waiting.
    ready_.wait(lock, [&] { return !pending_.empty() || closed_; });
    if (pending_.empty()) return traits_type::eof();
    current_ = pending_;
    pending_.clear();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    // The conversion keeps a byte such as 0xFF from being taken for the end of the input.
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string pending_, current_;
  bool closed_ = false;
};

TEST_F(ApplicationMainTest, WhileNobodyTypesTimersRunAndAChangedScreenIsShownOnceStill) {
  app->didFinishLaunching();
  BlockingInput input;
  std::istream in(&input);
  Console console(in, out);
  console.begin();
  MainLoop::shared().postDelayed(2s, [&] { app->screen->status->setText("timer fired"); });
  // The timer fires at 2.0 s. Nothing is printed at 1.9 s or at 2.1 s, only 0.1 s after the
  // change; at 2.4 s the screen has been still long enough.
  advance(1.9);
  EXPECT_EQ(out.str().find("timer fired"), std::string::npos);
  advance(0.2);  // changed at 2.0 s, not yet still for long enough
  EXPECT_EQ(out.str().find("timer fired"), std::string::npos);
  advance(0.3);
  const std::string text = out.str();
  EXPECT_NE(text.find("Label \"timer fired\""), std::string::npos) << text;
  EXPECT_EQ(text.find("> "), std::string::npos);  // no command was given
  // Shown once, not again while it stays the same; and a screen at rest is not looked at.
  advance(2);
  EXPECT_EQ(out.str(), text);
  EXPECT_EQ(MainLoop::shared().pendingCount(), 0u) << "a timer keeps the resting application awake";
  // A line typed later is run on the loop.
  input.feed("tap Go\n");
  // The line is read while the loop runs, so the test turns the loop until the tap arrives or the
  // deadline passes.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return app->screen->taps == 1; }, duvtest::kHangDeadline));
  // Wakes a read that is still blocked, with the end of the input, before the console is ended.
  input.close();
  console.end();
}

TEST_F(ApplicationMainTest, AwaitWaitsInRealTimeForTheText) {
  app->didFinishLaunching();
  std::istringstream none;
  Console console(none, out);
  std::thread later([] {
    std::this_thread::sleep_for(50ms);
    // The thread only posts; the label is made and added on the main loop, where the other views
    // are used.
    MainLoop::shared().post([] {
      auto label = std::make_shared<Label>();
      label->setText("box connected");
      label->setFrame(Rect(0, 300, 200, 30));
      Application::shared().frontWindow()->addSubview(label);
    });
  });
  // An EXPECT, so the test goes on to the join even on failure; destroying a thread that was not
  // joined would end the process.
  EXPECT_TRUE(console.execute("await box connected 20")) << out.str();
  later.join();
  EXPECT_FALSE(console.execute("await never there 0.1"));
  EXPECT_NE(out.str().find("! never there did not appear"), std::string::npos);
  EXPECT_FALSE(console.execute("expect never there"));
  // The label added above is still on screen, so expecting its absence must fail.
  EXPECT_FALSE(console.execute("expect-not box connected"));
}

}  // namespace
}  // namespace platform::testing
