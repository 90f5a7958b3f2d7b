// A suppressed statement and a written Info line, ours beside spdlog, both writing the
// same text to the same sink: standard error pointed at /dev/null for the run. Ours
// writes through the logger's own console path (stdio fwrite to standard error);
// spdlog through its stderr sink, flushed after each line as ours is unbuffered.
#include <benchmark/benchmark.h>

#include "bench/common/bench_compare.h"
#include <fcntl.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "engine/base/duv_logging.h"

namespace {

// Points standard error at /dev/null for one benchmark, then restores it.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

std::shared_ptr<spdlog::logger> MakeSpdlog(const char* pattern) {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_st>();
  auto logger = std::make_shared<spdlog::logger>("bench", sink);
  logger->set_pattern(pattern);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return logger;
}

void BM_Duv_Suppressed(benchmark::State& state) {
  duv::LogMessage::SetMinLogSeverity(duv::LS_INFO);
  int i = 0;
  for (auto _ : state) {
    DUV_LOG(LS_VERBOSE) << "suppressed line " << i;
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_Duv_Suppressed);

void BM_Spdlog_Suppressed(benchmark::State& state) {
  auto logger = MakeSpdlog("%v");
  int i = 0;
  for (auto _ : state) {
    logger->debug("suppressed line {}", i);
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_Spdlog_Suppressed);

void BM_Duv_InfoLine(benchmark::State& state) {
  QuietStderr quiet;
  duv::LogMessage::LogThreads(false);
  int i = 0;
  for (auto _ : state) {
    DUV_LOG(LS_INFO) << "TevomarUI:queryBoxConfigInfo(" << i << ")sett::call done";
    ++i;
  }
}
BENCHMARK(BM_Duv_InfoLine);

void BM_Spdlog_InfoLine(benchmark::State& state) {
  QuietStderr quiet;
  auto logger = MakeSpdlog("%v");
  int i = 0;
  for (auto _ : state) {
    logger->info("TevomarUI:queryBoxConfigInfo({})sett::call done", i);
    ++i;
  }
}
BENCHMARK(BM_Spdlog_InfoLine);

// With the wall-clock and thread stamp, as the box engine logs.
void BM_Duv_StampedInfoLine(benchmark::State& state) {
  QuietStderr quiet;
  duv::LogMessage::LogThreads(true);
  int i = 0;
  for (auto _ : state) {
    DUV_LOG(LS_INFO) << "TevomarUI:queryBoxConfigInfo(" << i << ")sett::call done";
    ++i;
  }
  duv::LogMessage::LogThreads(false);
}
BENCHMARK(BM_Duv_StampedInfoLine);

void BM_Spdlog_StampedInfoLine(benchmark::State& state) {
  QuietStderr quiet;
  auto logger = MakeSpdlog("[%H-%M-%S:%e,%t]%v");
  int i = 0;
  for (auto _ : state) {
    logger->info("TevomarUI:queryBoxConfigInfo({})sett::call done", i);
    ++i;
  }
}
BENCHMARK(BM_Spdlog_StampedInfoLine);

DUV_BENCH_COMPARE("BM_Duv_Suppressed", "BM_Spdlog_Suppressed",
                  {"a verbose DUV_LOG statement below the minimum severity, skipped",
                   "logger->debug below the logger's level, skipped"});
DUV_BENCH_COMPARE("BM_Duv_InfoLine", "BM_Spdlog_InfoLine",
                  {"an Info line formatted and written to standard error (/dev/null)",
                   "the same line formatted and written to its stderr sink (/dev/null), flushed"});
DUV_BENCH_COMPARE("BM_Duv_StampedInfoLine", "BM_Spdlog_StampedInfoLine",
                  {"the Info line with wall-clock and thread stamp, written to standard error",
                   "the same line with the pattern [%H-%M-%S:%e,%t], written and flushed"});

}  // namespace

DUV_BENCH_MAIN();
