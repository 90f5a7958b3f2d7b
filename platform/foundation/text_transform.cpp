/*
 * Converts UTF-8 to ICU's UTF-16 strings, transforms them there and converts back. The
 * transliterations share apply(), which keeps its ICU objects per thread; the case functions need
 * no such object.
 */
#include "platform/foundation/text_transform.h"

#include <map>
#include <memory>

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

namespace platform::TextTransform {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The rule text `id` is also the cache key. A failed creation leaves an empty entry, so the next
// call with that id tries again.
std::optional<std::string> apply(const char* id, std::string_view text) {
  // Creating a transform parses its rules; one per thread and kind is kept.
  thread_local std::map<std::string, std::unique_ptr<icu::Transliterator>> cache;
  auto& t = cache[id];
  if (!t) {
    UErrorCode status = U_ZERO_ERROR;
    t.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) t.reset();
    if (!t) return std::nullopt;
  }
  icu::UnicodeString u = unicode(text);
  t->transliterate(u);
  return utf8(u);
}

}  // namespace

std::optional<std::string> mandarinToLatin(std::string_view text) { return apply("Han-Latin", text); }

std::optional<std::string> stripDiacritics(std::string_view text) {
  return apply("NFD; [:Nonspacing Mark:] Remove; NFC", text);
}

// The root locale keeps the result the same whatever the user's language is: 'I' becomes 'i' even
// under Turkish settings.
std::string lowercase(std::string_view text) { return utf8(unicode(text).toLower(icu::Locale::getRoot())); }

std::string uppercase(std::string_view text) { return utf8(unicode(text).toUpper(icu::Locale::getRoot())); }

std::string foldCase(std::string_view text) { return utf8(unicode(text).foldCase()); }

bool hasEastAsianScript(std::string_view text) {
  const icu::UnicodeString u = unicode(text);
  for (int32_t i = 0; i < u.length();) {
    // char32At() joins a surrogate pair into one code point, and the step below is then 2 units
    // instead of 1; a step of 1 would look at the same character twice.
    const UChar32 c = u.char32At(i);
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (U_SUCCESS(status) && (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
                              script == USCRIPT_HANGUL)) {
      return true;
    }
    i += U16_LENGTH(c);
  }
  return false;
}

}  // namespace platform::TextTransform
