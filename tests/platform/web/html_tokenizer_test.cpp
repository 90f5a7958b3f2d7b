/*
 * Checks how a page is split into tokens by writing the tokens as short strings and comparing
 * lists of them. Tables passed to expectTokens run through the tree builder, because how an
 * element's content is read depends on where the element stands in the tree; an observer collects
 * the tokens and the tree itself is thrown away. The remaining tests drive a Tokenizer by hand:
 * next() hands out one token at a time, and what the caller sets between two calls decides how the
 * characters after that point are read.
 */
#include "platform/web/html_tokenizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/web/html_tree.h"

namespace platform::html {
namespace {

// A token as a string: "<p a=1 b=>" and "<br/>" for start tags, "</p>" for end tags, "T:"
// text, "C:" comments, "D:" doctypes.
std::string written(const Token& t) {
  switch (t.kind) {
    case Token::Kind::StartTag: {
      std::string tag = "<" + t.name;
      // Values are written without quotes, so an attribute with no value and one with an empty
      // value look alike: a bare c comes out as "c=".
      for (const auto& a : t.attributes) tag += " " + a.name + "=" + a.value;
      return tag + (t.selfClosing ? "/>" : ">");
    }
    case Token::Kind::EndTag: return "</" + t.name + ">";
    case Token::Kind::Text: return "T:" + t.text;
    case Token::Kind::Comment: return "C:" + t.text;
    case Token::Kind::Doctype: return "D:" + t.name;
    case Token::Kind::End: break;
  }
  return {};
}

// The tokens of a page as the tree builder takes them (it tells the tokenizer how to read
// each element's content), text runs joined.
std::vector<std::string> tokensOf(std::string_view page) {
  // The builder needs a sink, but only the observed tokens matter here, so this one drops the
  // tree. It is declared before the builder, which therefore never outlives it.
  struct Nothing : TreeSink {
    void startElement(const Element&) override {}
    void endElement(const Element&) override {}
    void text(std::string_view) override {}
  } sink;
  TreeBuilder builder(page, Limits{}, sink);
  std::vector<std::string> out;
  // The observer has to be in place before run(), which reads the whole page in one call.
  builder.observeTokens([&](const Token& t) {
    if (t.kind == Token::Kind::End) return;
    // rfind with position 0 is a prefix test. Tags begin with '<', comments with "C:" and doctypes
    // with "D:", so only an earlier text entry can match. Text "a" followed directly by text "b"
    // gives the single entry "T:ab", which keeps the tables independent of where the tokenizer
    // splits a run.
    if (t.kind == Token::Kind::Text && !out.empty() && out.back().rfind("T:", 0) == 0) {
      out.back() += t.text;
      return;
    }
    out.push_back(written(t));
  });
  builder.run();
  return out;
}

struct TokenCase {
  const char* name;
  // A page holding a NUL must be built with an explicit length, as a plain literal would end at
  // the NUL. The count covers the NUL but not the literal's own terminator: a, CR, LF, b, CR, c,
  // NUL, d makes 8.
  std::string page;
  std::vector<std::string> tokens;
};

void expectTokens(const std::vector<TokenCase>& cases) {
  for (const auto& c : cases) {
    // Names the case in a failure's message, since all the cases of a table share the one EXPECT
    // line below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokensOf(c.page), c.tokens) << c.page;
  }
}

TEST(HtmlTokenizerTest, ReadsTextTagsAndAttributes) {
  // A NUL stays as it is in ordinary text but becomes U+FFFD in names and values. Names are
  // lowercased before they are compared, so in the repeated attribute case both A=2 and the bare a
  // count as repeats of a=1 and are dropped. A slash not directly before '>' only separates, which
  // is why "p/a" yields a p with an empty attribute a.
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
  // Two dashes end a comment only when '>' or "!>" comes next, so the dashes in "a--b---c" are
  // content. At the end of the page a comment is still handed out, less the dash that might have
  // begun its end: "a-" gives "a". A doctype ends at the first '>' even inside quotes, which
  // leaves the rest of its identifier as text.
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
  // Inside a script, a comment opening followed by a script start tag makes the next script end
  // tag plain text; the one after it closes the element. In the case where '-->' ends the first
  // escape, a second escape opens another inner script, so the lone end tag belongs to that one
  // and the page ends with the script still open.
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
  // What counts is the innermost open element. In the foreignObject case the style is HTML's and
  // its content is text, but once it closes, foreignObject, an svg element, is innermost again and
  // CDATA is read as text. A start tag the tree ignores does not switch the reading of what
  // follows, so the select's and the frameset's cases see a tag inside.
  expectTokens({
      {"CDATA inside svg is text", "<svg><![CDATA[a<b]]></svg><![CDATA[c]]>",
       {"<svg>", "T:a<b", "</svg>", "C:[CDATA[c]]"}},
      {"their elements close with '/>'", "<math><mi/></math><svg/><b/>", {"<math>", "<mi/>", "</math>", "<svg/>", "<b/>"}},
      {"a style inside svg holds markup", "<svg><style><a></style></svg>",
       {"<svg>", "<style>", "<a>", "</style>", "</svg>"}},
      {"an HTML element leaves svg", "<svg><p><style><a></style>", {"<svg>", "<p>", "<style>", "T:<a>", "</style>"}},
      {"HTML inside foreignObject is HTML's", "<svg><foreignObject><style><a></style><![CDATA[x]]>",
       {"<svg>", "<foreignobject>", "<style>", "T:<a>", "</style>", "T:x"}},
      {"a <style> a select ignores reads no text", "<select><style><a></style></select>",
       {"<select>", "<style>", "<a>", "</style>", "</select>"}},
      {"a <title> in a frameset is ignored and holds markup", "<frameset><title><a></title>",
       {"<frameset>", "<title>", "<a>", "</title>"}},
  });
}

// The tree builder tells the tokenizer what the next characters are; the tokenizer reads
// them so from then on.
TEST(HtmlTokenizerTest, ReadsWhatFollowsAStartTagAsItIsTold) {
  struct Case {
    const char* name;
    TextState state;
    std::vector<std::string> tokens;
  };
  // One page holds a reference, a start tag, an end tag of another name, the element's own end tag
  // and a comment, so each state gives a different list or differs in what it decodes. The end tag
  // of y stays text in the text states because only x's own ends them.
  const std::string page = "<x>a&amp;<b></y></x><!--c-->";
  const std::vector<Case> cases = {
      {"markup", TextState::Data, {"<x>", "T:a&", "<b>", "</y>", "</x>", "C:c"}},
      {"text with references", TextState::Rcdata, {"<x>", "T:a&<b></y>", "</x>", "C:c"}},
      {"text without", TextState::Rawtext, {"<x>", "T:a&amp;<b></y>", "</x>", "C:c"}},
      {"a script's text", TextState::ScriptData, {"<x>", "T:a&amp;<b></y>", "</x>", "C:c"}},
      {"all the rest", TextState::Plaintext, {"<x>", "T:a&amp;<b></y></x><!--c-->"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument caps the attributes kept for a tag; 64 is far more than the pages here
    // have.
    Tokenizer tokenizer(page, 64);
    std::vector<std::string> out;
    // Runs are not joined here, so an expected "T:" entry also checks that the text comes as a
    // single token.
    for (const Token* t = &tokenizer.next(); t->kind != Token::Kind::End; t = &tokenizer.next()) {
      out.push_back(written(*t));
      // The state must be set right after the first start tag and before the next call to next(),
      // which already reads the content.
      if (out.size() == 1) tokenizer.setTextState(c.state);
    }
    EXPECT_EQ(out, c.tokens);
  }

  // "<![CDATA[" opens text only in svg's and MathML's elements; the text before it goes
  // out first, as it may change where the page is.
  for (const bool foreign : {false, true}) {
    Tokenizer tokenizer("a<![CDATA[<b>]]>", 64);
    // Both rounds start as foreign, so in the second call of the false round the setting has just
    // changed. Had the tokenizer decided about the CDATA while reading "a", that round would still
    // give text.
    tokenizer.setForeignContent(true);
    EXPECT_EQ(written(tokenizer.next()), "T:a");
    tokenizer.setForeignContent(foreign);
    // Outside them it is a bogus comment, which ends at the first '>'.
    EXPECT_EQ(written(tokenizer.next()), foreign ? "T:<b>" : "C:[CDATA[<b");
    // The bogus comment took everything up to the '>' of the b tag, so the closing brackets are
    // left over as text.
    if (!foreign) {
      EXPECT_EQ(written(tokenizer.next()), "T:]]>");
    }
    EXPECT_EQ(tokenizer.next().kind, Token::Kind::End);
  }
}

// A doctype's identifiers, read by the standard's doctype states: what breaks their order
// sends the page to quirks mode.
TEST(HtmlTokenizerTest, ReadsADoctypesIdentifiers) {
  struct Case {
    std::string doctype;
    std::string name;
    // An identifier that is absent is not the same as an empty one; the {} entries below mean
    // absent.
    std::optional<std::string> publicId, systemId;
    bool forceQuirks;
  };
  // Words after a system identifier are ignored without quirks, while a stray word after the
  // public one forces them. Identifiers read before the break are kept: a '>' inside the quotes of
  // "p>" ends the doctype with public identifier p and quirks set.
  const std::vector<Case> cases = {
      {"<!DOCTYPE html>", "html", {}, {}, false},
      {"<!doctypehtml>", "html", {}, {}, false},
      {"<!DOCTYPE>", "", {}, {}, true},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'http://w/s.dtd'>", "html", "-//W3C//DTD HTML 4.01//EN",
       "http://w/s.dtd", false},
      {"<!DOCTYPE html public\"p\">", "html", "p", {}, false},
      {"<!DOCTYPE html SYSTEM \"s\" trailing>", "html", {}, "s", false},
      {"<!DOCTYPE html PUBLIC \"p\" x>", "html", "p", {}, true},
      {"<!DOCTYPE html PUBLIC>", "html", {}, {}, true},
      {"<!DOCTYPE html BOGUS \"p\">", "html", {}, {}, true},
      {"<!DOCTYPE html PUBLIC \"p>\" \"s\">", "html", "p", {}, true},
      {"<!DOCTYPE html PUBLIC \"p\" \"s", "html", "p", "s", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doctype);
    Tokenizer tokenizer(c.doctype, 64);
    const Token& t = tokenizer.next();
    // A failure here leaves the whole test, so later cases do not run.
    ASSERT_EQ(t.kind, Token::Kind::Doctype);
    EXPECT_EQ(t.name, c.name);
    EXPECT_EQ(t.publicId, c.publicId);
    EXPECT_EQ(t.systemId, c.systemId);
    EXPECT_EQ(t.forceQuirks, c.forceQuirks);
  }
}

TEST(HtmlTokenizerTest, DecodesCharacterReferences) {
  // Without a semicolon the longest legacy name that fits is taken: "&notit;" is the not sign
  // followed by "it;". In a value the same name stays as written before '=', a letter or a digit,
  // but is decoded before a full stop. The number 99999999999 does not fit in 32 bits and must
  // still end as U+FFFD rather than wrap round to some character.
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
  // With a limit of 2, a=1 and b=3 are kept. A=2 repeats a, and c and d come past the limit; all
  // three count as dropped.
  Tokenizer tokenizer("<p a=1 A=2 b=3 c=4 d=5>x", 2);
  const Token& tag = tokenizer.next();
  ASSERT_EQ(tag.kind, Token::Kind::StartTag);
  // Stops the test before the indexing below could go past the end.
  ASSERT_EQ(tag.attributes.size(), 2u);
  EXPECT_EQ(tag.attributes[0].name, "a");
  EXPECT_EQ(tag.attributes[0].value, "1");
  EXPECT_EQ(tag.attributes[1].name, "b");
  EXPECT_EQ(tag.attributesDropped, 3u);
  // Dropped attributes are still read up to the tag's '>', so none of them leaks into the text.
  EXPECT_EQ(tokenizer.next().text, "x");
  EXPECT_EQ(tokenizer.next().kind, Token::Kind::End);
  // Asking again after the end is allowed and gives End again.
  EXPECT_EQ(tokenizer.next().kind, Token::Kind::End);
}

}  // namespace
}  // namespace platform::html
