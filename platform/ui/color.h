#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A colour in device RGB with alpha, each channel 0..1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  static Color rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  static Color white(double w, double a = 1.0) { return {w, w, w, a}; }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color red() { return {1, 0, 0, 1}; }
  static Color green() { return {0, 1, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }
  static Color gray() { return {0.5, 0.5, 0.5, 1}; }
  // The platform's light text colour: white at 60 %.
  static Color lightText() { return {1, 1, 1, 0.6}; }
  static Color lightGray() { return {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
  static Color darkGray() { return {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
  // The tint of system buttons and switches.
  static Color systemBlue() { return rgb(0, 122, 255); }
  // "#RRGGBB" or "#RRGGBBAA"; nothing for any other text.
  static std::optional<Color> fromHex(const std::string& hex);

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  bool isClear() const { return a <= 0; }
  uint32_t rgba8() const;
  bool operator==(const Color&) const = default;
};

std::string toString(const Color& c);

}  // namespace platform
