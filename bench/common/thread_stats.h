// What the kernel's scheduler counted for one thread of this process, for benchmarks that
// report a thread's processor time or its waits for a processor beside their timings.
#pragma once

#include <sys/types.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace duvbench {

struct SchedStat {
  int64_t ran_ns = -1;     // on a processor
  int64_t queued_ns = -1;  // runnable, waiting for a processor
  bool valid() const { return ran_ns >= 0 && queued_ns >= 0; }
};

// The thread's schedstat so far; invalid when it cannot be read.
SchedStat ThreadSchedStat(pid_t tid);

// The thread of this process named `name` (cut to the 15 characters the system keeps),
// giving a thread just started a second to name itself; -1 when there is none.
pid_t FindThread(const std::string& name);

// The processor time of the calling thread so far, in ms: what its work costs, however busy
// the machine is.
double ThreadCpuMs();

// Runs `work` once an iteration, and gives the thread's processor time an iteration as the
// counter "cpu_ms", which a loaded machine moves less than the time on the clock.
template <typename Work>
void TimedCpu(benchmark::State& state, Work&& work) {
  const double start = ThreadCpuMs();
  for (auto _ : state) work();
  state.counters["cpu_ms"] = (ThreadCpuMs() - start) / static_cast<double>(state.iterations());
}

}  // namespace duvbench
