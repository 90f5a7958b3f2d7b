#include "bench/common/bench_compare.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

namespace duvbench {
namespace {

struct Pair {
  std::string ours;
  std::string peer;
  Sides sides;
  Figure figure;
};

std::vector<Pair>& Pairs() {
  static std::vector<Pair> pairs;
  return pairs;
}

struct Result {
  double real_ns = 0;
  std::map<std::string, double> counters;
};

// The console report as usual, keeping each run's figures for the table.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the run; without, the run itself.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Aggregate) name.resize(name.size() - std::string("_median").size());
      Result& r = results[name];
      r.real_ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      for (const auto& [key, counter] : run.counters) r.counters[key] = counter.value;
    }
  }
  std::map<std::string, Result> results;
};

std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

std::string Format(double value, const std::string& counter) {
  char text[64];
  if (!counter.empty()) {
    std::snprintf(text, sizeof text, "%.4g %s", value, counter.c_str());
  } else if (value >= 1e9) {
    std::snprintf(text, sizeof text, "%.3f s", value / 1e9);
  } else if (value >= 1e6) {
    std::snprintf(text, sizeof text, "%.3f ms", value / 1e6);
  } else if (value >= 1e3) {
    std::snprintf(text, sizeof text, "%.3f us", value / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", value);
  }
  return text;
}

bool Value(const Result& r, const Figure& f, double* out) {
  if (f.counter.empty()) {
    *out = r.real_ns;
    return true;
  }
  const auto it = r.counters.find(f.counter);
  if (it == r.counters.end()) return false;
  *out = it->second;
  return true;
}

void PrintTable(const CollectingReporter& reporter, const std::string& load_before) {
  if (Pairs().empty()) return;
  std::printf("\nours beside the peer, same run (load average before: %s, after: %s)\n",
              load_before.c_str(), LoadAverage().c_str());
  std::printf("%-72s %16s %16s %9s\n", "ours | peer", "ours", "peer", "ours/peer");
  for (const Pair& pair : Pairs()) {
    for (const auto& [name, ours] : reporter.results) {
      if (name.compare(0, pair.ours.size(), pair.ours) != 0) continue;
      const std::string suffix = name.substr(pair.ours.size());
      if (!suffix.empty() && suffix[0] != '/') continue;
      const auto peer = reporter.results.find(pair.peer + suffix);
      if (peer == reporter.results.end()) continue;
      double a = 0, b = 0;
      if (!Value(ours, pair.figure, &a) || !Value(peer->second, pair.figure, &b)) continue;
      const std::string label = name + " | " + pair.peer;
      char ratio[32] = "n/a";
      if (b != 0) std::snprintf(ratio, sizeof ratio, "%.3f", a / b);
      std::printf("%-72s %16s %16s %9s%s\n", label.c_str(), Format(a, pair.figure.counter).c_str(),
                  Format(b, pair.figure.counter).c_str(), ratio,
                  pair.figure.lower_is_better ? "" : " (higher is better)");
      std::printf("    ours: %s\n    peer: %s\n", pair.sides.ours.c_str(), pair.sides.peer.c_str());
    }
  }
}

}  // namespace

int Compare(const std::string& ours, const std::string& peer, Sides sides, Figure figure) {
  Pairs().push_back({ours, peer, std::move(sides), std::move(figure)});
  return static_cast<int>(Pairs().size());
}

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The engine's thread and link messages would bury the report. They are still
  // written, to /dev/null, so a side that logs pays for its writes.
  int saved_stderr = -1;
  if (!getenv("DUV_BENCH_LOG")) {
    std::fflush(stderr);
    saved_stderr = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      dup2(null_fd, STDERR_FILENO);
      close(null_fd);
    }
  }
  const std::string load_before = LoadAverage();
  CollectingReporter reporter;
  reporter.SetErrorStream(&std::cout);  // the machine's description, beside the report
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (saved_stderr >= 0) {
    std::fflush(stderr);
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
  }
  PrintTable(reporter, load_before);
  benchmark::Shutdown();
  return 0;
}

}  // namespace duvbench
