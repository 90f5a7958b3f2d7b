/*
 * Reads and writes the members of the box's JSON. Reading is lenient: the read functions fetch a
 * member through one shared lookup and turn a missing or mistyped value into 0, false or no text.
 * Writing turns numbers and flags into decimal text. The last two functions build on this for the
 * data of an envelope, where the alternative held by the variant decides which JSON form is
 * written and which one is accepted.
 */
#include "app/rcmodel/RCJSONFields.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace rcjson {
namespace {

// The pointer leads into the dictionary and is good only while that lives unchanged. A member that
// is JSON null is returned like any other, not as nullptr.
const nlohmann::json* member(const nlohmann::json& dictionary, std::string_view key) {
    if (!dictionary.is_object()) {
        return nullptr;
    }
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

std::int32_t saturate32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int64_t> numberAsInt64(const nlohmann::json& value) {
    // is_number_integer is also true for unsigned values, and large ones would wrap in
    // get<int64_t>; they are clamped below instead.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        // The upper bound is exclusive because 2^63 does not fit in 64 signed bits, the lower one
        // inclusive because -2^63 does.
        const double d = value.get<double>();
        // Out-of-range doubles have no defined integer conversion: keep them apart.
        if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) {
            return std::nullopt;
        }
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Skips leading space, takes one sign and stops at the first character that is not a digit: "
// -12ab" gives -12, "ab" gives 0.
std::int32_t decimalTextValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Leaving early keeps the 64-bit value from overflowing on long texts: "99999999999" stops
        // at 9999999999 and returns 2147483647.
        if (value > (std::int64_t{1} << 32)) {
            break;  // already beyond 32 bits: saturates below
        }
    }
    return saturate32(negative ? -value : value);
}

std::optional<std::int32_t> numberOrTextAsInt32(const nlohmann::json& value) {
    if (value.is_string()) {
        return decimalTextValue(value.get_ref<const std::string&>());
    }
    if (const auto n = numberAsInt64(value)) {
        return saturate32(*n);
    }
    return std::nullopt;
}

// Takes numbers only: unlike readInt32 it gives 0 for the text "5".
std::int64_t readInt64(const nlohmann::json& dictionary, std::string_view key) {
    const auto* value = member(dictionary, key);
    return value ? numberAsInt64(*value).value_or(0) : 0;
}

std::int32_t readInt32(const nlohmann::json& dictionary, std::string_view key) {
    const auto* value = member(dictionary, key);
    return value ? numberOrTextAsInt32(*value).value_or(0) : 0;
}

// Numbers and texts go through readInt32, so "1" is true and 0.5 truncates to false. A JSON
// boolean is neither kind and reads as false.
bool readFlag(const nlohmann::json& dictionary, std::string_view key) {
    return readInt32(dictionary, key) != 0;
}

std::optional<std::string> readText(const nlohmann::json& dictionary, std::string_view key) {
    const auto* value = member(dictionary, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::string writeInt64(std::int64_t value) { return std::to_string(value); }
std::string writeInt32(std::int32_t value) { return std::to_string(value); }
std::string writeFlag(bool value) { return value ? "1" : "0"; }

// An absent text adds no member; an empty text adds one.
void writeText(nlohmann::json& dictionary, const char* key, const std::optional<std::string>& text) {
    if (text) {
        dictionary[key] = *text;
    }
}

nlohmann::json writeCommandData(const RCCommandValue& data) {
    if (const auto* record = std::get_if<PRCCommandDataPtr>(&data)) {
        return *record ? (*record)->serializeToDictionary() : nlohmann::json();
    }
    if (const auto* list = std::get_if<RCCommandList>(&data)) {
        auto array = nlohmann::json::array();
        for (const auto& element : *list) {
            // Null elements are dropped, so the array can be shorter than the list.
            if (element) {
                array.push_back(element->serializeToDictionary());
            }
        }
        return array;
    }
    if (const auto* text = std::get_if<std::string>(&data)) {
        return *text;
    }
    if (const auto* number = std::get_if<std::int64_t>(&data)) {
        return writeInt64(*number);
    }
    return nullptr;
}

// The data argument goes in as the prototype and comes out as the result.
void readCommandData(const nlohmann::json& dictionary, RCCommandValue& data, const RCRecordClass& clazz) {
    if (std::holds_alternative<std::monostate>(data)) {
        return;  // no prototype: the member is not looked at
    }
    const auto* value = member(dictionary, "CommandData");
    if (value != nullptr && value->is_array() && std::holds_alternative<RCCommandList>(data)) {
        if (!clazz) {
            return;  // no element type: the prototype list stays
        }
        RCCommandList list;
        for (const auto& element : *value) {
            if (!element.is_object()) {
                continue;
            }
            // Each element gets a fresh record, and one that refuses its element is left out, so
            // the list can be shorter than the array.
            auto record = clazz();
            if (record && record->deserializeFromDictionary(element)) {
                list.push_back(std::move(record));
            }
        }
        data = std::move(list);
        return;
    }
    if (value != nullptr && value->is_string() && std::holds_alternative<std::string>(data)) {
        data = value->get<std::string>();
        return;
    }
    if (value != nullptr && value->is_number() && std::holds_alternative<std::int64_t>(data)) {
        // An out-of-range double gives no value and falls through to the reset at the end.
        if (const auto n = numberAsInt64(*value)) {
            data = *n;
            return;
        }
    }
    if (value != nullptr && value->is_object()) {
        // The record is filled in place, so every holder of the pointer sees the change.
        if (auto* record = std::get_if<PRCCommandDataPtr>(&data); record && *record) {
            (*record)->deserializeFromDictionary(*value);  // its result is not looked at
            return;
        }
    }
    // Reached when the member is missing or does not match the prototype; emptying the value keeps
    // the caller from taking the prototype for received data.
    data = std::monostate{};
}

}  // namespace rcjson
