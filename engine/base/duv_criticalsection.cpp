/*
 * Wraps pthread mutexes and conditions. A ConditionVariable only borrows its mutex, which must
 * outlive it.
 */
#include "engine/base/duv_criticalsection.h"

#include <cstdlib>

namespace duv {

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Stops the process, so that no Enter ever meets a mutex that was not set up.
  if (pthread_mutex_init(&mutex_, &attr) != 0) std::abort();
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&mutex_); }

void CriticalSection::Enter() { pthread_mutex_lock(&mutex_); }

void CriticalSection::Leave() { pthread_mutex_unlock(&mutex_); }

bool CriticalSection::TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }

ConditionVariable::ConditionVariable(pthread_mutex_t* mutex) : mutex_(mutex) {
  pthread_cond_init(&cond_, nullptr);
}

ConditionVariable::~ConditionVariable() { pthread_cond_destroy(&cond_); }

// Releases the mutex while sleeping and holds it again on return. Wakeups can come without a
// signal, so callers test their condition in a loop.
void ConditionVariable::Wait() { pthread_cond_wait(&cond_, mutex_); }

void ConditionVariable::Signal() { pthread_cond_signal(&cond_); }

void ConditionVariable::Broadcast() { pthread_cond_broadcast(&cond_); }

}  // namespace duv
