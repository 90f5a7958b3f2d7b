/*
 * Turns the bytes of an XML property list into a PlistValue in one pass, without recursion. read()
 * alternates between markup and text: a start tag pushes a Frame on stack_, text collects in the
 * innermost Frame, and an end tag pops it, builds its value and hands that to the Frame around it,
 * until the outermost one becomes root_. Nesting rules are checked when an element opens, and
 * closing relies on them. Work done is charged to the caller's PlistReadBudget, which also
 * receives the reason for a refusal; the first failure ends the reading.
 */
#include "platform/foundation/xml_plist_reader.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/plist_dates.h"
#include "platform/foundation/utf8.h"

namespace platform {

namespace {

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

struct ElementName {
  std::string_view name;
  Element element;
};
// Serves both directions: open() finds the Element for a tag, nameOf() the tag for an Element.
// Names are compared byte for byte, so "Dict" is unknown. A new element needs an entry here, a
// decision in takesText() and isContainer(), and a case in valueOf().
constexpr ElementName kElements[] = {
    {"plist", Element::Plist},     {"dict", Element::Dict}, {"array", Element::Array},     {"key", Element::Key},
    {"string", Element::String},   {"integer", Element::Integer}, {"real", Element::Real}, {"date", Element::Date},
    {"data", Element::Data},       {"true", Element::True}, {"false", Element::False},
};

std::string_view nameOf(Element e) {
  for (const auto& n : kElements) {
    if (n.element == e) return n.name;
  }
  return {};
}

// These elements keep the characters inside them; in the others characters() lets only white space
// stand.
bool takesText(Element e) {
  return e == Element::Key || e == Element::String || e == Element::Integer || e == Element::Real ||
         e == Element::Date || e == Element::Data;
}
bool isContainer(Element e) { return e == Element::Dict || e == Element::Array; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Names are scanned by bytes: each byte from 0x80 up counts as part of a name, so a multi-byte
// UTF-8 name passes whole without being decoded.
bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
  return t;
}

// At most the first 64 bytes of `t`, cut between characters, for a reason to quote: a name,
// key or text may run to megabytes, and the reason goes to the standard error.
std::string shown(std::string_view t) {
  constexpr std::size_t kMost = 64;
  if (t.size() <= kMost) return std::string(t);
  std::size_t end = kMost;
  // t[end] is the first byte left out; while it is a continuation byte the cut falls inside a
  // character and moves back. A UTF-8 character has at most three such bytes, which bounds the
  // loop even on malformed input.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80; ++back) --end;
  return std::string(t.substr(0, end)) + "…";
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Decimal, or hexadecimal after "0x"; a sign in front. Values past the signed range up to
// 2^64 - 1 are kept unsigned, as writers of unsigned values mean them.
std::optional<PlistValue> integerFrom(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short for this branch and is refused below, where the decimal reading stops
  // at the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  // The whole text must be used up: "12a" stops early, while a second sign or a value past 2^64 -
  // 1 sets ec.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (!negative) return PlistValue(static_cast<unsigned long long>(magnitude));
  // 2^63 itself is allowed, as the lowest signed value has that magnitude. The subtraction is
  // unsigned and wraps, so no signed overflow occurs: 5 becomes 2^64 - 5, which converts to -5.
  if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
  return PlistValue(static_cast<std::int64_t>(0 - magnitude));
}

// As C's strtod reads it in the C locale: signs, exponents, "inf" and "nan"; a value past
// the range is taken at infinity or zero.
std::optional<double> realFrom(std::string_view t) {
  // Made once and kept for the life of the process. Under a process locale with a decimal comma,
  // plain strtod would stop "1.5" at the point.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (t.empty() || !cLocale) return std::nullopt;
  const std::string text(t);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with white space anywhere and the padding optional.
std::optional<PlistValue::Data> dataFrom(std::string_view t) {
  PlistValue::Data out;
  out.reserve(t.size() / 4 * 3);
  std::uint32_t group = 0;
  int held = 0;
  bool padded = false;
  for (const char c : t) {
    if (isSpace(c)) continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int digit = base64Digit(c);
    // After a '=' only white space and further '=' may follow.
    if (digit < 0 || padded) return std::nullopt;
    // Each digit brings six bits, so four of them fill the 24 bits that make three bytes.
    group = (group << 6) | static_cast<std::uint32_t>(digit);
    if (++held == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      held = 0;
    }
  }
  // A single digit left over has six bits, too few for a byte.
  if (held == 1) return std::nullopt;
  if (held == 2) out.push_back(static_cast<std::uint8_t>(group >> 4));
  // Three digits hold 18 bits, the lowest two unused. "TWE=" leaves 79236 in group: shifted by 10
  // that is 77, and shifted by 2 and cut to a byte it is 97, so the bytes spell "Ma".
  if (held == 3) {
    out.push_back(static_cast<std::uint8_t>(group >> 10));
    out.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return out;
}

// One element open: what it builds so far.
struct Frame {
  // Decides which of the fields below are used. open() fills a Frame by position, so the order of
  // the fields matters there.
  Element element;
  PlistValue::Array array;
  PlistValue::Dictionary dictionary;
  std::optional<std::string> key;  // a dictionary's key waiting for its value
  std::string text;                // an element of text
  std::optional<PlistValue> value;  // the plist element's one value
};

// Good for one read(), which moves root_ out. It keeps a view of the bytes and a reference to the
// budget, so both must outlive it; the tag names passed between methods are views into the same
// bytes.
class Reader {
 public:
  Reader(std::string_view bytes, PlistReadBudget& budget) : bytes_(bytes), budget_(budget) {}

  std::optional<PlistValue> read() {
    if (bytes_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    if (bytes_.substr(0, 2) == "\xFE\xFF" || bytes_.substr(0, 2) == "\xFF\xFE") {
      return fail("it is written in UTF-16, which is not read");
    }
    // No XML document holds a NUL; a text cut at one would lose what follows it.
    if (bytes_.find('\0') != std::string_view::npos) return fail("it holds a NUL byte, which XML does not allow");
    while (at_ < bytes_.size()) {
      const std::size_t from = at_;
      // A step that succeeds has moved at_ by at least one byte, so the loop ends.
      const bool ok = bytes_[at_] == '<' ? markup() : text();
      budget_.read(at_ - from);
      if (!ok) return std::nullopt;
    }
    if (!stack_.empty()) return fail("it ends inside <" + std::string(nameOf(stack_.back().element)) + ">");
    // An empty text, or one of comments and instructions alone, ends here.
    if (!root_) return fail("it holds no property list");
    return std::move(root_);
  }

 private:
  // fail() serves the methods that return an optional and refuse() those that return bool, so a
  // caller can report the reason and return in one statement.
  std::nullopt_t fail(const std::string& why) {
    budget_.fail(why);
    return std::nullopt;
  }
  bool refuse(const std::string& why) { return budget_.fail(why); }

  bool startsWith(std::string_view s) const { return bytes_.substr(at_, s.size()) == s; }

  // Moves past the next `end`; false when there is none.
  bool skipPast(std::string_view end) {
    const std::size_t found = bytes_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  // Handles one construct starting at '<'. The special openings are tested before the plain tag,
  // which would refuse them, as neither '!' nor '?' starts a name.
  bool markup() {
    if (startsWith("<?")) return skipPast("?>") || refuse("a processing instruction is not closed");
    if (startsWith("<!--")) {
      at_ += 4;
      return skipPast("-->") || refuse("a comment is not closed");
    }
    if (startsWith("<![CDATA[")) {
      at_ += 9;
      const std::size_t end = bytes_.find("]]>", at_);
      if (end == std::string_view::npos) return refuse("a CDATA section is not closed");
      const std::string_view content = bytes_.substr(at_, end - at_);
      at_ = end + 3;
      // With false, a '&' stays an ordinary character, as CDATA holds no references.
      return characters(content, false);
    }
    if (startsWith("<!DOCTYPE")) return documentType();
    if (startsWith("</")) return endTag();
    return startTag();
  }

  // The document type and its internal subset, passed over: quoted texts and brackets are
  // followed so that a '>' inside them does not end it, and the subset's comments and
  // instructions are passed over whole, as what they hold quotes nothing.
  bool documentType() {
    if (root_ || !stack_.empty()) return refuse("a document type stands inside the list");
    at_ += 9;
    char quote = 0;
    int brackets = 0;
    for (; at_ < bytes_.size(); ++at_) {
      const char c = bytes_[at_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (brackets > 0 && startsWith("<!--")) {
        at_ += 4;
        if (!skipPast("-->")) break;
        // skipPast() already stands after the comment and the loop adds one more; without this
        // step back the next character, perhaps the closing ']', would be missed.
        --at_;
      } else if (brackets > 0 && startsWith("<?")) {
        at_ += 2;
        if (!skipPast("?>")) break;
        --at_;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        ++at_;
        return true;
      }
    }
    return refuse("the document type is not closed");
  }

  // Empty when no name starts at at_, which then stays where it was; callers take that as a
  // malformed tag.
  std::string_view name() {
    const std::size_t from = at_;
    if (at_ < bytes_.size() && isNameStart(bytes_[at_])) {
      while (at_ < bytes_.size() && isNameChar(bytes_[at_])) ++at_;
    }
    return bytes_.substr(from, at_ - from);
  }
  void skipSpace() {
    while (at_ < bytes_.size() && isSpace(bytes_[at_])) ++at_;
  }

  bool startTag() {
    ++at_;
    const std::string_view tag = name();
    if (tag.empty()) return refuse("a '<' starts no element");
    // Attributes (the plist element's version) are read past and not kept.
    for (;;) {
      skipSpace();
      if (at_ >= bytes_.size()) return refuse("the tag <" + shown(tag) + "> is not closed");
      if (bytes_[at_] == '>') {
        ++at_;
        return open(tag);
      }
      if (startsWith("/>")) {
        at_ += 2;
        // A self-closing tag is an open and a close in one, under the same checks: an empty string
        // element gives an empty text, an empty integer is refused.
        return open(tag) && close();
      }
      if (name().empty()) return refuse("the tag <" + shown(tag) + "> holds something other than attributes");
      skipSpace();
      if (at_ >= bytes_.size() || bytes_[at_] != '=') return refuse("an attribute of <" + shown(tag) + "> has no value");
      ++at_;
      skipSpace();
      if (at_ >= bytes_.size() || (bytes_[at_] != '"' && bytes_[at_] != '\'')) {
        return refuse("an attribute of <" + shown(tag) + "> is not quoted");
      }
      const char quote = bytes_[at_++];
      // Only the same quote character ends the value, so a '>' or the other kind of quote inside
      // it does not end the tag.
      const std::size_t end = bytes_.find(quote, at_);
      if (end == std::string_view::npos) return refuse("an attribute of <" + shown(tag) + "> is not closed");
      at_ = end + 1;
    }
  }

  bool endTag() {
    at_ += 2;
    const std::string_view tag = name();
    skipSpace();
    if (at_ >= bytes_.size() || bytes_[at_] != '>') return refuse("an end tag is not closed");
    ++at_;
    // Elements close in the reverse order of opening, so only the innermost one may match. This
    // also makes sure that close() has a Frame to pop.
    if (stack_.empty() || nameOf(stack_.back().element) != tag) {
      return refuse("</" + shown(tag) + "> closes no element open");
    }
    return close();
  }

  // Decides whether the element may stand here before anything is pushed. close() relies on the
  // outcome: a key has a dictionary around it, and a value in a dictionary has a key waiting.
  bool open(std::string_view tag) {
    const ElementName* known = nullptr;
    for (const auto& n : kElements) {
      if (n.name == tag) known = &n;
    }
    if (!known) return refuse("<" + shown(tag) + "> is no element of a property list");
    const Element e = known->element;
    if (root_) return refuse("<" + shown(tag) + "> stands after the list's end");
    if (!stack_.empty()) {
      Frame& parent = stack_.back();
      switch (parent.element) {
        case Element::Plist:
          if (e == Element::Plist || e == Element::Key) return refuse("<plist> holds a <" + shown(tag) + ">");
          if (parent.value) return refuse("<plist> holds more than one value");
          break;
        case Element::Array:
          if (e == Element::Plist || e == Element::Key) return refuse("a list holds a <" + shown(tag) + ">");
          break;
        case Element::Dict:
          if (e == Element::Plist) return refuse("a dictionary holds a <plist>");
          if (e == Element::Key && parent.key) return refuse("the key \"" + shown(*parent.key) + "\" has no value");
          if (e != Element::Key && !parent.key) return refuse("a dictionary holds a value without a key");
          break;
        default:
          return refuse("<" + std::string(nameOf(parent.element)) + "> holds an element");
      }
    } else if (e == Element::Key) {
      // Any other element may be outermost, so a bare dictionary without the plist element around
      // it is read too.
      return refuse("a <key> stands outside a dictionary");
    }
    // The plist element is not charged, as it only wraps the value; a key is charged like a value.
    // containers_ here counts the lists and dictionaries around this element, not the element
    // itself.
    if (e != Element::Plist) {
      if (!budget_.enter(containers_) || !budget_.value()) return false;
    }
    if (isContainer(e)) ++containers_;
    stack_.push_back(Frame{e, {}, {}, std::nullopt, {}, std::nullopt});
    return true;
  }

  // Text between tags: kept by elements of text, white space elsewhere.
  bool text() {
    const std::size_t end = std::min(bytes_.find('<', at_), bytes_.size());
    const std::string_view raw = bytes_.substr(at_, end - at_);
    at_ = end;
    return characters(raw, true);
  }

  // One element's text may come in several pieces, split by comments, CDATA sections or
  // instructions, so each piece is appended to what the Frame holds.
  bool characters(std::string_view raw, bool withReferences) {
    Frame* frame = stack_.empty() ? nullptr : &stack_.back();
    if (!frame || !takesText(frame->element)) {
      for (const char c : raw) {
        if (!isSpace(c)) {
          return refuse(frame ? "<" + std::string(nameOf(frame->element)) + "> holds text" : "text stands outside the list");
        }
      }
      return true;
    }
    // Charged by the raw length before copying. Resolving references can only shorten the text:
    // "&lt;" is four bytes for one.
    if (!budget_.copy(raw.size())) return false;
    if (!withReferences) {
      frame->text += raw;
      return true;
    }
    for (std::size_t i = 0; i < raw.size();) {
      const std::size_t amp = std::min(raw.find('&', i), raw.size());
      frame->text += raw.substr(i, amp - i);
      if (amp == raw.size()) break;
      // A reference runs over digits or name characters to its ';', each byte looked at once
      // however many leading zeros a character reference has.
      std::size_t semi = amp + 1;
      // Hex digits are collected for decimal references too; reference() then refuses "&#1F;", as
      // its decimal reading stops at the 'F'.
      if (semi < raw.size() && raw[semi] == '#') {
        ++semi;
        if (semi < raw.size() && raw[semi] == 'x') ++semi;
        while (semi < raw.size() && isHexDigit(raw[semi])) ++semi;
      } else {
        while (semi < raw.size() && isNameChar(raw[semi])) ++semi;
      }
      if (semi == raw.size() || raw[semi] != ';') return refuse("a '&' starts no reference");
      if (!reference(raw.substr(amp + 1, semi - amp - 1), frame->text)) return false;
      // Goes on after the ';', so a '&' that came from a reference is not read again: "&amp;lt;"
      // gives the text "&lt;".
      i = semi + 1;
    }
    return true;
  }

  // The five predefined entities and character references; no other is expanded.
  bool reference(std::string_view ref, std::string& out) {
    static constexpr struct {
      std::string_view name;
      char c;
    } kPredefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& p : kPredefined) {
      if (ref == p.name) {
        out += p.c;
        return true;
      }
    }
    if (ref.size() < 2 || ref[0] != '#') return refuse("the entity &" + shown(ref) + "; is not one a property list uses");
    const bool hex = ref[1] == 'x';
    // "&#x0041;" leaves "41", read as 65, which is 'A'. The last digit is kept even when it is a
    // zero, so "&#0;" reaches the test for zero below.
    std::string_view digits = ref.substr(hex ? 2 : 1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    std::uint32_t cp = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // Besides stray digits and overflow, this keeps out surrogate halves, which appendUtf8() would
    // encode as they are.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return refuse("&" + shown(ref) + "; is no character");
    }
    appendUtf8(out, cp);
    return true;
  }

  // Ends the innermost element and hands what it built to the one around it.
  bool close() {
    // Taken off the stack first, so that stack_.back() below is the element around this one.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (isContainer(frame.element)) --containers_;
    if (frame.element == Element::Key) {
      // The key waits in the dictionary's Frame until the next element closes and takes it. The
      // dictionary is there, as open() refuses a key anywhere else.
      stack_.back().key = std::move(frame.text);
      return budget_.handOn(stack_.back().key->size());
    }
    if (frame.element == Element::Plist) {
      if (!frame.value) return refuse("<plist> holds no value");
      root_ = std::move(frame.value);
      return true;
    }
    auto value = valueOf(frame);
    if (!value) return false;
    if (stack_.empty()) {
      // An outermost element without a plist around it is itself the result.
      root_ = std::move(value);
      return true;
    }
    Frame& parent = stack_.back();
    if (parent.element == Element::Plist) {
      parent.value = std::move(value);
    } else if (parent.element == Element::Array) {
      parent.array.push_back(std::move(*value));
    } else {
      parent.dictionary.emplace(std::move(*parent.key), std::move(*value));  // the first of two equal keys stands
      // Cleared even when the pair was dropped as a duplicate, since open() refuses the next key
      // while one is waiting.
      parent.key.reset();
    }
    return true;
  }

  // Strings are kept as written, white space included, while integers, reals and dates are read
  // from the trimmed view. That view points into frame.text and must not be used once the text has
  // been moved out.
  std::optional<PlistValue> valueOf(Frame& frame) {
    const std::string_view t = trimmed(frame.text);
    switch (frame.element) {
      case Element::String: {
        PlistValue text(std::move(frame.text));
        if (!budget_.handOn(text.string()->size())) return std::nullopt;
        return text;
      }
      case Element::Integer:
        if (auto i = integerFrom(t)) return i;
        return fail("<integer> holds \"" + shown(t) + "\", which is no integer");
      case Element::Real:
        if (auto d = realFrom(t)) return PlistValue(*d);
        return fail("<real> holds \"" + shown(t) + "\", which is no number");
      case Element::Date:
        if (auto d = plistDateFromText(t)) return PlistValue(*d);
        return fail("<date> holds \"" + shown(t) + "\", which is no date");
      case Element::Data:
        if (auto d = dataFrom(frame.text)) {
          if (!budget_.handOn(d->size())) return std::nullopt;
          return PlistValue(std::move(*d));
        }
        return fail("<data> holds something other than base64");
      case Element::True:
        return PlistValue(true);
      case Element::False:
        return PlistValue(false);
      case Element::Array:
        return PlistValue(std::move(frame.array));
      case Element::Dict:
        // A key followed by another key is caught in open(); this catches one left waiting at the
        // dictionary's end.
        if (frame.key) return fail("the key \"" + shown(*frame.key) + "\" has no value");
        return PlistValue(std::move(frame.dictionary));
      // The plist and key elements do not get here, as close() deals with both first.
      default:
        return std::nullopt;
    }
  }

  const std::string_view bytes_;
  PlistReadBudget& budget_;
  std::size_t at_ = 0;
  int containers_ = 0;  // lists and dictionaries open
  // The innermost element is last. A push may move the Frames, so no reference to one may be kept
  // across it.
  std::vector<Frame> stack_;
  // Set when the outermost element closes; from then on a further element, a document type or text
  // other than white space is refused.
  std::optional<PlistValue> root_;
};

}  // namespace

std::optional<PlistValue> readXmlPlist(std::string_view bytes, PlistReadBudget& budget) {
  return Reader(bytes, budget).read();
}

}  // namespace platform
