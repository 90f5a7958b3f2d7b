#pragma once

#include <string_view>

#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"

// HTML documents as styled text, the way a text view shows them. Pure; any thread.
namespace HtmlText {

// The text a reader sees: tags dropped (the head, scripts and styles with their content),
// blanks collapsed, character references decoded, a line break for <br> and at the end of
// each block (paragraphs, divisions, list items, headings, table rows); bold runs for <b>,
// <strong> and headings, underlined runs for <u>. Broken markup never throws: an unclosed
// tag ends the text, an unknown reference stays as written.
platform::AttributedString attributedStringFromHtml(std::string_view html, const platform::Font& font);

}  // namespace HtmlText
