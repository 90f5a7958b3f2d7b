#include "platform/web/html_markup.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/web/html_text.h"

namespace platform::html {
namespace {

// The blocks' texts, pictures as "IMG <src>" and links as "[text](href)".
std::vector<std::string> shown(const Document& d) {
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

std::string rewritten(const std::string& page) { return boundMarkup(page, 1u << 20, 64).text; }

// A name runs as the HTML tokenizer reads it: a tag's to a blank, '/' or '>', an
// attribute's also to '=' (a first '=' is part of it). A name libxml2 cannot read whole is
// dropped with its tag or attribute, never mended into a name the page did not write.
TEST(HtmlMarkupTest, NamesAreReadWholeAndNeverMendedIntoOthers) {
  struct Case {
    const char* name;
    std::string page;
    std::string markup;
  };
  const std::vector<Case> cases = {
      {"a quote inside a tag name", "<i\"mg src=a.png>x", "x"},
      {"a '<' inside a tag name", "<im<g src=a.png>x", "x"},
      {"a letter that is not ASCII inside a tag name", "<im\xc3\xa9g src=a.png>x", "x"},
      {"a NUL inside a tag name", std::string("<im\0g src=a.png>x", 17), "x"},
      {"a quote inside a script's name", "<sc\"ript>shown</sc\"ript> too", "shown too"},
      {"a quote inside an attribute name", "<a hr\"ef=x>t</a>", "<a>t</a>"},
      {"an apostrophe inside an attribute name", "<a h're'f=x>t</a>", "<a>t</a>"},
      {"a '<' inside an attribute name", "<a h<ref=x>t</a>", "<a>t</a>"},
      {"an attribute name that starts with '='", "<a =href=x title=y>t</a>", "<a title=\"y\">t</a>"},
      {"a NUL inside an attribute name", std::string("<p hid\0den>t", 12), "<p>t"},
      {"a name longer than libxml2 reads whole", "<p hidden" + std::string(60, 'x') + ">t", "<p>t"},
      {"a tag name longer than libxml2 reads whole", "<p" + std::string(70, 'x') + ">t", "t"},
      {"names of libxml2's own characters stay", "<p xml:lang=en data-a.b_c=1 HIDDEN>t</P>",
       "<p xml:lang=\"en\" data-a.b_c=\"1\" hidden=\"\">t</p>"},
      {"a '/' ends a name", "<p/hidden/>t<br/>", "<p hidden=\"\">t<br/>"},
      {"a quoted value right after another", "<p a=\"1\"b='2'>t", "<p a=\"1\" b=\"2\">t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritten(c.page), c.markup);
  }

  // What the reader then shows: no picture, link or hiding that the page did not ask for.
  EXPECT_EQ(shown(parse("<i\"mg src=a.png><p>x")), std::vector<std::string>{"x"});
  EXPECT_EQ(shown(parse("<p><a hr\"ef=x>t</a> <a =href=y>u</a>")), std::vector<std::string>{"t u"});
  EXPECT_EQ(shown(parse("<p><sc\"ript>shown</sc\"ript>")), std::vector<std::string>{"shown"});
}

// NUL in text is dropped, as the tree builder drops it; in a text content it is U+FFFD,
// three bytes, and the limit counts what is written.
TEST(HtmlMarkupTest, ReplacedNulsStayWithinTheByteLimit) {
  EXPECT_EQ(rewritten(std::string(1u << 20, '\0')), "");
  EXPECT_EQ(rewritten(std::string("<p>a\0b", 7)), "<p>ab");
  for (const std::string& page : {"<xmp>" + std::string(1u << 20, '\0'), "<title>" + std::string(1u << 19, '\0')}) {
    const Markup markup = boundMarkup(page, 1u << 20, 64);
    EXPECT_LE(markup.text.size(), 1u << 20);
    EXPECT_GT(markup.text.size(), (1u << 20) - 3);
    EXPECT_TRUE(markup.truncated);
    EXPECT_EQ(g_utf8_validate(markup.text.data(), static_cast<gssize>(markup.text.size()), nullptr), TRUE);
  }
  const Markup fits = boundMarkup("<xmp>" + std::string(10, '\0'), 35, 64);
  EXPECT_EQ(fits.text.size(), 35u);
  EXPECT_FALSE(fits.truncated);
}

// libxml2 reads a name past ASCII after an '&' in a way that loses the text it read when
// its input buffer moves meanwhile: such a paragraph kept its text or lost most of it by
// what came after it in the page.
TEST(HtmlMarkupTest, TextAfterAnAmpersandStaysWhateverFollowsIt) {
  std::string word;
  for (int i = 0; i < 150; ++i) word += "开";
  for (const std::size_t padding : {0u, 10u, 5000u}) {
    SCOPED_TRACE(padding);
    const std::string after(padding, ' ');
    EXPECT_EQ(shown(parse("<p>研究&" + word + "</p>" + after)), std::vector<std::string>{"研究&" + word});
    const Document d = parse("<img alt=\"&" + word + "\">" + after);
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(d.blocks[0].alt, "&" + word);
  }
  EXPECT_EQ(rewritten("a&b c&中 d&e中 &#20013;&amp; <p title='&中'>"),
            "a&amp;b c&amp;中 d&amp;e中 中&amp; <p title=\"&amp;中\">");

  // Text that joins across a tag or comment not written makes no reference the page did not
  // write; a tag written ends one as it stands.
  EXPECT_EQ(rewritten("&<i\"x>amp; &#<!-- -->20013; &p<i\"x>中 &#20013<b>x &amp"),
            "&amp;amp; &amp;#20013; &amp;p中 中<b>x &amp;");
  EXPECT_EQ(shown(parse("<p>&<i\"x>amp; &#<!-- -->20013; &#20013<b>x")),
            std::vector<std::string>{"&amp; &#20013; 中x"});
}

Limits withBlocks(std::size_t maxBlocks) {
  Limits limits;
  limits.maxBlocks = maxBlocks;
  return limits;
}

// What parse() gives with a block limit, worked out from a reading without one: its first
// blocks, cut when there were more.
Document readerWithin(const std::string& page, std::size_t maxBlocks) {
  Document all = parse(page, withBlocks(std::numeric_limits<std::size_t>::max()));
  if (all.blocks.size() > maxBlocks) {
    all.blocks.resize(maxBlocks);
    all.truncated = true;
  }
  return all;
}

// A megabyte of "<p>x" is 262,144 paragraphs, of which the reader keeps 4,000; it takes
// libxml2's elements as they come and stops it there.
TEST(HtmlMarkupTest, TheReaderStopsWhereItStopsKeepingBlocks) {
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
      {"a head libxml2 implies", "<meta charset=utf-8><title>T</title><script>s()</script>"},
      {"text first", "x<title>T</title>"},
      {"hidden parts that end", "<body><div hidden><p>no<div><p>no</div></div><select><option>o</select>"
                                "<span style='display: none'><p>no</span><noscript><p>no</noscript><img hidden>"},
      {"pictures and rules", "<img src=a.png><hr><p>x<img src=b.png>"},
  };
  std::string paragraphs;
  for (int i = 0; i < 10000; ++i) paragraphs += "<p>p" + std::to_string(i);
  for (const auto& top : tops) {
    SCOPED_TRACE(top.name);
    const std::string shaped = top.markup + paragraphs;
    const Document within = parse(shaped, withBlocks(100));
    const Document expected = readerWithin(shaped, 100);
    EXPECT_EQ(within.blocks, expected.blocks);
    EXPECT_EQ(within.title, expected.title);
    EXPECT_TRUE(within.truncated);
  }
}

// The markup may stop only where the reader keeps nothing more: cut-up pages full of what
// hides content or moves libxml2's elements read the same with the stop as without it.
TEST(HtmlMarkupTest, StoppingAtTheBlockLimitLosesNothingTheReaderKeeps) {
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
  const std::string plain[] = {"<p>v", "<li>u", "<img src=j>", "w", "<hr>", "<div>", "</div>", "<h2>t", "<br>"};
  std::uint32_t seed = 4242;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int stopped = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string page;
    const auto length = 10 + next() % 60;
    for (std::uint32_t k = 0; k < length; ++k) {
      page += next() % 4 == 0 ? pieces[next() % std::size(pieces)] : plain[next() % std::size(plain)];
    }
    const std::size_t maxBlocks = next() % 8;
    const Document within = parse(page, withBlocks(maxBlocks));
    if (within.truncated) ++stopped;
    Document expected = readerWithin(page, maxBlocks);
    ASSERT_EQ(within.blocks, expected.blocks) << page;
    // A reader that stops at its limit sees no title after it.
    if (within.title.empty() && expected.blocks.size() == maxBlocks && expected.truncated) expected.title.clear();
    ASSERT_EQ(within.title, expected.title) << page;
    ASSERT_EQ(within.truncated, expected.truncated) << page;
  }
  EXPECT_GT(stopped, 400) << "the pages seldom reach the stop";
}

// What elements hold as text stays text, as HTML's tokenizer reads it: their links and
// pictures are not the page's, and a '<' in them hides nothing after them. The '/' of a
// start tag closes only a void element (and svg's or MathML's), and <image> is <img>.
TEST(HtmlMarkupTest, ReadsThePageAsHtmlsTokenizerDoes) {
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> blocks;
    std::string title = "";
  };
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
  const Document bold = parse("<p><b/>x");
  ASSERT_EQ(bold.blocks.size(), 1u);
  ASSERT_EQ(bold.blocks[0].runs.size(), 1u);
  EXPECT_TRUE(bold.blocks[0].runs[0].bold);
}

// References are decoded by the standard's rules before libxml2 reads the markup, which
// then decodes nothing further.
TEST(HtmlMarkupTest, DecodesCharacterReferencesAsTheStandardDoes) {
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> blocks;
  };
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
  const Document image = parse("<img src=x alt=\"&lt;&#0;&gt;&notin &not\">");
  ASSERT_EQ(image.blocks.size(), 1u);
  EXPECT_EQ(image.blocks[0].alt, "<\uFFFD>&notin \u00AC");
}

}  // namespace
}  // namespace platform::html
