/*
 * Checks thread sampling against real threads whose behaviour is arranged so that the counters
 * have known lower bounds. One test compares samples taken before and after a named thread sleeps
 * and spins, one tells a blocked thread from a busy one, and one samples a child process that has
 * ended. Busy phases are measured in the thread's own CPU time, so a loaded machine stretches them
 * but does not reduce the work.
 */
#include "tools/thread-sample/thread_sample.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/hang_deadline.h"
#include "tests/support/joined_threads.h"

namespace threadsample {
namespace {

using namespace std::chrono_literals;

// Measures the calling thread only, so it has to be called on the thread whose work is timed.
long long threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

TEST(ThreadSampleTest, CountsTheSleepsAndTheCpuTimeOfEachThreadByName) {
  std::mutex mutex;
  std::condition_variable cv;
  int stage = 0;  // 0 wait, 1 work, 2 worked, 3 end
  // Stage 3 satisfies both waits of the thread, so this releases it wherever it stands.
  duvtest::JoinedThreads threads([&] {
    std::lock_guard<std::mutex> lock(mutex);
    stage = 3;
    cv.notify_all();
  });
  threads.start([&] {
    pthread_setname_np(pthread_self(), "sampled");
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return stage >= 1; });
    lock.unlock();
    // Each sleep gives up the processor at least once, which accounts for the five voluntary
    // switches expected below.
    for (int i = 0; i < 5; ++i) std::this_thread::sleep_for(1ms);
    const long long start = threadCpuNs();
    while (threadCpuNs() - start < 20'000'000) {
    }
    lock.lock();
    stage = std::max(stage, 2);  // an end asked for meanwhile stands
    cv.notify_all();
    // Keeps the thread alive until the second sample is taken; a finished thread would be missing
    // from it.
    cv.wait(lock, [&] { return stage >= 3; });
  });
  int tid = 0;
  duvtest::pollUntil([&] { return (tid = NewThreadNamed("sampled", {})) != 0; });  // until it has named itself
  ASSERT_NE(tid, 0);
  // Taken while the stage is still 0, so all the sleeps and the whole spin fall between the two
  // samples.
  const auto before = SampleThreads();
  {
    std::unique_lock<std::mutex> lock(mutex);
    stage = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return stage == 2; });
  }
  const auto after = SampleThreads(::getpid());
  {
    std::lock_guard<std::mutex> lock(mutex);
    stage = 3;
    cv.notify_all();
  }
  threads.join();

  ASSERT_EQ(after.count(tid), 1u);
  EXPECT_EQ(after.at(tid).name, "sampled");
  // A lower bound only, since waiting on the condition variable adds switches of its own.
  EXPECT_GE(after.at(tid).voluntary - before.at(tid).voluntary, 5);
  EXPECT_GE(after.at(tid).cpu_ns - before.at(tid).cpu_ns, 20'000'000);
  EXPECT_GE(after.at(tid).involuntary, before.at(tid).involuntary);
}

// A thread busy before it blocks is found asleep only once it has blocked, whatever the
// machine's load; one that never sleeps is not.
TEST(ThreadSampleTest, AThreadIsFoundAsleepOnlyOnceItBlocks) {
  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<bool> blocking{false}, stop{false};
  bool end = false;
  std::atomic<int> tid{0};
  duvtest::JoinedThreads sleeping([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      end = true;
    }
    cv.notify_all();
  });
  sleeping.start([&] {
    tid = static_cast<int>(::gettid());
    const long long start = threadCpuNs();
    while (threadCpuNs() - start < 50'000'000) {
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Set just before the wait, so a thread reported asleep during its 50 ms of work would show
    // this still false.
    blocking = true;
    cv.wait(lock, [&] { return end; });
  });
  while (tid == 0) std::this_thread::yield();
  ASSERT_TRUE(WaitUntilAsleep(tid, duvtest::kHangDeadline));
  EXPECT_TRUE(blocking) << "found asleep while it was still busy";
  // Linux shows an interruptible sleep as S.
  EXPECT_EQ(SampleThreads().at(tid).state, 'S');
  {
    std::lock_guard<std::mutex> lock(mutex);
    end = true;
  }
  cv.notify_all();
  sleeping.join();

  std::atomic<int> spinnerTid{0};
  // A plain std::thread must be joined before it is destroyed, or the program terminates; hence no
  // ASSERT, which could return early, until the join.
  std::thread spinner([&] {
    spinnerTid = static_cast<int>(::gettid());
    while (!stop) {
    }
  });
  while (spinnerTid == 0) std::this_thread::yield();
  EXPECT_FALSE(WaitUntilAsleep(spinnerTid, 200ms));
  stop = true;
  spinner.join();
  EXPECT_FALSE(WaitUntilAsleep(spinnerTid, 200ms)) << "a thread that is gone";
}

TEST(ThreadSampleTest, AProcessThatIsGoneHasNoThreads) {
  const pid_t child = ::fork();
  // _exit leaves at once, without running the exit handlers the child inherited from the test
  // program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  // Until it is waited for, an ended child stays behind as a zombie under its pid, so the sample
  // must come after this.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(SampleThreads(child).empty());
}

}  // namespace
}  // namespace threadsample
