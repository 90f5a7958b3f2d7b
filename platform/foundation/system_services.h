#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// Opening system URLs (telephone calls, the settings page, installation links, other apps).
// Nothing is ever executed: each URL is recorded for tests and handed to the observer (the
// console shows it).
// Used from any thread: guarded by mutex_; the observer runs outside it.
class SystemUrlOpener {
 public:
  SystemUrlOpener();
  static SystemUrlOpener& shared();

  // The application's own page of the system settings.
  static constexpr const char* kOpenSettingsURL = "app-settings:";

  // True for the schemes the phone would handle: tel, telprompt, prefs, app-settings,
  // itms-services, http, https, mailto, plus those registered (apps "installed" on the
  // fake phone).
  bool canOpenUrl(const std::string& url) const;
  // Records the URL; returns canOpenUrl(url). An unknown scheme is recorded too.
  bool openUrl(const std::string& url);
  void registerScheme(const std::string& scheme);
  void unregisterScheme(const std::string& scheme);

  std::vector<std::string> openedUrls() const;
  void clear();
  // The record cleared and the known schemes back to the phone's; the observer stays.
  void reset();
  void setObserver(std::function<void(const std::string& url)> observer);

 private:
  mutable std::mutex mutex_;
  std::set<std::string> schemes_;
  std::vector<std::string> opened_;
  std::function<void(const std::string&)> observer_;
};

// The general pasteboard: one text. Any thread; guarded by mutex_.
class Pasteboard {
 public:
  static Pasteboard& general();
  void setString(const std::string& text);
  std::optional<std::string> string() const;
  std::uint64_t changeCount() const;  // grows by one per setString
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::uint64_t changes_ = 0;
};

}  // namespace platform
