// Page bytes made text: whatever the bytes and the charset (the first byte picks one, or a
// page whose charset is found as a browser finds it, under a Content-Type the next byte
// picks), the text is UTF-8 and at most three bytes of it come of each byte read.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/html_charset.h"

namespace {

void check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(text.size(), 2000)), text.data());
  __builtin_trap();
}

void checkText(const std::string& text, std::size_t bytesRead) {
  std::string withoutNuls = text;  // NUL is UTF-8; only glib does not take it
  std::replace(withoutNuls.begin(), withoutNuls.end(), '\0', ' ');
  check(g_utf8_validate(withoutNuls.data(), static_cast<gssize>(withoutNuls.size()), nullptr), "not UTF-8", text);
  check(text.size() <= 3 * bytesRead + 3, "more text than the bytes make", text);
}

// One label of each charset the standard has, and one of none.
constexpr const char* kLabels[] = {
    "utf-8",        "utf-16le",     "utf-16be",     "windows-1252", "x-user-defined", "ibm866",
    "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",     "iso-8859-7",
    "iso-8859-8",   "iso-8859-8-i", "iso-8859-10",  "iso-8859-13",  "iso-8859-14",    "iso-8859-15",
    "iso-8859-16",  "koi8-r",       "koi8-u",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1253", "windows-1254", "windows-1255", "windows-1256",   "windows-1257",
    "windows-1258", "x-mac-cyrillic", "gbk",        "gb18030",      "big5",           "euc-jp",
    "iso-2022-jp",  "shift_jis",    "euc-kr",       "replacement",  "no-such-charset",
};

constexpr const char* kContentTypes[] = {
    "", "text/html", "text/html; charset=gbk", "text/html; charset=\"iso-2022-jp\"", "text/html;charset=utf-16be",
    "text/html; charset=x-user-defined", "text/html; charset=big5, text/html", "text/plain; charset=nonsense",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t pick = data[0] % (std::size(kLabels) + 1);
  if (pick < std::size(kLabels)) {
    const std::optional<std::string> text = platform::html::decodeCharset(kLabels[pick], bytes);
    check(text.has_value() == (std::string_view(kLabels[pick]) != "no-such-charset"), "a label read otherwise",
          kLabels[pick]);
    if (text) checkText(*text, bytes.size());
  } else {
    checkText(platform::html::pageTextAsUtf8(bytes, kContentTypes[data[1] % std::size(kContentTypes)]), bytes.size());
  }
  return 0;
}
