/*
 * Converts colours between channels of 0..1 and hexadecimal text or one packed 32-bit number.
 */
#include "platform/ui/color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {
// Without the clamp a value above 1 would spill into the next channel; 0.5 gives 127.5, rounded to
// 128.
uint32_t byteChannel(double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Color> Color::fromHex(const std::string& hex) {
  std::string s = hex;
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() != 6 && s.size() != 8) return std::nullopt;
  // Six digits leave alpha at 255, opaque.
  int v[4] = {0, 0, 0, 255};
  // The length is even here, so s[i + 1] exists.
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[i / 2] = hi * 16 + lo;
  }
  return rgb(v[0], v[1], v[2], v[3] / 255.0);
}

// Red is the top byte: opaque red is 0xff0000ff.
uint32_t Color::rgba8() const { return byteChannel(r) << 24 | byteChannel(g) << 16 | byteChannel(b) << 8 | byteChannel(a); }

std::string toString(const Color& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%08x", c.rgba8());
  return buf;
}

}  // namespace platform
