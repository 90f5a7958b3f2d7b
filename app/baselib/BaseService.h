#pragma once

#include <memory>

// Base of every service delegate protocol: a delegate "answers" an operation when it
// implements the protocol that declares it.
class BaseServiceDelegate {
 public:
  virtual ~BaseServiceDelegate() = default;
};

// A service with a delegate it does not own: the reference empties itself when the delegate
// is destroyed, so a gone screen is never called. Main thread only.
class BaseService : public std::enable_shared_from_this<BaseService> {
 public:
  BaseService() = default;
  explicit BaseService(std::weak_ptr<BaseServiceDelegate> delegate) : delegate_(std::move(delegate)) {}
  virtual ~BaseService() = default;
  BaseService(const BaseService&) = delete;
  BaseService& operator=(const BaseService&) = delete;

  std::shared_ptr<BaseServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BaseServiceDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  std::weak_ptr<BaseServiceDelegate> delegate_;
};
