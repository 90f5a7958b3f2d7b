#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace confserver {

// The service's state as one JSON document in "<folder>/store.json", replaced whole at each
// save (written beside it, flushed to disk and renamed over it, mode 0600), so that a crash
// in the middle of a save leaves the last saved state whole. Not thread-safe: its owner
// serialises load and saves.
class ServiceStore {
 public:
  static constexpr const char* kFileName = "store.json";
  // A stored document is read whole; a larger file is no store of ours.
  static constexpr std::size_t kLargestFile = 64u << 20;

  explicit ServiceStore(std::string folder);

  struct Loaded {
    std::optional<nlohmann::json> document;  // none: nothing stored yet, or nothing usable
    std::string problem;                     // empty when all was well; else what happened to the file
  };
  // Reads the stored document and hands it to `accept`, which takes it or says why not. A file
  // that cannot be read or is not taken is moved aside ("store.json.bad", "store.json.bad-2",
  // ...), never overwritten nor removed, and `problem` says so; should it not even move,
  // nothing is saved over it afterwards. Temporary files a crash left behind are removed.
  Loaded load(const std::function<bool(const nlohmann::json& document, std::string& why)>& accept);

  // Hands each store set aside in the folder that still reads as JSON to `look`, so that what
  // it handed out is known although it is not used.
  void forEachSetAside(const std::function<void(const nlohmann::json& document)>& look) const;

  // Keeps `document`; false with `error` when it could not be kept (the last save stays).
  bool save(const nlohmann::json& document, std::string& error);

  const std::string& path() const { return path_; }

 private:
  // Moves the file aside; its new path, or none.
  std::optional<std::string> setAside();
  void removeLeftovers() const;

  std::string folder_, path_;
  bool writable_ = true;
};

// The identifiers the service hands out next (users, conferences, passcodes), in
// "<folder>/identifiers.json" apart from the store: a store lost, or set aside as unreadable,
// loses none of them, so none is handed out twice. Written whole or not at all, like the store
// (mode 0600), before the reply that hands an identifier out. Not thread-safe: its owner
// serialises reads and writes.
class IdentifierMark {
 public:
  static constexpr const char* kFileName = "identifiers.json";

  explicit IdentifierMark(std::string folder);

  // The counters on file, an object of counter names and the next value of each; none when
  // the file is missing or unreadable (what the rest of the folder shows must then do).
  // Temporary files a crash left behind are removed.
  std::optional<nlohmann::json> read();
  // Keeps `counters`; false with `error` when they could not be kept (the last ones stay).
  bool write(const nlohmann::json& counters, std::string& error);

 private:
  std::string folder_, path_;
};

}  // namespace confserver
