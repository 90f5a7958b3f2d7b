#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace duv {

// An ordered map from 64-bit ids to non-null pointers, kept in a B+ tree of wide
// nodes. A look-up among many spread-out ids reads a few contiguous key arrays
// instead of one cold tree node per level, and a set followed by a kill touches the
// same leaf twice. Owns its tree nodes, not the pointers it maps to. Not
// thread-safe: the owner locks.
class OrderedIdMapBase {
 public:
  static constexpr int kLeafSlots = 64;   // entries per leaf
  static constexpr int kInnerSlots = 64;  // children per inner node

  OrderedIdMapBase() = default;
  ~OrderedIdMapBase();
  OrderedIdMapBase(const OrderedIdMapBase&) = delete;
  OrderedIdMapBase& operator=(const OrderedIdMapBase&) = delete;

  // nullptr when the id is absent.
  void* Find(uint64_t id) const;
  // False, and the map unchanged, when the id is present. `value` must not be null.
  bool Insert(uint64_t id, void* value);
  // The value the id had, or nullptr when it was absent.
  void* Erase(uint64_t id);
  void Clear();
  size_t size() const { return size_; }
  // Levels of inner nodes above the leaves (0: the root is a leaf or the map is empty).
  int height() const { return height_; }
  // In ascending order of ids.
  void ForEach(const std::function<void(uint64_t, void*)>& visit) const;

 private:
  struct Leaf;
  struct Inner;
  // The inner nodes on the way down, with the child taken in each.
  struct Step {
    Inner* node;
    int child;
  };
  static constexpr int kMaxHeight = 16;  // at least 32 children per inner node below the root

  Leaf* Descend(uint64_t id, Step* path) const;
  void RebalanceInner(Step* path, int depth);
  static void Free(void* node, int level);

  void* root_ = nullptr;  // a Leaf when height_ is 0, an Inner otherwise
  int height_ = 0;
  size_t size_ = 0;
};

// The same, typed.
template <class T>
class OrderedIdMap {
 public:
  T* Find(uint64_t id) const { return static_cast<T*>(map_.Find(id)); }
  bool Insert(uint64_t id, T* value) { return map_.Insert(id, value); }
  T* Erase(uint64_t id) { return static_cast<T*>(map_.Erase(id)); }
  void Clear() { map_.Clear(); }
  size_t size() const { return map_.size(); }
  int height() const { return map_.height(); }
  void ForEach(const std::function<void(uint64_t, T*)>& visit) const {
    map_.ForEach([&](uint64_t id, void* value) { visit(id, static_cast<T*>(value)); });
  }

 private:
  OrderedIdMapBase map_;
};

}  // namespace duv
