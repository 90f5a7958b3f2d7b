#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// A property-list value: text, integer, real, truth value, date, data, list or dictionary.
// A value type; the default value is "none", which property lists cannot hold (it stands
// for a missing value and is never written).
class PlistValue {
 public:
  using Array = std::vector<PlistValue>;
  using Dictionary = std::map<std::string, PlistValue>;
  using Data = std::vector<std::uint8_t>;
  using Date = std::chrono::system_clock::time_point;
  enum class Type { None, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  PlistValue() = default;
  PlistValue(bool v) : v_(v) {}
  PlistValue(int v) : v_(std::int64_t{v}) {}
  PlistValue(long v) : v_(std::int64_t{v}) {}
  PlistValue(long long v) : v_(static_cast<std::int64_t>(v)) {}
  PlistValue(unsigned v) : v_(std::int64_t{v}) {}
  PlistValue(unsigned long v) : v_(static_cast<std::int64_t>(v)) {}
  PlistValue(unsigned long long v) : v_(static_cast<std::int64_t>(v)) {}
  PlistValue(double v) : v_(v) {}
  PlistValue(const char* v) : v_(std::string(v)) {}
  PlistValue(std::string v) : v_(std::move(v)) {}
  PlistValue(std::string_view v) : v_(std::string(v)) {}
  PlistValue(Data v) : v_(std::move(v)) {}
  PlistValue(Date v) : v_(v) {}
  PlistValue(Array v) : v_(std::move(v)) {}
  PlistValue(Dictionary v) : v_(std::move(v)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNone() const { return type() == Type::None; }

  // Exact-type access: nullptr / nullopt when the value has another type.
  std::optional<bool> boolean() const;
  std::optional<std::int64_t> integer() const;
  std::optional<double> real() const;  // integers read as reals too
  const std::string* string() const;
  const Data* data() const;
  std::optional<Date> date() const;
  const Array* array() const;
  const Dictionary* dictionary() const;
  // Dictionary member; nullptr when this is not a dictionary or the key is missing.
  const PlistValue* find(const std::string& key) const;

  bool operator==(const PlistValue& o) const { return v_ == o.v_; }

 private:
  struct None {
    bool operator==(const None&) const { return true; }
  };
  std::variant<None, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> v_;
};

enum class PlistFormat { Xml, Binary };

// Parses XML or binary property-list bytes; nullopt on anything malformed.
std::optional<PlistValue> parsePlist(std::string_view bytes);
// Serialises; a None value (or None inside a container) is left out.
std::string writePlist(const PlistValue& value, PlistFormat format = PlistFormat::Xml);

std::optional<PlistValue> readPlistFile(const std::string& path);
// Writes through a temporary file in the same folder, flushed and renamed over `path`, so a
// crash leaves either the old or the new file, never a truncated one. `mode` applies to the
// new file (0600 keeps secrets to the user).
bool writePlistFileAtomically(const std::string& path, const PlistValue& value, unsigned mode = 0600,
                              PlistFormat format = PlistFormat::Xml);

// JSON <-> property list. Numbers stay numbers and texts stay texts; JSON null (which a
// property list cannot hold) is dropped from objects and arrays and gives None at the top.
// Data is written as base64 text and dates as "yyyy-MM-ddTHH:mm:ssZ".
PlistValue plistFromJson(const nlohmann::json& json);
nlohmann::json jsonFromPlist(const PlistValue& value);

}  // namespace platform
