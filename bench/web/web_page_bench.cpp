// Hostile web pages read and laid out as the web view does on the main loop, beside the
// field's libraries doing the same work on the same bytes:
// - reading: our html::parse (the page made UTF-8, its markup rewritten within bounds,
//   libxml2's HTML parser, the reader's blocks within their limits) beside libxml2's own
//   htmlReadMemory of the same bytes with the same options, the tree freed, nothing else;
// - laying out: WebPageLayout at a phone's width (375 points) over the document read,
//   making the page's views, beside pango shaping each of the lines ours made, alone and in
//   the same font: the least any layout of those lines with pango does, since the lines'
//   breaks are given to it. (One pango layout per block is no peer: on one long word its
//   time grows with the square of the word, and past about 2^31 pango units of width it
//   breaks no line at all.)
// Both sides run on this thread, as both would on the main loop; the pages are made and
// the documents read once, outside the timing. The layout rows count the lines ("lines"):
// both sides lay out as many. The pages, each within the reader's 1 MiB:
//   attributes  one <p> with 100,000 distinct attributes (0.89 MB)
//   paragraph   300,000 characters of words in the first paragraph, a short one after
//   word        one word of 1,000,000 letters
//   breaks      1,000,000 bytes of "a<br>"
//   nesting     200,000 nested <div> (1,000,000 bytes), then a word
// The attributes and nesting pages leave a line or nothing to lay out, so they have
// reading rows only. A page above 64 KiB is read in one turn of the loop and laid out in
// the next, so each row is one turn; the crash reporter's watchdog reports a turn longer
// than 1.5 s.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_compare.h"
#include "platform/ui/html_text.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/web_page.h"

namespace {

using platform::html::Document;

constexpr double kPhoneWidth = 375;

struct Page {
  std::string name;
  std::string html;
  bool laidOut;  // whether its document holds more than a line to lay out
};

// In a smoke run the attributes page is cut to a few thousand: libxml2's work on one tag
// grows with the square of its attributes, and its side would take most of a minute.
std::string ManyAttributes() {
  std::string html = "<p";
  const int count = duvbench::Amount(100000, 2000);
  for (int i = 0; i < count; ++i) html += " a" + std::to_string(i) + "=1";
  return html + ">the paragraph's text</p>";
}

std::string LongParagraph() {
  std::string words;
  for (int i = 0; words.size() < 300000; ++i) words += "word" + std::to_string(i % 10) + " ";
  return "<p>" + words.substr(0, 300000) + "</p><p>after</p>";
}

std::string Repeated(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

const std::vector<Page>& Pages() {
  static const std::vector<Page> pages = {
      {"attributes", ManyAttributes(), false},
      {"paragraph", LongParagraph(), true},
      {"word", "<p>" + std::string(1000000, 'w') + "</p>", true},
      {"breaks", Repeated("a<br>", 200000), true},
      {"nesting", Repeated("<div>", 200000) + "deep", false},
  };
  return pages;
}

const Document& ParsedPage(size_t index) {
  static const std::vector<Document> documents = [] {
    std::vector<Document> out;
    for (const Page& p : Pages()) out.push_back(platform::html::parse(p.html));
    return out;
  }();
  return documents[index];
}

void OurParse(benchmark::State& state, size_t index) {
  const Page& page = Pages()[index];
  size_t blocks = 0;
  for (auto _ : state) {
    const Document d = platform::html::parse(page.html);
    blocks = d.blocks.size();
    benchmark::DoNotOptimize(d.blocks.data());
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.html.size()));
}

// The options our reader gives libxml2: recover from anything, no messages, no network,
// the bytes taken as UTF-8.
constexpr int kParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC;

void LibxmlParse(benchmark::State& state, size_t index) {
  const Page& page = Pages()[index];
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(page.html.data(), static_cast<int>(page.html.size()), nullptr, "UTF-8",
                                    kParseOptions);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.html.size()));
}

size_t LinesOf(const platform::View& page) {
  return static_cast<size_t>(std::count_if(page.subviews().begin(), page.subviews().end(),
                                           [](const auto& v) { return dynamic_cast<platform::WebTextLine*>(v.get()); }));
}

void OurLayout(benchmark::State& state, size_t index) {
  const Document& document = ParsedPage(index);
  const platform::WebPageLayout layout;
  size_t lines = 0;
  for (auto _ : state) {
    const auto page = layout.layout(document, kPhoneWidth);
    lines = LinesOf(*page);
    benchmark::DoNotOptimize(page.get());
  }
  state.counters["lines"] = static_cast<double>(lines);
}

// The lines our layout made of a page, as their views show them.
std::vector<std::string> OurLines(size_t index) {
  const auto page = platform::WebPageLayout{}.layout(ParsedPage(index), kPhoneWidth);
  std::vector<std::string> lines;
  for (const auto& v : page->subviews()) {
    if (dynamic_cast<platform::WebTextLine*>(v.get())) lines.push_back(v->displayText());
  }
  return lines;
}

void PangoLines(benchmark::State& state, size_t index) {
  const std::vector<std::string> lines = OurLines(index);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "DejaVu Sans");
  pango_font_description_set_absolute_size(font, platform::WebPageLayout::kBodySize * PANGO_SCALE);
  for (auto _ : state) {
    for (const std::string& line : lines) {
      ::PangoLayout* layout = pango_layout_new(platform::textContext());
      pango_layout_set_font_description(layout, font);
      pango_layout_set_text(layout, line.data(), static_cast<int>(line.size()));
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      benchmark::DoNotOptimize(logical);
      g_object_unref(layout);
    }
  }
  pango_font_description_free(font);
  state.counters["lines"] = static_cast<double>(lines.size());
}

const int kRegistered = [] {
  for (size_t i = 0; i < Pages().size(); ++i) {
    const std::string& name = Pages()[i].name;
    benchmark::RegisterBenchmark(("BM_OurParse/" + name).c_str(), OurParse, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LibxmlParse/" + name).c_str(), LibxmlParse, i)->Unit(benchmark::kMillisecond);
    if (!Pages()[i].laidOut) continue;
    benchmark::RegisterBenchmark(("BM_OurLayout/" + name).c_str(), OurLayout, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_PangoLines/" + name).c_str(), PangoLines, i)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

DUV_BENCH_COMPARE("BM_OurParse", "BM_LibxmlParse",
                  {"html::parse: to UTF-8, markup rewritten within bounds, libxml2, blocks within limits",
                   "htmlReadMemory of the same bytes, the same options, the tree freed"});
DUV_BENCH_COMPARE("BM_OurLayout", "BM_PangoLines",
                  {"WebPageLayout at 375 points: lines found by pango in segments, a view per line",
                   "pango shaping each of the same lines alone, in the same font"});

}  // namespace

DUV_BENCH_MAIN();
