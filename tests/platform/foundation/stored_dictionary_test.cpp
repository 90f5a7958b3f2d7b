#include "platform/foundation/stored_dictionary.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/foundation/file_util.h"
#include "temp_dir.h"
#include "tests/support/ordinary_user.h"

namespace {

using platform::PlistValue;

const PlistValue::Dictionary kStoredValues{{"isLogin", true}, {"loginid", "13800138000"}};

std::string storedList() { return platform::writePlist(PlistValue(kStoredValues)); }

// What stands at a store's path, what reading it gives, and what becomes of it.
struct StoredDictionaryCase {
  const char* what;
  void (*make)(const std::string& path);
  bool values;         // reads kStoredValues, else nothing
  bool mayWrite;
  const char* keptAs;  // the suffix of the name it is moved to; nullptr when it stays
  const char* said;    // part of what the standard error is told; nullptr for nothing
};

// `folderMode` holds for the store's folder while it reads.
void checkStoredDictionaryCase(const StoredDictionaryCase& c, const std::string& folder, mode_t folderMode = 0700) {
  SCOPED_TRACE(c.what);
  const std::string path = folder + "/store.plist";
  c.make(path);
  struct stat before {};
  const bool wasThere = ::lstat(path.c_str(), &before) == 0;
  platform::StoredDictionary read;
  std::string said;
  {
    duvtest::FolderModeScope mode(folder, folderMode);
    duvtest::StderrCapture stderrText;
    read = platform::readStoredDictionary(path, "a store");
    said = stderrText.text();
  }
  EXPECT_EQ(read.values, c.values ? kStoredValues : PlistValue::Dictionary{});
  EXPECT_EQ(read.mayWrite, c.mayWrite);
  struct stat after {};
  if (c.keptAs) {
    EXPECT_NE(::lstat(path.c_str(), &after), 0) << "still at the path";
    ASSERT_EQ(::lstat((path + c.keptAs).c_str(), &after), 0) << "not kept as " << c.keptAs;
    EXPECT_EQ(after.st_ino, before.st_ino) << "another file is kept";
  } else if (wasThere) {
    ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "no longer at the path";
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  if (c.said) {
    EXPECT_NE(said.find(std::string("a store: ") + path + " " + c.said), std::string::npos) << said;
  } else {
    EXPECT_EQ(said, "");
  }
}

void damagedFile(const std::string& path) { ASSERT_TRUE(platform::writeFileAtomically(path, "<plist><dict><key>")); }

TEST(StoredDictionaryTest, WhatStandsAtTheStoresPathIsReadKeptAsideOrLeft) {
  const StoredDictionaryCase cases[] = {
      {"nothing", [](const std::string&) {}, false, true, nullptr, nullptr},
      {"a dictionary", [](const std::string& path) { ASSERT_TRUE(platform::writeFileAtomically(path, storedList())); },
       true, true, nullptr, nullptr},
      {"a damaged file", damagedFile, false, true, ".corrupt", "is unreadable (it ends inside <key>), kept as"},
      {"a list, not a dictionary",
       [](const std::string& path) { ASSERT_TRUE(platform::writeFileAtomically(path, "<plist><array/></plist>")); },
       false, true, ".corrupt", "is unreadable (it holds no dictionary), kept as"},
      {"a damaged file, its first name taken by a folder",
       [](const std::string& path) {
         std::filesystem::create_directory(path + ".corrupt");
         damagedFile(path);
       },
       false, true, ".corrupt.1", "is unreadable"},
      {"a damaged file, a name taken by a link to nothing",
       [](const std::string& path) {
         ASSERT_EQ(::symlink("nothing", (path + ".corrupt").c_str()), 0);
         damagedFile(path);
       },
       false, true, ".corrupt.1", "is unreadable"},
      {"a link to a damaged file",
       [](const std::string& path) {
         damagedFile(path + ".target");
         ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
       },
       false, true, ".corrupt", "is unreadable"},
      {"a link to nothing",
       [](const std::string& path) { ASSERT_EQ(::symlink("nothing", path.c_str()), 0); }, false, true, nullptr,
       nullptr},
      {"a file where its folder should be",
       [](const std::string& path) {
         ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(path).parent_path()));
         ASSERT_TRUE(platform::writeFileAtomically(std::filesystem::path(path).parent_path().string(), "x"));
       },
       false, true, nullptr, nullptr},
      {"a folder", [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); }, false, false,
       nullptr,
       "is a folder, not a file: left where it is and not written over"},
      {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, false, nullptr,
       "is no regular file: left where it is and not written over"},
      {"a socket",
       [](const std::string& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, path.size());
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       false, false, nullptr, "is no regular file: left where it is and not written over"},
  };
  for (const auto& c : cases) {
    platform_test::TempDir dir;
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    checkStoredDictionaryCase(c, folder);
  }
}

// Modes bind an ordinary user alone (root reads a closed file): these run as one.
TEST(StoredDictionaryTest, FilesClosedToTheUserAreKeptAsideOrLeft) {
  struct Case {
    StoredDictionaryCase stored;
    mode_t folder;  // the mode of the store's folder while it reads
  };
  const Case cases[] = {
      {{"a closed dictionary",
        [](const std::string& path) { ASSERT_TRUE(platform::writeFileAtomically(path, storedList(), 0000)); }, false,
        true, ".corrupt", "is unreadable (it could not be opened: Permission denied), kept as"},
       0700},
      {{"a closed dictionary in a folder that refuses the move",
        [](const std::string& path) { ASSERT_TRUE(platform::writeFileAtomically(path, storedList(), 0000)); }, false,
        false, nullptr,
        "is unreadable (it could not be opened: Permission denied) and could not be kept aside (Permission denied): "
        "left where it is and not written over"},
       0500},
      {{"a damaged file in a folder that refuses the move", damagedFile, false, false, nullptr,
        "is unreadable (it ends inside <key>) and could not be kept aside (Permission denied): left where it is"},
       0500},
      {{"a file in a folder that cannot be searched", damagedFile, false, false, nullptr,
        "could not be looked at (Permission denied): left where it is and not written over"},
       0600},
  };
  for (const auto& c : cases) {
    duvtest::asOrdinaryUser([&](const std::string& scratch) {
      const std::string folder = scratch + "/folder";
      ASSERT_TRUE(std::filesystem::create_directory(folder));
      checkStoredDictionaryCase(c.stored, folder, c.folder);
    });
  }
}

}  // namespace
