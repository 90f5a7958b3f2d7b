// The page reader's markup path: whatever the bytes, the page text is UTF-8, and HTML's
// tokenizer and tree builder hand over a tree that nests, whose elements hold at most the
// limit of attributes and are never deeper than the limit, whose names the page held as
// the tokenizer reads names (or the tree builder implies), while the nodes held at once
// stay within their limit and the work stays within a constant for each byte. Stopping
// at the reader's block limit keeps what the reader keeps: the first byte picks the limit,
// and the page reads the same with the stop as without it. An input whose first byte is
// 0xFF is a shape to repeat instead: the next byte k gives the page's size, 16 << (k % 13)
// bytes (up to 64 KiB), the rest the shape; the tree is built of that page with the
// reader's own limits, its work within the same constant for each byte, whatever the
// shape. A step that grows with what the builder holds passes that constant long before
// 64 KiB; larger pages only slow the fuzzer, which keeps each size it meets (the tests and
// the benchmark repeat the shapes to 1 MiB).
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/web/html_charset.h"
#include "platform/web/html_markup.h"
#include "platform/web/html_text.h"
#include "platform/web/html_tree.h"

namespace {

using platform::html::isSpace;

void check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(text.size(), 2000)), text.data());
  __builtin_trap();
}

// The page as the tokenizer reads names: ASCII lowercased, NUL as U+FFFD.
std::string lowered(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (c == '\0') out += "\xEF\xBF\xBD";
    else out.push_back(c);
  }
  return out;
}

// Whether the page holds `name` (lowercased) as a tag's name: after "<" or "</", up to a
// blank, '/' or '>' (or the end: a tag the end of the page cuts is read with its name).
bool heldAsTagName(const std::string& page, const std::string& name) {
  for (std::size_t at = 0; (at = page.find(name, at)) != std::string::npos; ++at) {
    const bool opened = (at >= 1 && page[at - 1] == '<') || (at >= 2 && page.compare(at - 2, 2, "</") == 0);
    const std::size_t after = at + name.size();
    if (opened && (after == page.size() || isSpace(page[after]) || page[after] == '/' || page[after] == '>')) {
      return true;
    }
  }
  return false;
}

// Names the tree builder makes of its own: the elements it implies, "</br>" as <br> and
// <image> as <img>.
bool implied(const std::string& name, const std::string& page) {
  static const char* const kImplied[] = {"html", "head", "body", "tbody", "tr", "colgroup", "p"};
  if (std::find(std::begin(kImplied), std::end(kImplied), name) != std::end(kImplied)) return true;
  return (name == "img" && heldAsTagName(page, "image")) || (name == "br" && heldAsTagName(page, "br"));
}

constexpr std::size_t kMaxAttributes = 4;

// The most work the tokenizer and the tree builder may do for a byte of the page: the
// tokenizer's steps and names compared against those kept on the tag, the builder's nodes
// and the open elements and formatting entries it looks at (a tag may look at all open
// elements, of which there are at most the depth limit, and tags take at least 3 bytes).
std::size_t workPerByte(const platform::html::Limits& limits) {
  return 24 + 2 * limits.maxAttributes + limits.maxDepth / 3 + 16 * limits.maxFormattingElements;
}

// Takes the tree, checking that it nests and what its elements hold.
class Checker : public platform::html::TreeSink {
 public:
  Checker(const std::string& folded, const platform::html::Limits& limits) : folded_(folded), limits_(limits) {}
  void startElement(const platform::html::Element& e) override {
    open_.push_back(e.name);
    check(open_.size() <= limits_.maxDepth, "a tree deeper than the limit", e.name);
    check(e.attributes.size() <= limits_.maxAttributes, "an element with too many attributes", e.name);
    check(!e.name.empty() && held(e.name), "an element name the page did not hold", e.name);
    for (std::size_t i = 1; i < e.attributes.size(); ++i) {
      check(e.attributes[i - 1].name < e.attributes[i].name, "attributes repeated or out of order", e.name);
    }
  }
  void endElement(const platform::html::Element& e) override {
    check(!open_.empty() && open_.back() == e.name, "an end that is not of the element open", e.name);
    open_.pop_back();
  }
  void text(std::string_view) override {}
  bool closed() const { return open_.empty(); }

 private:
  // Each name looked for in the page once: a long page's elements are many.
  bool held(const std::string& name) {
    const auto known = names_.find(name);
    if (known != names_.end()) return known->second;
    const bool held = heldAsTagName(folded_, name) || implied(name, folded_);
    names_.emplace(name, held);
    return held;
  }

  const std::string& folded_;
  const platform::html::Limits& limits_;
  std::vector<std::string> open_;
  std::unordered_map<std::string, bool> names_;
};

void build(const std::string& page, const platform::html::Limits& limits) {
  const std::string folded = lowered(page);
  Checker checker(folded, limits);
  platform::html::TreeBuilder builder(page, limits, checker);
  builder.run();
  check(checker.closed(), "elements left open", page.substr(0, 200));
  check(builder.mostHeld() <= limits.maxHeldNodes, "more nodes held than the limit", page.substr(0, 200));
  check(builder.work() <= workPerByte(limits) * (page.size() + 1), "the work grows faster than the page",
        page.substr(0, 200));
}

platform::html::Limits withBlocks(std::size_t maxBlocks) {
  platform::html::Limits limits;
  limits.maxTextBytes = 16u << 10;
  limits.maxBlocks = maxBlocks;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 2 && data[0] == 0xff) {
    const std::size_t length = std::size_t{16} << (data[1] % 13);
    const std::string_view shape = bytes.substr(2, 64);
    std::string page;
    page.reserve(length);
    while (!shape.empty() && page.size() + shape.size() <= length) page += shape;
    build(platform::html::pageTextAsUtf8(page), platform::html::Limits{});
    return 0;
  }

  const std::string page = platform::html::pageTextAsUtf8(bytes);
  std::string withoutNuls = page;  // NUL is UTF-8, only glib does not take it
  std::replace(withoutNuls.begin(), withoutNuls.end(), '\0', ' ');
  check(g_utf8_validate(withoutNuls.data(), static_cast<gssize>(withoutNuls.size()), nullptr), "page text not UTF-8",
        page);

  // Small limits, so that the fuzzer meets every one of them.
  platform::html::Limits small;
  small.maxAttributes = kMaxAttributes;
  small.maxDepth = 48;
  small.maxHeldNodes = 400;
  small.maxFormattingElements = 4;
  build(page, small);
  build(page, platform::html::Limits{});

  const std::size_t maxBlocks = size ? data[0] % 8 : 0;
  const auto within = platform::html::parse(bytes, withBlocks(maxBlocks));
  auto all = platform::html::parse(bytes, withBlocks(std::numeric_limits<std::size_t>::max()));
  if (all.blocks.size() > maxBlocks) {
    all.blocks.resize(maxBlocks);
    all.truncated = true;
    // A reader that stops at its limit sees no title after it.
    if (within.title.empty()) all.title.clear();
  }
  check(within.blocks == all.blocks, "the block stop lost blocks", page);
  check(within.title == all.title, "the block stop lost the title", page);
  check(within.truncated == all.truncated, "the block stop marked the page otherwise", page);
  return 0;
}
