/*
 * Checks how text is turned into Latin letters, stripped of marks and changed in case, and how a
 * zh_CN collation files and sorts names by their reading. The transform tests call static
 * functions directly. The collation tests build an IndexedCollation, turn keys into positions in
 * its section titles, and sort a list through a key accessor.
 */
#include "platform/foundation/text_transform.h"

#include <gtest/gtest.h>

#include "platform/foundation/indexed_collation.h"

namespace platform {
namespace {

TEST(TextTransformTest, MandarinBecomesLatinAndMarksCanBeStripped) {
  const auto latin = TextTransform::mandarinToLatin("张晓明");
  // The result is dereferenced below, so a failed conversion has to end the test here.
  ASSERT_TRUE(latin);
  EXPECT_NE(*latin, "zhang xiao ming");  // tone marks are still there
  EXPECT_EQ(TextTransform::stripDiacritics(*latin), "zhang xiao ming");
  EXPECT_EQ(TextTransform::mandarinToLatin("Anna Maria"), "Anna Maria");
  EXPECT_EQ(TextTransform::stripDiacritics("Éclair naïve"), "Eclair naive");
  EXPECT_EQ(TextTransform::lowercase("ÉCLAIR Anna"), "éclair anna");
  EXPECT_EQ(TextTransform::uppercase("éclair sun 周日"), "ÉCLAIR SUN 周日");
  EXPECT_EQ(TextTransform::uppercase("straße"), "STRASSE");
  EXPECT_EQ(TextTransform::foldCase("LI Straße"), "li strasse");
}

TEST(TextTransformTest, EastAsianScriptsAreHanKanaAndHangul) {
  const std::pair<const char*, bool> cases[] = {
      {"张", true}, {"はなこ", true}, {"カタカナ", true}, {"김민준", true}, {"Anna 张", true},
      {"Anna", false}, {"Élodie", false}, {"Иван", false}, {"", false}, {"123 -", false},
  };
  for (const auto& [text, eastern] : cases) EXPECT_EQ(TextTransform::hasEastAsianScript(text), eastern) << text;
}

TEST(IndexedCollationTest, ChineseLocaleHasLettersThenHashAndFilesHanNamesByReading) {
  const IndexedCollation zh("zh_CN");
  const auto& titles = zh.sectionTitles();
  // 26 letters and the hash sign; asserted because titles[25] and the lookups below index into the
  // list.
  ASSERT_EQ(titles.size(), 27u);
  EXPECT_EQ(titles.front(), "A");
  EXPECT_EQ(titles[25], "Z");
  EXPECT_EQ(titles.back(), "#");

  struct Case {
    const char* key;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"张三", "Z"}, {"李四", "L"}, {"王", "W"}, {"Anna", "A"}, {"anna", "A"}, {"Éclair", "E"},
      {"123", "#"},  {"😀", "#"},  {"", "#"},   {"Жанна", "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const int s = zh.sectionForKey(c.key);
    ASSERT_GE(s, 0);
    EXPECT_EQ(titles[static_cast<std::size_t>(s)], c.title);
  }
}

TEST(IndexedCollationTest, IndexTitlesPutTheSearchEntryFirst) {
  const IndexedCollation zh("zh_CN");
  const auto index = zh.sectionIndexTitles();
  ASSERT_EQ(index.size(), zh.sectionTitles().size() + 1);
  EXPECT_EQ(index[0], IndexedCollation::kSearchIndexTitle);
  // The search entry has no section, so entry n leads to section n - 1: entry 27 gives 26, the
  // hash section, and 28 is past the end.
  EXPECT_EQ(zh.sectionForSectionIndexTitleAtIndex(0), -1);
  EXPECT_EQ(zh.sectionForSectionIndexTitleAtIndex(1), 0);
  EXPECT_EQ(zh.sectionForSectionIndexTitleAtIndex(27), 26);
  EXPECT_EQ(zh.sectionForSectionIndexTitleAtIndex(28), -1);
}

TEST(IndexedCollationTest, SortsHanByReadingAndKeepsEqualKeysInOrder) {
  const IndexedCollation zh("zh_CN");
  // The number is the starting position. Both 李 entries share a key, so 1 coming out before 4
  // shows that the sort is stable.
  std::vector<std::pair<std::string, int>> names = {{"张", 0}, {"李", 1}, {"Anna", 2}, {"王", 3}, {"李", 4}};
  zh.sort(names, [](const auto& p) -> const std::string& { return p.first; });
  std::vector<int> order;
  for (const auto& n : names) order.push_back(n.second);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 3, 0, 2}));  // li, li, wang, zhang, then Latin
}

}  // namespace
}  // namespace platform
