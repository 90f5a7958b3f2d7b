#include "app/infra/TCRemoteCltHub.h"

#include <algorithm>
#include <utility>

namespace {
std::mutex& hubMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TCRemoteCltHub>& installedHub() {
  static std::shared_ptr<TCRemoteCltHub> hub;
  return hub;
}
std::shared_ptr<TCRemoteCltHub>& standIn() {
  static std::shared_ptr<TCRemoteCltHub> list = std::make_shared<TCRemoteCltListenerList>();
  return list;
}
// Compares ownership, not addresses, so it still works once the listener is gone and lock() would
// give null; an expired listener can thus be removed.
bool same(const std::weak_ptr<TCBaseService>& a, const std::weak_ptr<TCBaseService>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

std::shared_ptr<TCRemoteCltHub> TCRemoteCltHub::shared() {
  std::lock_guard lock(hubMutex());
  return installedHub() ? installedHub() : standIn();
}

void TCRemoteCltHub::install(std::shared_ptr<TCRemoteCltHub> hub) {
  std::vector<TCRemoteCltListenerList::Entry> early;
  {
    std::lock_guard lock(hubMutex());
    installedHub() = hub;
    // Services made before the hub (a start-up whose model came up later) registered with
    // the stand-in: they go over to the hub, or they would never hear the box.
    if (hub) early = std::static_pointer_cast<TCRemoteCltListenerList>(standIn())->takeAll();
  }
  // Runs after hubMutex is released, so a hub that calls shared() while adding does not deadlock.
  // With a null hub the vector is empty and nothing is dereferenced.
  for (auto& entry : early) hub->addDelegateDelegateQueue(std::move(entry.listener), *entry.queue);
}

void TCRemoteCltListenerList::addDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener,
                                                      platform::MainLoop& queue) {
  if (listener.expired()) return;
  std::lock_guard lock(mutex_);
  const bool listed =
      std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return same(e.listener, listener); });
  // A listener already listed keeps its first loop, even if added again with another. The loop is
  // held as a plain pointer and must outlive the entry.
  if (!listed) entries_.push_back({std::move(listener), &queue});
}

void TCRemoteCltListenerList::removeDelegateDelegateQueue(std::weak_ptr<TCBaseService> listener,
                                                         platform::MainLoop&) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return same(e.listener, listener); });
}

bool TCRemoteCltListenerList::contains(const TCBaseService* listener) const {
  std::lock_guard lock(mutex_);
  // The expired() test keeps a null argument from matching an entry whose listener is gone.
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return !e.listener.expired() && e.listener.lock().get() == listener; });
}

std::vector<TCRemoteCltListenerList::Entry> TCRemoteCltListenerList::takeAll() {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const Entry& e) { return e.listener.expired(); });
  // Leaves the list empty, so a later install() does not hand the same entries over again.
  return std::exchange(entries_, {});
}

std::vector<TCRemoteCltListenerList::Entry> TCRemoteCltListenerList::snapshot() {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const Entry& e) { return e.listener.expired(); });
  return entries_;
}
