#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Stand-ins of the WeChat and QQ sharing kits. Nothing leaves the machine: every request
// handed to a kit is recorded whole, and tests and the console read the record. Whether the
// other application is installed is a switch that tests and the console set (off at first).
// Any thread: each kit guards its state with mutex_.

// What both kits keep: the registered application identifier, the installed switch and the
// requests handed over, in order.
template <class Request>
class RecordingShareKit {
 public:
  std::optional<std::string> registeredAppId() const {
    std::lock_guard lock(mutex_);
    return appId_;
  }
  bool isAppInstalled() const {
    std::lock_guard lock(mutex_);
    return installed_;
  }
  void setAppInstalled(bool installed) {
    std::lock_guard lock(mutex_);
    installed_ = installed;
  }
  std::vector<Request> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Forgets the sent requests, the identifier and the installed switch.
  void reset() {
    std::lock_guard lock(mutex_);
    appId_.reset();
    installed_ = false;
    sent_.clear();
  }

 protected:
  // Records the identifier; false for an empty one.
  bool registerId(const std::string& appId) {
    if (appId.empty()) return false;
    std::lock_guard lock(mutex_);
    appId_ = appId;
    return true;
  }
  struct Reach {
    bool installed, registered;
  };
  // Records the request and says what it would have met.
  Reach record(const Request& request) {
    std::lock_guard lock(mutex_);
    sent_.push_back(request);
    return {installed_, appId_.has_value()};
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> appId_;
  bool installed_ = false;
  std::vector<Request> sent_;
};

// The WeChat scenes a message can go to.
enum WeChatScene : int { kWeChatSession = 0, kWeChatTimeline = 1, kWeChatFavorite = 2 };

struct WeChatWebPageObject {
  std::optional<std::string> webpageUrl;
  bool operator==(const WeChatWebPageObject&) const = default;
};

struct WeChatAppExtendObject {
  std::optional<std::string> extInfo;
  std::optional<std::string> url;
  std::string fileData;
  bool operator==(const WeChatAppExtendObject&) const = default;
};

struct WeChatMediaMessage {
  std::string title;
  std::string description;
  std::string thumbData;  // image file bytes
  std::optional<std::string> mediaTagName;
  std::optional<std::string> messageExt;
  std::optional<std::string> messageAction;
  std::variant<std::monostate, WeChatWebPageObject, WeChatAppExtendObject> mediaObject;
  bool operator==(const WeChatMediaMessage&) const = default;
};

struct WeChatSendRequest {
  bool bText = false;  // a plain text instead of the media message
  std::string text;
  WeChatMediaMessage message;
  int scene = kWeChatSession;
  bool operator==(const WeChatSendRequest&) const = default;
};

class WeChatKit : public RecordingShareKit<WeChatSendRequest> {
 public:
  static WeChatKit& shared();

  // Records the application identifier; false for an empty one.
  bool registerApp(const std::string& appId) { return registerId(appId); }
  // Records the request; true when the application is installed and an identifier is
  // registered (the request would have reached it).
  bool sendReq(const WeChatSendRequest& request);
};

struct QQNewsObject {
  std::optional<std::string> url;
  std::string title;
  std::string description;
  std::string previewImageData;  // image file bytes
  bool operator==(const QQNewsObject&) const = default;
};

struct QQSendRequest {
  QQNewsObject news;
  bool operator==(const QQSendRequest&) const = default;
};

// Results of a QQ send, as the kit reports them.
enum class QQSendResult { Sent, NotInstalled, NotRegistered };

class QQKit : public RecordingShareKit<QQSendRequest> {
 public:
  static QQKit& shared();

  // The kit's authorisation object: records the application identifier; false for an empty one.
  bool createOAuth(const std::string& appId) { return registerId(appId); }
  // Records the request and says whether it would have reached QQ.
  QQSendResult sendReq(const QQSendRequest& request);
};

class Console;

// The console's "share" command, so a person at the console can do what the other
// applications would:
//   share wechat on|off      whether WeChat is installed
//   share qq on|off          whether QQ is installed
//   share sent               every message handed to either kit, oldest first
void addShareCommands(Console& console);

}  // namespace platform
