#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/file_util.h"
#include "temp_dir.h"
#include "tests/support/crafted_plists.h"
#include "tests/support/held_memory.h"
#include "tests/support/plist_checks.h"
#include "tests/support/test_paths.h"

using platform::PlistFormat;
using platform::PlistReadReport;
using platform::PlistValue;

namespace {

PlistValue sample() {
  PlistValue::Dictionary inner{{"k", "v"}, {"n", -7}};
  return PlistValue(PlistValue::Dictionary{
      {"text", "会议 ✓"},
      {"int", 42},
      {"negative", -123456789012LL},
      {"real", 2.5},
      {"yes", true},
      {"no", false},
      {"data", PlistValue::Data{0, 1, 2, 255}},
      {"date", PlistValue::Date(std::chrono::seconds(1700000000))},
      {"list", PlistValue::Array{1, "two", inner}},
      {"empty", PlistValue::Dictionary{}},
  });
}

std::optional<PlistValue> parse(std::string_view bytes, PlistReadReport& report) {
  return platform::parsePlist(bytes, &report);
}

class PlistRoundTrip : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(PlistRoundTrip, EveryValueKindSurvivesWriteAndParse) {
  const PlistValue v = sample();
  const std::string bytes = platform::writePlist(v, GetParam());
  ASSERT_FALSE(bytes.empty());
  auto back = platform::parsePlist(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, v);
}

// What the writer writes as it is: control characters, bytes that are not UTF-8, markup
// characters, white space at the ends, reals in full, every integer width.
TEST_P(PlistRoundTrip, TextsAndNumbersComeBackAsWritten) {
  const PlistValue v(PlistValue::Dictionary{
      {"control", "a\x01" "b\x1f" "c\r\n\t"},
      {"not utf-8", "x\xff\xfe" "y"},
      {"markup", "<a & b> \"c\" 'd' ]]>"},
      {"spaces", "  both ends  "},
      {"emoji", "👨‍👩‍👧 🇨🇳"},
      {"reals", PlistValue::Array{0.1, 1.0 / 3, 1e300, -2.5e-300, 0.0}},
      {"integers", PlistValue::Array{0, 255, 256, 65536, -1, INT64_MIN, INT64_MAX}},
      {"key with <markup> & \"quotes\"", ""},
  });
  const auto back = platform::parsePlist(platform::writePlist(v, GetParam()));
  ASSERT_TRUE(back.has_value());
  if (GetParam() == PlistFormat::Xml) {
    EXPECT_EQ(*back, v);
  } else {
    // The binary form holds only characters: each byte that is not UTF-8 comes back as U+FFFD
    // (the library once made NULs of some, and the list did not read back).
    PlistValue::Dictionary expected = *v.dictionary();
    expected["not utf-8"] = "x\uFFFD\uFFFDy";
    EXPECT_EQ(*back, PlistValue(expected));
  }
  PlistValue::Dictionary strayKeys{{"a\xC0\x80" "b", "\xFF" "1"}, {std::string(40, '\xFF'), "\xED\xA0\x80"}};
  PlistReadReport report;
  EXPECT_TRUE(parse(platform::writePlist(PlistValue(strayKeys), GetParam()), report).has_value()) << report.error;
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip, ::testing::Values(PlistFormat::Xml, PlistFormat::Binary));

// Lists as a common tool (Python's plistlib) writes them: UTF-16 and ASCII texts, a
// sixteen-byte integer, one list named twice, one text named fifty times, dates, data.
TEST(PropertyListTest, ListsACommonToolWritesReadInBothForms) {
  PlistValue::Array shared{"shared", 1, true};
  const PlistValue expected(PlistValue::Dictionary{
      {"text", "meeting ✓ 会议"},
      {"ascii", "plain text"},
      {"escaped", "<a & b>"},
      {"empty", ""},
      {"int", 42},
      {"negative", -123456789012LL},
      {"wide", 18446744073709551615ULL},  // 2^64 - 1, kept unsigned
      {"real", 2.5},
      {"tiny", 1e-300},
      {"yes", true},
      {"no", false},
      {"data", [] {
         PlistValue::Data d;
         for (int i = 0; i < 30; ++i) d.insert(d.end(), {0, 1, 2, 255});
         return d;
       }()},
      {"date", PlistValue::Date(std::chrono::seconds(1700000000))},
      {"list", PlistValue::Array{1, "two", PlistValue::Dictionary{{"k", "v"}, {"n", -7}}}},
      {"nested", PlistValue::Dictionary{{"a", PlistValue::Dictionary{{"b", PlistValue::Dictionary{{"c", PlistValue::Array{}}}}}}}},
      {"shared_twice", PlistValue::Array{shared, shared}},
      {"same_text", PlistValue::Array(50, PlistValue("repeated words"))},
  });
  const std::string folder = std::string(duvtest::sourceDir()) + "/tests/platform/foundation/fixtures/plists/";
  for (const char* name : {"tool_written.binary.plist", "tool_written.xml.plist"}) {
    SCOPED_TRACE(name);
    PlistReadReport report;
    const auto value = platform::readPlistFile(folder + name, &report);
    ASSERT_TRUE(value.has_value()) << report.error;
    EXPECT_EQ(*value, expected);
  }
}

TEST(PropertyListTest, AnXmlListReadsWhatXmlAllowsAroundItsValues) {
  const struct {
    const char* name;
    std::string xml;
    PlistValue expected;
  } cases[] = {
      {"no declaration, no document type", "<plist><string>a</string></plist>", "a"},
      {"a value without <plist>", "<dict><key>a</key><integer>1</integer></dict>",
       PlistValue::Dictionary{{"a", 1}}},
      {"a byte-order mark", "\xEF\xBB\xBF<plist><true/></plist>", true},
      {"comments and instructions anywhere",
       "<?xml version=\"1.0\"?><!-- a --><plist><!-- <b> --><array><?x y?><false/><!----></array></plist><!-- c -->",
       PlistValue::Array{false}},
      {"a document type with an internal subset",
       "<!DOCTYPE plist [<!ENTITY e \"]>\"> <!ATTLIST plist version CDATA '1.0>'>]><plist><string>x</string></plist>",
       "x"},
      {"a comment in the internal subset, quoting nothing",
       "<!DOCTYPE plist [<!-- it's a list ]> --> <!ENTITY e 'a'>]><plist><string>x</string></plist>", "x"},
      {"an instruction in the internal subset, quoting nothing",
       "<!DOCTYPE plist [<?x don\"t ]> ?><!ATTLIST plist version CDATA \"1.0\">]><plist><string>x</string></plist>", "x"},
      {"CDATA sections", "<plist><string>a<![CDATA[<&b>]]>c</string></plist>", "a<&b>c"},
      {"references", "<plist><string>&lt;&amp;&gt;&quot;&apos;&#65;&#x1F600;&#x4f1a;</string></plist>",
       "<&>\"'A😀会"},
      {"character references with leading zeros",
       "<plist><string>&#00000000000000065;&#x000000000000000000041;&#x0001F600;&#x4F1A;</string></plist>", "AA😀会"},
      {"a character reference with a hundred thousand leading zeros",
       "<plist><string>&#" + std::string(100000, '0') + "66;</string></plist>", "B"},
      {"attributes quoting '>'", "<plist version=\"1>0\" x='y'><string a = \"b\" >t</string ></plist >", "t"},
      {"white space kept in texts and keys", "<plist><dict><key> k </key><string>\n v \n</string></dict></plist>",
       PlistValue::Dictionary{{" k ", "\n v \n"}}},
      {"numbers with white space, signs and hexadecimal",
       "<plist><array><integer> 12\n</integer><integer>-0x10</integer><integer>+7</integer>"
       "<integer>18446744073709551615</integer><integer>-9223372036854775808</integer>"
       "<real> 1e3 </real><real>-inf</real><real>.5</real></array></plist>",
       PlistValue::Array{12, -16, 7, 18446744073709551615ULL, INT64_MIN, 1000.0, -INFINITY, 0.5}},
      {"empty elements", "<plist><array><string/><data/><array/><dict/><string></string></array></plist>",
       PlistValue::Array{"", PlistValue::Data{}, PlistValue::Array{}, PlistValue::Dictionary{}, ""}},
      {"data over lines, padding left out", "<plist><data>\n\tAAEC\n\t/w\n</data></plist>",
       PlistValue::Data{0, 1, 2, 255}},
      {"dates, with a fraction", "<plist><array><date>2001-01-01T00:00:00Z</date><date>1970-01-01T00:00:01.5Z</date></array></plist>",
       PlistValue::Array{PlistValue::Date(std::chrono::seconds(978307200)),
                         PlistValue::Date(std::chrono::milliseconds(1500))}},
      {"the first of two equal keys", "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>",
       PlistValue::Dictionary{{"a", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlistReadReport report;
    const auto value = parse(c.xml, report);
    ASSERT_TRUE(value.has_value()) << report.error;
    EXPECT_EQ(*value, c.expected);
  }
}

// Each malformed list is refused with a reason, in either form, and nothing throws.
TEST(PropertyListTest, MalformedListsAreRefusedWithAReason) {
  // A binary list of the objects given, one-byte offsets and references, the first the top.
  auto binary = [](const std::vector<std::string>& objects, unsigned char offsetSize = 1, unsigned char refSize = 1,
                   std::uint64_t top = 0, std::int64_t tableShift = 0, int countShift = 0) {
    std::string b = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& o : objects) {
      offsets.push_back(b.size());
      b += o;
    }
    const std::size_t table = b.size();
    for (const auto at : offsets) {
      for (int i = offsetSize - 1; i >= 0; --i) b += static_cast<char>(at >> (8 * i));
    }
    std::string trailer(32, '\0');
    trailer[6] = static_cast<char>(offsetSize);
    trailer[7] = static_cast<char>(refSize);
    trailer[15] = static_cast<char>(objects.size() + countShift);
    trailer[23] = static_cast<char>(top);
    trailer[31] = static_cast<char>(table + tableShift);
    return b + trailer;
  };
  const std::string s = "\x51" "a";  // a text of one character
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a list", "not a plist"},
      {"binary, cut short", std::string("bplist00\x00\x01\x02", 11)},
      {"binary, offsets of no width", binary({s}, 0)},
      {"binary, references nine bytes wide", binary({s}, 1, 9)},
      {"binary, a top object past the table", binary({s}, 1, 1, 1)},
      {"binary, a table past the trailer", binary({s}, 1, 1, 0, 1)},
      {"binary, more objects than the table holds", binary({s}, 1, 1, 0, 0, 1)},
      {"binary, an object inside the header", binary({s}, 1, 1, 0, -20)},
      {"binary, a list naming an object not in the table", binary({"\xA1\x05", s})},
      {"binary, a list of four billion members", binary({std::string("\xAF\x12\xFF\xFF\xFF\xFF", 6) + "\x01", s})},
      {"binary, a text running past the objects", binary({"\x5F\x10\x7F" "abc"})},
      {"binary, an integer thirty-two bytes wide", binary({"\x15" + std::string(32, '\x01')})},
      {"binary, a null", binary({std::string(1, '\x00')})},
      {"binary, an object of no kind", binary({"\x71" "a"})},
      {"binary, a dictionary keyed by a number", binary({"\xD1\x01\x02", "\x10\x01", s})},
      {"binary, a date of four bytes", binary({"\x32" "abcd"})},
      {"binary, a count that is a text", binary({"\x5F\x51\x01" "a"})},
      {"binary, a real of two bytes", binary({"\x21" "ab"})},
      {"binary, a sixteen-byte integer of 2^64 + 5", binary({"\x14" + duvtest::bigEndian(1, 8) + duvtest::bigEndian(5, 8)})},
      {"xml, cut inside a dictionary", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
      {"xml, a wrong end tag", "<plist version=\"1.0\"><integer>12</string></plist>"},
      {"xml, text inside a list", "<plist><array>x<true/></array></plist>"},
      {"xml, a key without a value", "<plist><dict><key>a</key></dict></plist>"},
      {"xml, two keys in a row", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>"},
      {"xml, a value without a key", "<plist><dict><true/></dict></plist>"},
      {"xml, a key outside a dictionary", "<plist><array><key>a</key></array></plist>"},
      {"xml, two values", "<plist><true/><false/></plist>"},
      {"xml, no value", "<plist></plist>"},
      {"xml, an element of no list", "<plist><integers>1</integers></plist>"},
      {"xml, an element inside a text", "<plist><string>a<b/></string></plist>"},
      {"xml, a number that is not", "<plist><integer>12a</integer></plist>"},
      {"xml, an integer past 64 bits", "<plist><integer>18446744073709551616</integer></plist>"},
      {"xml, an empty integer", "<plist><integer/></plist>"},
      {"xml, a real that is not", "<plist><real>1.5.2</real></plist>"},
      {"xml, a date that is not", "<plist><date>2023-13-01T00:00:00Z</date></plist>"},
      {"xml, data that is not base64", "<plist><data>AA*=</data></plist>"},
      {"xml, an entity of its own", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>"},
      {"xml, a reference to no character", "<plist><string>&#0;&#xD800;</string></plist>"},
      {"xml, a bare ampersand", "<plist><string>a & b</string></plist>"},
      {"xml, a reference of zeros", "<plist><string>&#00000000000000000000;</string></plist>"},
      {"xml, a reference past U+10FFFF after zeros", "<plist><string>&#x00000000000000110000;</string></plist>"},
      {"xml, a reference past 64 bits", "<plist><string>&#184467440737095516170;</string></plist>"},
      {"xml, a reference of no digits", "<plist><string>&#;&#x;</string></plist>"},
      {"xml, a reference with a letter among its digits", "<plist><string>&#00012a;</string></plist>"},
      {"xml, a reference with a capital X", "<plist><string>&#X41;</string></plist>"},
      {"xml, a reference never ended", "<plist><string>&#00000000000000000065</string></plist>"},
      {"xml, a comment in the document type not closed", "<!DOCTYPE plist [<!-- ]><plist><true/></plist>"},
      {"xml, a second list after the first", "<plist><true/></plist><plist><true/></plist>"},
      {"xml, text after the list", "<plist><true/></plist>x"},
      {"xml, an unclosed comment", "<plist><true/><!-- </plist>"},
      {"xml, an unclosed tag", "<plist><true/></plist"},
      {"xml, in UTF-16", std::string("\xFF\xFE<\0p\0", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlistReadReport report;
    EXPECT_FALSE(parse(c.bytes, report).has_value());
    EXPECT_FALSE(report.error.empty());
  }
}

// A sixteen-byte integer reads when it holds a value of 64 bits: its high half 0 (the low
// half unsigned, as the XML form takes values up to 2^64 - 1), or the sign of a negative low
// half. Any other high half (2^64 + 5 was once read as 5) refuses the list, as the XML form
// refuses such a value.
TEST(PropertyListTest, SixteenByteIntegersReadOnlyWhenTheyHold64Bits) {
  const struct {
    const char* name;
    std::uint64_t high, low;
    std::optional<PlistValue> expected;
  } cases[] = {
      {"5", 0, 5, 5},
      {"2^63", 0, std::uint64_t{1} << 63, 9223372036854775808ULL},
      {"2^64 - 1", 0, ~std::uint64_t{0}, 18446744073709551615ULL},
      {"-1", ~std::uint64_t{0}, ~std::uint64_t{0}, -1},
      {"-2^63", ~std::uint64_t{0}, std::uint64_t{1} << 63, INT64_MIN},
      {"2^64 + 5", 1, 5, std::nullopt},
      {"2^127", std::uint64_t{1} << 63, 0, std::nullopt},
      {"-2^64 + 5", ~std::uint64_t{0}, 5, std::nullopt},
      {"-2^64 - 1", ~std::uint64_t{0} - 1, ~std::uint64_t{0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    duvtest::BinaryListWriter list(1);
    const std::string bytes = list.finish(list.raw("\x14" + duvtest::bigEndian(c.high, 8) + duvtest::bigEndian(c.low, 8)));
    PlistReadReport report;
    const auto value = parse(bytes, report);
    if (c.expected) {
      ASSERT_TRUE(value.has_value()) << report.error;
      EXPECT_EQ(*value, *c.expected);
    } else {
      EXPECT_FALSE(value.has_value());
      EXPECT_NE(report.error.find("64 bits"), std::string::npos) << report.error;
    }
  }
}

// A refusal's reason shows at most the start of a name, key or text it quotes, cut between
// characters: a megabyte's name once gave a megabyte's line on the standard error.
TEST(PropertyListTest, ARefusalsReasonQuotesAtMostTheStartOfWhatItNames) {
  std::string name = "ab";
  while (name.size() < (1u << 20)) name += "名";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"an element of no list", "<plist><" + name + "/></plist>"},
      {"an end tag closing nothing", "<plist><true/></" + name + "></plist>"},
      {"a tag not closed", "<plist><" + name},
      {"an attribute without a value", "<plist><" + name + " a></plist>"},
      {"a key without a value", "<plist><dict><key>" + name + "</key></dict></plist>"},
      {"two keys in a row", "<plist><dict><key>" + name + "</key><key>b</key><true/></dict></plist>"},
      {"an entity of its own", "<plist><string>&" + name + ";</string></plist>"},
      {"a character reference of no character", "<plist><string>&#" + std::string(1u << 20, '9') + ";</string></plist>"},
      {"an integer that is not", "<plist><integer>x" + name + "</integer></plist>"},
      {"a real that is not", "<plist><real>x" + name + "</real></plist>"},
      {"a date that is not", "<plist><date>x" + name + "</date></plist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlistReadReport report;
    EXPECT_FALSE(parse(c.xml, report).has_value());
    EXPECT_LE(report.error.size(), 160u) << report.error.substr(0, 200);
    EXPECT_TRUE(duvtest::isUtf8(report.error)) << report.error.substr(0, 200);
    EXPECT_NE(report.error.find("…"), std::string::npos) << report.error.substr(0, 200);
  }
  // Short names are shown whole.
  PlistReadReport report;
  EXPECT_FALSE(parse("<plist><dict><key>名前</key></dict></plist>", report).has_value());
  EXPECT_NE(report.error.find("\"名前\""), std::string::npos) << report.error;
}

// A raw NUL byte is no XML character: a text holding one (a damaged settings file) refuses
// the list, as the binary form's NUL does, rather than reading on with the text cut there.
TEST(PropertyListTest, AnXmlListHoldingANulByteIsRefused) {
  using namespace std::string_literals;
  for (const std::string& xml : {"<plist><dict><key>k</key><string>a\0b</string><key>n</key><integer>7</integer></dict></plist>"s,
                                 "<plist><dict><key>a\0x</key><true/></dict></plist>"s,
                                 "<plist><string><![CDATA[a\0b]]></string></plist>"s,
                                 "<plist>\0<true/></plist>"s}) {
    SCOPED_TRACE(xml);
    PlistReadReport report;
    EXPECT_FALSE(platform::parsePlist(xml, &report).has_value());
    EXPECT_NE(report.error.find("NUL"), std::string::npos) << report.error;
  }
}

// A binary list whose dictionary key holds a NUL character once made the library abort the
// process; such a key or text is refused, however the list places it: behind an object that
// does not read, or with its marker inside the count of a longer text read before it.
TEST(PropertyListTest, BinaryStringWithNulCharacterIsRefused) {
  // The key as an ASCII string, or as UTF-16 when `wide` (the library aborted on that one).
  auto binaryDict = [](const std::string& key, bool unreadableObjectFirst, bool wide = false) {
    duvtest::BinaryListWriter list(1);
    list.raw("\xD1\x02\x03");
    list.raw(unreadableObjectFirst ? std::string("\x5F\x22", 2) : std::string("\x10\x01", 2));
    std::string k(1, static_cast<char>((wide ? 0x60 : 0x50) | key.size()));
    for (const char c : key) k += wide ? std::string{'\0', c} : std::string{c};
    list.raw(k);
    list.raw(std::string("\x10\x07", 2));
    return list.finish(0);
  };
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "an unreadable object first" : "every object reads");
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "UTF-16" : "ASCII");
      const auto good = platform::parsePlist(binaryDict("key", unreadable, wide));
      ASSERT_TRUE(good.has_value());
      EXPECT_EQ(good->find("key")->integer(), 7);
      PlistReadReport report;
      EXPECT_FALSE(parse(binaryDict(std::string("k\0y", 3), unreadable, wide), report).has_value());
      EXPECT_NE(report.error.find("NUL"), std::string::npos) << report.error;
    }
  }
  // A key standing inside the count of another text, which the library's pre-check passed
  // over: the application exited with status 134 on every start with it as its settings.
  PlistReadReport report;
  EXPECT_FALSE(parse(duvtest::binaryListWithANulKeyInsideAText(), report).has_value());
  EXPECT_NE(report.error.find("NUL"), std::string::npos) << report.error;
}


// Values nest 256 deep and no deeper, in either form; a list nested a million deep is refused
// at that depth, after reading no more of it (it once overflowed the stack inside the library).
TEST(PropertyListTest, ListsNestedPastTheDepthAreRefusedWhereTheyPassIt) {
  const struct {
    const char* name;
    std::string (*make)(std::size_t);
  } forms[] = {{"binary", duvtest::nestedBinaryLists}, {"xml", duvtest::nestedXmlLists}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    PlistReadReport report;
    const auto deepest = parse(form.make(platform::kPlistMostDepth), report);
    ASSERT_TRUE(deepest.has_value()) << report.error;
    const PlistValue* v = &*deepest;
    for (int i = 0; i < platform::kPlistMostDepth; ++i) v = &v->array()->front();
    EXPECT_EQ(v->boolean(), false);

    for (const std::size_t levels : {std::size_t{platform::kPlistMostDepth + 1}, std::size_t{1'000'000}}) {
      SCOPED_TRACE(levels);
      const std::string list = form.make(levels);
      EXPECT_FALSE(parse(list, report).has_value());
      EXPECT_NE(report.error.find("deeper"), std::string::npos) << report.error;
      EXPECT_EQ(report.deepest, platform::kPlistMostDepth + 1);
      EXPECT_LE(report.unitsRead, 20u * (platform::kPlistMostDepth + 2)) << "read on past the depth";
    }
  }
  // A list that names itself never ends: refused at the depth too.
  duvtest::BinaryListWriter self(1);
  self.array({0});
  PlistReadReport report;
  EXPECT_FALSE(parse(self.finish(0), report).has_value());
  EXPECT_NE(report.error.find("deeper"), std::string::npos) << report.error;
  // A dictionary that names itself as its key is refused at its first key, which is looked at
  // before it is read (it was once read as a key 256 deep, at more work a value than any other
  // list takes).
  duvtest::BinaryListWriter keyedBySelf(1);
  const auto five = keyedBySelf.raw("\x10\x05");
  keyedBySelf.dictionary({{1, five}});
  EXPECT_FALSE(parse(keyedBySelf.finish(1), report).has_value());
  EXPECT_EQ(report.error, "a dictionary's key is not a text");
  EXPECT_EQ(report.deepest, 0);
}

// Lists whose few bytes name one object from many places: three levels of 100 references
// each naming the next level's list (354 bytes, a million values written out), 8,192 and
// 131,072 references to one list of 157 falses, thousands of texts overlapping in 32 KB, and
// one text, data, list of the text or dictionary keyed by it, of 16,000 bytes, named 16,000
// times (32 KB handing on 256 MB: the text is held once, but the settings store wrote it
// back at each place, 256 MB in 5 s). Each is refused once it has built, copied or handed on
// what its size allows, so its read costs about what a plain list of its size costs (these
// once took seconds and hundreds of megabytes, or read and handed on gigabytes).
TEST(PropertyListTest, AListNamingOneObjectFromManyPlacesBuildsNoMoreThanItsSizeAllows) {
  using duvtest::NamedOften;
  const struct {
    const char* name;
    std::string bytes;
    const char* bound;        // what the read ran out of
    std::uint64_t mostAtOnce;  // the most one step builds, copies or hands on
  } cases[] = {
      {"three levels of 100 names", duvtest::binaryListsNamingTheNextLevel(), "values", 1},
      {"8,192 names of one list", duvtest::binaryListNamingOneListOften(8192), "values", 1},
      {"131,072 names of one list", duvtest::binaryListNamingOneListOften(131072), "values", 1},
      {"overlapping texts", duvtest::binaryListOfOverlappingTexts(), "copy", 32768},
      {"16,000 names of one text", duvtest::binaryListNamingOneObjectOften(NamedOften::Text, 16000, 16000), "hand on", 16000},
      {"16,000 names of one data", duvtest::binaryListNamingOneObjectOften(NamedOften::Data, 16000, 16000), "hand on", 16000},
      {"16,000 names of a list of one text",
       duvtest::binaryListNamingOneObjectOften(NamedOften::ListOfTheText, 16000, 16000), "hand on", 16000},
      {"16,000 names of a dictionary keyed by one text",
       duvtest::binaryListNamingOneObjectOften(NamedOften::DictionaryKeyedByTheText, 16000, 16000), "hand on", 16000},
      {"a settings file naming one text 16,000 times", duvtest::binarySettingsNamingOneTextOften(16000, 16000), "hand on",
       16000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlistReadReport report;
    EXPECT_FALSE(parse(c.bytes, report).has_value());
    EXPECT_NE(report.error.find(c.bound), std::string::npos) << report.error;
    EXPECT_LE(report.valuesBuilt, platform::plistMostValues(c.bytes.size()) + 1);
    EXPECT_LE(report.bytesCopied, platform::plistMostBytesCopied(c.bytes.size()) + c.mostAtOnce);
    EXPECT_LE(report.bytesHandedOn, platform::plistMostBytesHandedOn(c.bytes.size()) + c.mostAtOnce);
    EXPECT_LE(report.unitsRead, 3 * report.valuesBuilt + report.bytesCopied + c.bytes.size());

    // Side by side with a plain list of as many bytes, as a writer writes it: as many
    // members, each naming the one true.
    const std::string plain = duvtest::binaryListOfTrues(static_cast<std::uint32_t>(c.bytes.size()));
    PlistReadReport plainReport;
    ASSERT_TRUE(parse(plain, plainReport).has_value());
    EXPECT_LE(report.unitsRead, 8 * plainReport.unitsRead + (1u << 20)) << "against " << plainReport.unitsRead;
  }
}

// The most memory reading `bytes` held at once, beyond what was held before.
std::int64_t peakBytesReading(std::string_view bytes) {
  const duvtest::HeldMemory held;
  { const auto value = platform::parsePlist(bytes); }
  return held.peak();
}

// A read holds memory in proportion to the list's size, whatever its shape: side by side with
// a plain list of as many bytes (each member naming the one true, the most values a byte a
// writer gives). Lists nested deep, each claiming the rest of the references as members,
// once had room made for all of them at every level before the first was read.
TEST(PropertyListTest, AReadHoldsMemoryInProportionToTheListsSize) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"three levels of 100 names", duvtest::binaryListsNamingTheNextLevel()},
      {"8,192 names of one list", duvtest::binaryListNamingOneListOften(8192)},
      {"overlapping texts", duvtest::binaryListOfOverlappingTexts()},
      {"nested lists each claiming the rest", duvtest::binaryListsEachClaimingTheRest(300, 16000)},
      {"a NUL key inside a text", duvtest::binaryListWithANulKeyInsideAText()},
      {"nested binary lists", duvtest::nestedBinaryLists(20000)},
      {"nested XML lists", duvtest::nestedXmlLists(20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t peak = peakBytesReading(c.bytes);
    const std::string plain = duvtest::binaryListOfTrues(static_cast<std::uint32_t>(c.bytes.size()));
    const std::int64_t plainPeak = peakBytesReading(plain);
    ASSERT_GT(plainPeak, 0) << "nothing counted";
    EXPECT_LE(peak, 2 * plainPeak + (2 << 20)) << "against " << plainPeak << " for " << c.bytes.size() << " bytes";
  }
}

// What the writer shares (one of each text, key and number) reads back whole and equal, each
// text, data and key copied out of the file once: 20,000 names of one 100-character text, 500
// of one 4 KB text, dictionaries sharing long keys (2,000 of two 121-character keys, 5,000 of
// one 2,000-character key, 50,000 of one 200-character key, 6,000 of eight 60-character keys).
// Such lists were once refused as too costly to read, each dictionary charged its keys whole.
TEST(PropertyListTest, ListsTheWriterSharesReadBackEqualAndHoldTheirTextsOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Instrumented, the ten megabytes of keys each of the two largest hands on in either form
  // take seconds: a quarter as many records there, which the reader once refused all the same.
  constexpr int kShrink = 4;
#else
  constexpr int kShrink = 1;
#endif
  // `count` dictionaries of the keys given, their values drawn in turn from `numbers` numbers
  // (the writer writes each number once).
  auto records = [](int count, std::vector<std::string> keys, std::int64_t numbers) {
    PlistValue::Array out;
    std::int64_t next = 0;
    for (int i = 0; i < count; ++i) {
      PlistValue::Dictionary record;
      for (const auto& key : keys) record.emplace(key, next++ % numbers);
      out.emplace_back(std::move(record));
    }
    return PlistValue(std::move(out));
  };
  std::vector<std::string> eightKeys;
  for (char k = 'a'; k < 'i'; ++k) eightKeys.push_back(std::string(59, 'k') + k);
  const struct {
    const char* name;
    PlistValue value;
  } cases[] = {
      {"20,000 copies of a 100-character text", PlistValue::Array(20000, PlistValue(std::string(100, 't')))},
      {"500 copies of a 4 KB text", PlistValue::Array(500, PlistValue(std::string(4096, 'x')))},
      {"2,000 records of two long keys", records(2000, {std::string(120, 'k') + "1", std::string(120, 'k') + "2"}, 7)},
      {"5,000 records of one 2,000-character key", records(5000 / kShrink, {std::string(2000, 'k')}, 5000)},
      {"50,000 records of one 200-character key", records(50000 / kShrink, {std::string(200, 'k')}, 7)},
      {"6,000 records of eight 60-character keys", records(6000, eightKeys, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto format : {PlistFormat::Binary, PlistFormat::Xml}) {
      SCOPED_TRACE(format == PlistFormat::Binary ? "binary" : "xml");
      const std::string bytes = platform::writePlist(c.value, format);
      PlistReadReport report;
      const auto back = parse(bytes, report);
      ASSERT_TRUE(back.has_value()) << report.error << " (" << bytes.size() << " bytes)";
      EXPECT_EQ(*back, c.value);
      EXPECT_LE(report.valuesBuilt, platform::plistMostValues(bytes.size()));
      EXPECT_LE(report.bytesCopied, bytes.size()) << "a text or key copied out more than once";
      EXPECT_EQ(report.bytesHandedOn, duvtest::bytesAtEachPlace(*back));
      const auto& members = *back->array();
      if (format == PlistFormat::Binary && members.front().string()) {
        EXPECT_EQ(members.front().string(), members.back().string()) << "each copy holds the text again";
      }
    }
  }
}

// A list of `count` distinct numbers, i × 7919, as a writer lays it out (made here: the
// library's writer takes seconds for 160,000 members under the sanitizers).
std::string longListOfNumbers(std::size_t count, PlistFormat format) {
  if (format == PlistFormat::Xml) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (std::size_t i = 0; i < count; ++i) xml += "\t<integer>" + std::to_string(i * 7919) + "</integer>\n";
    return xml + "</array>\n</plist>\n";
  }
  duvtest::BinaryListWriter list(3);
  std::vector<std::uint32_t> members;
  for (std::size_t i = 0; i < count; ++i) members.push_back(list.raw("\x12" + duvtest::bigEndian(i * 7919, 4)));
  return list.finish(list.array(members));
}

// A long list reads in work that grows with its length: each member is taken where its
// reference stands (the library walked from the first member for each, 26 s for 160,000).
TEST(PropertyListTest, ALongListReadsInWorkInProportionToItsLength) {
  for (const auto format : {PlistFormat::Binary, PlistFormat::Xml}) {
    SCOPED_TRACE(format == PlistFormat::Binary ? "binary" : "xml");
    std::uint64_t perByte[2] = {};
    const std::size_t lengths[2] = {10'000, 160'000};
    for (int k = 0; k < 2; ++k) {
      const std::string bytes = longListOfNumbers(lengths[k], format);
      PlistReadReport report;
      const auto back = parse(bytes, report);
      ASSERT_TRUE(back.has_value()) << report.error;
      EXPECT_EQ(back->array()->size(), lengths[k]);
      EXPECT_EQ(back->array()->back().integer(), static_cast<std::int64_t>((lengths[k] - 1) * 7919));
      EXPECT_LE(report.unitsRead, 3 * bytes.size());
      perByte[k] = report.unitsRead * 1000 / bytes.size();
    }
    EXPECT_LE(perByte[1], perByte[0] + perByte[0] / 4) << "the work a byte grows with the list";
  }
}

TEST(PropertyListTest, TypedAccessorsAnswerOnlyForTheirOwnKind) {
  const PlistValue v = sample();
  ASSERT_NE(v.find("text"), nullptr);
  EXPECT_EQ(*v.find("text")->string(), "会议 ✓");
  EXPECT_FALSE(v.find("text")->integer().has_value());
  EXPECT_EQ(v.find("int")->integer(), 42);
  EXPECT_EQ(v.find("int")->real(), 42.0);  // integers read as reals
  EXPECT_FALSE(v.find("real")->integer().has_value());
  EXPECT_EQ(v.find("yes")->boolean(), true);
  EXPECT_FALSE(v.find("yes")->integer().has_value());
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(v.find("list")->find("x"), nullptr);
}

TEST(PropertyListTest, JsonConversionKeepsNumbersAndTextsApartAndDropsNulls) {
  const auto json = nlohmann::json::parse(R"({"status":0,"code":"0","ratio":1.5,"ok":true,
      "none":null,"list":[1,null,"1"],"nested":{"userId":12345678901}})");
  const PlistValue v = platform::plistFromJson(json);
  EXPECT_EQ(v.find("status")->integer(), 0);
  EXPECT_EQ(*v.find("code")->string(), "0");
  EXPECT_EQ(v.find("ratio")->real(), 1.5);
  EXPECT_EQ(v.find("ok")->boolean(), true);
  EXPECT_EQ(v.find("none"), nullptr);
  EXPECT_EQ(*v.find("list"), PlistValue(PlistValue::Array{1, "1"}));
  EXPECT_EQ(v.find("nested")->find("userId")->integer(), 12345678901LL);

  auto back = platform::jsonFromPlist(v);
  EXPECT_TRUE(back["status"].is_number_integer());
  EXPECT_TRUE(back["code"].is_string());
  EXPECT_FALSE(back.contains("none"));
  EXPECT_EQ(platform::jsonFromPlist(PlistValue(PlistValue::Data{'a', 'b', 'c', 'd'})), "YWJjZA==");
}

TEST(PropertyListTest, FileWriteIsAtomicAndPrivate) {
  platform_test::TempDir dir;
  const std::string path = dir.file("x.plist");
  ASSERT_TRUE(platform::writePlistFileAtomically(path, sample()));
  EXPECT_EQ(platform::readPlistFile(path), sample());
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
