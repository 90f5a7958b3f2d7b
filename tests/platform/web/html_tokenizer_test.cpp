#include "platform/web/html_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::html {
namespace {

// The tokens of a page, one a string: "<p a=1 b=>" and "<br/>" for start tags (svg's and
// MathML's marked "svg:"), "</p>" for end tags, "T:" text, "C:" comments, "D:" doctypes.
std::vector<std::string> tokensOf(std::string_view page, std::size_t maxAttributes = 64) {
  Tokenizer tokenizer(page, maxAttributes);
  std::vector<std::string> out;
  for (;;) {
    const Token& t = tokenizer.next();
    switch (t.kind) {
      case Token::Kind::End: return out;
      case Token::Kind::StartTag: {
        std::string tag = "<" + std::string(t.foreign ? "svg:" : "") + t.name;
        for (const auto& a : t.attributes) tag += " " + a.name + "=" + a.value;
        out.push_back(tag + (t.selfClosing ? "/>" : ">"));
        break;
      }
      case Token::Kind::EndTag: out.push_back("</" + t.name + ">"); break;
      case Token::Kind::Text: out.push_back("T:" + t.text); break;
      case Token::Kind::Comment: out.push_back("C:" + t.text); break;
      case Token::Kind::Doctype: out.push_back("D:" + t.name); break;
    }
  }
}

struct TokenCase {
  const char* name;
  std::string page;
  std::vector<std::string> tokens;
};

void expectTokens(const std::vector<TokenCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokensOf(c.page), c.tokens) << c.page;
  }
}

TEST(HtmlTokenizerTest, ReadsTextTagsAndAttributes) {
  expectTokens({
      {"text runs whole, line ends made line feeds", std::string("a\r\nb\rc\0d", 8), {std::string("T:a\nb\nc\0d", 9)}},
      {"a '<' that opens nothing is text", "a<3 < b<", {"T:a<3 < b<"}},
      {"'</' at the end is text, '</>' nothing", "a</>b</", {"T:ab</"}},
      {"'</' before no letter opens a bogus comment", "a</ x>b", {"T:a", "C: x", "T:b"}},
      {"'<?' opens a bogus comment", "<?xml a?>", {"C:?xml a?"}},
      {"names lowercased, NUL replaced", std::string("<DiV\0>", 6), {"<div\uFFFD>"}},
      {"a tag the page never ends is no tag", "a<p b=\"c", {"T:a"}},
      {"attributes in every form", "<p a=1 B=2 c d='e' f=\"g\"h>",
       {"<p a=1 b=2 c= d=e f=g h=>"}},
      {"the first of a repeated attribute counts", "<p a=1 A=2 a>", {"<p a=1>"}},
      {"a name may start with '=' and hold quotes and '<'", "<p =a \"b'<c=d>", {"<p =a= \"b'<c=d>"}},
      {"an unquoted value holds quotes, '=' and '<'", "<p a=b\"c'd=e<f`>", {"<p a=b\"c'd=e<f`>"}},
      {"a value's NUL is U+FFFD", std::string("<p a=\"\0\">", 9), {"<p a=\uFFFD>"}},
      {"'/>' closes, a '/' elsewhere is nothing", "<br/><b/ ><p/a>", {"<br/>", "<b>", "<p a=>"}},
      {"end tags drop attributes and '/'", "</p a=b/>", {"</p>"}},
      {"a value with no quote before '>'", "<p a=>", {"<p a=>"}},
  });
}

TEST(HtmlTokenizerTest, ReadsCommentsAndDoctypesAsTheStandardEndsThem) {
  expectTokens({
      {"empty comments", "<!----><!--><!--->x", {"C:", "C:", "C:", "T:x"}},
      {"'--!>' ends one", "<!--a--!>x", {"C:a", "T:x"}},
      {"dashes inside", "<!--a--b---c-->", {"C:a--b---c"}},
      {"'--!' not before '>'", "<!--a--!b-->", {"C:a--!b"}},
      {"a comment opened inside one", "<!--<!--a-->", {"C:<!--a"}},
      {"a comment to the end of the page", "<!--a-", {"C:a"}},
      {"'<!' before no dash is bogus", "<!x>y<!-x>", {"C:x", "T:y", "C:-x"}},
      {"CDATA outside svg and MathML is bogus", "<![CDATA[a]]>", {"C:[CDATA[a]]"}},
      {"a doctype ends at '>'", "<!DOCTYPE HTML PUBLIC \"a>b\">", {"D:html", "T:b\">"}},
      {"a doctype at the end of the page", "<!doctype", {"D:"}},
  });
}

TEST(HtmlTokenizerTest, ReadsTheContentOfSomeElementsAsText) {
  expectTokens({
      {"a title: text with references", "<title>a&amp;<b></title >c",
       {"<title>", "T:a&<b>", "</title>", "T:c"}},
      {"a text area: only its own end tag ends it", "<textarea></textareax></textarea a=b>",
       {"<textarea>", "T:</textareax>", "</textarea>"}},
      {"a title to the end of the page", "<title>a</tit", {"<title>", "T:a</tit"}},
      {"a style: text without references", "<style>a&amp;<b></STYLE>", {"<style>", "T:a&amp;<b>", "</style>"}},
      {"xmp, iframe, noembed, noframes, noscript: the same",
       "<xmp><a></xmp><iframe><a></iframe><noembed><a></noembed><noframes><a></noframes><noscript><a></noscript>",
       {"<xmp>", "T:<a>", "</xmp>", "<iframe>", "T:<a>", "</iframe>", "<noembed>", "T:<a>", "</noembed>",
        "<noframes>", "T:<a>", "</noframes>", "<noscript>", "T:<a>", "</noscript>"}},
      {"text contents have U+FFFD for NUL", std::string("<style>\0</style>", 16), {"<style>", "T:\uFFFD", "</style>"}},
      {"<script/> opens a script", "<script/>a</script>", {"<script/>", "T:a", "</script>"}},
      {"a script's escape ends at </script>", "<script>a<!--b</script>c", {"<script>", "T:a<!--b", "</script>", "T:c"}},
      {"a <script> inside the escape holds its </script>",
       "<script><!--<script>x</script>y--></script>", {"<script>", "T:<!--<script>x</script>y-->", "</script>"}},
      {"the escape's own </script> after the inner one",
       "<script><!--<script>x</script>y</script>z", {"<script>", "T:<!--<script>x</script>y", "</script>", "T:z"}},
      {"'-->' ends the escape", "<script><!--a--><!--<script></script>", {"<script>", "T:<!--a--><!--<script></script>"}},
      {"after plaintext everything is text", "<plaintext>a</plaintext><b>", {"<plaintext>", "T:a</plaintext><b>"}},
  });
}

TEST(HtmlTokenizerTest, ReadsSvgAndMathMlContentAsTheirOwn) {
  expectTokens({
      {"CDATA inside svg is text", "<svg><![CDATA[a<b]]></svg><![CDATA[c]]>",
       {"<svg:svg>", "T:a<b", "</svg>", "C:[CDATA[c]]"}},
      {"their elements close with '/>'", "<math><mi/></math><svg/><b/>",
       {"<svg:math>", "<svg:mi/>", "</math>", "<svg:svg/>", "<b/>"}},
      {"a style inside svg holds markup", "<svg><style><a></style></svg>",
       {"<svg:svg>", "<svg:style>", "<svg:a>", "</style>", "</svg>"}},
      {"an HTML element leaves svg", "<svg><p><style><a></style>", {"<svg:svg>", "<p>", "<style>", "T:<a>", "</style>"}},
  });
}

TEST(HtmlTokenizerTest, DecodesCharacterReferences) {
  expectTokens({
      {"named, legacy and numeric", "&amp;&lt &notin;&notit;&#65;&#x42&#X43;", {"T:&< \u2209\u00ACit;ABC"}},
      {"numbers that name no character", "&#0;&#xD800;&#x110000;&#99999999999;", {"T:\uFFFD\uFFFD\uFFFD\uFFFD"}},
      {"windows-1252's characters for C1 numbers", "&#x80;&#x9F;&#x81;", {"T:\u20AC\u0178\u0081"}},
      {"no digits: as written", "&#;&#x;&#xg&#", {"T:&#;&#x;&#xg&#"}},
      {"no name: as written", "&;&bogus;& &", {"T:&;&bogus;& &"}},
      {"in a value, legacy names before '=' or a letter stay",
       "<a b=\"&not=&notx&not1&not;&not.\" c=&amp=>", {"<a b=&not=&notx&not1\u00AC\u00AC. c=&amp=>"}},
      {"the longest name", "&CounterClockwiseContourIntegral;", {"T:\u2233"}},
  });
}

// Past the limit, attributes are read and dropped: only the first distinct ones stay.
TEST(HtmlTokenizerTest, KeepsTheFirstDistinctAttributesUpToItsLimit) {
  Tokenizer tokenizer("<p a=1 A=2 b=3 c=4 d=5>x", 2);
  const Token& tag = tokenizer.next();
  ASSERT_EQ(tag.kind, Token::Kind::StartTag);
  ASSERT_EQ(tag.attributes.size(), 2u);
  EXPECT_EQ(tag.attributes[0].name, "a");
  EXPECT_EQ(tag.attributes[0].value, "1");
  EXPECT_EQ(tag.attributes[1].name, "b");
  EXPECT_EQ(tag.attributesDropped, 3u);
  EXPECT_EQ(tokenizer.next().text, "x");
  EXPECT_EQ(tokenizer.next().kind, Token::Kind::End);
  EXPECT_EQ(tokenizer.next().kind, Token::Kind::End);
}

}  // namespace
}  // namespace platform::html
