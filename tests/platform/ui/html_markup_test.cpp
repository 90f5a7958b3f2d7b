#include "platform/ui/html_markup.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/html_text.h"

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
       "<p xml:lang=\"en\" data-a.b_c=\"1\" HIDDEN>t</P>"},
      {"a '/' ends a name", "<p/hidden/>t<br/>", "<p hidden/>t<br/>"},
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

// A NUL is written as U+FFFD, three bytes: the limit counts what is written.
TEST(HtmlMarkupTest, ReplacedNulsStayWithinTheByteLimit) {
  for (const std::string& page : {std::string(1u << 20, '\0'), "<p>" + std::string(1u << 19, '\0') + "a</p>"}) {
    const Markup markup = boundMarkup(page, 1u << 20, 64);
    EXPECT_LE(markup.text.size(), 1u << 20);
    EXPECT_GT(markup.text.size(), (1u << 20) - 3);
    EXPECT_TRUE(markup.truncated);
    EXPECT_EQ(g_utf8_validate(markup.text.data(), static_cast<gssize>(markup.text.size()), nullptr), TRUE);
  }
  const Markup fits = boundMarkup(std::string(10, '\0'), 30, 64);
  EXPECT_EQ(fits.text.size(), 30u);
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
            "a&b c&amp;中 d&amp;e中 &#20013;&amp; <p title=\"&amp;中\">");

  // Text that joins across a tag or comment not written makes no reference the page did not
  // write; a tag written ends one as it stands.
  EXPECT_EQ(rewritten("&<i\"x>amp; &#<!-- -->20013; &p<i\"x>中 &#20013<b>x &amp"),
            "&amp;amp; &amp;#20013; &amp;p中 &#20013<b>x &amp");
  EXPECT_EQ(shown(parse("<p>&<i\"x>amp; &#<!-- -->20013; &#20013<b>x")),
            std::vector<std::string>{"&amp; &#20013; 中x"});
}

// The elements libxml2 builds of markup as parse() hands it over.
std::size_t elementsLibxmlBuilds(const std::string& markup) {
  htmlDocPtr doc = htmlReadMemory(markup.data(), static_cast<int>(markup.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                      HTML_PARSE_IGNORE_ENC);
  std::size_t elements = 0;
  std::vector<xmlNode*> pending;
  if (doc) pending.push_back(doc->children);
  while (!pending.empty()) {
    xmlNode* n = pending.back();
    pending.pop_back();
    for (; n; n = n->next) {
      if (n->type == XML_ELEMENT_NODE) ++elements;
      if (n->children) pending.push_back(n->children);
    }
  }
  xmlFreeDoc(doc);
  return elements;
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

// A megabyte of "<p>x" is 262,144 paragraphs, of which the reader keeps 4,000: libxml2 no
// longer builds the others.
TEST(HtmlMarkupTest, TheMarkupEndsWhereTheReaderStopsKeepingBlocks) {
  std::string page;
  while (page.size() < Limits{}.maxInputBytes) page += "<p>x";
  const Limits limits;
  const Markup markup = boundMarkup(page, limits.maxInputBytes, limits.maxAttributes, limits.maxBlocks);
  EXPECT_TRUE(markup.truncated);
  EXPECT_LE(elementsLibxmlBuilds(markup.text), limits.maxBlocks + 8);
  EXPECT_EQ(elementsLibxmlBuilds(boundMarkup(page, limits.maxInputBytes, limits.maxAttributes).text), 262146u);
  const Document d = parse(page);
  EXPECT_EQ(d.blocks.size(), limits.maxBlocks);
  EXPECT_TRUE(d.truncated);

  // The tops pages have are followed, and what the reader keeps stays the same.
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
    const Markup cut = boundMarkup(shaped, 1u << 20, 64, 100);
    EXPECT_TRUE(cut.truncated);
    EXPECT_LE(elementsLibxmlBuilds(cut.text), 130u);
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
    if (boundMarkup(page, 1u << 20, 64, maxBlocks).truncated) ++stopped;
    const Document within = parse(page, withBlocks(maxBlocks));
    Document expected = readerWithin(page, maxBlocks);
    ASSERT_EQ(within.blocks, expected.blocks) << page;
    // A reader that stops at its limit sees no title after it.
    if (within.title.empty() && expected.blocks.size() == maxBlocks && expected.truncated) expected.title.clear();
    ASSERT_EQ(within.title, expected.title) << page;
    ASSERT_EQ(within.truncated, expected.truncated) << page;
  }
  EXPECT_GT(stopped, 400) << "the pages seldom reach the stop";
}

}  // namespace
}  // namespace platform::html
