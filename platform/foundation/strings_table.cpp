/*
 * Reads a localised string table into a map from key to text, out of either of two forms.
 * parseStringsTable() looks at the first bytes: a property list goes to parsePlist() and gives
 * just its text values, while anything else goes to Parser, which walks the text once with the
 * cursor p_. Parser gives up at the first mistake and returns no partial table.
 */
#include "platform/foundation/strings_table.h"

#include <cctype>
#include <cstdint>

#include "platform/foundation/property_list.h"
#include "platform/foundation/utf8.h"

namespace platform {

namespace {

// Holds a view, not a copy, so the text must outlive the parser. p_ only moves forward, and a
// helper that succeeds leaves it just after what it accepted.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  std::optional<std::map<std::string, std::string>> parse() {
    std::map<std::string, std::string> out;
    for (;;) {
      if (!skipSpace()) return std::nullopt;
      // The text may end here, between entries, and nowhere else; an empty text or one of comments
      // alone gives an empty map, not nullopt.
      if (p_ >= t_.size()) return out;
      auto key = token();
      if (!key || !skipSpace()) return std::nullopt;
      if (p_ < t_.size() && t_[p_] == ';') {  // "key"; means the key is its own value
        ++p_;
        out[*key] = *key;
        continue;
      }
      if (p_ >= t_.size() || t_[p_] != '=') return std::nullopt;
      ++p_;
      if (!skipSpace()) return std::nullopt;
      auto value = token();
      if (!value || !skipSpace()) return std::nullopt;
      if (p_ >= t_.size() || t_[p_] != ';') return std::nullopt;
      ++p_;
      // Assignment makes the last of several equal keys win.
      out[*key] = std::move(*value);
    }
  }

 private:
  // Skips blanks and comments; false on an unterminated block comment.
  bool skipSpace() {
    while (p_ < t_.size()) {
      if (std::isspace(static_cast<unsigned char>(t_[p_]))) {
        ++p_;
      } else if (t_.compare(p_, 2, "//") == 0) {
        while (p_ < t_.size() && t_[p_] != '\n') ++p_;
      } else if (t_.compare(p_, 2, "/*") == 0) {
        // The search starts after both opening characters, so the opening star cannot also serve
        // as the closing one.
        const auto end = t_.find("*/", p_ + 2);
        if (end == std::string_view::npos) return false;
        p_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Reads a quoted text or a bare word at p_. An empty quoted text is a valid token, an empty bare
  // word is not. A bare word may hold '/' and '.', so a/b.c needs no quotes.
  std::optional<std::string> token() {
    if (p_ >= t_.size()) return std::nullopt;
    if (t_[p_] != '"') {
      const std::size_t start = p_;
      while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_' || t_[p_] == '.' ||
                                t_[p_] == '-' || t_[p_] == '/' || t_[p_] == ':'))
        ++p_;
      if (p_ == start) return std::nullopt;
      return std::string(t_.substr(start, p_ - start));
    }
    ++p_;
    std::string out;
    while (p_ < t_.size() && t_[p_] != '"') {
      char c = t_[p_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= t_.size()) return std::nullopt;
      c = t_[p_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'U':
        case 'u': {
          if (p_ + 4 > t_.size()) return std::nullopt;
          std::uint32_t cp = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = t_[p_++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) return std::nullopt;
            // Each digit moves the earlier ones up one hex place: 0041 runs through 0, 0, 4 and
            // 65, which is 'A'.
            cp = cp * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // lone surrogate halves cannot be UTF-8
          appendUtf8(out, cp);
          break;
        }
        default: out += c; break;  // \" \\ \' and unknown escapes stand for the character
      }
    }
    if (p_ >= t_.size()) return std::nullopt;
    ++p_;
    return out;
  }

  std::string_view t_;
  std::size_t p_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> parseStringsTable(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
  if (text.substr(0, 6) == "bplist" || text.substr(0, 5) == "<?xml" || text.substr(0, 6) == "<plist") {
    auto plist = parsePlist(text);
    if (!plist || !plist->dictionary()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : *plist->dictionary()) {
      // Values of other types are left out without failing the table.
      if (auto* s = v.string()) out[k] = *s;
    }
    return out;
  }
  return Parser(text).parse();
}

}  // namespace platform
