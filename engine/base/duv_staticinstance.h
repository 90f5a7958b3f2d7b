#pragma once

#include <memory>
#include <utility>

#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_logging.h"

namespace duv {

// A process-wide instance that lives while references are held: the first
// AddRef sets it up, the last ReleaseRef cleans it up, and a later AddRef sets
// up a new one. Safe from any thread; crit_ guards the count and the instance.
template <class T>
class ReferenceCountedSingletonFactory {
 public:
  virtual ~ReferenceCountedSingletonFactory() = default;

  // Null when the instance cannot be set up.
  T* AddRef() {
    CritScope lock(&crit_);
    if (ref_count_ == 0) {
      if (!SetupInstance()) {
        DUV_LOG(LS_VERBOSE) << "Failed to setup instance";
        return nullptr;
      }
    }
    ++ref_count_;
    return instance_.get();
  }

  void ReleaseRef() {
    CritScope lock(&crit_);
    if (ref_count_ <= 0) return;
    if (--ref_count_ == 0) CleanupInstance();
  }

  int RefCountForTesting() {
    CritScope lock(&crit_);
    return ref_count_;
  }

 protected:
  ReferenceCountedSingletonFactory() = default;
  virtual bool SetupInstance() = 0;
  virtual void CleanupInstance() = 0;

  std::unique_ptr<T> instance_;

 private:
  CriticalSection crit_;
  int ref_count_ = 0;
};

// Holds one factory reference (or none): {instance, factory}.
template <class T>
class SingletonRef {
 public:
  SingletonRef() = default;
  explicit SingletonRef(ReferenceCountedSingletonFactory<T>* factory)
      : factory_(factory), instance_(factory ? factory->AddRef() : nullptr) {}
  ~SingletonRef() { Release(); }
  SingletonRef(const SingletonRef&) = delete;
  SingletonRef& operator=(const SingletonRef&) = delete;
  SingletonRef(SingletonRef&& other) noexcept
      : factory_(other.factory_), instance_(std::exchange(other.instance_, nullptr)) {}

  T* get() const { return instance_; }
  T* operator->() const { return instance_; }
  explicit operator bool() const { return instance_ != nullptr; }

  void Release() {
    if (instance_) {
      instance_ = nullptr;
      factory_->ReleaseRef();
    }
  }

 private:
  ReferenceCountedSingletonFactory<T>* factory_ = nullptr;
  T* instance_ = nullptr;
};

}  // namespace duv
