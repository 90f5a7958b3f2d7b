#pragma once

#include <optional>
#include <string>
#include <string_view>

// A page's bytes as UTF-8 text, read as a browser reads them: the charset found in the
// order the HTML standard gives, and decoded by the Encoding standard's decoders. Any
// thread.
namespace platform::html {

// The page as UTF-8. Its charset is, first that applies: the byte-order mark's; the
// charset of `contentType` (the reply's Content-Type header, its values joined by ", ";
// empty when the page came without one); the charset a <meta> in its first 1024 bytes
// names, as the standard's prescan finds it (one naming UTF-16 means UTF-8 there,
// x-user-defined windows-1252); else a guess: UTF-8 when most of its bytes past ASCII
// form UTF-8, windows-1252 when not, given up for the charset of the first <meta> naming
// one that the page's parsing meets, as a browser reads such a page again. Each bad unit (the longest start of a UTF-8 sequence
// that cannot go on, an unpaired UTF-16 surrogate, a byte or byte pair another charset
// does not know) becomes one U+FFFD, and what follows it reads as written.
std::string pageTextAsUtf8(std::string_view bytes, std::string_view contentType = {});

// `bytes` decoded as UTF-8 from the charset `label` names (the Encoding standard's
// labels, any case, blanks around them aside); none when no charset has that label. No
// byte-order mark is looked for.
std::optional<std::string> decodeCharset(std::string_view label, std::string_view bytes);

}  // namespace platform::html
