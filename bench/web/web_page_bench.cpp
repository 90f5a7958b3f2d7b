// Hostile web pages read and laid out as the web view does on the main loop, beside the
// field's libraries doing the same work on the same bytes, and beside our own path before
// the layout went in steps:
// - reading: our html::parse (the page made UTF-8, HTML's tokenizer and tree builder
//   within bounds, the reader's blocks within their limits) beside libxml2's own
//   htmlReadMemory of the same bytes (recover, no messages, no network, UTF-8), the tree
//   freed, nothing else;
// - laying out: WebPageLayout at a phone's width (375 points) over the document read, in
//   the steps of a turn's work the page view gives it, making the page's views, beside
//   pango shaping each of the lines ours made, alone and in the same font: the least any
//   layout of those lines with pango does, since the lines' breaks are given to it. (One
//   pango layout per block is no peer: on one long word its time grows with the square of
//   the word, and past about 2^31 pango units of width it breaks no line at all.) The same
//   layout done whole, as one turn once did it, is the peer of the longest step;
// - the web view on the main loop: a page fetched, read in the turn its reply comes (one
//   above 64 KiB on the web views' background thread, its document back in a turn of its
//   own), laid out in the turns that follow, its pictures fetched (their bytes handed
//   over as a cache's, without a copy), decoded (a large one on the background thread)
//   and placed in their blocks; each turn of the loop timed, beside the path
//   before: the page read in one turn, laid out whole in the next, and laid out whole
//   again in the turn of each picture that came, decoded there. The time of the jobs on
//   the background thread is given apart ("background_ms"); "read_ms" is the reply's turn.
// Both sides run on this thread, as both would on the main loop, but for the web view's
// background jobs; the pages are made and the documents read once, outside the timing,
// but for the web view's rows. The layout
// rows count the lines ("lines"): both sides lay out as many. Every row gives the longest
// turn of the loop it holds ("longest_ms"; the crash reporter's watchdog reports a turn
// longer than 1.5 s), and the main thread's processor time in its costliest turn
// ("longest_cpu_ms", from CLOCK_THREAD_CPUTIME_ID: what the turn cost, however busy the
// machine). The pages, each within the reader's 1 MiB:
//   attributes  one <p> with 100,000 distinct attributes (0.89 MB)
//   paragraph   300,000 characters of words in the first paragraph, a short one after
//   word        one word of 1,000,000 letters
//   bold        the same word in <b>
//   breaks      1,000,000 bytes of "a<br>"
//   nesting     200,000 nested <div> (1,000,000 bytes), then a word
//   paras       250,000 paragraphs "<p>x" (1,000,000 bytes)
//   pictures    32 paragraphs of 8,000 characters of words, a fetched 300x200 PNG after each
//   inline      4 paragraphs of 2,000 characters, each followed by a 2048x2048 PNG of one
//               colour inline: the page's budget of decoded pixels
//   noisy       a paragraph of 2,000 characters and a fetched 4096x4096 PNG of random
//               pixels (64 MB: PNG packs none of it), the page's budget in one picture
//   flat        the same with a 4096x4096 PNG of one colour (a few tens of kilobytes)
//   links       256 KiB of "<a href="h">y", links never closed
//   closed_links  70,000 links "<a href="h">y</a>" (the reader keeps the first 1 MiB)
//   trickle     8 fetched 300x200 PNGs above a word of 1,000,000 letters, coming 1.5 s
//               apart: each moves the word down
//   word_pictures, word_pictures_150ms  32 fetched 300x200 PNGs (the page's limit) above the
//               same word, answered at once / one every 150 ms, on the loop's real clock:
//               they come while the word is laid out
//   *_hidden_64k, *_hidden_1m, b_display_none_*  64 KiB and 1 MiB of "<i hidden>",
//               "<div hidden>", "<b style=display:none>", never closed, and a list of
//               "<li hidden>x" without end tags: the reader drops all they hold
//   b_open_1m, a_open_1m, ... custom_1m  1 MiB of each shape that stretches the tree
//               builder's rules (page_shapes.h): formatting elements and links never
//               closed, reopened and misnested, tables nested and astray, cells never
//               closed, selects and options, svg, custom elements
// The attributes and nesting pages leave a line or nothing to lay out, so they have
// reading rows only; the hiding pages have reading and web view rows; the pictures,
// inline, noisy, flat, trickle and word_pictures pages and the tree's shapes have web view
// rows only (html_markup_bench reads the shapes).
// - the page's title on a navigation bar: a page whose <title> is 1 MiB of words, shown by
//   the web view controller on a navigation controller, the bar showing the page's title;
//   the longest turn of its load and the frames after it (the window laid out and the bar
//   drawn), beside the path before: the bar's label measuring the title whole when it is
//   set, and measuring, laying out and drawing it again in every frame.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pango/pangocairo.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/baselib/UIWebViewController.h"
#include "bench/common/bench_compare.h"
#include "bench/common/thread_stats.h"
#include "bench/web/page_shapes.h"
#include "platform/foundation/base64.h"
#include "platform/media/png_codec.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/image_drawing.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/window.h"
#include "platform/web/html_text.h"
#include "platform/web/web_page.h"
#include "platform/web/web_view.h"

namespace {

using platform::html::Document;

constexpr double kPhoneWidth = 375;

struct Page {
  std::string name;
  std::string html;
  bool readRows;    // rows of reading alone
  bool layoutRows;  // rows of laying out alone (its document holds more than a line)
  bool loadRows;    // rows of the web view loading it
  // Between the pictures' replies, after the first came 10 ms after it was asked for.
  std::chrono::milliseconds pictureGap{1};
  // The web view's load runs on the loop's real clock, as on the phone, so that pictures
  // come while the page is still laid out; else on its manual clock (see WebViewLoad).
  bool realClock = false;
};

// In a smoke run the attributes page is cut to a few thousand: libxml2's work on one tag
// grows with the square of its attributes, and its side would take most of a minute.
std::string ManyAttributes() {
  std::string html = "<p";
  const int count = duvbench::Amount(100000, 2000);
  for (int i = 0; i < count; ++i) html += " a" + std::to_string(i) + "=1";
  return html + ">the paragraph's text</p>";
}

std::string Words(size_t bytes) {
  std::string words;
  for (int i = 0; words.size() < bytes; ++i) words += "word" + std::to_string(i % 10) + " ";
  return words.substr(0, bytes);
}

// In a smoke run the pages of a megabyte are cut to a few kilobytes: laying them out took most
// of the run's processor time, and a smoke run checks that every row runs, timing nothing.
size_t SmokeCut(size_t full) { return duvbench::Amount<size_t>(full, full / 250); }

std::string LongParagraph() { return "<p>" + Words(SmokeCut(300000)) + "</p><p>after</p>"; }

std::string Repeated(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

constexpr int kPictures = 32;

// In a smoke run the paragraphs are short: the path before lays the page out 33 times.
std::string PicturesPage() {
  std::string html;
  const size_t paragraph = duvbench::Amount<size_t>(8000, 500);
  for (int i = 0; i < kPictures; ++i) {
    html += "<p>" + Words(paragraph) + "</p><img src='http://pictures/p" + std::to_string(i) + ".png' alt='p'>";
  }
  return html;
}

// A picture of one colour: PNG packs it into a few kilobytes, so that four fit the reader's
// text limit inline; decoding it still makes every pixel.
std::string LargePictureSrc(uint8_t blue) {
  const auto png = platform::png::encode(platform::image_ops::imageWithColor({0, 160, blue, 255}, 2048, 2048));
  return "data:image/png;base64," + platform::base64Encode(png.data(), png.size());
}

// Four different pictures: the web view decodes a picture once for all its places.
std::string InlinePicturesPage() {
  std::string html;
  for (int i = 0; i < 4; ++i) {
    html += "<p>" + Words(2000) + "</p><img src='" + LargePictureSrc(static_cast<uint8_t>(i)) + "' alt='large'>";
  }
  return html;
}

// A page of a paragraph and one fetched picture.
std::string OnePicturePage(const std::string& name) {
  return "<p>" + Words(2000) + "</p><img src='http://pictures/" + name + ".png' alt='" + name + "'>";
}

// A page of one shape (page_shapes.h) of `full` bytes; in a smoke run a few kilobytes.
std::string ShapeOf(const webbench::Shape& shape, size_t full) {
  return webbench::ShapePage(shape, duvbench::Amount<size_t>(full, full >> 6));
}

// Links of a letter each, never closed (the next one ends the one before) / closed.
std::string OpenLinks() { return Repeated("<a href=\"h\">y", duvbench::Amount<size_t>(256u << 10, 8u << 10) / 13); }
std::string ClosedLinks() { return Repeated("<a href=\"h\">y</a>", duvbench::Amount<size_t>(70000, 500)); }

constexpr int kTricklingPictures = 8;

// Pictures above a word of a megabyte (the reader keeps its first 256 KiB), coming one by
// one 1.5 s apart: each moves the whole word down.
std::string TricklePage() {
  std::string html;
  for (int i = 0; i < kTricklingPictures; ++i) {
    html += "<img src='http://pictures/t" + std::to_string(i) + ".png' alt='t'>";
  }
  return html + "<p>" + std::string(SmokeCut(1000000), 'w') + "</p>";
}

// The page's limit of pictures, small ones, above the word of a megabyte.
std::string PicturesAboveWordPage() {
  std::string html;
  for (int i = 0; i < kPictures; ++i) html += "<img src='http://pictures/w" + std::to_string(i) + ".png' alt='w'>";
  return html + "<p>" + std::string(SmokeCut(1000000), 'w') + "</p>";
}

const std::vector<Page>& Pages() {
  using std::chrono::milliseconds;
  static const std::vector<Page> pages = [] {
    std::vector<Page> out = {
        {"attributes", ManyAttributes(), true, false, false},
        {"paragraph", LongParagraph(), true, true, true},
        {"word", "<p>" + std::string(SmokeCut(1000000), 'w') + "</p>", true, true, true},
        {"bold", "<p><b>" + std::string(SmokeCut(1000000), 'w') + "</b></p>", true, true, true},
        {"breaks", Repeated("a<br>", SmokeCut(200000)), true, true, true},
        {"nesting", Repeated("<div>", SmokeCut(200000)) + "deep", true, false, false},
        {"paras", Repeated("<p>x", SmokeCut(250000)), true, true, true},
        {"pictures", PicturesPage(), false, false, true},
        {"inline", InlinePicturesPage(), false, false, true},
        {"noisy", OnePicturePage("noisy"), false, false, true},
        {"flat", OnePicturePage("flat"), false, false, true},
        {"links", OpenLinks(), true, true, true},
        {"closed_links", ClosedLinks(), true, true, true},
        {"trickle", TricklePage(), false, false, true, duvbench::Amount(milliseconds(1500), milliseconds(15))},
        {"word_pictures", PicturesAboveWordPage(), false, false, true, milliseconds(0), true},
        {"word_pictures_150ms", PicturesAboveWordPage(), false, false, true,
         duvbench::Amount(milliseconds(150), milliseconds(5)), true},
    };
    // The hiding pages: 64 KiB is read in the reply's turn, 1 MiB on the web views' thread.
    for (const webbench::Shape& shape : webbench::HidingShapes()) {
      for (const auto& [size, bytes] : {std::pair{"64k", size_t{64} << 10}, std::pair{"1m", size_t{1} << 20}}) {
        out.push_back({std::string(shape.name) + "_" + size, ShapeOf(shape, bytes), true, false, true});
      }
    }
    // The tree's shapes, 1 MiB each, read on the web views' thread (`<p>x` is the paras page).
    for (const webbench::Shape& shape : webbench::TreeShapes()) {
      if (std::string(shape.name) == "p") continue;
      out.push_back({std::string(shape.name) + "_1m", ShapeOf(shape, size_t{1} << 20), false, false, true});
    }
    return out;
  }();
  return pages;
}

// Each page read once, when first asked for: only the rows run read theirs.
const Document& ParsedPage(size_t index) {
  static std::map<size_t, Document> documents;
  auto it = documents.find(index);
  if (it == documents.end()) it = documents.emplace(index, platform::html::parse(Pages()[index].html)).first;
  return it->second;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The longest of the iterations' turns, as counters: in time, and in the thread's
// processor time.
class Longest {
 public:
  void start() {
    began_ = Clock::now();
    beganCpu_ = duvbench::ThreadCpuMs();
  }
  void stop() {
    longestCpu_ = std::max(longestCpu_, duvbench::ThreadCpuMs() - beganCpu_);
    longest_ = std::max(longest_, Ms(Clock::now() - began_));
  }
  void report(benchmark::State& state) const {
    state.counters["longest_ms"] = longest_;
    state.counters["longest_cpu_ms"] = longestCpu_;
  }

 private:
  Clock::time_point began_;
  double beganCpu_ = 0;
  double longest_ = 0, longestCpu_ = 0;
};

void OurParse(benchmark::State& state, size_t index) {
  const Page& page = Pages()[index];
  size_t blocks = 0;
  Longest longest;
  for (auto _ : state) {
    longest.start();
    const Document d = platform::html::parse(page.html);
    longest.stop();
    blocks = d.blocks.size();
    benchmark::DoNotOptimize(d.blocks.data());
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  longest.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.html.size()));
}

// libxml2's options as a reader of untrusted pages sets them: recover from anything, no
// messages, no network, the bytes taken as UTF-8.
constexpr int kParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC;

void LibxmlParse(benchmark::State& state, size_t index) {
  const Page& page = Pages()[index];
  Longest longest;
  for (auto _ : state) {
    longest.start();
    htmlDocPtr doc = htmlReadMemory(page.html.data(), static_cast<int>(page.html.size()), nullptr, "UTF-8",
                                    kParseOptions);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
    longest.stop();
  }
  longest.report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.html.size()));
}

// The views of a kind within `view`.
template <typename Kind>
size_t ViewsIn(const platform::View& view) {
  size_t n = 0;
  for (const auto& v : view.subviews()) n += (dynamic_cast<const Kind*>(v.get()) ? 1 : 0) + ViewsIn<Kind>(*v);
  return n;
}

size_t PicturesOf(const platform::View& page) { return ViewsIn<platform::WebImageView>(page); }
size_t LinesOf(const platform::View& page) { return ViewsIn<platform::WebTextLine>(page); }

// The page laid out in the steps a page view takes, one a turn.
void OurLayout(benchmark::State& state, size_t index) {
  const Document& document = ParsedPage(index);
  const platform::WebPageLayout layout;
  size_t lines = 0, steps = 0;
  Longest longest;
  for (auto _ : state) {
    platform::WebPageLayout::Job job(layout, document, kPhoneWidth);
    steps = 0;
    for (bool done = false; !done; ++steps) {
      longest.start();
      done = job.step(platform::WebPageLayout::kWorkPerTurn);
      longest.stop();
    }
    lines = LinesOf(*job.page());
    benchmark::DoNotOptimize(job.page().get());
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["turns"] = static_cast<double>(steps);
  longest.report(state);
}

// The page laid out whole, as one turn of the loop once did.
void WholeLayout(benchmark::State& state, size_t index) {
  const Document& document = ParsedPage(index);
  const platform::WebPageLayout layout;
  size_t lines = 0;
  Longest longest;
  for (auto _ : state) {
    longest.start();
    const auto page = layout.layout(document, kPhoneWidth);
    longest.stop();
    lines = LinesOf(*page);
    benchmark::DoNotOptimize(page.get());
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["turns"] = 1;
  longest.report(state);
}

// The lines our layout made of a page, as their views show them.
std::vector<std::string> OurLines(size_t index) {
  const auto page = platform::WebPageLayout{}.layout(ParsedPage(index), kPhoneWidth);
  std::vector<std::string> lines;
  const std::function<void(const platform::View&)> collect = [&](const platform::View& view) {
    for (const auto& v : view.subviews()) {
      if (dynamic_cast<platform::WebTextLine*>(v.get())) lines.push_back(v->displayText());
      collect(*v);
    }
  };
  collect(*page);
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

// The process's resident memory, and its peak since the last reset, in bytes.
long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  const size_t length = std::strlen(field);
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, length, field) == 0) return std::stol(line.substr(length)) * 1024;
  }
  return 0;
}

// The peak of resident memory over a stretch of work, above what was resident before it:
// freed memory goes back to the system first, and the kernel's peak starts again there.
class PeakMemory {
 public:
  void start() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    before_ = StatusBytes("VmRSS:");
  }
  double stopMb() const { return double(std::max(0L, StatusBytes("VmHWM:") - before_)) / (1 << 20); }

 private:
  long before_ = 0;
};

// The main loop's turns while a test of it runs on its manual clock: each turn from its
// task's start to the next one's, or to the moment the pump came back to the bench
// (rest()), whichever is first, so that the bench's waits for work away from the loop are
// no turn's.
class Turns {
 public:
  // A turn's time, and the main thread's processor time in it.
  struct Turn {
    double ms, cpuMs;
  };
  Turns() {
    listener_ = platform::MainLoop::shared().addBusyListener([this] { events_.push_back({Clock::now(), duvbench::ThreadCpuMs(), true}); });
  }
  ~Turns() { platform::MainLoop::shared().removeBusyListener(listener_); }
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;
  // The pump has returned: the turn in progress, if any, ended.
  void rest() { events_.push_back({Clock::now(), duvbench::ThreadCpuMs(), false}); }
  // The turns, the last one ending now.
  std::vector<Turn> finish() const {
    std::vector<Turn> out;
    const Event now{Clock::now(), duvbench::ThreadCpuMs(), false};
    for (size_t i = 0; i < events_.size(); ++i) {
      if (!events_[i].start) continue;
      const Event& end = i + 1 < events_.size() ? events_[i + 1] : now;
      out.push_back({Ms(end.at - events_[i].at), end.cpuMs - events_[i].cpuMs});
    }
    return out;
  }

 private:
  struct Event {
    Clock::time_point at;
    double cpuMs;
    bool start;
  };
  platform::MainLoop::ListenerId listener_ = 0;
  std::vector<Event> events_;
};

// What a page's load held the loop for, over the iterations.
struct LoadFigures {
  double longest = 0, longestCpu = 0, busy = 0, read = 0, readPeak = 0, background = 0;
  size_t turns = 0, layouts = 0, iterations = 0, pictures = 0, over = 0;
  void add(const std::vector<Turns::Turn>& turnsMs, size_t layoutCount) {
    for (const Turns::Turn& t : turnsMs) {
      longest = std::max(longest, t.ms);
      longestCpu = std::max(longestCpu, t.cpuMs);
      busy += t.ms;
      if (t.ms > 100) ++over;
    }
    turns += turnsMs.size();
    layouts += layoutCount;
    ++iterations;
  }
  void report(benchmark::State& state) const {
    const double n = static_cast<double>(std::max<size_t>(iterations, 1));
    state.counters["longest_ms"] = longest;
    state.counters["longest_cpu_ms"] = longestCpu;
    state.counters["turns_over_100ms"] = static_cast<double>(over) / n;
    state.counters["busy_ms"] = busy / n;
    state.counters["turns"] = static_cast<double>(turns) / n;
    state.counters["layouts"] = static_cast<double>(layouts) / n;
    state.counters["read_ms"] = read / n;
    state.counters["read_peak_mb"] = readPeak;
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["background_ms"] = background / n;
  }
};

std::string Encoded(const platform::Image& image) {
  const auto png = platform::png::encode(image);
  return std::string(png.begin(), png.end());
}

// The fetched pictures' bytes by their address: "noisy.png", "flat.png", else a 300x200
// picture of one colour. Each made once, when first asked for, and handed to every fetch
// of it as a server's cache would, without a copy. In a smoke run the large ones are
// 256x256.
const platform::WebView::Body& PictureBytes(const std::string& url) {
  static const platform::WebView::Body small =
      Encoded(platform::image_ops::imageWithColor({0, 160, 0, 255}, 300, 200));
  const int side = duvbench::Amount(4096, 256);
  if (url.find("/noisy.png") != std::string::npos) {
    static const platform::WebView::Body noisy = [side] {
      platform::Image image(side, side);
      std::mt19937 random(7);
      for (auto& byte : image.data()) byte = static_cast<uint8_t>(random());
      return Encoded(image);
    }();
    return noisy;
  }
  if (url.find("/flat.png") != std::string::npos) {
    static const platform::WebView::Body flat =
        Encoded(platform::image_ops::imageWithColor({0, 90, 160, 255}, side, side));
    return flat;
  }
  return small;
}

constexpr auto kPictureLatency = std::chrono::milliseconds(10);

// Lays out once a page of every style the pages use, so that no timed turn is the first
// to find a font.
void LoadFonts() {
  static const bool loaded = [] {
    const Document styles = platform::html::parse(
        "<h1>h</h1><p>p <b>b</b> <i>i</i> <code>c</code> <a href='h'>a</a></p><pre>pre</pre><img alt='alt'>");
    benchmark::DoNotOptimize(platform::WebPageLayout{}.layout(styles, kPhoneWidth).get());
    return true;
  }();
  benchmark::DoNotOptimize(loaded);
}

// The web view's work on its background thread, as the application has it, each job timed.
class Background {
 public:
  // `readDone` is called on the background thread after the job that reads the page.
  explicit Background(std::function<void()> readDone) : readDone_(std::move(readDone)) {
    platform::WebView::setBackgroundRunner([this](platform::WebView::BackgroundJob job) {
      inFlight_.fetch_add(1);
      platform::WebView::backgroundThread()([this, job = std::move(job)] {
        const auto began = Clock::now();
        job();
        busyNs_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count());
        if (awaitingRead_.exchange(false)) readDone_();
        inFlight_.fetch_sub(1);  // after the job posted its result
      });
    });
  }
  ~Background() {
    while (busy()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    platform::WebView::setBackgroundRunner({});
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // The next job is the page's reading, if a job comes before claimRead().
  void expectRead() { awaitingRead_.store(true); }
  // True when no job read the page (it was read in its turn).
  bool claimRead() { return awaitingRead_.exchange(false); }
  bool busy() const { return inFlight_.load() > 0; }
  double ms() const { return static_cast<double>(busyNs_.load()) / 1e6; }

 private:
  std::function<void()> readDone_;
  std::atomic<int> inFlight_{0};
  std::atomic<int64_t> busyNs_{0};
  std::atomic<bool> awaitingRead_{false};
};

// Runs the loop until it and the background thread have nothing left, its turns timed: on
// the manual clock, moved a millisecond at a time while the loop has nothing due and no
// work on the background thread, or on the real clock.
void RunUntilIdle(Turns& turns, const Background& background, bool realClock) {
  auto& loop = platform::MainLoop::shared();
  for (;;) {
    loop.runPending();
    turns.rest();
    if (background.busy()) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    if (loop.pendingCount() == 0) break;
    if (realClock) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    loop.advance(std::chrono::milliseconds(1));
    turns.rest();
  }
}

// The page fetched into a web view as wide as a phone: the page's reply and each
// picture's come in turns of their own, the pictures 10 ms after they were asked for and
// 1 ms apart (or the page's gap), on the loop's manual clock, which moves a millisecond at
// a time while the loop has nothing due and no work on the background thread (or on its
// real clock, for the pages that ask for it); turns are timed until the loop and the
// background thread have nothing left. The reading's peak of memory runs to the end of
// the reading, on the loop or off it. The fonts of every style are loaded before: the
// first layout in a process that uses one spends about 10 ms finding it.
void WebViewLoad(benchmark::State& state, size_t index) {
  const Page& page = Pages()[index];
  LoadFonts();
  PictureBytes("http://pictures/" + page.name + ".png");  // made before the timing
  const platform::WebView::Body body = page.html;  // the reply's, handed over as the network's
  auto& loop = platform::MainLoop::shared();
  LoadFigures figures;
  for (auto _ : state) {
    loop.reset();
    if (!page.realClock) loop.useManualClock();
    auto web = std::make_shared<platform::WebView>(platform::Rect(0, 0, kPhoneWidth, 667));
    PeakMemory peak;
    double readMs = 0;
    std::atomic<double> readPeakMb{0};
    Background background([&] { readPeakMb.store(peak.stopMb()); });
    int asked = 0;
    platform::WebView::setPageFetcher([&](const std::string& url, std::function<void(platform::WebView::FetchedPage)> done) {
      if (url.rfind("http://pictures/", 0) == 0) {
        loop.postDelayed(kPictureLatency + page.pictureGap * asked++, [done, url] { done({0, {}, PictureBytes(url)}); });
        return;
      }
      loop.post([&peak] { peak.start(); });
      loop.post([&, done] {
        const auto began = Clock::now();
        background.expectRead();
        done({0, {}, body});
        readMs = Ms(Clock::now() - began);
        if (!background.busy() && background.claimRead()) readPeakMb.store(peak.stopMb());
      });
    });
    {
      Turns turns;
      loop.post([&] { web->loadRequest("http://h/page.html"); });
      RunUntilIdle(turns, background, page.realClock);
      std::vector<Turns::Turn> turnsMs = turns.finish();
      // The turn that readied the memory figure is no turn of the page's.
      if (turnsMs.size() >= 2) turnsMs.erase(turnsMs.begin() + 1);
      figures.add(turnsMs, std::dynamic_pointer_cast<platform::WebPageView>(web->scrollView())->layoutsBegun());
      figures.pictures = PicturesOf(*web->scrollView());
    }
    figures.read += readMs;
    figures.readPeak = std::max(figures.readPeak, readPeakMb.load());
    figures.background += background.ms();
    platform::WebView::setPageFetcher({});
    web.reset();
    loop.reset();
  }
  figures.report(state);
}

// A page whose <title> is a megabyte of words (within the reader's 1 MiB of markup).
std::string TitlePage() {
  return "<title>" + Words(duvbench::Amount<size_t>((1u << 20) - 64, 16u << 10)) + "</title><p>Terms</p>";
}

constexpr int kFrames = 5;

// The page fetched by the web view controller on a navigation controller's stack, which
// shows the page's title on its bar, in turns timed as WebViewLoad times them; then frames:
// the window laid out and the bar drawn at scale 2, each timed in the main thread's
// processor time. The path before (`before`) is the same, with what the bar's title label
// did then: the title measured whole in the turn that set it (added to the longest turn,
// which is that one), and in every frame measured whole, laid out at the label's width and
// drawn.
void TitleOnBar(benchmark::State& state, bool before) {
  LoadFonts();
  const platform::WebView::Body body = TitlePage();
  auto& loop = platform::MainLoop::shared();
  double longestCpu = 0, setCpu = 0, firstFrameCpu = 0, laterFrameCpu = 0;
  size_t titleBytes = 0;
  for (auto _ : state) {
    loop.reset();
    loop.useManualClock();
    auto window = std::make_shared<platform::Window>();
    window->makeKeyAndVisible();
    auto nav = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    window->setRootViewController(nav);
    auto screen = std::make_shared<UIWebViewController>();
    screen->setUrlString(std::string("http://h/title.html"));
    Background background([] {});
    platform::WebView::setPageFetcher([&](const std::string&, std::function<void(platform::WebView::FetchedPage)> done) {
      loop.post([done, &body] { done({0, {}, body}); });
    });
    {
      Turns turns;
      loop.post([&] { nav->pushViewController(screen, false); });
      RunUntilIdle(turns, background, false);
      for (const Turns::Turn& t : turns.finish()) longestCpu = std::max(longestCpu, t.cpuMs);
    }
    const auto bar = nav->navigationBar();
    const auto label = bar->titleLabel();
    titleBytes = label->text().size();
    if (before) {
      const double began = duvbench::ThreadCpuMs();
      benchmark::DoNotOptimize(platform::measureText(platform::AttributedString(label->text()), label->textStyle(), 0));
      setCpu = std::max(setCpu, duvbench::ThreadCpuMs() - began);
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      const double began = duvbench::ThreadCpuMs();
      window->layoutIfNeeded();
      benchmark::DoNotOptimize(platform::render(*bar, 2).data().data());
      if (before) {
        const platform::AttributedString text(label->text());
        benchmark::DoNotOptimize(platform::measureText(text, label->textStyle(), 0));
        const platform::TextLayout layout(text, label->textStyle(), label->bounds().size.width);
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(bar->bounds().size.width * 2), int(bar->bounds().size.height * 2));
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        layout.draw(cr, label->textColor());
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
      }
      const double cpu = duvbench::ThreadCpuMs() - began;
      if (frame == 0) firstFrameCpu = std::max(firstFrameCpu, cpu);
      else laterFrameCpu = std::max(laterFrameCpu, cpu);
    }
    platform::WebView::setPageFetcher({});
    screen.reset();
    nav.reset();
    window.reset();
    loop.reset();
  }
  state.counters["longest_cpu_ms"] = longestCpu + setCpu;
  state.counters["first_frame_cpu_ms"] = firstFrameCpu;
  state.counters["frame_cpu_ms"] = laterFrameCpu;
  state.counters["title_bytes"] = static_cast<double>(titleBytes);
}

std::shared_ptr<const platform::Image> InlinePicture(const std::string& src) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(src.c_str() + src.find(',') + 1, &size);
  auto image = platform::png::decode(std::vector<uint8_t>(bytes, bytes + size));
  g_free(bytes);
  return image ? std::make_shared<const platform::Image>(std::move(*image)) : nullptr;
}

// The path before: the page read in one turn, laid out whole in the next, and laid out
// whole again in the turn of each picture that came (decoded there).
void OneTurnEach(benchmark::State& state, size_t index) {
  const Page& page = Pages()[index];
  LoadFonts();
  PictureBytes("http://pictures/" + page.name + ".png");  // made before the timing
  LoadFigures figures;
  for (auto _ : state) {
    std::vector<Turns::Turn> turnsMs;
    PeakMemory peak;
    peak.start();
    auto began = Clock::now();
    double beganCpu = duvbench::ThreadCpuMs();
    const Document document = platform::html::parse(page.html);
    turnsMs.push_back({Ms(Clock::now() - began), duvbench::ThreadCpuMs() - beganCpu});
    figures.read += turnsMs.back().ms;
    figures.readPeak = std::max(figures.readPeak, peak.stopMb());
    std::map<std::string, std::shared_ptr<const platform::Image>> arrived;
    platform::WebPageLayout layout;
    // Inline pictures are decoded as the page is laid out, as the web view does.
    layout.picture = [&](const std::string& src) -> std::shared_ptr<const platform::Image> {
      if (src.rfind("data:", 0) == 0) return InlinePicture(src);
      auto it = arrived.find(src);
      return it == arrived.end() ? nullptr : it->second;
    };
    std::vector<std::string> asked;
    for (const auto& block : document.blocks) {
      if (block.kind == platform::html::BlockKind::Image && block.src.rfind("data:", 0) != 0) asked.push_back(block.src);
    }
    size_t layouts = 0;
    for (size_t i = 0; i <= asked.size(); ++i) {
      began = Clock::now();
      beganCpu = duvbench::ThreadCpuMs();
      if (i > 0) {
        const std::string_view bytes = PictureBytes(asked[i - 1]).view();
        auto image = platform::png::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        arrived[asked[i - 1]] = std::make_shared<const platform::Image>(std::move(*image));
      }
      const auto laidOut = layout.layout(document, kPhoneWidth);
      figures.pictures = PicturesOf(*laidOut);
      turnsMs.push_back({Ms(Clock::now() - began), duvbench::ThreadCpuMs() - beganCpu});
      ++layouts;
    }
    figures.add(turnsMs, layouts);
  }
  figures.report(state);
}

const int kRegistered = [] {
  for (size_t i = 0; i < Pages().size(); ++i) {
    const std::string& name = Pages()[i].name;
    if (Pages()[i].readRows) {
      benchmark::RegisterBenchmark(("BM_OurParse/" + name).c_str(), OurParse, i)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_LibxmlParse/" + name).c_str(), LibxmlParse, i)->Unit(benchmark::kMillisecond);
    }
    if (Pages()[i].layoutRows) {
      benchmark::RegisterBenchmark(("BM_OurLayout/" + name).c_str(), OurLayout, i)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_PangoLines/" + name).c_str(), PangoLines, i)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_WholeLayout/" + name).c_str(), WholeLayout, i)->Unit(benchmark::kMillisecond);
    }
    if (!Pages()[i].loadRows) continue;
    benchmark::RegisterBenchmark(("BM_WebViewLoad/" + name).c_str(), WebViewLoad, i)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_OneTurnEach/" + name).c_str(), OneTurnEach, i)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("BM_TitleOnBar/title_1m", TitleOnBar, false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_TitleEachFrame/title_1m", TitleOnBar, true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return 0;
}();

DUV_BENCH_COMPARE("BM_OurParse", "BM_LibxmlParse",
                  {"html::parse: to UTF-8, HTML's tokenizer and tree builder, blocks within limits",
                   "htmlReadMemory of the same bytes, the same options, the tree freed"});
DUV_BENCH_COMPARE("BM_OurParse", "BM_LibxmlParse", {"the longest reading (one turn)", "the longest reading"},
                  {"longest_ms"});
DUV_BENCH_COMPARE("BM_OurLayout", "BM_PangoLines",
                  {"WebPageLayout at 375 points in steps of a turn's work: lines found by pango in segments, a view per line",
                   "pango shaping each of the same lines alone, in the same font"});
DUV_BENCH_COMPARE("BM_OurLayout", "BM_WholeLayout",
                  {"the longest step of a turn's work", "the same layout whole, in one turn, as before"},
                  {"longest_ms"});
DUV_BENCH_COMPARE("BM_OurLayout", "BM_WholeLayout",
                  {"the longest step's processor time", "the whole layout's processor time, in one turn, as before"},
                  {"longest_cpu_ms"});
const duvbench::Sides kLoad = {
    "WebView: a long page read and a large picture decoded off the loop, laid out in turns of a turn's work, "
    "pictures that came placed in their blocks together",
    "the path before: read in one turn, laid out whole in the next and again in each picture's turn"};
DUV_BENCH_COMPARE("BM_WebViewLoad", "BM_OneTurnEach", kLoad, {"longest_ms"});
DUV_BENCH_COMPARE("BM_WebViewLoad", "BM_OneTurnEach", kLoad, {"longest_cpu_ms"});
DUV_BENCH_COMPARE("BM_WebViewLoad", "BM_OneTurnEach", kLoad, {"turns_over_100ms"});
DUV_BENCH_COMPARE("BM_WebViewLoad", "BM_OneTurnEach", kLoad, {"busy_ms"});
DUV_BENCH_COMPARE("BM_WebViewLoad", "BM_OneTurnEach", kLoad, {"layouts"});
DUV_BENCH_COMPARE("BM_WebViewLoad", "BM_OneTurnEach", kLoad, {"read_ms"});
DUV_BENCH_COMPARE("BM_WebViewLoad", "BM_OneTurnEach", kLoad, {"read_peak_mb"});
const duvbench::Sides kTitle = {
    "the web view controller's page with a 1 MiB <title> on a navigation bar: the bar's title label measures "
    "its one line from the first 64 KiB, draws it from the part it shows, and keeps both while the title stays",
    "the path before: the title measured whole when set, and each frame measured whole, laid out at the "
    "label's width and drawn again"};
DUV_BENCH_COMPARE("BM_TitleOnBar", "BM_TitleEachFrame", kTitle, {"longest_cpu_ms"});
DUV_BENCH_COMPARE("BM_TitleOnBar", "BM_TitleEachFrame", kTitle, {"first_frame_cpu_ms"});
DUV_BENCH_COMPARE("BM_TitleOnBar", "BM_TitleEachFrame", kTitle, {"frame_cpu_ms"});

}  // namespace

DUV_BENCH_MAIN();
