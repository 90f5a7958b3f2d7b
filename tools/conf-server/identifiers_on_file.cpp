/*
 * Works out how far the user, conference and pcode numbers in stored data reach, and raises three
 * counters to match. The data comes either as a parsed JSON document or as raw text, which
 * TextCount scans piece by piece for known keys without parsing it. Both ways turn each value into
 * an IdentifierReading and pass it to countIdentifier, or to countCounter when the value is itself
 * a stored counter. A stored counter out of range is reported in past_, while an identifier out of
 * range is passed over.
 */
#include "tools/conf-server/identifiers_on_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tools/conf-server/number_as_written.h"

namespace confserver {

namespace {

using Kind = IdentifierReading::Kind;

// The longest key, run of blanks and number counted: the store and the mark have none longer,
// and a number longer still is past every identifier. A key and its number reach less than
// kReach from the key's opening quote (a quote, the key, a quote, blanks, a colon, blanks, a
// quote, the number with its sign, point and exponent, the character after it: 233 at most),
// so a text counted in pieces is held back that far, and no key is counted cut in two.
constexpr std::size_t kLongestKey = 32, kLongestBlanks = 64, kLongestNumber = 64;
constexpr std::size_t kReach = 256;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isKeyCharacter(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool allDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isDigit); }

// Rounds up, so a counter is never set below the number written: 41.2 reads as 42. Doubles just
// below 2^63 are 1024 apart, so whatever passes the check fits a long long after ceil().
IdentifierReading readReal(double value) {
  // 2^63, the first whole number past the largest identifier.
  if (!std::isfinite(value) || value < 0 || value >= 9223372036854775808.0) return {Kind::Past};
  return {Kind::Value, static_cast<long long>(std::ceil(value))};
}

}  // namespace

// Takes digits only: an empty text, a sign or a blank gives the default reading, and leading zeros
// are allowed ("007" is 7). Digits that overflow, from 9223372036854775808 on, read as Past.
IdentifierReading readIdentifier(std::string_view digits) {
  if (!allDigits(digits)) return {};
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) return {Kind::Past};
  if (error != std::errc() || end != digits.data() + digits.size()) return {};
  return {Kind::Value, value};
}

IdentifierReading readIdentifier(const nlohmann::json& value) {
  // Must come before is_number_integer(), which is true for unsigned numbers too: one above the
  // signed range would then be read through int64_t and come out wrong.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(kLargestIdentifier)) return {Kind::Past};
    return {Kind::Value, static_cast<long long>(n)};
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0) return {Kind::Past};
    return {Kind::Value, n};
  }
  if (value.is_number_float()) return readReal(value.get<double>());
  if (value.is_string()) return readIdentifier(std::string_view(value.get_ref<const std::string&>()));
  return {};
}

// The user counter goes one past the highest id seen, the other two stay at the highest itself: an
// id of 41 gives nextUserId_ 42 but nextConference_ 41. std::max lets values come in whatever
// order and repeat.
void IdentifiersOnFile::countIdentifier(Counter counter, const IdentifierReading& reading) {
  if (reading.kind != Kind::Value) return;
  switch (counter) {
    case Counter::User:
      // The largest id leaves the counter at the largest, where no id is left to hand out.
      nextUserId_ = std::max(nextUserId_, reading.value == kLargestIdentifier ? reading.value : reading.value + 1);
      break;
    case Counter::Conference:
      nextConference_ = std::max(nextConference_, reading.value);
      break;
    case Counter::Pcode:
      nextPcode_ = std::max(nextPcode_, reading.value);
      break;
  }
}

// A stored counter is taken as it stands, without the step past it that a user id gets. Its bit in
// countersRead_ is set only for a usable value, even one too low to raise the counter.
void IdentifiersOnFile::countCounter(Counter counter, const IdentifierReading& reading, const std::string& name,
                                     const std::string& source, const std::string& shown) {
  if (reading.kind == Kind::Past) {
    // The first counter out of range gives the message; later ones leave it alone.
    if (past_.empty()) {
      past_ = source + " holds " + name + " " + shown + ", past what an identifier can be (0 to " +
              std::to_string(kLargestIdentifier) + ")";
    }
    return;
  }
  if (reading.kind != Kind::Value) return;
  countersRead_ |= 1u << static_cast<unsigned>(counter);
  long long& value = counter == Counter::User ? nextUserId_ : counter == Counter::Conference ? nextConference_ : nextPcode_;
  value = std::max(value, reading.value);
}

void IdentifiersOnFile::countUser(long long id) { countIdentifier(Counter::User, {Kind::Value, id}); }

void IdentifiersOnFile::countConference(long long id) {
  if (id >= 0) countIdentifier(Counter::Conference, {Kind::Value, id});
}

// Members that are absent or of another type are skipped, so a damaged part doesn't keep the rest
// from being counted. `text` serves only to quote a counter in the message.
void IdentifiersOnFile::countDocument(const nlohmann::json& document, const std::string& source, std::string_view text) {
  if (!document.is_object()) return;
  const auto each = [](const nlohmann::json& object, const char* key, auto&& look) {
    if (const auto it = object.find(key); it != object.end()) look(*it);
  };
  const std::pair<const char*, Counter> counters[] = {
      {"nextUserId", Counter::User}, {"nextConference", Counter::Conference}, {"nextPcode", Counter::Pcode}};
  for (const auto& [name, counter] : counters) {
    each(document, name, [&](const nlohmann::json& v) {
      countCounter(counter, readIdentifier(v), name, source, quotedAsWritten(v, text, {name}));
    });
  }
  const auto passcodes = [&](const nlohmann::json& holder) {
    for (const char* key : {"pcode1", "pcode2"}) {
      each(holder, key, [&](const nlohmann::json& v) { countIdentifier(Counter::Pcode, readIdentifier(v)); });
    }
  };
  each(document, "users", [&](const nlohmann::json& users) {
    if (!users.is_array()) return;
    for (const auto& u : users) {
      if (!u.is_object()) continue;
      each(u, "userId", [&](const nlohmann::json& v) { countIdentifier(Counter::User, readIdentifier(v)); });
      passcodes(u);
    }
  });
  each(document, "meetings", [&](const nlohmann::json& meetings) {
    if (!meetings.is_object()) return;
    for (const auto& [user, own] : meetings.items()) {
      // Keys count even when the value under them is not an object. The explicit string_view picks
      // the overload for digits, as a std::string converts to json as well.
      countIdentifier(Counter::User, readIdentifier(std::string_view(user)));
      if (!own.is_object()) continue;
      for (const auto& [conference, m] : own.items()) {
        countIdentifier(Counter::Conference, readIdentifier(std::string_view(conference)));
        if (!m.is_object()) continue;
        each(m, "conferenceId", [&](const nlohmann::json& v) { countIdentifier(Counter::Conference, readIdentifier(v)); });
        passcodes(m);
      }
    }
  });
  each(document, "pendingAddresses", [&](const nlohmann::json& pending) {
    if (!pending.is_object()) return;
    for (const auto& [digest, p] : pending.items()) {
      if (p.is_object()) each(p, "userId", [&](const nlohmann::json& v) { countIdentifier(Counter::User, readIdentifier(v)); });
    }
  });
}

// One piece holds the whole text, but finish() is still needed: feed() leaves the last kReach
// characters uncounted.
void IdentifiersOnFile::countText(std::string_view text, const std::string& source) {
  TextCount count(*this, source);
  count.feed(text);
  count.finish();
}

void IdentifiersOnFile::TextCount::feed(std::string_view piece) {
  text_.append(piece);
  // With 1000 characters at hand, keys that open in the first 744 are counted and the last 256
  // wait for the next piece.
  if (text_.size() > kReach) countUpTo(text_.size() - kReach);
}

void IdentifiersOnFile::TextCount::finish() { countUpTo(text_.size()); }

void IdentifiersOnFile::TextCount::countUpTo(std::size_t end) {
  // Tries every quote, closing ones included, and leaves it to countKeyAt() to turn down those
  // that open no key. Without a further quote find() gives npos, which ends the loop. A key that
  // opens before `end` may read on past it.
  for (std::size_t at = text_.find('"'); at < end; at = text_.find('"', at + 1)) countKeyAt(at);
  text_.erase(0, end);
}

void IdentifiersOnFile::TextCount::countKeyAt(std::size_t at) {
  const std::string_view t = text_;
  std::size_t q = at + 1;
  const std::size_t keyStart = q;
  while (q < t.size() && q - keyStart <= kLongestKey && isKeyCharacter(t[q])) ++q;
  // The loop above can take a 33rd character, which is how a key that is too long shows itself
  // here.
  if (q >= t.size() || t[q] != '"' || q == keyStart || q - keyStart > kLongestKey) return;
  const std::string_view key = t.substr(keyStart, q - keyStart);
  ++q;
  const auto skipBlanks = [&] {
    const std::size_t from = q;
    while (q < t.size() && q - from < kLongestBlanks && isBlank(t[q])) ++q;
  };
  skipBlanks();
  // The colon tells a key from a string value.
  if (q >= t.size() || t[q] != ':') return;
  ++q;
  skipBlanks();
  if (q >= t.size()) return;

  // An id keying an object: a user's meetings or a conference's record.
  if (allDigits(key)) {
    if (t[q] != '{') return;
    // The text alone doesn't tell whether the key is a user's or a conference's, so it counts as
    // both: "41": { raises nextUserId_ to 42 and nextConference_ to 41. A counter may end up
    // higher than needed, but not too low.
    const auto reading = readIdentifier(key);
    onFile_.countIdentifier(Counter::User, reading);
    onFile_.countIdentifier(Counter::Conference, reading);
    return;
  }
  struct Role {
    std::string_view key;
    Counter counter;
    bool isCounter;
  };
  static constexpr Role kRoles[] = {
      {"nextUserId", Counter::User, true},         {"userId", Counter::User, false},
      {"nextConference", Counter::Conference, true}, {"conferenceId", Counter::Conference, false},
      {"nextPcode", Counter::Pcode, true},         {"pcode1", Counter::Pcode, false},
      {"pcode2", Counter::Pcode, false},
  };
  const auto role = std::find_if(std::begin(kRoles), std::end(kRoles), [&](const Role& r) { return r.key == key; });
  if (role == std::end(kRoles)) return;

  // The number, bare or as text: its digits, and a sign, fraction or exponent if it has them.
  if (t[q] == '"') ++q;
  const std::size_t numberStart = q;
  bool cut = false;  // the number ran to the end of the text, where it may have been cut
  // Since feed() holds back kReach characters, a number meets the end of the text only when
  // finish() counts the tail.
  const auto next = [&]() -> char {
    if (q < t.size()) return t[q];
    cut = true;
    return '\0';
  };
  if (next() == '-') ++q;
  // The limit counts from numberStart, sign and point included, and lets one character more than
  // kLongestNumber through, so that the length check below can notice it.
  const auto digits = [&] {
    const std::size_t from = q;
    while (q - numberStart <= kLongestNumber && isDigit(next())) ++q;
    return q > from;
  };
  if (!digits()) return;
  // A negative number goes through readReal(), which gives Past for it; readIdentifier() would
  // take the sign for text that is no number.
  bool whole = t[numberStart] != '-';
  if (next() == '.') {
    ++q;
    digits();
    whole = false;
  }
  if (const char e = next(); e == 'e' || e == 'E') {
    const std::size_t mark = q++;
    if (const char sign = next(); sign == '+' || sign == '-') ++q;
    if (digits()) {
      whole = false;
    } else {
      // An "e" without digits after it is not an exponent: "12e" reads as 12.
      q = mark;
    }
  }
  IdentifierReading reading;
  if (q - numberStart > kLongestNumber) {
    reading = {Kind::Past};  // more digits than any identifier has
  } else if (whole) {
    reading = readIdentifier(t.substr(numberStart, q - numberStart));
  } else {
    // strtod() needs a terminated string, which a view into the text is not. 1e3 reads as 1000.
    const std::string number(t.substr(numberStart, q - numberStart));
    reading = readReal(std::strtod(number.c_str(), nullptr));
  }
  const std::string name(key);
  if (role->isCounter) {
    // A counter cut short may be too low, 12 where 1234 was written, so it must not pass for one
    // that was read. An identifier cut short is still counted.
    if (cut && reading.kind == Kind::Value) return;
    onFile_.countCounter(role->counter, reading, name, source_, std::string(t.substr(numberStart, q - numberStart)));
  } else {
    onFile_.countIdentifier(role->counter, reading);
  }
}

}  // namespace confserver
