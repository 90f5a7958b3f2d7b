#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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
  PlistValue(unsigned long v) : PlistValue(static_cast<unsigned long long>(v)) {}
  // Past the signed range an integer is kept unsigned, as the forms and JSON hold it.
  PlistValue(unsigned long long v) {
    if (v <= static_cast<unsigned long long>(INT64_MAX)) {
      v_ = static_cast<std::int64_t>(v);
    } else {
      v_ = LargeUnsigned{static_cast<std::uint64_t>(v)};
    }
  }
  PlistValue(double v) : v_(v) {}
  PlistValue(const char* v) : v_(Shared<std::string>(v)) {}
  PlistValue(std::string v) : v_(Shared<std::string>(std::move(v))) {}
  PlistValue(std::string_view v) : v_(Shared<std::string>(std::string(v))) {}
  PlistValue(Data v) : v_(Shared<Data>(std::move(v))) {}
  PlistValue(Date v) : v_(v) {}
  PlistValue(Array v) : v_(std::move(v)) {}
  PlistValue(Dictionary v) : v_(std::move(v)) {}

  Type type() const { return v_.index() == kLargeUnsignedIndex ? Type::Integer : static_cast<Type>(v_.index()); }
  bool isNone() const { return type() == Type::None; }

  // Exact-type access: nullptr / nullopt when the value has another type.
  std::optional<bool> boolean() const;
  // An integer in the signed range; nullopt for one past it (2^63 to 2^64 - 1).
  std::optional<std::int64_t> integer() const;
  // An integer of 0 or more, up to 2^64 - 1.
  std::optional<std::uint64_t> unsignedInteger() const;
  // Whether this is an integer past the signed range, which a writer writes unsigned.
  bool isLargeUnsigned() const { return v_.index() == kLargeUnsignedIndex; }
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
  // Integers from 2^63 to 2^64 - 1; every smaller one is held signed, so one number has one form.
  struct LargeUnsigned {
    std::uint64_t value;
    bool operator==(const LargeUnsigned&) const = default;
  };
  // Texts and data are kept once however often they are copied, so a list that names one
  // text from many places (as writers write them) holds it once when read.
  template <class T>
  class Shared {
   public:
    explicit Shared(T v) : p_(std::make_shared<const T>(std::move(v))) {}
    const T& get() const { return *p_; }
    bool operator==(const Shared& o) const { return p_ == o.p_ || *p_ == *o.p_; }

   private:
    std::shared_ptr<const T> p_;
  };
  std::variant<None, bool, std::int64_t, double, Shared<std::string>, Shared<Data>, Date, Array, Dictionary, LargeUnsigned> v_;
  static constexpr std::size_t kLargeUnsignedIndex = 9;
  static_assert(std::variant_size_v<decltype(v_)> == kLargeUnsignedIndex + 1);
};

enum class PlistFormat { Xml, Binary };

// Bounds on reading a list, each by the list's own size: values nest at most this deep, a
// list builds at most so many values, each member and key counted, copies at most so many
// bytes of texts and data out of the file (each text, data or key object once), and hands on
// at most so many bytes of texts, data and keys, counted at every place that names them. A
// binary list may name one object from many places; every value but the top is named by a
// reference of a byte or more, so a list whose writer names each list and dictionary from
// one place (sharing texts, numbers and keys, as writers do) builds no more values than it
// has bytes. A text shared is held once, but whatever takes the value on (a store writing it
// back, a conversion to JSON) pays for it at each place: a writer's list hands on at most
// about a hundred times its size (20,000 names of one 100-character text), so 256 times
// admits those and refuses a list of a few kilobytes that would hand on gigabytes.
constexpr int kPlistMostDepth = 256;
constexpr std::uint64_t plistMostValues(std::size_t size) { return std::uint64_t{size} + 4096; }
constexpr std::uint64_t plistMostBytesCopied(std::size_t size) { return 8 * std::uint64_t{size} + (1u << 20); }
constexpr std::uint64_t plistMostBytesHandedOn(std::size_t size) { return 256 * std::uint64_t{size} + (1u << 20); }

// What reading a list did: the work it took and, when it refused the list, why.
struct PlistReadReport {
  std::uint64_t unitsRead = 0;      // bytes, markers, references and characters looked at
  std::uint64_t valuesBuilt = 0;    // values made, each member and key counted
  std::uint64_t bytesCopied = 0;    // bytes of texts and data copied out of the list
  std::uint64_t bytesHandedOn = 0;  // bytes of texts, data and keys in the value, at each place
  int deepest = 0;                  // how deep the values nested
  std::string error;                // empty when the list was read
};

// Parses XML or binary property-list bytes; nullopt on anything malformed or past the
// bounds above, with the reason in `report` when one is given.
std::optional<PlistValue> parsePlist(std::string_view bytes, PlistReadReport* report = nullptr);
// Serialises (xml_plist_writer.h, binary_plist_writer.h); a None value (or None inside a
// container) is left out. Empty when the value cannot be written: a None top value, values
// nested deeper than kPlistMostDepth, which would not read back.
std::string writePlist(const PlistValue& value, PlistFormat format = PlistFormat::Xml);

std::optional<PlistValue> readPlistFile(const std::string& path, PlistReadReport* report = nullptr);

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
