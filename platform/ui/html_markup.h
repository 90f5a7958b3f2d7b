#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// A page's bytes made ready for libxml2. libxml2's work on one tag grows with the square
// of its attributes (it checks each new one against all before it and appends it at the
// end of a list), and it switches charsets wherever a page asks. So before it reads a
// page, the bytes become UTF-8 here, and the markup is written again in a plain form that
// libxml2 can read only one way and that bounds every tag. Any thread.
namespace platform::html {

// The length of the UTF-8 sequence at `i` and its code point; 0 when the bytes there are
// not UTF-8 (overlong forms, surrogates and code points past U+10FFFF are not).
int utf8SequenceAt(std::string_view in, std::size_t i, unsigned& cp);
bool validUtf8(std::string_view in);

// HTML's white space: space, tab, line feed, carriage return and form feed.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The longest start of `text` of at most `maxBytes` that ends between characters.
std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes);

// Elements whose content the reader never shows: we run no scripts, so their fallbacks
// stay hidden too. `name` lowercased.
bool skippedElement(std::string_view name);
// Whether a style attribute hides its element ("display:none", blanks and case aside).
bool styleHides(std::string_view style);

struct Markup {
  std::string text;
  bool truncated = false;         // stopped at the byte limit, or past the blocks the reader keeps
  std::size_t attributesKept = 0;
  std::size_t attributesDropped = 0;  // past the per-tag limit, repeated, or unnamable
};

// Writes UTF-8 markup again: a tag keeps at most `maxAttributes` distinct attributes, its
// values stand in double quotes; a '<' that opens no tag is written "&lt;"; comments,
// doctypes, processing instructions and the contents of scripts and styles go (nothing
// shows them); NUL becomes U+FFFD, and an '&' before a name past ASCII (whose text libxml2
// may lose) "&amp;". Names are read as the HTML tokenizer reads them, and a tag or
// attribute whose name libxml2 could not read whole as it stands (characters other than
// its own, more than 64 of them) is dropped, never mended into another name. Every '<' of
// the result opens a tag written here, so no quote or comment can hide a tag from this
// pass that libxml2 would read. The result stops before the token that would take it past
// `maxBytes`, and before the one by which the reader surely made more than `maxBlocks`
// blocks of what came before (counted low, so nothing the reader keeps goes).
Markup boundMarkup(std::string_view utf8, std::size_t maxBytes, std::size_t maxAttributes,
                   std::size_t maxBlocks = std::numeric_limits<std::size_t>::max());

}  // namespace platform::html
