#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/runloop/main_loop.h"

class TCBaseService;

// The box-event hub as the services see it: a list of listeners, each with the loop its
// notifications are delivered on. The hub of the box side implements this and installs
// itself with install(); until then a plain listener list stands in, so registration is
// never lost and can be checked: what it holds goes over to the hub installed.
// Any thread: implementations guard their list themselves.
class TCRemoteCltHub {
 public:
  virtual ~TCRemoteCltHub() = default;

  // Adds the listener unless it is listed already.
  virtual void addDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener, platform::MainLoop& queue) = 0;
  // Removes the listener when it is listed.
  virtual void removeDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener, platform::MainLoop& queue) = 0;

  // The installed hub, else the stand-in list.
  static std::shared_ptr<TCRemoteCltHub> shared();
  static void install(std::shared_ptr<TCRemoteCltHub> hub);  // nullptr restores the stand-in
};

// A listener list without delivery: what the hub keeps, usable by it as its bookkeeping.
// Any thread: guarded by mutex_.
class TCRemoteCltListenerList : public TCRemoteCltHub {
 public:
  struct Entry {
    std::weak_ptr<TCBaseService> listener;
    platform::MainLoop* queue;
  };

  void addDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener, platform::MainLoop& queue) override;
  void removeDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener, platform::MainLoop& queue) override;

  bool contains(const TCBaseService* listener) const;
  // Live listeners, a snapshot to deliver over outside the lock; gone ones are dropped.
  std::vector<Entry> snapshot();
  // Live listeners, taken out of the list.
  std::vector<Entry> takeAll();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};
