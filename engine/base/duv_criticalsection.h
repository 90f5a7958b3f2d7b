#pragma once

#include <pthread.h>

namespace duv {

// The engine's one lock type. Recursive on purpose: handlers log, post or send
// from callbacks while their caller already holds the same lock.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  void Leave();
  bool TryEnter();

  // BasicLockable, so std::unique_lock and std::scoped_lock work too.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

  pthread_mutex_t* native_handle() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// Block-scoped guard of a CriticalSection; a null section is allowed and ignored.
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

// A condition bound to an outside mutex that the caller holds while waiting.
// A recursive CriticalSection must be held exactly once around Wait.
class ConditionVariable {
 public:
  explicit ConditionVariable(pthread_mutex_t* mutex);
  explicit ConditionVariable(CriticalSection* cs) : ConditionVariable(cs->native_handle()) {}
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void Wait();
  void Signal();
  void Broadcast();

 private:
  pthread_mutex_t* mutex_;
  pthread_cond_t cond_;
};

}  // namespace duv
