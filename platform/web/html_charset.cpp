#include "platform/web/html_charset.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The UTF-8 helpers html_markup.h declares live here, beside the UTF-8 decoder.
#include "platform/web/html_markup.h"
#include "platform/web/html_text.h"
#include "platform/web/html_tree.h"

namespace platform::html {
namespace encoding {
namespace {

const char* const kReplacement = "\xEF\xBF\xBD";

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

// A page whose charset nothing names is taken as UTF-8 when more of its characters past
// ASCII are UTF-8 than not: text in another charset seldom forms a UTF-8 sequence at all.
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

// --- the charsets -------------------------------------------------------------------------

// The decoder of a charset. Each is the Encoding standard's, written here; glibc's tables
// give the indexes they look characters up in.
enum class Scheme {
  Utf8,
  Utf16Le,
  Utf16Be,
  Windows1252,
  XUserDefined,
  Iso2022Jp,
  Replacement,  // charsets no browser decodes, as one U+FFFD
  SingleByte,
  Gb18030,
  Big5,
  EucJp,
  ShiftJis,
  EucKr,
};

struct Encoding {
  Scheme scheme;
  const char* glibcName;  // single-byte charsets: the table of glibc's their index is read from
  std::string_view labels;  // separated by blanks
};

// The Encoding standard's charsets and their labels. GBK is decoded as gb18030, and
// ISO-8859-8-I as ISO-8859-8, as the standard decodes them.
constexpr Encoding kEncodings[] = {
    {Scheme::Utf8, nullptr, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {Scheme::Utf16Be, nullptr, "unicodefffe utf-16be"},
    {Scheme::Utf16Le, nullptr, "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {Scheme::Windows1252, nullptr,
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {Scheme::XUserDefined, nullptr, "x-user-defined"},
    {Scheme::SingleByte, "IBM866", "866 cp866 csibm866 ibm866"},
    {Scheme::SingleByte, "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {Scheme::SingleByte, "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {Scheme::SingleByte, "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {Scheme::SingleByte, "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {Scheme::SingleByte, "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
     "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {Scheme::SingleByte, "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {Scheme::SingleByte, "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical"},
    {Scheme::SingleByte, "ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {Scheme::SingleByte, "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {Scheme::SingleByte, "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {Scheme::SingleByte, "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {Scheme::SingleByte, "ISO-8859-16", "iso-8859-16"},
    {Scheme::SingleByte, "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {Scheme::SingleByte, "KOI8-U", "koi8-ru koi8-u"},
    {Scheme::SingleByte, "MACINTOSH", "csmacintosh mac macintosh x-mac-roman"},
    {Scheme::SingleByte, "CP874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {Scheme::SingleByte, "CP1250", "cp1250 windows-1250 x-cp1250"},
    {Scheme::SingleByte, "CP1251", "cp1251 windows-1251 x-cp1251"},
    {Scheme::SingleByte, "CP1253", "cp1253 windows-1253 x-cp1253"},
    {Scheme::SingleByte, "CP1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {Scheme::SingleByte, "CP1255", "cp1255 windows-1255 x-cp1255"},
    {Scheme::SingleByte, "CP1256", "cp1256 windows-1256 x-cp1256"},
    {Scheme::SingleByte, "CP1257", "cp1257 windows-1257 x-cp1257"},
    {Scheme::SingleByte, "CP1258", "cp1258 windows-1258 x-cp1258"},
    {Scheme::SingleByte, "MAC-CYRILLIC", "x-mac-cyrillic x-mac-ukrainian"},
    {Scheme::Gb18030, nullptr,
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk gb18030"},
    {Scheme::Big5, nullptr, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {Scheme::EucJp, nullptr, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {Scheme::Iso2022Jp, nullptr, "csiso2022jp iso-2022-jp"},
    {Scheme::ShiftJis, nullptr, "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {Scheme::EucKr, nullptr,
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
    {Scheme::Replacement, nullptr, "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
};

// The charset decoded by `scheme` (one of those with a single charset).
const Encoding* encodingOf(Scheme scheme) {
  return std::find_if(std::begin(kEncodings), std::end(kEncodings),
                      [&](const Encoding& e) { return e.scheme == scheme; });
}

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool asciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// The charset a label names ("get an encoding"): blanks around it aside, any case; none
// for a label no charset has.
const Encoding* encodingOfLabel(std::string_view label) {
  while (!label.empty() && asciiSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && asciiSpace(label.back())) label.remove_suffix(1);
  if (label.empty()) return nullptr;
  for (const Encoding& encoding : kEncodings) {
    std::string_view labels = encoding.labels;
    while (!labels.empty()) {
      const std::size_t blank = std::min(labels.find(' '), labels.size());
      if (equalNoCase(labels.substr(0, blank), label)) return &encoding;
      labels.remove_prefix(std::min(blank + 1, labels.size()));
    }
  }
  return nullptr;
}

// --- decoders -----------------------------------------------------------------------------

// Each decoder follows the Encoding standard's: a byte or pair that is not of the charset
// is one U+FFFD, and a byte after a lead byte that is ASCII is read again on its own.

void appendOr(std::string& out, char32_t cp) {
  if (cp == 0) out += kReplacement;
  else appendUtf8(out, cp);
}

std::string windows1252(std::string_view bytes) {
  // 0x80 to 0x9F; the other bytes are the code points of Latin-1.
  static constexpr std::uint16_t kHigh[32] = {0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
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

std::string xUserDefined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    appendUtf8(out, b < 0x80 ? b : 0xf780u + b - 0x80u);
  }
  return out;
}

// Code units of two bytes: a surrogate that is not half of a pair is one U+FFFD, and the
// unit after a lone leading one is read again; a last odd byte or leading surrogate is one
// more.
std::string utf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  std::uint32_t leading = 0;  // a leading surrogate waiting for its trailing one
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    const std::uint32_t unit = bigEndian ? (first << 8u | second) : (second << 8u | first);
    const bool trailing = unit >= 0xdc00 && unit <= 0xdfff;
    if (leading != 0) {
      const std::uint32_t lead = leading;
      leading = 0;
      if (trailing) {
        appendUtf8(out, 0x10000 + ((lead - 0xd800) << 10) + (unit - 0xdc00));
        continue;
      }
      out += kReplacement;
    }
    if (unit >= 0xd800 && unit <= 0xdbff) leading = unit;
    else if (trailing) out += kReplacement;
    else appendUtf8(out, unit);
  }
  if (leading != 0 || i < bytes.size()) out += kReplacement;
  return out;
}

// glibc's converter from a charset to UTF-8; closed when it goes.
class Converter {
 public:
  explicit Converter(const char* charset) : cd_(g_iconv_open("UTF-8", charset)) {}
  ~Converter() {
    if (ok()) g_iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<GIConv>(-1); }

  // The one character `bytes` stand for; 0 when they are not one character of the charset.
  char32_t character(std::string_view bytes) {
    if (!ok()) return 0;
    g_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    gchar* in = const_cast<gchar*>(bytes.data());
    gsize inLeft = bytes.size();
    char out[16];
    gchar* to = out;
    gsize room = sizeof out;
    if (g_iconv(cd_, &in, &inLeft, &to, &room) == static_cast<gsize>(-1) ||
        g_iconv(cd_, nullptr, nullptr, &to, &room) == static_cast<gsize>(-1)) {
      return 0;
    }
    const std::string_view text(out, static_cast<std::size_t>(to - out));
    unsigned cp = 0;
    if (text.empty() || static_cast<std::size_t>(utf8SequenceAt(text, 0, cp)) != text.size()) return 0;
    return cp;
  }

 private:
  GIConv cd_;
};

// An index of the standard's (the code point of each pointer, 0 for none), read from
// glibc's table of `charset` through the bytes `bytesOf` gives for each pointer. Where
// glibc's table and the standard's index differ, the index is mended after.
template <typename BytesOf>
std::vector<char32_t> glibcIndex(const char* charset, std::size_t size, BytesOf bytesOf) {
  std::vector<char32_t> index(size, 0);
  Converter converter(charset);
  for (std::size_t pointer = 0; pointer < size; ++pointer) index[pointer] = converter.character(bytesOf(pointer));
  return index;
}

std::string twoBytes(std::size_t first, std::size_t second) {
  return {static_cast<char>(first), static_cast<char>(second)};
}

// Index jis0208, JIS X 0208 with the NEC and IBM rows, whose pointers are those of
// Shift_JIS: glibc's Windows-31J table is the standard's.
const std::vector<char32_t>& jis0208() {
  static const std::vector<char32_t> index = glibcIndex("WINDOWS-31J", 11280, [](std::size_t pointer) {
    const std::size_t lead = pointer / 188;
    const std::size_t trail = pointer % 188;
    return twoBytes(lead + (lead < 0x1f ? 0x81 : 0xc1), trail + (trail < 0x3f ? 0x40 : 0x41));
  });
  return index;
}

// Index jis0212: glibc's EUC-JP table of three bytes is the standard's.
const std::vector<char32_t>& jis0212() {
  static const std::vector<char32_t> index = glibcIndex("EUC-JP", 94 * 94, [](std::size_t pointer) {
    return "\x8f" + twoBytes(pointer / 94 + 0xa1, pointer % 94 + 0xa1);
  });
  return index;
}

// Index EUC-KR: glibc's CP949 table is the standard's.
const std::vector<char32_t>& eucKrIndex() {
  static const std::vector<char32_t> index = glibcIndex("CP949", 126 * 190, [](std::size_t pointer) {
    return twoBytes(pointer / 190 + 0x81, pointer % 190 + 0x41);
  });
  return index;
}

// Index gb18030's two-byte part: glibc's GB18030 table, but for A3A0 (U+3000 to a
// browser) and the six pairs the standard leaves in the private use area, which glibc
// maps to the characters their four-byte forms stand for.
const std::vector<char32_t>& gb18030Index() {
  static const std::vector<char32_t> index = [] {
    std::vector<char32_t> table = glibcIndex("GB18030", 126 * 190, [](std::size_t pointer) {
      const std::size_t trail = pointer % 190;
      return twoBytes(pointer / 190 + 0x81, trail + (trail < 0x3f ? 0x40 : 0x41));
    });
    static constexpr std::pair<std::size_t, char32_t> kMended[] = {
        {6555, 0x3000},  {23767, 0xe816}, {23768, 0xe817}, {23769, 0xe818},
        {23794, 0xe831}, {23804, 0xe83b}, {23830, 0xe855},
    };
    for (const auto& [pointer, cp] : kMended) table[pointer] = cp;
    return table;
  }();
  return index;
}

// Index Big5: glibc's Big5-HKSCS table, mended where the standard's index differs (pairs
// glibc does not decode, and symbols it maps otherwise).
const std::vector<char32_t>& big5Index() {
  static const std::vector<char32_t> index = [] {
    std::vector<char32_t> table = glibcIndex("BIG5-HKSCS", 126 * 157, [](std::size_t pointer) {
      const std::size_t trail = pointer % 157;
      return twoBytes(pointer / 157 + 0x81, trail + (trail < 0x3f ? 0x40 : 0x62));
    });
    static constexpr std::pair<std::size_t, char32_t> kMended[] = {
        {2082, 0x7bb8},  {2088, 0x7c06},  {2103, 0x7cce},  {2114, 0x7dd2},  {2123, 0x7e1d},  {2148, 0x8005},
        {2151, 0x8028},  {2221, 0x83c1},  {2239, 0x84a8},  {2244, 0x840f},  {2303, 0x89a6},  {2304, 0x89a9},
        {2354, 0x8d77},  {2400, 0x90fd},  {2413, 0x92b9},  {2477, 0x975c},  {2498, 0x97ff},  {2605, 0x9f16},
        {2673, 0x8503},  {2746, 0x5159},  {2747, 0x515b},  {2748, 0x515d},  {2749, 0x515e},  {2771, 0x936e},
        {2780, 0x7479},  {2990, 0x6d67},  {3087, 0x799b},  {3259, 0x9097},  {3301, 0x975d},  {3436, 0x701e},
        {3451, 0x5b28},  {4136, 0x7201},  {4138, 0x77d7},  {4141, 0x7e87},  {4182, 0x99d6},  {4206, 0x91d4},
        {4220, 0x60de},  {4230, 0x6fb6},  {4241, 0x8f36},  {4258, 0x4fbb},  {4273, 0x71df},  {4279, 0x9104},
        {4282, 0x9df0},  {4294, 0x83cf},  {4329, 0x5c10},  {4330, 0x79e3},  {4349, 0x5a67},  {4419, 0x8f0b},
        {4422, 0x7b51},  {4494, 0x62d0},  {4624, 0x6062},  {4694, 0x75f9},  {4708, 0x6c4a},  {4742, 0x9b2e},
        {4748, 0x9f17},  {4815, 0x50ed},  {4828, 0x5f0c},  {4902, 0x880f},  {4922, 0x62ce},  {4982, 0x7468},
        {4992, 0x7162},  {4997, 0x7250},  {5029, 0x2027},  {5038, 0xfe51},  {5050, 0x2574},  {5120, 0x00af},
        {5121, 0xffe3},  {5123, 0x02cd},  {5153, 0xff5e},  {5168, 0x2295},  {5169, 0x2299},  {5180, 0xff0f},
        {5181, 0xff3c},  {5182, 0x2215},  {5183, 0xfe68},  {5185, 0xffe5},  {5187, 0xffe0},  {5188, 0xffe1},
        {5287, 0x5341},  {5289, 0x5345},  {5464, 0x2421},  {5465, 0x20ac},  {10942, 0x5ef4}, {10946, 0x65e0},
        {10948, 0x7676}, {10950, 0x96b6}, {10957, 0x3003}, {10958, 0x4edd}, {19028, 0x5029}, {19035, 0x507d},
        {19088, 0x5305}, {19096, 0x5344}, {19112, 0x537f}, {19162, 0x5605}, {19240, 0x5a77}, {19299, 0x5e75},
        {19305, 0x5ed0}, {19326, 0x5f58}, {19355, 0x60a4}, {19398, 0x6490}, {19439, 0x6674}, {19454, 0x675e},
        {19553, 0x6c9c}, {19554, 0x6e1d}, {19557, 0x6e2f}, {19611, 0x716e}, {19643, 0x732a}, {19672, 0x745c},
        {19697, 0x74e9}, {19748, 0x7809},
    };
    for (const auto& [pointer, cp] : kMended) table[pointer] = cp;
    for (std::size_t k = 0; k < 32; ++k) table[5432 + k] = 0x2400 + static_cast<char32_t>(k);  // control pictures
    return table;
  }();
  return index;
}

// The bytes 0x80 to 0xFF of a single-byte charset: glibc's table, but for the bytes the
// standard maps to the C1 control of their value, where the code pages have none, and a
// few it maps otherwise.
std::vector<char32_t> singleByteIndex(const char* charset) {
  std::vector<char32_t> table =
      glibcIndex(charset, 128, [](std::size_t k) { return std::string(1, static_cast<char>(0x80 + k)); });
  const std::string_view name = charset;
  if (name.substr(0, 2) == "CP") {
    for (std::size_t k = 0; k < 0x20; ++k) {
      if (table[k] == 0) table[k] = static_cast<char32_t>(0x80 + k);
    }
  }
  static constexpr struct {
    std::string_view charset;
    std::size_t byte;
    char32_t cp;
  } kMended[] = {
      {"KOI8-U", 0xae, 0x045e}, {"KOI8-U", 0xbe, 0x040e},    {"MACINTOSH", 0xc6, 0x2206},
      {"MACINTOSH", 0xf0, 0xf8ff}, {"CP1255", 0xca, 0x05ba}, {"MAC-CYRILLIC", 0xff, 0x20ac},
  };
  for (const auto& m : kMended) {
    if (m.charset == name) table[m.byte - 0x80] = m.cp;
  }
  return table;
}

// The table of a single-byte charset, built at its first need: opening one of glibc's
// converters the first time loads its module, which takes milliseconds.
const std::vector<char32_t>& singleByteTable(const Encoding& encoding) {
  static std::array<std::once_flag, std::size(kEncodings)> built;
  static std::array<std::vector<char32_t>, std::size(kEncodings)> tables;  // by place in kEncodings
  const auto at = static_cast<std::size_t>(&encoding - kEncodings);
  std::call_once(built[at], [&] { tables[at] = singleByteIndex(encoding.glibcName); });
  return tables[at];
}

std::string singleByte(const Encoding& encoding, std::string_view bytes) {
  const std::vector<char32_t>& table = singleByteTable(encoding);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out.push_back(c);
    else appendOr(out, table[b - 0x80u]);
  }
  return out;
}

bool inRange(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }
unsigned byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// single() of a byte that starts a character of more bytes.
constexpr char32_t kLead = 0xffffffff;

// The loop the multi-byte charsets share. ASCII is itself; `single(b)` is the character of
// another byte that stands alone, kLead for one that starts a longer one, 0 for one that
// is none; `longer(bytes, i, out)` appends the character starting at `i` (or U+FFFD) and
// gives the bytes it took, or 0 when the bytes end inside it (then one U+FFFD for them).
template <typename Single, typename Longer>
std::string multiByte(std::string_view bytes, Single single, Longer longer) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned b = byteAt(bytes, i);
    const char32_t alone = b < 0x80 ? b : single(b);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (alone != kLead) {
      appendOr(out, alone);
    } else if (const std::size_t taken = longer(bytes, i, out)) {
      i += taken;
      continue;
    } else {
      out += kReplacement;
      break;
    }
    ++i;
  }
  return out;
}

// Appends the character of a pair, 0 for none, and gives the bytes taken: both, but for
// a bad pair whose second byte is ASCII, which is read again.
std::size_t readPair(std::string& out, char32_t cp, unsigned second) {
  appendOr(out, cp);
  return cp == 0 && second < 0x80 ? 1 : 2;
}

// The four-byte forms of the 18 characters whose two-byte forms left the private use area
// in GB18030's 2022 edition: glibc decodes them to nothing, the standard's ranges to the
// characters, as the two-byte forms now are. 0 for any other pointer.
char32_t movedByGb18030Of2022(std::size_t pointer) {
  if (pointer >= 19057 && pointer <= 19064) return static_cast<char32_t>(0x9fb4 + pointer - 19057);
  if (pointer >= 39076 && pointer <= 39085) return static_cast<char32_t>(0xfe10 + pointer - 39076);
  return 0;
}

std::string gb18030(std::string_view bytes) {
  const std::vector<char32_t>& index = gb18030Index();
  std::unique_ptr<Converter> fourBytes;  // glibc's, for the four-byte forms of the BMP
  const auto single = [](unsigned b) -> char32_t { return b == 0x80 ? 0x20ac : b == 0xff ? 0 : kLead; };
  return multiByte(bytes, single, [&](std::string_view in, std::size_t i, std::string& out) -> std::size_t {
    if (i + 1 >= in.size()) return 0;
    const unsigned lead = byteAt(in, i);
    const unsigned second = byteAt(in, i + 1);
    if (!inRange(second, 0x30, 0x39)) {
      const bool trail = inRange(second, 0x40, 0x7e) || inRange(second, 0x80, 0xfe);
      return readPair(out, trail ? index[(lead - 0x81) * 190 + second - (second < 0x7f ? 0x40 : 0x41)] : 0, second);
    }
    if (i + 2 >= in.size() || (inRange(byteAt(in, i + 2), 0x81, 0xfe) && i + 3 >= in.size())) return 0;
    const unsigned third = byteAt(in, i + 2);
    char32_t cp = 0;
    if (inRange(third, 0x81, 0xfe) && inRange(byteAt(in, i + 3), 0x30, 0x39)) {
      const std::size_t pointer =
          (((lead - 0x81) * 10 + second - 0x30) * 126 + third - 0x81) * 10 + byteAt(in, i + 3) - 0x30;
      if (pointer >= 189000 && pointer <= 1237575) {
        cp = static_cast<char32_t>(0x10000 + pointer - 189000);
      } else if (pointer <= 39419) {
        cp = movedByGb18030Of2022(pointer);
        if (cp == 0) {
          if (!fourBytes) fourBytes = std::make_unique<Converter>("GB18030");
          cp = fourBytes->character(in.substr(i, 4));
        }
      }
    }
    // A four-byte form that fails gives back all but its first byte.
    appendOr(out, cp);
    return cp != 0 ? 4 : 1;
  });
}

std::string big5(std::string_view bytes) {
  const std::vector<char32_t>& index = big5Index();
  const auto single = [](unsigned b) -> char32_t { return inRange(b, 0x81, 0xfe) ? kLead : 0; };
  return multiByte(bytes, single, [&](std::string_view in, std::size_t i, std::string& out) -> std::size_t {
    if (i + 1 >= in.size()) return 0;
    const unsigned second = byteAt(in, i + 1);
    if (!inRange(second, 0x40, 0x7e) && !inRange(second, 0xa1, 0xfe)) return readPair(out, 0, second);
    const std::size_t pointer = (byteAt(in, i) - 0x81) * 157 + second - (second < 0x7f ? 0x40 : 0x62);
    // Four pairs stand for a letter and a combining mark.
    static constexpr struct {
      std::size_t pointer;
      char32_t letter;
      char32_t mark;
    } kLetterAndMark[] = {{1133, 0xca, 0x304}, {1135, 0xca, 0x30c}, {1164, 0xea, 0x304}, {1166, 0xea, 0x30c}};
    for (const auto& two : kLetterAndMark) {
      if (two.pointer != pointer) continue;
      appendUtf8(out, two.letter);
      appendUtf8(out, two.mark);
      return 2;
    }
    return readPair(out, index[pointer], second);
  });
}

std::string eucKr(std::string_view bytes) {
  const std::vector<char32_t>& index = eucKrIndex();
  const auto single = [](unsigned b) -> char32_t { return inRange(b, 0x81, 0xfe) ? kLead : 0; };
  return multiByte(bytes, single, [&](std::string_view in, std::size_t i, std::string& out) -> std::size_t {
    if (i + 1 >= in.size()) return 0;
    const unsigned second = byteAt(in, i + 1);
    return readPair(out, inRange(second, 0x41, 0xfe) ? index[(byteAt(in, i) - 0x81) * 190 + second - 0x41] : 0, second);
  });
}

std::string shiftJis(std::string_view bytes) {
  const std::vector<char32_t>& index = jis0208();
  const auto single = [](unsigned b) -> char32_t {
    if (b == 0x80) return 0x80;
    if (inRange(b, 0xa1, 0xdf)) return 0xff61 - 0xa1 + b;  // half-width katakana
    return inRange(b, 0x81, 0x9f) || inRange(b, 0xe0, 0xfc) ? kLead : 0;
  };
  return multiByte(bytes, single, [&](std::string_view in, std::size_t i, std::string& out) -> std::size_t {
    if (i + 1 >= in.size()) return 0;
    const unsigned lead = byteAt(in, i);
    const unsigned second = byteAt(in, i + 1);
    if (!inRange(second, 0x40, 0x7e) && !inRange(second, 0x80, 0xfc)) return readPair(out, 0, second);
    const std::size_t pointer = (lead - (lead < 0xa0 ? 0x81 : 0xc1)) * 188 + second - (second < 0x7f ? 0x40 : 0x41);
    // The pairs of user-defined characters are the private use area's.
    const bool userDefined = pointer >= 8836 && pointer <= 10715;
    return readPair(out, userDefined ? static_cast<char32_t>(0xe000 + pointer - 8836) : index[pointer], second);
  });
}

std::string eucJp(std::string_view bytes) {
  const std::vector<char32_t>& jis = jis0208();
  const auto single = [](unsigned b) -> char32_t {
    return b == 0x8e || b == 0x8f || inRange(b, 0xa1, 0xfe) ? kLead : 0;
  };
  return multiByte(bytes, single, [&](std::string_view in, std::size_t i, std::string& out) -> std::size_t {
    // JIS X 0212 follows 0x8F: its two bytes are read as a pair of JIS X 0208's are.
    const bool supplement = byteAt(in, i) == 0x8f && i + 1 < in.size() && inRange(byteAt(in, i + 1), 0xa1, 0xfe);
    const std::size_t at = supplement ? i + 1 : i;
    if (at + 1 >= in.size()) return 0;
    const unsigned first = byteAt(in, at);
    const unsigned second = byteAt(in, at + 1);
    char32_t cp = 0;
    if (first == 0x8e && inRange(second, 0xa1, 0xdf)) {
      cp = 0xff61 - 0xa1 + second;  // half-width katakana
    } else if (inRange(first, 0xa1, 0xfe) && inRange(second, 0xa1, 0xfe)) {
      const std::size_t pointer = (first - 0xa1) * 94 + second - 0xa1;
      cp = supplement ? jis0212()[pointer] : jis[pointer];
    }
    return at - i + readPair(out, cp, second);
  });
}

// ISO-2022-JP by the standard's states: an escape sequence switches the character set,
// and a bad byte or sequence is one U+FFFD that leaves the set as it was.
std::string iso2022jp(std::string_view bytes) {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  const std::vector<char32_t>& index = jis0208();
  State state = State::Ascii;
  State outputState = State::Ascii;
  unsigned lead = 0;
  bool escaped = false;  // an escape sequence came last, with nothing written since
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  const auto write = [&](char32_t cp) {
    escaped = false;
    appendOr(out, cp);
  };
  for (std::size_t i = 0;;) {
    const int b = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1;  // -1: the end
    ++i;
    if (b == 0x1b && state != State::EscapeStart && state != State::Escape) {
      if (state == State::TrailByte) out += kReplacement;
      state = State::EscapeStart;
      continue;
    }
    const auto c = static_cast<unsigned>(b);
    switch (state) {
      case State::Ascii:
      case State::Roman:
        if (b < 0) return out;
        if (c > 0x7f || c == 0x0e || c == 0x0f) {
          write(0);
        } else if (state == State::Roman && (c == 0x5c || c == 0x7e)) {
          write(c == 0x5c ? 0xa5 : 0x203e);  // the yen sign and the overline
        } else {
          escaped = false;
          out.push_back(static_cast<char>(c));
        }
        break;
      case State::Katakana:
        if (b < 0) return out;
        write(inRange(c, 0x21, 0x5f) ? 0xff61 - 0x21 + c : 0);
        break;
      case State::LeadByte:
        if (b < 0) return out;
        if (inRange(c, 0x21, 0x7e)) {
          escaped = false;
          lead = c;
          state = State::TrailByte;
        } else {
          write(0);
        }
        break;
      case State::TrailByte:
        state = State::LeadByte;
        if (b < 0) {
          --i;  // the end, read again in the lead byte state
          out += kReplacement;
        } else {
          appendOr(out, inRange(c, 0x21, 0x7e) ? index[(lead - 0x21) * 94 + c - 0x21] : 0);
        }
        break;
      case State::EscapeStart:
        if (c == 0x24 || c == 0x28) {
          lead = c;
          state = State::Escape;
          break;
        }
        --i;  // read again
        escaped = false;
        state = outputState;
        out += kReplacement;
        break;
      case State::Escape: {
        const unsigned first = lead;
        lead = 0;
        std::optional<State> next;
        if (first == 0x28 && c == 0x42) next = State::Ascii;
        if (first == 0x28 && c == 0x4a) next = State::Roman;
        if (first == 0x28 && c == 0x49) next = State::Katakana;
        if (first == 0x24 && (c == 0x40 || c == 0x42)) next = State::LeadByte;
        if (next) {
          state = outputState = *next;
          if (escaped) out += kReplacement;  // two escape sequences in a row
          escaped = true;
          break;
        }
        i -= 2;  // both bytes after the escape read again
        escaped = false;
        state = outputState;
        out += kReplacement;
        break;
      }
    }
  }
}

std::optional<std::string> decode(const Encoding& encoding, std::string_view bytes) {
  switch (encoding.scheme) {
    case Scheme::Utf8: return utf8WithReplacements(bytes);
    case Scheme::Utf16Le: return utf16(bytes, false);
    case Scheme::Utf16Be: return utf16(bytes, true);
    case Scheme::Windows1252: return windows1252(bytes);
    case Scheme::XUserDefined: return xUserDefined(bytes);
    case Scheme::Replacement: return std::string(bytes.empty() ? "" : kReplacement);
    case Scheme::SingleByte: return singleByte(encoding, bytes);
    case Scheme::Gb18030: return gb18030(bytes);
    case Scheme::Big5: return big5(bytes);
    case Scheme::EucJp: return eucJp(bytes);
    case Scheme::Iso2022Jp: return iso2022jp(bytes);
    case Scheme::ShiftJis: return shiftJis(bytes);
    case Scheme::EucKr: return eucKr(bytes);
  }
  return std::nullopt;
}

// --- finding the charset ------------------------------------------------------------------

// HTTP's white space, and the characters of its tokens.
bool httpSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool httpToken(char c) {
  return asciiAlpha(c) || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool httpTokens(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), httpToken); }

std::string_view trimmed(std::string_view s, bool (*blank)(char)) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An HTTP quoted string at `at` (a '"'): its value, backslashes taking the next character
// as it stands; `at` moves past it.
std::string quotedString(std::string_view s, std::size_t& at) {
  std::string value;
  for (++at; at < s.size();) {
    const char c = s[at++];
    if (c == '"') break;
    if (c == '\\') {
      if (at >= s.size()) {
        value.push_back('\\');
        break;
      }
      value.push_back(s[at++]);
    } else {
      value.push_back(c);
    }
  }
  return value;
}

struct MimeType {
  std::string essence;  // type/subtype, lowercased
  std::optional<std::string> charset;
};

// A MIME type as the MIME Sniffing standard parses it, with its charset parameter; none
// when it is not one.
std::optional<MimeType> parseMimeType(std::string_view text) {
  text = trimmed(text, httpSpace);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || !httpTokens(text.substr(0, slash))) return std::nullopt;
  std::size_t at = std::min(text.find(';', slash), text.size());
  std::string_view subtype = text.substr(slash + 1, at - slash - 1);
  while (!subtype.empty() && httpSpace(subtype.back())) subtype.remove_suffix(1);
  if (!httpTokens(subtype)) return std::nullopt;
  MimeType type;
  for (const char c : text.substr(0, slash + 1)) type.essence.push_back(asciiLower(c));
  for (const char c : subtype) type.essence.push_back(asciiLower(c));
  while (at < text.size()) {
    ++at;  // the ';'
    while (at < text.size() && httpSpace(text[at])) ++at;
    const std::size_t nameEnd = std::min(text.find_first_of(";=", at), text.size());
    std::string name;
    for (const char c : text.substr(at, nameEnd - at)) name.push_back(asciiLower(c));
    at = nameEnd;
    if (at < text.size() && text[at] == ';') continue;
    if (++at >= text.size()) break;  // past the '='
    std::string value;
    if (text[at] == '"') {
      value = quotedString(text, at);
      at = std::min(text.find(';', at), text.size());
    } else {
      const std::size_t end = std::min(text.find(';', at), text.size());
      std::string_view unquoted = text.substr(at, end - at);
      while (!unquoted.empty() && httpSpace(unquoted.back())) unquoted.remove_suffix(1);
      value = std::string(unquoted);
      at = end;
      if (value.empty()) continue;
    }
    // Characters a quoted string may hold: tab, and all but controls and DEL.
    const bool quotable = std::all_of(value.begin(), value.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b == '\t' || (b >= 0x20 && b != 0x7f);
    });
    if (name == "charset" && quotable && !type.charset) type.charset = std::move(value);
  }
  return type;
}

// The charset of a Content-Type header (its values joined by ", ") as the Fetch standard
// extracts it: that of the last MIME type among its comma-separated values, or, when that
// one names none, of the first of the run of values of its type before it.
const Encoding* charsetOfContentType(std::string_view header) {
  std::optional<MimeType> last;
  std::optional<std::string> charset;
  for (std::size_t at = 0; at <= header.size(); ++at) {
    // A value runs to the next comma outside a quoted string.
    const std::size_t start = at;
    while (at < header.size() && header[at] != ',') {
      if (header[at] == '"') quotedString(header, at);
      else ++at;
    }
    std::optional<MimeType> type = parseMimeType(header.substr(start, at - start));
    if (!type || type->essence == "*/*") continue;
    if (!last || type->essence != last->essence) charset = type->charset;
    else if (!type->charset) type->charset = charset;
    last = std::move(type);
  }
  return last && last->charset ? encodingOfLabel(*last->charset) : nullptr;
}

// The charset a <meta>'s content names ("...; charset=gbk"), by the HTML standard's
// algorithm for it (`s` lowercased); none when it names none a browser knows.
const Encoding* charsetOfMetaContent(std::string_view s) {
  std::size_t at = 0;
  for (;;) {
    at = s.find("charset", at);
    if (at == std::string_view::npos) return nullptr;
    at += 7;
    while (at < s.size() && asciiSpace(s[at])) ++at;
    if (at < s.size() && s[at] == '=') break;
  }
  ++at;
  while (at < s.size() && asciiSpace(s[at])) ++at;
  if (at >= s.size()) return nullptr;
  if (s[at] == '"' || s[at] == '\'') {
    const std::size_t close = s.find(s[at], at + 1);
    return close == std::string_view::npos ? nullptr : encodingOfLabel(s.substr(at + 1, close - at - 1));
  }
  std::size_t end = at;
  while (end < s.size() && !asciiSpace(s[end]) && s[end] != ';') ++end;
  return encodingOfLabel(s.substr(at, end - at));
}

// The first <meta> naming a charset, found by the HTML standard's prescan of the first
// 1024 bytes: comments, other tags and their attributes, and end tags are passed over as
// a browser's tokenizer would, and a tag the bytes end inside names nothing.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : in_(bytes.substr(0, kBytes)) {}

  const Encoding* run() {
    // An XML declaration in UTF-16 names its charset.
    if (in_.substr(0, 6) == std::string_view("<\0?\0x\0", 6)) return encodingOf(Scheme::Utf16Le);
    if (in_.substr(0, 6) == std::string_view("\0<\0?\0x", 6)) return encodingOf(Scheme::Utf16Be);
    for (; at_ < in_.size() && !ended_; ++at_) {
      if (in_.compare(at_, 4, "<!--") == 0) {
        // To a '>' after two dashes, which may be the comment's opening ones.
        at_ = in_.find("-->", at_ + 2);
        if (at_ == std::string_view::npos) return nullptr;
        at_ += 2;
      } else if (metaAt()) {
        at_ += 5;
        if (const Encoding* encoding = meta()) return encoding;
      } else if (tagAt()) {
        while (at_ < in_.size() && !asciiSpace(in_[at_]) && in_[at_] != '>') ++at_;
        std::string name;
        std::string value;
        while (attribute(name, value)) {
        }
      } else if (in_.compare(at_, 2, "<!") == 0 || in_.compare(at_, 2, "</") == 0 || in_.compare(at_, 2, "<?") == 0) {
        at_ = in_.find('>', at_ + 1);
        if (at_ == std::string_view::npos) return nullptr;
      }
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kBytes = 1024;

  // A start or end tag's '<' at `at_`.
  bool tagAt() const {
    if (at_ + 1 >= in_.size() || in_[at_] != '<') return false;
    return asciiAlpha(in_[at_ + 1]) || (in_[at_ + 1] == '/' && at_ + 2 < in_.size() && asciiAlpha(in_[at_ + 2]));
  }

  bool metaAt() const {
    if (at_ + 5 >= in_.size() || !equalNoCase(in_.substr(at_, 5), "<meta")) return false;
    return asciiSpace(in_[at_ + 5]) || in_[at_ + 5] == '/';
  }

  // The attributes of a <meta> at `at_` (past its name); the charset it names, if any.
  const Encoding* meta() {
    std::vector<std::string> seen;
    bool gotPragma = false;
    enum class Pragma { Unknown, Needed, NotNeeded } needPragma = Pragma::Unknown;
    std::optional<const Encoding*> charset;  // null inside: a label of no charset
    std::string name;
    std::string value;
    while (attribute(name, value)) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      seen.push_back(name);
      if (name == "http-equiv") {
        if (value == "content-type") gotPragma = true;
      } else if (name == "content") {
        const Encoding* fromContent = charsetOfMetaContent(value);
        if (fromContent && !charset) {
          charset = fromContent;
          needPragma = Pragma::Needed;
        }
      } else if (name == "charset") {
        charset = encodingOfLabel(value);
        needPragma = Pragma::NotNeeded;
      }
    }
    if (ended_ || needPragma == Pragma::Unknown || (needPragma == Pragma::Needed && !gotPragma)) return nullptr;
    if (!charset || !*charset) return nullptr;
    // Bytes that reached here as ASCII are not UTF-16.
    const Scheme scheme = (*charset)->scheme;
    if (scheme == Scheme::Utf16Le || scheme == Scheme::Utf16Be) return encodingOf(Scheme::Utf8);
    if (scheme == Scheme::XUserDefined) return encodingOf(Scheme::Windows1252);
    return *charset;
  }

  // The next attribute of a tag, its name and value lowercased; false at the tag's '>' or
  // when the bytes end first (then `ended_`).
  bool attribute(std::string& name, std::string& value) {
    name.clear();
    value.clear();
    while (at_ < in_.size() && (asciiSpace(in_[at_]) || in_[at_] == '/')) ++at_;
    if (at_ >= in_.size()) return end();
    if (in_[at_] == '>') return false;
    for (;; ++at_) {
      if (at_ >= in_.size()) return end();
      const char c = in_[at_];
      if (c == '=' && !name.empty()) break;
      if (asciiSpace(c)) {
        while (at_ < in_.size() && asciiSpace(in_[at_])) ++at_;
        if (at_ >= in_.size()) return end();
        if (in_[at_] != '=') return true;
        break;
      }
      if (c == '/' || c == '>') return true;
      name.push_back(asciiLower(c));
    }
    ++at_;  // the '='
    while (at_ < in_.size() && asciiSpace(in_[at_])) ++at_;
    if (at_ >= in_.size()) return end();
    const char first = in_[at_];
    if (first == '"' || first == '\'') {
      for (++at_;; ++at_) {
        if (at_ >= in_.size()) return end();
        if (in_[at_] == first) {
          ++at_;
          return true;
        }
        value.push_back(asciiLower(in_[at_]));
      }
    }
    if (first == '>') return true;
    for (;; ++at_) {
      if (at_ >= in_.size()) return end();
      if (asciiSpace(in_[at_]) || in_[at_] == '>') return true;
      value.push_back(asciiLower(in_[at_]));
    }
  }

  bool end() {
    ended_ = true;
    return false;
  }

  std::string_view in_;
  std::size_t at_ = 0;
  bool ended_ = false;  // the bytes ended inside a tag: the prescan found nothing
};

// The charset a <meta> element names: by its charset attribute, or by a Content-Type in
// its content when its http-equiv says so; none when it names none.
const Encoding* charsetOfMetaElement(const Element& meta) {
  if (const std::string* label = meta.attribute("charset")) {
    if (const Encoding* charset = encodingOfLabel(*label)) return charset;
  }
  const std::string* httpEquiv = meta.attribute("http-equiv");
  const std::string* content = meta.attribute("content");
  if (!httpEquiv || !content || !equalNoCase(*httpEquiv, "content-type")) return nullptr;
  std::string lowered(*content);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
  return charsetOfMetaContent(lowered);
}

// Takes the page's tree up to the first <meta> element that names a charset.
class MetaFinder : public TreeSink {
 public:
  void startElement(const Element& e) override {
    if (!charset && e.ns == Namespace::Html && e.name == "meta") charset = charsetOfMetaElement(e);
  }
  void endElement(const Element&) override {}
  void text(std::string_view) override {}
  bool full() const override { return charset != nullptr; }
  const Encoding* charset = nullptr;
};

// The charset of the first <meta> that names one, as the page's parsing meets it in `text`
// (the page as guessed): a browser that guessed changes to that charset and reads the
// page again. Read as the tree builder reads the page, so a <meta> in a comment, a script,
// a text area or an attribute's value counts for nothing.
const Encoding* charsetOfParsedMeta(std::string_view text) {
  // Most pages hold no <meta> at all: no need to read them twice.
  bool any = false;
  for (std::size_t at = text.find('<'); at != std::string_view::npos && !any; at = text.find('<', at + 1))
    any = equalNoCase(text.substr(at, 5), "<meta");
  if (!any) return nullptr;
  Limits limits;
  limits.maxAttributes = 32;
  MetaFinder finder;
  TreeBuilder(text, limits, finder).run();
  return finder.charset;
}

}  // namespace
}  // namespace encoding

int utf8SequenceAt(std::string_view in, std::size_t i, unsigned& cp) {
  const encoding::Utf8Step step = encoding::utf8Step(in, i);
  if (!step.valid) return 0;
  const auto byte = [&](int k) { return static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]); };
  static constexpr unsigned kLeadBits[] = {0x7f, 0x1f, 0x0f, 0x07};
  cp = byte(0) & kLeadBits[step.length - 1];
  for (int k = 1; k < step.length; ++k) cp = (cp << 6) | (byte(k) & 0x3fu);
  return step.length;
}

bool validUtf8(std::string_view in) {
  for (std::size_t i = 0; i < in.size();) {
    const encoding::Utf8Step step = encoding::utf8Step(in, i);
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

std::optional<std::string> decodeCharset(std::string_view label, std::string_view bytes) {
  const encoding::Encoding* charset = encoding::encodingOfLabel(label);
  if (!charset) return std::nullopt;
  return encoding::decode(*charset, bytes);
}

std::string pageTextAsUtf8(std::string_view bytes, std::string_view contentType) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return encoding::utf8WithReplacements(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFE\xFF") return encoding::utf16(bytes.substr(2), true);
  if (bytes.substr(0, 2) == "\xFF\xFE") return encoding::utf16(bytes.substr(2), false);
  const encoding::Encoding* charset = encoding::charsetOfContentType(contentType);
  if (!charset) charset = encoding::Prescan(bytes).run();
  // A charset this system cannot decode (glibc without the converter) is left to the guess.
  if (charset) {
    if (auto text = encoding::decode(*charset, bytes)) return std::move(*text);
  }
  const bool utf8 = encoding::mostlyUtf8(bytes);
  std::string guess = utf8 ? encoding::utf8WithReplacements(bytes) : encoding::windows1252(bytes);
  // A <meta> the prescan did not reach (past its bytes, or after one it stopped at)
  // changes the charset as the page is parsed. Its bytes read as ASCII, so it is not
  // UTF-16; nor, in a page, x-user-defined.
  using encoding::Scheme;
  const encoding::Encoding* late = encoding::charsetOfParsedMeta(guess);
  if (late && (late->scheme == Scheme::Utf16Le || late->scheme == Scheme::Utf16Be)) late = encoding::encodingOf(Scheme::Utf8);
  if (late && late->scheme == Scheme::XUserDefined) late = encoding::encodingOf(Scheme::Windows1252);
  if (!late || late->scheme == (utf8 ? Scheme::Utf8 : Scheme::Windows1252)) return guess;
  return encoding::decode(*late, bytes).value_or(std::move(guess));
}

}  // namespace platform::html
