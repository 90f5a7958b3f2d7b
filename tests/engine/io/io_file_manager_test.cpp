/*
 * Records made-up traffic through the file manager and checks the files it leaves on disk: their
 * names, permissions, write thresholds, independence by session and direction, and rollover.
 * Recorded bytes pass through a queue and then wait as pending bytes, so a test calls WaitForQueue
 * before it looks at a size, and a size of 0 can simply mean that no threshold has been reached.
 * Age is measured on the fake wheel's clock, which moves only when a test changes it. The fixture
 * gives each test its own scratch directory.
 */
#include "engine/io/io_file_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/io/io_test_fakes.h"
#include "tests/support/scratch.h"

namespace duv {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = duvtest::makeScratchDir("duv-rec");
    ASSERT_FALSE(dir.empty());
    prefix = dir + "/rec";
  }
  void TearDown() override {
    // Stopping writes out what is still pending, so it must come before the directory is removed.
    files.Stop();
    fs::remove_all(dir);
  }
  void Record(IoEFileRecorder::Kind kind, uint32_t id, int bytes, unsigned char fill = 'r') {
    // This buffer is gone when the helper returns, so the manager has to copy the bytes before it
    // queues them.
    const std::vector<unsigned char> data(static_cast<size_t>(bytes), fill);
    if (kind == IoEFileRecorder::kSent) {
      files.RecordSent(id, data.data(), bytes);
    } else {
      files.RecordReceived(id, data.data(), bytes);
    }
  }
  int64_t SizeOf(const std::string& path) {
    // Without the wait the size could be read before the queued bytes were handled.
    EXPECT_TRUE(files.WaitForQueue());
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    // -1 tells a missing file from an empty one, which gives 0.
    return ec ? -1 : static_cast<int64_t>(n);
  }
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().string());
    // Directory iteration has no set order; sorting makes lists comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before files, which keeps using it until its own destruction.
  testing::FakeShared fake;
  IoEFileManager files{&fake};
  std::string dir;
  std::string prefix;
};

TEST_F(FileManagerTest, FileIsNamedByPrefixDateAndTime) {
  ASSERT_TRUE(files.StartRecord(IoEFileRecorder::kSent, 1, prefix.c_str()));
  const std::string path = files.CurrentPath(IoEFileRecorder::kSent, 1);
  // Fatal, because the loop below indexes the stamp by the shape's 19 characters. It also shows
  // that nothing follows the time, such as an extension.
  ASSERT_EQ(path.size(), prefix.size() + 19) << path;
  const std::string stamp = path.substr(prefix.size());
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
    } else {
      EXPECT_EQ(stamp[i], shape[i]) << stamp;
    }
  }
  EXPECT_EQ(Files(), std::vector<std::string>{path});
}

TEST_F(FileManagerTest, RecordingsAreTheUsersOnly) {
  // Under this umask a file created with the usual 0666 would end up as 0644, so 0600 can only
  // come from a mode the manager asks for.
  const duvtest::UmaskScope umask(022);
  ASSERT_TRUE(files.StartRecord(IoEFileRecorder::kReceived, 2, prefix.c_str()));
  EXPECT_EQ(duvtest::permissionsOf(files.CurrentPath(IoEFileRecorder::kReceived, 2)), 0600);
}

TEST_F(FileManagerTest, WritesOnlyPastThePendingBytesOrTheAgeThreshold) {
  ASSERT_TRUE(files.StartRecord(IoEFileRecorder::kSent, 1, prefix.c_str()));
  const std::string path = files.CurrentPath(IoEFileRecorder::kSent, 1);
  Record(IoEFileRecorder::kSent, 1, 1000);
  EXPECT_EQ(SizeOf(path), 0);

  // At 59,999 ms the 1000 bytes are still pending; the extra millisecond below brings the age to
  // 60,000 and they are written.
  fake.wheel.now += 59999;
  files.FlushAged();
  EXPECT_EQ(SizeOf(path), 0);  // exactly a minute old is not yet too old
  fake.wheel.now += 1;
  files.FlushAged();
  EXPECT_EQ(SizeOf(path), 1000);

  Record(IoEFileRecorder::kSent, 1, 65535);
  EXPECT_EQ(SizeOf(path), 1000);  // 65535 pending is not more than 65535
  // Brings the pending bytes to 65,536, one over the limit, and they are written together. The
  // count began again at 0 after the previous write, so those 1000 bytes play no part.
  Record(IoEFileRecorder::kSent, 1, 1);
  EXPECT_EQ(SizeOf(path), 1000 + 65536);

  Record(IoEFileRecorder::kSent, 1, 10);
  ASSERT_TRUE(files.WaitForQueue());
  // The last 10 bytes are far below the limit, so only the stop can write them. The size is read
  // straight afterwards, which requires StopRecord to finish the write before it returns.
  files.StopRecord(IoEFileRecorder::kSent, 1);
  EXPECT_EQ(fs::file_size(path), 1000u + 65536u + 10u);
}

TEST_F(FileManagerTest, SecondRecordingOfAKindFailsAndKeepsTheFirstFile) {
  ASSERT_TRUE(files.StartRecord(IoEFileRecorder::kSent, 1, prefix.c_str()));
  const std::string first = files.CurrentPath(IoEFileRecorder::kSent, 1);
  EXPECT_FALSE(files.StartRecord(IoEFileRecorder::kSent, 1, (dir + "/other").c_str()));
  EXPECT_EQ(files.CurrentPath(IoEFileRecorder::kSent, 1), first);
  // The one-recording limit applies to each direction of a session, so receiving can start while
  // sending is being recorded.
  EXPECT_TRUE(files.StartRecord(IoEFileRecorder::kReceived, 1, (dir + "/in").c_str()));
  EXPECT_FALSE(files.StartRecord(IoEFileRecorder::kSent, 2, ""));
  EXPECT_FALSE(files.StartRecord(IoEFileRecorder::kSent, 2, nullptr));
  EXPECT_FALSE(files.StartRecord(IoEFileRecorder::kSent, 2, "/nonexistent-dir/x"));
  // Only the two successful starts left a file; the refused ones created none.
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(FileManagerTest, StoppedDirectionIsNoLongerWrittenWhileTheOtherGoesOn) {
  ASSERT_TRUE(files.StartRecord(IoEFileRecorder::kSent, 1, (dir + "/out").c_str()));
  ASSERT_TRUE(files.StartRecord(IoEFileRecorder::kReceived, 1, (dir + "/in").c_str()));
  const std::string in = files.CurrentPath(IoEFileRecorder::kReceived, 1);
  const std::string out = files.CurrentPath(IoEFileRecorder::kSent, 1);
  // Too few bytes to be written by themselves, so the 100 found on disk below come from the stop.
  Record(IoEFileRecorder::kReceived, 1, 100);
  ASSERT_TRUE(files.WaitForQueue());
  files.StopRecord(IoEFileRecorder::kReceived, 1);
  EXPECT_EQ(fs::file_size(in), 100u);
  // 70,000 bytes exceed the pending limit, so a direction that was still being recorded would show
  // them in its file right away.
  Record(IoEFileRecorder::kReceived, 1, 70000);
  Record(IoEFileRecorder::kSent, 1, 70000);
  Record(IoEFileRecorder::kSent, 2, 70000);  // no recording for session 2
  EXPECT_EQ(SizeOf(out), 70000);
  EXPECT_EQ(SizeOf(in), 100);
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(FileManagerTest, RolloverStartsANewFileWithoutEmptyingTheOldOne) {
  ASSERT_TRUE(files.StartRecord(IoEFileRecorder::kSent, 1, prefix.c_str()));
  const std::string first = files.CurrentPath(IoEFileRecorder::kSent, 1);
  // Fifteen flushes of 70,000 bytes: the fifteenth passes 1,038,335 written bytes.
  for (int i = 0; i < 14; ++i) Record(IoEFileRecorder::kSent, 1, 70000);
  // 14 × 70,000 is 980,000, still under the rollover limit; the next record makes it 1,050,000.
  EXPECT_EQ(SizeOf(first), 14 * 70000);
  EXPECT_EQ(files.CurrentPath(IoEFileRecorder::kSent, 1), first);
  Record(IoEFileRecorder::kSent, 1, 70000, 'z');
  ASSERT_TRUE(files.WaitForQueue());
  const std::string second = files.CurrentPath(IoEFileRecorder::kSent, 1);
  ASSERT_FALSE(second.empty());
  // Names carry the time only to the second, and both files can start within the same one, so the
  // manager must find a different name instead of reopening the first file.
  EXPECT_NE(second, first);
  // The limit is checked after the write: the record that crosses it goes whole into the old file,
  // and the new one starts empty.
  EXPECT_EQ(fs::file_size(first), 15u * 70000u);
  EXPECT_EQ(fs::file_size(second), 0u);

  // Lands in the second file, while the first keeps its size.
  Record(IoEFileRecorder::kSent, 1, 5);
  ASSERT_TRUE(files.WaitForQueue());
  files.Stop();
  EXPECT_EQ(fs::file_size(first), 15u * 70000u);
  EXPECT_EQ(fs::file_size(second), 5u);
}

TEST_F(FileManagerTest, NothingIsRecordedBeforeTheEngineStarts) {
  class StoppedShared : public testing::FakeShared {
   public:
    bool IsInitialized() override { return false; }
  } stopped;
  IoEFileManager idle(&stopped);
  EXPECT_FALSE(idle.StartRecord(IoEFileRecorder::kSent, 1, prefix.c_str()));
  const unsigned char byte = 1;
  idle.RecordSent(1, &byte, 1);  // dropped, nothing queued
  // Returns false because an idle manager has no queue to wait for.
  EXPECT_FALSE(idle.WaitForQueue(100));
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace duv
