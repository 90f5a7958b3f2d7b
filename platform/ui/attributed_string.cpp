/*
 * Keeps styles as a list of runs laid over the text. Each add call appends a run of its own
 * through clip(), so runs may overlap. Their order matters: styleAt() lets later ones win, and
 * append() and substring() preserve it while shifting the offsets.
 */
#include "platform/ui/attributed_string.h"

#include <algorithm>

namespace platform {

// The pointer holds only until runs_ grows again, so callers set their attribute at once; null
// means nothing was added.
AttributedString::Run* AttributedString::clip(size_t start, size_t length) {
  if (start >= text_.size() || length == 0) return nullptr;
  length = std::min(length, text_.size() - start);
  runs_.push_back(Run{start, length, std::nullopt, std::nullopt, UnderlineStyle::None, std::nullopt});
  return &runs_.back();
}

void AttributedString::addColor(size_t start, size_t length, Color c) {
  if (Run* r = clip(start, length)) r->color = c;
}

void AttributedString::addFont(size_t start, size_t length, Font f) {
  if (Run* r = clip(start, length)) r->font = std::move(f);
}

void AttributedString::addUnderline(size_t start, size_t length, UnderlineStyle s) {
  if (Run* r = clip(start, length)) r->underline = s;
}

void AttributedString::addKern(size_t start, size_t length, double points) {
  if (Run* r = clip(start, length)) r->kern = points;
}

void AttributedString::append(const AttributedString& other) {
  size_t base = text_.size();
  text_ += other.text_;
  for (Run r : other.runs_) {
    r.start += base;
    runs_.push_back(std::move(r));
  }
}

AttributedString AttributedString::substring(size_t start, size_t length) const {
  start = std::min(start, text_.size());
  length = std::min(length, text_.size() - start);
  AttributedString out(text_.substr(start, length));
  for (Run r : runs_) {
    // In 8 bytes of text, substring(3, 10) is cut to 5 bytes; a run over bytes 2 to 5 gives from
    // 3, to 6, and becomes start 0, length 3.
    const size_t from = std::max(r.start, start), to = std::min(r.start + r.length, start + length);
    if (from >= to) continue;
    r.start = from - start;
    r.length = to - from;
    out.runs_.push_back(std::move(r));
  }
  return out;
}

AttributedString::Run AttributedString::styleAt(size_t index) const {
  Run out{index, 1, std::nullopt, std::nullopt, UnderlineStyle::None, std::nullopt};
  for (const Run& r : runs_) {
    if (index < r.start || index >= r.start + r.length) continue;
    if (r.color) out.color = r.color;
    if (r.font) out.font = r.font;
    // None counts as unset here, so it leaves an earlier run's underline standing.
    if (r.underline != UnderlineStyle::None) out.underline = r.underline;
    if (r.kern) out.kern = r.kern;
  }
  return out;
}

}  // namespace platform
