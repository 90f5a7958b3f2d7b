#pragma once

#include <string>
#include <string_view>

// Validators that match the whole text against a regular expression (ICU syntax, the same
// semantics as the phone platform's predicates). Pure; any thread.
namespace NSStringRegular {

// True when the whole text matches `pattern`; false for a pattern that does not compile.
bool matchesWhole(std::string_view text, const std::string& pattern);

bool isValidateEmail(std::string_view text);
bool isNumber(std::string_view text);  // digits only; the empty text passes
bool isEnglishWords(std::string_view text);
bool isValidatePassword(std::string_view text);  // 6 to 16 word characters
bool isChineseWords(std::string_view text);
bool isPhoneNumber(std::string_view text);
bool isElevenDigitNum(std::string_view text);
bool isIdentifyCardNumber(std::string_view text);  // exactly 15 or 18 digits
bool isInternetUrl(std::string_view text);

}  // namespace NSStringRegular

namespace NSStringTrimming {
// The text without leading and trailing white space and line breaks (the Unicode White_Space
// characters).
std::string trimWhitespaceAndNewlines(std::string_view text);
}  // namespace NSStringTrimming

namespace NSStringFilterEmoji {
// Whether any user-perceived character of the text is an emoji (surrogate pairs of the
// symbol planes, keycaps, and the single-unit symbol ranges).
bool containsEmoji(std::string_view text);
}  // namespace NSStringFilterEmoji
