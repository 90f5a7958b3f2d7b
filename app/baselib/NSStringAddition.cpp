/*
 * Checks, converts and measures text as UTF-8, UTF-16 code units, Latin-1 and percent escapes, and
 * finds or reads bundle resources by file name. isValidUtf8 is the strict gate behind decoding,
 * repair and byte counting, so malformed bytes make those give nothing or 0. toUtf16 is lenient
 * and puts U+FFFD in place of malformed parts, so a caller that must tell bad input from good has
 * to check first.
 */
#include "app/baselib/NSStringAddition.h"

#include <unicode/unistr.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"

namespace NSStringAddition {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last continuation byte, so it must lie inside the text. A lead
    // byte with n = 2 at index 0 needs at least 3 bytes.
    if (i + n >= bytes.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six low bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

std::u16string toUtf16(std::string_view text) {
  const auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(s.getBuffer(), s.getBuffer() + s.length());
}

// "abc" gives 3 halves and (3 + 1) / 2 = 2, while one ideograph after "ab" gives 1 + 3 / 2 = 2. A
// line break is not a blank here, so it counts a half and keeps the text from being blanks-only. A
// character outside the basic plane is two units and counts two.
long wordsCount(std::string_view text) {
  long whole = 0, halves = 0;
  bool anyNonBlank = false;
  for (const char16_t u : toUtf16(text)) {
    const bool blank = u == u' ' || u == u'\t';
    if (!blank) anyNonBlank = true;
    if (blank || u < 128) {
      ++halves;
    } else {
      ++whole;
    }
  }
  if (!anyNonBlank) return 0;
  return whole + (halves + 1) / 2;
}

std::string URLEncodedString(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, since where char is signed a byte above 0x7F would make c >> 4 a negative index
    // into kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> URLDecodedString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex digits must be present: "%4" has size 2, so 0 + 2 >= 2 refuses it. A '+' is not an
    // escape and stays a '+'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked only once all escapes are replaced, because one character may be spread over several
  // of them, as in %E4%B8%AD.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

// The units U+00C3 U+00A9 become the bytes C3 A9, which read as the single character U+00E9. ASCII
// text comes back unchanged. Malformed input yields U+FFFD from toUtf16, which is above 0xFF and
// so gives nothing.
std::optional<std::string> encodeStringWithUTF8(std::string_view text) {
  std::string bytes;
  for (const char16_t u : toUtf16(text)) {
    if (u > 0xFF) return std::nullopt;
    bytes += static_cast<char>(u);
  }
  if (!isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

std::size_t byteLengthWithEncoding(std::string_view text, Encoding encoding) {
  // Must come before the switch, as toUtf16 would replace bad bytes and they would then be
  // counted. Empty text also gives 0, so 0 alone does not prove a failure.
  if (!isValidUtf8(text)) return 0;
  const auto units = toUtf16(text);
  switch (encoding) {
    case Encoding::UTF8:
      return text.size();
    case Encoding::UTF16:
      return units.size() * 2;
    case Encoding::Latin1:
    case Encoding::ASCII: {
      const char16_t limit = encoding == Encoding::ASCII ? 0x7F : 0xFF;
      for (const char16_t u : units) {
        if (u > limit) return 0;
      }
      // With all units within the limit, each one takes exactly one byte.
      return units.size();
    }
  }
  return 0;
}

// Splits at the last dot: "a.b.txt" asks for "a.b" with extension "txt". Without a dot the whole
// name is the base.
std::optional<std::string> pathFromFileNamed(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
  return platform::Bundle::main().pathForResource(base, ext);
}

std::optional<std::string> textFromTextFileNamed(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
  const auto path = platform::Bundle::main().pathForResource(base, ext);
  if (!path) return std::nullopt;
  return platform::readFile(*path);
}

}  // namespace NSStringAddition
