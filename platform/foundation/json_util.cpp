#include "platform/foundation/json_util.h"

namespace platform {

namespace {

const nlohmann::json* member(const nlohmann::json& o, const std::string& key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

}  // namespace

std::optional<nlohmann::json> parseJson(std::string_view text) {
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string dumpJson(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> jsonString(const nlohmann::json& o, const std::string& key) {
  auto* m = member(o, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<std::int64_t> jsonInteger(const nlohmann::json& o, const std::string& key) {
  auto* m = member(o, key);
  if (!m) return std::nullopt;
  // Check unsigned first: nlohmann counts unsigned numbers as integers too.
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (m->is_number_integer()) return m->get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> jsonNumber(const nlohmann::json& o, const std::string& key) {
  auto* m = member(o, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

std::optional<bool> jsonBool(const nlohmann::json& o, const std::string& key) {
  auto* m = member(o, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

const nlohmann::json* jsonObject(const nlohmann::json& o, const std::string& key) {
  auto* m = member(o, key);
  return m && m->is_object() ? m : nullptr;
}

const nlohmann::json* jsonArray(const nlohmann::json& o, const std::string& key) {
  auto* m = member(o, key);
  return m && m->is_array() ? m : nullptr;
}

}  // namespace platform
