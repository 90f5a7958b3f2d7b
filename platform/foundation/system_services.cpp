/*
 * Keeps two process-wide records in memory: the URLs the application asked to open, and one
 * pasteboard text. Opening a URL reduces it to its scheme, looks that up among the known ones,
 * records the whole URL and passes it to the observer. Each object guards its state with its own
 * mutex, and the getters return copies.
 */
#include "platform/foundation/system_services.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// Gives the lower-cased part before the first colon, so "TEL:123" becomes "tel". No colon, a
// leading colon or a character outside the allowed set gives an empty text, which callers take as
// no scheme.
std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string s = url.substr(0, colon);
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

const std::set<std::string>& phoneSchemes() {
  static const std::set<std::string> schemes{"tel",  "telprompt", "prefs",  "app-settings",
                                             "itms-services", "http", "https", "mailto"};
  return schemes;
}

}  // namespace

SystemUrlOpener::SystemUrlOpener() : schemes_(phoneSchemes()) {}

SystemUrlOpener& SystemUrlOpener::shared() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static SystemUrlOpener* opener = new SystemUrlOpener;
  return *opener;
}

bool SystemUrlOpener::canOpenUrl(const std::string& url) const {
  const std::string scheme = schemeOf(url);
  std::lock_guard<std::mutex> lock(mutex_);
  return !scheme.empty() && schemes_.count(scheme) > 0;
}

bool SystemUrlOpener::openUrl(const std::string& url) {
  // Asked before the lock below is taken: canOpenUrl() locks the same mutex, which is not
  // recursive.
  const bool can = canOpenUrl(url);
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(url);
    // The copy is called after unlocking, so the observer may call back into this object without a
    // deadlock.
    observer = observer_;
  }
  if (observer) observer(url);
  return can;
}

void SystemUrlOpener::registerScheme(const std::string& scheme) {
  // The added colon lets schemeOf() check and lower-case the name; an invalid one comes back empty
  // and is not inserted.
  std::string s = schemeOf(scheme + ":");
  std::lock_guard<std::mutex> lock(mutex_);
  if (!s.empty()) schemes_.insert(s);
}

void SystemUrlOpener::unregisterScheme(const std::string& scheme) {
  std::string s = schemeOf(scheme + ":");
  std::lock_guard<std::mutex> lock(mutex_);
  schemes_.erase(s);
}

std::vector<std::string> SystemUrlOpener::openedUrls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

void SystemUrlOpener::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.clear();
}

void SystemUrlOpener::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.clear();
  schemes_ = phoneSchemes();
}

void SystemUrlOpener::setObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

Pasteboard& Pasteboard::general() {
  static Pasteboard* board = new Pasteboard;
  return *board;
}

void Pasteboard::setString(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = text;
  ++changes_;
}

std::optional<std::string> Pasteboard::string() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

std::uint64_t Pasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

void Pasteboard::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.reset();
  // Clearing counts as a change too, even when there was no text.
  ++changes_;
}

}  // namespace platform
