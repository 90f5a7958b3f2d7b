/*
 * Checks the conversion of HTML into attributed text, first the plain characters, then the bold
 * and underlined runs, and last the screen that shows the result in a text view. The conversion
 * tests call HtmlText directly and need no window.
 */
#include "app/baselib/HtmlText.h"

#include <gtest/gtest.h>

#include "app/baselib/HtmlTextViewViewController.h"
#include "tests/app/baselib/baselib_fixture.h"

namespace {

const platform::Font kFont = platform::Font::systemFontOfSize(14);

TEST(HtmlTextTest, ShowsTheTextAReaderSees) {
  struct Case {
    const char* html;
    const char* text;
  };
  // Number 1114112 is 0x110000, one past the last Unicode code point, and D800 is a surrogate, so
  // each turns into U+FFFD. An unknown entity name and a bare ampersand stay as written, and an
  // unfinished tag at the end is dropped.
  const std::vector<Case> cases = {
      {"<html><head><title>T</title><style>p{}</style></head><body><p>One</p><p>Two</p></body></html>", "One\nTwo"},
      {"a<br>b<br/><br>c", "a\nb\n\nc"},
      {"  many \n\t blanks   here ", "many blanks here"},
      {"&lt;tag&gt; &amp; &quot;q&quot; &#20013;&#x6587; &unknown; AT&T", "<tag> & \"q\" 中文 &unknown; AT&T"},
      {"x<script>if (a < b) { document.write('<p>no</p>'); }</script>y", "xy"},
      {"<!-- hidden -->shown", "shown"},
      {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
      {"&#1114112;&#xD800;", "\uFFFD\uFFFD"},
      {"cut <b", "cut"},
      {"<SCRIPT>x</SCRIPT>ok", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlText::attributedStringFromHtml(c.html, kFont).string(), c.text) << c.html;
}

TEST(HtmlTextTest, BoldAndUnderlinedRunsCoverTheirWords) {
  // Positions used below: "Title" is 0 to 4, the line break 5, "plain" 6 to 10, a blank 11, "bold
  // both" 12 to 20, a blank 21 and "end" from 22. The underline starts at 17.
  const auto text = HtmlText::attributedStringFromHtml("<h1>Title</h1>plain <b>bold <u>both</u></b> end", kFont);
  ASSERT_EQ(text.string(), "Title\nplain bold both end");
  auto boldAt = [&](size_t i) { return text.styleAt(i).font && text.styleAt(i).font->bold; };
  EXPECT_TRUE(boldAt(0));
  EXPECT_FALSE(boldAt(5)) << "the line break is not part of the heading's run";
  EXPECT_FALSE(boldAt(6));
  EXPECT_FALSE(boldAt(11)) << "the blank before <b> stays plain";
  EXPECT_TRUE(boldAt(12));
  EXPECT_TRUE(boldAt(20));
  EXPECT_FALSE(boldAt(22));
  EXPECT_EQ(text.styleAt(17).underline, platform::UnderlineStyle::Single);
  EXPECT_EQ(text.styleAt(12).underline, platform::UnderlineStyle::None);
  EXPECT_EQ(text.styleAt(0).font->pointSize, 14);
}

using HtmlScreenTest = BaselibTest;

TEST_F(HtmlScreenTest, TextViewShowsTheDocumentOnceBuilt) {
  auto html = std::make_shared<HtmlTextViewViewController>();
  html->setStrHtml("<p>Before</p>");
  EXPECT_EQ(html->textView(), nullptr) << "nothing builds the text view on its own";
  html->initViews();
  ASSERT_TRUE(html->textView());
  EXPECT_EQ(html->textView()->frame(), html->view()->bounds());
  EXPECT_EQ(html->textView()->text(), "Before");
  // Once the text view exists, new HTML reaches it at once, without a second initViews.
  html->setStrHtml("<b>After</b>");
  EXPECT_EQ(html->textView()->text(), "After");
  ASSERT_TRUE(html->textView()->attributedText());
  EXPECT_TRUE(html->textView()->attributedText()->styleAt(0).font->bold);
}

}  // namespace
