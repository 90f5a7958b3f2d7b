#pragma once

#include <atomic>
#include <cstdint>

namespace duv {

// A signed 32-bit counter changed only by atomic adds with a full barrier.
// Safe from any thread.
class Atomic32 {
 public:
  explicit Atomic32(int32_t value = 0) : value_(value) {}
  Atomic32(const Atomic32&) = delete;
  Atomic32& operator=(const Atomic32&) = delete;

  // Each returns the new value.
  int32_t operator++() { return value_.fetch_add(1, std::memory_order_seq_cst) + 1; }
  int32_t operator--() { return value_.fetch_sub(1, std::memory_order_seq_cst) - 1; }
  int32_t operator+=(int32_t n) { return value_.fetch_add(n, std::memory_order_seq_cst) + n; }

  int32_t Value() const { return value_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<int32_t> value_;
};

}  // namespace duv
