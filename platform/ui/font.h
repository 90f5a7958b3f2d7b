#pragma once

#include <string>

namespace platform {

// A font is a family, a size in points and a weight. Every system font is DejaVu Sans
// (installed with the set-up), so text sizes are the same on every machine; characters
// it lacks (Chinese) fall back to the installed CJK font.
struct Font {
  std::string family = "DejaVu Sans";
  double pointSize = 17;
  bool bold = false;

  static Font systemFontOfSize(double size) { return Font{"DejaVu Sans", size, false}; }
  static Font boldSystemFontOfSize(double size) { return Font{"DejaVu Sans", size, true}; }
  static Font fontWithNameSize(const std::string& name, double size);
  // The font a label gets when none is set.
  static Font defaultLabelFont() { return systemFontOfSize(17); }

  double lineHeight() const;
  bool operator==(const Font&) const = default;
};

}  // namespace platform
