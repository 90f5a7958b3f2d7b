// The three stores that keep a property list of their own (the settings, the recent dialled
// numbers, the box history) meet a file they cannot use in one way: it is kept aside, or,
// when it cannot be, left where it is and never written over.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/box/control/HistoryInfoClt.h"
#include "app/infra/Tool.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/stored_dictionary.h"
#include "platform/foundation/system_folders.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/scratch.h"

namespace {

using platform::PlistValue;

// The sandbox pointed at a folder for its lifetime.
class SandboxIn {
 public:
  explicit SandboxIn(const std::string& folder) : before_(platform::SystemFolders::home()) {
    platform::SystemFolders::setHome(folder);
  }
  ~SandboxIn() { platform::SystemFolders::setHome(before_); }
  SandboxIn(const SandboxIn&) = delete;
  SandboxIn& operator=(const SandboxIn&) = delete;

 private:
  std::string before_;
};

std::optional<int> numberIn(const std::string* text) {
  if (!text || text->empty()) return std::nullopt;
  return std::stoi(*text);
}

// One store, as the application uses it: its file when its folders lie in a folder, one start
// that meets the file and saves a change (true when the store says it was written), and the
// change its file holds.
struct StoreUse {
  const char* name;
  std::string (*fileIn)(const std::string& folder);
  bool (*startAndSave)(const std::string& folder, int change);
  std::optional<int> (*savedIn)(const std::string& folder);
};

std::string settingsFileIn(const std::string& folder) { return folder + "/settings.plist"; }
std::string recentNumbersFileIn(const std::string& folder) {
  SandboxIn sandbox(folder);
  return HistoryInfoClt::getHistroyInfoFilePath();
}
std::string boxHistoryFileIn(const std::string& folder) { return folder + "/HistoryInfo.plist"; }

const StoreUse kStores[] = {
    {"settings", settingsFileIn,
     [](const std::string& folder, int change) {
       platform::SettingsStore store(settingsFileIn(folder));
       store.set("change", change);
       return store.synchronize();
     },
     [](const std::string& folder) -> std::optional<int> {
       const auto saved = platform::readPlistFile(settingsFileIn(folder));
       const PlistValue* change = saved ? saved->find("change") : nullptr;
       if (!change || !change->integer()) return std::nullopt;
       return static_cast<int>(*change->integer());
     }},
    {"recent numbers", recentNumbersFileIn,
     [](const std::string& folder, int change) {
       SandboxIn sandbox(folder);
       return HistoryInfoClt::addRecentCallNumWithCallNum("account", std::to_string(change));
     },
     [](const std::string& folder) -> std::optional<int> {
       const auto saved = platform::readPlistFile(recentNumbersFileIn(folder));
       const PlistValue* all = saved ? saved->find("recentCallNum") : nullptr;
       const PlistValue* numbers = all ? all->find("account") : nullptr;
       if (!numbers || !numbers->array() || numbers->array()->empty()) return std::nullopt;
       return numberIn(numbers->array()->front().string());
     }},
    {"box history", boxHistoryFileIn,
     [](const std::string& folder, int change) {
       return Tool::updateSaveBoxNameWithIDBoxName("box", std::to_string(change), boxHistoryFileIn(folder));
     },
     [](const std::string& folder) -> std::optional<int> {
       const auto name = Tool::getBoxNameWithID("box", boxHistoryFileIn(folder));
       return numberIn(name ? &*name : nullptr);
     }},
};

std::string keptAs(const std::string& file, int n) { return file + ".corrupt" + (n == 0 ? "" : "." + std::to_string(n)); }

std::string damaged(int n) { return "<plist><dict><key>damaged " + std::to_string(n); }

TEST(StoredFilesKeptAsideTest, ElevenDamagedFilesInARowAreAllKept) {
  for (const auto& store : kStores) {
    SCOPED_TRACE(store.name);
    duvtest::ScratchDir dir;
    const std::string file = store.fileIn(dir.path());
    for (int start = 0; start < 11; ++start) {
      ASSERT_TRUE(platform::writeFileAtomically(file, damaged(start)));
      duvtest::StderrCapture said;
      EXPECT_TRUE(store.startAndSave(dir.path(), start)) << "start " << start;
      EXPECT_EQ(store.savedIn(dir.path()), start);
      EXPECT_NE(said.text().find("kept as " + keptAs(file, start) + ","), std::string::npos) << said.text();
    }
    for (int start = 0; start < 11; ++start) EXPECT_EQ(platform::readFile(keptAs(file, start)), damaged(start));
  }
}

// Once every name is taken the file stays where it is: the store saves nothing over it, and
// what was kept before stays as it was.
TEST(StoredFilesKeptAsideTest, WhenEveryNameIsTakenTheFileIsLeftAndNotWrittenOver) {
  for (const auto& store : kStores) {
    SCOPED_TRACE(store.name);
    duvtest::ScratchDir dir;
    const std::string file = store.fileIn(dir.path());
    for (int n = 0; n < platform::kMostFilesKeptAside; ++n) {
      std::ofstream(keptAs(file, n)) << "earlier " << n;
    }
    ASSERT_TRUE(platform::writeFileAtomically(file, damaged(0)));
    duvtest::StderrCapture said;
    EXPECT_FALSE(store.startAndSave(dir.path(), 1));
    EXPECT_EQ(platform::readFile(file), damaged(0));
    std::vector<int> changed;
    for (int n = 0; n < platform::kMostFilesKeptAside; ++n) {
      if (platform::readFile(keptAs(file, n)) != "earlier " + std::to_string(n)) changed.push_back(n);
    }
    EXPECT_EQ(changed, std::vector<int>{});
    EXPECT_FALSE(std::filesystem::exists(keptAs(file, platform::kMostFilesKeptAside)));
    EXPECT_NE(said.text().find("are all taken"), std::string::npos) << said.text();
    EXPECT_NE(said.text().find("left where it is"), std::string::npos) << said.text();
  }
}

TEST(StoredFilesKeptAsideTest, AFolderInTheWayIsLeftWhereItIs) {
  for (const auto& store : kStores) {
    SCOPED_TRACE(store.name);
    duvtest::ScratchDir dir;
    const std::string file = store.fileIn(dir.path());
    ASSERT_TRUE(std::filesystem::create_directory(file));
    ASSERT_TRUE(platform::writeFileAtomically(file + "/inside", "kept"));
    duvtest::StderrCapture said;
    EXPECT_FALSE(store.startAndSave(dir.path(), 1));
    EXPECT_EQ(platform::readFile(file + "/inside"), "kept");
    EXPECT_FALSE(std::filesystem::exists(keptAs(file, 0)));
    EXPECT_NE(said.text().find(file + " is a folder"), std::string::npos) << said.text();
  }
}

// A file the user may not read (mode 000) is kept aside as one that does not read: a move
// needs the folder alone. Where the folder refuses the move, the file is left where it is and
// the store writes nothing over it. Run as a user that modes bind.
TEST(StoredFilesKeptAsideTest, AFileThatCannotBeReadIsKeptAsideOrLeftButNeverWrittenOver) {
  struct Case {
    const char* what;
    bool closed;       // the file's mode is 000
    mode_t folder;     // the mode of the file's folder while the store starts
    bool keptAside;    // else left where it is, the save refused
  };
  const Case cases[] = {
      {"a closed file", true, 0700, true},
      {"a closed file in a folder that refuses the move", true, 0500, false},
      {"a damaged file in a folder that refuses the move", false, 0500, false},
  };
  for (const auto& store : kStores) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(store.name) + ": " + c.what);
      duvtest::asOrdinaryUser([&](const std::string& folder) {
        const std::string file = store.fileIn(folder);
        const std::string parent = std::filesystem::path(file).parent_path().string();
        // What the store held before: the sign-in, the profile, the numbers.
        const std::string before =
            c.closed ? platform::writePlist(PlistValue(PlistValue::Dictionary{{"earlier", "held before"}})) : damaged(0);
        ASSERT_TRUE(platform::writeFileAtomically(file, before, c.closed ? 0000 : 0600));
        duvtest::StderrCapture said;
        bool saved = false;
        {
          duvtest::FolderModeScope folderMode(parent, c.folder);
          saved = store.startAndSave(folder, 1);
        }
        const std::string kept = c.keptAside ? keptAs(file, 0) : file;
        ::chmod(kept.c_str(), 0600);
        EXPECT_EQ(platform::readFile(kept), before);
        EXPECT_EQ(saved, c.keptAside);
        if (c.keptAside) {
          EXPECT_EQ(store.savedIn(folder), 1);
          EXPECT_NE(said.text().find("kept as " + kept + ","), std::string::npos) << said.text();
        } else {
          EXPECT_FALSE(std::filesystem::exists(keptAs(file, 0)));
          EXPECT_NE(said.text().find(file + " is unreadable"), std::string::npos) << said.text();
          EXPECT_NE(said.text().find("left where it is"), std::string::npos) << said.text();
        }
      });
    }
  }
}

}  // namespace
