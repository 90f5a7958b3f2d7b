#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace confserver {

// One file of the service's folder, read whole and replaced whole: written beside itself,
// flushed to disk and renamed over itself (mode 0600), so that a crash in the middle of a
// write leaves the last one whole. A file found that cannot be used is moved aside
// ("<name>.bad", "<name>.bad-2", ...), never written over nor removed. Not thread-safe: its
// owner serialises its use.
class ServiceFile {
 public:
  // `kind` names the file in what a read says ("store file"); a larger file than `largest`
  // is none the service wrote.
  ServiceFile(std::string folder, std::string name, std::string kind, std::size_t largest);

  struct Found {
    enum class State {
      Missing,   // nothing by that name
      Denied,    // there, but the service may not open it
      Unusable,  // there, but no regular file of a size the service reads whole, or unreadable
      Read,
    };
    State state = State::Missing;
    std::string bytes;  // the whole file, when Read
    std::string why;    // when Denied or Unusable, what stands in the way
  };
  // Reads the file, changing nothing.
  Found read() const;

  // Moves the file aside, never over an earlier one, and says so: that it "cannot be used
  // (`why`)", where it is kept and `afterSetAside`. A file that does not move is left as it
  // is, nothing is written over it afterwards, and what is said ends with `afterStuck`.
  std::string setAside(const std::string& why, const std::string& afterSetAside, const std::string& afterStuck);
  // Leaves the file as it is from now on: nothing is written over it.
  void leaveAsItIs() { writable_ = false; }

  // Replaces the file with `bytes`; false with `error` when it could not (the last stays).
  bool replace(std::string_view bytes, std::string& error);

  // The files set aside in the folder, by this start or earlier ones.
  std::vector<std::string> setAsidePaths() const;
  // Removes the temporary files a crash left of the file's writes.
  void removeLeftovers() const;

  const std::string& path() const { return path_; }

 private:
  std::string folder_, name_, kind_, path_;
  std::size_t largest_;
  bool writable_ = true;
};

// Hands the file at `path` to `take` piece by piece, up to the size it has when opened, so
// that a file of any size is read with work bounded by that size; nothing but a regular file
// is handed over (it is Unusable). Read when all of it was handed over.
ServiceFile::Found::State readInPieces(const std::string& path, const std::function<void(std::string_view)>& take,
                                       std::string& why);

// The service's state as one JSON document in "<folder>/store.json", replaced whole at each
// save.
class ServiceStore : public ServiceFile {
 public:
  static constexpr const char* kFileName = "store.json";
  // A stored document is read whole; a larger file is no store of ours.
  static constexpr std::size_t kLargestFile = 64u << 20;
  // What becomes of the service when its store is set aside, or cannot be.
  static constexpr const char* kAfterSetAside = "the service starts from the demo account alone";
  static constexpr const char* kAfterStuck = "nothing the service is told is kept";

  explicit ServiceStore(std::string folder);

  struct Loaded {
    std::optional<nlohmann::json> document;  // none: nothing stored yet, or nothing usable
    std::string problem;                     // empty when all was well; else what happened to the file
  };
  // Reads the stored document and hands it to `accept`, which takes it or says why not. A file
  // that cannot be read or is not taken is set aside, and `problem` says so; one the service
  // may not open is left as it is. Temporary files a crash left behind are removed.
  Loaded load(const std::function<bool(const nlohmann::json& document, std::string& why)>& accept);

  // Keeps `document`; false with `error` when it could not be kept (the last save stays).
  bool save(const nlohmann::json& document, std::string& error);
};

// The identifiers the service hands out next (users, conferences, passcodes), in
// "<folder>/identifiers.json" apart from the store: a store lost, or set aside as unreadable,
// loses none of them, so none is handed out twice. Written before the store, before the reply
// that hands an identifier out: an object of counter names and the next value of each.
class IdentifierMark : public ServiceFile {
 public:
  static constexpr const char* kFileName = "identifiers.json";
  static constexpr std::size_t kLargestFile = 64u << 10;
  static constexpr const char* kAfterSetAside = "the identifiers handed out are counted from the rest of the folder";
  static constexpr const char* kAfterStuck = "nothing the service is told is kept";

  explicit IdentifierMark(std::string folder);

  // Keeps `counters`; false with `error` when they could not be kept (the last ones stay).
  bool write(const nlohmann::json& counters, std::string& error);
};

}  // namespace confserver
