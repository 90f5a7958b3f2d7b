#include "engine/base/duv_orderedidmap.h"

#include <algorithm>

#include "engine/base/duv_logging.h"

namespace duv {

namespace {
constexpr int kLeafMin = OrderedIdMapBase::kLeafSlots / 2;
constexpr int kInnerMin = OrderedIdMapBase::kInnerSlots / 2;

// How many of the sorted keys are below `id` (with kUpTo: up to it). All the key
// lines are asked for at once, so a cold node costs about one memory wait, not one
// per halving; the halving itself does not branch on the keys.
template <bool kUpTo>
int Count(const uint64_t* keys, int count, uint64_t id) {
  for (int i = 0; i < count; i += 8) __builtin_prefetch(keys + i);
  if (count == 0) return 0;
  const uint64_t* base = keys;
  for (int n = count; n > 1;) {
    const int half = n / 2;
    base = (kUpTo ? base[half] <= id : base[half] < id) ? base + half : base;
    n -= half;
  }
  return static_cast<int>(base - keys) + (kUpTo ? *base <= id : *base < id);
}
}  // namespace

// Both node kinds start on a cache line, so a key array spans as few lines as it can.
struct alignas(64) OrderedIdMapBase::Leaf {
  uint64_t keys[kLeafSlots];
  void* values[kLeafSlots];
  Leaf* next = nullptr;  // the leaf of the next larger ids
  int count = 0;

  int LowerBound(uint64_t id) const { return Count<false>(keys, count, id); }
  void InsertAt(int at, uint64_t id, void* value) {
    std::copy_backward(keys + at, keys + count, keys + count + 1);
    std::copy_backward(values + at, values + count, values + count + 1);
    keys[at] = id;
    values[at] = value;
    ++count;
  }
  void RemoveAt(int at) {
    std::copy(keys + at + 1, keys + count, keys + at);
    std::copy(values + at + 1, values + count, values + at);
    --count;
  }
  // Appends all of `from`'s entries.
  void Absorb(const Leaf& from) {
    std::copy(from.keys, from.keys + from.count, keys + count);
    std::copy(from.values, from.values + from.count, values + count);
    count += from.count;
    next = from.next;
  }
};

// keys[i] separates children[i] (ids below it) from children[i + 1] (ids from it on).
// The key array is one shorter than the children's: offsets into it are summed before
// they are added, since `keys + count - 1` of a full node points two past its end.
struct alignas(64) OrderedIdMapBase::Inner {
  uint64_t keys[kInnerSlots - 1];
  void* children[kInnerSlots];
  int count = 0;  // children

  int ChildFor(uint64_t id) const { return Count<true>(keys, count - 1, id); }
  // Inserts `child` at `at` (at least 1) with the separator on its left.
  void InsertAt(int at, uint64_t separator, void* child) {
    std::copy_backward(keys + (at - 1), keys + (count - 1), keys + count);
    std::copy_backward(children + at, children + count, children + count + 1);
    keys[at - 1] = separator;
    children[at] = child;
    ++count;
  }
  // Removes child `at` (at least 1) with the separator on its left.
  void RemoveAt(int at) {
    std::copy(keys + at, keys + (count - 1), keys + (at - 1));
    std::copy(children + at + 1, children + count, children + at);
    --count;
  }
};

OrderedIdMapBase::~OrderedIdMapBase() { Clear(); }

OrderedIdMapBase::Leaf* OrderedIdMapBase::Descend(uint64_t id, Step* path) const {
  void* node = root_;
  for (int depth = 0; depth < height_; ++depth) {
    auto* inner = static_cast<Inner*>(node);
    const int child = inner->ChildFor(id);
    if (path) path[depth] = {inner, child};
    node = inner->children[child];
  }
  return static_cast<Leaf*>(node);
}

void* OrderedIdMapBase::Find(uint64_t id) const {
  if (!root_) return nullptr;
  const Leaf* leaf = Descend(id, nullptr);
  const int at = leaf->LowerBound(id);
  return at < leaf->count && leaf->keys[at] == id ? leaf->values[at] : nullptr;
}

bool OrderedIdMapBase::Insert(uint64_t id, void* value) {
  DUV_CHECK(value != nullptr) << "value != nullptr";
  if (!root_) {
    auto* leaf = new Leaf;
    leaf->InsertAt(0, id, value);
    root_ = leaf;
    size_ = 1;
    return true;
  }
  Step path[kMaxHeight];
  Leaf* leaf = Descend(id, path);
  const int at = leaf->LowerBound(id);
  if (at < leaf->count && leaf->keys[at] == id) return false;
  ++size_;
  if (leaf->count < kLeafSlots) {
    leaf->InsertAt(at, id, value);
    return true;
  }
  // A full leaf gives its upper half to a new right neighbour.
  auto* right = new Leaf;
  std::copy(leaf->keys + kLeafMin, leaf->keys + kLeafSlots, right->keys);
  std::copy(leaf->values + kLeafMin, leaf->values + kLeafSlots, right->values);
  right->count = kLeafSlots - kLeafMin;
  leaf->count = kLeafMin;
  right->next = leaf->next;
  leaf->next = right;
  if (at <= kLeafMin) {
    leaf->InsertAt(at, id, value);
  } else {
    right->InsertAt(at - kLeafMin, id, value);
  }
  uint64_t separator = right->keys[0];
  void* child = right;
  // Each parent takes the new node beside the one that split; a full one splits too.
  for (int depth = height_ - 1; depth >= 0; --depth) {
    Inner* inner = path[depth].node;
    const int place = path[depth].child + 1;
    if (inner->count < kInnerSlots) {
      inner->InsertAt(place, separator, child);
      return true;
    }
    uint64_t keys[kInnerSlots];
    void* children[kInnerSlots + 1];
    std::copy(inner->children, inner->children + place, children);
    children[place] = child;
    std::copy(inner->children + place, inner->children + kInnerSlots, children + place + 1);
    std::copy(inner->keys, inner->keys + (place - 1), keys);
    keys[place - 1] = separator;
    std::copy(inner->keys + (place - 1), inner->keys + (kInnerSlots - 1), keys + place);
    constexpr int kLeft = (kInnerSlots + 1) / 2;
    auto* split = new Inner;
    std::copy(children, children + kLeft, inner->children);
    std::copy(keys, keys + (kLeft - 1), inner->keys);
    inner->count = kLeft;
    std::copy(children + kLeft, children + kInnerSlots + 1, split->children);
    std::copy(keys + kLeft, keys + kInnerSlots, split->keys);
    split->count = kInnerSlots + 1 - kLeft;
    separator = keys[kLeft - 1];
    child = split;
  }
  DUV_CHECK(height_ + 1 < kMaxHeight) << "height_ + 1 < kMaxHeight";
  auto* root = new Inner;
  root->children[0] = root_;
  root->children[1] = child;
  root->keys[0] = separator;
  root->count = 2;
  root_ = root;
  ++height_;
  return true;
}

void* OrderedIdMapBase::Erase(uint64_t id) {
  if (!root_) return nullptr;
  Step path[kMaxHeight];
  Leaf* leaf = Descend(id, path);
  const int at = leaf->LowerBound(id);
  if (at == leaf->count || leaf->keys[at] != id) return nullptr;
  void* value = leaf->values[at];
  leaf->RemoveAt(at);
  --size_;
  if (height_ == 0) {
    if (leaf->count == 0) {
      delete leaf;
      root_ = nullptr;
    }
    return value;
  }
  // Separators above may still name the removed id: they only need to part the
  // ids on their two sides, and still do.
  if (leaf->count >= kLeafMin) return value;
  Inner* parent = path[height_ - 1].node;
  const int child = path[height_ - 1].child;
  Leaf* left = child > 0 ? static_cast<Leaf*>(parent->children[child - 1]) : nullptr;
  Leaf* right = child + 1 < parent->count ? static_cast<Leaf*>(parent->children[child + 1]) : nullptr;
  if (left && left->count > kLeafMin) {
    leaf->InsertAt(0, left->keys[left->count - 1], left->values[left->count - 1]);
    --left->count;
    parent->keys[child - 1] = leaf->keys[0];
    return value;
  }
  if (right && right->count > kLeafMin) {
    leaf->InsertAt(leaf->count, right->keys[0], right->values[0]);
    right->RemoveAt(0);
    parent->keys[child] = right->keys[0];
    return value;
  }
  // Neither neighbour can spare an entry: merge with one, the right one of the pair goes.
  if (left) {
    left->Absorb(*leaf);
    delete leaf;
    parent->RemoveAt(child);
  } else {
    leaf->Absorb(*right);
    delete right;
    parent->RemoveAt(child + 1);
  }
  RebalanceInner(path, height_ - 1);
  return value;
}

// path[depth] is an inner node that has just lost a child.
void OrderedIdMapBase::RebalanceInner(Step* path, int depth) {
  for (; depth > 0; --depth) {
    Inner* node = path[depth].node;
    if (node->count >= kInnerMin) return;
    Inner* parent = path[depth - 1].node;
    const int child = path[depth - 1].child;
    Inner* left = child > 0 ? static_cast<Inner*>(parent->children[child - 1]) : nullptr;
    Inner* right = child + 1 < parent->count ? static_cast<Inner*>(parent->children[child + 1]) : nullptr;
    if (left && left->count > kInnerMin) {
      // The left neighbour's last child moves over, its separator rotating through the parent.
      std::copy_backward(node->keys, node->keys + (node->count - 1), node->keys + node->count);
      std::copy_backward(node->children, node->children + node->count, node->children + node->count + 1);
      node->children[0] = left->children[left->count - 1];
      node->keys[0] = parent->keys[child - 1];
      ++node->count;
      parent->keys[child - 1] = left->keys[left->count - 2];
      --left->count;
      return;
    }
    if (right && right->count > kInnerMin) {
      node->keys[node->count - 1] = parent->keys[child];
      node->children[node->count] = right->children[0];
      ++node->count;
      parent->keys[child] = right->keys[0];
      std::copy(right->keys + 1, right->keys + (right->count - 1), right->keys);
      std::copy(right->children + 1, right->children + right->count, right->children);
      --right->count;
      return;
    }
    Inner* into = left ? left : node;
    Inner* from = left ? node : right;
    const int separator = left ? child - 1 : child;
    into->keys[into->count - 1] = parent->keys[separator];
    std::copy(from->keys, from->keys + (from->count - 1), into->keys + into->count);
    std::copy(from->children, from->children + from->count, into->children + into->count);
    into->count += from->count;
    delete from;
    parent->RemoveAt(separator + 1);
  }
  auto* root = static_cast<Inner*>(root_);
  if (root->count == 1) {
    root_ = root->children[0];
    delete root;
    --height_;
  }
}

void OrderedIdMapBase::Clear() {
  if (root_) Free(root_, height_);
  root_ = nullptr;
  height_ = 0;
  size_ = 0;
}

void OrderedIdMapBase::Free(void* node, int level) {
  if (level == 0) {
    delete static_cast<Leaf*>(node);
    return;
  }
  auto* inner = static_cast<Inner*>(node);
  for (int i = 0; i < inner->count; ++i) Free(inner->children[i], level - 1);
  delete inner;
}

void OrderedIdMapBase::ForEach(const std::function<void(uint64_t, void*)>& visit) const {
  if (!root_) return;
  void* node = root_;
  for (int level = height_; level > 0; --level) node = static_cast<Inner*>(node)->children[0];
  for (const Leaf* leaf = static_cast<Leaf*>(node); leaf; leaf = leaf->next) {
    for (int i = 0; i < leaf->count; ++i) visit(leaf->keys[i], leaf->values[i]);
  }
}

}  // namespace duv
