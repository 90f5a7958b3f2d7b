#pragma once

#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace platform {

// One glyph of the icon font, drawn by name in the renderer's font, as large as fits
// inside the view less its insets. Unknown names draw nothing.
// Main thread only.
class IconFontView : public View {
 public:
  // The glyphs by name: "telephone", "search", "close", "check", "user".
  static std::optional<std::string> glyphNamed(const std::string& name);

  IconFontView() = default;
  explicit IconFontView(const Rect& frame) : View(frame) {}
  std::string kind() const override { return "IconFontView"; }
  std::string displayText() const override { return iconName_; }

  const std::string& iconName() const { return iconName_; }
  void setIconName(std::string name) { iconName_ = std::move(name); }
  Color iconColor() const { return iconColor_; }
  void setIconColor(Color c) { iconColor_ = c; }
  EdgeInsets insets() const { return insets_; }
  void setInsets(EdgeInsets e) { insets_ = e; }

  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  std::string iconName_;
  Color iconColor_ = Color::black();
  EdgeInsets insets_;
};

}  // namespace platform
