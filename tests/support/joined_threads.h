#pragma once

// Threads a test starts, joined on every way out of it. A failed assertion returns from the
// test at once, and a std::thread still joinable when it goes ends the whole test program in
// std::terminate, taking the other tests' results with it. On the way out `letGo` runs first,
// to end whatever the threads may still wait on (a held reply, a gate, a loop's flag), then
// each thread is joined. Whatever the threads use must be declared before this object, so that
// it is still there while they are joined.

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace duvtest {

class JoinedThreads {
 public:
  explicit JoinedThreads(std::function<void()> letGo = {}) : letGo_(std::move(letGo)) {}
  ~JoinedThreads() {
    if (letGo_ && !joined()) letGo_();
    join();
  }
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;

  template <class F>
  void start(F&& f) {
    threads_.emplace_back(std::forward<F>(f));
  }
  // Joins every thread started so far (the test's own way out).
  void join() {
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  bool joined() const {
    for (const auto& t : threads_) {
      if (t.joinable()) return false;
    }
    return true;
  }

 private:
  std::function<void()> letGo_;
  std::vector<std::thread> threads_;
};

}  // namespace duvtest
