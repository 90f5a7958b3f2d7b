#pragma once

#include <string>
#include <vector>

#include "platform/web/html_text.h"

namespace platform::html {

// What a reader sees of a document, one line a block: its text, pictures as "IMG <src>"
// and links as "[text](href)".
inline std::vector<std::string> shown(const Document& d) {
  std::vector<std::string> out;
  for (const auto& b : d.blocks) {
    if (b.kind == BlockKind::Image) {
      out.push_back("IMG " + b.src);
      continue;
    }
    std::string line;
    for (const auto& r : b.runs) line += r.href.empty() ? r.text : "[" + r.text + "](" + r.href + ")";
    out.push_back(line);
  }
  return out;
}

}  // namespace platform::html
