// Reading JSON texts nested past the bound of what is read from outside:
// - BM_Nested beside BM_Flat: our bounded parse (parseJson) of 100,000 and 1,000,000 levels
//   of `[` or `{"a":` (closed), and of a flat list of as many bytes (`[0,0,...]`, read
//   whole): the ratio is what the depth costs beside the size. The nested text is refused
//   at its 65th level, so its cost stays that of its first levels however deep it goes.
// - BM_Nested beside BM_Library: the same nested text through the library's own parse,
//   which takes any depth (it builds the whole value, without recursion, then frees it).
// All compare the thread's processor time ("cpu_ms"), which a loaded machine moves less
// than the clock.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "bench/common/bench_compare.h"
#include "bench/common/thread_stats.h"
#include "platform/foundation/json_util.h"
#include "tests/support/nested_json.h"

namespace {

using duvtest::Nesting;

// range(0): 0 lists, 1 objects; range(1): levels.
std::string Nested(benchmark::State& state) {
  const int levels = duvbench::Amount<int>(static_cast<int>(state.range(1)), 1000);
  return duvtest::nestedJson(levels, state.range(0) == 0 ? Nesting::Arrays : Nesting::Objects);
}

std::string Label(benchmark::State& state) {
  return std::to_string(state.range(1)) + (state.range(0) == 0 ? " lists" : " objects");
}

void BM_Nested(benchmark::State& state) {
  const std::string text = Nested(state);
  duvbench::TimedCpu(state, [&] {
    const auto value = platform::parseJson(text);
    if (value) state.SkipWithError("a text past the bound was read");
    benchmark::DoNotOptimize(value);
  });
  state.SetLabel(Label(state) + ", refused");
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Flat(benchmark::State& state) {
  const std::size_t size = Nested(state).size();
  std::string text = "[0";
  text.reserve(size + 2);
  while (text.size() + 1 < size) text += ",0";
  text += "]";
  duvbench::TimedCpu(state, [&] {
    const auto value = platform::parseJson(text);
    if (!value) state.SkipWithError("the flat list was refused");
    benchmark::DoNotOptimize(value);
  });
  state.SetLabel(Label(state) + " in bytes, read");
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Library(benchmark::State& state) {
  const std::string text = Nested(state);
  duvbench::TimedCpu(state, [&] {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) state.SkipWithError("the library refused the text");
    benchmark::DoNotOptimize(value);
  });
  state.SetLabel(Label(state) + ", read whole");
  state.counters["bytes"] = static_cast<double>(text.size());
}

void Depths(benchmark::internal::Benchmark* b) {
  for (const int kind : {0, 1}) {
    for (const int levels : {100'000, 1'000'000}) b->Args({kind, levels});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Nested)->Apply(Depths);
BENCHMARK(BM_Flat)->Apply(Depths);
BENCHMARK(BM_Library)->Apply(Depths);

DUV_BENCH_COMPARE("BM_Nested", "BM_Flat",
                  {"our bounded parse of a text nested that deep (/0 lists, /1 objects)",
                   "our bounded parse of a flat list of as many bytes"},
                  {"cpu_ms"});
DUV_BENCH_COMPARE("BM_Nested", "BM_Library",
                  {"our bounded parse of a text nested that deep (/0 lists, /1 objects)",
                   "the library's parse of the same text, which takes any depth, freed"},
                  {"cpu_ms"});

}  // namespace

DUV_BENCH_MAIN()
