// Counts what the calling thread holds allocated through operator new, for tests and fuzzers
// that bound the memory a piece of work holds at its peak. It replaces the program's operator
// new and delete: include it in one file of a program only.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace duvtest {
namespace held_memory_detail {
thread_local bool counting = false;
thread_local std::int64_t held = 0;
thread_local std::int64_t peak = 0;

inline void allocated(void* p) {
  if (!counting || !p) return;
  held += static_cast<std::int64_t>(malloc_usable_size(p));
  peak = std::max(peak, held);
}
}  // namespace held_memory_detail

// While one lives, the calling thread's allocations count; peak() is the most held at once
// beyond what was held when it began. One at a time, on the thread that made it.
class HeldMemory {
 public:
  HeldMemory() {
    held_memory_detail::held = held_memory_detail::peak = 0;
    held_memory_detail::counting = true;
  }
  ~HeldMemory() { held_memory_detail::counting = false; }
  HeldMemory(const HeldMemory&) = delete;
  HeldMemory& operator=(const HeldMemory&) = delete;
  std::int64_t peak() const { return held_memory_detail::peak; }
};

}  // namespace duvtest

__attribute__((noinline)) void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  duvtest::held_memory_detail::allocated(p);
  return p;
}
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  duvtest::held_memory_detail::allocated(p);
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (duvtest::held_memory_detail::counting && p) {
    duvtest::held_memory_detail::held -= static_cast<std::int64_t>(malloc_usable_size(p));
  }
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
