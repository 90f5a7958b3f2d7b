#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/foundation/property_list.h"

namespace platform {

// The persisted settings store (the user-defaults stand-in): key -> property-list value, kept
// in a property-list file. Reads come from memory; every change is written by a writer thread
// of the store, atomically (temporary file + rename) with mode 0600, so a crash never leaves a
// truncated file and secrets stay readable by the user only.
// Used from any thread: values_ and the write bookkeeping are guarded by mutex_; only the
// writer thread touches the file.
class SettingsStore {
 public:
  // Loads `path` when it exists. A file that does not read is kept aside as "<path>.corrupt"
  // (".corrupt.1" and on when that is taken) and the store starts empty rather than failing;
  // what can be neither read nor kept aside (or could not be read for a while: no descriptor
  // or memory left, an input error) is left where it is and never written over. Each save
  // reads it again: once it reads, it is written with the changes of the run over it (they
  // win, its other members are kept, and the store holds them from then on); until then the
  // save fails. An empty path names no file: the values are kept but every save fails and
  // synchronize() says so, as for a file that cannot be written; a store meant to live in
  // memory is asked for with InMemory.
  explicit SettingsStore(std::string path);
  // A store in memory only, by choice: no file is read or written and no writer thread runs
  // (fuzzers and tests where the file is not what they check).
  struct InMemory {};
  explicit SettingsStore(InMemory);
  ~SettingsStore();  // writes what is pending, and tries a held-back save once more
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The application's store: "settings.plist" in SystemFolders::preferences() (resolved on
  // first use). Never destroyed; pending changes are written at exit.
  static SettingsStore& standard();
  // Makes the first use of standard() give an in-memory store; false when standard() was
  // already used. For processes that must not touch the settings file.
  static bool useInMemoryStandard();

  // Empty for a store in memory.
  const std::string& path() const { return path_; }
  bool inMemory() const { return inMemory_; }

  // Missing key -> nullopt.
  std::optional<PlistValue> object(const std::string& key) const;
  // Stores the value; a None value removes the key.
  void set(const std::string& key, PlistValue value);
  void remove(const std::string& key);
  void removeAll();
  PlistValue::Dictionary dictionaryRepresentation() const;
  // Grows at every change of the values in memory (set, remove, removeAll, reload), so that
  // a reader keeping what it made of a value knows when to make it again.
  std::uint64_t changeCount() const;

  // Typed reads: a missing or unconvertible value gives false / 0 / nullopt.
  // boolean: a truth value, a number (non-zero) or the texts "YES"/"true"/"1".
  bool boolean(const std::string& key) const;
  // integer: an integer, a real (truncated), a truth value, or a decimal text.
  std::int64_t integer(const std::string& key) const;
  double real(const std::string& key) const;
  // string: a text, or a number written as decimal text.
  std::optional<std::string> string(const std::string& key) const;

  // Waits until every change made so far is on disk; false when the last write failed
  // (always after a change to a store whose path is empty). A save held back by a file left
  // where it was is tried again first. True at once for a store in memory.
  bool synchronize();
  // Replaces the memory contents with the file's (changes not yet written are dropped);
  // nothing for a store in memory.
  void reload();

 private:
  void removeStaleTemporaryFiles();
  void load();
  void writerLoop();
  // On the writer thread, while the file is left where it was: reads it again and, when it
  // reads, takes its members under this run's changes and lets the store write.
  void readAgainBeforeWriting();
  void noteChange(const std::string& key);  // under mutex_

  const std::string path_;
  const bool inMemory_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable written_;
  PlistValue::Dictionary values_;
  std::uint64_t changeGen_ = 0;
  std::uint64_t writtenGen_ = 0;
  bool lastWriteOk_ = true;
  bool mayWrite_ = true;  // false while the file at path_ is one the store neither read nor kept aside
  bool heldBack_ = false;  // the last save was not written, for mayWrite_ false
  // What the file holds as far as the store knows (read, or last written), which a save
  // never drops for what was set since; nothing known while mayWrite_ is false.
  std::shared_ptr<const PlistValue::Dictionary> onFile_;
  std::uint64_t loads_ = 0;  // reads of the file into values_, so a save does not undo one
  // While mayWrite_ is false: the keys this run set or removed, and whether it removed all;
  // what the file holds of them gives way once it reads.
  std::set<std::string> changedInRun_;
  bool removedAllInRun_ = false;
  bool stop_ = false;
  std::thread writer_;
};

}  // namespace platform
