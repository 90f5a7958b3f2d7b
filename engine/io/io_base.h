#pragma once

// The few base-runtime pieces the I/O engine stands on, gathered in one place.
// Where a base header is not in the tree yet, a minimal private stand-in with the
// same names is used, so the engine builds either way.

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <sstream>

#if __has_include("engine/base/duv_criticalsection.h")
#include "engine/base/duv_criticalsection.h"
#else
namespace duv {
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};
class CritScope {
 public:
  explicit CritScope(CriticalSection* cs) : cs_(cs) {
    if (cs_) cs_->Enter();
  }
  ~CritScope() {
    if (cs_) cs_->Leave();
  }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  CriticalSection* cs_;
};
}  // namespace duv
#endif

#if __has_include("engine/base/duv_refcount.h")
#include "engine/base/duv_refcount.h"
#else
namespace duv {
class RefInstance {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual int RefCount() = 0;
  virtual ~RefInstance() = default;
};
template <class T>
class RefCountImpl : public T {
 public:
  template <class... Args>
  explicit RefCountImpl(Args&&... args) : T(std::forward<Args>(args)...) {}
  int AddRef() override { return count_.fetch_add(1) + 1; }
  int Release() override {
    const int n = count_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }
  int RefCount() override { return count_.load(); }

 private:
  std::atomic<int> count_{0};
};
}  // namespace duv
#endif

#if __has_include("engine/base/duv_logging.h")
#include "engine/base/duv_logging.h"
#define DUV_IO_LOG(sev) DUV_LOG(sev)
#else
namespace duv {
enum { LS_DEBUG = 0, LS_SENSITIVE, LS_VERBOSE, LS_INFO, LS_WARNING, LS_ERROR };
class IoLogLine {
 public:
  explicit IoLogLine(int sev) : sev_(sev) {}
  ~IoLogLine() {
    if (sev_ >= LS_INFO) std::cerr << "[io] " << out_.str() << '\n';
  }
  template <class V>
  IoLogLine& operator<<(const V& v) {
    out_ << v;
    return *this;
  }

 private:
  int sev_;
  std::ostringstream out_;
};
}  // namespace duv
#define DUV_IO_LOG(sev) ::duv::IoLogLine(sev)
#endif

#if defined(DUV_CHECK)
#define DUV_IO_CHECK(cond) DUV_CHECK(cond)
#else
namespace duv {
// Stops the process with the check's text after the message is streamed in.
class IoCheckFailure {
 public:
  explicit IoCheckFailure(const char* text) { out_ << "Check failed: " << text; }
  [[noreturn]] ~IoCheckFailure() {
    std::cerr << out_.str() << std::endl;
    std::abort();
  }
  template <class V>
  IoCheckFailure& operator<<(const V& v) {
    out_ << v;
    return *this;
  }

 private:
  std::ostringstream out_;
};
}  // namespace duv
#define DUV_IO_CHECK(cond) \
  if (cond) {              \
  } else                   \
    ::duv::IoCheckFailure(#cond)
#endif
