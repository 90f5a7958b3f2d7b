#include "tools/conf-server/number_as_written.h"

#include <cstddef>
#include <utility>

namespace confserver {

namespace {

// Follows the place of each value in the text and keeps the text of the last number found at
// `path`.
class Finder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Finder(const std::vector<std::string>& path) : path_(path) {}

  bool null() override { return enter(); }
  bool boolean(bool) override { return enter(); }
  bool number_integer(number_integer_t value) override { return number(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& written) override { return number(written); }
  bool string(string_t&) override { return enter(); }
  bool binary(binary_t&) override { return enter(); }
  bool start_object(std::size_t) override {
    enter();
    open_.push_back({});
    return true;
  }
  bool key(string_t& key) override {
    open_.back().at = key;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    enter();
    Open array;
    array.array = true;
    open_.push_back(std::move(array));
    return true;
  }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    found_.reset();
    return false;
  }

  const std::optional<std::string>& found() const { return found_; }

 private:
  // An object or an array the text is inside, and the place of its value being read.
  struct Open {
    bool array = false;
    std::size_t next = 0;  // an array's index of the next value
    std::string at;        // the key, or the index, of the value being read
  };

  // A value starts: its place in the innermost open object or array.
  bool enter() {
    if (!open_.empty() && open_.back().array) open_.back().at = std::to_string(open_.back().next++);
    return true;
  }
  bool leave() {
    open_.pop_back();
    return true;
  }
  bool number(const std::string& written) {
    enter();
    if (open_.size() != path_.size()) return true;
    // From the innermost: places differ there first.
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].at != path_[i]) return true;
    }
    found_ = written;
    return true;
  }

  const std::vector<std::string>& path_;
  std::vector<Open> open_;
  std::optional<std::string> found_;
};

}  // namespace

std::optional<std::string> numberAsWritten(std::string_view text, const std::vector<std::string>& path) {
  Finder finder(path);
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &finder)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return finder.found();
}

std::string quotedAsWritten(const nlohmann::json& value, std::string_view text, const std::vector<std::string>& path) {
  if (value.is_number() && !text.empty()) {
    if (auto written = numberAsWritten(text, path)) return *written;
  }
  return value.dump();
}

}  // namespace confserver
