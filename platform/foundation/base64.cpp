/*
 * Packs each three bytes into a 24-bit number, cuts it into four 6-bit indexes and pads a shorter
 * tail, all output passing through one line-breaking lambda.
 */
#include "platform/foundation/base64.h"

namespace platform {

std::string base64Encode(const std::uint8_t* d, std::size_t size, std::size_t lineLength) {
  static const char* kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  const std::size_t chars = (size + 2) / 3 * 4;
  out.reserve(chars + (lineLength ? chars / lineLength * 2 : 0));
  std::size_t column = 0;
  auto put = [&](char c) {
    // Breaking before the next character, not after a full line, leaves no CR LF at the end.
    if (lineLength && column == lineLength) {
      out += "\r\n";
      column = 0;
    }
    out += c;
    ++column;
  };
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const unsigned n = (unsigned{d[i]} << 16) | (unsigned{d[i + 1]} << 8) | d[i + 2];
    put(kChars[(n >> 18) & 63]);
    put(kChars[(n >> 12) & 63]);
    put(kChars[(n >> 6) & 63]);
    put(kChars[n & 63]);
  }
  if (i + 1 == size) {
    const unsigned n = unsigned{d[i]} << 16;
    put(kChars[(n >> 18) & 63]);
    put(kChars[(n >> 12) & 63]);
    put('=');
    put('=');
  } else if (i + 2 == size) {
    // The 16 bits spread over three characters' 18, the last two staying zero.
    const unsigned n = (unsigned{d[i]} << 16) | (unsigned{d[i + 1]} << 8);
    put(kChars[(n >> 18) & 63]);
    put(kChars[(n >> 12) & 63]);
    put(kChars[(n >> 6) & 63]);
    put('=');
  }
  return out;
}

}  // namespace platform
