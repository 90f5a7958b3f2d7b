#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>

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
