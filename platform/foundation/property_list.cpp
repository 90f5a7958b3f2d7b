#include "platform/foundation/property_list.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/foundation/base64.h"
#include "platform/foundation/binary_plist_check.h"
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

std::optional<double> PlistValue::real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  return std::nullopt;
}

const std::string* PlistValue::string() const { return std::get_if<std::string>(&v_); }
const PlistValue::Data* PlistValue::data() const { return std::get_if<Data>(&v_); }

std::optional<PlistValue::Date> PlistValue::date() const {
  if (auto* d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}

const PlistValue::Array* PlistValue::array() const { return std::get_if<Array>(&v_); }
const PlistValue::Dictionary* PlistValue::dictionary() const { return std::get_if<Dictionary>(&v_); }

const PlistValue* PlistValue::find(const std::string& key) const {
  auto* d = dictionary();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

namespace {

// Property-list dates count seconds from 2001-01-01 00:00 UTC.
constexpr std::int64_t kPlistEpochOffset = 978307200;

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

constexpr int kMaxDepth = 256;  // outside files must not recurse without bound

std::optional<PlistValue> fromNode(plist_t node, int depth) {
  if (!node || depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return PlistValue(static_cast<std::int64_t>(u));  // negatives are stored two's complement
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue(d);
    }
    case PLIST_STRING: {
      // A raw NUL byte inside a string makes the library's copying getter abort the process;
      // the library keeps only the text before it (its length counts the rest), so that is
      // what is read, and the other values of the list are kept.
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return PlistValue(s ? std::string(s, ::strnlen(s, static_cast<std::size_t>(length))) : std::string());
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &d, &len);
      PlistValue::Data bytes(reinterpret_cast<std::uint8_t*>(d), reinterpret_cast<std::uint8_t*>(d) + (d ? len : 0));
      std::free(d);
      return PlistValue(std::move(bytes));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      auto since = std::chrono::seconds(std::int64_t{sec} + kPlistEpochOffset) + std::chrono::microseconds(usec);
      return PlistValue(PlistValue::Date(std::chrono::duration_cast<PlistValue::Date::duration>(since)));
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_ARRAY: {
      PlistValue::Array out;
      const uint32_t n = plist_array_get_size(node);
      out.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
      return PlistValue(std::move(out));
    }
    case PLIST_DICT: {
      PlistValue::Dictionary out;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(node, it, &key, &val);
        if (!val) {
          std::free(key);
          break;
        }
        auto item = fromNode(val, depth + 1);
        std::string k = key ? key : "";
        std::free(key);
        if (!item) {
          std::free(it);
          return std::nullopt;
        }
        out.emplace(std::move(k), std::move(*item));
      }
      std::free(it);
      return PlistValue(std::move(out));
    }
    default:
      return std::nullopt;
  }
}

plist_t toNode(const PlistValue& v) {
  switch (v.type()) {
    case PlistValue::Type::None:
      return nullptr;
    case PlistValue::Type::Bool:
      return plist_new_bool(*v.boolean() ? 1 : 0);
    case PlistValue::Type::Integer:
      return plist_new_uint(static_cast<uint64_t>(*v.integer()));
    case PlistValue::Type::Real:
      return plist_new_real(*v.real());
    case PlistValue::Type::String:
      return plist_new_string(v.string()->c_str());
    case PlistValue::Type::Data:
      return plist_new_data(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
    case PlistValue::Type::Date: {
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(v.date()->time_since_epoch()).count();
      std::int64_t sec = us / 1000000 - kPlistEpochOffset;
      std::int64_t rem = us % 1000000;
      if (rem < 0) {
        rem += 1000000;
        sec -= 1;
      }
      return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rem));
    }
    case PlistValue::Type::Array: {
      plist_t a = plist_new_array();
      for (const auto& item : *v.array()) {
        if (plist_t n = toNode(item)) plist_array_append_item(a, n);
      }
      return a;
    }
    case PlistValue::Type::Dictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [key, item] : *v.dictionary()) {
        if (plist_t n = toNode(item)) plist_dict_set_item(d, key.c_str(), n);
      }
      return d;
    }
  }
  return nullptr;
}

}  // namespace

namespace {

// A binary list may share its objects (writers keep one of each string), so what it builds can
// be more than it holds, though never this much more in a list written as such.
constexpr std::uint64_t kMostReadCost(std::size_t size) { return 16 * std::uint64_t{size} + (1u << 20); }

}  // namespace

std::optional<PlistValue> parsePlist(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    if (scanBinaryPlistStrings(bytes).holdsNul) return std::nullopt;
    // The library builds an object again for every reference to it: a list that would
    // build far more than it holds is refused before it takes the memory and the time.
    if (binaryPlistReadCost(bytes, kMostReadCost(bytes.size())).cost > kMostReadCost(bytes.size())) {
      return std::nullopt;
    }
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  } else {
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  }
  PlistPtr owner(root);
  return fromNode(root, 0);
}

std::string writePlist(const PlistValue& value, PlistFormat format) {
  PlistPtr root(toNode(value));
  if (!root) return {};
  char* out = nullptr;
  uint32_t len = 0;
  std::string result;
  if (format == PlistFormat::Xml) {
    plist_to_xml(static_cast<plist_t>(root.get()), &out, &len);
    if (out) result.assign(out, len);
    plist_to_xml_free(out);
  } else {
    plist_to_bin(static_cast<plist_t>(root.get()), &out, &len);
    if (out) result.assign(out, len);
    plist_to_bin_free(out);
  }
  return result;
}

std::optional<PlistValue> readPlistFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  return parsePlist(*bytes);
}

bool writePlistFileAtomically(const std::string& path, const PlistValue& value, unsigned mode, PlistFormat format) {
  const std::string bytes = writePlist(value, format);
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
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return PlistValue(static_cast<double>(u));
      return PlistValue(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
      return PlistValue(j.get<double>());
    case nlohmann::json::value_t::string:
      return PlistValue(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      PlistValue::Array a;
      for (const auto& item : j) {
        PlistValue v = plistFromJson(item);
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
      return *v.integer();
    case PlistValue::Type::Real:
      return *v.real();
    case PlistValue::Type::String:
      return *v.string();
    case PlistValue::Type::Data:
      return base64(*v.data());
    case PlistValue::Type::Date: {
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
  return nullptr;
}

}  // namespace platform
