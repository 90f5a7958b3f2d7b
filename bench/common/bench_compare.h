// Every benchmark here measures our side and the field's side of the same work in one
// run. A pair names the two benchmark families; after the runs, each run of ours is
// matched with the peer's run of the same arguments, and one table gives both figures,
// their ratio and the load average the machine had (it is shared, so the figures move
// with it).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duvbench {

// What a pair compares: real time per iteration, or the value of a counter.
// `lower_is_better` says which way the ratio reads (ours / peer either way).
struct Figure {
  std::string counter;  // empty: real time per iteration
  bool lower_is_better = true;
};

// What each side of a pair does, printed under the pair's row.
struct Sides {
  std::string ours;
  std::string peer;
};

// A row of the table: each side's median and range over the repetitions, and the ratio
// taken within each repetition (ours in repetition i beside the peer's in repetition i).
struct PairRow {
  struct Figure {
    double median = 0, low = 0, high = 0;
  };
  Figure ours, peer;
  std::optional<Figure> ratio;  // absent when the peer's figure was 0 in some repetition
  size_t runs = 0;
  // The ratio's range is wider than its median's distance from 1: the repetitions spread
  // more than the difference the median shows.
  bool spread_hides_difference = false;
};

// The row for the figures of both sides, one per repetition in the order run; none when
// the sides are empty or differ in length.
std::optional<PairRow> PairFigures(const std::vector<double>& ours, const std::vector<double>& peer);

// Registers `ours` against `peer` (family names, without the arguments). Returns a
// value so that it can initialise a static.
int Compare(const std::string& ours, const std::string& peer, Sides sides, Figure figure = {});

// A smoke run (DUV_BENCH_SMOKE set, as in the test suite) checks that a program runs every
// row and prints its table, not what it measures: rows of a fixed amount of work do a
// token amount instead.
bool SmokeRun();
template <typename T>
T Amount(T full, T smoke) {
  return SmokeRun() ? smoke : full;
}

// Whether a run's name, past its family, names the same arguments as another's; the
// iteration count a row fixes is not an argument.
bool SameArguments(const std::string& suffix, const std::string& other);

// Each run's items or bytes per second (the median of its repetitions), by run name, for
// a program that prints ratios of its own after the table.
using Rates = std::map<std::string, double>;

// Runs the benchmarks of the command line with the console report, then prints the
// table of pairs and calls `after` with the rates. Standard error (where the engine's
// console lines go, and where the benchmarks' loggers write) is pointed at /dev/null for
// the runs unless DUV_BENCH_LOG is set, so both sides of a logging pair write every line.
// Returns the process's exit status: not 0 when a run reported an error.
int Main(int argc, char** argv, const std::function<void(const Rates&)>& after = {});

}  // namespace duvbench

#define DUV_BENCH_CONCAT2(a, b) a##b
#define DUV_BENCH_CONCAT(a, b) DUV_BENCH_CONCAT2(a, b)
#define DUV_BENCH_COMPARE(...) \
  static const int DUV_BENCH_CONCAT(duv_bench_pair_, __LINE__) = ::duvbench::Compare(__VA_ARGS__)
#define DUV_BENCH_MAIN() \
  int main(int argc, char** argv) { return ::duvbench::Main(argc, argv); }
