#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"

namespace platform {

enum class UnderlineStyle { None, Single, Double };

// Text with styled ranges; ranges are in bytes of the UTF-8 text.
class AttributedString {
 public:
  struct Run {
    size_t start = 0;
    size_t length = 0;
    std::optional<Color> color;
    std::optional<Font> font;
    UnderlineStyle underline = UnderlineStyle::None;
    // Extra space after each character, in points (the phone's kern attribute).
    std::optional<double> kern;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text) : text_(std::move(text)) {}

  const std::string& string() const { return text_; }
  const std::vector<Run>& runs() const { return runs_; }
  size_t length() const { return text_.size(); }
  // Ranges beyond the text are clipped to it; an empty range adds nothing.
  void addColor(size_t start, size_t length, Color c);
  void addFont(size_t start, size_t length, Font f);
  void addUnderline(size_t start, size_t length, UnderlineStyle s);
  void addKern(size_t start, size_t length, double points);
  void append(const AttributedString& other);
  // `length` bytes from byte `start` (clipped to the text), with the parts of the runs
  // that fall there.
  AttributedString substring(size_t start, size_t length) const;
  // The style of the byte at `index`, merged over the runs in order.
  Run styleAt(size_t index) const;

 private:
  Run* clip(size_t start, size_t length);
  std::string text_;
  std::vector<Run> runs_;
};

}  // namespace platform
