#include "engine/base/duv_asyncwritestream.h"

#include "engine/base/duv_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "tests/engine/base/thread_test_support.h"
#include "tests/support/hang_deadline.h"

namespace duv {

namespace {

// Records every Write call as one batch; can be told to fail.
class BatchRecordingStream : public StreamInterface {
 public:
  struct Log {
    std::vector<std::string> batches;
    bool closed = false;
    int flushes = 0;
    bool fail = false;
    std::function<void()> during_write;  // run once, inside the next batch's write
  };
  explicit BatchRecordingStream(Log* log) : log_(log) {}

  StreamState GetState() const override { return log_->closed ? SS_CLOSED : SS_OPEN; }
  StreamResult Read(void*, size_t, size_t*, int*) override { return SR_EOS; }
  StreamResult Write(const void* data, size_t len, size_t* written, int*) override {
    if (log_->fail) return SR_ERROR;
    log_->batches.emplace_back(static_cast<const char*>(data), len);
    if (log_->during_write) std::exchange(log_->during_write, nullptr)();
    if (written) *written = len;
    return SR_SUCCESS;
  }
  void Close() override { log_->closed = true; }
  bool Flush() override {
    ++log_->flushes;
    return true;
  }

 private:
  Log* log_;
};

class AsyncWriteStreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<AsyncWriteStream> Make() {
    return std::make_unique<AsyncWriteStream>(std::make_unique<BatchRecordingStream>(&log_), &queue_);
  }
  // Runs what the writer thread would run; returns how many wake-ups there were.
  int RunWriter() {
    int wakeups = 0;
    Message msg;
    while (queue_.Get(&msg, 0)) {
      queue_.Dispatch(&msg);
      ++wakeups;
    }
    return wakeups;
  }
  void Write(AsyncWriteStream& s, const std::string& text) {
    size_t written = 0;
    ASSERT_EQ(s.Write(text.data(), text.size(), &written, nullptr), SR_SUCCESS);
    ASSERT_EQ(written, text.size());
  }

  BatchRecordingStream::Log log_;
  MessageQueue queue_;
};

TEST_F(AsyncWriteStreamTest, WritesBeforeTheWriterRunsShareOneWakeUpAndOneBatch) {
  auto stream = Make();
  Write(*stream, "first ");
  Write(*stream, "second");
  EXPECT_TRUE(log_.batches.empty());
  EXPECT_EQ(queue_.size(), 1u);
  EXPECT_EQ(RunWriter(), 1);
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("first second"));

  Write(*stream, "third");
  EXPECT_EQ(RunWriter(), 1);
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("first second", "third"));
}

// A producer that appends while the writer writes a batch queues no wake-up of its
// own: the same wake-up takes those bytes as the next batch, after the first one.
TEST_F(AsyncWriteStreamTest, LinesArrivingDuringABatchFollowInTheSameWakeUp) {
  auto stream = Make();
  Write(*stream, "first");
  log_.during_write = [&] {
    Write(*stream, "second ");
    Write(*stream, "third");
    EXPECT_EQ(queue_.size(), 0u);
  };
  EXPECT_EQ(RunWriter(), 1);
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("first", "second third"));

  // Once the writer has found nothing left, the next line wakes it again.
  Write(*stream, "fourth");
  EXPECT_EQ(queue_.size(), 1u);
  EXPECT_EQ(RunWriter(), 1);
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("first", "second third", "fourth"));
}

TEST_F(AsyncWriteStreamTest, FlushCloseAndDestructionWritePendingBytesOnTheCaller) {
  auto stream = Make();
  Write(*stream, "a");
  EXPECT_TRUE(stream->Flush());
  EXPECT_EQ(log_.flushes, 1);
  Write(*stream, "b");
  stream->Close();
  EXPECT_TRUE(log_.closed);
  EXPECT_EQ(stream->GetState(), SS_CLOSED);
  EXPECT_EQ(queue_.size(), 0u);  // the close took its wake-up back
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("a", "b"));

  size_t written = 0;
  EXPECT_EQ(stream->Write("c", 1, &written, nullptr), SR_ERROR);
  EXPECT_FALSE(stream->Flush());
  EXPECT_EQ(queue_.size(), 0u);

  log_.closed = false;
  auto other = Make();
  Write(*other, "d");
  other.reset();
  EXPECT_EQ(queue_.size(), 0u);
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("a", "b", "d"));
}

TEST_F(AsyncWriteStreamTest, FailedBatchIsDroppedAndLaterWritesGoOn) {
  auto stream = Make();
  Write(*stream, "lost");
  log_.fail = true;
  RunWriter();
  log_.fail = false;
  Write(*stream, "kept");
  RunWriter();
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("kept"));
  EXPECT_FALSE(stream->SetPosition(0));
}


class CallbackMarker : public MessageHandler {
 public:
  explicit CallbackMarker(std::function<void()> run) : run_(std::move(run)) {}
  void OnMessage(Message*) override { run_(); }

 private:
  std::function<void()> run_;
};

// Another message queued on the writer while lines keep coming runs after one more
// batch, which holds every line appended before it was posted, and not after all the
// lines that follow; the next line queues a wake-up behind it.
TEST_F(AsyncWriteStreamTest, AMessageQueuedOnTheWriterRunsAfterTheLinesBeforeIt) {
  auto stream = Make();
  std::vector<std::string> seen;
  CallbackMarker marker([&] { seen = log_.batches; });
  Write(*stream, "a");
  log_.during_write = [&] {
    Write(*stream, "b");
    queue_.Post(&marker);
    Write(*stream, "c");
    EXPECT_EQ(queue_.size(), 1u);
  };
  EXPECT_EQ(RunWriter(), 2);
  EXPECT_THAT(seen, ::testing::ElementsAre("a", "bc"));

  Write(*stream, "d");
  EXPECT_EQ(queue_.size(), 1u);
  EXPECT_EQ(RunWriter(), 1);
  EXPECT_THAT(log_.batches, ::testing::ElementsAre("a", "bc", "d"));
}

// The writer thread has taken the stream's wake-up and not yet run it when the stream
// goes (a log file rolled or closed): the hook holds the writer there until the
// destructor has returned. The stream writes its lines itself and the writer drops
// the wake-up instead of running it on the freed stream.
TEST(AsyncWriteStreamThreadTest, DestroyedWhileTheWriterHoldsItsWakeUpTheStreamIsNotRunAfter) {
  for (const bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst ? "closed, then destroyed" : "destroyed");
    testing::TakenHold hold;
    Thread writer;
    writer.SetTakenHookForTesting(hold.Hook());
    ASSERT_TRUE(writer.Start());
    BatchRecordingStream::Log log;
    auto stream = std::make_unique<AsyncWriteStream>(std::make_unique<BatchRecordingStream>(&log), &writer);
    hold.watched = stream.get();
    size_t written = 0;
    ASSERT_EQ(stream->Write("line\n", 5, &written, nullptr), SR_SUCCESS);
    ASSERT_EQ(hold.taken.Wait(duvtest::kHangDeadlineMs), Event::kSignaled);
    if (closeFirst) stream->Close();
    stream.reset();
    hold.resume.Set();
    writer.Stop();
    EXPECT_THAT(log.batches, ::testing::ElementsAre("line\n"));
    EXPECT_EQ(log.closed, closeFirst);
  }
}

// A stream closed and destroyed by another thread while the writer thread writes and
// lingers in its run: the close waits for the run and every line arrives, in order.
TEST(AsyncWriteStreamThreadTest, ClosingWhileTheWriterRunsKeepsEveryLineInOrder) {
  Thread writer;
  writer.Start();
  for (int round = 0; round < 20; ++round) {
    BatchRecordingStream::Log log;
    auto stream =
        std::make_unique<AsyncWriteStream>(std::make_unique<BatchRecordingStream>(&log), &writer);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
      const std::string line = std::to_string(round) + ":" + std::to_string(i) + "\n";
      size_t written = 0;
      ASSERT_EQ(stream->Write(line.data(), line.size(), &written, nullptr), SR_SUCCESS);
      expected += line;
    }
    if (round % 2 == 0) stream->Close();
    stream.reset();
    std::string got;
    for (const std::string& batch : log.batches) got += batch;
    EXPECT_EQ(got, expected) << "round " << round;
    EXPECT_EQ(log.closed, round % 2 == 0);
  }
  writer.Stop();
}

}  // namespace
}  // namespace duv
