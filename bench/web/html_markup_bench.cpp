// How the reading of a page grows with it, on the shapes that once made it quadratic and
// on the shapes that stretch the tree builder's rules: each shape repeated to 1 MiB beside
// the same repeated to 64 KiB, so the ratio of a row is the growth, 16 when the work is
// linear. Both sides do the same work on pages of the same shape, made once outside the
// timing, on this thread:
// - BM_Tree: HTML's tokenizer and tree builder (html::TreeBuilder) with the reader's
//   limits, over the page's UTF-8, the tree handed to a sink that keeps nothing;
// - BM_Parse: all of html::parse (the page made UTF-8, its tree built and read into the
//   reader's blocks within their limits);
// - BM_Parse beside BM_LibxmlRead: the same megabyte, and libxml2's own htmlReadMemory of
//   it (recover, no messages, no network, UTF-8), its tree freed: the field's parser on
//   the same bytes, whose tree building is older than HTML's (it shows what our reading
//   costs beside a parser that the field trusts, not the same work).
// The growth rows compare the processor time of this thread ("cpu_ms", each iteration's
// mean), which a loaded machine moves less than the time on the clock; the row beside
// libxml2 compares the time on the clock. The shapes are page_shapes.h's, the hiding ones
// and the tree's.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/common/bench_compare.h"
#include "bench/common/thread_stats.h"
#include "bench/web/page_shapes.h"
#include "platform/web/html_text.h"
#include "platform/web/html_tree.h"

namespace {

namespace html = platform::html;

using webbench::Shape;

const std::vector<Shape> kShapes = [] {
  std::vector<Shape> shapes = webbench::HidingShapes();
  shapes.insert(shapes.end(), webbench::TreeShapes().begin(), webbench::TreeShapes().end());
  return shapes;
}();

constexpr std::size_t kSmall = 64u << 10;
std::size_t Large() { return duvbench::Amount<std::size_t>(1u << 20, 128u << 10); }

// Takes the tree and keeps nothing.
class Discard : public html::TreeSink {
 public:
  void startElement(const html::Element&) override { ++elements; }
  void endElement(const html::Element&) override {}
  void text(std::string_view) override {}
  std::size_t elements = 0;
};

void Tree(benchmark::State& state, std::size_t bytes) {
  const Shape& shape = kShapes[static_cast<std::size_t>(state.range(0))];
  const std::string page = webbench::ShapePage(shape, bytes);
  const html::Limits limits;
  std::size_t elements = 0, held = 0;
  duvbench::TimedCpu(state, [&] {
    Discard sink;
    html::TreeBuilder builder(page, limits, sink);
    builder.run();
    elements = sink.elements;
    held = builder.mostHeld();
  });
  state.SetLabel(shape.name);
  state.counters["bytes"] = static_cast<double>(page.size());
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["most_held"] = static_cast<double>(held);
}

void Parse(benchmark::State& state, std::size_t bytes) {
  const Shape& shape = kShapes[static_cast<std::size_t>(state.range(0))];
  const std::string page = webbench::ShapePage(shape, bytes);
  std::size_t blocks = 0;
  duvbench::TimedCpu(state, [&] {
    const html::Document d = html::parse(page);
    blocks = d.blocks.size();
    benchmark::DoNotOptimize(blocks);
  });
  state.SetLabel(shape.name);
  state.counters["bytes"] = static_cast<double>(page.size());
  state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_Tree(benchmark::State& state) { Tree(state, Large()); }
void BM_Tree64KiB(benchmark::State& state) { Tree(state, kSmall); }
void BM_Parse(benchmark::State& state) { Parse(state, Large()); }
void BM_Parse64KiB(benchmark::State& state) { Parse(state, kSmall); }

void BM_LibxmlRead(benchmark::State& state) {
  const Shape& shape = kShapes[static_cast<std::size_t>(state.range(0))];
  const std::string page = webbench::ShapePage(shape, Large());
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    xmlFreeDoc(doc);
  }
  state.SetLabel(shape.name);
  state.counters["bytes"] = static_cast<double>(page.size());
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < kShapes.size(); ++i) b->Arg(static_cast<int>(i));
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Tree)->Apply(Shapes);
BENCHMARK(BM_Tree64KiB)->Apply(Shapes);
BENCHMARK(BM_Parse)->Apply(Shapes);
BENCHMARK(BM_Parse64KiB)->Apply(Shapes);
BENCHMARK(BM_LibxmlRead)->Apply(Shapes);

DUV_BENCH_COMPARE("BM_Tree", "BM_Tree64KiB",
                  {"the tree of 1 MiB of the shape (tokenizer and tree builder)",
                   "the same of 64 KiB (the ratio: 16 is linear)"},
                  {"cpu_ms"});
DUV_BENCH_COMPARE("BM_Parse", "BM_Parse64KiB",
                  {"html::parse of 1 MiB of the shape", "the same of 64 KiB (the ratio: 16 is linear)"}, {"cpu_ms"});
DUV_BENCH_COMPARE("BM_Parse", "BM_LibxmlRead",
                  {"html::parse of 1 MiB of the shape", "libxml2's htmlReadMemory of the same bytes, its tree freed"});

}  // namespace

DUV_BENCH_MAIN()
