#include "platform/ui/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "platform/ui/text_view.h"
#include "tests/support/pixels.h"

namespace platform {
namespace {

TEST(TextLayoutTest, SizesGrowWithTextAndFontAndStayWhole) {
  Font f = Font::systemFontOfSize(17);
  Size one = measureText("Join", f);
  Size two = measureText("Join meeting", f);
  Size big = measureText("Join", Font::systemFontOfSize(34));
  Size bold = measureText("Join", Font::boldSystemFontOfSize(17));
  EXPECT_GT(one.width, 0);
  EXPECT_GT(two.width, one.width);
  EXPECT_EQ(two.height, one.height);
  EXPECT_GT(big.width, 1.8 * one.width);
  EXPECT_GT(bold.width, one.width);
  for (Size s : {one, two, big, bold}) {
    EXPECT_EQ(s.width, std::floor(s.width));
    EXPECT_EQ(s.height, std::floor(s.height));
  }
  EXPECT_EQ(measureText("", f), (Size{0, 0}));
  // Chinese falls back to the installed CJK font rather than drawing nothing.
  Size cjk = measureText("返回", f);
  EXPECT_GT(cjk.width, 20);
}

TEST(TextLayoutTest, WrappingAndLineLimits) {
  Font f = Font::systemFontOfSize(14);
  const std::string text = "The quick brown fox jumps over the lazy dog again and again";
  Size line = measureText(text, f);
  struct Case {
    int lines;
    int expectLines;  // 0: more than 3
  };
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.lines);
    TextStyle style;
    style.font = f;
    style.numberOfLines = c.lines;
    style.lineBreak = LineBreakMode::WordWrap;
    Size s = measureText(AttributedString(text), style, 120);
    EXPECT_LE(s.width, 120);
    if (c.expectLines) EXPECT_NEAR(s.height, c.expectLines * line.height, 2);
    else EXPECT_GT(s.height, 3 * line.height);
  }
}

TEST(TextLayoutTest, LabelSizeToFitUsesItsLinesAndWidth) {
  auto label = std::make_shared<Label>(Rect(10, 10, 100, 10));
  label->setText("A label that needs more than one line");
  label->sizeToFit();
  EXPECT_EQ(label->frame().origin, (Point{10, 10}));
  Size single = label->frame().size;
  EXPECT_GT(single.width, 100);
  label->setFrame(Rect(10, 10, 100, 10));
  label->setNumberOfLines(0);
  label->sizeToFit();
  EXPECT_LE(label->frame().size.width, 100);
  EXPECT_GT(label->frame().size.height, 2 * single.height - 1);
  // Coloured and underlined ranges keep the measured size of the plain text.
  AttributedString styled("Terms of use");
  styled.addColor(0, 5, Color::red());
  styled.addUnderline(9, 100, UnderlineStyle::Single);  // runs past the end: clipped
  EXPECT_EQ(styled.runs().back().length, 3u);
  TextStyle style;
  style.font = Font::systemFontOfSize(12);
  EXPECT_EQ(measureText(styled, style), measureText("Terms of use", Font::systemFontOfSize(12)));
}

bool opaqueDark(Image::Rgba p) { return p.a > 0 && p.r < 110 && p.g < 110 && p.b < 110; }

// A white label of `text` drawn at scale 2.
Image drawn(const std::shared_ptr<Label>& label) {
  auto root = std::make_shared<View>(Rect(0, 0, 200, 60));
  root->setBackgroundColor(Color::whiteColor());
  label->setFrame(Rect(20, 10, 160, 40));
  root->addSubview(label);
  return render(*root, 2);
}

TEST(TextLayoutTest, KernSpreadsTheLettersApartInMeasureAndDrawing) {
  TextStyle style;
  style.font = Font::systemFontOfSize(10);
  AttributedString plain("WXYZ");
  AttributedString spread("WXYZ");
  spread.addKern(0, spread.length(), 2);
  EXPECT_EQ(spread.styleAt(3).kern, 2.0);
  EXPECT_FALSE(plain.styleAt(3).kern.has_value());
  const Size narrow = measureText(plain, style), wide = measureText(spread, style);
  EXPECT_GE(wide.width - narrow.width, 6) << "at least three gaps of 2 points";
  EXPECT_EQ(wide.height, narrow.height);

  auto a = std::make_shared<Label>(), b = std::make_shared<Label>();
  a->setAttributedText(plain);
  b->setAttributedText(spread);
  const auto inkA = duvtest::extentOf(drawn(a), Rect(0, 0, 200, 60), 2, opaqueDark);
  const auto inkB = duvtest::extentOf(drawn(b), Rect(0, 0, 200, 60), 2, opaqueDark);
  ASSERT_TRUE(inkA && inkB);
  EXPECT_GE(inkB->width() - inkA->width(), 5.5);
}

TEST(TextLayoutTest, LabelShadowIsDrawnInItsColourAtItsOffsetBeneathTheText) {
  auto label = std::make_shared<Label>();
  label->setText("Tab");
  label->setFont(Font::boldSystemFontOfSize(20));
  const auto red = [](Image::Rgba p) { return p.r > 200 && p.g < 90 && p.b < 90; };
  const Rect all(0, 0, 200, 60);
  EXPECT_FALSE(duvtest::extentOf(drawn(label), all, 2, red)) << "no shadow until a colour is set";

  label->setShadowColor(Color::red());
  label->setShadowOffset({3, 4});
  const Image shot = drawn(label);
  const auto ink = duvtest::extentOf(shot, all, 2, opaqueDark);
  const auto shadow = duvtest::extentOf(shot, all, 2, red);
  ASSERT_TRUE(ink && shadow);
  // The shadow's right and bottom edges stick out by the offset; the text covers the rest.
  EXPECT_NEAR(shadow->maxX() - ink->maxX(), 3, 0.6);
  EXPECT_NEAR(shadow->maxY() - ink->maxY(), 4, 0.6);
  EXPECT_NEAR(shadow->minX() - ink->minX(), 3, 0.6);
}

// A label measured and drawn again and again (a bar's title, in every frame) lays its text
// out once, until what it is laid out by changes: a bar's title of a megabyte once took
// most of a second of every frame. Each change shows at once, as a new label shows it.
TEST(TextLayoutTest, ALabelKeepsItsTextLaidOutUntilTheTextOrItsStyleChanges) {
  struct Change {
    const char* name;
    std::function<void(Label&)> apply;
    Rect frame = Rect(20, 10, 160, 40);
  };
  const auto styled = [] {
    AttributedString text("Terms of use, in colour");
    text.addColor(0, 5, Color::red());
    text.addKern(0, 5, 3);
    return text;
  };
  const std::vector<Change> changes = {
      {"nothing", [](Label&) {}},
      {"the same text again", [](Label& l) { l.setText(l.text()); }},
      {"the text", [](Label& l) { l.setText("Terms of use, shorter"); }},
      {"attributed text", [&](Label& l) { l.setAttributedText(styled()); }},
      {"the font", [](Label& l) { l.setFont(Font::boldSystemFontOfSize(20)); }},
      {"its lines", [](Label& l) { l.setNumberOfLines(0); }},
      {"its lines and the wrapping width", [](Label& l) {
         l.setNumberOfLines(0);
         l.setPreferredMaxLayoutWidth(90);
       }},
      {"the cut", [](Label& l) { l.setLineBreakMode(LineBreakMode::TruncateHead); }},
      {"a narrower frame", [](Label&) {}, Rect(20, 10, 90, 40)},
      {"a font fitted to the width", [](Label& l) {
         l.setAdjustsFontSizeToFitWidth(true);
         l.setMinimumScaleFactor(0.5);
       }},
  };
  const auto made = [] {
    auto label = std::make_shared<Label>();
    label->setText("The usage agreement of the conference service");
    return label;
  };
  // One frame: measured as a bar measures its title, and drawn.
  const auto frame = [](Label& label, const Rect& at) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 60));
    root->setBackgroundColor(Color::whiteColor());
    root->addSubview(label.shared_from_this());
    label.setFrame(at);
    const Size measured = label.intrinsicContentSize();
    const Size fitted = label.sizeThatFits({100, 100});
    return std::tuple(measured, fitted, render(*root, 2).data());
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    auto label = made(), fresh = made();
    const auto before = frame(*label, Rect(20, 10, 160, 40));
    const size_t kept = label->textLayoutsMade();
    c.apply(*label);
    c.apply(*fresh);
    const auto expected = frame(*fresh, c.frame);
    EXPECT_EQ(frame(*label, c.frame), expected);
    const size_t first = label->textLayoutsMade();
    const bool changed = std::string_view(c.name) != "nothing" && std::string_view(c.name) != "the same text again";
    EXPECT_EQ(expected != before, changed);
    EXPECT_EQ(first > kept, changed) << "laid out again for the change, and only then";
    for (int later = 0; later < 3; ++later) EXPECT_EQ(frame(*label, c.frame), expected);
    EXPECT_EQ(label->textLayoutsMade(), first) << "later frames lay nothing out";
  }
}

// pango lays out and draws, in every frame, all the text it is given, and past about two
// million points its line's widths overflow: a label of a megabyte on one line drew most of
// a second a frame, its "…" nowhere to be seen. One line is drawn from the part of the
// text it shows, and draws as that part does.
TEST(TextLayoutTest, ASingleLineOfALongTextIsDrawnFromThePartItShows) {
  std::string words;
  for (int i = 0; words.size() < (1u << 20); ++i) words += "word" + std::to_string(i % 10) + " ";
  std::string chinese;
  while (chinese.size() < (1u << 20)) chinese += "会议室遥控器的使用协议";
  const auto styled = [](const std::string& text) {
    AttributedString out(text);
    for (size_t at = 0; at < text.size(); at += 100) out.addColor(at + 10, 40, Color::red());
    return out;
  };
  std::string noWidth;  // zero-width spaces, more bytes than a short text's
  while (noWidth.size() < 3 * Label::kWholeLineBytes) noWidth += "\u200B";
  const auto head = [](const std::string& t, size_t n) { return t.substr(0, n); };
  const auto tail = [](const std::string& t, size_t n) { return t.substr(t.size() - n); };
  struct Case {
    const char* name;
    LineBreakMode mode;
    AttributedString text;
    AttributedString shows;  // a short text that draws the same
    size_t parts = 1;        // of kWholeLineBytes, at most, laid out to draw it
  };
  const std::vector<Case> cases = {
      {"cut at the end", LineBreakMode::TruncateTail, AttributedString(words), AttributedString(head(words, 3000))},
      {"cut at the head", LineBreakMode::TruncateHead, AttributedString(words), AttributedString(tail(words, 3000))},
      {"cut in the middle", LineBreakMode::TruncateMiddle, AttributedString(words),
       AttributedString(head(words, 3000) + tail(words, 3000)), 2},
      {"wrapped", LineBreakMode::WordWrap, AttributedString(words), AttributedString(head(words, 3000))},
      {"wrapped between characters", LineBreakMode::CharWrap, AttributedString(chinese),
       AttributedString(head(chinese, 3000))},
      {"Chinese, cut at the end", LineBreakMode::TruncateTail, AttributedString(chinese),
       AttributedString(head(chinese, 3000))},
      {"coloured runs", LineBreakMode::TruncateTail, styled(words), styled(head(words, 3000))},
      {"a short first paragraph", LineBreakMode::TruncateHead, AttributedString("The first line\n" + words),
       AttributedString("The first line")},
      {"a start of no width", LineBreakMode::TruncateTail, AttributedString(noWidth + words),
       AttributedString(noWidth + head(words, 3000)), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto label = std::make_shared<Label>(), expected = std::make_shared<Label>();
    label->setAttributedText(c.text);
    expected->setAttributedText(c.shows);
    for (const auto& l : {label, expected}) {
      l->setLineBreakMode(c.mode);
      l->setFont(Font::boldSystemFontOfSize(17));
    }
    const Image shot = drawn(label);
    EXPECT_EQ(shot.data(), drawn(expected).data());
    EXPECT_TRUE(duvtest::extentOf(shot, Rect(0, 0, 200, 60), 2, opaqueDark)) << "the text shows";
    EXPECT_LE(label->drawnTextBytes(), c.parts * Label::kWholeLineBytes + 3);
    EXPECT_EQ(label->text().size(), c.text.length()) << "the label keeps its whole text";
  }
  // Measured as one line, a text is as wide as its first paragraph's start: past two
  // million points pango's widths overflow, and a megabyte once took half a second.
  const auto sizeOf = [](const std::string& text) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    return std::pair(label->intrinsicContentSize(), label->sizeThatFits({100, 100}));
  };
  EXPECT_EQ(sizeOf(words), sizeOf(words.substr(0, Label::kMostLineBytes)));
  EXPECT_GT(sizeOf(words).first.width, 100000);
  EXPECT_EQ(sizeOf("The first line\n" + words), sizeOf("The first line"));
  // Nothing but characters of no width for longer than a line draws from: it draws nothing,
  // from a bounded part.
  std::string invisible;
  while (invisible.size() < 2 * Label::kMostLineBytes) invisible += "\u200B";
  auto nothing = std::make_shared<Label>();
  nothing->setText(invisible + "visible");
  EXPECT_FALSE(duvtest::extentOf(drawn(nothing), Rect(0, 0, 200, 60), 2, opaqueDark));
  EXPECT_LE(nothing->drawnTextBytes(), Label::kMostLineBytes);
  // A text of a few lines, or short, is drawn whole.
  auto lines = std::make_shared<Label>();
  lines->setText(words.substr(0, 4000));
  lines->setNumberOfLines(3);
  drawn(lines);
  EXPECT_EQ(lines->drawnTextBytes(), 4000u);
  auto shortText = std::make_shared<Label>();
  shortText->setText(words.substr(0, Label::kWholeLineBytes));
  drawn(shortText);
  EXPECT_EQ(shortText->drawnTextBytes(), Label::kWholeLineBytes);
}

// pango's cursor positions in the text as a layout holds it (cut at a NUL, each stray byte
// made 0xFF), as byte offsets, and the length of that text.
std::pair<std::vector<size_t>, size_t> laidOutCursorPositions(const std::string& text) {
  PangoLayout* layout = pango_layout_new(textContext());
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
  const char* laid = pango_layout_get_text(layout);
  std::vector<size_t> positions;
  const char* at = laid;
  for (int i = 0; i < n; ++i) {
    if (attrs[i].is_cursor_position) positions.push_back(static_cast<size_t>(at - laid));
    if (*at) at = g_utf8_next_char(at);
  }
  const size_t length = std::strlen(laid);
  g_object_unref(layout);
  return {positions, length};
}

// Whole characters of a text holding bytes that are not UTF-8 (a stored name cut in the
// middle of a character, a stray byte in a contact) are those pango draws: each such byte is
// a box of its own, a combining mark, a joiner or a skin tone after it joins that box, and
// what follows still keeps a flag, a family or a letter with its accent whole. Nothing past a
// NUL is drawn. The boundaries are pango's cursor positions in the laid-out text, and the
// delete key takes what lies between the last two.
TEST(TextLayoutTest, WholeCharactersAroundBytesThatAreNotUtf8AreThoseOfTheLaidOutText) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
  const std::string china = "\U0001F1E8\U0001F1F3", japan = "\U0001F1EF\U0001F1F5";  // 8 bytes each
  const std::string thumb = "\U0001F44D\U0001F3FD";                                  // 8 bytes
  const std::string mark = "\u0301", joiner = "\u200D", woman = "\U0001F469";
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> boundaries;
  };
  const std::vector<Case> cases = {
      {"nothing", "", {0}},
      {"letters", "ab", {0, 1, 2}},
      {"a family and a flag", "A" + family + china, {0, 1, 19, 27}},
      {"a family after a stray byte", "\xFF" + family, {0, 1, 19}},
      {"a family after a stray byte and a letter", "\x80X" + family, {0, 1, 2, 20}},
      {"two flags after a cut character", "\xF0\x9F" + china + japan, {0, 1, 2, 10, 18}},
      {"a lead byte before a flag", "A\xC3" + japan, {0, 1, 2, 10}},
      {"stray bytes after an accented letter", "e\u0301\x80\x80", {0, 3, 4, 5}},
      {"a thumb with its skin tone between stray bytes", "\x80" + thumb + "\xC3", {0, 1, 9, 10}},
      {"a combining mark after a stray byte", "\x80" + mark, {0, 3}},
      {"a combining mark after a stray byte between letters", "a\x80" + mark + "b", {0, 1, 4, 5}},
      {"a combining mark after stray bytes in a row", "\x80\xFF\x80" + mark, {0, 1, 2, 5}},
      {"a combining mark after a cut character", "\xF0\x9F" + mark, {0, 1, 4}},
      {"a combining mark after a surrogate's bytes", "\xED\xA0\x80" + mark, {0, 1, 2, 5}},
      {"a combining mark after a stray byte at the end", "ab\xC3" + mark, {0, 1, 2, 5}},
      {"a joiner and a person after a stray byte", "\x80" + joiner + woman, {0, 4, 8}},
      {"a skin tone after a stray byte", "\x80\U0001F3FD", {0, 5}},
      {"a flag's pair after a stray byte", "\x80" + china, {0, 1, 9}},
      {"a stray byte at the start", "\xFF" "ab", {0, 1, 2, 3}},
      {"a stray byte at the end", "ab\xC3", {0, 1, 2, 3}},
      {"a conjunct after a stray byte", "\x80\u0915\u094D\u0937", {0, 1, 7, 10}},
      {"a NUL", std::string("a\0b", 3), {0, 1}},
      {"a NUL first", std::string("\0ab", 3), {0}},
      {"a stray byte and its mark before a NUL", "\x80" + mark + std::string("\0b", 2), {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [laid, drawnLength] = laidOutCursorPositions(c.text);
    EXPECT_EQ(characterBoundaries(c.text), laid);
    EXPECT_EQ(characterBoundaries(c.text), c.boundaries);
    EXPECT_EQ(drawnText(c.text).size(), drawnLength);
    EXPECT_EQ(wholeCharacterCount(c.text), c.boundaries.size() - 1);
    EXPECT_EQ(characterStartBefore(c.text, 0), 0u);
    for (size_t k = 1; k < c.boundaries.size(); ++k) {
      EXPECT_EQ(characterStartBefore(c.text, c.boundaries[k]), c.boundaries[k - 1]) << "before " << c.boundaries[k];
    }
    // Inside a character, its start and its end; past what is drawn, the drawn end.
    for (size_t offset = 0; offset <= c.text.size(); ++offset) {
      const auto after = std::lower_bound(c.boundaries.begin(), c.boundaries.end(), offset);
      const size_t end = after == c.boundaries.end() ? c.boundaries.back() : *after;
      EXPECT_EQ(characterEndAfter(c.text, offset), end) << "at " << offset;
      if (offset > 0 && (after == c.boundaries.end() || *after != offset)) {
        EXPECT_EQ(characterStartBefore(c.text, offset), *std::prev(after)) << "at " << offset;
      }
    }
  }
}

// pango draws a hyphen where it breaks a word too long for its line unless told not to: an
// address on the verification screen read "...@examplem-" / "ail.com", another domain. A
// word broken over lines draws as its pieces do on lines of their own, the glyphs of its
// own characters and nothing else, in a label wrapped at words or at characters and in a
// text view.
TEST(TextLayoutTest, AWordBrokenOverLinesDrawsNoHyphenItsTextDoesNotHold) {
  const std::string address = "annabelle.conference.room.remote.user@examplemail.example.com";
  struct Case {
    const char* name;
    std::function<std::shared_ptr<View>(const std::string& text)> make;
    TextStyle style;  // as the view lays its text out
    double width;
  };
  const auto labelOf = [](LineBreakMode mode) {
    return [mode](const std::string& text) -> std::shared_ptr<View> {
      auto label = std::make_shared<Label>(Rect(10, 5, 120, 90));
      label->setFont(Font::systemFontOfSize(14));
      label->setNumberOfLines(0);
      label->setLineBreakMode(mode);
      label->setText(text);
      return label;
    };
  };
  const auto styleOf = [](double size, LineBreakMode mode) {
    TextStyle style;
    style.font = Font::systemFontOfSize(size);
    style.numberOfLines = 0;
    style.lineBreak = mode;
    return style;
  };
  const std::vector<Case> cases = {
      {"a label wrapped at words", labelOf(LineBreakMode::WordWrap), styleOf(14, LineBreakMode::WordWrap), 120},
      {"a label wrapped at characters", labelOf(LineBreakMode::CharWrap), styleOf(14, LineBreakMode::CharWrap), 120},
      {"a text view",
       [](const std::string& text) -> std::shared_ptr<View> {
         auto view = std::make_shared<TextView>(Rect(10, 5, 130, 90));
         view->setText(text);
         return view;
       },
       styleOf(12, LineBreakMode::WordWrap), 120},
  };
  const auto picture = [](const std::shared_ptr<View>& view) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
    root->setBackgroundColor(Color::whiteColor());
    root->addSubview(view);
    return render(*root, 2);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = TextLayout(AttributedString(address), c.style, c.width).lines();
    ASSERT_GE(lines.size(), 3u);
    std::string joined, apart;
    for (const std::string& line : lines) {
      joined += line;
      apart += (apart.empty() ? "" : "\n") + line;
    }
    EXPECT_EQ(joined, address) << "the lines hold the whole text, once";
    EXPECT_EQ(TextLayout(AttributedString(apart), c.style, c.width).lines(), lines) << "each piece fits its line";
    EXPECT_EQ(picture(c.make(address)).data(), picture(c.make(apart)).data());
  }
}

}  // namespace
}  // namespace platform
