#include "platform/foundation/json_util.h"

#include <algorithm>
#include <vector>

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

namespace {

// Long texts are escaped a slice at a time, each slice ending at a whole character, so the
// writing can stop inside a text of any length.
constexpr std::size_t kJsonTextSlice = 512;

bool writeJsonText(std::string_view text, const JsonWriteSink& write) {
  if (!write("\"")) return false;
  while (!text.empty()) {
    std::size_t end = std::min(text.size(), kJsonTextSlice);
    if (end < text.size()) {
      std::size_t lead = end;
      while (lead > 0 && end - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
      if (lead > 0) end = lead;
    }
    const std::string quoted = dumpJson(nlohmann::json(std::string(text.substr(0, end))));
    if (!write(std::string_view(quoted).substr(1, quoted.size() - 2))) return false;
    text.remove_prefix(end);
  }
  return write("\"");
}

// A value whose text is short (a number, true, false, null) or a text.
bool writeJsonScalar(const nlohmann::json& value, const JsonWriteSink& write) {
  if (value.is_string()) return writeJsonText(value.get_ref<const std::string&>(), write);
  return write(dumpJson(value));
}

}  // namespace

bool writeJson(const nlohmann::json& value, const JsonWriteSink& write, const JsonMemberReplacer& replace) {
  // Iterative, so a value of any depth is written without recursion.
  struct Level {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  std::vector<Level> levels;
  // Opens an array or object, or writes any other value whole.
  auto begin = [&](const nlohmann::json& v) {
    if (v.is_object() || v.is_array()) {
      levels.push_back({&v, v.cbegin()});
      return write(v.is_object() ? "{" : "[");
    }
    return writeJsonScalar(v, write);
  };
  if (!begin(value)) return false;
  while (!levels.empty()) {
    Level& level = levels.back();
    const bool object = level.container->is_object();
    if (level.next == level.container->cend()) {
      levels.pop_back();
      if (!write(object ? "}" : "]")) return false;
      continue;
    }
    if (level.next != level.container->cbegin() && !write(",")) return false;
    const auto at = level.next++;
    const nlohmann::json* member = &*at;
    if (object) {
      if (!writeJsonText(at.key(), write) || !write(":")) return false;
      if (replace) {
        if (const nlohmann::json* instead = replace(at.key(), *member)) member = instead;
      }
    }
    if (!begin(*member)) return false;  // may grow `levels`: `level` is not used after it
  }
  return true;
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
