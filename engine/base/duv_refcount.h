#pragma once

#include <utility>

#include "engine/base/duv_atomic.h"

namespace duv {

// The reference-count interface of objects handed between threads.
// Release to zero deletes the object on the releasing thread.
class RefInstance {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual int RefCount() = 0;
  virtual ~RefInstance() = default;
};

// Adds the atomic count to T (a RefInstance class). Counts start at 0: the
// first holder takes the first reference. Safe from any thread.
template <class T>
class RefCountImpl : public T {
 public:
  template <class... Args>
  explicit RefCountImpl(Args&&... args) : T(std::forward<Args>(args)...) {}

  int AddRef() override { return ++count_; }
  int Release() override {
    const int n = --count_;
    if (n == 0) delete this;
    return n;
  }
  int RefCount() override { return count_ += 0; }

 private:
  Atomic32 count_{0};
};

// Holds one reference to a RefInstance (or none); copies take another.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(T* p) : p_(p) {  // NOLINT: implicit, like a raw pointer
    if (p_) p_->AddRef();
  }
  RefPtr(const RefPtr& other) : RefPtr(other.p_) {}
  RefPtr(RefPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  RefPtr(const RefPtr<U>& other) : RefPtr(other.get()) {}
  ~RefPtr() {
    if (p_) p_->Release();
  }
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace duv
