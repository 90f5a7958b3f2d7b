#include "platform/web/html_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/web/html_markup.h"
#include "platform/web/html_text.h"
#include "tests/platform/web/page_text.h"

namespace platform::html {
namespace {

struct ShownCase {
  const char* name;
  std::string page;
  std::vector<std::string> blocks;
  std::string title = {};
};

void expectShown(const std::vector<ShownCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = parse(c.page);
    EXPECT_EQ(shown(d), c.blocks) << c.page;
    EXPECT_EQ(d.title, c.title);
  }
}

// The head ends at the first start tag that is not a head element's, and at the first text
// that is not white space: what follows is the body's, shown.
TEST(HtmlTreeTest, TheBodyBeginsWhereTheHeadsElementsEnd) {
  expectShown({
      {"a minified page without <body>",
       "<!doctype html><html lang=en><meta charset=utf-8><title>Blog</title><link rel=stylesheet href=/s.css>"
       "<header><a href=/ >My Blog</a><nav><a href=/about>About</a> <a href=/archive>Archive</a></nav></header>"
       "<main><article><h1>Post title</h1><p>First paragraph <a href=/x>link</a></article></main>"
       "<footer>Copyright 2026</footer>",
       {"[My Blog](/)", "[About](/about) [Archive](/archive)", "Post title", "First paragraph [link](/x)",
        "Copyright 2026"},
       "Blog"},
      {"sections", "<meta charset=utf-8><section>s</section><aside>a</aside>", {"s", "a"}},
      {"a figure, details and their captions", "<title>T</title><figure><img src=f.png><figcaption>c</figcaption>"
       "</figure><details><summary>more</summary>d</details>", {"IMG f.png", "c", "more", "d"}, "T"},
      {"a custom element", "<meta charset=utf-8><my-app><x-card>custom</x-card></my-app>", {"custom"}},
      {"a label", "<link rel=icon href=i><label>Name</label>", {"Name"}},
      {"phrasing the old reader took for the head's",
       "<meta name=a><ins>i</ins> <del>d</del> <mark>m</mark> <time>t</time> <output>o</output> "
       "<button>b</button> <ruby>r<rt>t</rt></ruby> <meter>1</meter> <progress>p</progress>",
       {"i d m t o b rt 1 p"}},
      {"a picture", "<meta charset=utf-8><picture><source srcset=s.webp><img src=p.png></picture>", {"IMG p.png"}},
      {"text before any tag of the body", "<meta charset=utf-8>Hello <a href=/w>world</a>", {"Hello [world](/w)"}},
      {"text before any tag at all", "Hello<title>T</title> world", {"Hello world"}, "T"},
      {"a title after </head> goes into the head", "<head></head>\n<title>T</title><p>x", {"x"}, "T"},
  });
}

// HTML's elements end svg and MathML: what follows them shows, links and pictures too.
TEST(HtmlTreeTest, HtmlInsideSvgAndMathMlBreaksOut) {
  expectShown({
      {"a paragraph inside svg", "<p>Before</p><svg width=10 height=10><rect width=10 height=10/>"
                                 "<p>Para inside svg <a href=\"/in\">in</a></p></svg><p>After",
       {"Before", "Para inside svg [in](/in)", "After"}},
      {"a picture inside svg", "<svg><circle r=1/><img src=/pic.png></svg>", {"IMG /pic.png"}},
      {"the rest of the page after an unclosed svg", "<svg><g><div>rest</div><p>more <b>bold</b>",
       {"rest", "more bold"}},
      {"a font with a colour leaves, one without stays", "<svg><font>in</font><font color=red>out</font>", {"out"}},
      {"MathML", "<math><mi>x</mi><mo>=</mo><p>para <a href=/m>m</a></p>", {"para [m](/m)"}},
      {"svg's own text and links are not shown", "<p>a<svg><text>t</text><a href=/s>s</a></svg>b", {"ab"}},
      {"HTML inside foreignObject stays in the picture", "<svg><foreignObject><p>f</p></foreignObject></svg>x",
       {"x"}},
  });
}

// The tree's other rules: what a browser shows and hides, where the old reader showed or lost
// it.
TEST(HtmlTreeTest, FollowsTheTreesOtherRules) {
  expectShown({
      {"a frameset after content is ignored", "<p>w1</p><frameset><a href=/f>w2</a>", {"w1", "[w2](/f)"}},
      {"a frameset before any content takes the page", "<frameset><frame src=f><a href=/n>no</a>", {}},
      {"</body> does not close a select", "<select></body><a href=/s>w1</a>", {}},
      {"</html> does not close a select", "<p>x<select></html><a href=/s>w1</a>", {"x"}},
      {"</body> does not close a template", "<template></body><a href=/t>w1</a></template>", {}},
      {"an object's caption closes it", "<table><object><caption><a href=/c>w</a>", {"[w](/c)"}},
      {"a select in a select ends it", "<select><option>o<select>after", {"after"}},
      {"a cell after stray canvas is the table's", "<table><canvas><td>cell", {"cell"}},
      {"a style a select ignores holds no markup", "<select><style></select><p>x</p>", {"x"}},
      {"a link left open is taken up after its block", "<div><a href=/L1>w0</div> w1", {"[w0](/L1)", "[w1](/L1)"}},
      {"a second link ends the one taken up", "<div><a href=/L1>w0</div> w1 <a href=/L2>w2</a> w3",
       {"[w0](/L1)", "[w1 ](/L1)[w2](/L2) w3"}},
      {"a bold left open across blocks", "<b>1<p>2</b>3</p>", {"1", "23"}},
      {"stray table text comes before its table", "<table><tr><td>a</td></tr>stray</table>", {"stray", "a"}},
      {"a title inside an element the reader skips", "<object><title>T</title></object><p>x", {"x"}, "T"},
      {"a title in svg is not the page's", "<svg><title>s</title></svg><p>x", {"x"}},
      {"a title in a template is not the page's", "<template><title>t</title></template><title>T</title>", {}, "T"},
      {"a line feed after <pre> is not its text", "<pre>\n\na</pre>", {"\na"}},
  });
  // Styles come with the elements the standard reopens.
  const Document d = parse("<b>1<p>2</b>3</p>");
  ASSERT_EQ(d.blocks.size(), 2u);
  ASSERT_EQ(d.blocks[1].runs.size(), 2u);
  EXPECT_TRUE(d.blocks[1].runs[0].bold);
  EXPECT_FALSE(d.blocks[1].runs[1].bold);
}

// The tree as an outline, one element a line, indented two blanks per level of nesting,
// each text as "text".
class OutlineSink : public TreeSink {
 public:
  void startElement(const Element& e) override {
    lines.push_back(std::string(2 * depth_++, ' ') + "<" + e.name + ">");
  }
  void endElement(const Element&) override { --depth_; }
  void text(std::string_view t) override {
    lines.push_back(std::string(2 * depth_, ' ') + "\"" + std::string(t) + "\"");
  }

  std::vector<std::string> lines;

 private:
  std::size_t depth_ = 0;
};

std::vector<std::string> outline(const std::string& page) {
  OutlineSink sink;
  TreeBuilder(page, Limits{}, sink).run();
  return sink.lines;
}

// A <nobr> start while one is open closes the open one first, by the adoption agency or,
// when a marker hides it from the list of formatting elements, as its end tag would: the
// second stands beside the first.
TEST(HtmlTreeTest, ASecondNobrStandsBesideTheFirst) {
  struct OutlineCase {
    const char* name;
    std::string page;
    std::vector<std::string> tree;
  };
  const std::vector<OutlineCase> cases = {
      {"in the same block", "<nobr>a<nobr>b",
       {"<html>", "  <head>", "  <body>", "    <nobr>", "      \"a\"", "    <nobr>", "      \"b\""}},
      {"after a marquee a table closed, its marker left in the list", "<nobr><table><marquee></table><nobr>",
       {"<html>", "  <head>", "  <body>", "    <nobr>", "      <marquee>", "      <table>", "    <nobr>"}},
      {"after an object a table closed", "<nobr><table><object></table><nobr>x",
       {"<html>", "  <head>", "  <body>", "    <nobr>", "      <object>", "      <table>", "    <nobr>",
        "      \"x\""}},
      {"inside an open object, which hides the first from scope", "<nobr><object><nobr>x",
       {"<html>", "  <head>", "  <body>", "    <nobr>", "      <object>", "        <nobr>", "          \"x\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outline(c.page), c.tree) << c.page;
  }
}

// A bar shows only a title's start: a megabyte of one is cut where it is read, between
// characters, white space collapsed as it comes.
TEST(HtmlTreeTest, ATitleIsCutToWhatABarCouldShow) {
  const std::size_t bound = Limits{}.maxTitleBytes;
  struct TitleCase {
    const char* name;
    std::string title;
    std::string expectedStart;
  };
  // Titles of nearly a megabyte, so that the page's body still comes within the reader's.
  const std::size_t length = (1u << 20) - 64;
  std::string chinese;
  while (chinese.size() + 3 <= length) chinese += "中";
  std::string spaced;
  while (spaced.size() + 8 <= length) spaced += "word   \n";
  const std::vector<TitleCase> cases = {
      {"letters", std::string(length, 'a'), "aaaa"},
      {"three-byte characters", chinese, "中中"},
      {"words and white space", spaced, "word word"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = parse("<title>" + c.title + "</title><p>body");
    EXPECT_LE(d.title.size(), bound);
    EXPECT_GT(d.title.size(), bound - 8);
    EXPECT_EQ(d.title.rfind(c.expectedStart, 0), 0u);
    EXPECT_NE(d.title.back(), ' ');
    // Cut between characters: the title is a start of the whole, and still UTF-8.
    EXPECT_EQ(cutAtCharacter(d.title, d.title.size()).size(), d.title.size());
    EXPECT_TRUE(validUtf8(d.title));
    EXPECT_EQ(shown(d), std::vector<std::string>{"body"});
    // Nor is more of it kept while it is read.
    EXPECT_LT(d.title.capacity(), 4 * bound);
  }
  EXPECT_EQ(parse("<title>  a \n b  </title>").title, "a b");
}

// Receives the tree, checking that it nests, and counts what came.
class CheckingSink : public TreeSink {
 public:
  void startElement(const Element& e) override {
    open.push_back(e.name);
    deepest = std::max(deepest, open.size());
    mostAttributes = std::max(mostAttributes, e.attributes.size());
    ++elements;
  }
  void endElement(const Element& e) override {
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.back(), e.name);
    open.pop_back();
  }
  void text(std::string_view t) override {
    textBytes += t.size();
    textDepth = std::max(textDepth, open.size());
  }
  bool full() const override { return elements >= stopAfter; }

  std::vector<std::string> open;
  std::size_t deepest = 0;
  std::size_t mostAttributes = 0;
  std::size_t elements = 0;
  std::size_t textBytes = 0;
  std::size_t textDepth = 0;  // the most elements around a text
  std::size_t stopAfter = SIZE_MAX;
};

// The bytes of a page of plain tags that stand outside them.
std::size_t textOutsideTags(const std::string& page) {
  std::size_t text = 0;
  bool inTag = false;
  for (const char c : page) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) ++text;
  }
  return text;
}

std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string out;
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

// Elements nested past the limit cut the page there; what came before is handed over
// whole and closed.
TEST(HtmlTreeTest, NestingPastTheLimitCutsThePage) {
  Limits limits;
  limits.maxDepth = 64;
  for (const std::string unit : {"<div>", "<b>", "<my-el>", "<svg>", "<table><tr><td>", "<span><i>"}) {
    SCOPED_TRACE(unit);
    CheckingSink sink;
    const std::string page = "<p>before</p>" + repeated(unit, 100000) + "deep";
    TreeBuilder builder(page, limits, sink);
    EXPECT_TRUE(builder.run());
    EXPECT_LE(sink.deepest, limits.maxDepth + 1);  // and the document
    EXPECT_GE(sink.deepest, limits.maxDepth / 2);
    EXPECT_TRUE(sink.open.empty());
  }
  CheckingSink sink;
  EXPECT_FALSE(TreeBuilder(repeated("<div>", 30 * 5), limits, sink).run());
}

// The tree is handed over as it settles: a long page whose elements close is never held
// whole; one in an open table or inside a formatting element around its blocks is held
// while later tags may still change it, up to a quarter of the nodes the builder may
// hold, and then handed over as it settles.
TEST(HtmlTreeTest, HoldsOnlyWhatLaterTagsMayStillChange) {
  const std::string paragraphs = repeated("<p>x <b>y</b> <a href=h>z</a></p>", 1u << 18);
  struct HoldCase {
    const char* name;
    std::string page;
    std::size_t mostHeldBelow;
    std::size_t mostHeldAbove;
  };
  const std::size_t released = Limits{}.maxHeldNodes / 4;
  const std::vector<HoldCase> cases = {
      {"closed paragraphs", paragraphs, 16, 0},
      {"unclosed paragraphs and list items", repeated("<p>x<li>y", 1u << 18), 16, 0},
      {"cells of a closed table", repeated("<table><tr><td>a<td>b</table>", 1u << 18), 32, 0},
      {"paragraphs in an open table's cell", "<table><tr><td>" + paragraphs, released + 16, released - 16},
      {"paragraphs in a block inside a bold", "<b><div>" + paragraphs, released + 16, released - 16},
      {"a body a frameset may still take", "<div>" + repeated("</p>", 1u << 18), released + 16, released - 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckingSink sink;
    TreeBuilder builder(c.page, Limits{}, sink);
    EXPECT_FALSE(builder.run());
    EXPECT_LT(builder.mostHeld(), c.mostHeldBelow);
    EXPECT_GT(builder.mostHeld(), c.mostHeldAbove);
    EXPECT_EQ(sink.textBytes, textOutsideTags(c.page));
  }
}

// Stray text in a table goes before it while the table is held; once the builder hands a
// long open table over, what strays later comes where it is read. Past all the nodes it may
// hold (what a table handed over puts before itself waits for the table's end), the page
// is cut, what came before shown.
TEST(HtmlTreeTest, AnOpenTableHeldTooLongIsHandedOverAndPastTheBoundCut) {
  const std::string cells = repeated("<td>c", 20000);
  Limits limits;
  limits.maxHeldNodes = 2000;
  const std::string page = "<table>early<tr>" + cells + "</tr>late</table><p>end";
  const auto held = shown(parse(page));
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0], "earlylate");
  EXPECT_EQ(held[2], "end");
  const Document handed = parse(page, limits);
  EXPECT_FALSE(handed.truncated);
  const auto lines = shown(handed);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "early");
  EXPECT_EQ(lines[2], "late");
  EXPECT_EQ(lines[3], "end");
  EXPECT_EQ(lines[1], held[1]);

  // A div astray after the cells holds 3,000 paragraphs, more than may be held.
  const std::string stray = "<table><tr>" + cells + "</tr><div>" + repeated("<p>p", 3000 * 4);
  const Document whole = parse(stray);
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.blocks.size(), 3001u);
  const Document cut = parse(stray, limits);
  EXPECT_TRUE(cut.truncated);
  const auto shownCut = shown(cut);
  ASSERT_GT(shownCut.size(), 1u);
  EXPECT_LT(shownCut.size(), 3001u);
  EXPECT_EQ(shownCut.front().substr(0, 4), "c\tc\t");
  EXPECT_EQ(shownCut[1], "p");
}

// Formatting elements left open are reopened in each block after; of those the list keeps
// after its last marker, at most the limit, the earliest dropped (and three alike, as
// the standard drops a fourth).
TEST(HtmlTreeTest, ReopensAtMostTheLimitOfFormattingElements) {
  std::string open = "<p>";
  for (int i = 0; i < 40; ++i) open += "<i id=" + std::to_string(i) + ">";
  for (const std::size_t limit : {4u, 16u}) {
    SCOPED_TRACE(limit);
    Limits limits;
    limits.maxFormattingElements = limit;
    CheckingSink sink;
    TreeBuilder(open + "</p><p>x", limits, sink).run();
    // The second paragraph's text stands in html, body, p and the elements reopened.
    EXPECT_EQ(sink.textDepth, 3 + limit);
  }
  CheckingSink alike;
  TreeBuilder("<p>" + repeated("<b>", 300) + "</p><p>x", Limits{}, alike).run();
  EXPECT_EQ(alike.textDepth, 3u + 3u);
}

// No element reaches the sink with more attributes than the limit, however the page
// hides them from a simpler reader.
TEST(HtmlTreeTest, NoElementHoldsMoreAttributesThanTheLimit) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "a" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
  const std::vector<std::string> pages = {
      "<p " + many + ">x</p>",
      "<b " + many + "><p>x</b>y",  // reopened and copied by the adoption agency
      "<!-- <a title=\" --> <p " + many + "> \" -->",
      "<script> x = \"<a title='\"; </script><p " + many + "> '>",
      "<html " + many + "><body " + many + ">",
      "<svg><g " + many + ">",
  };
  for (const auto& page : pages) {
    CheckingSink sink;
    TreeBuilder(page, Limits{}, sink).run();
    EXPECT_LE(sink.mostAttributes, Limits{}.maxAttributes) << page.substr(0, 40);
    EXPECT_GT(sink.mostAttributes, 0u);
  }
}

// A sink that keeps nothing more stops the builder: the rest of the page is not read.
TEST(HtmlTreeTest, StopsWhenTheSinkIsFull) {
  const std::string page = repeated("<p>x</p>", 1u << 20);
  CheckingSink all;
  TreeBuilder whole(page, Limits{}, all);
  whole.run();
  CheckingSink few;
  few.stopAfter = 100;
  TreeBuilder stopped(page, Limits{}, few);
  stopped.run();
  EXPECT_LT(few.elements, 110u);
  EXPECT_LT(stopped.work() * 100, whole.work());
}

// The builder's work on every shape grows linearly with the page: a page sixteen times as
// long (a megabyte against 64 KiB) costs about sixteen times as much, where work growing with
// the square of the page would cost 256 times; and each byte a bounded number of steps.
TEST(HtmlTreeTest, WorkGrowsLinearlyOnEveryShape) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Instrumented, the megabyte pages take over half a minute of processor time: a quarter of each size,
  // and of the nodes the builder may hold, so that every shape meets the same limits at the
  // same share of its page.
  constexpr std::size_t kShrink = 4;
#else
  constexpr std::size_t kShrink = 1;
#endif
  const std::size_t smaller = (64u << 10) / kShrink, larger = (1u << 20) / kShrink;
  Limits limits;
  limits.maxHeldNodes /= kShrink;
  const std::vector<std::string> shapes = {
      "<b>", "<a href=x>y", "<table>", "<table><tr><td>", "<td>x", "<select><option>o", "<option>o",
      "<svg>", "<my-el>", "<b><p>x", "<p><i id=1><i id=2><i id=3><i id=4></p>x", "<div><b><div>x</b>",
      "<table>x<tr>y", "<a><div><a>", "<i><b><u><s><p>x</i>", "</p>", "<li>x", "<dd>x<dt>y", "x<br>",
      "<math><mi><p>", "<frameset>", "<template>", "<span hidden>x", "<pre>\n", "<nobr>x",
      // Shapes that once grew faster than the page, and the tokenizer's own.
      "<p>x", "<svg><g>", "<a href=\"h\">y", "<i hidden>", "<div hidden>", "<li hidden>x", "<b style=display:none>",
      "<p a=1 a=2 b=3 c=4 d=5 e=6 f>", "<!--<!-- -- --!", "<script><!--<script>", "&notin;&#128;&amp&#",
      "<title></titlex </title", "<" + std::string(60, 'a'),
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape);
    std::size_t work[2];
    for (const std::size_t bytes : {smaller, larger}) {
      CheckingSink sink;
      const std::string page = repeated(shape, bytes);
      TreeBuilder builder(page, limits, sink);
      builder.run();
      work[bytes == larger] = builder.work();
      EXPECT_LT(builder.work(), 200 * bytes);
    }
    EXPECT_LT(work[1], 20 * work[0]);
  }
}

}  // namespace
}  // namespace platform::html
