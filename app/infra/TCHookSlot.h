#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// One installable function, process-wide: how a lower layer reaches code that sits above it
// (the shell, the screens of another feature) without linking it. `Tag` tells slots of the
// same signature apart. Until something is installed a call does nothing.
// Any thread: the slot is guarded by a lock; the function runs outside it, on the caller's
// thread, so it may replace itself.
template <class Signature, class Tag>
class TCHookSlot {
 public:
  using Hook = std::function<Signature>;

  // Replaces the installed function; an empty one uninstalls it.
  static void install(Hook hook) {
    std::lock_guard lock(mutex_);
    slot_ = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
  }
  static bool installed() {
    std::lock_guard lock(mutex_);
    return slot_ != nullptr;
  }
  // Runs the installed function; false when none is installed.
  template <class... Args>
  static bool call(Args&&... args) {
    std::shared_ptr<Hook> hook;
    {
      std::lock_guard lock(mutex_);
      hook = slot_;
    }
    if (!hook) return false;
    (*hook)(std::forward<Args>(args)...);
    return true;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::shared_ptr<Hook> slot_;
};
