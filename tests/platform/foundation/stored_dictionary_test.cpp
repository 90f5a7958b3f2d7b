#include "platform/foundation/stored_dictionary.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <barrier>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "platform/foundation/file_util.h"
#include "platform/foundation/xml_plist_writer.h"
#include "temp_dir.h"
#include "tests/support/crafted_plists.h"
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
      // Read within its bound, but five times that as the XML the store writes back.
      {"300 '&' named 16,000 times",
       [](const std::string& path) {
         ASSERT_TRUE(platform::writeFileAtomically(path, duvtest::binarySettingsNamingOneTextOften(300, 16'000, '&')));
       },
       false, true, ".corrupt", "is unreadable (written back it would take more than"},
      // Read whole, the first save once wrote them back without their one member.
      {"a binary file of one 14 MiB text of '&', 70 MiB as XML",
       [](const std::string& path) {
         ASSERT_TRUE(platform::writeFileAtomically(path, duvtest::binarySettingsNamingOneTextOften(14u << 20, 1, '&')));
       },
       false, true, ".corrupt", "is unreadable (written back it would take more than 67108864 bytes), kept as"},
      {"a megabyte text named from 250 places",
       [](const std::string& path) {
         ASSERT_TRUE(platform::writeFileAtomically(path, duvtest::binarySettingsNamingOneTextOften(1u << 20, 250)));
       },
       false, true, ".corrupt", "is unreadable (written back it would take more than 67108864 bytes), kept as"},
      // Sparse: it takes no room, and reading it whole would allocate 40 GB.
      {"a file of 40 GB",
       [](const std::string& path) {
         ASSERT_TRUE(platform::writeFileAtomically(path, storedList()));
         ASSERT_EQ(::truncate(path.c_str(), std::int64_t{40} << 30), 0);
       },
       false, true, ".corrupt", "is unreadable (it is larger than 67108864 bytes, which no store writes), kept as"},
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

// A good file that could not be opened for want of a descriptor (or memory, or for an input
// error) may read at the next call: it stays where it is, and is not written over meanwhile.
// It was once kept aside as unreadable, and the store started empty.
TEST(StoredDictionaryTest, AGoodFileMetWithNoDescriptorLeftStaysForTheNextRead) {
  platform_test::TempDir dir;
  const std::string path = dir.file("store.plist");
  ASSERT_TRUE(platform::writeFileAtomically(path, storedList()));
  platform::StoredDictionary read;
  std::string said;
  {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    int error = 0;
    {
      duvtest::StderrCapture stderrText;
      std::vector<int> taken;
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
      error = errno;
      read = platform::readStoredDictionary(path, "a store");
      for (const int fd : taken) ::close(fd);
      said = stderrText.text();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(error, EMFILE);
  }
  EXPECT_TRUE(read.values.empty());
  EXPECT_FALSE(read.mayWrite);
  EXPECT_NE(said.find("could not be read (Too many open files): left where it is and not written over"), std::string::npos)
      << said;
  EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
  const auto again = platform::readStoredDictionary(path, "a store");
  EXPECT_EQ(again.values, kStoredValues);
  EXPECT_TRUE(again.mayWrite);
}

// Two starts that meet one refused file at once: one keeps it aside, and the other reads the
// path again (nothing there, or the new file the first wrote) and may write too. The second
// was once told never to write for the run, when its move found nothing, or kept the first's
// new good file aside.
TEST(StoredDictionaryTest, TwoReadersMeetingOneRefusedFileBothMayWrite) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    platform_test::TempDir dir;
    const std::string path = dir.file("store.plist");
    // Long enough that both read it at once.
    std::string damaged = "<plist><array>";
    for (int i = 0; i < 20'000; ++i) damaged += "<true/>";
    ASSERT_TRUE(platform::writeFileAtomically(path, damaged));
    std::barrier start(2);
    bool mayWrite[2] = {false, false};
    auto reader = [&](int who) {
      start.arrive_and_wait();
      const auto read = platform::readStoredDictionary(path, "a store");
      mayWrite[who] = read.mayWrite;
      if (read.mayWrite) {
        EXPECT_TRUE(platform::writeStoredDictionary(path, {{"who", who}}, "a store"));
      }
    };
    {
      duvtest::StderrCapture quiet;
      std::thread other(reader, 1);
      reader(0);
      other.join();
    }
    EXPECT_TRUE(mayWrite[0]);
    EXPECT_TRUE(mayWrite[1]);
    // What is kept aside is the damaged file, once; the path holds what a start wrote.
    EXPECT_EQ(platform::readFile(path + ".corrupt"), damaged);
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt.1"));
    const auto kept = platform::readPlistFile(path);
    ASSERT_TRUE(kept.has_value());
    EXPECT_NE(kept->find("who"), nullptr);
  }
}

// No member stops the others from being kept: one nested deeper than a list is read is left
// out of the file, and so are the largest while the file would be larger than any store
// writes; the rest are written, and the standard error names each key left out with its
// reason. Such a member once stopped every later save; one too deep was said to be too large.
TEST(StoredDictionaryTest, AMemberThatCannotBeWrittenIsLeftOutAndTheRestAreKept) {
  PlistValue deep = "bottom";
  for (int i = 0; i < 300; ++i) deep = PlistValue(PlistValue::Array{deep});
  // 14 MB of '&', 70 MB as XML.
  const PlistValue huge(std::string(14u << 20, '&'));
  // Beside one too deep, 70 members naming one megabyte text: 63 of them fill the file, and
  // the rest are left out.
  PlistValue::Dictionary named{{"confListHistory", deep}, {"isLogin", false}, {"volume", 5}};
  const PlistValue megabyte(std::string(1u << 20, 't'));
  for (int i = 100; i < 170; ++i) named.emplace("call" + std::to_string(i), megabyte);
  const struct {
    const char* name;
    PlistValue::Dictionary members;
    std::vector<std::string> said;
    std::size_t leftOut;
  } cases[] = {
      {"a value nested 300 deep",
       {{"confListHistory", deep}, {"isLogin", false}, {"volume", 5}},
       {"(nested deeper than 256 levels): \"confListHistory\"\n"},
       1},
      {"a text of 70 MB as XML",
       {{"callHistory", huge}, {"isLogin", false}, {"volume", 5}},
       {"(the file would pass 67108864 bytes): \"callHistory\"\n"},
       1},
      {"one too deep, and a megabyte named under 70 keys",
       named,
       {"(nested deeper than 256 levels): \"confListHistory\"\n", "(the file would pass 67108864 bytes): \"call"},
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_test::TempDir dir;
    const std::string path = dir.file("store.plist");
    std::string said;
    std::vector<std::string> leftOut;
    {
      duvtest::StderrCapture stderrText;
      EXPECT_TRUE(platform::writeStoredDictionary(path, c.members, "a store", 0600, nullptr, &leftOut));
      said = stderrText.text();
    }
    for (const auto& reason : c.said) {
      EXPECT_NE(said.find("a store: left out of " + path + " " + reason), std::string::npos) << said.substr(0, 300);
    }
    EXPECT_EQ(leftOut.size(), c.leftOut);
    const auto read = platform::readStoredDictionary(path, "a store");
    EXPECT_TRUE(read.mayWrite);
    auto kept = c.members;
    for (const auto& key : leftOut) EXPECT_EQ(kept.erase(key), 1u) << key;
    EXPECT_EQ(read.values, kept);
    EXPECT_EQ(read.values.at("volume"), PlistValue(5));
    // As much as the file may hold: one more of those left out would pass it.
    ASSERT_FALSE(leftOut.empty());
    kept.emplace(leftOut.back(), c.members.at(leftOut.back()));
    EXPECT_FALSE(platform::xmlPlistSize(kept, platform::kMostStoredFileBytes));
  }
}

// A dictionary of one text, binary, whose XML form takes `xmlBytes`: '&' written as five
// bytes, the rest plain.
std::string binaryFileWrittenBackAs(std::uint64_t xmlBytes) {
  const auto around = *platform::xmlPlistSize(PlistValue::Dictionary{{"callHistory", PlistValue::Array{""}}}, UINT64_MAX);
  const std::uint64_t text = xmlBytes - around;
  const std::uint64_t ampersands = 13'000'000;
  std::string bytes = std::string(ampersands, '&') + std::string(text - 5 * ampersands, 't');
  return platform::writePlist(PlistValue(PlistValue::Dictionary{{"callHistory", PlistValue::Array{bytes}}}),
                              platform::PlistFormat::Binary);
}

// What a store reads whole it writes back whole at every save, and the file it would not is
// kept aside at the read: the read's bound and the write's are one. A member set since that
// would take the file past the bound is what a save leaves out, never a member the file holds
// as it stands, however much larger. A file of 13 MB, 64 MiB as XML, once read whole lost its
// text at the first save of anything.
TEST(StoredDictionaryTest, WhatAStoreReadsWholeItWritesBackWhole) {
  const struct {
    const char* what;
    std::uint64_t xmlBytes;
    bool keptAside;
  } cases[] = {
      {"64 MiB written back", platform::kMostStoredFileBytes, false},
      {"a byte past 64 MiB", platform::kMostStoredFileBytes + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform_test::TempDir dir;
    const std::string path = dir.file("store.plist");
    const std::string bytes = binaryFileWrittenBackAs(c.xmlBytes);
    ASSERT_LT(bytes.size(), 16u << 20);
    ASSERT_TRUE(platform::writeFileAtomically(path, bytes));
    platform::StoredDictionary read;
    {
      duvtest::StderrCapture quiet;
      read = platform::readStoredDictionary(path, "a store");
    }
    EXPECT_TRUE(read.mayWrite);
    if (c.keptAside) {
      EXPECT_TRUE(read.values.empty());
      EXPECT_EQ(platform::readFile(path + ".corrupt"), bytes);
      continue;
    }
    ASSERT_EQ(read.values.size(), 1u);
    auto changed = read.values;
    changed["volume"] = 5;
    std::string said;
    {
      duvtest::StderrCapture stderrText;
      EXPECT_TRUE(platform::writeStoredDictionary(path, changed, "a store", 0600, &read.values));
      said = stderrText.text();
    }
    EXPECT_NE(said.find("(the file would pass 67108864 bytes): \"volume\"\n"), std::string::npos) << said;
    const auto again = platform::readStoredDictionary(path, "a store");
    EXPECT_EQ(again.values, read.values);
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
  }
}

}  // namespace
