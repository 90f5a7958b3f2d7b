/*
 * Drives the log file manager with a clock, time zone and console that the test controls, then
 * compares the files it leaves with the expected names and text. A test configures the manager
 * through the fixture, moves now_, logs lines and reads the whole log folder back. The fixture
 * counts successful configurations, because each one needs its own release. Where lines pass
 * through the writer thread, messages posted to that thread fix the order of events instead of
 * sleeps.
 */
#include "engine/base/duv_logfile.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/duv_event.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_thread.h"
#include "tests/engine/base/thread_test_support.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/joined_threads.h"
#include "tests/support/scratch.h"

namespace duv {
namespace {

using testing::Blocker;

// Builds a time from calendar fields, with tm counting years from 1900 and months from 0, so May
// is 4. timegm() ignores TZ, so the result stays the same when a test changes the zone.
time_t Utc(int y, int mo, int d, int h, int mi, int s = 0) {
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

// Every file of a folder (not sub-folders) with its content.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  DirectoryIterator it;
  FilePath dir;
  dir.SetFolder(folder);
  // A folder that cannot be listed gives an empty map, the same as a folder without files.
  if (!it.Start(dir)) return files;
  do {
    if (it.IsFolder()) continue;
    // The name is appended directly, so the folder has to end in a slash.
    std::ifstream in(folder + it.Name(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[it.Name()] = ss.str();
  } while (it.Next());
  return files;
}

// A configured manager writing into a fresh folder, with the wall clock, the time
// zone (UTC) and standard error under the test's control.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = duvtest::makeScratchDir("duv_log");
    ASSERT_FALSE(made.empty());
    root_ = made + "/";
    // The value is copied because setenv() below may invalidate the pointer. If TZ was not set,
    // old_tz_ stays empty and TearDown() unsets it again.
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ; changing the environment alone need not affect local
    // time.
    tzset();
    LogSeams seams;
    seams.console = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(console_mutex_);
      console_.emplace_back(line);
    };
    SetLogSeams(std::move(seams));
    // The clock reads now_ at each call, so a test moves time by assigning to it. The field has no
    // lock: it must not change while other threads are logging.
    LogFileManager::SetClock([this] { return now_; });
    now_ = Utc(2016, 5, 3, 14, 27);
  }
  void TearDown() override {
    while (configured_-- > 0) LogFileManager::Release();
    // The clock and the console seam both refer to this fixture, so they are dropped before it is
    // destroyed, but only after the releases, which may still log or ask the time.
    LogFileManager::SetClock(nullptr);
    SetLogSeams({});
    LogMessage::SetMinLogSeverity(LS_INFO);
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    FilePath root;
    root.SetFolder(root_);
    Filesystem().RemoveFolderTree(root);
  }

  // Returns 1 when this call set the manager up and 0 when one was already there. Adding the
  // result to configured_ therefore counts exactly the releases still owed.
  int Configure(const char* sink_host = nullptr, uint16_t port = 0, bool async = false) {
    const int result =
        LogFileManager::Configure(async, (root_ + "app.bin").c_str(), sink_host, port);
    configured_ += result;
    std::lock_guard<std::mutex> lock(console_mutex_);
    console_.clear();  // "Creating folder: ..." of the log folder
    return result;
  }
  std::string LogFolder() const { return root_ + "log/"; }

  std::string root_;
  std::optional<std::string> old_tz_;
  // Lines on standard error; the writer thread logs too.
  std::vector<std::string> Console() {
    std::lock_guard<std::mutex> lock(console_mutex_);
    return console_;
  }

  std::mutex console_mutex_;
  std::vector<std::string> console_;
  time_t now_ = 0;
  // Releases that TearDown() still has to make. A test that releases the manager itself sets this
  // to 0, or it would be released twice.
  int configured_ = 0;
};

TEST_F(LogFileTest, HourlyFilesAreNamedByTheMinuteTheyOpened) {
  ASSERT_EQ(Configure(), 1);
  EXPECT_EQ(LogFileManager::LogFolder(), LogFolder());
  DUV_FLOG(LS_INFO) << "a";
  now_ = Utc(2016, 5, 3, 14, 59);
  DUV_FLOG(LS_WARNING) << "b";
  // The new file is named 15_03, the minute of its first line, and not the start of the hour.
  now_ = Utc(2016, 5, 3, 15, 3);
  DUV_FLOG(LS_INFO) << "c";
  // Comparing only the hour of the day would take this for the 15_03 file's period.
  now_ = Utc(2016, 5, 4, 15, 10);  // same hour, next day
  DUV_FLOG(LS_ERROR) << "d";

  const std::map<std::string, std::string> expected = {
      {"Brivane_2016_05_03_14_27.txt", "a\n*W*:b\n"},
      {"Brivane_2016_05_03_15_03.txt", "c\n"},
      {"Brivane_2016_05_04_15_10.txt", "*E*:d\n"},
  };
  EXPECT_EQ(FilesIn(LogFolder()), expected);
  EXPECT_THAT(Console(), ::testing::ElementsAre("a\n", "*W*:b\n", "c\n", "*E*:d\n"));
}

TEST_F(LogFileTest, EachRotationKindHasItsNameAndPeriod) {
  struct Case {
    int rotation;
    std::string prefix;
    time_t second_line_at;  // still in the first file's period
    time_t third_line_at;   // in the next period
    std::string first_name, next_name;
  };
  // The first line is always logged at 14:27 on 3 May, the second late in the same period and the
  // third in the next one. Without rotation even a line from 2031 goes to the same file. An empty
  // prefix is replaced by "log_".
  const std::vector<Case> cases = {
      {LOG_ROTATE_NEVER, "Brivane_", Utc(2016, 9, 1, 0, 0), Utc(2031, 1, 1, 0, 0),
       "Brivane_.txt", "Brivane_.txt"},
      {LOG_ROTATE_HOURLY, "H_", Utc(2016, 5, 3, 14, 59), Utc(2016, 5, 3, 15, 0),
       "H_2016_05_03_14_27.txt", "H_2016_05_03_15_00.txt"},
      {LOG_ROTATE_DAILY, "", Utc(2016, 5, 3, 23, 59), Utc(2016, 5, 4, 0, 0),
       "log_2016_05_03.txt", "log_2016_05_04.txt"},
      {LOG_ROTATE_MONTHLY, "M_", Utc(2016, 5, 31, 23, 0), Utc(2016, 6, 1, 0, 0),
       "M_2016_05.txt", "M_2016_06.txt"},
      {LOG_ROTATE_YEARLY, "Y_", Utc(2016, 12, 31, 0, 0), Utc(2017, 1, 1, 0, 0),
       "Y_2016.txt", "Y_2017.txt"},
  };
  ASSERT_EQ(Configure(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_name);
    now_ = Utc(2016, 5, 3, 14, 27);
    // The final false keeps the line off the console, which the last check of this test relies on.
    LogMessage(LS_INFO, c.rotation, c.prefix.c_str(), false).stream() << "1";
    now_ = c.second_line_at;
    LogMessage(LS_INFO, c.rotation, c.prefix.c_str(), false).stream() << "2";
    now_ = c.third_line_at;
    LogMessage(LS_INFO, c.rotation, c.prefix.c_str(), false).stream() << "3";

    const auto files = FilesIn(LogFolder());
    if (c.first_name == c.next_name) {
      EXPECT_EQ(files.at(c.first_name), "1\n2\n3\n");
    } else {
      EXPECT_EQ(files.at(c.first_name), "1\n2\n");
      EXPECT_EQ(files.at(c.next_name), "3\n");
    }
  }
  // One file for the kind that never rotates and two for each of the other four.
  EXPECT_EQ(FilesIn(LogFolder()).size(), 9u);
  EXPECT_TRUE(Console().empty());
}

// A file found current stays so only to the end of that local hour: the last second
// of an hour and the first of the next go to two files, and a clock stepped back into
// an earlier hour opens that hour's file rather than writing into the later one.
TEST_F(LogFileTest, HourEndsOnTheSecondAndAClockSteppedBackRolls) {
  ASSERT_EQ(Configure(), 1);
  const auto line = [](const char* text) {
    LogMessage(LS_INFO, LOG_ROTATE_HOURLY, "Brivane_", false).stream() << text;
  };
  now_ = Utc(2016, 5, 3, 14, 27);
  line("a");
  now_ = Utc(2016, 5, 3, 14, 59, 59);
  line("b");
  now_ = Utc(2016, 5, 3, 15, 0);
  line("c");
  // The clock is back in the hour of the first file, but a file is named by the minute it opens,
  // so "d" starts 14_40 and does not join 14_27. The next line, a minute later, stays in 14_40.
  now_ = Utc(2016, 5, 3, 14, 40);
  line("d");
  now_ = Utc(2016, 5, 3, 14, 41);
  line("e");

  const std::map<std::string, std::string> expected = {
      {"Brivane_2016_05_03_14_27.txt", "a\nb\n"},
      {"Brivane_2016_05_03_15_00.txt", "c\n"},
      {"Brivane_2016_05_03_14_40.txt", "d\ne\n"},
  };
  EXPECT_EQ(FilesIn(LogFolder()), expected);

  // Local hours of a zone half an hour off UTC end at half past in UTC.
  setenv("TZ", "XST-5:30", 1);
  // In a TZ text the sign is reversed: "-5:30" lies five and a half hours ahead of UTC, so 9:00
  // UTC is 14:30 local.
  tzset();
  const auto kolkata = [](const char* text) {
    LogMessage(LS_INFO, LOG_ROTATE_HOURLY, "K_", false).stream() << text;
  };
  now_ = Utc(2016, 5, 3, 9, 0);  // 14:30 local
  kolkata("f");
  now_ = Utc(2016, 5, 3, 9, 29, 59);
  kolkata("g");
  // Rounding UTC seconds up to a whole hour would place the end at 10:00 UTC and leave "h" in the
  // first file.
  now_ = Utc(2016, 5, 3, 9, 30);  // 15:00 local
  kolkata("h");
  const auto files = FilesIn(LogFolder());
  EXPECT_EQ(files.at("K_2016_05_03_14_30.txt"), "f\ng\n");
  EXPECT_EQ(files.at("K_2016_05_03_15_00.txt"), "h\n");
}

TEST_F(LogFileTest, UnknownRotationKindIsRefusedWithoutAFile) {
  ASSERT_EQ(Configure(), 1);
  // Logged twice so that a first refusal cannot leave something behind that lets the second line
  // through. Both lines still reach the console.
  for (int i = 0; i < 2; ++i) {
    LogMessage(LS_INFO, 7, "Odd_", true).stream() << "odd";
  }
  EXPECT_TRUE(FilesIn(LogFolder()).empty());
  EXPECT_EQ(Console().size(), 2u);
  EXPECT_EQ(LogFileName("Odd_", 7, DateTime::Now()), "");
}

TEST_F(LogFileTest, LogFilesAndTheirFolderAreTheUsersOnly) {
  // This mask would let 0755 and 0644 through, so the narrower permissions checked below come from
  // the manager.
  const duvtest::UmaskScope umask(022);
  ASSERT_EQ(Configure(), 1);
  LogMessage(LS_INFO, LOG_ROTATE_HOURLY, "Brivane_", false).stream() << "meeting details";
  EXPECT_EQ(duvtest::permissionsOf(LogFolder()), 0700);
  EXPECT_EQ(duvtest::permissionsOf(LogFolder() + "Brivane_2016_05_03_14_27.txt"), 0600);
}

TEST_F(LogFileTest, OpeningAFileKeepsAQuietenedConsoleQuiet) {
  ASSERT_EQ(Configure(), 1);
  LogMessage::SetMinLogSeverity(LS_WARNING);
  DUV_FLOG(LS_WARNING) << "first warning";  // opens the hourly file
  DUV_FLOG(LS_INFO) << "info line";
  DUV_LOG(LS_INFO) << "console info line";
  // Opening the file must leave the minimum as the test set it; otherwise the two info lines would
  // get through.
  EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_WARNING);
  const auto console = Console();
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("first warning"), std::string::npos);
  const auto files = FilesIn(LogFolder());
  ASSERT_EQ(files.size(), 1u);
  // The global minimum holds for files as well as for the console.
  EXPECT_EQ(files.begin()->second.find("info line"), std::string::npos);
}

TEST_F(LogFileTest, FilesTakeNothingBelowInfoNorMoveTheGlobalMinimum) {
  ASSERT_EQ(Configure(), 1);
  // With the minimum this low, the debug line is kept out by the files' own floor and not by the
  // global setting.
  LogMessage::SetMinLogSeverity(LS_DEBUG);
  LogMessage(LS_SENSITIVE, LOG_ROTATE_HOURLY, "Brivane_", false).stream() << "secret";
  LogMessage(LS_DEBUG, LOG_ROTATE_HOURLY, "Brivane_", false).stream() << "debug";
  EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_DEBUG);
  LogMessage(LS_INFO, LOG_ROTATE_HOURLY, "Brivane_", false).stream() << "info";

  const std::map<std::string, std::string> expected = {
      {"Brivane_2016_05_03_14_27.txt", "info\n"}};
  EXPECT_EQ(FilesIn(LogFolder()), expected);
}

TEST_F(LogFileTest, SecondConfigureKeepsTheFirstAndLastReleaseStopsFileWrites) {
  ASSERT_EQ(Configure(), 1);
  // The refused call returns 0 and adds no release, so the single Release() below ends the
  // manager.
  EXPECT_EQ(LogFileManager::Configure(false, "/elsewhere/x", nullptr, 0), 0);
  EXPECT_EQ(LogFileManager::LogFolder(), LogFolder());
  DUV_FLOG(LS_INFO) << "kept";

  LogFileManager::Release();
  configured_ = 0;
  EXPECT_EQ(LogFileManager::LogFolder(), "");
  // Without a manager the line still goes to the console, but to no file.
  DUV_FLOG(LS_INFO) << "after";

  const std::map<std::string, std::string> expected = {
      {"Brivane_2016_05_03_14_27.txt", "kept\n"}};
  EXPECT_EQ(FilesIn(LogFolder()), expected);
  EXPECT_THAT(Console(), ::testing::ElementsAre("kept\n", "after\n"));
}

TEST_F(LogFileTest, DeletesFilesOlderThanTheAgeAndNeverFolders) {
  ASSERT_EQ(Configure(), 1);
  now_ = Utc(2016, 5, 3, 14, 27);
  struct Case {
    std::string name;
    time_t age;
    bool kept;
  };
  // The limit is 172800 seconds, two days. A file of exactly that age stays, and one second more
  // deletes it.
  const std::vector<Case> cases = {
      {"exact.txt", 172800, true},
      {"older.txt", 172801, false},
      {"fresh.txt", 10, true},
      {"ancient.txt", 10000000, false},
  };
  for (const Case& c : cases) {
    const std::string path = LogFolder() + c.name;
    std::ofstream(path) << "0123456789";
    // utimes() takes the access time first and the modification time second; both are set to the
    // same age.
    const timeval times[2] = {{now_ - c.age, 0}, {now_ - c.age, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }
  // The folder is far older than the limit, so only its being a folder keeps it.
  ASSERT_EQ(mkdir((LogFolder() + "sub").c_str(), 0755), 0);
  const timeval old_times[2] = {{now_ - 900000, 0}, {now_ - 900000, 0}};
  ASSERT_EQ(utimes((LogFolder() + "sub").c_str(), old_times), 0);

  // Lowered so that the minimum cannot hold back the summary line checked below.
  LogMessage::SetMinLogSeverity(LS_DEBUG);
  LogFileManager::DeleteOldFiles(172800);

  const auto files = FilesIn(LogFolder());
  for (const Case& c : cases) EXPECT_EQ(files.count(c.name) == 1, c.kept) << c.name;
  struct stat st{};
  EXPECT_EQ(stat((LogFolder() + "sub").c_str(), &st), 0);
  // Four files of ten bytes make 40, and the two deleted ones make 20.
  EXPECT_THAT(Console(), ::testing::Contains(
                            "2 files was deleted. Total size = 40, Delete size = 20\n"));
}

// Threads log while the manager is configured and released over and over, written
// directly and through the writer thread in turn: every file holds whole lines only.
TEST_F(LogFileTest, LinesFromManyThreadsWhileTheManagerComesAndGoes) {
  // Declared before the threads that refer to it, so it outlives them.
  std::atomic<bool> stop{false};
  duvtest::JoinedThreads loggers([&] { stop = true; });
  for (int t = 0; t < 4; ++t) {
    loggers.start([t, &stop] {
      for (int i = 0; !stop.load(); ++i) {
        LogMessage(LS_INFO, LOG_ROTATE_HOURLY, "Brivane_", false).stream()
            << "thread " << t << " line " << i;
      }
    });
  }
  for (int round = 0; round < 40; ++round) {
    // Right after a release, a line that still holds the old manager makes a new
    // configuration find it and change nothing; it goes with that line's release.
    for (int tries = 0; Configure(nullptr, 0, round % 2 == 0) != 1; ++tries) {
      // Bounds the retries, so a manager that never goes away fails the test instead of hanging
      // it.
      ASSERT_LT(tries, 10000);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    LogFileManager::Release();
    configured_ = 0;
  }
  // Has to come before the join, since the loggers run until they see it. The files are read only
  // once no thread can write any more.
  stop = true;
  loggers.join();

  size_t lines = 0;
  for (const auto& [name, content] : FilesIn(LogFolder())) {
    std::istringstream in(content);
    for (std::string line; std::getline(in, line); ++lines) {
      int t = -1, i = -1;
      char tail = 0;
      // The %c matches only if something follows the second number. A whole line therefore gives
      // 2, two lines run together give 3, and one cut before its second number gives less than 2.
      ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d%c", &t, &i, &tail), 2) << line;
      EXPECT_TRUE(t >= 0 && t < 4 && i >= 0) << line;
    }
    EXPECT_TRUE(content.empty() || content.back() == '\n');
  }
  // Without this the test would also pass if nothing had been written.
  EXPECT_GT(lines, 0u);
}

// Posted behind other messages, it signals once the writer thread has worked through what was
// queued before it.
class ReachedMarker : public MessageHandler {
 public:
  void OnMessage(Message*) override { reached.Set(); }
  Event reached{true, false};
};

TEST_F(LogFileTest, AsynchronousFilesAreWrittenOnTheWriterThread) {
  ASSERT_EQ(Configure(nullptr, 0, true), 1);
  Thread* writer = LogFileManager::WriterThread();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->name(), "LogTime Thread");

  Blocker blocker;
  writer->Post(&blocker);
  // Waits until the writer is really held, so that it cannot write the next two lines before the
  // file is checked.
  ASSERT_EQ(blocker.entered.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
  DUV_FLOG(LS_INFO) << "one";
  DUV_FLOG(LS_WARNING) << "two";
  const std::string name = "Brivane_2016_05_03_14_27.txt";
  // The file already exists, or at() would throw, but it stays empty while the writer is held.
  EXPECT_EQ(FilesIn(LogFolder()).at(name), "");  // the logging thread wrote nothing

  ReachedMarker marker;
  // Queued while the writer is still held and after both lines, so its signal means that they have
  // been written.
  writer->Post(&marker);
  blocker.release.Set();
  ASSERT_EQ(marker.reached.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
  EXPECT_EQ(FilesIn(LogFolder()).at(name), "one\n*W*:two\n");

  // What is still pending when the manager goes is written as the files close.
  Blocker again;
  writer->Post(&again);
  ASSERT_EQ(again.entered.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
  DUV_FLOG(LS_INFO) << "last";
  // The writer is let go before Release(), which needs it to finish the pending line; the file is
  // read right after Release() returns.
  again.release.Set();
  LogFileManager::Release();
  configured_ = 0;
  EXPECT_EQ(FilesIn(LogFolder()).at(name), "one\n*W*:two\nlast\n");
}

TEST_F(LogFileTest, SinkGetsEveryFileWriteOnLoopback) {
  const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(receiver, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, so the kernel picks a free one, which getsockname() then reads
  // back in network byte order.
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  ASSERT_EQ(Configure("127.0.0.1", ntohs(addr.sin_port)), 1);
  DUV_FLOG(LS_INFO) << "over udp";

  pollfd pfd{receiver, POLLIN, 0};
  // Waits at most five seconds, so a datagram that never comes fails the test instead of blocking
  // recv().
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  char buf[256];
  const ssize_t got = recv(receiver, buf, sizeof(buf), 0);
  // A failed recv() returns -1, which is turned into an empty text rather than a huge length.
  EXPECT_EQ(std::string(buf, got > 0 ? static_cast<size_t>(got) : 0), "over udp\n");
  close(receiver);
}

}  // namespace
}  // namespace duv
