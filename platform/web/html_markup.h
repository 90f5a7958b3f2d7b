#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A page's markup made ready for libxml2. libxml2's work on one tag grows with the square
// of its attributes (it checks each new one against all before it and appends it at the
// end of a list), and its tokenizer is not HTML's. So before it reads a page (already UTF-8,
// see html_charset.h), the markup is read here by HTML's tokenizer and written again in a
// plain form that libxml2 can read only one way and that bounds every tag. Any thread.
namespace platform::html {

// The length of the UTF-8 sequence at `i` and its code point; 0 when the bytes there are
// not UTF-8 (overlong forms, surrogates and code points past U+10FFFF are not).
int utf8SequenceAt(std::string_view in, std::size_t i, unsigned& cp);
bool validUtf8(std::string_view in);
// Appends the code point `cp` (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// HTML's white space: space, tab, line feed, carriage return and form feed.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The longest start of `text` of at most `maxBytes` that ends between characters.
std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes);

// Elements whose content the reader never shows: we run no scripts, so their fallbacks
// stay hidden too; a browser hides noembed and noframes. `name` lowercased.
bool skippedElement(std::string_view name);
// Whether a style attribute hides its element ("display:none", blanks and case aside).
bool styleHides(std::string_view style);

struct Markup {
  std::string text;
  bool truncated = false;  // stopped at the byte limit
  std::size_t attributesKept = 0;
  std::size_t attributesDropped = 0;  // past the per-tag limit, repeated, or unnamable
  std::size_t work = 0;  // the tokenizer's work (Tokenizer::work) and the bytes written
};

// Reads UTF-8 markup by HTML's tokenizer and writes its tokens again in a plain form that
// libxml2 reads only one way: every '<' of the result opens a tag written here, names are
// ones libxml2 reads whole as they stand (a tag or attribute of another name is dropped,
// never mended into another name), values stand in double quotes, and character
// references are decoded here, by the standard's rules, so that libxml2 decodes only the
// escapes of '&', '<' and '"' written here. A tag keeps at most `maxAttributes` distinct
// attributes; the '/' of "<b/>" is written only where it closes the element (void
// elements, svg and MathML), "<image>" is written "<img>"; comments, doctypes and the
// contents of elements the reader never shows go. The result stops before the token that
// would take it past `maxBytes`, text cut between characters. Time and memory linear in
// the input.
Markup boundMarkup(std::string_view utf8, std::size_t maxBytes, std::size_t maxAttributes);

}  // namespace platform::html
