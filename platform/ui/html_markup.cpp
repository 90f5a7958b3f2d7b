#include "platform/ui/html_markup.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/ui/html_tokenizer.h"

namespace platform::html {
namespace {

constexpr std::size_t kMaxNameBytes = 64;  // libxml2 reads a longer name as several
const char* const kReplacement = "\xEF\xBF\xBD";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The characters libxml2's HTML parser takes in a tag's or an attribute's name.
bool isNameChar(char c) { return isAlpha(c) || isDigit(c) || c == ':' || c == '-' || c == '_' || c == '.'; }

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (lower(text[at + k]) != prefix[k]) return false;
  }
  return true;
}

// A name libxml2 reads whole as it stands: its own characters only, a letter, '_' or ':'
// first, and not so many that it reads them as several names.
bool libxmlName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (!isAlpha(name[0]) && name[0] != '_' && name[0] != ':') return false;
  return std::all_of(name.begin(), name.end(), isNameChar);
}

// --- UTF-8 --------------------------------------------------------------------------------

struct Utf8Step {
  int length;  // bytes taken
  bool valid;  // a whole character; else the longest start of one that cannot go on
};

// The character at `i`, or the bytes that stand for one U+FFFD when there is none: the
// longest start of a sequence the next byte cannot continue, at least one byte.
Utf8Step utf8Step(std::string_view in, std::size_t i) {
  const auto c = static_cast<unsigned char>(in[i]);
  if (c < 0x80) return {1, true};
  int need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    need = 1;
  } else if (c >= 0xe0 && c <= 0xef) {
    need = 2;
    if (c == 0xe0) lo = 0xa0;  // shorter forms
    if (c == 0xed) hi = 0x9f;  // surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    need = 3;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // past U+10FFFF
  } else {
    return {1, false};
  }
  for (int length = 1; length <= need; ++length) {
    const std::size_t at = i + static_cast<std::size_t>(length);
    if (at >= in.size()) return {length, false};
    const auto b = static_cast<unsigned char>(in[at]);
    if (b < lo || b > hi) return {length, false};
    lo = 0x80;
    hi = 0xbf;
  }
  return {need + 1, true};
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

std::string utf8WithReplacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8Step(bytes, i);
    if (step.valid) out.append(bytes.substr(i, static_cast<std::size_t>(step.length)));
    else out += kReplacement;
    i += static_cast<std::size_t>(step.length);
  }
  return out;
}

// A page that names no charset is taken as UTF-8 when more of its characters past ASCII
// are UTF-8 than not: text in another charset seldom forms a UTF-8 sequence at all.
bool mostlyUtf8(std::string_view bytes) {
  std::size_t valid = 0;
  std::size_t invalid = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8Step(bytes, i);
    if (!step.valid) ++invalid;
    else if (step.length > 1) ++valid;
    i += static_cast<std::size_t>(step.length);
  }
  return valid > invalid;
}

// --- charsets -----------------------------------------------------------------------------

// The labels a browser knows in a <meta>, and how each is decoded: "UTF-8" and
// "windows-1252" here, "replacement" (charsets a browser never decodes) as one U+FFFD, any
// other by iconv under that name. A <meta> naming UTF-16 means UTF-8 (bytes that reached
// it as ASCII are not UTF-16), x-user-defined windows-1252; no label names UTF-32.
struct Charset {
  const char* decoder;
  const char* labels;  // separated by blanks
};
constexpr Charset kCharsets[] = {
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8 "
              "unicodefffe utf-16be csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"windows-1252", "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252 x-user-defined"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
                   "iso_8859-5:1988"},
    {"ISO-8859-6", "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
                   "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                   "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
                   "iso_8859-8 iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"MACINTOSH", "csmacintosh mac macintosh x-mac-roman"},
    {"CP874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"CP1250", "cp1250 windows-1250 x-cp1250"},
    {"CP1251", "cp1251 windows-1251 x-cp1251"},
    {"CP1253", "cp1253 windows-1253 x-cp1253"},
    {"CP1254", "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
               "windows-1254 x-cp1254"},
    {"CP1255", "cp1255 windows-1255 x-cp1255"},
    {"CP1256", "cp1256 windows-1256 x-cp1256"},
    {"CP1257", "cp1257 windows-1257 x-cp1257"},
    {"CP1258", "cp1258 windows-1258 x-cp1258"},
    {"MAC-CYRILLIC", "x-mac-cyrillic x-mac-ukrainian"},
    // A browser's GBK is read as GB18030, its Big5 with the Hong Kong additions, its
    // Shift_JIS and EUC-KR as the Windows code pages.
    {"GB18030", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk gb18030"},
    {"BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"WINDOWS-31J", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"CP949", "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
              "windows-949"},
    {"replacement", "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
};

// How a <meta> label is decoded; empty for a label no browser knows.
std::string_view charsetOfLabel(std::string_view label) {
  for (const Charset& charset : kCharsets) {
    std::string_view labels = charset.labels;
    while (!labels.empty()) {
      const std::size_t blank = std::min(labels.find(' '), labels.size());
      if (labels.substr(0, blank) == label) return charset.decoder;
      labels.remove_prefix(std::min(blank + 1, labels.size()));
    }
  }
  return {};
}

// The charset the first <meta> near the top names that a browser knows ("charset=..." in
// the tag, as an attribute or inside a content attribute); empty when none does. Comments
// name nothing.
std::string_view metaCharset(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 4096);
  for (std::size_t at = 0; (at = head.find('<', at)) != std::string_view::npos; ++at) {
    if (head.substr(at, 4) == "<!--") {
      at = head.find("-->", at + 4);
      if (at == std::string_view::npos) break;
      continue;
    }
    if (!startsWithNoCase(head, at, "<meta")) continue;
    const std::size_t end = std::min(head.find('>', at), head.size());
    for (std::size_t k = at; k + 7 <= end; ++k) {
      if (!startsWithNoCase(head, k, "charset")) continue;
      std::size_t v = k + 7;
      while (v < end && isSpace(head[v])) ++v;
      if (v >= end || head[v] != '=') continue;
      ++v;
      while (v < end && (isSpace(head[v]) || head[v] == '"' || head[v] == '\'')) ++v;
      std::string label;
      for (; v < end && isNameChar(head[v]) && label.size() < 40; ++v) label.push_back(lower(head[v]));
      const std::string_view charset = charsetOfLabel(label);
      if (!charset.empty()) return charset;
    }
  }
  return {};
}

std::string windows1252(std::string_view bytes) {
  // 0x80 to 0x9F; the other bytes are the code points of Latin-1.
  static constexpr unsigned kHigh[32] = {0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                         0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
                                         0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                         0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    appendUtf8(out, b >= 0x80 && b < 0xa0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

// `bytes` converted by iconv from `charset`, one U+FFFD for each byte that is not of it;
// nothing when iconv does not know the charset.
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

std::optional<std::string> decode(std::string_view bytes, std::string_view charset) {
  if (charset == "UTF-8") return utf8WithReplacements(bytes);
  if (charset == "windows-1252") return windows1252(bytes);
  if (charset == "replacement") return std::string(bytes.empty() ? "" : kReplacement);
  return convert(bytes, std::string(charset));
}

// --- markup -------------------------------------------------------------------------------

// Writes the page's tokens again as libxml2 reads them only one way: names it reads whole,
// values in double quotes, every '&' and '<' of text and values escaped, so that it
// decodes nothing the tokenizer did not; comments and doctypes go, and so does the text
// of elements the reader never shows (scripts, styles, text areas and the like).
class Rewriter {
 public:
  Rewriter(std::string_view in, std::size_t maxBytes, std::size_t maxAttributes)
      : tokens_(in, maxAttributes), maxBytes_(maxBytes) {
    out_.text.reserve(std::min(maxBytes, in.size() + in.size() / 8));
  }

  Markup run() {
    for (;;) {
      const Token& token = tokens_.next();
      switch (token.kind) {
        case Token::Kind::End: return finish();
        case Token::Kind::Text:
          if (!hiddenText_) text(token.text);
          break;
        case Token::Kind::StartTag: startTag(token); break;
        case Token::Kind::EndTag: endTag(token); break;
        case Token::Kind::Comment:
        case Token::Kind::Doctype: break;
      }
      if (out_.truncated) return finish();
    }
  }

 private:
  Markup finish() {
    out_.work = tokens_.work() + out_.text.size();
    return std::move(out_);
  }

  // Appends `s`, or as much of it as fits between characters, marking the markup cut.
  bool append(std::string_view s) {
    const std::size_t room = maxBytes_ - std::min(maxBytes_, out_.text.size());
    if (s.size() <= room) {
      out_.text += s;
      return true;
    }
    out_.text += cutAtCharacter(s, room);
    out_.truncated = true;
    return false;
  }

  // Appends all of `s` or, marking the markup cut, nothing.
  bool appendWhole(std::string_view s) {
    if (out_.text.size() + s.size() > maxBytes_) {
      out_.truncated = true;
      return false;
    }
    out_.text += s;
    return true;
  }

  // NUL in text is the tree builder's to drop.
  void text(std::string_view run) {
    for (std::size_t at = 0; at < run.size();) {
      std::size_t special = at;
      while (special < run.size() && run[special] != '&' && run[special] != '<' && run[special] != '\0') ++special;
      if (!append(run.substr(at, special - at)) || special == run.size()) return;
      if (run[special] != '\0' && !appendWhole(run[special] == '&' ? "&amp;" : "&lt;")) return;
      at = special + 1;
    }
  }

  void startTag(const Token& tag) {
    // The tree builder reads an <image> as an <img>.
    const std::string_view name = tag.name == "image" ? std::string_view("img") : std::string_view(tag.name);
    hiddenText_ = tag.textContent && skippedElement(name);
    out_.attributesDropped += tag.attributesDropped;
    // An element whose name libxml2 cannot read as it stands is one no reader knows: it
    // shows what it holds and nothing of its own, so its tags go.
    if (!libxmlName(name)) {
      out_.attributesDropped += tag.attributes.size();
      return;
    }
    written_ = "<";
    written_ += name;
    std::size_t kept = 0;
    for (const TokenAttribute& a : tag.attributes) {
      if (!libxmlName(a.name)) {
        ++out_.attributesDropped;
        continue;
      }
      written_ += ' ';
      written_ += a.name;
      written_ += "=\"";
      for (const char c : a.value) {
        if (c == '&') written_ += "&amp;";
        else if (c == '"') written_ += "&quot;";
        else if (c == '<') written_ += "&lt;";
        else written_.push_back(c);
      }
      written_ += '"';
      ++kept;
    }
    // The '/' of "<b/>" closes nothing but a void element and one of svg or MathML.
    written_ += voidElement(name) || (tag.foreign && tag.selfClosing) ? "/>" : ">";
    if (appendWhole(written_)) out_.attributesKept += kept;
  }

  void endTag(const Token& tag) {
    hiddenText_ = false;
    if (!libxmlName(tag.name)) return;
    // The tree builder reads "</br>" as a <br>, and no other end tag of a void element.
    if (tag.name == "br") {
      appendWhole("<br/>");
      return;
    }
    if (voidElement(tag.name)) return;
    written_ = "</";
    written_ += tag.name;
    written_ += '>';
    appendWhole(written_);
  }

  Tokenizer tokens_;
  std::size_t maxBytes_;
  bool hiddenText_ = false;  // the text now read is the content of an element the reader skips
  std::string written_;
  Markup out_;
};

}  // namespace

int utf8SequenceAt(std::string_view in, std::size_t i, unsigned& cp) {
  const Utf8Step step = utf8Step(in, i);
  if (!step.valid) return 0;
  const auto byte = [&](int k) { return static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]); };
  static constexpr unsigned kLeadBits[] = {0x7f, 0x1f, 0x0f, 0x07};
  cp = byte(0) & kLeadBits[step.length - 1];
  for (int k = 1; k < step.length; ++k) cp = (cp << 6) | (byte(k) & 0x3fu);
  return step.length;
}

bool validUtf8(std::string_view in) {
  for (std::size_t i = 0; i < in.size();) {
    const Utf8Step step = utf8Step(in, i);
    if (!step.valid) return false;
    i += static_cast<std::size_t>(step.length);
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
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8WithReplacements(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    if (auto text = convert(bytes.substr(2), "UTF-16LE")) return std::move(*text);
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    if (auto text = convert(bytes.substr(2), "UTF-16BE")) return std::move(*text);
  }
  if (validUtf8(bytes)) return std::string(bytes);
  const std::string_view charset = metaCharset(bytes);
  if (!charset.empty()) {
    if (auto text = decode(bytes, charset)) return std::move(*text);
  }
  return mostlyUtf8(bytes) ? utf8WithReplacements(bytes) : windows1252(bytes);
}

bool skippedElement(std::string_view name) {
  return isOneOf(name, {"script", "style", "template", "noscript", "noembed", "noframes", "iframe", "object", "embed",
                        "svg", "math", "canvas", "audio", "video", "select", "textarea", "input", "datalist", "map",
                        "frameset", "frame"});
}

bool styleHides(std::string_view style) {
  std::string compact;
  for (const char c : style) {
    if (!isSpace(c)) compact.push_back(lower(c));
  }
  return compact.find("display:none") != std::string::npos;
}

Markup boundMarkup(std::string_view utf8, std::size_t maxBytes, std::size_t maxAttributes) {
  return Rewriter(utf8, maxBytes, maxAttributes).run();
}

}  // namespace platform::html
