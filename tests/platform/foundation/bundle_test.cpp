/*
 * Runs Bundle over a fixture directory and parseStringsTable over inline text. The bundle tests
 * look up strings, property lists and info values below one resource root, and check that paths
 * leading out of it are refused. The parser tests cover the accepted syntax, malformed tables that
 * must give no value, and randomly edited text for which returning is enough.
 */
#include "tests/support/test_paths.h"
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/strings_table.h"

using platform::Bundle;

namespace {

const std::string kResources = std::string(duvtest::sourceDir()) + "/tests/platform/foundation/fixtures/resources";

TEST(BundleTest, StringTableLooksUpSymbolicAndChineseKeysAndReturnsMissingKeys) {
  Bundle bundle(kResources);
  struct Case {
    std::string key, expected;
  };
  const std::vector<Case> cases = {
      {"MessageIllegalQTcode", "二维码无效，请扫描电视上的二维码"},
      {"你正处于离线状态", "你正处于离线状态"},
      {"Quoted", "他说：\"好\"\n第二行\u263A"},
      {"没有这个键", "没有这个键"},
      {"NoSuchKey", "NoSuchKey"},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle.localizedString(c.key), c.expected) << c.key;
  EXPECT_EQ(bundle.localizedString("NoSuchKey", "fallback"), "fallback");
  // An unknown table with an empty fallback behaves like an unknown key: the key itself comes
  // back.
  EXPECT_EQ(bundle.localizedString("MessageIllegalQTcode", "", "NoSuchTable"), "MessageIllegalQTcode");

  // The language can change on a bundle already in use. A key without an entry in the new language
  // gives itself, not the text of the language before.
  bundle.setLanguage("en");
  EXPECT_EQ(bundle.localizedString("你正处于离线状态"), "You are offline");
  EXPECT_EQ(bundle.localizedString("MessageIllegalQTcode"), "MessageIllegalQTcode");
}

TEST(BundleTest, ThemePropertyListLoadsFromTheResourceBundle) {
  Bundle main(kResources);
  auto sub = main.pathForResource("default", "bundle");
  ASSERT_TRUE(sub.has_value());
  // The nested bundle's path becomes the root of a second Bundle, so the theme files are resolved
  // inside it.
  Bundle resources(*sub);
  auto theme = resources.plistResource("files/defaultTheme.plist");
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(*theme->find("AppMainColor")->string(), "#1E88E5");
  EXPECT_EQ(theme->find("StatusStyle")->integer(), 1);
  EXPECT_EQ(theme->find("PicAlpha")->real(), 0.6);
  EXPECT_FALSE(resources.plistResource("files/nightTheme.plist").has_value());
}

TEST(BundleTest, InfoDictionaryGivesTheVersionTexts) {
  Bundle bundle(kResources);
  EXPECT_EQ(bundle.infoString("CFBundleVersion"), "1201700F");
  EXPECT_EQ(bundle.infoString("Missing"), std::nullopt);
  Bundle empty("/nonexistent");
  EXPECT_TRUE(empty.infoDictionary().dictionary()->empty());
}

TEST(BundleTest, ResourcePathsNeverLeaveTheBundle) {
  Bundle bundle(kResources);
  EXPECT_TRUE(bundle.pathForRelativePath("Info.plist").has_value());
  EXPECT_TRUE(bundle.pathForResource("Localizable", "strings", "zh-Hans.lproj").has_value());
  // The first path leaves the root and comes back to a file that is inside, and is still refused.
  // The third goes down one level and up two, so it starts inside but ends outside.
  for (const std::string bad : {"../resources/Info.plist", "/etc/passwd", "default.bundle/../../fixtures", ""}) {
    EXPECT_FALSE(bundle.pathForRelativePath(bad).has_value()) << bad;
  }
}

TEST(StringsTableTest, ParsesTheTableSyntax) {
  auto t = platform::parseStringsTable(
      "\xEF\xBB\xBF/* c */ \"a\" = \"1\"; // line\n b_2 = \"two\";\n\"tab\\t\"=\"x\\\\y\";\"self\";");
  ASSERT_TRUE(t.has_value());
  const std::map<std::string, std::string> expected = {{"a", "1"}, {"b_2", "two"}, {"tab\t", "x\\y"}, {"self", "self"}};
  EXPECT_EQ(*t, expected);
}

TEST(StringsTableTest, MalformedOrMutatedTablesNeverCrash) {
  // In order: no closing semicolon, no equals sign, an unterminated string, an open comment, no
  // key, and a \U escape with only two digits.
  for (const std::string bad : {"\"a\" = \"1\"", "\"a\" \"1\";", "\"a\" = \"unterminated;", "/* open", "= \"x\";",
                                "\"a\" = \"\\U12\";"}) {
    EXPECT_FALSE(platform::parseStringsTable(bad).has_value()) << bad;
  }
  const std::string good = "/* x */\n\"键\" = \"值 %@ \\\" \\U263A\";\nk = v;\n";
  // The fixed seed gives the same 2000 edited texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s[at] = static_cast<char>(rng()); break;
        case 1: s.erase(at, 1); break;
        default: s.insert(at, 1, "\"\\;=/*"[rng() % 6]); break;
      }
      // Another edit may follow, and rng() % s.size() on an empty string would divide by zero.
      if (s.empty()) s = "x";
    }
    (void)platform::parseStringsTable(s);  // must only return, whatever it returns
  }
  EXPECT_TRUE(platform::parseStringsTable(good).has_value());
}

}  // namespace
