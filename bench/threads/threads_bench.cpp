// Post -> dispatch throughput and the synchronous round trip of duv::Thread,
// beside asio's io_context::post on one worker thread: both sides take 20,000 posted
// items (from one or four producer threads) on one consumer thread that counts them,
// and both make one call that waits for the other thread to run it.
#include <benchmark/benchmark.h>

#include "bench/common/bench_compare.h"

#include <asio.hpp>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "engine/base/duv_thread.h"

namespace {

constexpr int kBatch = 20000;

// The acquire load pairs with the release increments of the consumer. The counters are never
// reset, so target is a running total over all iterations, not the size of one batch.
void WaitFor(const std::atomic<int>& counter, int target) {
  while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// Runs `post` kBatch times, split over `producers` threads.
template <class PostFn>
void Produce(int producers, PostFn post) {
  // The threads hold post and producers by reference, which is sound because they are joined
  // before this function returns. With several producers the same post object is called
  // concurrently.
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&] {
      // Integer division gives each producer an equal share: 4 producers post 5,000 each. A count
      // that does not divide kBatch drops the remainder, so 3 would post 6,666 each, 19,998 in
      // all.
      for (int i = 0; i < kBatch / producers; ++i) post();
    });
  }
  for (auto& t : threads) t.join();
}

class Counter : public duv::MessageHandler {
 public:
  void OnMessage(duv::Message*) override { count.fetch_add(1, std::memory_order_release); }
  std::atomic<int> count{0};
};

void BM_DuvThreadPostDispatch(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  duv::Thread consumer;
  consumer.Start();
  Counter handler;
  int expected = 0;
  for (auto _ : state) {
    // Rounds the same way as Produce, or WaitFor would wait for posts that never come. After two
    // iterations with 4 producers it is 40,000.
    expected += kBatch / producers * producers;
    Produce(producers, [&] { consumer.Post(&handler, 1); });
    WaitFor(handler.count, expected);
  }
  // The handler is declared after the consumer and so destroyed before it; the thread is stopped
  // while the handler still exists.
  consumer.Stop();
  state.SetItemsProcessed(expected);
}

void BM_AsioPostDispatch(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  asio::io_context io;
  // Keeps run() from returning while the queue is empty, before the first post and between
  // batches.
  auto guard = asio::make_work_guard(io);
  std::thread consumer([&] { io.run(); });
  std::atomic<int> count{0};
  int expected = 0;
  for (auto _ : state) {
    expected += kBatch / producers * producers;
    Produce(producers, [&] { asio::post(io, [&] { count.fetch_add(1, std::memory_order_release); }); });
    WaitFor(count, expected);
  }
  guard.reset();
  io.stop();
  consumer.join();
  state.SetItemsProcessed(expected);
}

// The argument is the number of producers. Real time is used because the work happens on other
// threads, which the benchmark thread's CPU time would miss.
BENCHMARK(BM_DuvThreadPostDispatch)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_AsioPostDispatch)->Arg(1)->Arg(4)->UseRealTime();

void BM_DuvThreadSendRoundTrip(benchmark::State& state) {
  duv::Thread target;
  target.Start();
  duv::AutoThread self;
  Counter handler;
  for (auto _ : state) target.Send(&handler, 1);
  target.Stop();
  state.SetItemsProcessed(state.iterations());
}

void BM_AsioPostAndWaitRoundTrip(benchmark::State& state) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::thread worker([&] { io.run(); });
  for (auto _ : state) {
    // A promise can be set only once, so each round trip needs a new one.
    std::promise<void> done;
    asio::post(io, [&] { done.set_value(); });
    done.get_future().wait();
  }
  guard.reset();
  io.stop();
  worker.join();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DuvThreadSendRoundTrip)->UseRealTime();
BENCHMARK(BM_AsioPostAndWaitRoundTrip)->UseRealTime();

DUV_BENCH_COMPARE("BM_DuvThreadPostDispatch", "BM_AsioPostDispatch",
                  {"20,000 Thread::Post messages handled on the thread's loop",
                   "20,000 asio::post lambdas run by io_context::run on one thread"});
DUV_BENCH_COMPARE("BM_DuvThreadSendRoundTrip", "BM_AsioPostAndWaitRoundTrip",
                  {"Thread::Send: a message handled on the other thread, the sender waiting",
                   "asio::post of a lambda that sets a promise, the poster waiting on its future"});

}  // namespace

DUV_BENCH_MAIN();
