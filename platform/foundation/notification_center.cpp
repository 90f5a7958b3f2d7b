/*
 * Keeps a mutex-guarded list of handlers and calls the matching ones on the posting thread.
 * Registrations end through a token, an observer address or an expired owner, and unique ids tell
 * them apart. Posting copies the matches under the lock and calls them after releasing it, so a
 * handler may itself add, remove or post.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>

namespace platform {

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& o) noexcept {
  // Without this test a self-move would drop the registration it should keep.
  if (this != &o) {
    reset();
    center_ = o.center_;
    id_ = o.id_;
    // Empties the source, so that its destructor doesn't remove the id that now belongs here.
    o.center_ = nullptr;
  }
  return *this;
}

void NotificationCenter::Token::reset() {
  if (center_) center_->removeId(id_);
  center_ = nullptr;
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // outlives every static observer
  return *center;
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, Handler fn, const void* sender) {
  if (!fn) return;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({nextId_++, observer, {}, false, name, sender, std::make_shared<Handler>(std::move(fn))});
}

void NotificationCenter::addObserver(std::weak_ptr<const void> owner, const std::string& name, Handler fn,
                                     const void* sender) {
  if (!fn) return;
  // The owner's address serves as the key, so removeObserver works for these entries too. The
  // temporary strong reference ends before the mutex is taken, so an owner destroyed here can
  // still call the center.
  const void* key = owner.lock().get();
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({nextId_++, key, std::move(owner), true, name, sender, std::make_shared<Handler>(std::move(fn))});
}

NotificationCenter::Token NotificationCenter::observe(const std::string& name, Handler fn, const void* sender) {
  if (!fn) return Token();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t id = nextId_++;
  entries_.push_back({id, nullptr, {}, false, name, sender, std::make_shared<Handler>(std::move(fn))});
  return Token(this, id);
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
  // Token registrations store a null observer, so a null argument would otherwise match them all.
  if (!observer) return;
  std::vector<Entry> dropped;  // handlers released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  // Stable, because the order of the remaining entries is the order of delivery.
  auto it = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return !(e.observer == observer && (name.empty() || e.name == name));
  });
  std::move(it, entries_.end(), std::back_inserter(dropped));
  entries_.erase(it, entries_.end());
}

void NotificationCenter::removeId(std::uint64_t id) {
  // Declared before the lock and so destroyed after it: a handler's captures may hold a Token,
  // whose destructor would lock this non-recursive mutex again.
  std::shared_ptr<Handler> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  if (it != entries_.end()) {
    dropped = std::move(it->fn);
    entries_.erase(it);
  }
}

void NotificationCenter::post(const std::string& name, const void* sender, std::map<std::string, std::any> userInfo) {
  post(Notification{name, sender, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& note) {
  struct Target {
    std::uint64_t id;
    std::weak_ptr<const void> owner;
    bool ownerTracked;
    std::shared_ptr<Handler> fn;
  };
  std::vector<Target> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Owners that are gone take their registrations with them.
    std::erase_if(entries_, [](const Entry& e) { return e.ownerTracked && e.owner.expired(); });
    for (const auto& e : entries_) {
      if (!e.name.empty() && e.name != note.name) continue;
      if (e.sender && e.sender != note.sender) continue;
      // Sharing the handler keeps it alive while it runs, even if it removes its own registration.
      targets.push_back({e.id, e.owner, e.ownerTracked, e.fn});
    }
  }
  for (const auto& t : targets) {
    if (t.ownerTracked) {
      auto alive = t.owner.lock();  // keeps the owner alive while it handles the note
      if (!alive) continue;
      (*t.fn)(note);
    } else {
      // An observer removed by an earlier handler of this same post is not called.
      bool stillRegistered;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Looked up by id, not by observer, since the same observer may have registered anew
        // during this post.
        stillRegistered = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == t.id; });
      }
      if (stillRegistered) (*t.fn)(note);
    }
  }
}

}  // namespace platform
