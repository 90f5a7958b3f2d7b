#pragma once

// How the meeting records are read from the servers' dictionaries: a table of keys, each
// with the way its field takes the value. Shared by the records' own files.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/meetings/RecordText.h"

namespace recordfields {

// Key -> how the field takes the value; keys missing from a table are ignored.
template <class R>
using FieldTable = std::initializer_list<std::pair<const char*, std::function<void(R&, const nlohmann::json&)>>>;

template <class R>
std::optional<R> makeRecord(const nlohmann::json& dictionary, FieldTable<R> table) {
  if (!dictionary.is_object()) return std::nullopt;
  R record;
  for (const auto& [key, set] : table) {
    const auto it = dictionary.find(key);
    if (it != dictionary.end()) set(record, *it);
  }
  return record;
}

template <class R>
auto text(void (R::*setter)(RecordText)) {
  return [setter](R& r, const nlohmann::json& v) { (r.*setter)(RecordText::fromJson(v)); };
}
template <class R>
auto integer(void (R::*setter)(std::int64_t)) {
  return [setter](R& r, const nlohmann::json& v) { (r.*setter)(RecordValue::integerValue(v)); };
}

// Elements that yield no record are skipped: a list never holds an absent record.
template <class R>
std::vector<R> listOf(const nlohmann::json& array) {
  std::vector<R> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    if (auto record = R::fromDictionary(element)) out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace recordfields
