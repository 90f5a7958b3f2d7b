#include "app/uikit/TCNameText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

#include "platform/foundation/utf8.h"

namespace TCNameText {
namespace {

// What ends a line, a paragraph or the drawn text, or draws as no character of a name.
bool breaksTheLine(UChar32 c) {
  const auto type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool writtenRightToLeft(UChar32 c) {
  const auto direction = u_charDirection(c);
  return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

// Walks the name's characters, an ill-formed sequence read as U+FFFD (the macro is written
// for any offset type, so a name past 2 GB is walked whole).
template <class Visit>
void forEachCharacter(std::string_view name, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const std::size_t length = name.size();
  std::size_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    visit(c);
  }
}

}  // namespace

std::string oneLine(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool pendingBreak = false;
  forEachCharacter(name, [&](UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) return;
    if (breaksTheLine(c)) {
      pendingBreak = true;
      return;
    }
    // One space stands for the run, unless a space already stands beside it.
    if (pendingBreak && !out.empty() && out.back() != ' ' && c != ' ') out += ' ';
    pendingBreak = false;
    platform::appendUtf8(out, static_cast<char32_t>(c));
  });
  return out;
}

std::string shown(std::string_view name) {
  std::string line = oneLine(name);
  bool rightToLeft = false;
  forEachCharacter(line, [&](UChar32 c) { rightToLeft = rightToLeft || writtenRightToLeft(c); });
  if (!rightToLeft) return line;
  // Pango takes a paragraph's direction from its first strong character even inside an
  // isolate: the mark keeps the text left to right; the isolate keeps the name's run its own.
  return "\u200E\u2068" + line + "\u2069";
}

}  // namespace TCNameText
