/*
 * Turns colour texts and numbers into platform colours and back. Both text readers trim and
 * upper-case first, check the length, drop one "#", check the length again and then read the
 * pairs. Failed length checks give green instead of an error.
 */
#include "app/baselib/UIColorAddition.h"

#include <algorithm>
#include <cctype>

namespace {

std::string trimmedUpper(const std::string& text) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
  auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  // For blank text the two searches cross over, and the comparison then gives an empty string
  // instead of building from a reversed range.
  std::string out = begin < end ? std::string(begin, end) : std::string();
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A pair read as a hexadecimal scanner would: leading digits only, none gives 0.
int hexPair(const std::string& s, size_t at) {
  // Callers check the length first, so both characters exist, and letters are already upper case.
  // "80" gives 8 * 16 + 0 = 128.
  int value = 0;
  for (size_t i = at; i < at + 2; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1);
    if (d < 0) break;
    value = value * 16 + d;
  }
  return value;
}

std::string withoutHash(std::string s) {
  if (!s.empty() && s.front() == '#') s.erase(0, 1);
  return s;
}

}  // namespace

namespace UIColorAddition {

platform::Color colorWithHexString(const std::string& text) {
  std::string s = trimmedUpper(text);
  if (s.size() < 6) return platform::Color::green();
  s = withoutHash(std::move(s));
  // The second check catches "#12345", which passes the first with six characters but has five
  // digits.
  if (s.size() != 6) return platform::Color::green();
  return {hexPair(s, 0) / 255.0, hexPair(s, 2) / 255.0, hexPair(s, 4) / 255.0, 1.0};
}

}  // namespace UIColorAddition

namespace UIColorTCThemeHelper {

platform::Color colorAlphaWithHexString(const std::string& text) {
  std::string s = trimmedUpper(text);
  if (s.size() <= 7) return platform::Color::green();
  s = withoutHash(std::move(s));
  if (s.size() != 8) return platform::Color::green();
  // The pair is read as hexadecimal before the division: "05" gives 0.5, but "10" is 16, so 1.6 is
  // cut to 1.
  double alpha = std::min(1.0, hexPair(s, 6) / 10.0);
  return {hexPair(s, 0) / 255.0, hexPair(s, 2) / 255.0, hexPair(s, 4) / 255.0, alpha};
}

}  // namespace UIColorTCThemeHelper

namespace UIColorAddition {

platform::Color redGreenBlueAlpha(int red, int green, int blue, double alpha) {
  return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

std::array<int, 3> convertColorToRBG(const platform::Color& color) {
  // The order is red, green, blue. The cast cuts instead of rounding, so 0.5 gives 127.
  return {static_cast<int>(color.r * 255), static_cast<int>(color.g * 255), static_cast<int>(color.b * 255)};
}

platform::Color convertHexColorToUIColor(uint32_t hex) {
  // The masks drop bits above the lowest 24, so a leading alpha byte has no effect.
  return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, 1.0};
}

}  // namespace UIColorAddition
