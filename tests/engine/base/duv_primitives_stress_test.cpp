// Many threads over the allocator, a shared lock and shared reference counts;
// meant to run clean under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/base/duv_allocator.h"
#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_refcount.h"

namespace duv {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 5000;

// Adds one to the caller's counter when destroyed; the counter must outlive the object.
class Counted : public RefInstance {
 public:
  explicit Counted(Atomic32* deletes) : deletes_(deletes) {}
  ~Counted() override { ++*deletes_; }

 private:
  Atomic32* deletes_;
};

TEST(PrimitivesStressTest, AllocatorLocksAndRefCountsHoldAcrossThreads) {
  CriticalSection cs;
  long guarded = 0;
  Atomic32 deletes(0);
  auto* shared = new RefCountImpl<Counted>(&deletes);
  // Held until the threads have joined. Without it, one thread's Release could bring the count to
  // zero and delete the object while others still use it.
  shared->AddRef();  // the test's own reference
  std::vector<std::thread> threads;
  // One slot per thread, so the threads write to it without a lock.
  std::vector<int> corrupt(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      std::vector<std::pair<unsigned char*, size_t>> live;
      for (int i = 0; i < kRounds; ++i) {
        const size_t n = rng() % 400;
        auto* p = static_cast<unsigned char*>(NodeAlloc(n));
        // Thread 0 fills with 1, thread 3 with 4, so a block handed to two threads at once shows a
        // foreign byte when it is checked.
        std::memset(p, t + 1, n);
        live.emplace_back(p, n);
        if (live.size() > 16 || (rng() & 1)) {
          auto [q, m] = live.front();
          live.erase(live.begin());
          for (size_t j = 0; j < m; ++j) corrupt[t] += q[j] != t + 1;
          NodeFree(q);
        }
        {
          CritScope outer(&cs);
          // Taking the lock again on the same thread must not block.
          CritScope inner(&cs);
          ++guarded;
        }
        shared->AddRef();
        shared->Release();
      }
      for (auto [q, m] : live) NodeFree(q);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(corrupt[t], 0) << "thread " << t;
  // 4 threads of 5000 rounds give 20000; a lost increment would leave less.
  EXPECT_EQ(guarded, static_cast<long>(kThreads) * kRounds);
  EXPECT_EQ(deletes.Value(), 0);
  EXPECT_EQ(shared->Release(), 0);
  EXPECT_EQ(deletes.Value(), 1);
}

}  // namespace
}  // namespace duv
