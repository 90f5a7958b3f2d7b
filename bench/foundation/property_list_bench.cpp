// Reading and writing property lists:
// - BM_Read beside BM_Libplist: a plain list (records of a meetings history, as the
//   application keeps them) read by our reader into values, and by libplist's reader (2.2)
//   into its tree, freed: the field's library on the same bytes, in the binary and the XML
//   form, made once outside the timing.
// - BM_StoreRead beside BM_Read: the same history read as a store reads its file, the read
//   and then the count of what the XML form would write back of it, within the bound the
//   file's size sets: the ratio is what that check adds to a store's read.
// - BM_StoreSaveLeavingOut beside BM_StoreSave: a store's save (writeStoredDictionary) of
//   250 members naming one megabyte text, of which 63 fill the 64 MiB a store writes and the
//   rest are left out, and the save of those 63 alone: the same file written into the same
//   folder, each save's processor time ("cpu_ms"; the flush to disk is waited for, not
//   counted). The ratio is what leaving members out costs beyond writing what is kept.
// - BM_Write beside BM_LibplistWrite: the same history written by our writer from our
//   values, and by libplist's writer from its tree of the same list (read from our bytes
//   outside the timing), each into a buffer of its own, freed; both forms.
// - BM_WriteLong beside BM_LibplistWriteLong: as much for lists of 10,000 and 160,000
//   distinct numbers (the longest list the application writes back); the items a second
//   at the two lengths show whether the cost a member grows with the list.
// - BM_Shaped beside BM_Plain: the lists made to cost a reader (nested past the depth,
//   naming one object from many places, a list of 160,000 members, overlapping texts, one
//   text or key named from so many places that it would hand on far more than the list's
//   size, records sharing a long key as the writer writes them), and
//   a plain list of as many bytes in the same form (distinct numbers), both by our reader:
//   the ratio is what the shape costs beyond its size. These compare the thread's processor
//   time ("cpu_ms"), which a loaded machine moves less than the clock.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench/common/bench_compare.h"
#include "bench/common/thread_stats.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/stored_dictionary.h"
#include "platform/foundation/xml_plist_writer.h"
#include "tests/support/crafted_plists.h"

namespace {

using platform::PlistFormat;
using platform::PlistValue;

PlistFormat FormatOf(benchmark::State& state) { return state.range(0) == 0 ? PlistFormat::Binary : PlistFormat::Xml; }

std::string History(PlistFormat format) {
  PlistValue::Array meetings;
  const int count = duvbench::Amount(20000, 200);
  for (int i = 0; i < count; ++i) {
    meetings.emplace_back(PlistValue::Dictionary{
        {"conferenceId", 86000000 + i},
        {"conferenceName", "周会 " + std::to_string(i)},
        {"startTime", "2026-12-17 09:00:00"},
        {"endTime", "2026-12-17 10:00:00"},
        {"pcode1", std::to_string(100000 + i)},
        {"isHost", i % 3 == 0},
    });
  }
  return platform::writePlist(PlistValue(PlistValue::Dictionary{{"confListHistory", meetings}}), format);
}

void BM_Read(benchmark::State& state) {
  const std::string bytes = History(FormatOf(state));
  for (auto _ : state) {
    auto value = platform::parsePlist(bytes);
    if (!value) state.SkipWithError("the list did not read");
    benchmark::DoNotOptimize(value);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_StoreRead(benchmark::State& state) {
  const std::string bytes = History(FormatOf(state));
  for (auto _ : state) {
    auto value = platform::parsePlist(bytes);
    if (!value || !platform::xmlPlistSize(*value, platform::mostStoredBytesWrittenBack(bytes.size()))) {
      state.SkipWithError("the list did not read within its bound");
    }
    benchmark::DoNotOptimize(value);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_Libplist(benchmark::State& state) {
  const std::string bytes = History(FormatOf(state));
  for (auto _ : state) {
    plist_t root = nullptr;
    if (FormatOf(state) == PlistFormat::Binary) {
      plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
      plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    }
    if (!root) state.SkipWithError("the list did not read");
    plist_free(root);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// libplist's tree of `bytes`, in `format`, freed with it.
struct LibplistTree {
  LibplistTree(const std::string& bytes, PlistFormat format) {
    if (format == PlistFormat::Binary) {
      plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
      plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    }
  }
  ~LibplistTree() { plist_free(root); }
  LibplistTree(const LibplistTree&) = delete;
  LibplistTree& operator=(const LibplistTree&) = delete;
  plist_t root = nullptr;
};

// libplist's writing of its tree in `format`; the bytes' length, 0 when nothing was written.
std::size_t LibplistWrite(plist_t root, PlistFormat format) {
  char* out = nullptr;
  uint32_t length = 0;
  if (format == PlistFormat::Binary) {
    plist_to_bin(root, &out, &length);
    plist_to_bin_free(out);
  } else {
    plist_to_xml(root, &out, &length);
    plist_to_xml_free(out);
  }
  return out ? length : 0;
}

PlistValue HistoryValue() {
  const auto value = platform::parsePlist(History(PlistFormat::Binary));
  return value ? *value : PlistValue();
}

void BM_Write(benchmark::State& state) {
  const PlistValue value = HistoryValue();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string written = platform::writePlist(value, FormatOf(state));
    if (written.empty()) state.SkipWithError("the list was not written");
    bytes = written.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_LibplistWrite(benchmark::State& state) {
  const LibplistTree tree(History(FormatOf(state)), FormatOf(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = LibplistWrite(tree.root, FormatOf(state));
    if (bytes == 0) state.SkipWithError("the list was not written");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

std::int64_t LongLength(benchmark::State& state) { return duvbench::Amount<std::int64_t>(state.range(1), 2000); }

PlistValue LongValue(std::int64_t length) {
  PlistValue::Array members;
  for (std::int64_t i = 0; i < length; ++i) members.emplace_back(i * 7919);
  return PlistValue(std::move(members));
}

void BM_WriteLong(benchmark::State& state) {
  const PlistValue value = LongValue(LongLength(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string written = platform::writePlist(value, FormatOf(state));
    if (written.empty()) state.SkipWithError("the list was not written");
    bytes = written.size();
  }
  state.SetItemsProcessed(state.iterations() * LongLength(state));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_LibplistWriteLong(benchmark::State& state) {
  const LibplistTree tree(platform::writePlist(LongValue(LongLength(state)), FormatOf(state)), FormatOf(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = LibplistWrite(tree.root, FormatOf(state));
    if (bytes == 0) state.SkipWithError("the list was not written");
  }
  state.SetItemsProcessed(state.iterations() * LongLength(state));
  state.counters["bytes"] = static_cast<double>(bytes);
}

struct Shape {
  const char* name;
  PlistFormat format;
  std::string (*make)();
};

std::string LongList() {
  PlistValue::Array members;
  for (std::int64_t i = 0; i < duvbench::Amount<std::int64_t>(160000, 2000); ++i) members.emplace_back(i * 7919);
  return platform::writePlist(PlistValue(members), PlistFormat::Binary);
}

// Records sharing one long key, as the writer writes them: the key once, named by each.
std::string SharedKeyRecords() {
  PlistValue::Array records;
  for (std::int64_t i = 0; i < duvbench::Amount<std::int64_t>(5000, 100); ++i) {
    records.emplace_back(PlistValue::Dictionary{{std::string(2000, 'k'), i}});
  }
  return platform::writePlist(PlistValue(records), PlistFormat::Binary);
}

const Shape kShapes[] = {
    {"nul key inside a text", PlistFormat::Binary, duvtest::binaryListWithANulKeyInsideAText},
    {"1 MiB of nested lists", PlistFormat::Binary, [] { return duvtest::nestedBinaryLists(149'796); }},
    {"a million nested lists", PlistFormat::Xml, [] { return duvtest::nestedXmlLists(1'000'000); }},
    {"three levels of 100 names", PlistFormat::Binary, [] { return duvtest::binaryListsNamingTheNextLevel(); }},
    {"8,192 names of one list", PlistFormat::Binary, [] { return duvtest::binaryListNamingOneListOften(8192); }},
    {"131,072 names of one list", PlistFormat::Binary, [] { return duvtest::binaryListNamingOneListOften(131072); }},
    {"overlapping texts", PlistFormat::Binary, duvtest::binaryListOfOverlappingTexts},
    {"160,000 members", PlistFormat::Binary, LongList},
    {"16,000 names of one 16,000-character text", PlistFormat::Binary,
     [] { return duvtest::binaryListNamingOneObjectOften(duvtest::NamedOften::Text, 16000, 16000); }},
    {"16,000 names of a dictionary keyed by it", PlistFormat::Binary,
     [] { return duvtest::binaryListNamingOneObjectOften(duvtest::NamedOften::DictionaryKeyedByTheText, 16000, 16000); }},
    {"5,000 records sharing a 2,000-character key", PlistFormat::Binary, SharedKeyRecords},
};

// Distinct numbers in a list of at least `size` bytes, in `format`.
std::string PlainOfSize(std::size_t size, PlistFormat format) {
  const std::size_t perMember = format == PlistFormat::Binary ? 10 : 24;
  PlistValue::Array members;
  for (std::size_t i = 0; i < size / perMember + 1; ++i) members.emplace_back(static_cast<std::int64_t>(1 << 20) + static_cast<std::int64_t>(i));
  return platform::writePlist(PlistValue(members), format);
}

void BM_Shaped(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const std::string bytes = shape.make();
  platform::PlistReadReport report;
  duvbench::TimedCpu(state, [&] { benchmark::DoNotOptimize(platform::parsePlist(bytes, &report)); });
  state.SetLabel(std::string(shape.name) + (report.error.empty() ? ", read" : ", refused: " + report.error));
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["values"] = static_cast<double>(report.valuesBuilt);
}

void BM_Plain(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const std::string bytes = PlainOfSize(shape.make().size(), shape.format);
  platform::PlistReadReport report;
  duvbench::TimedCpu(state, [&] { benchmark::DoNotOptimize(platform::parsePlist(bytes, &report)); });
  state.SetLabel(shape.name);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["values"] = static_cast<double>(report.valuesBuilt);
}

// Members naming one megabyte text, 63 of which fill what a store writes (a smoke run's 70
// leave 7 out).
PlistValue::Dictionary NamingOneMegabyte(int members) {
  const PlistValue text(std::string(1u << 20, 't'));
  PlistValue::Dictionary named;
  for (int i = 100; i < 100 + members; ++i) named.emplace("call" + std::to_string(i), text);
  return named;
}

void StoreSave(benchmark::State& state, const PlistValue::Dictionary& members) {
  // A folder of the run's own under TMPDIR, removed at the end.
  std::string folder = (std::filesystem::temp_directory_path() / "property-list-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    state.SkipWithError("no folder for the store");
    return;
  }
  const std::string path = folder + "/settings.plist";
  std::vector<std::string> leftOut;
  // The keys left out are named at every save: on nothing.
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nothing >= 0) {
    ::dup2(nothing, STDERR_FILENO);
    ::close(nothing);
  }
  duvbench::TimedCpu(state, [&] {
    leftOut.clear();
    if (!platform::writeStoredDictionary(path, members, "bench", 0600, nullptr, &leftOut)) {
      state.SkipWithError("the store was not written");
    }
  });
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  state.counters["left_out"] = static_cast<double>(leftOut.size());
}

void BM_StoreSaveLeavingOut(benchmark::State& state) { StoreSave(state, NamingOneMegabyte(duvbench::Amount(250, 70))); }

void BM_StoreSave(benchmark::State& state) { StoreSave(state, NamingOneMegabyte(63)); }

void Formats(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond); }
void Shapes(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < std::size(kShapes); ++i) b->Arg(static_cast<int>(i));
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Read)->Apply(Formats);
BENCHMARK(BM_StoreRead)->Apply(Formats);
BENCHMARK(BM_Libplist)->Apply(Formats);
void LongLists(benchmark::internal::Benchmark* b) {
  for (const int format : {0, 1}) {
    for (const int length : {10'000, 160'000}) b->Args({format, length});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Write)->Apply(Formats);
BENCHMARK(BM_LibplistWrite)->Apply(Formats);
BENCHMARK(BM_WriteLong)->Apply(LongLists);
BENCHMARK(BM_LibplistWriteLong)->Apply(LongLists);
BENCHMARK(BM_Shaped)->Apply(Shapes);
BENCHMARK(BM_Plain)->Apply(Shapes);
BENCHMARK(BM_StoreSaveLeavingOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond);

DUV_BENCH_COMPARE("BM_Read", "BM_Libplist",
                  {"our reader of a meetings history (/0 binary, /1 XML) into values",
                   "libplist 2.2's reader of the same bytes into its tree, freed"});
DUV_BENCH_COMPARE("BM_StoreRead", "BM_Read",
                  {"a store's read of a meetings history (/0 binary, /1 XML): the read and the count of its XML within the bound",
                   "our reader of the same bytes alone"});
DUV_BENCH_COMPARE("BM_Write", "BM_LibplistWrite",
                  {"our writer of a meetings history (/0 binary, /1 XML) from values",
                   "libplist 2.2's writer of the same list from its tree, freed"});
DUV_BENCH_COMPARE("BM_WriteLong", "BM_LibplistWriteLong",
                  {"our writer of a list of distinct numbers (/0 binary, /1 XML; 10,000 or 160,000)",
                   "libplist 2.2's writer of the same list from its tree, freed"});
DUV_BENCH_COMPARE("BM_StoreSaveLeavingOut", "BM_StoreSave",
                  {"a store's save of 250 members naming one megabyte text (70 in a smoke run), those past 63 left out",
                   "the save of the 63 written, alone"},
                  {"cpu_ms"});
DUV_BENCH_COMPARE("BM_Shaped", "BM_Plain",
                  {"our reader of a list made to cost it", "our reader of a plain list of as many bytes in the same form"},
                  {"cpu_ms"});

}  // namespace

DUV_BENCH_MAIN()
