// Property lists made to cost their reader: the shapes that once crashed or stalled it, for
// the reader's own tests and for the application's start with such a list as its settings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace duvtest {

// `v` in `width` bytes, most significant first.
inline std::string bigEndian(std::uint64_t v, unsigned width) {
  std::string out;
  for (int i = static_cast<int>(width) - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// A binary list of the objects added, with references `width` bytes wide and offsets
// `offsetWidth` bytes wide (as wide as the references unless given).
class BinaryListWriter {
 public:
  explicit BinaryListWriter(unsigned width = 4, unsigned offsetWidth = 0)
      : width_(width), offsetWidth_(offsetWidth ? offsetWidth : width) {}

  // An object of the bytes given; its index.
  std::uint32_t raw(const std::string& bytes) {
    offsets_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_ += bytes;
    return static_cast<std::uint32_t>(offsets_.size() - 1);
  }
  // An object whose bytes are `marker`, a four-byte count and `content`.
  std::uint32_t add(unsigned char marker, std::uint32_t count, const std::string& content) {
    return raw(std::string(1, static_cast<char>(marker | 0x0F)) + '\x12' + big(count, 4) + content);
  }
  std::uint32_t array(const std::vector<std::uint32_t>& members) {
    std::string refs;
    for (const auto m : members) refs += big(m, width_);
    return add(0xA0, static_cast<std::uint32_t>(members.size()), refs);
  }
  std::uint32_t dictionary(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    std::string keys, values;
    for (const auto& [k, v] : entries) {
      keys += big(k, width_);
      values += big(v, width_);
    }
    return add(0xD0, static_cast<std::uint32_t>(entries.size()), keys + values);
  }
  std::string finish(std::uint32_t top) const {
    std::string b = bytes_;
    const std::size_t table = b.size();
    for (const auto at : offsets_) b += big(at, offsetWidth_);
    std::string trailer(32, '\0');
    trailer[6] = static_cast<char>(offsetWidth_);
    trailer[7] = static_cast<char>(width_);
    trailer.replace(12, 4, big(static_cast<std::uint32_t>(offsets_.size()), 4));
    trailer.replace(20, 4, big(top, 4));
    trailer.replace(28, 4, big(static_cast<std::uint32_t>(table), 4));
    return b + trailer;
  }

 private:
  static std::string big(std::uint32_t v, unsigned width) { return bigEndian(v, width); }
  unsigned width_;
  unsigned offsetWidth_;
  std::string bytes_ = "bplist00";
  std::vector<std::uint32_t> offsets_;
};

// A plain binary list of `members` members, each naming the one true (one-byte references),
// as a writer writes it: the most values a byte of a list gives.
inline std::string binaryListOfTrues(std::uint32_t members) {
  BinaryListWriter list(1);
  const auto yes = list.raw("\x09");
  return list.finish(list.array(std::vector<std::uint32_t>(members, yes)));
}

// Lists nested one in the next: a binary list of `levels` one-member lists, three-byte
// references and offsets (seven bytes a level), and the same in XML.
inline std::string nestedBinaryLists(std::size_t levels) {
  std::string b = "bplist00";
  auto three = [&b](std::size_t v) {
    for (int i = 2; i >= 0; --i) b += static_cast<char>(v >> (8 * i));
  };
  for (std::size_t i = 0; i < levels; ++i) {
    b += '\xA1';
    three(i + 1);
  }
  b += '\x08';
  const std::size_t table = b.size();
  for (std::size_t i = 0; i <= levels; ++i) three(8 + 4 * i);
  std::string trailer(32, '\0');
  trailer[6] = 3;
  trailer[7] = 3;
  for (int i = 0; i < 8; ++i) {
    trailer[15 - i] = static_cast<char>(static_cast<std::uint64_t>(levels + 1) >> (8 * i));
    trailer[31 - i] = static_cast<char>(static_cast<std::uint64_t>(table) >> (8 * i));
  }
  return b + trailer;
}

inline std::string nestedXmlLists(std::size_t levels) {
  std::string x = "<plist>";
  x.reserve(15 * levels + 32);
  for (std::size_t i = 0; i < levels; ++i) x += "<array>";
  x += "<false/>";
  for (std::size_t i = 0; i < levels; ++i) x += "</array>";
  return x + "</plist>";
}

// A dictionary whose key, a UTF-16 text of "k" and NUL, stands inside another text's count:
// that count is a sixteen-byte integer whose high half counts for nothing, the key's marker
// is in that half, and its characters run on into the low half. 71 bytes.
inline std::string binaryListWithANulKeyInsideAText() {
  BinaryListWriter list(1);
  list.raw("\xD1\x02\x03");  // object 0 at 8: the key is object 2, the value object 3
  std::string count(16, '\0');
  count[5] = '\x62';  // at 18: the key, two UTF-16 characters from 19
  count[7] = 'k';
  count[15] = 2;  // the text's own two characters, from 29
  list.raw(std::string("\x6F\x14", 2) + count + std::string("\x00" "a" "\x00" "a", 4));
  list.raw("");  // the key, placed below
  list.raw(std::string("\x10\x07", 2));
  std::string bytes = list.finish(0);
  bytes[bytes.size() - 32 - 4 + 2] = 18;
  return bytes;
}

// `levels` lists of 100 references, each naming the next level's list (three levels: 354
// bytes, a million values written out).
inline std::string binaryListsNamingTheNextLevel(int levels = 3) {
  BinaryListWriter list(1);
  std::uint32_t level = list.raw("\x08");
  for (int i = 0; i < levels; ++i) level = list.raw(std::string("\xAF\x10\x64", 3) + std::string(100, static_cast<char>(level)));
  return list.finish(level);
}

// A list of `names` references to one list of 157 falses.
inline std::string binaryListNamingOneListOften(std::uint32_t names) {
  BinaryListWriter list(3);
  const std::vector<std::uint32_t> falses(157, list.raw("\x08"));
  const auto inner = list.array(falses);
  return list.finish(list.array(std::vector<std::uint32_t>(names, inner)));
}

// Texts that overlap, each starting four bytes after the one before and running to about
// the end of 32 KB of characters, all named by the top list: each is one object, but together
// they hold the square of the file's size.
inline std::string binaryListOfOverlappingTexts() {
  std::string characters(32768, 'a');
  std::vector<std::uint32_t> texts;
  for (std::uint32_t start = 0; start + 4 + 512 < characters.size(); start += 4) {
    // A two-byte count with no zero byte, so that no text holds a NUL.
    std::uint32_t length = static_cast<std::uint32_t>(characters.size()) - start - 4;
    while ((length & 0xFF) == 0) --length;
    characters.replace(start, 4, std::string("\x5F\x11", 2) + bigEndian(length, 2));
    texts.push_back(static_cast<std::uint32_t>(8 + start));
  }
  // Object 0 is the list naming the texts, objects 1 to n the texts where they start.
  std::string b = "bplist00" + characters;
  const std::size_t listAt = b.size();
  b += std::string("\xAF\x12", 2) + bigEndian(texts.size(), 4);
  for (std::size_t i = 0; i < texts.size(); ++i) b += bigEndian(i + 1, 2);
  const std::size_t table = b.size();
  b += bigEndian(listAt, 4);
  for (const auto at : texts) b += bigEndian(at, 4);
  std::string trailer(32, '\0');
  trailer[6] = 4;
  trailer[7] = 2;
  trailer.replace(8, 8, bigEndian(texts.size() + 1, 8));
  trailer.replace(24, 8, bigEndian(table, 8));
  return b + trailer;
}

// Lists nested `levels` deep, each claiming as members every reference from its own to the
// end of `filler` bytes of references after them: each list's header stands among the
// references of the list around it, its first reference names the next list.
inline std::string binaryListsEachClaimingTheRest(std::uint32_t levels, std::uint32_t filler) {
  std::string region;
  const std::uint32_t end = 8 * levels + filler;  // where the references end, from the first header
  for (std::uint32_t i = 0; i < levels; ++i) {
    const std::uint32_t claimed = (end - (8 * i + 6)) / 2;
    region += std::string("\xAF\x12", 2) + bigEndian(claimed, 4) + bigEndian(i + 1, 2);
  }
  for (std::uint32_t i = 0; i < filler / 2; ++i) region += bigEndian(levels, 2);  // the last object: false
  std::string b = "bplist00" + region + "\x08";
  const std::size_t table = b.size();
  for (std::uint32_t i = 0; i < levels; ++i) b += bigEndian(8 + 8 * i, 4);
  b += bigEndian(table - 1, 4);
  std::string trailer(32, '\0');
  trailer[6] = 4;
  trailer[7] = 2;
  trailer.replace(8, 8, bigEndian(levels + 1, 8));
  trailer.replace(24, 8, bigEndian(table, 8));
  return b + trailer;
}

// What a list names from many places, one object built again at each: a text or data of
// `length` bytes, a list holding that text, or a dictionary keyed by it.
enum class NamedOften { Text, Data, ListOfTheText, DictionaryKeyedByTheText };

// A list of `names` one-byte references to one object of `length` bytes `fill`: each place
// hands the object on whole, though the file holds it once.
inline std::string binaryListNamingOneObjectOften(NamedOften what, std::uint32_t length, std::uint32_t names,
                                                  char fill = 't') {
  BinaryListWriter list(1, 4);
  const auto text = list.add(what == NamedOften::Data ? 0x40 : 0x50, length, std::string(length, fill));
  std::uint32_t named = text;
  if (what == NamedOften::ListOfTheText) named = list.array({text});
  if (what == NamedOften::DictionaryKeyedByTheText) named = list.dictionary({{text, list.raw("\x09")}});
  return list.finish(list.array(std::vector<std::uint32_t>(names, named)));
}

// A settings file whose "callHistory" (kept, read by nothing) is a list of `names` one-byte
// references to one text of `length` characters `fill`: 32,083 bytes naming 16,000 characters
// 16,000 times hand on 256 MB; 16,390 naming 300 '&' 16,000 times hand on 4.8 MB, which the
// XML form writes as 24 MB ('&' is "&amp;").
inline std::string binarySettingsNamingOneTextOften(std::uint32_t length, std::uint32_t names, char fill = 't') {
  BinaryListWriter list(1, 4);
  const auto key = list.raw("\x5B" "callHistory");
  const auto text = list.add(0x50, length, std::string(length, fill));
  const auto history = list.array(std::vector<std::uint32_t>(names, text));
  return list.finish(list.dictionary({{key, history}}));
}

}  // namespace duvtest
