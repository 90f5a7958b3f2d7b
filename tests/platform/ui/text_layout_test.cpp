#include "platform/ui/text_layout.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"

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

}  // namespace
}  // namespace platform
