#pragma once

#include <string>
#include <string_view>

// Names that come from outside (the service's records, the box's attendees, the address book
// and the directory) as the screens show them. A name may hold what no name shows: a direction
// override that runs on into the text after it ("甲\u202e乙丙" + ",你好" reads "甲好你,丙乙"), a
// line or paragraph separator, a NUL (nothing after it is drawn) or another control. Shown, it
// must not change the order or the lines of the text it stands in. Only what is shown changes:
// what is stored or sent stays as it came. Pure; any thread.
namespace TCNameText {

// The name as one line of plain characters: direction controls (embeddings, overrides,
// isolates, marks) left out, each run of line or paragraph separators and other controls
// (NUL, tab, CR, LF, C1) one space between characters (none beside a space, none at either
// end), bytes that are not UTF-8 the replacement character. For a name shown by itself and
// cut into characters (a letter avatar's caption).
std::string oneLine(std::string_view name);

// oneLine's name, ready to stand inside a text: a name that holds letters written right to
// left is isolated (a left-to-right mark, then the name between first-strong isolate and pop
// directional isolate), so that it neither turns the text's direction nor pulls the numbers
// and signs beside it into its own run. Every other name is oneLine's.
std::string shown(std::string_view name);

}  // namespace TCNameText
