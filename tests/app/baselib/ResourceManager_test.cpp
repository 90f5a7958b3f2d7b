/*
 * Checks the helpers that build paths, folders and property list files under the app's documents
 * directory, and those that recognise and archive raw data. The fixture points the platform's home
 * folder at a temporary directory before each test and removes it afterwards. Within a test the
 * steps build on each other: files written early are listed, read or deleted later. The data test
 * needs no folder and runs without the fixture.
 */
#include "app/baselib/ResourceManager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/system_folders.h"

namespace {

class ResourceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs the tests of this fixture in parallel processes: each needs its own home.
    home_ = ::testing::TempDir() + "/resource_manager_home_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A process id can come round again, so leftovers of an earlier run under the same name are
    // cleared first.
    std::filesystem::remove_all(home_);
    platform::SystemFolders::setHome(home_);
  }
  void TearDown() override {
    // The home is a process-wide setting, so it is cleared before its folder goes.
    platform::SystemFolders::setHome("");
    std::filesystem::remove_all(home_);
  }
  std::string home_;
};

TEST_F(ResourceManagerTest, UserFoldersAreCreatedOnlyForPlainIdentifiers) {
  const auto dir = ResourceManager::userDirectoryWithID("42");
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_EQ(*dir, ResourceManager::appDocumentsDirectory() + "/user42");
  for (const std::optional<std::string>& bad : {std::optional<std::string>(), std::optional<std::string>("../x"),
                                                std::optional<std::string>("a/b")}) {
    EXPECT_FALSE(ResourceManager::userDirectoryWithID(bad).has_value());
  }
  // The missing identifier must not leave a bare user folder behind, as joining it as empty text
  // would.
  EXPECT_FALSE(ResourceManager::isExist(ResourceManager::appDocumentsDirectory() + "/user"));
}

TEST_F(ResourceManagerTest, PlistFilesAreReplacedByEmptyOnesAndReadByKind) {
  EXPECT_FALSE(ResourceManager::filePathWithName("confListFileName").has_value());
  const std::string path = ResourceManager::appDocumentsDirectory() + "/confListFileName.plist";
  ASSERT_TRUE(platform::writePlistFileAtomically(path, platform::PlistValue(platform::PlistValue::Array{1, 2})));
  EXPECT_EQ(ResourceManager::arrFromPlist("confListFileName")->size(), 2u);
  // The file holds an array, so asking for a dictionary gives no value instead of an empty one.
  EXPECT_FALSE(ResourceManager::dicFromPlist("confListFileName").has_value());
  ASSERT_TRUE(ResourceManager::createPlistFile("confListFileName"));
  // Creating over an existing file empties it: zero bytes are no longer a readable list, though
  // the path is still found.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(ResourceManager::filePathWithName("confListFileName"), path);
  EXPECT_FALSE(ResourceManager::arrFromPlist("confListFileName").has_value());
}

TEST_F(ResourceManagerTest, FolderResolutionAndFileHelpers) {
  const std::string docs = ResourceManager::appDocumentsDirectory();
  { std::ofstream(docs + "/plain") << "x"; }
  EXPECT_FALSE(ResourceManager::resolveDirectoryAtPath(docs + "/plain"));
  EXPECT_FALSE(ResourceManager::resolveDirectoryAtPath(""));
  // Neither a nor b exists yet, so the missing parent is made too; the steps below rely on a.
  EXPECT_TRUE(ResourceManager::resolveDirectoryAtPath(docs + "/a/b"));
  EXPECT_TRUE(NSFileManagerAddition::createFolderAtPath("c", docs + "/a"));
  EXPECT_TRUE(NSFileManagerAddition::saveDataWithNameAtPath(std::string("bytes"), "f.bin", docs + "/a/c"));
  EXPECT_FALSE(NSFileManagerAddition::saveDataWithNameAtPath(std::nullopt, "g.bin", docs));
  EXPECT_FALSE(NSFileManagerAddition::saveDataWithNameAtPath(std::string("x"), "../escape", docs));
  EXPECT_EQ(NSFileManagerAddition::findFileAtPath("f.bin", docs + "/a/c"), "bytes");
  const auto listed = ResourceManager::getFilesInDir(docs + "/a");
  ASSERT_TRUE(listed.has_value());
  // Sorting a copy makes the check independent of the listing order; nested files appear by their
  // path relative to the folder.
  auto files = *listed;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"b", "c", "c/f.bin"}));
  EXPECT_TRUE(NSFileManagerAddition::deleteFileAtPath("f.bin", docs + "/a/c"));
  EXPECT_FALSE(NSFileManagerAddition::deleteFileAtPath("f.bin", docs + "/a/c"));
  EXPECT_FALSE(ResourceManager::getFilesInDir(docs + "/missing").has_value());
}

// Two bytes of JPEG or the letters MM are enough; an unknown first byte or empty data gives no
// type.
TEST(NSDataAdditionTest, ImageTypesByFirstByteAndArchivesRoundTrip) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\xFF\xD8", "image/jpeg"}, {"\x89PNG", "image/png"}, {"GIF8", "image/gif"}, {"II*", "image/tiff"},
      {"MM", "image/tiff"},       {"x", std::nullopt},      {"", std::nullopt}};
  for (const auto& [bytes, type] : cases) EXPECT_EQ(NSDataAddition::contentTypeForImageData(bytes), type);
  const platform::PlistValue v(platform::PlistValue::Dictionary{{"k", platform::PlistValue("v")}});
  EXPECT_EQ(NSDataAddition::convertDataToObject(NSDataAddition::dataWithObject(v)), v);
  EXPECT_FALSE(NSDataAddition::convertDataToObject("garbage").has_value());
}

}  // namespace
