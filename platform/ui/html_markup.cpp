#include "platform/ui/html_markup.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace platform::html {
namespace {

constexpr std::size_t kMaxNameBytes = 64;  // libxml2 reads a longer name as several
const char* const kReplacement = "\xEF\xBF\xBD";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The characters libxml2's HTML parser takes in a tag's or an attribute's name.
bool isNameChar(char c) { return isAlpha(c) || isDigit(c) || c == ':' || c == '-' || c == '_' || c == '.'; }

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (lower(text[at + k]) != prefix[k]) return false;
  }
  return true;
}

// --- charsets -----------------------------------------------------------------------------

// The charset a <meta> near the top names ("charset=..." in the tag, as an attribute or
// inside a content attribute), lowercased; empty when none does.
std::string metaCharset(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 4096);
  for (std::size_t at = 0; (at = head.find('<', at)) != std::string_view::npos; ++at) {
    if (!startsWithNoCase(head, at, "<meta")) continue;
    const std::size_t end = std::min(head.find('>', at), head.size());
    for (std::size_t k = at; k + 7 <= end; ++k) {
      if (!startsWithNoCase(head, k, "charset")) continue;
      std::size_t v = k + 7;
      while (v < end && isSpace(head[v])) ++v;
      if (v >= end || head[v] != '=') continue;
      ++v;
      while (v < end && (isSpace(head[v]) || head[v] == '"' || head[v] == '\'')) ++v;
      std::string name;
      for (; v < end && (isNameChar(head[v])) && name.size() < 40; ++v) name.push_back(lower(head[v]));
      if (!name.empty()) return name;
    }
  }
  return {};
}

// `bytes` converted from `charset`, one U+FFFD for each byte that is not of it; nothing when
// the charset is unknown.
std::optional<std::string> convert(std::string_view bytes, const std::string& charset) {
  GIConv cd = g_iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<GIConv>(-1)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  gchar* in = const_cast<gchar*>(bytes.data());
  gsize inLeft = bytes.size();
  char buffer[4096];
  while (inLeft > 0) {
    gchar* o = buffer;
    gsize oLeft = sizeof buffer;
    const gsize r = g_iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<gsize>(-1) || errno == E2BIG) continue;
    out += kReplacement;
    ++in;
    --inLeft;
    g_iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  gchar* o = buffer;
  gsize oLeft = sizeof buffer;
  g_iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buffer, static_cast<std::size_t>(o - buffer));
  g_iconv_close(cd);
  return out;
}

std::string latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xc0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3f)));
    }
  }
  return out;
}

// --- markup -------------------------------------------------------------------------------

struct Attribute {
  std::string name;  // lowercased, for finding repeats
  std::string written;
};

class Rewriter {
 public:
  Rewriter(std::string_view in, std::size_t maxBytes, std::size_t maxAttributes)
      : in_(in), maxBytes_(maxBytes), maxAttributes_(maxAttributes) {}

  Markup run() {
    while (i_ < in_.size() && !out_.truncated) {
      if (in_[i_] != '<') {
        text();
      } else if (i_ + 1 >= in_.size()) {
        emitText("&lt;");
        ++i_;
      } else if (in_[i_ + 1] == '!') {
        if (in_.substr(i_, 4) == "<!--") {
          comment();
        } else {
          skipPast('>', i_ + 2);  // doctypes, CDATA and the like
        }
      } else if (in_[i_ + 1] == '?') {
        skipPast('>', i_ + 2);
      } else if (in_[i_ + 1] == '/') {
        if (i_ + 2 < in_.size() && isAlpha(in_[i_ + 2])) {
          tag(true);
        } else if (i_ + 2 >= in_.size()) {
          emitText("&lt;/");
          i_ = in_.size();
        } else {
          skipPast('>', i_ + 2);  // "</>" and "</ ...>" show nothing
        }
      } else if (isAlpha(in_[i_ + 1])) {
        tag(false);
      } else {
        emitText("&lt;");
        ++i_;
      }
    }
    return std::move(out_);
  }

 private:
  void skipPast(char c, std::size_t from) {
    const std::size_t at = in_.find(c, from);
    i_ = at == std::string_view::npos ? in_.size() : at + 1;
  }

  void comment() {
    std::size_t at = i_ + 4;
    // "<!-->" and "<!--->" are whole comments.
    if (in_.substr(at, 1) == ">") {
      i_ = at + 1;
      return;
    }
    if (in_.substr(at, 2) == "->") {
      i_ = at + 2;
      return;
    }
    for (; (at = in_.find("--", at)) != std::string_view::npos; ++at) {
      if (in_.substr(at + 2, 1) == ">") {
        i_ = at + 3;
        return;
      }
      if (in_.substr(at + 2, 2) == "!>") {
        i_ = at + 4;
        return;
      }
    }
    i_ = in_.size();
  }

  // Text up to the next '<', NUL replaced.
  void text() {
    const std::size_t end = std::min(in_.find('<', i_), in_.size());
    std::string_view run = in_.substr(i_, end - i_);
    const std::size_t room = maxBytes_ - std::min(maxBytes_, out_.text.size());
    if (run.size() > room) {
      run = cutAtCharacter(run, room);
      out_.truncated = true;
    }
    for (const char c : run) {
      if (c == '\0') out_.text += kReplacement;
      else out_.text.push_back(c);
    }
    i_ = end;
  }

  void emitText(std::string_view s) {
    if (out_.text.size() + s.size() > maxBytes_) {
      out_.truncated = true;
      return;
    }
    out_.text += s;
  }

  // A name as libxml2 would read it whole: its own characters, at most kMaxNameBytes.
  static std::string nameOf(std::string_view raw) {
    std::string name;
    for (const char c : raw) {
      if (isNameChar(c) && name.size() < kMaxNameBytes) name.push_back(c);
    }
    return name;
  }

  void tag(bool end) {
    std::size_t j = i_ + (end ? 2 : 1);
    const std::size_t nameStart = j;
    while (j < in_.size() && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>') ++j;
    const std::string name = nameOf(in_.substr(nameStart, j - nameStart));
    std::vector<Attribute> kept;
    bool selfClosing = false;
    for (;;) {
      while (j < in_.size() && (isSpace(in_[j]) || (in_[j] == '/' && in_.substr(j, 2) != "/>"))) ++j;
      if (j >= in_.size()) {
        // A tag the page never closed shows nothing, whatever it held.
        i_ = in_.size();
        return;
      }
      if (in_[j] == '>') {
        ++j;
        break;
      }
      if (in_[j] == '/') {
        selfClosing = true;
        j += 2;
        break;
      }
      const std::size_t attrStart = j;
      ++j;  // a first '=' belongs to the name
      while (j < in_.size() && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>' && in_[j] != '=') ++j;
      const std::string_view rawName = in_.substr(attrStart, j - attrStart);
      std::size_t v = j;
      while (v < in_.size() && isSpace(in_[v])) ++v;
      std::optional<std::string_view> value;
      if (v < in_.size() && in_[v] == '=') {
        ++v;
        while (v < in_.size() && isSpace(in_[v])) ++v;
        if (v < in_.size() && (in_[v] == '"' || in_[v] == '\'')) {
          const std::size_t close = in_.find(in_[v], v + 1);
          if (close == std::string_view::npos) {
            i_ = in_.size();
            return;
          }
          value = in_.substr(v + 1, close - v - 1);
          j = close + 1;
        } else {
          std::size_t e = v;
          while (e < in_.size() && !isSpace(in_[e]) && in_[e] != '>') ++e;
          value = in_.substr(v, e - v);
          j = e;
        }
      }
      if (!end) keep(kept, rawName, value);
    }
    i_ = j;
    std::string written = end ? "</" : "<";
    written += name;
    for (const auto& a : kept) written += " " + a.written;
    written += selfClosing ? "/>" : ">";
    if (out_.text.size() + written.size() > maxBytes_) {
      out_.truncated = true;
      return;
    }
    out_.text += written;
    out_.attributesKept += kept.size();
    if (!end && !selfClosing) rawText(name);
  }

  void keep(std::vector<Attribute>& kept, std::string_view rawName, std::optional<std::string_view> value) {
    std::string name = nameOf(rawName);
    const bool namable = !name.empty() && (isAlpha(name[0]) || name[0] == '_' || name[0] == ':');
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Attribute& a) { return a.name == folded; });
    if (!namable || repeated || kept.size() >= maxAttributes_) {
      ++out_.attributesDropped;
      return;
    }
    std::string written = std::move(name);
    if (value) {
      written += "=\"";
      for (const char c : *value) {
        if (c == '"') written += "&quot;";
        else if (c == '\0') written += kReplacement;
        else written.push_back(c);
      }
      written += "\"";
    }
    kept.push_back({std::move(folded), std::move(written)});
  }

  // Scripts and styles hold text up to their end tag, not markup; nothing shows it.
  void rawText(const std::string& name) {
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    if (folded != "script" && folded != "style") return;
    const std::string close = "</" + folded;
    for (std::size_t at = i_; (at = in_.find("</", at)) != std::string_view::npos; ++at) {
      const std::size_t after = at + close.size();
      if (startsWithNoCase(in_, at, close) &&
          (after >= in_.size() || isSpace(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        i_ = at;
        return;
      }
    }
    i_ = in_.size();
  }

  std::string_view in_;
  std::size_t maxBytes_;
  std::size_t maxAttributes_;
  std::size_t i_ = 0;
  Markup out_;
};

}  // namespace

int utf8SequenceAt(std::string_view in, std::size_t i, unsigned& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  const int len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > in.size()) return 0;
  cp = len == 4 ? c & 0x07u : len == 3 ? c & 0x0fu : c & 0x1fu;
  for (int k = 1; k < len; ++k) {
    if ((byte(i + static_cast<std::size_t>(k)) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3fu);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) {
    return 0;
  }
  return len;
}

bool validUtf8(std::string_view in) {
  unsigned cp = 0;
  for (std::size_t i = 0; i < in.size();) {
    const int len = utf8SequenceAt(in, i, cp);
    if (len == 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

std::string pageTextAsUtf8(std::string_view bytes) {
  if (validUtf8(bytes)) return std::string(bytes);
  std::string charset;
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    charset = "UTF-16LE";
    bytes.remove_prefix(2);
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    charset = "UTF-16BE";
    bytes.remove_prefix(2);
  } else {
    charset = metaCharset(bytes);
    // A page whose bytes reached a <meta> as ASCII is not in UTF-16, whatever it says.
    if (charset.rfind("utf-16", 0) == 0) charset.clear();
  }
  if (!charset.empty()) {
    if (auto converted = convert(bytes, charset)) return std::move(*converted);
  }
  return latin1(bytes);
}

Markup boundMarkup(std::string_view utf8, std::size_t maxBytes, std::size_t maxAttributes) {
  return Rewriter(utf8, maxBytes, maxAttributes).run();
}

}  // namespace platform::html
