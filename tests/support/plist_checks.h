// Checks on what a property-list read gives, for the reader's tests and its fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/property_list.h"

namespace duvtest {

// The bytes of texts, data and keys in `v`, each counted at every place it stands: what
// anything that takes the value on whole (a writer, a conversion to JSON) goes through.
inline std::uint64_t bytesAtEachPlace(const platform::PlistValue& v) {
  if (const auto* s = v.string()) return s->size();
  if (const auto* d = v.data()) return d->size();
  std::uint64_t total = 0;
  if (const auto* a = v.array()) {
    for (const auto& m : *a) total += bytesAtEachPlace(m);
  }
  if (const auto* d = v.dictionary()) {
    for (const auto& [k, m] : *d) total += k.size() + bytesAtEachPlace(m);
  }
  return total;
}

// Whether `s` is UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
inline bool isUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    i += n;
  }
  return true;
}

// `s` as a binary list's reader reads it back: UTF-16 holds each ill-formed sequence of `s` as
// one U+FFFD, taking the longest start of a well-formed sequence there (or one byte) for one.
inline std::string utf8WithReplacements(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += s[i++];
      continue;
    }
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    std::size_t good = 1;  // bytes of a well-formed start
    while (n != 0 && good < n && i + good < s.size()) {
      const auto t = static_cast<unsigned char>(s[i + good]);
      // The second byte's range depends on the first (no overlong forms, no surrogates,
      // nothing past U+10FFFF); every later one is 0x80 to 0xBF.
      unsigned char low = 0x80, high = 0xBF;
      if (good == 1) {
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
      }
      if (t < low || t > high) break;
      ++good;
    }
    if (n != 0 && good == n) {
      out.append(s.substr(i, n));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += good;
  }
  return out;
}

}  // namespace duvtest
