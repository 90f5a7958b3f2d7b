#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
  std::string name;
  const void* sender = nullptr;            // identity only, never dereferenced
  std::map<std::string, std::any> userInfo;
};

// Name-keyed notifications, delivered synchronously on the posting thread to the observers
// registered at the time of the post, in registration order.
// Used from any thread: the observer list is guarded by mutex_; observers run outside it.
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Removes its registration when destroyed (or on reset()).
  class Token {
   public:
    Token() = default;
    ~Token() { reset(); }
    Token(Token&& o) noexcept : center_(o.center_), id_(o.id_) { o.center_ = nullptr; }
    Token& operator=(Token&& o) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    void reset();
    explicit operator bool() const { return center_ != nullptr; }

   private:
    friend class NotificationCenter;
    Token(NotificationCenter* c, std::uint64_t id) : center_(c), id_(id) {}
    NotificationCenter* center_ = nullptr;
    std::uint64_t id_ = 0;
  };

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // An empty name observes every notification; a null sender accepts every sender.
  // Registration owned by `observer` (any stable address): removed by removeObserver(observer).
  void addObserver(const void* observer, const std::string& name, Handler fn, const void* sender = nullptr);
  // Registration that lives as long as `owner`: skipped and dropped once the owner is gone.
  void addObserver(std::weak_ptr<const void> owner, const std::string& name, Handler fn,
                   const void* sender = nullptr);
  // Registration held by the returned token.
  [[nodiscard]] Token observe(const std::string& name, Handler fn, const void* sender = nullptr);

  // Removes the observer's registrations (of one name, or of every name when empty).
  void removeObserver(const void* observer, const std::string& name = {});

  void post(const std::string& name, const void* sender = nullptr, std::map<std::string, std::any> userInfo = {});
  void post(const Notification& note);

 private:
  struct Entry {
    std::uint64_t id;
    const void* observer;
    std::weak_ptr<const void> owner;
    bool ownerTracked;
    std::string name;
    const void* sender;
    std::shared_ptr<Handler> fn;
  };
  void removeId(std::uint64_t id);

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace platform
