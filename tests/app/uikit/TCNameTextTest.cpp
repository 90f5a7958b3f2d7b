/*
 * Checks that a person's name can stand inside a line of text without breaking that line or
 * changing its order. Each case gives the raw name, its cleaned form from oneLine and the form
 * from shown, which also isolates names with right-to-left letters. The drawn order is then
 * measured with text around the name, for the shown form and for raw names known to cause trouble.
 */
#include "app/uikit/TCNameText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "tests/support/drawn_order.h"

namespace {

using namespace std::string_literals;

const std::string kArabic = "\u0645\u062D\u0645\u062F";  // four letters, written right to left
// The left-to-right mark settles the direction of the line, and the isolate pair after it keeps
// the letters' own direction from reaching the text outside.
const std::string kIsolated = "\u200E\u2068" + kArabic + "\u2069";

struct Case {
  const char* what;
  std::string name;
  std::string oneLine;
  std::string shown;
  bool rawTurnsOrBreaks;  // the name as it came turns or breaks ",你好" after it
};

// Strings with a NUL carry the s suffix, as a plain literal would end there. In the case of split
// bytes, E4 B8 and 99 would form one character if the control between them were simply cut out;
// they must become two replacement characters instead.
std::vector<Case> cases() {
  return {
      {"a plain name", "演示用户", "演示用户", "演示用户", false},
      {"no name", "", "", "", false},
      {"spaces, a family of joined emoji and a combining accent stay", "Li Lei \U0001F468\u200D\U0001F469 Jose\u0301",
       "Li Lei \U0001F468\u200D\U0001F469 Jose\u0301", "Li Lei \U0001F468\u200D\U0001F469 Jose\u0301", false},
      {"a right-to-left override", "甲\u202E乙丙", "甲乙丙", "甲乙丙", true},
      {"embeddings, overrides and their pop", "\u202A甲\u202B乙\u202C\u202D丙\u202E丁戊\u202C", "甲乙丙丁戊",
       "甲乙丙丁戊", true},
      {"isolates left open or popped", "\u2066甲\u2067乙\u2068丙\u2069丁\u2069", "甲乙丙丁", "甲乙丙丁", false},
      {"a right-to-left mark turns the whole line", "\u200F甲\u200E乙\u061C", "甲乙", "甲乙", true},
      {"a line separator", "甲\u2028乙丙", "甲 乙丙", "甲 乙丙", true},
      {"a paragraph separator", "甲\u2029乙", "甲 乙", "甲 乙", true},
      {"a NUL", "甲\0乙丙"s, "甲 乙丙", "甲 乙丙", true},
      {"CR LF as one break", "甲\r\n乙", "甲 乙", "甲 乙", true},
      {"a break beside a space adds none", "甲\n 乙 \t丙", "甲 乙 丙", "甲 乙 丙", true},
      {"a tab, an escape, DEL and C1 controls", "甲\t乙\x1B[1m丙\x7F丁\u0085戊\u009B", "甲 乙 [1m丙 丁 戊", "甲 乙 [1m丙 丁 戊",
       false},
      {"breaks and controls at either end", "\n\0\u2028甲\r\n"s, "甲", "甲", true},
      {"nothing but controls", "\u202E\u2028\0\u200F"s, "", "", true},
      {"bytes that are not UTF-8", "甲\xFF乙\xE4\xB8", "甲\uFFFD乙\uFFFD", "甲\uFFFD乙\uFFFD", false},
      {"a control left out never joins bytes around it into a character", "\xE4\xB8\u202E\x99",
       "\uFFFD\uFFFD", "\uFFFD\uFFFD", false},
      {"a name written right to left is isolated", kArabic, kArabic, kIsolated, true},
      {"and so is one that came with its own controls", "\u202E" + kArabic + "\u2028", kArabic, kIsolated, true},
      {"a Hebrew name in a Latin one", "Dan \u05E9\u05DC\u05D5\u05DD", "Dan \u05E9\u05DC\u05D5\u05DD",
       "\u200E\u2068Dan \u05E9\u05DC\u05D5\u05DD\u2069", false},
  };
}

TEST(TCNameTextTest, ShownNamesKeepTheTextAroundThemInOrderOnOneLine) {
  const platform::Font font = platform::Font::systemFontOfSize(18);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TCNameText::oneLine(c.name), c.oneLine);
    EXPECT_EQ(TCNameText::shown(c.name), c.shown);
    // A name shown again (a cell given a shown name) does not change.
    EXPECT_EQ(TCNameText::shown(c.shown), c.shown);
    // Shown, the name leaves the greeting after it, and a number after it, in order on one line.
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(TCNameText::shown(c.name) + ",你好", font));
    // A number has no strong direction of its own, so after right-to-left letters it is easily
    // drawn on the wrong side. That makes this a harder test than the greeting.
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine("邀请" + TCNameText::shown(c.name) + " 3 人", font));
    // As it came it does not: the check sees what the name did.
    if (c.rawTurnsOrBreaks) {
      const bool greeting = duvtest::drawnInOrderOnOneLine(c.name + ",你好", font);
      const bool counted = duvtest::drawnInOrderOnOneLine("邀请" + c.name + " 3 人", font);
      // A raw name need not spoil both lines; it is enough that one of the two is drawn out of
      // order or broken.
      EXPECT_FALSE(greeting && counted) << "the name as it came reads in order";
    }
  }
}

}  // namespace
