#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// A text field of a server record, holding the value as it came: the servers send some
// identifiers as text and some as numbers, and both read alike ("5001" and 5001 give the same
// text and the same integer). A value type.
class RecordText {
 public:
  RecordText() = default;
  RecordText(std::string text) : value_(std::move(text)) {}
  RecordText(const char* text) : value_(std::string(text)) {}

  // Texts, numbers and truth values are kept; null and containers leave the field absent.
  static RecordText fromJson(const nlohmann::json& value);

  bool isAbsent() const { return value_.is_null(); }
  // The text; a number as its decimal text. Absent stays absent.
  std::optional<std::string> text() const;
  // The text, absent read as "" (readers treat both alike).
  std::string str() const { return text().value_or(std::string()); }
  // The leading integer of the text (blanks, then an optional sign and digits; 0 when none,
  // saturating), or the number itself (a real truncated).
  std::int64_t integerValue() const;
  // The value as received, null when absent.
  const nlohmann::json& json() const { return value_; }

  bool operator==(const RecordText& other) const { return value_ == other.value_; }

 private:
  nlohmann::json value_;
};

namespace RecordValue {
// The integer reading of any server value: numbers (reals truncated), texts by their leading
// integer, truth values 0/1, anything else 0.
std::int64_t integerValue(const nlohmann::json& value);
std::int64_t integerValueOfText(std::string_view text);
}  // namespace RecordValue
