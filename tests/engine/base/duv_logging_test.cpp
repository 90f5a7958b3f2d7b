/*
 * Checks the exact text that log statements, check macros and excerpts produce, and where each log
 * line goes. The fixture replaces the console and the millisecond clock with a vector and a
 * counter of its own, so a test logs and then compares the captured lines, line feed included.
 * Tests of the log-file path install a FakeFileHooks, which records attachments and writes and can
 * let time pass during a write. Seams, hooks and LogMessage switches are shared by the whole
 * process, so TearDown resets them for the next test. Fatal reports are read from the standard
 * error of death-test child processes.
 */
#include "engine/base/duv_logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iomanip>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/thread_time.h"

namespace duv {
namespace {

// Records what the log-file side is asked to do; can make a write look slow.
class FakeFileHooks : public LogFileHooks {
 public:
  StreamInterface* Attach(const std::string& prefix, int rotation) override {
    attached.push_back({prefix, rotation});
    // The same token goes out for each attachment, so a test can check that WriteLine later gets
    // the stream handed out here.
    return stream_;
  }
  void WriteLine(StreamInterface* file, int severity, std::string_view line) override {
    // Copies the view into a string, because the logger's buffer need not outlive this call.
    writes.push_back({file, severity, std::string(line)});
    // Calling an empty std::function throws, so a test that sets no hook gets a write that takes
    // no time.
    if (on_write) on_write();
  }

  struct Attachment {
    std::string prefix;
    int rotation;
  };
  struct Write {
    StreamInterface* file;
    int severity;
    std::string line;
  };
  std::vector<Attachment> attached;
  std::vector<Write> writes;
  // Runs inside WriteLine, so the time it spends, or adds to the fake clock, counts as time the
  // write took.
  std::function<void()> on_write;
  // Any non-null token stands for an open log stream; it is never dereferenced.
  StreamInterface* stream_ = reinterpret_cast<StreamInterface*>(&writes);
};

class LogMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSeams seams;
    // Each finished line becomes one element, so the size of console_ is the number of lines sent
    // to the console.
    seams.console = [this](std::string_view line) { console_.emplace_back(line); };
    seams.millis = [this] { return now_ms_; };
    SetLogSeams(std::move(seams));
  }
  void TearDown() override {
    // The seams installed by the tests capture the fixture's this pointer, so they must be dropped
    // before the fixture is destroyed.
    SetLogSeams({});
    // The installed hooks are a local of the test body, so the pointer must not stay behind for
    // the next test to log through.
    SetLogFileHooks(nullptr);
    LogMessage::LogThreads(false);
    LogMessage::SetMinLogSeverity(LS_INFO);
    LogMessage::SetFileEcho(true);
  }

  std::vector<std::string> console_;
  uint32_t now_ms_ = 1000;
};

std::string ThreadPointer() {
  char buf[32];
  // The stamp shows the thread handle in %p form, so the expected text is built the same way. A
  // 64-bit pointer needs about 19 characters with prefix and terminator, well within 32.
  std::snprintf(buf, sizeof(buf), "%p", reinterpret_cast<void*>(pthread_self()));
  return buf;
}

TEST_F(LogMessageTest, LayoutOfConsoleLines) {
  struct Case {
    const char* name;
    int severity;
    int err_ctx;
    int err;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"info is the bare text", LS_INFO, ERRCTX_NONE, 0, "hello 42\n"},
      {"warning carries its name", LS_WARNING, ERRCTX_NONE, 0, "*W*:hello 42\n"},
      {"error carries its name", LS_ERROR, ERRCTX_NONE, 0, "*E*:hello 42\n"},
      {"unknown severity", 9, ERRCTX_NONE, 0, "<unknown>:hello 42\n"},
      {"system error number adds its text", LS_INFO, ERRCTX_ERRNO, 13,
       std::string("hello 42 : [0x0000000d] ") + std::strerror(13) + "\n"},
      {"plain number shows two's complement", LS_ERROR, ERRCTX_NUMBER, -1,
       "*E*:hello 42 : [0xffffffff]\n"},
      {"any other context is a plain number", LS_INFO, 7, 0x1234abcd,
       "hello 42 : [0x1234abcd]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.clear();
    { LogMessage(__FILE__, __LINE__, c.severity, c.err_ctx, c.err).stream() << "hello " << 42; }
    // The temporary LogMessage has been destroyed by now. That is the point where its line is
    // finished and sent, since the stream can't know which << is the last.
    EXPECT_THAT(console_, ::testing::ElementsAre(c.expected));
  }
}

TEST_F(LogMessageTest, ThreadStampUsesLocalTimeWithoutZeroFill) {
  tm local{};
  local.tm_year = 2016 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 3;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  // A negative value lets mktime work out whether daylight saving applies, so the hour stays 9 in
  // whatever time zone the test runs.
  local.tm_isdst = -1;
  const time_t at = mktime(&local);
  LogSeams seams;
  seams.console = [this](std::string_view line) { console_.emplace_back(line); };
  // The second timeval field is in microseconds: 7999 is cut down to 7 ms in the stamp, not
  // rounded up to 8.
  seams.wall_clock = [at] { return timeval{at, 7999}; };
  SetLogSeams(std::move(seams));
  LogMessage::LogThreads(true);

  DUV_LOG(LS_INFO) << "text";
  DUV_LOG(LS_WARNING) << "careful";

  // Hour, minute, second and milliseconds carry no leading zeros, so 09:05:03.007 appears as
  // 9-5-3:7. The severity name follows the stamp rather than preceding it.
  const std::string stamp = "[9-5-3:7," + ThreadPointer() + "]";
  EXPECT_THAT(console_, ::testing::ElementsAre(stamp + "text\n", stamp + "*W*:careful\n"));
}

TEST_F(LogMessageTest, EchoRulesDecideWhatReachesStandardError) {
  struct Case {
    const char* name;
    bool file_form;
    int severity;
    // The message's own echo argument, used by the file form alone. A file line needs both this
    // and the global switch to reach the console, whatever its severity.
    bool echo;
    bool file_echo_switch;
    bool expect_console;
  };
  const std::vector<Case> cases = {
      {"console info", false, LS_INFO, false, true, true},
      {"console verbose is below the console minimum", false, LS_VERBOSE, false, true, false},
      {"console debug", false, LS_DEBUG, false, true, false},
      {"file echoed, low severity still echoed", true, LS_DEBUG, true, true, true},
      {"file echoed error", true, LS_ERROR, true, true, true},
      {"file not echoed, even an error", true, LS_ERROR, false, true, false},
      {"file echo switch off", true, LS_INFO, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.clear();
    LogMessage::SetFileEcho(c.file_echo_switch);
    if (c.file_form) {
      LogMessage(c.severity, LOG_ROTATE_HOURLY, "Brivane_", c.echo).stream() << "x";
    } else {
      LogMessage(__FILE__, __LINE__, c.severity).stream() << "x";
    }
    // No file hooks are installed in this test, so the console is the one place where a line can
    // show up.
    EXPECT_EQ(console_.size(), c.expect_console ? 1u : 0u);
  }
}

TEST_F(LogMessageTest, CallSiteBuildsNothingBelowTheGlobalMinimum) {
  int evaluated = 0;
  // Counts how often the right-hand side of a log statement runs. A skipped statement must not
  // evaluate its operands, so callers may log costly expressions.
  auto touch = [&evaluated] { return ++evaluated; };

  DUV_LOG(LS_VERBOSE) << touch();
  DUV_FLOG(LS_DEBUG) << touch();
  DUV_LOG_ERRNO(LS_SENSITIVE, 13) << touch();
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(console_.empty());

  // Lowered, the statement is built, but the console minimum still holds it back.
  LogMessage::SetMinLogSeverity(LS_DEBUG);
  DUV_LOG(LS_VERBOSE) << touch();
  EXPECT_EQ(evaluated, 1);
  EXPECT_TRUE(console_.empty());

  // Both a variable and a qualified name must work as the severity, which a macro that pasted its
  // argument onto a prefix would not allow.
  const int sev = LS_ERROR;
  DUV_LOG(sev) << "by variable";
  DUV_LOG(duv::LS_WARNING) << "qualified";
  EXPECT_THAT(console_, ::testing::ElementsAre("*E*:by variable\n", "*W*:qualified\n"));
}

// Logs while it is written into another statement.
struct Chatty {};
std::ostream& operator<<(std::ostream& os, const Chatty&) {
  // Runs a complete log statement while the outer one is still half built. With a shared stream,
  // the two texts would mix.
  DUV_LOG(LS_INFO) << "inner " << 7;
  return os << "chatty";
}

TEST_F(LogMessageTest, EveryStatementStartsWithAFreshStream) {
  // 255 becomes 0xff, four characters, which the width of 6 fills up with two asterisks. The next
  // statement would show hex or asterisks if any of this formatting carried over.
  DUV_LOG(LS_INFO) << std::hex << std::showbase << std::setw(6) << std::setfill('*') << 255;
  DUV_LOG(LS_INFO) << 255 << " " << 1.25 << " " << std::setw(3) << 7;
  DUV_LOG(LS_INFO) << "outer " << Chatty{} << " " << 42;
  // The inner line comes first because the outer one is sent when its statement ends, after Chatty
  // has been written.
  EXPECT_THAT(console_, ::testing::ElementsAre("**0xff\n", "255 1.25   7\n", "inner 7\n",
                                               "outer chatty 42\n"));
}

TEST_F(LogMessageTest, WithoutLogFilesAnEchoedFileLineReachesStandardErrorOnly) {
  DUV_FLOG(LS_INFO) << "TevomarUI:" << "f" << "(" << 59 << ")" << "sett::x";
  EXPECT_THAT(console_, ::testing::ElementsAre("TevomarUI:f(59)sett::x\n"));
}

TEST_F(LogMessageTest, FileFormAttachesAndWritesTheFinishedLine) {
  FakeFileHooks hooks;
  SetLogFileHooks(&hooks);

  DUV_FLOG(LS_WARNING) << "to file";
  // The null prefix must reach Attach as an empty string. With echo off, the line goes to the file
  // and is missing from the console list below.
  LogMessage(LS_INFO, LOG_ROTATE_DAILY, nullptr, false).stream() << "quiet";
  DUV_LOG(LS_INFO) << "console only";

  ASSERT_EQ(hooks.attached.size(), 2u);
  EXPECT_EQ(hooks.attached[0].prefix, "Brivane_");
  EXPECT_EQ(hooks.attached[0].rotation, LOG_ROTATE_HOURLY);
  EXPECT_EQ(hooks.attached[1].prefix, "");
  EXPECT_EQ(hooks.attached[1].rotation, LOG_ROTATE_DAILY);
  // Three statements but two writes: the console form does not touch the file hooks.
  ASSERT_EQ(hooks.writes.size(), 2u);
  EXPECT_EQ(hooks.writes[0].file, hooks.stream_);
  EXPECT_EQ(hooks.writes[0].severity, LS_WARNING);
  EXPECT_EQ(hooks.writes[0].line, "*W*:to file\n");
  EXPECT_EQ(hooks.writes[1].line, "quiet\n");
  EXPECT_THAT(console_, ::testing::ElementsAre("*W*:to file\n", "console only\n"));
}

TEST_F(LogMessageTest, SlowFileWriteWarnsOnce) {
  struct Case {
    uint32_t write_ms;
    std::vector<std::string> expected;
  };
  // The warning starts at 50 ms inclusive, hence the pair 49 and 50. The 4 bytes are "abc" plus
  // the line feed.
  const std::vector<Case> cases = {
      {49, {"abc\n"}},
      {50, {"abc\n", "*W*:Slow log: took 50ms to write 4 bytes.\n"}},
      {120, {"abc\n", "*W*:Slow log: took 120ms to write 4 bytes.\n"}},
  };
  FakeFileHooks hooks;
  SetLogFileHooks(&hooks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write_ms);
    console_.clear();
    // Moves the fake clock between the logger's reads before and after the write, so the reported
    // time is exactly write_ms.
    hooks.on_write = [this, &c] { now_ms_ += c.write_ms; };
    DUV_FLOG(LS_INFO) << "abc";
    EXPECT_EQ(console_, c.expected);
  }
}

// On the process's own clock: a write that takes 60 ms warns with at least that
// figure, a quick one does not.
TEST_F(LogMessageTest, SlowFileWriteOnTheRealClock) {
  // The millis seam stays unset, so the elapsed time comes from the process's own clock instead of
  // now_ms_.
  LogSeams seams;
  seams.console = [this](std::string_view line) { console_.emplace_back(line); };
  SetLogSeams(std::move(seams));
  FakeFileHooks hooks;
  SetLogFileHooks(&hooks);
  for (const int write_ms : {0, 60}) {
    SCOPED_TRACE(write_ms);
    console_.clear();
    hooks.on_write = [write_ms] { std::this_thread::sleep_for(std::chrono::milliseconds(write_ms)); };
    duvtest::ThreadTime statement;
    statement.measure([] { DUV_FLOG(LS_INFO) << "abc"; });
    if (write_ms == 0) {
      ASSERT_FALSE(console_.empty());
      EXPECT_EQ(console_[0], "abc\n");
      // No warning, unless a busy machine held the statement for the warning's 50 ms itself.
      if (statement.wall() < std::chrono::milliseconds(50)) {
        EXPECT_EQ(console_.size(), 1u) << console_.back();
      }
      continue;
    }
    ASSERT_EQ(console_.size(), 2u);
    unsigned took = 0;
    ASSERT_EQ(std::sscanf(console_[1].c_str(), "*W*:Slow log: took %ums to write 4 bytes.", &took), 1)
        << console_[1];
    // Just a lower bound can be checked, because sleep_for may run over the time it is given but
    // not fall short of it.
    EXPECT_GE(took, 60u);
  }
}

TEST_F(LogMessageTest, SlowLogWarningNeverReportsItself) {
  // Every clock read jumps 60 ms, so every statement looks slow, the warning too.
  LogSeams seams;
  seams.console = [this](std::string_view line) { console_.emplace_back(line); };
  // Returns the value after the addition, so two reads in a row are 60 ms apart, above the 50 ms
  // bound.
  seams.millis = [this] { return now_ms_ += 60; };
  SetLogSeams(std::move(seams));

  DUV_LOG(LS_INFO) << "abc";
  // If the warning were timed and reported like other lines, it would trigger a further warning,
  // and that one another, without end.
  EXPECT_THAT(console_,
              ::testing::ElementsAre("abc\n", "*W*:Slow log: took 60ms to write 4 bytes.\n"));
}

TEST(LogExcerptTest, ShowsAWholeShortTextAndCutsALongOneAtAWholeCharacterWithItsSize) {
  const std::string han = "\xe4\xb8\xad";  // three bytes
  struct Case {
    std::string name;
    std::string text;
    // Bounds the shown text in bytes after escaping, while the size in the suffix counts source
    // bytes. "abc\n" has 4 bytes, but its line feed needs two characters when escaped, so with a
    // limit of 4 it is dropped whole.
    size_t limit;
    std::string expected;
  };
  // In the cases that cut a character, the whole character goes: "abcd" plus three bytes at limit
  // 5 leaves room for one byte of it, so the text stops at 4.
  const std::vector<Case> cases = {
      {"short", "SUCCESS", 16, "SUCCESS"},
      {"exactly the bound", "0123456789", 10, "0123456789"},
      {"one past", "0123456789A", 10, "0123456789... (11 bytes)"},
      {"character whole at the cut", "ab" + han + han, 5, "ab" + han + "... (8 bytes)"},
      {"one byte of a character", "abcd" + han, 5, "abcd... (7 bytes)"},
      {"two bytes of a character", "abc" + han + "x", 5, "abc... (7 bytes)"},
      {"four-byte character", "a\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 7, "a\xf0\x9f\x98\x80... (9 bytes)"},
      {"control characters on one line", "a\nb\r\tc\x01\x7f", 64, "a\\nb\\r\\tc\\x01\\x7f"},
      {"an escape is never split", "abc\n", 4, "abc... (4 bytes)"},
      {"nothing kept", "abc", 0, "... (3 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogExcerptOf(c.text, c.limit), c.expected) << c.name;
  }
}

TEST(LogExcerptTest, KeepsNoMoreThanItsBoundOfAnyTextAndCountsTheRest) {
  LogExcerpt excerpt(1024);
  const std::string block(4096, 'z');
  EXPECT_TRUE(excerpt.Append("["));
  // The bracket leaves room for 1023 bytes, so the start of the block is kept and the false result
  // says that the rest was cut.
  EXPECT_FALSE(excerpt.Append(block));
  EXPECT_TRUE(excerpt.full());
  // Further appends store nothing but are still counted, which gives 1 + 1001 * 4096 = 4100097
  // bytes in the suffix.
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(excerpt.Append(block));
  const std::string text = excerpt.Text();
  EXPECT_EQ(text, "[" + std::string(1023, 'z') + "... (" + std::to_string(1 + 1001 * 4096) + " bytes)");

  // A writer that stopped at the bound knows no whole size.
  EXPECT_EQ(excerpt.Text(/*whole=*/false), "[" + std::string(1023, 'z') + "... (more than 1024 bytes)");

  // A writer that shows a start of its own and says the whole size.
  LogExcerpt start(16);
  start.Append("abc");
  start.CutHere(100);
  EXPECT_EQ(start.Text(), "abc... (100 bytes)");
}

TEST(MakeCheckOpStringTest, JoinsExpressionAndBothValues) {
  EXPECT_EQ(*MakeCheckOpString(int32_t{-1}, int32_t{0}, "elapsed >= 0"),
            "elapsed >= 0 (-1 vs. 0)");
  // The largest unsigned value would print as -1 if the operands were converted to a signed type
  // on the way.
  EXPECT_EQ(*MakeCheckOpString(uint32_t{4294967295u}, uint32_t{7}, "a == b"),
            "a == b (4294967295 vs. 7)");
}

TEST(FatalMessageDeathTest, ReportIsExactlyTheDocumentedText) {
  // The threadsafe style starts the test binary afresh for each death test instead of just
  // forking, which is sound when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string head = std::string("\n\n#\n# Fatal error in ") + __FILE__ + ", line ";
  // Static storage lets the lambdas below use the variable without capturing it.
  static int value = 1;
  struct Case {
    std::function<void()> fail;
    int line;
    std::string body;
  };
  // Each case must stay on one source line: its __LINE__ has to equal the line on which the check
  // inside the lambda fails.
  const std::vector<Case> cases = {
      {[] { DUV_CHECK(value == 2); }, __LINE__, "Check failed: value == 2\n# "},
      {[] { DUV_CHECK(value > 5) << "more: " << 7; }, __LINE__, "Check failed: value > 5\n# more: 7"},
      {[] { DUV_CHECK_EQ(value, 2); }, __LINE__, "Check failed: value == 2 (1 vs. 2)\n# "},
      {[] { DUV_CHECK_GE(-value, 0); }, __LINE__, "Check failed: -value >= 0 (-1 vs. 0)\n# "},
      {[] { FatalMessage(__FILE__, __LINE__).stream() << "100% sure"; }, __LINE__, "100% sure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string expected = head + std::to_string(c.line) + "\n# " + c.body + "\n#\n";
    // StrEq compares the child's whole standard error rather than searching in it, so any extra
    // output before or after the report fails the test.
    EXPECT_DEATH(c.fail(), ::testing::StrEq(expected));
  }
}

TEST(FatalCheckTest, PassingChecksDoNotEvaluateTheirMessage) {
  int evaluated = 0;
  auto touch = [&evaluated] { return ++evaluated; };
  DUV_CHECK(evaluated == 0) << touch();
  DUV_CHECK_EQ(1, 1) << touch();
  DUV_CHECK_NE(1u, 2u) << touch();
  DUV_CHECK_LT(1, 2) << touch();
  // Equal operands cover the boundary that LE must accept.
  DUV_CHECK_LE(2, 2) << touch();
  DUV_CHECK_GT(3, 2) << touch();
  EXPECT_EQ(evaluated, 0);
}

}  // namespace
}  // namespace duv
