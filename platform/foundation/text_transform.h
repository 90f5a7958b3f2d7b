#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Text transforms of the system's text services. Nothing when a transform cannot be made.
// Any thread (each thread keeps its own transform objects).
namespace TextTransform {
// Chinese characters written in Latin letters, with tone marks ("张晓明" -> "zhāng xiǎo míng").
std::optional<std::string> mandarinToLatin(std::string_view text);
// Diacritics removed (decomposed, non-spacing marks dropped, recomposed): "míng" -> "ming".
std::optional<std::string> stripDiacritics(std::string_view text);
// Lower case by the root locale's rules.
std::string lowercase(std::string_view text);
// Upper case by the root locale's rules.
std::string uppercase(std::string_view text);
// Case-folded for comparisons that ignore case.
std::string foldCase(std::string_view text);
// Whether any character is written in a Chinese, Japanese or Korean script (Han, Hiragana,
// Katakana, Hangul): names so written put the family name first.
bool hasEastAsianScript(std::string_view text);
}  // namespace TextTransform

}  // namespace platform
