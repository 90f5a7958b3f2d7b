/*
 * Checks how recent dialled numbers are kept for several accounts in one property list on disk. A
 * test puts a file in place or starts with none, calls HistoryInfoClt to read or record, and often
 * reads the file back through the platform functions to check what was stored. The file's root has
 * a key recentCallNum, which maps an account to its list, newest number first. The tests share one
 * path, so the fixture clears it before and after each of them.
 */
#include "app/box/control/HistoryInfoClt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/foundation/file_util.h"
#include "platform/foundation/property_list.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::PlistValue;
using Numbers = std::vector<std::string>;

PlistValue numbers(const Numbers& list) { return PlistValue(PlistValue::Array(list.begin(), list.end())); }

class HistoryInfoCltTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    path = HistoryInfoClt::getHistroyInfoFilePath();
    // remove_all rather than remove, because a test may leave a folder with something in it at
    // this path. The copy kept aside goes too, or a .corrupt file from an earlier test could pass
    // for a new one.
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(path + ".corrupt");
  }
  void TearDown() override {
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(path + ".corrupt");
    UikitTest::TearDown();
  }
  // A failed ASSERT in a helper leaves the helper, not the test that called it: the failure is
  // recorded and the test runs on.
  void store(const PlistValue::Dictionary& root) {
    ASSERT_TRUE(platform::writePlistFileAtomically(path, PlistValue(root)));
  }
  void storeLists(const std::map<std::string, Numbers>& lists) {
    PlistValue::Dictionary accounts;
    for (const auto& [account, list] : lists) accounts[account] = numbers(list);
    store({{"recentCallNum", PlistValue(accounts)}});
  }
  // A missing file, one that does not parse and a root that is no dictionary all come back as an
  // empty dictionary, on which at() throws.
  PlistValue::Dictionary stored() {
    auto root = platform::readPlistFile(path);
    return root && root->dictionary() ? *root->dictionary() : PlistValue::Dictionary{};
  }
  std::string path;
};

TEST_F(HistoryInfoCltTest, RecordingPutsTheNumberInFrontKeepsThreeAndLeavesOtherAccounts) {
  struct Case {
    const char* what;
    std::map<std::string, Numbers> before;
    std::string account, number;
    std::map<std::string, Numbers> after;
  };
  // A list keeps three numbers: N in front of A, B, C gives N, A, B, and C drops off. A number
  // already there is moved, not doubled, so recording B in A, B, C gives B, A, C and loses
  // nothing.
  const std::vector<Case> cases = {
      {"new number", {{"a", {"A", "B", "C"}}, {"b", {"X"}}}, "a", "N", {{"a", {"N", "A", "B"}}, {"b", {"X"}}}},
      {"known number moves up", {{"a", {"A", "B", "C"}}}, "a", "B", {{"a", {"B", "A", "C"}}}},
      {"newest again", {{"a", {"A", "B"}}}, "a", "A", {{"a", {"A", "B"}}}},
      {"new account", {{"a", {"A", "B", "C"}}, {"b", {"X"}}}, "c", "N",
       {{"a", {"A", "B", "C"}}, {"b", {"X"}}, {"c", {"N"}}}},
      {"equality is exact text", {{"a", {"138 0013 8000"}}}, "a", "13800138000",
       {{"a", {"13800138000", "138 0013 8000"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    storeLists(c.before);
    EXPECT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum(c.account, c.number));
    for (const auto& [account, list] : c.after) {
      EXPECT_EQ(HistoryInfoClt::getRecentCallNum(account), list) << account;
    }
    // The loop above looks at the expected accounts alone; the count catches one that should not
    // be there.
    EXPECT_EQ(stored().at("recentCallNum").dictionary()->size(), c.after.size());
  }
}

TEST_F(HistoryInfoCltTest, EmptyAccountOrNumberRecordsNothing) {
  storeLists({{"a", {"A"}}});
  const auto before = stored();
  for (const auto& [account, number] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {std::nullopt, "N"}, {"", "N"}, {"a", std::nullopt}, {"a", ""}}) {
    EXPECT_FALSE(HistoryInfoClt::addRecentCallNumWithCallNum(account, number));
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum(std::nullopt), std::nullopt);
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum(""), std::nullopt);
}

TEST_F(HistoryInfoCltTest, MissingFileIsSeededOwnerOnlyAndReadsNoneForEveryAccount) {
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum("a"), std::nullopt);
  // The read alone has created the file, as nothing has been recorded yet.
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(stored(), (PlistValue::Dictionary{{"recentCallNum", PlistValue(PlistValue::Dictionary{})}}));
  EXPECT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum("a", "N"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. The mode is taken after a number was recorded, so the file
  // must still be 0600 after that write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum("a"), Numbers{"N"});
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum("b"), std::nullopt);
}

// A history that does not read (damaged, or a list past what its size allows) reads empty
// and is kept aside, never written over by the next number.
TEST_F(HistoryInfoCltTest, AHistoryThatDoesNotReadIsKeptAsideWhenANumberIsAdded) {
  const std::string damaged = "<plist><dict><key>recentCallNum</key><dict><key>a</key><array><string>1";
  ASSERT_TRUE(platform::writeFileAtomically(path, damaged));
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum("a"), std::nullopt);
  EXPECT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum("a", "N"));
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum("a"), Numbers{"N"});
  EXPECT_EQ(platform::readFile(path + ".corrupt"), damaged);
}

TEST_F(HistoryInfoCltTest, UnknownKeysSurviveAndValuesOfTheWrongTypeCountAsAbsent) {
  struct Case {
    const char* what;
    PlistValue recent;
    std::optional<Numbers> read;
    Numbers afterRecording;
  };
  // One element that is no string discards the whole entry: with A and 7 stored, the read answers
  // none, and recording N leaves N alone rather than N, A.
  const std::vector<Case> cases = {
      {"empty dictionary", PlistValue(PlistValue::Dictionary{}), std::nullopt, {"N"}},
      {"no dictionary", PlistValue("13800138000"), std::nullopt, {"N"}},
      {"entry no list", PlistValue(PlistValue::Dictionary{{"a", PlistValue("A")}}), std::nullopt, {"N"}},
      {"entry with a number", PlistValue(PlistValue::Dictionary{{"a", PlistValue(PlistValue::Array{"A", 7})}}),
       std::nullopt, {"N"}},
      {"good entry", PlistValue(PlistValue::Dictionary{{"a", numbers({"A"})}}), Numbers{"A"}, {"N", "A"}},
  };
  const PlistValue other(PlistValue::Dictionary{{"ScannedBox", PlistValue(PlistValue::Array{"x"})}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store({{"recentCallNum", c.recent}, {"other", other}});
    EXPECT_EQ(HistoryInfoClt::getRecentCallNum("a"), c.read);
    EXPECT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum("a", "N"));
    EXPECT_EQ(HistoryInfoClt::getRecentCallNum("a"), c.afterRecording);
    EXPECT_EQ(stored().at("other"), other);
  }
}

TEST_F(HistoryInfoCltTest, FailedWriteAnswersFalse) {
  // A folder where the file should be: nothing can be read from it or renamed over it.
  std::filesystem::create_directories(path + "/blocked");
  // The folder at the path has an entry inside, and a file cannot be renamed onto a folder. The
  // failure has to come back as false.
  EXPECT_FALSE(HistoryInfoClt::addRecentCallNumWithCallNum("a", "N"));
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum("a"), std::nullopt);
}

}  // namespace
