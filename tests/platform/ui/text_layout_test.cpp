#include "platform/ui/text_layout.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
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

}  // namespace
}  // namespace platform
