// Web pages as the web view reads them: any bytes give a document within the reader's
// limits whose texts are valid UTF-8 without control characters; the document lays out
// at a phone's width, and every link and picture address resolves to an absolute address
// or to nothing.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/web/html_text.h"
#include "platform/web/web_page.h"

namespace {

void check(bool ok, const char* what, const std::string& text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  __builtin_trap();
}

void checkText(const std::string& text) {
  check(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr), "not UTF-8", text);
  for (const unsigned char c : text) check(c >= 0x20 || c == '\n' || c == '\t' || c == ' ', "a control character", text);
}

void checkAddress(const std::string& href) {
  const std::string url = platform::html::resolveURL("http://help.example/box/user/index.html", href);
  check(url.empty() || url.find(':') != std::string::npos, "an address without a scheme", url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  platform::html::Limits limits;
  limits.maxTextBytes = 16u << 10;
  limits.maxBlocks = 200;
  const auto document = platform::html::parse(html, limits);
  checkText(document.title);
  check(document.title.size() <= limits.maxTitleBytes, "a title past its limit", document.title);
  check(document.blocks.size() <= limits.maxBlocks, "too many blocks", std::to_string(document.blocks.size()));
  std::size_t text = 0;
  for (const auto& block : document.blocks) {
    check(block.indent >= 0 && block.indent <= limits.maxIndent, "an indent past the limit", std::to_string(block.indent));
    check(block.kind != platform::html::BlockKind::Heading || (block.level >= 1 && block.level <= 6), "a heading level",
          std::to_string(block.level));
    checkText(block.alt);
    checkText(block.marker);
    checkAddress(block.src);
    for (const auto& run : block.runs) {
      checkText(run.text);
      checkAddress(run.href);
      text += run.text.size();
    }
  }
  check(text <= limits.maxTextBytes, "too much text", std::to_string(text));

  platform::WebPageLayout layout;
  const auto page = layout.layout(document, 320);
  check(page->frame().size.width == 320 && page->frame().size.height >= 0, "a page of another width", "");
  return 0;
}
