#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/file_util.h"
#include "platform/foundation/plist_dates.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/xml_plist_writer.h"
#include "temp_dir.h"
#include "tests/support/crafted_plists.h"
#include "tests/support/test_paths.h"

// Named apart from the other test files, which may be compiled in the same unit.
namespace plist_writer_test {
namespace {

using platform::PlistFormat;
using platform::PlistReadReport;
using platform::PlistValue;

constexpr PlistFormat kFormats[] = {PlistFormat::Xml, PlistFormat::Binary};

const char* nameOf(PlistFormat format) { return format == PlistFormat::Xml ? "xml" : "binary"; }

// A date of the proleptic Gregorian calendar, UTC, to the microsecond.
PlistValue::Date at(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0, int micros = 0) {
  using namespace std::chrono;
  const sys_days d = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
  return PlistValue::Date(duration_cast<PlistValue::Date::duration>(d.time_since_epoch() + hours(hour) +
                                                                  minutes(minute) + seconds(second) + microseconds(micros)));
}

std::int64_t microsOf(PlistValue::Date d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d.time_since_epoch()).count();
}

// What a form keeps of `v`: the XML form holds dates to the whole second at or before them.
PlistValue asKept(const PlistValue& v, PlistFormat format) {
  if (const auto d = v.date(); d && format == PlistFormat::Xml) return PlistValue(std::chrono::floor<std::chrono::seconds>(*d));
  if (const auto* a = v.array()) {
    PlistValue::Array out;
    for (const auto& m : *a) out.push_back(asKept(m, format));
    return PlistValue(std::move(out));
  }
  if (const auto* d = v.dictionary()) {
    PlistValue::Dictionary out;
    for (const auto& [k, m] : *d) out.emplace(k, asKept(m, format));
    return PlistValue(std::move(out));
  }
  return v;
}

std::string describe(const PlistValue& v) {
  if (const auto d = v.date()) return "date " + std::to_string(microsOf(*d)) + " us from 1970";
  if (v.type() == PlistValue::Type::Real) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "real %.17g", *v.real());
    return buf;
  }
  if (const auto i = v.integer()) return "integer " + std::to_string(*i);
  if (const auto u = v.unsignedInteger()) return "integer " + std::to_string(*u);
  if (const auto* s = v.string()) return "text \"" + s->substr(0, 40) + "\" (" + std::to_string(s->size()) + " bytes)";
  if (const auto* a = v.array()) return "list of " + std::to_string(a->size());
  if (const auto* d = v.dictionary()) return "dictionary of " + std::to_string(d->size());
  return "value of type " + std::to_string(static_cast<int>(v.type()));
}

// The first place where `got` differs from `want`, empty when nowhere: reals bit for bit (any
// NaN as any other), everything else equal.
std::string differenceBetween(const PlistValue& got, const PlistValue& want, const std::string& path = "top") {
  if (got.type() != want.type()) return path + ": " + describe(got) + " where " + describe(want) + " was written";
  if (want.type() == PlistValue::Type::Real) {
    const double g = *got.real(), w = *want.real();
    const bool same = (std::isnan(g) && std::isnan(w)) || std::memcmp(&g, &w, sizeof g) == 0;
    return same ? "" : path + ": " + describe(got) + " where " + describe(want) + " was written";
  }
  if (const auto* a = want.array()) {
    const auto& b = *got.array();
    if (a->size() != b.size()) return path + ": " + describe(got) + " where " + describe(want) + " was written";
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (auto d = differenceBetween(b[i], (*a)[i], path + "[" + std::to_string(i) + "]"); !d.empty()) return d;
    }
    return "";
  }
  if (const auto* a = want.dictionary()) {
    const auto& b = *got.dictionary();
    for (const auto& [k, m] : *a) {
      const auto found = b.find(k);
      if (found == b.end()) return path + ": the key \"" + k + "\" is missing";
      if (auto d = differenceBetween(found->second, m, path + "." + k); !d.empty()) return d;
    }
    if (a->size() != b.size()) return path + ": " + describe(got) + " where " + describe(want) + " was written";
    return "";
  }
  return got == want ? "" : path + ": " + describe(got) + " where " + describe(want) + " was written";
}

PlistValue nested(int levels, PlistValue inner) {
  for (int i = 0; i < levels; ++i) inner = PlistValue(PlistValue::Array{std::move(inner)});
  return inner;
}

PlistValue::Array distinctIntegers(std::size_t n) {
  PlistValue::Array out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(static_cast<std::int64_t>(i) * 7919);
  return out;
}

PlistValue::Data bytesCounting(std::size_t n) {
  PlistValue::Data out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return out;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

struct RoundTrip {
  const char* name;
  PlistValue value;
};

// Every kind of value, at the sizes where the binary form's counts, integers and widths
// change, and dates far from 2001.
std::vector<RoundTrip> roundTrips() {
  PlistValue::Array records;
  for (int i = 0; i < 300; ++i) {
    records.emplace_back(PlistValue::Dictionary{{"conferenceName", "周会 " + std::to_string(i)}, {"isHost", i % 3 == 0}});
  }
  return {
      {"texts", PlistValue::Array{"", "plain", "会议 ✓", "👨‍👩‍👧 🇨🇳", "<a & b> \"c\" 'd' ]]>", "a\x01" "b\x1f" "c\t\n",
                                  "line\r\nbreaks\r", "  both ends  ", "ключ"}},
      {"texts of every count width",
       PlistValue::Array{std::string(14, 'a'), std::string(15, 'b'), std::string(255, 'c'), std::string(256, 'd'),
                         std::string(70000, 'e'), [] {
                           std::string s;
                           for (int i = 0; i < 300; ++i) s += "长";
                           return s;
                         }()}},
      {"integers", PlistValue::Array{0, 1, 14, 15, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL, INT64_MAX, -1,
                                     -255, -123456789012LL, INT64_MIN, 9223372036854775808ULL, 18446744073709551615ULL}},
      {"reals", PlistValue::Array{0.1, 1.0 / 3, 2.5, 1e300, -2.5e-300, 5e-324, std::numeric_limits<double>::max(), 0.0,
                                  -0.0, kNan, kInfinity, -kInfinity, 1e16, 123456789.0}},
      {"truth values", PlistValue::Array{true, false, PlistValue::Dictionary{{"yes", true}, {"no", false}}}},
      {"data", PlistValue::Array{bytesCounting(0), bytesCounting(1), bytesCounting(2), bytesCounting(3),
                                 bytesCounting(57), bytesCounting(58), bytesCounting(300), bytesCounting(70000)}},
      // To the ends of what a time point holds (1677-09-21 00:12:43 to 2262-04-11 23:47:16): dates
      // past 2261-07-15 or before 1678-06-18 once read back as those.
      {"dates from 1677 to 2262",
       PlistValue::Array{at(1677, 9, 21, 0, 12, 44), at(1678, 1, 1), at(1678, 6, 18), at(1679, 1, 1), at(1900, 1, 1),
                         at(1931, 12, 31, 23, 59, 59), at(1932, 1, 1), at(1969, 12, 31, 23, 59, 59), at(1970, 1, 1),
                         at(2001, 1, 1), at(2069, 12, 31, 23, 59, 59), at(2070, 1, 1), at(2100, 1, 1), at(2200, 1, 1),
                         at(2261, 1, 1, 23, 59, 59), at(2261, 7, 15, 12), at(2261, 12, 31, 23, 59, 59),
                         at(2262, 4, 11, 23, 47, 16, 854775)}},
      {"dates with microseconds",
       PlistValue::Array{at(2200, 1, 1, 0, 0, 0, 1), at(2100, 1, 1, 12, 0, 0, 123456), at(1900, 1, 1, 0, 0, 0, 999999),
                         at(1969, 12, 31, 23, 59, 59, 500000), at(2000, 12, 31, 23, 59, 59, 999999), at(2001, 1, 1, 0, 0, 0, 1),
                         at(2250, 6, 30, 1, 2, 3, 456789), at(1750, 3, 1, 4, 5, 6, 654321)}},
      {"empty lists and dictionaries", PlistValue::Array{PlistValue::Array{}, PlistValue::Dictionary{}, PlistValue::Array{
                                                                                                       PlistValue::Array{}}}},
      {"keys", PlistValue::Dictionary{{"", 1}, {"会议", 2}, {"<k & l>", 3}, {"🔑", 4}, {std::string(300, 'k'), 5},
                                      {"same", "same"}}},
      {"nesting", PlistValue::Dictionary{{"a", PlistValue::Array{1, PlistValue::Dictionary{{"b", PlistValue::Array{
                                                                                              PlistValue::Array{}, "c"}}}}},
                                         {"d", nested(40, "deep")}}},
      {"lists of every reference width",
       PlistValue::Array{distinctIntegers(14), distinctIntegers(15), distinctIntegers(254), distinctIntegers(300),
                         distinctIntegers(70000)}},
      {"records of a meetings history", PlistValue::Dictionary{{"confListHistory", records}}},
      {"a text at the top", "only"},
      {"a date at the top", at(2100, 1, 1)},
  };
}

// What either form holds comes back as written: dates to the microsecond in the binary form
// and to the second in the XML form (dates past 1932 to 2069 once came back 2^32 seconds off,
// and -0.0 as 0.0).
TEST(PlistWriterTest, ValuesReadBackAsWrittenInBothForms) {
  for (const auto& c : roundTrips()) {
    SCOPED_TRACE(c.name);
    for (const auto format : kFormats) {
      SCOPED_TRACE(nameOf(format));
      const std::string bytes = platform::writePlist(c.value, format);
      ASSERT_FALSE(bytes.empty());
      PlistReadReport report;
      const auto back = platform::parsePlist(bytes, &report);
      ASSERT_TRUE(back.has_value()) << report.error;
      EXPECT_EQ(differenceBetween(*back, asKept(c.value, format)), "");
    }
  }
}

// Each form's own writing of a date, apart from the reader: the XML text of its second, and
// the binary form's double of its seconds from 2001 (the seconds from 1970 from the calendar).
TEST(PlistWriterTest, DatesAreWrittenAsTheFormsHoldThem) {
  const struct {
    PlistValue::Date date;
    const char* text;
    double seconds;  // since 2001-01-01 00:00 UTC
  } cases[] = {
      {at(1900, 1, 1), "1900-01-01T00:00:00Z", -2208988800.0 - 978307200.0},
      {at(2100, 1, 1), "2100-01-01T00:00:00Z", 4102444800.0 - 978307200.0},
      {at(2200, 1, 1), "2200-01-01T00:00:00Z", 7258118400.0 - 978307200.0},
      {at(1931, 12, 31, 23, 59, 59), "1931-12-31T23:59:59Z", -1199232001.0 - 978307200.0},
      {at(2070, 1, 1), "2070-01-01T00:00:00Z", 3155760000.0 - 978307200.0},
      {at(2000, 2, 29), "2000-02-29T00:00:00Z", 951782400.0 - 978307200.0},
      {at(2100, 1, 1, 0, 0, 0, 500000), "2100-01-01T00:00:00Z", 4102444800.5 - 978307200.0},
      {at(1969, 12, 31, 23, 59, 59, 500000), "1969-12-31T23:59:59Z", -0.5 - 978307200.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string xml = platform::writePlist(PlistValue(c.date), PlistFormat::Xml);
    EXPECT_NE(xml.find(std::string("<date>") + c.text + "</date>"), std::string::npos) << xml;
    const std::string binary = platform::writePlist(PlistValue(c.date), PlistFormat::Binary);
    ASSERT_GE(binary.size(), 17u);
    EXPECT_EQ(static_cast<unsigned char>(binary[8]), 0x33);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(binary[9 + i]);
    double seconds;
    std::memcpy(&seconds, &bits, sizeof seconds);
    EXPECT_EQ(seconds, c.seconds);
  }
}

// A binary date is read to the microsecond its double holds: the offset from 1970 was once
// added in the double, and dates past 2242 read a microsecond or two off.
TEST(PlistWriterTest, BinaryDatesReadToTheMicrosecondTheirDoubleHolds) {
  const PlistValue::Date dates[] = {
      at(2200, 1, 1, 0, 0, 0, 1),       at(2200, 1, 1, 0, 0, 0, 7),       at(2100, 1, 1, 12, 0, 0, 123456),
      at(2250, 6, 30, 1, 2, 3, 456789), at(1900, 1, 1, 0, 0, 0, 999999), at(1800, 5, 5, 5, 5, 5, 5),
      at(1750, 3, 1, 4, 5, 6, 654321),  at(1969, 12, 31, 23, 59, 59, 999999), at(2243, 1, 1, 0, 0, 0, 1),
      at(2250, 6, 30, 1, 2, 3, 5),      at(2255, 5, 5, 5, 5, 5, 7),       at(2261, 1, 1, 0, 0, 0, 3),
  };
  for (const auto date : dates) {
    SCOPED_TRACE(microsOf(date));
    // The double nearest to the seconds from 2001, made here in long double arithmetic.
    const long double exact = static_cast<long double>(microsOf(date) - 978307200LL * 1000000) / 1e6L;
    const auto seconds = static_cast<double>(exact);
    std::uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    duvtest::BinaryListWriter list(1);
    list.raw("\x33" + duvtest::bigEndian(bits, 8));
    const auto back = platform::parsePlist(list.finish(0));
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(back->date().has_value());
    EXPECT_EQ(microsOf(*back->date()), microsOf(date));
  }
}

// The earliest and latest time points are written and read back: the binary form holds the
// latest's microsecond, the XML form its second, and the earliest's microsecond and second
// (before the first time point) are taken at the earliest again. Writing the earliest once
// overflowed its seconds.
TEST(PlistWriterTest, TheEndsOfWhatATimePointHoldsReadBack) {
  using Date = PlistValue::Date;
  const PlistValue ends(PlistValue::Array{Date::min(), Date::max()});
  for (const auto format : kFormats) {
    SCOPED_TRACE(nameOf(format));
    const auto back = platform::parsePlist(platform::writePlist(ends, format));
    ASSERT_TRUE(back.has_value());
    using namespace std::chrono;
    const Date latest = format == PlistFormat::Binary ? Date(floor<microseconds>(Date::max().time_since_epoch()))
                                                      : Date(floor<seconds>(Date::max().time_since_epoch()));
    EXPECT_EQ(*back, PlistValue(PlistValue::Array{Date::min(), latest}));
  }
}

// Four digits hold the years 1 to 9999; a second outside them has no text, and a list
// holding it is not written. (A time point holds some 292 years either side of 1970, so the
// values a list holds never reach them; the text of a second counted apart does.)
TEST(PlistWriterTest, DateTextsHoldTheYearsOneTo9999AndNoOthers) {
  const struct {
    std::int64_t second;  // from 1970
    std::optional<std::string> text;
  } cases[] = {
      {-62135596800, "0001-01-01T00:00:00Z"},
      {-62135596801, std::nullopt},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(platform::plistDateTextOfSecond(c.second), c.text);
  }
}

// The binary form's integers: the fewest of 1, 2, 4 or 8 bytes, big-endian; negative ones in
// 8, as two's complement.
TEST(PlistWriterTest, BinaryIntegersTakeTheFewestBytesThatHoldThem) {
  const struct {
    std::int64_t value;
    unsigned char marker;
    std::string bytes;
  } cases[] = {
      {0, 0x10, std::string(1, '\0')},
      {255, 0x10, "\xFF"},
      {256, 0x11, std::string("\x01\x00", 2)},
      {65535, 0x11, "\xFF\xFF"},
      {65536, 0x12, std::string("\x00\x01\x00\x00", 4)},
      {4294967295LL, 0x12, "\xFF\xFF\xFF\xFF"},
      {4294967296LL, 0x13, std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8)},
      {INT64_MAX, 0x13, "\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {-1, 0x13, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {-256, 0x13, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8)},
      {INT64_MIN, 0x13, std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string bytes = platform::writePlist(PlistValue(c.value), PlistFormat::Binary);
    ASSERT_EQ(bytes.size(), 8 + 1 + c.bytes.size() + 1 + 32);
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]), c.marker);
    EXPECT_EQ(bytes.substr(9, c.bytes.size()), c.bytes);
  }
}

// The binary form's texts: ASCII as it is, any other as big-endian UTF-16, each sequence that
// is not UTF-8 as U+FFFD; counts of 15 and more in an integer after the marker; a text ends
// at a NUL, which neither form holds.
TEST(PlistWriterTest, BinaryTextsAreAsciiOrBigEndianUtf16) {
  const struct {
    std::string text;
    std::string object;
  } cases[] = {
      {"abc", "\x53" "abc"},
      {"", "\x50"},
      {std::string(15, 'x'), "\x5F\x10\x0F" + std::string(15, 'x')},
      {std::string(256, 'y'), "\x5F\x11\x01" + std::string(1, '\0') + std::string(256, 'y')},
      {"é", std::string("\x61\x00\xE9", 3)},
      {"会", "\x61\x4F\x1A"},
      {"😀", std::string("\x62\xD8\x3D\xDE\x00", 5)},
      {"x\xFF", std::string("\x62\x00x\xFF\xFD", 5)},
      {"\xC0\x80", "\x62\xFF\xFD\xFF\xFD"},
      {std::string("a\0b", 3), "\x51" "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string bytes = platform::writePlist(PlistValue(c.text), PlistFormat::Binary);
    ASSERT_GT(bytes.size(), 8 + c.object.size());
    EXPECT_EQ(bytes.substr(8, c.object.size()), c.object);
    EXPECT_EQ(bytes.size(), 8 + c.object.size() + 1 + 32) << "something follows the text";
  }
}

// References and offsets take the fewest of 1, 2, 4 or 8 bytes that hold the last object's
// index and offset.
TEST(PlistWriterTest, BinaryReferencesAndOffsetsTakeTheFewestBytes) {
  const struct {
    std::size_t members;  // distinct integers, each an object beside the list's own
    unsigned referenceWidth;
    unsigned offsetWidth;
  } cases[] = {
      {10, 1, 1}, {255, 1, 2}, {256, 2, 2}, {300, 2, 2}, {20000, 2, 4}, {70000, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string bytes = platform::writePlist(PlistValue(distinctIntegers(c.members)), PlistFormat::Binary);
    ASSERT_GT(bytes.size(), 40u);
    const std::string_view trailer = std::string_view(bytes).substr(bytes.size() - 32);
    EXPECT_EQ(static_cast<unsigned>(trailer[6]), c.offsetWidth);
    EXPECT_EQ(static_cast<unsigned>(trailer[7]), c.referenceWidth);
  }
}

std::size_t occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// A text, key or data named from many places is written once and referenced: the writer's
// 20,000 copies of one 100-character text stay a reference each.
TEST(PlistWriterTest, BinaryListsHoldEachTextKeyAndDataOnce) {
  const std::string text(100, 't');
  const std::string key(120, 'k');
  const std::string wide = "会议 " + std::string(60, 'w');
  PlistValue::Array records;
  for (int i = 0; i < 2000; ++i) records.emplace_back(PlistValue::Dictionary{{key, i}, {"other", key}});
  const PlistValue::Data data(500, 0xAB);
  const struct {
    const char* name;
    PlistValue value;
    std::string written;  // as the binary form holds it
    std::size_t mostBytes;  // a reference a copy (a record: four, an integer and its offset)
  } cases[] = {
      {"20,000 copies of a 100-character text", PlistValue::Array(20000, PlistValue(text)), text, 2 * 20000 + 400},
      {"2,000 records of one key, also a value", PlistValue(records), key, 20 * 2000},
      {"1,000 copies of a text in UTF-16", PlistValue::Array(1000, PlistValue(wide)), [&] {
         std::string utf16;
         for (const char16_t u : u"会议 ") utf16 += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
         return utf16.substr(0, 6);
       }(), 2 * 1000 + 400},
      {"1,000 copies of data", PlistValue::Array(1000, PlistValue(data)), std::string(500, '\xAB'), 2 * 1000 + 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = platform::writePlist(c.value, PlistFormat::Binary);
    EXPECT_EQ(occurrences(bytes, c.written), 1u);
    EXPECT_LE(bytes.size(), c.mostBytes);
    const auto back = platform::parsePlist(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.value);
  }
}

// A value holding one long text, key or data in so many places that a list naming one copy
// from all of them would hand on more than a reader takes (about 256 times the file): the
// writer gives the long one more copies, so that what it writes reads back. Whole sharing
// would have made files of a few kilobytes that every reader refuses.
TEST(PlistWriterTest, ALongTextInManyPlacesIsCopiedSoThatTheListReadsBack) {
  const std::string text(2000, 't');
  const std::string wide = "会议" + std::string(1000, 'w');
  const PlistValue::Data data(3000, 0xCD);
  PlistValue::Array records;
  for (int i = 0; i < 5000; ++i) records.emplace_back(PlistValue::Dictionary{{text, i}});
  std::string replaced;  // what a reader reads of 128 bytes that are not UTF-8
  for (int i = 0; i < 128; ++i) replaced += "\uFFFD";
  const struct {
    const char* name;
    PlistValue value;
    PlistValue readBack;
  } cases[] = {
      {"a text in 5,000 places", PlistValue::Array(5000, PlistValue(text)), {}},
      {"a UTF-16 text in 5,000 places", PlistValue::Array(5000, PlistValue(wide)), {}},
      {"data in 5,000 places", PlistValue::Array(5000, PlistValue(data)), {}},
      {"a key of 5,000 dictionaries", PlistValue(records), {}},
      // 128 bytes in the file hand on 384 once read: whole sharing by the text's own length
      // once wrote a list of 9,307 bytes that the reader refuses.
      {"128 bytes that are not UTF-8 in 9,000 places", PlistValue::Array(9000, PlistValue(std::string(128, '\xFF'))),
       PlistValue::Array(9000, PlistValue(replaced))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = platform::writePlist(c.value, PlistFormat::Binary);
    PlistReadReport report;
    const auto back = platform::parsePlist(bytes, &report);
    ASSERT_TRUE(back.has_value()) << report.error;
    EXPECT_EQ(*back, c.readBack.isNone() ? c.value : c.readBack);
    // Still shared: a copy for many places, far smaller than a copy each.
    EXPECT_LT(bytes.size(), report.bytesHandedOn / 16);
  }
}

// Keys a form cannot hold apart (cut at a NUL; in the binary form, bytes that are not UTF-8
// held as U+FFFD) are written once: the first in the dictionary's order, the one a reader
// keeps of two equal keys. Readers disagree on which of two equal keys stands, and both were
// once written.
TEST(PlistWriterTest, NoDictionaryIsWrittenWithAKeyTwice) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    PlistFormat format;
    PlistValue::Dictionary written;
    PlistValue::Dictionary readBack;
  } cases[] = {
      {"a key cut at its NUL", PlistFormat::Xml, {{"a", 1}, {"a\0x"s, 2}, {"b", 3}}, {{"a", 1}, {"b", 3}}},
      {"a key cut at its NUL", PlistFormat::Binary, {{"a", 1}, {"a\0x"s, 2}, {"b", 3}}, {{"a", 1}, {"b", 3}}},
      {"keys cut at their NULs alone", PlistFormat::Binary, {{"a\0x"s, 1}, {"a\0y"s, 2}}, {{"a", 1}}},
      {"two bytes that are not UTF-8", PlistFormat::Binary, {{"\xFE", 1}, {"\xFF", 2}}, {{"\uFFFD", 1}}},
      {"U+FFFD after a byte that is not UTF-8", PlistFormat::Binary, {{"\xC0", 1}, {"\uFFFD", 2}, {"z", 3}},
       {{"\uFFFD", 1}, {"z", 3}}},
      {"bytes that are not UTF-8, which XML keeps", PlistFormat::Xml, {{"\xFE", 1}, {"\xFF", 2}},
       {{"\xFE", 1}, {"\xFF", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + nameOf(c.format));
    const std::string bytes = platform::writePlist(PlistValue(c.written), c.format);
    const auto back = platform::parsePlist(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, PlistValue(c.readBack));
    // As many keys in the file as read back: the top dictionary's count, or its key elements.
    if (c.format == PlistFormat::Binary) {
      EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 0xD0 | c.readBack.size());
    } else {
      EXPECT_EQ(occurrences(bytes, "<key>"), c.readBack.size());
    }
  }
}

// What the XML form would write, counted without writing it, is what it writes; past the
// bytes allowed the count stops and gives nothing.
TEST(PlistWriterTest, TheXmlFormsSizeIsCountedAsItIsWritten) {
  for (const auto& c : roundTrips()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = platform::writePlist(c.value, PlistFormat::Xml);
    EXPECT_EQ(platform::xmlPlistSize(c.value, bytes.size()), bytes.size());
    EXPECT_EQ(platform::xmlPlistSize(c.value, bytes.size() - 1), std::nullopt);
  }
  PlistValue deep = 1;
  for (int i = 0; i < 300; ++i) deep = PlistValue(PlistValue::Array{deep});
  EXPECT_EQ(platform::xmlPlistSize(deep, UINT64_MAX), std::nullopt);
}

// The XML form keeps a text's bytes (bytes that are not UTF-8 and control characters too) with
// '&', '<' and '>' as entities and a carriage return as a reference, and starts as common
// writers start.
TEST(PlistWriterTest, XmlTextsKeepTheirBytesWithMarkupEscaped) {
  const struct {
    PlistValue value;
    std::string written;
  } cases[] = {
      {"<a & b> ]]>", "<string>&lt;a &amp; b&gt; ]]&gt;</string>"},
      {"a\r\nb", "<string>a&#13;\nb</string>"},
      {"x\xFF\xFE" "y\x01", "<string>x\xFF\xFE" "y\x01</string>"},
      {"\"q\" 'a'", "<string>\"q\" 'a'</string>"},
      {std::string("a\0b", 3), "<string>a</string>"},
      {PlistValue::Dictionary{{"k<&>", 1}}, "<key>k&lt;&amp;&gt;</key>"},
      {PlistValue::Data{0, 1, 2, 255}, "<data>\nAAEC/w==\n</data>"},
      {PlistValue::Array{}, "<array/>"},
      {PlistValue::Dictionary{}, "<dict/>"},
      {true, "<true/>"},
      {INT64_MIN, "<integer>-9223372036854775808</integer>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string xml = platform::writePlist(c.value, PlistFormat::Xml);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC ", 0), 0u) << xml;
    EXPECT_NE(xml.find("\n<plist version=\"1.0\">\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find(c.written), std::string::npos) << xml;
    const auto back = platform::parsePlist(xml);
    ASSERT_TRUE(back.has_value());
    if (!c.value.string() || c.value.string()->find('\0') == std::string::npos) {
      EXPECT_EQ(*back, c.value);
    }
  }
}

// Reals in the XML form read back bit for bit, -0.0 and the smallest too; NaN and the
// infinities by the names common writers use.
TEST(PlistWriterTest, XmlRealsReadBackBitForBit) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {-2.5e-300, "-2.5e-300"},
      {1e300, "1e+300"},
      {kNan, "nan"},
      {kInfinity, "+infinity"},
      {-kInfinity, "-infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string xml = platform::writePlist(PlistValue(c.value), PlistFormat::Xml);
    EXPECT_NE(xml.find(std::string("<real>") + c.text + "</real>"), std::string::npos) << xml;
    const auto back = platform::parsePlist(xml);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(differenceBetween(*back, PlistValue(c.value)), "");
  }
}

TEST(PlistWriterTest, NoneValuesAreLeftOutAndANoneTopWritesNothing) {
  const struct {
    const char* name;
    PlistValue value;
    PlistValue kept;
  } cases[] = {
      {"in a list", PlistValue::Array{1, PlistValue(), 2}, PlistValue::Array{1, 2}},
      {"in a dictionary", PlistValue::Dictionary{{"a", PlistValue()}, {"b", 1}}, PlistValue::Dictionary{{"b", 1}}},
      {"alone in a list", PlistValue::Array{PlistValue()}, PlistValue::Array{}},
      {"alone in a dictionary", PlistValue::Dictionary{{"a", PlistValue()}}, PlistValue::Dictionary{}},
  };
  for (const auto format : kFormats) {
    SCOPED_TRACE(nameOf(format));
    EXPECT_EQ(platform::writePlist(PlistValue(), format), "");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto back = platform::parsePlist(platform::writePlist(c.value, format));
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, c.kept);
    }
  }
}

// A list nested deeper than a list is read is not written, so that what is written always
// reads back: a store keeps its last file rather than one it cannot read.
TEST(PlistWriterTest, ValuesNestedPastTheDepthAListIsReadAreNotWritten) {
  const struct {
    const char* name;
    PlistValue value;
    bool written;
  } cases[] = {
      {"a value as deep as a list is read", nested(platform::kPlistMostDepth, 1), true},
      {"an empty list as deep", nested(platform::kPlistMostDepth, PlistValue::Array{}), true},
      {"a value one deeper", nested(platform::kPlistMostDepth + 1, 1), false},
      {"a key one deeper", nested(platform::kPlistMostDepth, PlistValue::Dictionary{{"k", 1}}), false},
      {"only None one deeper", nested(platform::kPlistMostDepth, PlistValue::Array{PlistValue()}), true},
  };
  for (const auto format : kFormats) {
    SCOPED_TRACE(nameOf(format));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string bytes = platform::writePlist(c.value, format);
      EXPECT_EQ(!bytes.empty(), c.written);
      if (c.written) {
        PlistReadReport report;
        EXPECT_TRUE(platform::parsePlist(bytes, &report).has_value()) << report.error;
      }
    }
  }
}

// Python's plistlib, a common tool apart from our reader, reads both forms as written: texts
// in ASCII, CJK and emoji, integers of every width, reals, dates of 1900, 2100 and 2200, data
// and nesting (the value it expects is spelt out again in the script).
TEST(PlistWriterTest, ACommonToolReadsWhatIsWrittenInBothForms) {
  if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  PlistValue::Array reals{0.1, 1.0 / 3, 1e300, -2.5e-300, 5e-324, -0.0, kInfinity, -kInfinity, kNan};
  PlistValue::Array many;
  for (std::int64_t i = 0; i < 70000; ++i) many.emplace_back(i);
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "长";
  PlistValue::Data data;
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
  }
  const PlistValue value(PlistValue::Dictionary{
      {"unsigned", PlistValue::Array{9223372036854775808ULL, 18446744073709551615ULL}},
      {"ascii", "plain text"},
      {"cjk", "会议室 遥控"},
      {"emoji", "👨‍👩‍👧 🇨🇳 ✓"},
      {"markup", "<a & b> ]]> \"c\" 'd'"},
      {"carriage return", "a\r\nb"},
      {"long text", longText + "x"},
      {"integers", PlistValue::Array{0, 14, 15, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL, INT64_MAX, -1,
                                     INT64_MIN, -123456789012LL}},
      {"reals", reals},
      {"dates", PlistValue::Array{at(1900, 1, 1), at(2100, 1, 1), at(2200, 1, 1), at(1969, 12, 31, 23, 59, 59),
                                  at(2001, 1, 1)}},
      {"fractional dates", PlistValue::Array{at(2100, 1, 1, 12, 0, 0, 123456), at(1969, 12, 31, 23, 59, 59, 500000)}},
      {"data", data},
      {"empty data", PlistValue::Data{}},
      {"yes", true},
      {"no", false},
      {"nested", PlistValue::Dictionary{{"a", PlistValue::Array{1, PlistValue::Dictionary{{"b", PlistValue::Array{
                                                                                              PlistValue::Array{},
                                                                                              PlistValue::Dictionary{}}}}}},
                                        {"c", PlistValue::Dictionary{{"d", "e"}}}}},
      {"many", many},
      {"same text", PlistValue::Array(40, PlistValue("repeated words"))},
      {"keys 会议", PlistValue::Dictionary{{"ключ", 1}, {"🔑", 2}}},
  });
  platform_test::TempDir dir;
  std::string command = "python3 " + std::string(duvtest::sourceDir()) +
                        "/tests/platform/foundation/fixtures/plists/check_written_lists.py";
  for (const auto format : kFormats) {
    const std::string path = dir.file(std::string("written.") + nameOf(format) + ".plist");
    ASSERT_TRUE(platform::writeFileAtomically(path, platform::writePlist(value, format)));
    command += std::string(" ") + nameOf(format) + " " + path;
  }
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buf[512];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) said.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0) << said;
  EXPECT_EQ(said, "") << said;
}

}  // namespace
}  // namespace plist_writer_test
