// The markup rewrite that libxml2 reads pages through: whatever the bytes, the page text
// is UTF-8, and the markup is UTF-8 within its byte limit, in the plain form (every '<'
// opens a tag, values in double quotes), with at most the limit of distinct attributes a
// tag, and never a tag or attribute name the page did not hold as the HTML tokenizer reads
// names; the tokenizer's work stays within a constant for each byte. Stopping at the
// reader's block limit keeps what the reader keeps: the first byte picks the limit, and
// the page reads the same with the stop as without it. An input whose first byte is 0xFF
// is a shape to repeat instead: the next byte k gives the page's size, 16 << (k % 17)
// bytes (up to 1 MiB, most pages far smaller so that the fuzzer stays quick), the rest the
// shape; only the rewrite reads that page, and its work must stay within the same
// constant for each byte, whatever the shape.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/html_charset.h"
#include "platform/web/html_markup.h"
#include "platform/web/html_text.h"

namespace {

using platform::html::isSpace;

void check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(text.size(), 2000)), text.data());
  __builtin_trap();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
         c == '_' || c == '.';
}

// Whether the page holds `name` (lowercased) as a tag's name: after "<" or "</", up to a
// blank, '/' or '>'. An <image> is written <img>.
bool heldAsTagName(const std::string& page, const std::string& name) {
  if (name == "img" && heldAsTagName(page, "image")) return true;
  for (std::size_t at = 0; (at = page.find(name, at)) != std::string::npos; ++at) {
    const bool opened = (at >= 1 && page[at - 1] == '<') || (at >= 2 && page.compare(at - 2, 2, "</") == 0);
    const std::size_t after = at + name.size();
    if (opened && (after == page.size() || isSpace(page[after]) || page[after] == '/' || page[after] == '>')) {
      return true;
    }
  }
  return false;
}

// Whether the page holds `name` (lowercased) as an attribute's name: after a blank, a '/'
// or a value's closing quote, up to a blank, '/', '>' or '='.
bool heldAsAttributeName(const std::string& page, const std::string& name) {
  for (std::size_t at = 1; (at = page.find(name, at)) != std::string::npos; ++at) {
    const char before = page[at - 1];
    const std::size_t after = at + name.size();
    if ((isSpace(before) || before == '/' || before == '"' || before == '\'') &&
        (after == page.size() || isSpace(page[after]) || page[after] == '/' || page[after] == '>' ||
         page[after] == '=')) {
      return true;
    }
  }
  return false;
}

// Reads the rewritten markup's tags and checks each name against the page.
void checkMarkup(const std::string& markup, const std::string& page, std::size_t maxAttributes) {
  const std::string folded = lowered(page);
  const auto name = [&](std::size_t& at) {
    const std::size_t start = at;
    while (at < markup.size() && nameChar(markup[at])) ++at;
    const std::string_view n = std::string_view(markup).substr(start, at - start);
    check(!n.empty() && n.size() <= 64, "a name libxml2 would not read whole", markup.substr(start, 80));
    return lowered(n);
  };
  for (std::size_t at = 0; (at = markup.find('<', at)) != std::string::npos;) {
    const std::size_t tagAt = at++;
    const bool end = at < markup.size() && markup[at] == '/';
    if (end) ++at;
    const std::string tag = name(at);
    check(heldAsTagName(folded, tag), "a tag name the page did not hold", markup.substr(tagAt, 200));
    std::vector<std::string> attributes;
    for (;;) {
      check(at < markup.size(), "a tag that does not end", markup.substr(tagAt, 200));
      if (markup[at] == '>') break;
      if (markup.compare(at, 2, "/>") == 0) break;
      check(markup[at] == ' ' && !end, "not the plain form", markup.substr(tagAt, 200));
      ++at;
      const std::string attribute = name(at);
      check(heldAsAttributeName(folded, attribute), "an attribute name the page did not hold",
            markup.substr(tagAt, 200));
      check(std::find(attributes.begin(), attributes.end(), attribute) == attributes.end(), "a repeated attribute",
            markup.substr(tagAt, 200));
      attributes.push_back(attribute);
      if (at < markup.size() && markup[at] == '=') {
        check(markup.compare(at, 2, "=\"") == 0, "a value not in double quotes", markup.substr(tagAt, 200));
        const std::size_t close = markup.find('"', at + 2);
        check(close != std::string::npos, "a value that does not end", markup.substr(tagAt, 200));
        at = close + 1;
      }
    }
    check(attributes.size() <= maxAttributes, "too many attributes", markup.substr(tagAt, 200));
  }
}

constexpr std::size_t kMaxBytes = 1u << 20;
constexpr std::size_t kMaxAttributes = 4;

// The most work the rewrite may do for a byte of the page: steps of the tokenizer and
// bytes written (an escape writes up to six for one), and names compared against those
// kept on the tag.
constexpr std::size_t kWorkPerByte = 24 + 2 * kMaxAttributes;

platform::html::Markup rewrite(const std::string& page) {
  auto markup = platform::html::boundMarkup(page, kMaxBytes, kMaxAttributes);
  check(markup.work <= kWorkPerByte * (page.size() + 1), "the rewrite's work grows faster than the page",
        page.substr(0, 200));
  return markup;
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
    const std::size_t length = std::size_t{16} << (data[1] % 17);
    const std::string_view shape = bytes.substr(2, 64);
    std::string page;
    page.reserve(length);
    while (!shape.empty() && page.size() + shape.size() <= length) page += shape;
    const auto markup = rewrite(platform::html::pageTextAsUtf8(page));
    check(markup.text.size() <= kMaxBytes, "markup past its limit", markup.text);
    return 0;
  }

  const std::string page = platform::html::pageTextAsUtf8(bytes);
  std::string withoutNuls = page;  // NUL is UTF-8, only glib does not take it; the rewrite drops it
  std::replace(withoutNuls.begin(), withoutNuls.end(), '\0', ' ');
  check(g_utf8_validate(withoutNuls.data(), static_cast<gssize>(withoutNuls.size()), nullptr), "page text not UTF-8",
        page);

  constexpr std::size_t kSmallBytes = 1u << 14;
  const auto markup = platform::html::boundMarkup(page, kSmallBytes, kMaxAttributes);
  check(markup.text.size() <= kSmallBytes, "markup past its limit", markup.text);
  check(g_utf8_validate(markup.text.data(), static_cast<gssize>(markup.text.size()), nullptr), "markup not UTF-8",
        markup.text);
  checkMarkup(markup.text, page, kMaxAttributes);
  rewrite(page);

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
