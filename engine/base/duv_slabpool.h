#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace duv {

// Objects of one small type carved from slabs and reused most recently freed first,
// so a new object usually takes memory that is still in cache. Memory goes back at
// Release or with the pool. Not thread-safe: the owner locks.
template <class T, size_t kPerSlab = 256>
class SlabPool {
  static_assert(std::is_trivially_destructible_v<T>, "Release frees objects without destroying them");

 public:
  T* New() {
    Slot* slot = free_;
    if (slot) {
      free_ = slot->next;
    } else {
      if (slabs_.empty() || used_ == kPerSlab) {
        slabs_.push_back(std::make_unique<Slot[]>(kPerSlab));
        used_ = 0;
      }
      slot = &slabs_.back()[used_++];
    }
    return new (slot->bytes) T();
  }
  void Delete(T* object) {
    auto* slot = reinterpret_cast<Slot*>(object);
    slot->next = free_;
    free_ = slot;
  }
  // Frees every object at once.
  void Release() {
    slabs_.clear();
    free_ = nullptr;
    used_ = 0;
  }

 private:
  union Slot {
    Slot* next;
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  std::vector<std::unique_ptr<Slot[]>> slabs_;
  Slot* free_ = nullptr;
  size_t used_ = 0;  // slots handed out of the last slab
};

}  // namespace duv
