#include "bench/common/bench_compare.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string_view>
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

// One run of a benchmark: its real time per iteration and its counters.
struct Result {
  double real_ns = 0;
  std::map<std::string, double> counters;
};

// Every repetition of a benchmark, in the order they ran.
using Runs = std::vector<Result>;

// The console report as usual, keeping each repetition's figures for the table (the
// aggregates are left to the console: the table takes its median and range itself).
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) errors.push_back(run.benchmark_name() + ": " + run.error_message);
      if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
      Result r;
      r.real_ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      for (const auto& [key, counter] : run.counters) r.counters[key] = counter.value;
      results[run.benchmark_name()].push_back(std::move(r));
    }
  }
  std::map<std::string, Runs> results;
  std::vector<std::string> errors;  // "name: message" of each run that failed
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

// The median of some figures and their range, so that a row shows how far the runs of a
// shared machine spread.
struct Spread {
  double median = 0, low = 0, high = 0;
  size_t runs = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.runs = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.low = values.front();
  s.high = values.back();
  return s;
}

std::string Format(const Spread& s, const std::string& counter) {
  if (s.runs < 2) return Format(s.median, counter);
  // A counter's unit once, after the median; times keep theirs, which may differ.
  const auto bound = [&](double v) {
    if (counter.empty()) return Format(v, counter);
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return std::string(text);
  };
  return Format(s.median, counter) + " [" + bound(s.low) + " - " + bound(s.high) + "]";
}

std::string FormatRatio(const Spread& s) {
  char text[64];
  if (s.runs < 2) {
    std::snprintf(text, sizeof text, "%.3f", s.median);
  } else {
    std::snprintf(text, sizeof text, "%.3f [%.3f - %.3f]", s.median, s.low, s.high);
  }
  return text;
}

}  // namespace

std::optional<PairRow> PairFigures(const std::vector<double>& ours, const std::vector<double>& peer) {
  if (ours.empty() || ours.size() != peer.size()) return std::nullopt;
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (peer[i] != 0) ratios.push_back(ours[i] / peer[i]);
  }
  PairRow row;
  const Spread a = SpreadOf(ours), b = SpreadOf(peer), r = SpreadOf(ratios);
  row.ours = {a.median, a.low, a.high};
  row.peer = {b.median, b.low, b.high};
  if (r.runs == ours.size()) {
    row.ratio = PairRow::Figure{r.median, r.low, r.high};
    row.spread_hides_difference = r.high - r.low > std::abs(r.median - 1);
  }
  row.runs = ours.size();
  return row;
}

bool SmokeRun() { return getenv("DUV_BENCH_SMOKE") != nullptr; }

bool SameArguments(const std::string& suffix, const std::string& other) {
  const auto arguments = [](const std::string& s) {
    std::string kept;
    size_t at = 0;
    while (at < s.size()) {
      size_t next = s.find('/', at + 1);
      if (next == std::string::npos) next = s.size();
      const std::string part = s.substr(at, next - at);
      if (!part.starts_with("/iterations:")) kept += part;
      at = next;
    }
    return kept;
  };
  return arguments(suffix) == arguments(other);
}

namespace {

// Prints the table; returns the pairs that found no runs of both sides.
std::vector<std::string> PrintTable(const CollectingReporter& reporter, const std::string& load_before) {
  std::vector<std::string> empty;
  if (Pairs().empty()) return empty;
  std::printf("\nours beside the peer, same run (load average before: %s, after: %s)\n",
              load_before.c_str(), LoadAverage().c_str());
  std::printf("with repetitions: the median, [the lowest - the highest] of the repetitions; the ratio is\n"
              "taken in each repetition, ours beside the peer's run of the same repetition\n");
  std::printf("%-72s %16s %16s %9s\n", "ours | peer", "ours", "peer", "ours/peer");
  for (const Pair& pair : Pairs()) {
    size_t rows = 0;
    for (const auto& [name, ours] : reporter.results) {
      if (name.compare(0, pair.ours.size(), pair.ours) != 0) continue;
      const std::string suffix = name.substr(pair.ours.size());
      if (!suffix.empty() && suffix[0] != '/') continue;
      const auto peer = std::find_if(reporter.results.begin(), reporter.results.end(), [&](const auto& entry) {
        const std::string& other = entry.first;
        return other.starts_with(pair.peer) && (other.size() == pair.peer.size() || other[pair.peer.size()] == '/') &&
               SameArguments(suffix, other.substr(pair.peer.size()));
      });
      if (peer == reporter.results.end()) continue;
      std::vector<double> a, b;
      for (const Result& r : ours) {
        double v = 0;
        if (Value(r, pair.figure, &v)) a.push_back(v);
      }
      for (const Result& r : peer->second) {
        double v = 0;
        if (Value(r, pair.figure, &v)) b.push_back(v);
      }
      // Repetitions that failed on one side only leave the sides unmatched: the first
      // ones of each are paired.
      const size_t n = std::min(a.size(), b.size());
      a.resize(n);
      b.resize(n);
      const auto row = PairFigures(a, b);
      if (!row) continue;
      const auto spread = [&](const PairRow::Figure& f) { return Spread{f.median, f.low, f.high, row->runs}; };
      const std::string label = name + " | " + pair.peer;
      const std::string ratio = row->ratio ? FormatRatio(spread(*row->ratio)) : "n/a";
      std::printf("%-72s %16s %16s %9s%s\n", label.c_str(), Format(spread(row->ours), pair.figure.counter).c_str(),
                  Format(spread(row->peer), pair.figure.counter).c_str(), ratio.c_str(),
                  pair.figure.lower_is_better ? "" : " (higher is better)");
      std::printf("    ours: %s\n    peer: %s\n", pair.sides.ours.c_str(), pair.sides.peer.c_str());
      if (row->spread_hides_difference)
        std::printf("    the ratio's range (%.3f) is wider than its distance from 1 (%.3f)\n",
                    row->ratio->high - row->ratio->low, std::abs(row->ratio->median - 1));
      ++rows;
    }
    if (rows == 0) empty.push_back(pair.ours + " | " + pair.peer + ": no runs of both sides");
  }
  return empty;
}

Rates MedianRates(const CollectingReporter& reporter) {
  Rates rates;
  for (const auto& [name, runs] : reporter.results) {
    for (const char* counter : {"items_per_second", "bytes_per_second"}) {
      std::vector<double> values;
      for (const Result& r : runs) {
        const auto it = r.counters.find(counter);
        if (it != r.counters.end()) values.push_back(it->second);
      }
      if (!values.empty()) rates[name] = SpreadOf(std::move(values)).median;
    }
  }
  return rates;
}

}  // namespace

int Compare(const std::string& ours, const std::string& peer, Sides sides, Figure figure) {
  Pairs().push_back({ours, peer, std::move(sides), std::move(figure)});
  return static_cast<int>(Pairs().size());
}

int Main(int argc, char** argv, const std::function<void(const Rates&)>& after) {
  // Unless told otherwise, three repetitions, both sides' runs interleaved at random, so
  // that each row shows its spread and both sides see the same moments of the machine.
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](std::string_view flag) {
    return std::any_of(args.begin() + 1, args.end(), [&](const char* a) { return std::string_view(a).starts_with(flag); });
  };
  static char repetitions[] = "--benchmark_repetitions=3";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions);
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving);
  const bool filtered = given("--benchmark_filter");
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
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
  std::vector<std::string> errors = reporter.errors;
  // Unfiltered, every pair must have found its rows: a pair that prints nothing has lost
  // its match (a renamed family, arguments that no longer agree).
  const std::vector<std::string> unmatched = PrintTable(reporter, load_before);
  if (!filtered) errors.insert(errors.end(), unmatched.begin(), unmatched.end());
  if (after) after(MedianRates(reporter));
  for (const std::string& error : errors) std::printf("! %s\n", error.c_str());
  benchmark::Shutdown();
  return errors.empty() ? 0 : 1;
}

}  // namespace duvbench
