// Lines per second into a log file: our rotating files (with and without the writer
// thread) beside spdlog's file loggers (asynchronous and synchronous), the same line
// into a file of the same temporary folder, in the same run.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/base/duv_fileutils.h"
#include "engine/base/duv_logfile.h"
#include "engine/base/duv_logging.h"

namespace {

// A fresh folder for one benchmark, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "duv_logbench_XXXXXX").string();
    path_ = mkdtemp(name.data()) ? name + "/" : std::string();
  }
  ~TempFolder() {
    if (path_.empty()) return;
    duv::FilePath folder;
    folder.SetFolder(path_);
    duv::Filesystem().RemoveFolderTree(folder);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void RunDuv(benchmark::State& state, bool async) {
  TempFolder folder;
  duv::LogFileManager::Configure(async, (folder.path() + "x").c_str(), nullptr, 0);
  int i = 0;
  for (auto _ : state) {
    duv::LogMessage(duv::LS_INFO, duv::LOG_ROTATE_HOURLY, "Brivane_", false).stream()
        << "TevomarUI:queryBoxConfigInfo(" << i++ << ")sett::call done";
  }
  // What the writer thread still holds is written by the release, outside the timing.
  duv::LogFileManager::Release();
  state.SetItemsProcessed(state.iterations());
}

void BM_Duv_AsyncFile(benchmark::State& state) { RunDuv(state, true); }
BENCHMARK(BM_Duv_AsyncFile);

void BM_Duv_SyncFile(benchmark::State& state) { RunDuv(state, false); }
BENCHMARK(BM_Duv_SyncFile);

void RunSpdlog(benchmark::State& state, bool async) {
  TempFolder folder;
  const std::string path = folder.path() + "spdlog.txt";
  std::shared_ptr<spdlog::logger> logger;
  if (async) {
    spdlog::init_thread_pool(8192, 1);
    logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench_async", path);
  } else {
    logger = spdlog::basic_logger_mt("bench_sync", path);
  }
  logger->set_pattern("%v");
  int i = 0;
  for (auto _ : state) {
    logger->info("TevomarUI:queryBoxConfigInfo({})sett::call done", i++);
  }
  logger->flush();
  spdlog::drop_all();
  if (async) spdlog::shutdown();
  state.SetItemsProcessed(state.iterations());
}

void BM_Spdlog_AsyncFile(benchmark::State& state) { RunSpdlog(state, true); }
BENCHMARK(BM_Spdlog_AsyncFile);

void BM_Spdlog_SyncFile(benchmark::State& state) { RunSpdlog(state, false); }
BENCHMARK(BM_Spdlog_SyncFile);

}  // namespace

int main(int argc, char** argv) {
  // Folder and thread messages of the engine stay out of the report.
  duv::LogSeams seams;
  seams.console = [](std::string_view) {};
  duv::SetLogSeams(seams);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
