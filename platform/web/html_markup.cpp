/*
 * Tells from an element's name, or from its style attribute, whether its content stays hidden: the
 * name by exact lookup in a fixed list, the style by a substring search over a normalized copy.
 */
#include "platform/web/html_markup.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace platform::html {
namespace {

// Changes only ASCII capitals, whatever the locale, so the bytes of longer UTF-8 sequences pass
// through intact.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool skippedElement(std::string_view name) {
  return isOneOf(name, {"script", "style", "template", "noscript", "noembed", "noframes", "iframe", "object", "embed",
                        "svg", "math", "canvas", "audio", "video", "select", "textarea", "input", "datalist", "map",
                        "frameset", "frame"});
}

bool styleHides(std::string_view style) {
  // Normalizing first lets one plain search do: "Color: red; Display : None" becomes
  // "color:red;display:none", which matches.
  std::string compact;
  for (const char c : style) {
    if (!isSpace(c)) compact.push_back(lower(c));
  }
  return compact.find("display:none") != std::string::npos;
}

}  // namespace platform::html
