/*
 * Stores items in a fixed number of slots and hands out free slot numbers in turn. A caller gets a
 * number from NextFreeIndex and then claims it with Add, while list_ records the used slots in the
 * order they were filled. nodes_, list_ and used_ change together, so used_ equals both the size
 * of list_ and the number of non-null nodes.
 */
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/io/io_base.h"

namespace duv {

// A fixed-capacity slot table. Not locked: its owner's lock guards it.
template <class T>
class ArrayList {
 public:
  ArrayList() = default;
  ArrayList(const ArrayList&) = delete;
  ArrayList& operator=(const ArrayList&) = delete;
  ~ArrayList() { Clear(); }

  // Only once, with a positive capacity; the cursor starts at a random slot.
  void Init(int capacity) {
    if (capacity_ != 0 || capacity <= 0) return;
    nodes_.resize(static_cast<size_t>(capacity));
    capacity_ = capacity;
    cursor_ = std::rand() % capacity;
  }
  void SetCursorForTest(int cursor) { cursor_ = cursor; }

  int capacity() const { return capacity_; }
  int used() const { return used_; }
  const std::vector<int>& list() const { return list_; }

  // Before Init this just returns false; afterwards an index out of range fails the check.
  bool LookupItem(int index, T* out) const {
    if (capacity_ == 0) return false;
    CheckIndex(index);
    if (!nodes_[index]) return false;
    *out = *nodes_[index];
    return true;
  }
  T Get(int index) const {
    CheckIndex(index);
    DUV_CHECK(nodes_[index]);
    return *nodes_[index];
  }
  bool IsUsed(int index) const {
    if (capacity_ == 0 || index < 0 || index >= capacity_) return false;
    return nodes_[index] != nullptr;
  }
  // An occupied slot is returned as it is, not reset. The reference stays good until Remove or
  // Clear, since each item has its own heap block.
  T& Add(int index) {
    CheckIndex(index);
    if (!nodes_[index]) {
      DUV_CHECK(std::find(list_.begin(), list_.end(), index) == list_.end());
      nodes_[index] = std::make_unique<T>();
      list_.push_back(index);
      ++used_;
    }
    return *nodes_[index];
  }
  void Remove(int index) {
    CheckIndex(index);
    if (!nodes_[index]) return;
    auto it = std::find(list_.begin(), list_.end(), index);
    DUV_CHECK(it != list_.end());
    nodes_[index].reset();
    list_.erase(it);
    --used_;
  }
  // The next empty slot after the cursor, wrapping round; -1 when full.
  int NextFreeIndex() {
    if (capacity_ == 0 || used_ == capacity_) return -1;
    // With capacity 4 and the cursor at 3 the search starts at 0, and if slot 0 is taken and 1 is
    // free it returns 1. The slot is not reserved; only the cursor moves.
    int i = cursor_ + 1;
    if (i >= capacity_) i = 0;
    for (int n = 0; n < capacity_; ++n) {
      if (!nodes_[i]) {
        cursor_ = i;
        return i;
      }
      if (++i >= capacity_) i = 0;
    }
    return -1;
  }
  void Clear() {
    list_.clear();
    for (auto& n : nodes_) n.reset();
    used_ = 0;
  }

 private:
  void CheckIndex(int index) const { DUV_CHECK(index >= 0 && index < capacity_); }

  std::vector<std::unique_ptr<T>> nodes_;
  int capacity_ = 0;
  int cursor_ = -1;
  int used_ = 0;
  std::vector<int> list_;
};

}  // namespace duv
