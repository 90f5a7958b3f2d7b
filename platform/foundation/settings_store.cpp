/*
 * Keeps key/value settings in memory and lets one background thread carry them to a property-list
 * file. Changes alter values_ under mutex_, raise changeGen_ and wake the writer, which copies the
 * values, writes them with the lock released and then moves writtenGen_ up to the generation it
 * copied. The gap between the two counters is the pending work, and synchronize() waits for it to
 * close. While mayWrite_ is false the run's own changes are noted, so that the writer can merge
 * them over the file once it reads. The typed getters all convert a copy fetched through object().
 */
#include "platform/foundation/settings_store.h"

#include <pthread.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/foundation/file_util.h"
#include "platform/foundation/stored_dictionary.h"
#include "platform/foundation/system_folders.h"

namespace platform {

// The writer starts last, once the values are loaded. It runs for an empty path too: synchronize()
// waits on it to close the generation gap, even though each such save fails.
SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {
  if (path_.empty()) {
    std::fprintf(stderr, "settings: no settings file named, changes will not be saved\n");
  } else {
    removeStaleTemporaryFiles();
    load();
  }
  writer_ = std::thread([this] { writerLoop(); });
}

SettingsStore::SettingsStore(InMemory) : inMemory_(true) {}

// stop_ is set under the mutex so that the writer cannot test its condition, miss the flag and
// then sleep through the notification. Pending changes still get their turn, because the writer
// returns only when both generations are equal. An in-memory store has no thread to join.
SettingsStore::~SettingsStore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (heldBack_ && changeGen_ == writtenGen_) ++changeGen_;  // the held-back save once more
    stop_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

namespace {

std::atomic<bool> g_standardInMemory{false};
std::atomic<bool> g_standardMade{false};

}  // namespace

// Sets its own flag before looking at the other, while standard() does the reverse: when this
// returns true, a standard() running at the same moment is bound to see the request.
bool SettingsStore::useInMemoryStandard() {
  g_standardInMemory = true;
  return !g_standardMade;
}

SettingsStore& SettingsStore::standard() {
  // Held by pointer and never deleted, so other threads and exit handlers can still use it during
  // shutdown. Its destructor therefore never runs, and the exit handler does the last save.
  static SettingsStore* store = [] {
    g_standardMade = true;
    if (g_standardInMemory) return new SettingsStore(InMemory{});
    auto* s = new SettingsStore(SystemFolders::preferences() + "/settings.plist");
    std::atexit([] { SettingsStore::standard().synchronize(); });
    return s;
  }();
  return *store;
}

void SettingsStore::removeStaleTemporaryFiles() {
  namespace fs = std::filesystem;
  const fs::path target(path_);
  std::error_code ec;
  // Temporary files of writes cut short by a crash are never the store; drop them.
  if (target.has_parent_path() && fs::is_directory(target.parent_path(), ec)) {
    const std::string prefix = "." + target.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      // For settings.plist the prefix ".settings.plist." has 16 characters, so only names of
      // exactly 22 match; ".settings.plist.old" with 19 stays.
      if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
        fs::remove(entry.path(), ec);
      }
    }
  }
}

void SettingsStore::load() {
  StoredDictionary loaded = readStoredDictionary(path_, "settings");
  // Copied before loaded.values is moved from, and outside the lock, so readers do not wait for
  // the file or the copy.
  auto onFile = std::make_shared<const PlistValue::Dictionary>(loaded.values);
  std::lock_guard<std::mutex> lock(mutex_);
  values_ = std::move(loaded.values);
  mayWrite_ = loaded.mayWrite;
  onFile_ = std::move(onFile);
  ++loads_;
  heldBack_ = false;
  changedInRun_.clear();
  removedAllInRun_ = false;
  // What is in memory now is what the file holds: a change for readers, nothing to write.
  writtenGen_ = ++changeGen_;
}

void SettingsStore::readAgainBeforeWriting() {
  StoredDictionary read = readStoredDictionary(path_, "settings");  // what is not taken goes outside the lock
  if (!read.mayWrite) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (mayWrite_) return;  // a reload read it meanwhile
  if (!removedAllInRun_) {
    for (const auto& [key, value] : read.values) {
      // emplace alone would keep the values set in this run, but would bring back removed keys.
      // With a=1, b=2, c=3 on file, and a set to 5 and b removed in this run, the result is a=5,
      // c=3.
      if (!changedInRun_.contains(key)) values_.emplace(key, value);
    }
  }
  onFile_ = std::make_shared<const PlistValue::Dictionary>(std::move(read.values));
  ++loads_;
  mayWrite_ = true;
  changedInRun_.clear();
  removedAllInRun_ = false;
  ++changeGen_;  // the members read in are a change for readers; the save under way writes them
  std::fprintf(stderr, "settings: %s reads again, writing this run's changes over it\n", path_.c_str());
}

void SettingsStore::noteChange(const std::string& key) {
  if (!mayWrite_) changedInRun_.insert(key);
}

void SettingsStore::reload() {
  if (!inMemory()) load();
}

void SettingsStore::writerLoop() {
  pthread_setname_np(pthread_self(), "SettingsWriter");
  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<const PlistValue::Dictionary> replaced;  // destroyed outside the lock
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || changeGen_ > writtenGen_; });
    // The wait ends with equal generations only when stop_ is set; with a change still pending,
    // one more save comes first.
    if (changeGen_ == writtenGen_) return;  // stopping with nothing pending
    if (!mayWrite_ && !path_.empty()) {
      // What stopped the first read may have passed (a descriptor free again).
      lock.unlock();
      readAgainBeforeWriting();
      lock.lock();
    }
    const bool mayWrite = mayWrite_;
    // Changes made during the write go past this number and cause another turn: with 7 copied here
    // and a set() raising changeGen_ to 8, writtenGen_ becomes 7 and the loop saves again. Several
    // changes before the copy share one write.
    const std::uint64_t gen = changeGen_;
    // Taken after the possible second read, so that read counts as part of this save; only a
    // reload during the write makes the numbers differ.
    const std::uint64_t loads = loads_;
    const std::shared_ptr<const PlistValue::Dictionary> onFile = onFile_;
    PlistValue::Dictionary snapshot(values_);
    lock.unlock();
    replaced.reset();
    // Without a path there is nowhere to write: the change fails rather than passing for saved.
    bool ok = false;
    if (!path_.empty() && !mayWrite) {
      std::fprintf(stderr, "settings: %s was left where it was found, not writing over it\n", path_.c_str());
    } else if (!path_.empty()) {
      const std::filesystem::path target(path_);
      if (target.has_parent_path()) makeDirectories(target.parent_path().string());
      std::vector<std::string> leftOut;
      ok = writeStoredDictionary(path_, snapshot, "settings", 0600, onFile.get(), &leftOut);
      if (!ok) std::fprintf(stderr, "settings: writing %s failed\n", path_.c_str());
      // Members left out did not reach the file, so they must not be recorded as held by it. They
      // remain in values_.
      for (const auto& key : leftOut) snapshot.erase(key);
    }
    if (ok) replaced = std::make_shared<const PlistValue::Dictionary>(std::move(snapshot));
    lock.lock();
    // After a reload during the write, onFile_ already describes what that reload found and is
    // kept. Otherwise the swap leaves the old dictionary in replaced, to be freed after the next
    // unlock.
    if (ok && loads == loads_) onFile_.swap(replaced);
    lastWriteOk_ = ok;
    heldBack_ = !path_.empty() && !mayWrite;
    // Advances after a failed save too, otherwise the writer would retry without pause and
    // synchronize() would never return; the failure is told by lastWriteOk_. A reload may have
    // moved writtenGen_ beyond gen, and it must not go back.
    if (gen > writtenGen_) writtenGen_ = gen;
    written_.notify_all();
  }
}

bool SettingsStore::synchronize() {
  if (inMemory()) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  if (heldBack_ && changeGen_ == writtenGen_) {
    ++changeGen_;  // the held-back save once more, the file read again first
    changed_.notify_all();
  }
  // Fixed before waiting, so a steady stream of later changes from other threads cannot prolong
  // the wait.
  const std::uint64_t target = changeGen_;
  written_.wait(lock, [&] { return writtenGen_ >= target; });
  return lastWriteOk_;
}

std::optional<PlistValue> SettingsStore::object(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsStore::set(const std::string& key, PlistValue value) {
  PlistValue old;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNone()) {
      auto it = values_.find(key);
      // A file not read yet may hold the key: its removal is a change to make over it.
      if (it == values_.end() && mayWrite_) return;
      if (it != values_.end()) {
        old = std::move(it->second);
        values_.erase(it);
      }
    } else {
      // Creates an empty slot for a new key. The value is not compared with the old one, so
      // setting an equal value also counts as a change and is written.
      auto& slot = values_[key];
      old = std::move(slot);
      slot = std::move(value);
    }
    noteChange(key);
    ++changeGen_;
  }
  changed_.notify_all();
}

void SettingsStore::remove(const std::string& key) { set(key, PlistValue()); }

void SettingsStore::removeAll() {
  PlistValue::Dictionary old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(values_);
    // Makes the later merge skip every member of the file, so the keys noted in changedInRun_ need
    // no clearing here.
    if (!mayWrite_) removedAllInRun_ = true;
    ++changeGen_;
  }
  changed_.notify_all();
}

std::uint64_t SettingsStore::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeGen_;
}

PlistValue::Dictionary SettingsStore::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

bool SettingsStore::boolean(const std::string& key) const {
  auto v = object(key);
  if (!v) return false;
  if (auto b = v->boolean()) return *b;
  if (auto d = v->real()) return *d != 0;
  // The match is exact: "yes" and "TRUE" read as false.
  if (auto* s = v->string()) return *s == "YES" || *s == "true" || *s == "1";
  return false;
}

std::int64_t SettingsStore::integer(const std::string& key) const {
  auto v = object(key);
  if (!v) return 0;
  // Tried before the real, since a double cannot hold every integer beyond 2^53 exactly.
  if (auto i = v->integer()) return *i;
  if (auto d = v->real()) {
    // Truncated, and held at the ends of the range past them (an integer past 2^63 - 1 too).
    if (std::isnan(*d)) return 0;
    // 2^63 is exact as a double while the largest int64 is not, hence >= here and < below: -2^63
    // itself still fits. Both tests must precede the cast, which is undefined out of range.
    if (*d >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (*d < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*d);
  }
  if (auto b = v->boolean()) return *b ? 1 : 0;
  if (auto* s = v->string()) {
    char* end = nullptr;
    const long long n = std::strtoll(s->c_str(), &end, 10);
    // Leading digits are enough: "12px" gives 12, "px" gives 0.
    return end == s->c_str() ? 0 : n;
  }
  return 0;
}

double SettingsStore::real(const std::string& key) const {
  auto v = object(key);
  if (!v) return 0;
  if (auto d = v->real()) return *d;
  if (auto b = v->boolean()) return *b ? 1 : 0;
  if (auto* s = v->string()) return std::strtod(s->c_str(), nullptr);
  return 0;
}

std::optional<std::string> SettingsStore::string(const std::string& key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto* s = v->string()) return *s;
  if (auto i = v->integer()) return std::to_string(*i);
  if (auto u = v->unsignedInteger()) return std::to_string(*u);
  if (auto d = v->real()) {
    char buf[64];
    // Gives the shortest digits that read back as the same double, whatever the locale: 0.1
    // becomes "0.1".
    auto res = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, res.ptr);
  }
  return std::nullopt;
}

}  // namespace platform
