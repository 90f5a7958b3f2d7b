/*
 * Keeps scalar server values as they came and converts them on demand to text or to a 64-bit
 * integer. RecordText delegates its integer reading to RecordValue, which picks a rule by JSON
 * type and parses strings by hand, so odd input gives 0 or a limit instead of an exception.
 */
#include "app/meetings/RecordText.h"

#include <cctype>
#include <cmath>
#include <limits>

RecordText RecordText::fromJson(const nlohmann::json& value) {
  RecordText t;
  if (value.is_string() || value.is_number() || value.is_boolean()) t.value_ = value;
  return t;
}

std::optional<std::string> RecordText::text() const {
  if (value_.is_string()) return value_.get<std::string>();
  if (value_.is_boolean()) return value_.get<bool>() ? "1" : "0";
  if (value_.is_number()) return value_.dump();
  return std::nullopt;
}

std::int64_t RecordText::integerValue() const { return RecordValue::integerValue(value_); }

namespace RecordValue {

std::int64_t integerValueOfText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. With 922337203685477580 read
    // so far, a next digit 7 still fits and gives kMax, while 8 exceeds the bound and saturates.
    if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::int64_t integerValue(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isnan(d)) return 0;
    // Casting a double outside the 64-bit range is undefined, so the cut-off sits just below 2^63,
    // about 9.223e18.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) return integerValueOfText(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return 0;
}

}  // namespace RecordValue
