/*
 * Feeds small pages, written as strings, to parse() and compares the document that comes back with
 * what a reader should see; resolveURL() is tested the same way with pairs of addresses. Many of
 * the tests are tables of named cases run through one loop, with the case's name traced so that a
 * failure tells which row broke. describe() flattens a document into one string per block, so that
 * kind, indent, marker and styles are all compared at once. Other tests set Limits of their own
 * and check where reading stops, or build pages from a seeded number sequence and check properties
 * that must hold for whatever comes out.
 */
#include "platform/web/html_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/web/html_markup.h"
#include "tests/platform/web/page_text.h"
#include "tests/support/thread_time.h"

namespace platform::html {
namespace {

// One line a block: its kind ("H2", "P", "LI", "PRE", "IMG", "HR"), ">" per indent, the
// list marker, then the runs with their styles written out: **bold**, _italic_,
// `monospace`, ~underline~, [text](link).
std::vector<std::string> describe(const Document& d) {
  std::vector<std::string> out;
  for (const auto& b : d.blocks) {
    // Indexed by the enum's number, so the order here has to follow BlockKind's. A kind added
    // there needs an entry here, or the lookup takes the wrong name or reads past the end.
    static const char* const kinds[] = {"H", "P", "LI", "PRE", "IMG", "HR"};
    std::string line = kinds[static_cast<int>(b.kind)];
    if (b.kind == BlockKind::Heading) line += std::to_string(b.level);
    // Relies on the indent being zero or more, since the cast would turn a negative one into an
    // enormous length. An indent of 2 gives "LI>>".
    line += std::string(static_cast<size_t>(b.indent), '>');
    if (!b.marker.empty()) line += " " + b.marker;
    if (b.kind == BlockKind::Image) {
      // The casts drop any fraction. A picture with width=20px and a height that is no number
      // comes out as "20x0", so zero stands for a size the page did not usefully give.
      line += " " + b.src + "|" + b.alt + "|" + std::to_string(static_cast<int>(b.width)) + "x" +
              std::to_string(static_cast<int>(b.height));
    }
    // Added only when there are runs, so that a rule is exactly "HR" with no trailing blank.
    if (!b.runs.empty()) line += " ";
    for (const auto& r : b.runs) {
      std::string t = r.text;
      // The order of these wraps is part of the expected strings: monospace is innermost, then
      // italic, bold, underline, and the link outside them all. A bold "b" followed by a bold
      // italic "c" therefore reads "**b****_c_**", the four asterisks being the end of one run and
      // the start of the next.
      if (r.monospace) t = "`" + t + "`";
      if (r.italic) t = "_" + t + "_";
      if (r.bold) t = "**" + t + "**";
      if (r.underline) t = "~" + t + "~";
      if (!r.href.empty()) t = "[" + t + "](" + r.href + ")";
      line += t;
    }
    out.push_back(line);
  }
  return out;
}

// One row of the table below. The page is a std::string and not a C string because one of them
// holds zero bytes. A row that leaves the title out still checks it: the page must then give an
// empty one.
struct Case {
  const char* name;
  std::string html;
  std::vector<std::string> blocks;
  std::string title = {};
};

TEST(HtmlTextTest, TurnsPagesIntoTheBlocksAReaderSees) {
  // Some rows need care when edited. The UTF-16 page passes its length, 12 (two bytes of mark and
  // five characters of two bytes), because the literal alone would end at its first zero byte. In
  // "a\x01" "b\xff c" the literal is split so that the b is not taken as a further hex digit. In
  // the ordered list, start=3 gives 3 and 4, value=10 sets the count to 10 and the next item
  // follows with 11, while the second list begins again at 1.
  const std::vector<Case> cases = {
      {"headings and paragraphs", "<h1>A</h1><p>B</p><h3>C</h3><h6>D</h6>", {"H1 A", "P B", "H3 C", "H6 D"}},
      {"white space collapses", "<p>  a \n\t b  </p><p>a <b>b</b> c</p>", {"P a b", "P a **b** c"}},
      {"text outside paragraphs", "<body>loose <i>words</i></body>", {"P loose _words_"}},
      {"entities decoded",
       "<p>&lt;tag&gt; &amp; &quot;q&quot; &#x4E2D;&#25991; &copy; a&nbsp;b &bogus;</p>",
       {"P <tag> & \"q\" 中文 © a\u00a0b &bogus;"}},
      {"references to no character", "<p>a&#0;b&#xD800;c</p>", {"P a\uFFFDb\uFFFDc"}},
      {"nested lists",
       "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
       {"LI> • a", "LI>> ◦ b", "LI>>> ▪ c", "LI> • d"}},
      {"ordered lists count from their start",
       "<ol start=3><li>x<li>y<li value=10>z<li>w</ol><ol><li>one</ol>",
       {"LI> 3. x", "LI> 4. y", "LI> 10. z", "LI> 11. w", "LI> 1. one"}},
      {"a list item's later paragraphs carry no marker",
       "<ul><li><p>one</p><p>two</p></li></ul>",
       {"LI> • one", "LI> two"}},
      {"links keep their target and inner styles",
       "<p>See <a href='/x'>the <b>guide</b></a>. <a name=top>anchor</a></p>",
       {"P See [the ](/x)[**guide**](/x). anchor"}},
      {"inline styles", "<p><em>e</em><strong>s</strong><code>c</code><u>u</u></p>", {"P _e_**s**`c`~u~"}},
      {"scripts, styles and their like are not shown",
       "<head><style>p{color:red}</style><script>alert(1)</script><title> T &amp; U </title></head>"
       "<body><p>a<script>document.write('x')</script>b</p><noscript>n</noscript>"
       "<template><p>t</p></template><svg><text>s</text></svg><select><option>o</option></select></body>",
       {"P ab"},
       "T & U"},
      {"hidden elements are not shown",
       "<p hidden>h</p><div style='DISPLAY : none'>d</div><p style='color:red'>v</p>",
       {"P v"}},
      {"preformatted text keeps its spaces", "<pre>\n  a\n   b\n</pre>", {"PRE `  a\n   b`"}},
      {"line breaks", "<p>a<br>b<br></p><p><br>c</p>", {"P a\nb", "P c"}},
      {"pictures stand between paragraphs",
       "<p>x<img src='a.png' alt=' A  B ' width=20px height='x'>y</p><img src=b.png>",
       {"P x", "IMG a.png|A B|20x0", "P y", "IMG b.png||0x0"}},
      {"rules", "<p>a</p><hr><p>b</p>", {"P a", "HR", "P b"}},
      {"table rows are lines, cells a tab apart",
       "<table><tr><th>N</th><td>1</td></tr><tr><td>x</td><td>y</td></tr></table>",
       {"P **N**\t1", "P x\ty"}},
      {"quotes and definitions are indented",
       "<blockquote><p>q</p></blockquote><dl><dt>T</dt><dd>D</dd></dl>",
       {"P> q", "P **T**", "P> D"}},
      {"stray and unclosed tags", "</div></p>text<p>more<a href=x>link <p>on", {"P text", "P more[link](x)", "P [on](x)"}},
      {"crossed tags: the formatting left open is reopened after the block", "<p>a<b>b<i>c</p>d</b>e",
       {"P a**b****_c_**", "P **_d_**_e_"}},
      {"bytes that are not UTF-8 read as windows-1252", "<p>a\x01" "b\xff c</p>", {"P ab\u00ff c"}},
      {"a charset the page names", "<meta charset='iso-8859-1'><p>caf\xe9</p>", {"P caf\u00e9"}},
      {"nothing to show", "", {}},
      {"only white space", " \n\t ", {}},
      {"a title with no body", "<title>Only</title>", {}, "Only"},
      {"the first title counts", "<title>One</title><title>Two</title>", {}, "One"},
      {"a Chinese charset the page names", "<meta charset=\"gbk\"><p>\xd6\xd0\xce\xc4</p>", {"P 中文"}},
      {"a charset named in the content type", "<meta http-equiv=Content-Type content='text/html; charset=GB2312'>"
       "<p>\xd6\xd0</p>", {"P 中"}},
      {"a UTF-16 page with its byte-order mark", std::string("\xff\xfe<\0p\0>\0h\0i\0", 12), {"P hi"}},
      {"a page claiming UTF-16 in ASCII is read as UTF-8", "<meta charset=utf-16><p>caf\xe9</p>", {"P caf\uFFFD"}},
      {"an unknown charset reads as windows-1252", "<meta charset=no-such-set><p>\xe9</p>", {"P \u00e9"}},
      {"markup that hides nothing: comments, quotes and scripts",
       "<p title='a > b' data-x=\"<q>\">x</p><!-- <p>not</p> --><script>'</script>'<p>y</p>",
       {"P x", "P '", "P y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = parse(c.html);
    EXPECT_EQ(describe(d), c.blocks);
    EXPECT_EQ(d.title, c.title);
    // These pages are meant to be read whole under the default limits, so a cut here is a failure
    // even when the blocks happen to match.
    EXPECT_FALSE(d.truncated);
  }
}

TEST(HtmlTextTest, HostileInputEndsQuicklyWithinItsLimits) {
  // The paragraph comes first so that there is something to keep: the 100,000 open divs after it
  // go past the nesting limit, and what was read before them must survive.
  std::string deepDivs = "<p>before</p>";
  for (int i = 0; i < 100000; ++i) deepDivs += "<div>";
  deepDivs += "deep";
  std::string deepLists;
  // Each turn opens a list inside the item before it, so the 40 items are nested 40 deep while the
  // row's limit allows an indent of 4. From the fifth item on the indent stays at 4, and nothing
  // counts as truncated.
  for (int i = 0; i < 40; ++i) deepLists += "<ul><li>x";
  std::string manyParagraphs;
  for (int i = 0; i < 100; ++i) manyParagraphs += "<p>p</p>";
  const std::string longText(5000, 'a');
  std::string chinese;
  for (int i = 0; i < 50; ++i) chinese += "中";

  // The first three parameters share a type, so swapping two of them still compiles. The order is
  // input bytes, text bytes, blocks, indent.
  const auto limits = [](size_t input, size_t text, size_t blocks, int indent) {
    Limits l;
    l.maxInputBytes = input;
    l.maxTextBytes = text;
    l.maxBlocks = blocks;
    l.maxIndent = indent;
    return l;
  };
  const Limits roomy = limits(1u << 20, 1u << 20, 1000, 4);

  struct Hostile {
    const char* name;
    std::string html;
    Limits limits;
    bool truncated;
    // Compared as a prefix only. Left empty, it makes no claim about the blocks, and the row
    // checks just the limits and the truncated flag.
    std::vector<std::string> first;  // the first blocks expected
  };
  // The row for the input limit is measured to the byte: "<p>", 90 letters, "</p>" and "<p>" make
  // 3 + 90 + 4 + 3 = 100, so a limit of 100 ends right before the word "cut". Changing the markup
  // or the count moves that edge. A row with {} for its limits runs under the defaults.
  const std::vector<Hostile> cases = {
      {"nesting past the limit keeps what came before", deepDivs, {}, true, {"P before"}},
      {"list indents stop at the limit", deepLists, roomy, false, {"LI> • x", "LI>> ◦ x", "LI>>> ▪ x", "LI>>>> ▪ x", "LI>>>> ▪ x"}},
      {"blocks stop at the limit", manyParagraphs, limits(1u << 20, 1u << 20, 10, 4), true, {"P p"}},
      {"text stops at the limit", "<p>" + longText + "</p><p>after</p>", limits(1u << 20, 1000, 1000, 4), true, {}},
      {"input is read up to its limit", "<p>" + std::string(90, 'b') + "</p><p>cut</p>", limits(100, 1u << 20, 1000, 4), true, {"P " + std::string(90, 'b')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parse's own time, working or waiting; not the time a loaded machine kept it from
    // a processor.
    duvtest::ThreadTime parsing;
    const Document d = parsing.measure([&] { return parse(c.html, c.limits); });
    EXPECT_LT(parsing.ran() + parsing.slept(), std::chrono::seconds(5)) << "no hang";
    EXPECT_EQ(d.truncated, c.truncated);
    const auto blocks = describe(d);
    // Has to stop the test when it fails, because the next line steps first.size() blocks forward
    // from the beginning and would run past the end of a shorter list.
    ASSERT_GE(blocks.size(), c.first.size());
    EXPECT_EQ(std::vector<std::string>(blocks.begin(), blocks.begin() + static_cast<long>(c.first.size())), c.first);
    EXPECT_LE(d.blocks.size(), c.limits.maxBlocks);
    // Summed over all blocks, since the text limit is for the whole document and not for each
    // block.
    size_t text = 0;
    for (const auto& b : d.blocks) {
      text += b.text().size();
      EXPECT_LE(b.indent, c.limits.maxIndent);
      // Only the page of the input limit row contains this word, so for the others the check holds
      // by itself. A new row must not use the word in text that may be shown.
      EXPECT_EQ(b.text().find("cut"), std::string::npos) << "text past the input limit";
    }
    EXPECT_LE(text, c.limits.maxTextBytes);
  }
}

// Gives a0="0" a1="1" and so on, with distinct names so that none is dropped as a repeat. The
// separator also follows the last one, which lets a caller append another attribute directly.
std::string manyAttributes(size_t count, const std::string& separator = " ") {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"" + separator;
  return out;
}

TEST(HtmlTextTest, AttributesPastTheLimitAreDropped) {
  // In the first paragraph "hidden" is the 201st attribute, beyond the cap, so it has no effect
  // and the text shows. The second paragraph shows that the same attribute does hide when it is
  // within the cap.
  const Document d = parse("<p " + manyAttributes(200) + "hidden>shown</p><p hidden>not shown</p>");
  EXPECT_EQ(describe(d), std::vector<std::string>{"P shown"});
}

TEST(HtmlTextTest, TextPastItsLimitIsCutBetweenCharacters) {
  struct Case {
    const char* name;
    std::string unit;  // repeated to 300,000 characters
  };
  for (const Case& c : {Case{"words", "word "}, Case{"Chinese", "中"}, Case{"one long word", "a"}}) {
    SCOPED_TRACE(c.name);
    std::string text;
    // Counts characters and not bytes: "word " adds 5 a turn and is repeated 60,000 times, while
    // the Chinese character adds 1 for its three bytes and makes a page of about 900,000 bytes.
    for (size_t chars = 0; chars < 300000; chars += g_utf8_strlen(c.unit.c_str(), -1)) text += c.unit;
    const Document d = parse("<p>" + text + "</p><p>after</p>");
    // One block means that the paragraph after the cut was not kept. It also guards the index
    // below.
    ASSERT_EQ(d.blocks.size(), 1u);
    const std::string shown = d.blocks[0].text();
    EXPECT_TRUE(d.truncated);
    EXPECT_LE(shown.size(), Limits{}.maxTextBytes);
    // A UTF-8 character takes at most four bytes, so a cut that has to fall between characters may
    // leave up to three bytes unused. More than that would mean text was dropped that still
    // fitted.
    EXPECT_GT(shown.size(), Limits{}.maxTextBytes - 4);
    EXPECT_EQ(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr), TRUE);
    // What is shown must be the beginning of the source text unchanged, not merely valid text of
    // the right length.
    EXPECT_EQ(text.compare(0, shown.size(), shown), 0);
  }
}

// A link's address is copied into each of its runs: the copies count against the text, an
// address too long makes no link, and styled runs are bounded in number.
TEST(HtmlTextTest, LinksAndStyledRunsStayWithinTheTextLimit) {
  // Alternating plain and bold keeps neighbouring runs from joining, so this makes 6,000 runs when
  // nothing limits them. With a 4,000-byte address in each, the copies would come to some 24
  // million bytes from a page of a few dozen thousand.
  std::string styled;
  for (int i = 0; i < 3000; ++i) styled += "x<b>y</b>";
  const std::string address(4000, 'h');
  Limits limits;
  limits.maxTextBytes = 64u << 10;
  Document d = parse("<p><a href='" + address + "'>" + styled + "</a></p>", limits);
  size_t kept = 0;
  for (const auto& b : d.blocks) {
    for (const auto& r : b.runs) {
      // Counts the address once per run, as it is stored. At 4,001 bytes a run, no more than 16
      // runs fit in 64 KiB (65,536 bytes).
      kept += r.text.size() + r.href.size();
      EXPECT_EQ(r.href, address);
    }
  }
  EXPECT_TRUE(d.truncated);
  EXPECT_LE(kept, limits.maxTextBytes);

  // One byte over the limit is enough to lose the link, but its words stay as plain text, and the
  // next link is not affected.
  d = parse("<p><a href='" + std::string(Limits{}.maxLinkBytes + 1, 'h') + "'>long</a> <a href=x>short</a></p>");
  EXPECT_EQ(describe(d), std::vector<std::string>{"P long [short](x)"});

  // Back to the defaults, so that the run limit is what cuts here and not the small text limit set
  // above.
  limits = Limits{};
  limits.maxRuns = 100;
  d = parse("<p>" + styled + "</p>", limits);
  ASSERT_EQ(d.blocks.size(), 1u);
  EXPECT_EQ(d.blocks[0].runs.size(), 100u);
  EXPECT_TRUE(d.truncated);
}

// Random bytes and cut-up markup give some document and never upset the reader.
TEST(HtmlTextTest, AnyBytesGiveADocumentOfValidText) {
  const std::string markup =
      "<html><head><title>t</title></head><body><h1>a &amp; b</h1><ul><li><a href='x'>l</a></li></ul>"
      "<pre>p</pre><img src=x alt=y><table><tr><td>c</td></tr></table><script>s</script></body></html>";
  // A fixed seed makes each round's page the same on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    // Unsigned arithmetic wraps, which this generator depends on. The low bits of such a sequence
    // repeat after short cycles, so they are shifted away before the callers take remainders.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    std::string input = markup;
    for (int k = 0; k < 8; ++k) {
      // The added 1 lets the position just past the last byte be drawn, so that insertions at the
      // end are tried too, and keeps the divisor from being zero.
      const size_t at = next() % (input.size() + 1);
      switch (next() % 3) {
        // May insert any byte value, including zero and bytes that break UTF-8. The last choice
        // inserts up to 12 bytes copied from the markup at any offset, which usually leaves a tag
        // cut in the middle.
        case 0: input.insert(at, 1, static_cast<char>(next() & 0xff)); break;
        case 1: if (at < input.size()) input.erase(at, 1); break;
        default: input.insert(at, markup.substr(next() % markup.size(), 12)); break;
      }
    }
    const Document d = parse(input);
    for (const auto& b : d.blocks) {
      // Joined so that one check covers the block's text, a picture's alt text and the title. With
      // a length given, g_utf8_validate also refuses zero bytes, so none may reach the text.
      const std::string t = b.text() + b.alt + d.title;
      EXPECT_EQ(g_utf8_validate(t.data(), static_cast<gssize>(t.size()), nullptr), TRUE) << input;
    }
  }
}

// A tag or attribute name is read whole as the tokenizer reads it: one the page wrote
// oddly makes an element no reader knows, never a picture, link or hiding the page did
// not ask for.
TEST(HtmlTextTest, OddNamesMakeNoElementThePageDidNotWrite) {
  // The quote belongs to the tag's name, so this is an unknown element and not a picture. The
  // attributes in the next line work alike: neither hr"ef nor =href is href, so no link is made.
  EXPECT_EQ(shown(parse("<i\"mg src=a.png><p>x")), std::vector<std::string>{"x"});
  EXPECT_EQ(shown(parse("<p><a hr\"ef=x>t</a> <a =href=y>u</a>")), std::vector<std::string>{"t u"});
  EXPECT_EQ(shown(parse("<p><sc\"ript>shown</sc\"ript>")), std::vector<std::string>{"shown"});
  // The length is passed because of the zero byte inside the name. That byte keeps the name from
  // being "hidden", so the paragraph must show.
  EXPECT_EQ(shown(parse(std::string("<p hid\0den>t", 12))), std::vector<std::string>{"t"});
}

Limits withBlocks(std::size_t maxBlocks) {
  Limits limits;
  limits.maxBlocks = maxBlocks;
  return limits;
}

// What parse() gives with a block limit, worked out from a reading without one: its first
// blocks, cut when there were more.
Document readerWithin(const std::string& page, std::size_t maxBlocks) {
  // Only the block limit is lifted. The other limits keep their defaults, so the pages passed in
  // must be small enough not to reach them.
  Document all = parse(page, withBlocks(std::numeric_limits<std::size_t>::max()));
  if (all.blocks.size() > maxBlocks) {
    // Drops only the blocks beyond the limit. A document with exactly maxBlocks blocks is left
    // alone and does not count as truncated.
    all.blocks.resize(maxBlocks);
    all.truncated = true;
  }
  return all;
}

// A megabyte of "<p>x" is 262,144 paragraphs, of which the reader keeps 4,000; it takes
// the tree as it comes and stops the tree builder there.
TEST(HtmlTextTest, TheReaderStopsWhereItStopsKeepingBlocks) {
  std::string page;
  while (page.size() < Limits{}.maxInputBytes) page += "<p>x";
  const Document d = parse(page);
  EXPECT_EQ(d.blocks.size(), Limits{}.maxBlocks);
  EXPECT_TRUE(d.truncated);

  // What the reader keeps stays the same below the limit, whatever the top of the page.
  struct Top {
    const char* name;
    std::string markup;
  };
  const std::vector<Top> tops = {
      {"a whole head", "<!doctype html><html><head><meta charset=utf-8><title>T</title><link rel=icon href=i>"
                       "<style>p{}</style><script>s()</script></head><body>"},
      {"a head implied", "<meta charset=utf-8><title>T</title><script>s()</script>"},
      {"text first", "x<title>T</title>"},
      {"hidden parts that end", "<body><div hidden><p>no<div><p>no</div></div><select><option>o</select>"
                                "<span style='display: none'>no</span><noscript><p>no</noscript><img hidden>"},
      {"pictures and rules", "<img src=a.png><hr><p>x<img src=b.png>"},
  };
  // Numbered, so that a block lost, repeated or out of order near the limit makes the comparison
  // fail instead of matching a neighbour that looks the same.
  std::string paragraphs;
  for (int i = 0; i < 10000; ++i) paragraphs += "<p>p" + std::to_string(i);
  for (const auto& top : tops) {
    SCOPED_TRACE(top.name);
    const std::string shaped = top.markup + paragraphs;
    const Document within = parse(shaped, withBlocks(100));
    const Document expected = readerWithin(shaped, 100);
    EXPECT_EQ(within.blocks, expected.blocks);
    // Where a page here has a title, it stands in the top and ahead of the hundredth block, so
    // stopping early must not lose it.
    EXPECT_EQ(within.title, expected.title);
    EXPECT_TRUE(within.truncated);
  }
}

// The tree builder may stop only where the reader keeps nothing more: cut-up pages full of
// what hides content or moves elements read the same with the stop as without it.
TEST(HtmlTextTest, StoppingAtTheBlockLimitLosesNothingTheReaderKeeps) {
  // Pieces that open or close elements, hide content or make the tree builder move things, many of
  // them out of place when joined at random. Those that hide without ever being closed matter
  // most: they decide whether anything later in the page could still be shown.
  const std::string pieces[] = {
      "<p>", "</p>", "<div>", "</div>", "<div hidden>", "<span style='display:none'>", "<span>", "</span>",
      "<head>", "</head>", "<title>", "</title>", "<meta charset=utf-8>", "<html>", "</html>", "<body>", "</body>",
      "<body hidden>", "<script>s</script>", "<style>s</style>", "<select>", "</select>", "<table>", "</table>",
      "<tr>", "</tr>", "<td>", "</td>", "<td hidden>", "<tbody>", "<caption>", "<img src=i>", "<hr>", "<br>",
      "<li>", "<ul>", "</ul>", "<noscript>", "</noscript>", "<noframes>", "<frameset>", "<h1>", "</h1>", "<pre>",
      "<b>", "</b>", "<a href=x>", "</a>", "<embed>", "<textarea>", "</textarea>", "<section>", "</section>",
      "<p hidden/>", "<div/>", "<title/>", "<input hidden>", "<object>", "</object>", "<dl><dt>t<dd>d", "<form>",
      "<xmp>", "</xmp>", "<i style='DISPLAY: n&#111;ne'>", "</i>", "<hr hidden>", "<img style=display:none>",
      "x", "y z", " ", "\n", "&amp;", "&#32;", "&nbsp;", "<", "\x01",
  };
  // Mostly pieces that add a block or some text. They are drawn more often than the ones above,
  // since pages made of those alone would seldom fill the block limit.
  const std::string plain[] = {"<p>v", "<li>u", "<img src=j>", "w", "<hr>", "<div>", "</div>", "<h2>t", "<br>"};
  std::uint32_t seed = 4242;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int stopped = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string page;
    // Gives 10 to 69 pieces, which keeps a page far below the input and text limits, so that only
    // the block limit can account for a difference.
    const auto length = 10 + next() % 60;
    for (std::uint32_t k = 0; k < length; ++k) {
      page += next() % 4 == 0 ? pieces[next() % std::size(pieces)] : plain[next() % std::size(plain)];
    }
    // Runs from 0 to 7. Zero is a case of its own: nothing may be kept, and the document is
    // truncated only if the page had something to show.
    const std::size_t maxBlocks = next() % 8;
    const Document within = parse(page, withBlocks(maxBlocks));
    if (within.truncated) ++stopped;
    Document expected = readerWithin(page, maxBlocks);
    // Ends the test at the first difference and prints the page that caused it.
    ASSERT_EQ(within.blocks, expected.blocks) << page;
    // A reader that stops at its limit sees no title after it.
    if (within.title.empty() && expected.blocks.size() == maxBlocks && expected.truncated) expected.title.clear();
    ASSERT_EQ(within.title, expected.title) << page;
    ASSERT_EQ(within.truncated, expected.truncated) << page;
  }
  // Without this the test could pass while comparing pages that never got to the limit. More than
  // 400 of the 4,000 must have been cut.
  EXPECT_GT(stopped, 400) << "the pages seldom reach the stop";
}

// What elements hold as text stays text, as HTML's tokenizer reads it: their links and
// pictures are not the page's, and a '<' in them hides nothing after them. The '/' of a
// start tag closes only a void element (and svg's or MathML's), and <image> is <img>.
TEST(HtmlTextTest, ReadsThePageAsHtmlsTokenizerDoes) {
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> blocks;
    std::string title = "";
  };
  // Some rows turn on a single character. In the script holding "<!--<script>", the first
  // </script> closes only the inner one, so the picture is still script text; without the inner
  // <script>, the first </script> ends the script. "<!-->" and "<!--->" are complete, empty
  // comments, and "--!>" also ends one. The bogus comment "<?php" ends at the first '>', which is
  // the one inside the quoted picture, leaving "' ?>" as text. The doctype likewise ends at the
  // '>' within its quotes.
  const std::vector<Case> cases = {
      {"a text area holding a '<'", "<p>a<textarea>if a<b then</textarea>b<p>rest", {"ab", "rest"}},
      {"a text area's end tag only ends it", "<textarea><p>x</textareax></TEXTAREA >y", {"y"}},
      {"xmp holds its markup as text", "<xmp><a href=x>link</a><img src=p.png></xmp>after",
       {"<a href=x>link</a><img src=p.png>", "after"}},
      {"after plaintext all is text", "<p>a<plaintext><a href=x>b</a></plaintext><img src=i>",
       {"a", "<a href=x>b</a></plaintext><img src=i>"}},
      {"noembed and noframes show nothing", "<noembed><a href=x>l</a><img src=i></noembed>"
                                            "<noframes><p>n<img src=j></noframes><p>shown", {"shown"}},
      {"a title holds text", "<title>T <a href=x>l</a><img src=i></title><p>body", {"body"},
       "T <a href=x>l</a><img src=i>"},
      {"an iframe holds text", "<p>a<iframe><img src=i></iframe>b", {"ab"}},
      {"a style holds text", "<style>p::after{content:'<img src=i>'}</style><p>x", {"x"}},
      {"noscript holds text, as a browser that runs scripts reads it", "<noscript><!--</noscript><p>x-->",
       {"x-->"}},
      {"<script/> opens a script", "<script/>document.write('<img src=i>')</script><p>x", {"x"}},
      {"a script holding <!--<script> ends at the end of its escape",
       "<script><!--<script></script><img src=i>--></script><p>x", {"x"}},
      {"a script's escape that holds no <script> ends at </script>",
       "<script><!--</script><p>x-->", {"x-->"}},
      {"a link written <a …/> keeps its text", "<p><a href=\"x\"/>link</a> after", {"[link](x) after"}},
      {"<image> is a picture", "<p>a<image src=i.png>b", {"a", "IMG i.png", "b"}},
      {"embed holds nothing", "<p>a<embed src=e>b", {"ab"}},
      {"</br> is a line break", "<p>a</br>b", {"a\nb"}},
      {"<svg/> holds nothing", "<svg/><p>after", {"after"}},
      {"a tag the page never ends is no tag", "<p>a<img src=\"i", {"a"}},
      {"comments end where a browser ends them", "<!--><p>a<!--->b<!-- x --!>c<!-- <!-- -->d", {"abcd"}},
      {"a bogus comment ends at '>'", "<p>a<?php echo '<img src=i>' ?>b</x y>c<!x>d", {"a' ?>bcd"}},
      {"a doctype ends at '>'", "<!DOCTYPE html PUBLIC \"a>b\"><p>x", {"b\">", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = parse(c.page);
    EXPECT_EQ(shown(d), c.blocks);
    EXPECT_EQ(d.title, c.title);
  }
  // The slash does not close <b>, so the text after it is bold. This is read from the run's own
  // flag.
  const Document bold = parse("<p><b/>x");
  ASSERT_EQ(bold.blocks.size(), 1u);
  ASSERT_EQ(bold.blocks[0].runs.size(), 1u);
  EXPECT_TRUE(bold.blocks[0].runs[0].bold);
}

// Preformatted text keeps its white space, and a form feed or a carriage return (one
// only a reference can write: the tokenizer makes line ends line feeds) is white space
// there as elsewhere, a blank between the words it parts, never a glyph.
TEST(HtmlTextTest, AFormFeedInPreformattedTextIsWhiteSpace) {
  struct Case {
    const char* name;
    std::string page;
    std::string text;
  };
  // In the last row each form feed becomes one blank and nothing collapses: "a", blank, form feed,
  // line end, form feed, blank, "b" gives two blanks on either side of the line end.
  const std::vector<Case> cases = {
      {"pre", "<pre>a\fb</pre>", "a b"},
      {"listing", "<listing>a\fb</listing>", "a b"},
      {"xmp", "<xmp>a\fb</xmp>", "a b"},
      {"plaintext", "<plaintext>a\fb", "a b"},
      {"pre, written as a reference", "<pre>a&#12;b&#x0C;c</pre>", "a b c"},
      {"pre, a carriage return written as a reference", "<pre>a&#13;b</pre>", "a b"},
      {"pre, each kept with the blanks and line ends around it", "<pre>a \f\n\f b</pre>", "a  \n  b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = parse(c.page);
    ASSERT_EQ(d.blocks.size(), 1u);
    // All four elements have to give the same kind of block, since it is this kind that keeps the
    // white space.
    EXPECT_EQ(d.blocks[0].kind, BlockKind::Preformatted);
    EXPECT_EQ(d.blocks[0].text(), c.text);
  }
  // Elsewhere it collapses with the white space around it.
  EXPECT_EQ(shown(parse("<p>a \f b\fc</p>")), std::vector<std::string>{"a b c"});
}

// References are decoded by the standard's rules, once.
TEST(HtmlTextTest, DecodesCharacterReferencesAsTheStandardDoes) {
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> blocks;
  };
  // The row on values shows both sides of the rule. "&not=2", "&notx" and "&not1" stay as written
  // because of the character that follows, "&copy;" is decoded although '=' follows because it has
  // its ';', and "&not." and the final "&amp" are decoded because no such character follows. In
  // text the longest name wins: "&notin;" is one sign, while "&notit;" is the sign for "&not"
  // followed by "it;".
  const std::vector<Case> cases = {
      {"&#0; is U+FFFD and cuts nothing", "<p>a&#0;b <a href=\"x&#0;y\">l</a>", {"a\uFFFDb [l](x\uFFFDy)"}},
      {"&#128; is the euro sign of windows-1252", "<p>&#128;&#x9F;&#x81; <a href=\"?p=&#128;\">l</a>",
       {"\u20AC\u0178 [l](?p=\u20AC)"}},
      {"a bare &# stays as written", "<img src=\"a&#.png\"><p>&#x; &#;", {"IMG a&#.png", "&#x; &#;"}},
      {"past Unicode and surrogates are U+FFFD", "<p>&#x110000;&#xD800;&#55296;&#99999999999;&#x41;&#66",
       {"\uFFFD\uFFFD\uFFFD\uFFFDAB"}},
      {"a legacy name stands without ';' in text", "<p>a &not; b &not1 c &notin; d &notit; e &amp f &ampx",
       {"a \u00AC b \u00AC1 c \u2209 d \u00ACit; e & f &x"}},
      {"but not before '=' or a letter or digit in a value",
       "<a href=\"?a=1&not=2&copy;=3&notx&not1&not.&amp\">l</a>", {"[l](?a=1&not=2\u00A9=3&notx&not1\u00AC.&)"}},
      {"a name of two characters", "<p>&NotEqualTilde;&fjlig;", {"\u2242\u0338fj"}},
      {"names are matched case by case", "<p>&AMP; &Amp; &COPY &Copy;", {"& &Amp; \u00A9 &Copy;"}},
      {"what references stand for is text", "<p>&amp;lt; &lt;b&gt;x&lt;/b&gt;", {"&lt; <b>x</b>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(parse(c.page)), c.blocks);
  }
  // The alt text follows the rule for values: "&notin" lacks its ';' and has a letter after "not",
  // so it stays whole, while the "&not" at the end is decoded.
  const Document image = parse("<img src=x alt=\"&lt;&#0;&gt;&notin &not\">");
  ASSERT_EQ(image.blocks.size(), 1u);
  EXPECT_EQ(image.blocks[0].alt, "<\uFFFD>&notin \u00AC");
}

TEST(HtmlTextTest, ResolvesLinksAgainstThePageAddress) {
  struct Link {
    std::string base, href, expected;
  };
  // Steps above the root stop there, so "../../../x" from /a/ gives /x. "#top" replaces only the
  // fragment and keeps the query, whereas "?r=2" replaces the query and keeps the path. An address
  // with a scheme of its own comes back as written, capitals included. A base that is empty or
  // about:blank gives nothing to resolve against, and the result is empty.
  const std::vector<Link> cases = {
      {"http://h/a/b.html", "c.html", "http://h/a/c.html"},
      {"http://h/a/b.html", "../c.html", "http://h/c.html"},
      {"http://h/a/b.html", "../../../x", "http://h/x"},
      {"http://h/a/b.html", "/x/./y/../z", "http://h/x/z"},
      {"http://h/a/b.html", "./", "http://h/a/"},
      {"http://h/a/b/c.html", "..", "http://h/a/"},
      {"http://h/a/b.html", "x//y", "http://h/a/x//y"},
      {"http://h/a/b.html?q=1#f", "#top", "http://h/a/b.html?q=1#top"},
      {"http://h/a/b.html?q=1", "?r=2", "http://h/a/b.html?r=2"},
      {"http://h/a/b.html?q=1", "", "http://h/a/b.html?q=1"},
      {"https://h/a/", "//cdn/x.png", "https://cdn/x.png"},
      {"http://h:8080", "x", "http://h:8080/x"},
      {"http://h/a/b", "  c  ", "http://h/a/c"},
      {"http://h/a/b", "mailto:a@b", "mailto:a@b"},
      {"http://h/a/b", "HTTPS://o/p", "HTTPS://o/p"},
      {"file:///dir/page.html", "img/a.png", "file:///dir/img/a.png"},
      {"", "x.html", ""},
      {"about:blank", "x.html", ""},
  };
  for (const auto& c : cases) {
    // These rows have no name, so the two addresses identify the one that failed.
    SCOPED_TRACE(c.base + " + " + c.href);
    EXPECT_EQ(resolveURL(c.base, c.href), c.expected);
  }
}

}  // namespace
}  // namespace platform::html
