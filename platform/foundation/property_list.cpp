/*
 * Gives typed access to a property-list value, picks the reader or writer for a format, and
 * converts values to and from JSON. Reading goes from readPlistFile to parsePlist, which makes one
 * budget per read and passes it to the reader that suits the bytes. Writing goes from
 * writePlistFileAtomically to writePlist, whose empty result means failure. The accessors give
 * nothing for another type, so jsonFromPlist switches on type() before it dereferences them.
 */
#include "platform/foundation/property_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/foundation/base64.h"
#include "platform/foundation/binary_plist_reader.h"
#include "platform/foundation/binary_plist_writer.h"
#include "platform/foundation/xml_plist_reader.h"
#include "platform/foundation/xml_plist_writer.h"
#include "platform/foundation/file_util.h"

namespace platform {

std::optional<bool> PlistValue::boolean() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> PlistValue::integer() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  return std::nullopt;
}

// Looks in both places an integer can be held: 5 is found in the signed branch, 2^63 in the
// LargeUnsigned one, and -1 in neither.
std::optional<std::uint64_t> PlistValue::unsignedInteger() const {
  if (auto* i = std::get_if<std::int64_t>(&v_); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  if (auto* u = std::get_if<LargeUnsigned>(&v_)) return u->value;
  return std::nullopt;
}

// A double holds 53 significant bits, so a large integer may come back rounded: 2^53 + 1 has no
// exact double.
std::optional<double> PlistValue::real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<LargeUnsigned>(&v_)) return static_cast<double>(u->value);
  return std::nullopt;
}

// The pointer leads into text shared among copies, so it is good only while some PlistValue still
// holds that text.
const std::string* PlistValue::string() const {
  const auto* s = std::get_if<Shared<std::string>>(&v_);
  return s ? &s->get() : nullptr;
}

const PlistValue::Data* PlistValue::data() const {
  const auto* d = std::get_if<Shared<Data>>(&v_);
  return d ? &d->get() : nullptr;
}

std::optional<PlistValue::Date> PlistValue::date() const {
  if (auto* d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}

// Lists and dictionaries sit in the variant itself, so these pointers end when this very value is
// destroyed or assigned another type.
const PlistValue::Array* PlistValue::array() const { return std::get_if<Array>(&v_); }
const PlistValue::Dictionary* PlistValue::dictionary() const { return std::get_if<Dictionary>(&v_); }

const PlistValue* PlistValue::find(const std::string& key) const {
  auto* d = dictionary();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

std::optional<PlistValue> parsePlist(std::string_view bytes, PlistReadReport* report) {
  PlistReadReport local;
  PlistReadReport& r = report ? *report : local;
  // Cleared before the budget uses it: the budget adds to these counters and keeps only the first
  // error, so leftovers from an earlier read would count against this one.
  r = PlistReadReport{};
  PlistReadBudget budget(bytes.size(), r);
  auto value = looksLikeBinaryPlist(bytes) ? readBinaryPlist(bytes, budget) : readXmlPlist(bytes, budget);
  // Covers a reader that gives up without noting why, so a missing value comes with a reason.
  if (!value && r.error.empty()) r.error = "it is no property list";
  return value;
}

std::string writePlist(const PlistValue& value, PlistFormat format) {
  return format == PlistFormat::Xml ? writeXmlPlist(value) : writeBinaryPlist(value);
}

std::optional<PlistValue> readPlistFile(const std::string& path, PlistReadReport* report) {
  auto bytes = readFile(path);
  if (!bytes) {
    if (report) report->error = "it could not be read";
    return std::nullopt;
  }
  return parsePlist(*bytes, report);
}

bool writePlistFileAtomically(const std::string& path, const PlistValue& value, unsigned mode, PlistFormat format) {
  const std::string bytes = writePlist(value, format);
  // Stops before the file is touched, since going on would replace a good file with an empty one.
  if (bytes.empty()) return false;
  return writeFileAtomically(path, bytes, mode);
}

namespace {

std::string base64(const PlistValue::Data& d) { return base64Encode(d.data(), d.size()); }

}  // namespace

PlistValue plistFromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean:
      return PlistValue(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return PlistValue(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      // The JSON parser gives non-negative integers this type, so a plain 5 arrives here; the
      // constructor stores it signed, which keeps it equal to PlistValue(5).
      return PlistValue(static_cast<unsigned long long>(j.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
      return PlistValue(j.get<double>());
    case nlohmann::json::value_t::string:
      return PlistValue(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      PlistValue::Array a;
      for (const auto& item : j) {
        PlistValue v = plistFromJson(item);
        // A dropped null moves later items down: [1, null, 2] becomes a list of two.
        if (!v.isNone()) a.push_back(std::move(v));
      }
      return PlistValue(std::move(a));
    }
    case nlohmann::json::value_t::object: {
      PlistValue::Dictionary d;
      for (auto it = j.begin(); it != j.end(); ++it) {
        PlistValue v = plistFromJson(it.value());
        if (!v.isNone()) d.emplace(it.key(), std::move(v));
      }
      return PlistValue(std::move(d));
    }
    // Null lands here, as do the library's binary and discarded kinds; the enclosing list or
    // dictionary then leaves the None out.
    default:
      return PlistValue();
  }
}

nlohmann::json jsonFromPlist(const PlistValue& v) {
  switch (v.type()) {
    case PlistValue::Type::None:
      return nullptr;
    case PlistValue::Type::Bool:
      return *v.boolean();
    case PlistValue::Type::Integer:
      // Has to come first, because integer() is empty past INT64_MAX and must not be dereferenced
      // then.
      if (v.isLargeUnsigned()) return *v.unsignedInteger();
      return *v.integer();
    case PlistValue::Type::Real:
      return *v.real();
    case PlistValue::Type::String:
      return *v.string();
    case PlistValue::Type::Data:
      return base64(*v.data());
    case PlistValue::Type::Date: {
      // Fractions of a second are lost here. The time is broken down as UTC to match the Z: 86400
      // seconds after the epoch gives 1970-01-02T00:00:00Z.
      const std::time_t t = std::chrono::system_clock::to_time_t(*v.date());
      std::tm tm{};
      gmtime_r(&t, &tm);
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
      return std::string(buf);
    }
    case PlistValue::Type::Array: {
      auto a = nlohmann::json::array();
      for (const auto& item : *v.array()) a.push_back(jsonFromPlist(item));
      return a;
    }
    case PlistValue::Type::Dictionary: {
      auto o = nlohmann::json::object();
      for (const auto& [key, item] : *v.dictionary()) o[key] = jsonFromPlist(item);
      return o;
    }
  }
  // Each enumerator returns above; this line only gives the function a result on the path after
  // the switch.
  return nullptr;
}

}  // namespace platform
