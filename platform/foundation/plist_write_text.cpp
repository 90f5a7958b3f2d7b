/*
 * Works out what a text or key looks like once it has been written and read again, so that a
 * writer can tell which keys would collide. A NUL spoils a key in both formats; the binary form
 * also replaces malformed UTF-8 on its way through UTF-16. The dictionary check lets
 * plistForEachMemberToWrite skip its set of seen keys, and plistKeyReadBack fills that set when
 * the check fails.
 */
#include "platform/foundation/plist_write_text.h"

#include <unicode/ustring.h>

#include <climits>

namespace platform {

namespace {

// Whether a reader reads the key back as it stands in the dictionary.
bool readsBackAsItIs(std::string_view key, PlistFormat format) {
  if (key.find('\0') != std::string_view::npos) return false;
  if (format == PlistFormat::Xml || plistTextIsAscii(key)) return true;
  UErrorCode error = U_ZERO_ERROR;
  std::int32_t length = 0;
  // A null target of capacity 0 only measures, so ICU reports a buffer overflow even for good
  // text; testing U_FAILURE here would reject every non-ASCII key.
  u_strFromUTF8(nullptr, 0, &length, key.data(), static_cast<std::int32_t>(key.size()), &error);
  return error != U_INVALID_CHAR_FOUND;
}

}  // namespace

std::string plistBinaryTextReadBack(std::string_view text) {
  if (plistTextIsAscii(text) || text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
  // Never more UTF-16 units than bytes; each unit at most three bytes of UTF-8 again.
  std::u16string units(text.size(), u'\0');
  std::int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &error);
  if (U_FAILURE(error)) return std::string(text);
  // The bytes 61 FF become two units, then 61 EF BF BD: four bytes within the 3 * 2 = 6 reserved.
  std::string out(3 * static_cast<std::size_t>(length), '\0');
  std::int32_t written = 0;
  error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &written, units.data(), length, &error);
  if (U_FAILURE(error)) return std::string(text);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool plistKeysReadBackAsTheyStand(const PlistValue::Dictionary& members, PlistFormat format) {
  for (const auto& [key, value] : members) {
    if (!readsBackAsItIs(key, format)) return false;
  }
  return true;
}

std::string plistKeyReadBack(std::string_view key, PlistFormat format) {
  const std::string_view cut = plistTextBeforeNul(key);
  return format == PlistFormat::Binary ? plistBinaryTextReadBack(cut) : std::string(cut);
}

}  // namespace platform
