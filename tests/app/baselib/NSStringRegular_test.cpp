/*
 * Runs tables of sample texts through the string helpers: the pattern validators, trimming, emoji
 * detection, the word count, percent encoding and byte lengths. The functions are called directly
 * and share no state, so a new case is one more row, and a failing row is named by the text
 * printed with it.
 */
#include "app/baselib/NSStringRegular.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/baselib/NSStringAddition.h"

namespace {

struct PatternCase {
  const char* validator;
  std::function<bool(std::string_view)> fn;
  const char* text;
  bool accepted;
};

TEST(NSStringRegularTest, ValidatorsMatchTheWholeText) {
  using namespace NSStringRegular;
  // Rows sit on both sides of a limit: a password of 6 characters passes while 5 and 17 fail, and
  // an ID number passes with 15 or 18 digits but not 16. Empty text counts as a number but not as
  // English or Chinese words. A valid address with extra text in front fails, since a match inside
  // the text is not enough.
  const std::vector<PatternCase> cases = {
      {"email", isValidateEmail, "li.ming+x@mail.example.com", true},
      {"email", isValidateEmail, "li@example.c", false},
      {"email", isValidateEmail, "li@@example.com", false},
      {"email", isValidateEmail, "x li@example.com", false},
      {"number", isNumber, "", true},
      {"number", isNumber, "0123", true},
      {"number", isNumber, "12a", false},
      {"number", isNumber, "１２", false},
      {"english", isEnglishWords, "Hello", true},
      {"english", isEnglishWords, "", false},
      {"password", isValidatePassword, "abc_12", true},
      {"password", isValidatePassword, "abc12", false},
      {"password", isValidatePassword, "abcdefghijklmnopq", false},
      {"chinese", isChineseWords, "中", true},
      {"chinese", isChineseWords, "中文字", true},
      {"chinese", isChineseWords, "中,,", false},
      {"chinese", isChineseWords, "中a", false},
      {"chinese", isChineseWords, "", false},
      {"phone", isPhoneNumber, "1234567", true},
      {"phone", isPhoneNumber, "010-12345678", true},
      {"phone", isPhoneNumber, "0101)1234567", true},
      {"phone", isPhoneNumber, "123456", false},
      {"eleven", isElevenDigitNum, "13800000000", true},
      {"eleven", isElevenDigitNum, "1380000000", false},
      {"eleven", isElevenDigitNum, "138000000000", false},
      {"id card", isIdentifyCardNumber, "123456789012345", true},
      {"id card", isIdentifyCardNumber, "123456789012345678", true},
      {"id card", isIdentifyCardNumber, "1234567890123456", false},
      {"url", isInternetUrl, "https://example.com/a?b=1", true},
      {"url", isInternetUrl, "ftp://host", true},
      {"url", isInternetUrl, "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.text), c.accepted) << c.validator << ": " << c.text;
}

TEST(NSStringTrimmingTest, OnlyOuterBlanksAndLineBreaksGo) {
  // Trimming has to work on whole characters. The emoji in the last row ends in byte 0x80, which
  // also occurs in the encoding of the ideographic space, so comparing single bytes would cut it
  // apart.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  会议室A  ", "会议室A"},
      {"\t\r\nname\n", "name"},
      {"\u3000全角空格\u3000", "全角空格"},  // ideographic space
      {"\u00a0nbsp\u2028", "nbsp"},         // no-break space, line separator
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xf0\x9f\x98\x80 ", "\xf0\x9f\x98\x80"},  // a character outside the basic plane stays whole
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NSStringTrimming::trimWhitespaceAndNewlines(in), out) << in;
}

TEST(NSStringRegularTest, EmojiAreFoundBySurrogatesKeycapsAndSymbolRanges) {
  // The keycap row is a plain digit followed by a combining mark, so the second character has to
  // be noticed. Needing a surrogate pair does not by itself make a character an emoji, as the last
  // row shows.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"hello", false}, {"中文，标点。", false}, {"smile 😀", true}, {"1\u20e3", true},
      {"©", true},      {"★", true},            {"〽", true},        {"", false},
      {"𠀀", false},  // a CJK extension character outside the emoji planes
  };
  for (const auto& [text, emoji] : cases) EXPECT_EQ(NSStringFilterEmoji::containsEmoji(text), emoji) << text;
}

TEST(NSStringAdditionTest, WordsCountHalvesLatinAndBlanks) {
  // A Chinese character counts as one; Latin letters and blanks are added up, halved and rounded
  // up. "中 ab" gives 1 plus 3 halves, rounded up to 2, so 3. Text made of blanks alone counts as
  // 0.
  const std::vector<std::pair<const char*, long>> cases = {
      {"ab c", 2}, {"中文", 2}, {"   ", 0}, {"", 0}, {"a", 1}, {"中a", 2}, {"中 ab", 3}};
  for (const auto& [text, count] : cases) EXPECT_EQ(NSStringAddition::wordsCount(text), count) << text;
}

TEST(NSStringAdditionTest, PercentEncodingRoundTripsAndRefusesMalformedEscapes) {
  EXPECT_EQ(NSStringAddition::URLEncodedString("a b&c=/中"), "a%20b%26c%3D%2F%E4%B8%AD");
  // "%E4%B8" has well-formed escapes, but its two bytes are an incomplete UTF-8 character; the
  // last two rows break the escape syntax itself.
  const std::vector<std::pair<const char*, std::optional<std::string>>> decode = {
      {"%E4%B8%AD", "中"}, {"a%20b", "a b"}, {"%E4%B8", std::nullopt}, {"%zz", std::nullopt}, {"100%", std::nullopt}};
  for (const auto& [in, out] : decode) EXPECT_EQ(NSStringAddition::URLDecodedString(in), out) << in;
  EXPECT_EQ(NSStringAddition::encodeStringWithUTF8("ä¸\xC2\xAD"), "中");  // UTF-8 of 中 read as Latin-1
  // UTF-8 needs 3 + 1 bytes and UTF-16 needs 2 + 2, with no byte order mark counted. ASCII cannot
  // hold the first character, which makes the whole length 0.
  EXPECT_EQ(NSStringAddition::byteLengthWithEncoding("中a", NSStringAddition::Encoding::UTF8), 4u);
  EXPECT_EQ(NSStringAddition::byteLengthWithEncoding("中a", NSStringAddition::Encoding::UTF16), 4u);
  EXPECT_EQ(NSStringAddition::byteLengthWithEncoding("中a", NSStringAddition::Encoding::ASCII), 0u);
}

}  // namespace
