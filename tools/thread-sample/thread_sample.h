#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace threadsample {

// What the scheduler counted for one thread of a process.
struct ThreadSample {
  std::string name;
  long long voluntary = 0;    // sleeps, each ended by a wake-up
  long long involuntary = 0;  // preemptions
  long long cpu_ns = 0;       // time on a CPU
  char state = '?';           // the scheduler's state letter: 'R' running or runnable, 'S' asleep, ...
};

// Every thread of process `pid` (0: this process), by thread id; empty when it is gone.
std::map<int, ThreadSample> SampleThreads(pid_t pid = 0);

// A thread of this process called `name` that is not among `before`; 0 when there is none.
int NewThreadNamed(const std::string& name, const std::map<int, ThreadSample>& before);

// Waits until thread `tid` of this process has gone to sleep: asleep ('S') in two samples in a
// row with no wake-up between them, however long it takes it to get there. False when it is
// not so within `timeout`, or the thread is gone.
bool WaitUntilAsleep(int tid, std::chrono::milliseconds timeout);

}  // namespace threadsample
