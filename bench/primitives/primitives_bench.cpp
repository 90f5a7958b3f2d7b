// Node allocator against glibc malloc, and the engine lock against std::mutex, doing the
// same work: a block allocated and freed at once (sizes 16 to 256 bytes, in turn), a
// window of 32 live blocks freed in allocation order, and a lock taken and left, each
// on one thread and on four threads at once.
#include <benchmark/benchmark.h>

#include "bench/common/bench_compare.h"

#include <cstdlib>
#include <mutex>

#include "engine/base/duv_allocator.h"
#include "engine/base/duv_criticalsection.h"

namespace {

// Sizes typical of the I/O engine's small buffers.
constexpr size_t kSizes[] = {16, 40, 64, 120, 200, 256, 24, 96};
constexpr size_t kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

template <void* (*Alloc)(size_t), void (*Free)(void*)>
void AllocFreePairs(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    void* p = Alloc(kSizes[i++ % kSizeCount]);
    benchmark::DoNotOptimize(p);
    Free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

void* Malloc(size_t n) { return std::malloc(n); }
void Free(void* p) { std::free(p); }

void BM_NodeAllocFree(benchmark::State& state) { AllocFreePairs<duv::NodeAlloc, duv::NodeFree>(state); }
void BM_MallocFree(benchmark::State& state) { AllocFreePairs<Malloc, Free>(state); }
BENCHMARK(BM_NodeAllocFree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(4)->UseRealTime();

// 32 live blocks per thread, freed in allocation order (a queue of buffers).
template <void* (*Alloc)(size_t), void (*Free)(void*)>
void AllocFreeWindow(benchmark::State& state) {
  void* window[32] = {};
  size_t i = 0;
  for (auto _ : state) {
    void*& slot = window[i % 32];
    Free(slot);
    slot = Alloc(kSizes[i % kSizeCount]);
    benchmark::DoNotOptimize(slot);
    ++i;
  }
  for (void* p : window) Free(p);
  state.SetItemsProcessed(state.iterations());
}
void BM_NodeAllocWindow(benchmark::State& state) { AllocFreeWindow<duv::NodeAlloc, duv::NodeFree>(state); }
void BM_MallocWindow(benchmark::State& state) { AllocFreeWindow<Malloc, Free>(state); }
BENCHMARK(BM_NodeAllocWindow)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocWindow)->Threads(1)->Threads(4)->UseRealTime();

duv::CriticalSection g_section;
std::mutex g_mutex;

// Threads(1): uncontended; Threads(4): four threads on one lock.
void BM_CriticalSectionEnterLeave(benchmark::State& state) {
  for (auto _ : state) {
    duv::CritScope lock(&g_section);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_StdMutexLockUnlock(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(g_mutex);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CriticalSectionEnterLeave)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdMutexLockUnlock)->Threads(1)->Threads(4)->UseRealTime();

DUV_BENCH_COMPARE("BM_NodeAllocFree", "BM_MallocFree",
                  {"NodeAlloc then NodeFree of one block", "malloc then free of one block"});
DUV_BENCH_COMPARE("BM_NodeAllocWindow", "BM_MallocWindow",
                  {"NodeFree of the oldest of 32 blocks, NodeAlloc of a new one",
                   "free of the oldest of 32 blocks, malloc of a new one"});
DUV_BENCH_COMPARE("BM_CriticalSectionEnterLeave", "BM_StdMutexLockUnlock",
                  {"CriticalSection (recursive mutex) entered and left",
                   "std::mutex locked and unlocked"});

}  // namespace

DUV_BENCH_MAIN();
