#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>

#include "platform/foundation/binary_plist_check.h"
#include "platform/foundation/file_util.h"
#include "temp_dir.h"

using platform::PlistFormat;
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

class PlistRoundTrip : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(PlistRoundTrip, EveryValueKindSurvivesWriteAndParse) {
  const PlistValue v = sample();
  const std::string bytes = platform::writePlist(v, GetParam());
  ASSERT_FALSE(bytes.empty());
  auto back = platform::parsePlist(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, v);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip, ::testing::Values(PlistFormat::Xml, PlistFormat::Binary));

TEST(PropertyListTest, MalformedInputIsRejectedWithoutThrowing) {
  const std::vector<std::string> inputs = {
      "",
      "not a plist",
      "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
      std::string("bplist00\x00\x01\x02", 11),
      "<plist version=\"1.0\"><integer>12</string></plist>",
  };
  for (const auto& in : inputs) EXPECT_FALSE(platform::parsePlist(in).has_value()) << in;
}

// A string with a raw NUL byte inside (a damaged settings file) used to abort the process
// inside the library. The text before the byte is what the library keeps; the other values
// of the file survive.
TEST(PropertyListTest, StringWithNulByteIsReadUpToIt) {
  const std::string xml(
      "<plist version=\"1.0\"><dict><key>k</key><string>a\0b</string><key>n</key><integer>7</integer>"
      "</dict></plist>",
      106);
  const auto value = platform::parsePlist(xml);
  ASSERT_TRUE(value.has_value());
  ASSERT_NE(value->dictionary(), nullptr);
  const auto& dict = *value->dictionary();
  ASSERT_EQ(dict.count("k"), 1u);
  ASSERT_NE(dict.at("k").string(), nullptr);
  EXPECT_EQ(*dict.at("k").string(), "a");
  ASSERT_EQ(dict.count("n"), 1u);
  EXPECT_EQ(dict.at("n").integer(), 7);
}

// A binary list whose dictionary key holds a NUL character used to abort the process
// inside the library; it is refused as malformed, as is such a string value. An object the
// list never reaches, however damaged, does not hide the key from that check.
TEST(PropertyListTest, BinaryStringWithNulCharacterIsRefused) {
  // The key as an ASCII string, or as UTF-16 when `wide` (the library aborted on that one).
  auto binaryDict = [](const std::string& key, bool unreadableObjectFirst, bool wide = false) {
    // bplist00, object 0: dictionary of one pair (key object 2, value object 3), object 1:
    // a string whose length does not read (or a second integer), object 2: the key, object
    // 3: integer 7; offset table; trailer.
    std::string b("bplist00", 8);
    b += std::string("\xD1\x02\x03", 3);
    const std::size_t otherAt = b.size();
    b += unreadableObjectFirst ? std::string("\x5F\x22", 2) : std::string("\x10\x01", 2);
    const std::size_t keyAt = b.size();
    b += static_cast<char>((wide ? 0x60 : 0x50) | key.size());
    for (const char c : key) {
      if (wide) b += '\0';
      b += c;
    }
    const std::size_t valueAt = b.size();
    b += std::string("\x10\x07", 2);
    const std::size_t table = b.size();
    for (std::size_t at : {std::size_t{8}, otherAt, keyAt, valueAt}) b += static_cast<char>(at);
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 4;
    trailer[31] = static_cast<char>(table);
    return b + trailer;
  };
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "an unreadable object first" : "every object reads");
    const auto good = platform::parsePlist(binaryDict("key", unreadable));
    ASSERT_TRUE(good.has_value());
    ASSERT_NE(good->dictionary(), nullptr);
    EXPECT_EQ(good->dictionary()->at("key").integer(), 7);
    EXPECT_EQ(platform::parsePlist(binaryDict("key", unreadable, true))->dictionary()->at("key").integer(), 7);
    EXPECT_FALSE(platform::parsePlist(binaryDict(std::string("k\0y", 3), unreadable)).has_value());
    EXPECT_FALSE(platform::parsePlist(binaryDict(std::string("k\0y", 3), unreadable, true)).has_value());
  }
}

// A binary list whose offset table names long strings from many entries: every entry the
// same string, or each entry another of many strings that overlap (each starting where the
// one before starts plus a few bytes and running to the end). The strings' characters are
// 'a'; with `nulAtEnd` the last character of the strings is NUL. About `size` bytes; the top
// object is the first string.
struct CraftedList {
  enum Shape { OneString, OverlappingStrings };
  Shape shape;
  bool wide;  // UTF-16 strings
  std::string bytes(std::size_t size, bool nulAtEnd) const {
    const unsigned unit = wide ? 2 : 1;
    const char marker = static_cast<char>(wide ? 0x6F : 0x5F);
    // Overlapping UTF-16 strings start at odd and even offsets in turn.
    const std::size_t stride = shape == OneString ? 0 : (wide ? 5 : 4);
    const std::size_t strings = shape == OneString ? 1 : size / 4 / stride;
    const std::size_t entries = size / 4 / 4;  // a quarter of the file is offset table
    std::string b = "bplist00";
    const std::size_t end = size / 2 + strings * stride;  // where the characters end
    std::vector<std::uint32_t> offsets;
    std::string region(end - b.size(), 'a');
    for (std::size_t k = 0; k < strings; ++k) {
      const std::size_t at = 8 + k * stride;
      const std::size_t start = at + 4;
      // A length whose bytes are not zero, so that no header holds a NUL character; the
      // first string runs exactly to the end.
      std::size_t length = (end - start) / unit;
      while (k > 0 && ((length & 0xFF) == 0 || (length >> 8) == 0)) --length;
      EXPECT_TRUE(k > 0 || ((length & 0xFF) != 0 && (length >> 8) != 0 && length < 0x10000)) << "pick another size";
      const char header[4] = {marker, 0x11, static_cast<char>(length >> 8), static_cast<char>(length)};
      region.replace(at - 8, 4, header, 4);
      offsets.push_back(static_cast<std::uint32_t>(at));
    }
    if (nulAtEnd) region.replace(region.size() - unit, unit, unit, '\0');
    b += region;
    const std::size_t table = b.size();
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint32_t at = offsets[i % offsets.size()];
      for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(at >> shift);
    }
    std::string trailer(32, '\0');
    trailer[6] = 4;  // offset size
    trailer[7] = 4;  // reference size
    for (int i = 0; i < 8; ++i) {
      trailer[15 - i] = static_cast<char>(static_cast<std::uint64_t>(entries) >> (8 * i));
      trailer[31 - i] = static_cast<char>(static_cast<std::uint64_t>(table) >> (8 * i));
    }
    return b + trailer;
  }
};

// However the table names its strings, the look for NUL characters reads each byte a
// bounded number of times (it once read a string once per entry naming it: a 64 KiB list
// stalled its reader for seconds), and still finds the NUL at the strings' end.
TEST(PropertyListTest, LookingForNulInABinaryListsStringsCostsInProportionToItsSize) {
  const struct {
    const char* name;
    CraftedList list;
  } cases[] = {
      {"every entry names one ASCII string", {CraftedList::OneString, false}},
      {"every entry names one UTF-16 string", {CraftedList::OneString, true}},
      {"entries name overlapping ASCII strings", {CraftedList::OverlappingStrings, false}},
      {"entries name overlapping UTF-16 strings at odd and even offsets", {CraftedList::OverlappingStrings, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t size : {std::size_t{4000}, std::size_t{64000}}) {
      SCOPED_TRACE(size);
      const std::string clean = c.list.bytes(size, false);
      const auto scan = platform::scanBinaryPlistStrings(clean);
      EXPECT_FALSE(scan.holdsNul);
      EXPECT_LE(scan.unitsRead, 3 * clean.size());
      EXPECT_TRUE(platform::scanBinaryPlistStrings(c.list.bytes(size, true)).holdsNul);
      EXPECT_FALSE(platform::parsePlist(c.list.bytes(size, true)).has_value());
    }
  }
  // The whole read of such a list, as the application's settings at start would be.
  const std::string list = CraftedList{CraftedList::OneString, false}.bytes(64000, false);
  const auto value = platform::parsePlist(list);
  ASSERT_TRUE(value.has_value());
  ASSERT_NE(value->string(), nullptr);
  EXPECT_EQ(value->string()->find_first_not_of('a'), std::string::npos);
  EXPECT_GT(value->string()->size(), 30000u);
}

// A binary list of the objects added, with four-byte offsets and references.
class BinaryListWriter {
 public:
  // Adds an object whose bytes are `marker`, a four-byte count and `content`; its index.
  std::uint32_t add(unsigned char marker, std::uint32_t count, const std::string& content) {
    offsets_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_ += static_cast<char>(marker | 0x0F);
    bytes_ += '\x12';
    bytes_ += big(count);
    bytes_ += content;
    return static_cast<std::uint32_t>(offsets_.size() - 1);
  }
  std::uint32_t array(const std::vector<std::uint32_t>& members) {
    std::string refs;
    for (const auto m : members) refs += big(m);
    return add(0xA0, static_cast<std::uint32_t>(members.size()), refs);
  }
  std::string finish(std::uint32_t top) const {
    std::string b = bytes_;
    const std::size_t table = b.size();
    for (const auto at : offsets_) b += big(at);
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    trailer.replace(12, 4, big(static_cast<std::uint32_t>(offsets_.size())));
    trailer.replace(20, 4, big(top));
    trailer.replace(28, 4, big(static_cast<std::uint32_t>(table)));
    return b + trailer;
  }

 private:
  static std::string big(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  }
  std::string bytes_ = "bplist00";
  std::vector<std::uint32_t> offsets_;
};

// The library builds an object again for each reference to it: a 64 KiB list naming one
// long string from every member of an array once took 250 MB and seconds to read, and
// arrays nested, each naming the next twice, would build more than any memory holds. Such a
// list is refused, and telling so reads each byte a bounded number of times.
TEST(PropertyListTest, ABinaryListThatWouldBuildFarMoreThanItHoldsIsRefused) {
  BinaryListWriter oneString;
  const auto text = oneString.add(0x50, 32000, std::string(32000, 'a'));
  const std::string manyNames = oneString.finish(oneString.array(std::vector<std::uint32_t>(8000, text)));

  BinaryListWriter nested;
  std::uint32_t inner = nested.add(0x50, 1, "x");
  for (int depth = 0; depth < 64; ++depth) inner = nested.array({inner, inner});
  const std::string doubling = nested.finish(inner);

  for (const auto* list : {&manyNames, &doubling}) {
    SCOPED_TRACE(list->size());
    EXPECT_FALSE(platform::parsePlist(*list).has_value());
    const std::uint64_t limit = 16 * list->size();
    const auto cost = platform::binaryPlistReadCost(*list, limit);
    EXPECT_GT(cost.cost, limit);
    EXPECT_LE(cost.unitsRead, limit + 100);
  }

  // What lists written as such share, they read whole: one string for a thousand members.
  const PlistValue shared(PlistValue::Array(1000, PlistValue(std::string(100, 'b'))));
  const std::string written = platform::writePlist(shared, PlistFormat::Binary);
  EXPECT_LT(written.size(), 10000u) << "the writer keeps one of each string";
  EXPECT_EQ(platform::parsePlist(written), shared);
  BinaryListWriter few;
  const auto word = few.add(0x50, 200, std::string(200, 'c'));
  const std::string fewNames = few.finish(few.array(std::vector<std::uint32_t>(50, word)));
  const auto back = platform::parsePlist(fewNames);
  ASSERT_TRUE(back.has_value());
  ASSERT_NE(back->array(), nullptr);
  EXPECT_EQ(back->array()->size(), 50u);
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
