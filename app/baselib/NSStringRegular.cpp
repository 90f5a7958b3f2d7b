/*
 * Validates, trims and searches text for emoji, working on ICU's UTF-16 strings made from the
 * UTF-8 input. The validators differ mostly in the pattern they hand to matchesWhole, which
 * compiles it anew on each call. Trimming steps by code point, and the emoji search by
 * user-perceived character, so neither splits a surrogate pair.
 */
#include "app/baselib/NSStringRegular.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace NSStringRegular {

bool matchesWhole(std::string_view text, const std::string& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string instead of copying it, so it must be a named object that
  // outlives the matcher.
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(
      new icu::RegexMatcher(icu::UnicodeString::fromUTF8(pattern), input, 0, status));
  if (U_FAILURE(status)) return false;
  // matches() succeeds only on the entire input, so a pattern is anchored even without ^ and $. An
  // error raised during matching also ends as false.
  const bool whole = matcher->matches(status);
  return U_SUCCESS(status) && whole;
}

bool isValidateEmail(std::string_view text) {
  return matchesWhole(text, R"(\b([a-zA-Z0-9%_.+\-]+)@([a-zA-Z0-9.\-]+?\.[a-zA-Z]{2,6})\b)");
}
bool isNumber(std::string_view text) { return matchesWhole(text, "^[0-9]*$"); }
bool isEnglishWords(std::string_view text) { return matchesWhole(text, "^[A-Za-z]+$"); }
// In ICU \w takes in letters of other scripts as well as ASCII ones, and the length is counted in
// characters, not bytes.
bool isValidatePassword(std::string_view text) { return matchesWhole(text, R"(^[\w\d_]{6,16}$)"); }
// One or more ideographs: the class is what repeats, not a comma after a single one.
bool isChineseWords(std::string_view text) { return matchesWhole(text, "^[\u4e00-\u9fa5]+$"); }
// The group is balanced here: the form with one more "(" never compiles and matched nothing.
bool isPhoneNumber(std::string_view text) { return matchesWhole(text, R"(^(\d{3,4}\)|\d{3,4}-)?\d{7,8}$)"); }
// size() counts bytes, which equals characters here because isNumber lets only ASCII digits
// through.
bool isElevenDigitNum(std::string_view text) { return text.size() == 11 && isNumber(text); }
bool isIdentifyCardNumber(std::string_view text) { return matchesWhole(text, R"(^(\d{15}|\d{18})$)"); }
bool isInternetUrl(std::string_view text) {
  return matchesWhole(text, R"(^(https?|[A-Za-z][A-Za-z0-9+.\-]*)://[^\s/?#]+([/?#]\S*)?$)");
}

}  // namespace NSStringRegular

namespace NSStringTrimming {

std::string trimWhitespaceAndNewlines(std::string_view text) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  int32_t begin = 0;
  int32_t end = u.length();
  while (begin < end && u_isUWhiteSpace(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
  while (end > begin) {
    // Moves back a whole code point before testing it. If the text is all white space, begin has
    // already reached end, this loop does not run and the result is empty.
    const int32_t last = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(last))) break;
    end = last;
  }
  std::string out;
  u.tempSubStringBetween(begin, end).toUTF8String(out);
  return out;
}

}  // namespace NSStringTrimming

namespace NSStringFilterEmoji {

namespace {
// Units that count as emoji when they stand alone. The first range is taken whole, so a plain
// arrow such as U+2192 counts too.
bool singleUnitEmoji(char16_t h) {
  return (h >= 0x2100 && h <= 0x27FF) || (h >= 0x2B05 && h <= 0x2B07) || (h >= 0x2934 && h <= 0x2935) ||
         (h >= 0x3297 && h <= 0x3299) || h == 0x00A9 || h == 0x00AE || h == 0x303D || h == 0x3030 || h == 0x2B55 ||
         h == 0x2B1C || h == 0x2B1B || h == 0x2B50;
}
}  // namespace

bool containsEmoji(std::string_view text) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return false;
  it->setText(s);
  int32_t start = it->first();
  // start and end bound one user-perceived character, and each is judged by its first one or two
  // units.
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    const int32_t len = end - start;
    const char16_t h = s.charAt(start);
    if (h >= 0xD800 && h <= 0xDBFF) {
      if (len >= 2) {
        const char16_t l = s.charAt(start + 1);
        // Joins the surrogates: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600, which is
        // inside the range below.
        const long cp = ((h - 0xD800L) * 0x400) + (l - 0xDC00L) + 0x10000;
        if (cp >= 0x1D000 && cp <= 0x1F77F) return true;
      }
    } else if (len >= 2) {
      // U+20E3 is the enclosing keycap, drawn around the character before it, such as a digit.
      if (s.charAt(start + 1) == 0x20E3) return true;
    } else if (singleUnitEmoji(h)) {
      return true;
    }
  }
  return false;
}

}  // namespace NSStringFilterEmoji
