// Lines per second into a log file, ours beside spdlog's file loggers, the same
// 54-byte line ("...(<8 digits>)...\n") into a file of the same temporary folder.
//
// Each iteration writes 10,000 lines and ends only when the file holds all of them
// (its size is polled), so an asynchronous logger is timed to the end of its writes,
// not only while its producer appends. The counters split an iteration into the
// producer's appends (produce_ms) and the wait for the rest to reach the file after
// them (drain_ms). Pairs:
// - asynchronous: our writer thread ("LogTime Thread") beside spdlog's async logger
//   with one worker thread (its file is buffered; a flush follows each iteration's
//   lines, while ours writes each batch it takes to the kernel at once);
// - synchronous: our file is unbuffered at the stdio level (each line is one write
//   to the kernel), so it is paired with spdlog flushing each line; spdlog's buffered
//   file (one write per stdio buffer) is printed as well, unpaired.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_compare.h"
#include "engine/base/duv_fileutils.h"
#include "engine/base/duv_logfile.h"
#include "engine/base/duv_logging.h"

namespace {

constexpr int kLinesPerIteration = 10000;
constexpr std::uintmax_t kLineBytes = 54;  // the text below with its 8 digits and newline
constexpr int kFirstNumber = 10000000;      // so that every number has 8 digits

// A fresh folder for one benchmark, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "duv_logbench_XXXXXX").string();
    path_ = mkdtemp(name.data()) ? name + "/" : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The bytes of the files under `folder` (all of them, in case an hourly file rolls).
// Polling stats the files found by the last listing, one system call each; the folder
// is listed again every 64th poll and whenever no file is known, so a new file is
// found without paying a listing per poll (which would blur the time to the end of
// the writes on both sides).
class FileWatch {
 public:
  explicit FileWatch(std::string folder) : folder_(std::move(folder)) {}
  std::uintmax_t Size() {
    List();
    return Known();
  }
  // Waits until the files hold `bytes`; false after 30 s.
  bool WaitFor(std::uintmax_t bytes) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (unsigned poll = 0;; ++poll) {
      if (files_.empty() || poll % 64 == 63) List();
      if (Known() >= bytes) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

 private:
  void List() {
    files_.clear();
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ec)) {
      if (entry.is_regular_file(ec)) files_.push_back(entry.path().string());
    }
  }
  std::uintmax_t Known() const {
    std::uintmax_t total = 0;
    for (const std::string& path : files_) {
      struct stat st{};
      if (::stat(path.c_str(), &st) == 0) total += static_cast<std::uintmax_t>(st.st_size);
    }
    return total;
  }

  std::string folder_;
  std::vector<std::string> files_;
};

template <typename WriteLine>
void RunLines(benchmark::State& state, const std::string& folder, WriteLine write_line) {
  FileWatch watch(folder);
  int number = kFirstNumber;
  std::uintmax_t expected = 0;
  double produce_s = 0, drain_s = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLinesPerIteration; ++i) write_line(number++);
    const auto produced = std::chrono::steady_clock::now();
    expected += kLinesPerIteration * kLineBytes;
    if (!watch.WaitFor(expected)) return state.SkipWithError("lines did not reach the file");
    produce_s += std::chrono::duration<double>(produced - start).count();
    drain_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - produced).count();
  }
  state.counters["produce_ms"] = produce_s * 1e3 / static_cast<double>(state.iterations());
  state.counters["drain_ms"] = drain_s * 1e3 / static_cast<double>(state.iterations());
  if (watch.Size() != expected) state.SkipWithError("the file does not hold exactly the lines written");
  state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}

void RunDuv(benchmark::State& state, bool async) {
  TempFolder folder;
  duv::LogMessage::LogThreads(false);
  duv::LogFileManager::Configure(async, (folder.path() + "x").c_str(), nullptr, 0);
  RunLines(state, folder.path(), [](int number) {
    duv::LogMessage(duv::LS_INFO, duv::LOG_ROTATE_HOURLY, "Brivane_", false).stream()
        << "TevomarUI:queryBoxConfigInfo(" << number << ")sett::call done";
  });
  duv::LogFileManager::Release();
}

// The asynchronous pair is timed to the end of the writes, which depends on when each
// side's writer thread gets a CPU: on a shared machine one sample per side swings with
// the load of that moment, so the pair reports the median of five (run with
// --benchmark_enable_random_interleaving=true to spread both sides over the same time).
void BM_Duv_AsyncFile(benchmark::State& state) { RunDuv(state, true); }
BENCHMARK(BM_Duv_AsyncFile)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Duv_SyncFile(benchmark::State& state) { RunDuv(state, false); }
BENCHMARK(BM_Duv_SyncFile)->UseRealTime()->Unit(benchmark::kMillisecond);

enum class SpdlogMode { kAsync, kSyncFlushEachLine, kSyncBuffered };

void RunSpdlog(benchmark::State& state, SpdlogMode mode) {
  TempFolder folder;
  const std::string path = folder.path() + "spdlog.txt";
  std::shared_ptr<spdlog::logger> logger;
  if (mode == SpdlogMode::kAsync) {
    spdlog::init_thread_pool(8192, 1);
    logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench_async", path);
  } else {
    logger = spdlog::basic_logger_mt("bench_sync", path);
  }
  logger->set_pattern("%v");
  if (mode == SpdlogMode::kSyncFlushEachLine) logger->flush_on(spdlog::level::info);
  RunLines(state, folder.path(), [&](int number) {
    logger->info("TevomarUI:queryBoxConfigInfo({})sett::call done", number);
    // spdlog's file reaches the kernel only when its stdio buffer fills; the last
    // partial buffer of an iteration is pushed out (by the worker thread, after the
    // lines, for the async logger) so the size check can end.
    if (mode != SpdlogMode::kSyncFlushEachLine && (number - kFirstNumber + 1) % kLinesPerIteration == 0) {
      logger->flush();
    }
  });
  spdlog::drop_all();
  if (mode == SpdlogMode::kAsync) spdlog::shutdown();
}

void BM_Spdlog_AsyncFile(benchmark::State& state) { RunSpdlog(state, SpdlogMode::kAsync); }
BENCHMARK(BM_Spdlog_AsyncFile)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Spdlog_SyncFileFlushEachLine(benchmark::State& state) {
  RunSpdlog(state, SpdlogMode::kSyncFlushEachLine);
}
BENCHMARK(BM_Spdlog_SyncFileFlushEachLine)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Spdlog_SyncFileBuffered(benchmark::State& state) { RunSpdlog(state, SpdlogMode::kSyncBuffered); }
BENCHMARK(BM_Spdlog_SyncFileBuffered)->UseRealTime()->Unit(benchmark::kMillisecond);

DUV_BENCH_COMPARE("BM_Duv_AsyncFile", "BM_Spdlog_AsyncFile",
                  {"10,000 lines into an hourly log file through the writer thread, to the last byte",
                   "10,000 lines into a file through the async logger (one worker), flushed, to the last byte"});
DUV_BENCH_COMPARE("BM_Duv_SyncFile", "BM_Spdlog_SyncFileFlushEachLine",
                  {"10,000 lines into an unbuffered log file, one write per line",
                   "10,000 lines into a file logger flushed after each line"});

}  // namespace

DUV_BENCH_MAIN();
