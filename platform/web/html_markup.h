#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/utf8.h"

// What the page reader's parts share about markup: UTF-8 characters, HTML's white space,
// and the elements and styles whose content the reader never shows. Any thread.
namespace platform::html {

// The length of the UTF-8 sequence at `i` and its code point; 0 when the bytes there are
// not UTF-8 (overlong forms, surrogates and code points past U+10FFFF are not).
int utf8SequenceAt(std::string_view in, std::size_t i, unsigned& cp);
bool validUtf8(std::string_view in);
using ::platform::appendUtf8;

// HTML's white space: space, tab, line feed, carriage return and form feed.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The longest start of `text` of at most `maxBytes` that ends between characters.
std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes);

// Elements whose content the reader never shows: we run no scripts, so their fallbacks
// stay hidden too; a browser hides noembed and noframes. `name` lowercased.
bool skippedElement(std::string_view name);
// Whether a style attribute hides its element ("display:none", blanks and case aside).
bool styleHides(std::string_view style);

}  // namespace platform::html
