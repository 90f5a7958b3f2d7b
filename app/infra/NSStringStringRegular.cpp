/*
 * Runs ICU regular expressions over UTF-8 text and returns either the matched texts or the place
 * of the first one. Both searches share one loop that works on UTF-16 and hands each match to a
 * callback, whose answer decides whether the loop goes on.
 */
#include "app/infra/NSStringStringRegular.h"

#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace NSStringStringRegular {

namespace {

std::string utf8(const icu::UnicodeString& u, int32_t start, int32_t end) {
  std::string out;
  u.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

// Calls fn(input, start, end) for each match (UTF-16 offsets) until it answers false.
template <class Fn>
void eachMatch(std::string_view text, const std::string& pattern, Fn&& fn) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> re(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
  if (U_FAILURE(status) || !re) return;
  // The matcher refers to this string instead of copying it, so the string must be declared before
  // the matcher and outlive it.
  const icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> m(re->matcher(input, status));
  if (U_FAILURE(status) || !m) return;
  while (m->find(status) && U_SUCCESS(status)) {
    const int32_t s = m->start(status), e = m->end(status);
    if (U_FAILURE(status) || !fn(input, s, e)) return;
  }
}

}  // namespace

std::vector<std::string> substringByRegular(std::string_view text, const std::string& pattern) {
  std::vector<std::string> out;
  eachMatch(text, pattern, [&](const icu::UnicodeString& u, int32_t s, int32_t e) {
    out.push_back(utf8(u, s, e));
    return true;
  });
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> searchStringByRegular(std::string_view text,
                                                                         const std::string& pattern) {
  std::optional<std::pair<std::size_t, std::size_t>> found;
  eachMatch(text, pattern, [&](const icu::UnicodeString& u, int32_t s, int32_t e) {
    // ICU counts UTF-16 units, so the text before the match is converted back and measured in
    // bytes. Searching "é1" for a digit gives s = 1 and the result {2, 1}.
    found = std::make_pair(utf8(u, 0, s).size(), utf8(u, s, e).size());
    return false;
  });
  return found;
}

}  // namespace NSStringStringRegular
