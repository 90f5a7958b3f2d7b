#include "platform/ui/html_markup.h"

#include <glib.h>
#include <gtest/gtest.h>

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

// A byte-order mark first, then the charset a <meta> names (as a browser takes its label:
// one naming UTF-16 means UTF-8, and UTF-32 is no charset of a page), then a guess: text
// that is mostly UTF-8 is UTF-8, a U+FFFD for each bad sequence.
TEST(HtmlMarkupTest, ReadsTheCharsetAsABrowserDoes) {
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> blocks;
  };
  const std::vector<Case> cases = {
      {"a <meta> naming UTF-16 means UTF-8", "<meta charset=utf-16><p>中文\xff</p>", {"中文\uFFFD"}},
      {"so does one naming UCS-2", "<meta charset=\"ucs-2\"><p>caf\xc3\xa9 \xff</p>", {"café \uFFFD"}},
      {"UTF-32 is no page charset", "<meta charset=utf-32><p>中文的页面\xff</p>", {"中文的页面\uFFFD"}},
      {"x-user-defined means windows-1252", "<meta charset=x-user-defined><p>\x80 caf\xe9</p>", {"€ café"}},
      {"a <meta> naming UTF-8", "<meta charset=UTF-8><p>caf\xe9</p>", {"caf\uFFFD"}},
      {"a UTF-8 page with one stray byte", "<p>这是一个中文的页面\xff。</p>", {"这是一个中文的页面\uFFFD。"}},
      {"a byte-order mark over a <meta>", "\xef\xbb\xbf<meta charset=gbk><p>中\xff</p>", {"中\uFFFD"}},
      {"one U+FFFD for each longest bad sequence",
       "<meta charset=utf-8><p>a\xe4\xb8" "b\xed\xa0\x80" "c\xf0\x9f\x98" "d\xc0\xaf" "e\xf4\x90\x80\x80</p>",
       {"a\uFFFDb\uFFFD\uFFFD\uFFFDc\uFFFDd\uFFFD\uFFFDe\uFFFD\uFFFD\uFFFD\uFFFD"}},
      {"a page without a charset and few UTF-8 characters is windows-1252", "<p>caf\xe9 \x93q\x94</p>",
       {"café \u201cq\u201d"}},
      {"a <meta> inside a comment names nothing", "<!-- <meta charset=gbk> --><p>\xd6\xd0</p>", {"\u00d6\u00d0"}},
      {"a charset a browser does not know is passed over", "<meta charset=no-such><meta charset=gbk><p>\xd6\xd0</p>",
       {"中"}},
      {"charsets a browser never decodes show one U+FFFD", "<meta charset=iso-2022-kr><p>\x1b$)C\x0e\x21\x21\xff</p>",
       {"\uFFFD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = parse(c.page);
    EXPECT_EQ(shown(d), c.blocks);
  }
}

}  // namespace
}  // namespace platform::html
