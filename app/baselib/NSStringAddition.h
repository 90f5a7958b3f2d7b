#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text helpers of the class library. Pure; any thread.
namespace NSStringAddition {

// Mixed Chinese and Latin word count: UTF-16 units of 128 and above count one, blanks and
// other units below 128 count a half (halves rounded up); blanks-only text counts 0.
long wordsCount(std::string_view text);
// UTF-8 percent-encoding that also escapes !*'();:@&=+$,/?%#[] and blanks.
std::string URLEncodedString(std::string_view text);
// Percent escapes replaced by the bytes they encode; nothing when an escape is malformed or
// the result is not UTF-8.
std::optional<std::string> URLDecodedString(std::string_view text);
// Repairs UTF-8 text that was decoded as Latin-1: each character taken as one byte and read
// again as UTF-8; nothing when a character is beyond Latin-1 or the bytes are not UTF-8.
std::optional<std::string> encodeStringWithUTF8(std::string_view text);

enum class Encoding { UTF8, UTF16, Latin1, ASCII };
// Bytes of the text in the encoding; 0 when it cannot be represented.
std::size_t byteLengthWithEncoding(std::string_view text, Encoding encoding);

// A resource of the application bundle by file name with extension.
std::optional<std::string> textFromTextFileNamed(const std::string& fileName);
std::optional<std::string> pathFromFileNamed(const std::string& fileName);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);
// UTF-8 -> UTF-16 code units; invalid sequences become U+FFFD.
std::u16string toUtf16(std::string_view text);

}  // namespace NSStringAddition
