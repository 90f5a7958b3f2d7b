#include "platform/foundation/json_util.h"

namespace platform {

namespace {

const nlohmann::json* member(const nlohmann::json& o, const std::string& key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// One of the library's own event handlers (the tree builder, or the one that only checks),
// refusing an array or object that would open past kJsonMostDepth. The library's parser is
// iterative and stops at the first handler that refuses, so no part of the text beyond that
// point is read and no level beyond the bound is built.
template <class Handler>
class DepthBounded : public Handler {
 public:
  using Handler::Handler;
  bool start_object(std::size_t size) { return open() && Handler::start_object(size); }
  bool start_array(std::size_t size) { return open() && Handler::start_array(size); }
  bool end_object() {
    --depth_;
    return Handler::end_object();
  }
  bool end_array() {
    --depth_;
    return Handler::end_array();
  }

 private:
  bool open() {
    if (depth_ == kJsonMostDepth) return false;
    ++depth_;
    return true;
  }
  int depth_ = 0;
};

using BoundedBuilder = DepthBounded<nlohmann::detail::json_sax_dom_parser<nlohmann::json>>;
using BoundedChecker = DepthBounded<nlohmann::detail::json_sax_acceptor<nlohmann::json>>;

}  // namespace

std::optional<nlohmann::json> parseJson(std::string_view text) {
  nlohmann::json value;
  BoundedBuilder builder(value, /*allow_exceptions_=*/false);
  // Malformed text, trailing bytes and a refused level all end the parse with false.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return value;
}

bool acceptJson(std::string_view text) {
  BoundedChecker checker;
  return nlohmann::json::sax_parse(text.begin(), text.end(), &checker);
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
