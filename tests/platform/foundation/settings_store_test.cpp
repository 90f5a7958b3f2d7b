#include "platform/foundation/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <thread>

#include "platform/foundation/file_util.h"
#include "platform/foundation/stored_dictionary.h"
#include "platform/foundation/xml_plist_writer.h"
#include "temp_dir.h"
#include "tests/support/crafted_plists.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/scratch.h"

using platform::PlistValue;
using platform::SettingsStore;

namespace {

TEST(SettingsStoreTest, ValuesOfEveryKindSurviveAReloadFromDisk) {
  platform_test::TempDir dir;
  const std::string path = dir.file("prefs/settings.plist");  // folder created on demand
  const PlistValue::Dictionary written{
      {"isLogin", true},
      {"inviteType", 3},
      {"password", "s3cret"},
      {"ratio", 0.75},
      {"confListHistory", PlistValue::Array{"123", "456"}},
      {"profile", PlistValue::Dictionary{{"name", "张三"}}},
      {"avatar", PlistValue::Data{1, 2, 3}},
  };
  {
    SettingsStore store(path);
    for (const auto& [k, v] : written) store.set(k, v);
    store.set("removed", "x");
    store.remove("removed");
  }  // destruction writes what is pending
  SettingsStore again(path);
  EXPECT_EQ(again.dictionaryRepresentation(), written);
}

// A reader keeping what it made of a value reads again after any change, a reload
// included, and only then.
TEST(SettingsStoreTest, TheChangeCountGrowsAtEveryChangeAndOnlyThen) {
  platform_test::TempDir dir;
  SettingsStore store(dir.file("settings.plist"));
  store.set("kept", "on disk");
  ASSERT_TRUE(store.synchronize());
  struct Step {
    const char* name;
    std::function<void()> run;
    bool changes;
  };
  const std::vector<Step> steps = {
      {"set", [&] { store.set("a", 1); }, true},
      {"reads", [&] { (void)store.object("a"), (void)store.string("a"), (void)store.dictionaryRepresentation(); }, false},
      {"remove", [&] { store.remove("a"); }, true},
      {"a write to disk", [&] { ASSERT_TRUE(store.synchronize()); }, false},
      {"reload", [&] { store.reload(); }, true},
      {"removeAll", [&] { store.removeAll(); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto before = store.changeCount();
    step.run();
    EXPECT_EQ(store.changeCount() > before, step.changes);
  }
}

TEST(SettingsStoreTest, FileIsReadableByTheUserOnly) {
  const duvtest::UmaskScope umask(022);
  platform_test::TempDir dir;
  SettingsStore store(dir.file("settings.plist"));
  store.set("password", "s3cret");
  ASSERT_TRUE(store.synchronize());
  struct stat st {};
  ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsStoreTest, TypedReadsConvertLikeThePlatformAndMissingKeysReadEmpty) {
  platform_test::TempDir dir;
  SettingsStore store(dir.file("settings.plist"));
  store.set("int", 7);
  store.set("text", "12");
  store.set("yes", "YES");
  store.set("real", 2.5);
  store.set("flag", true);
  store.set("list", PlistValue::Array{1});
  struct Case {
    std::string key;
    bool b;
    std::int64_t i;
    std::optional<std::string> s;
  };
  const std::vector<Case> cases = {
      {"int", true, 7, "7"},      {"text", false, 12, "12"},  {"yes", true, 0, "YES"},
      {"real", true, 2, "2.5"},   {"flag", true, 1, std::nullopt}, {"list", false, 0, std::nullopt},
      {"missing", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.boolean(c.key), c.b) << c.key;
    EXPECT_EQ(store.integer(c.key), c.i) << c.key;
    EXPECT_EQ(store.string(c.key), c.s) << c.key;
  }
  EXPECT_FALSE(store.object("missing").has_value());
}

TEST(SettingsStoreTest, InMemoryStoreKeepsItsValuesWithoutAFile) {
  SettingsStore store{SettingsStore::InMemory{}};
  EXPECT_TRUE(store.inMemory());
  EXPECT_TRUE(store.path().empty());
  store.set("isLogin", true);
  store.set("userId", "7");
  EXPECT_TRUE(store.synchronize());  // nothing to wait for
  store.reload();                    // and nothing to read back
  const PlistValue::Dictionary kept{{"isLogin", true}, {"userId", "7"}};
  EXPECT_EQ(store.dictionaryRepresentation(), kept);
  store.removeAll();
  EXPECT_TRUE(store.dictionaryRepresentation().empty());
}

TEST(SettingsStoreTest, AnEmptyPathIsNotAStoreInMemoryAndNeverReportsASave) {
  SettingsStore store{std::string()};
  EXPECT_FALSE(store.inMemory());
  EXPECT_TRUE(store.synchronize());  // nothing was asked to be saved yet
  store.set("isLogin", true);
  EXPECT_FALSE(store.synchronize()) << "a change that reached no file passed for saved";
  store.set("userId", "7");
  EXPECT_FALSE(store.synchronize());
  // The running process still reads what it set.
  EXPECT_TRUE(store.boolean("isLogin"));
  EXPECT_EQ(store.string("userId"), "7");
}

TEST(SettingsStoreTest, FourConcurrentWritersLoseNothing) {
  platform_test::TempDir dir;
  const std::string path = dir.file("settings.plist");
  constexpr int kThreads = 4, kKeys = 200;
  {
    SettingsStore store(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&store, t] {
        for (int i = 0; i < kKeys; ++i) store.set("t" + std::to_string(t) + "-" + std::to_string(i), i);
      });
    }
    for (auto& w : writers) w.join();
    ASSERT_TRUE(store.synchronize());
  }
  SettingsStore again(path);
  const auto all = again.dictionaryRepresentation();
  EXPECT_EQ(all.size(), std::size_t{kThreads * kKeys});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(again.integer("t" + std::to_string(t) + "-" + std::to_string(i)), i);
  }
}

TEST(SettingsStoreTest, AWriteCutShortLeavesThePreviousCompleteFile) {
  platform_test::TempDir dir;
  const std::string path = dir.file("settings.plist");
  {
    SettingsStore store(path);
    store.set("kept", "old");
    ASSERT_TRUE(store.synchronize());
    // The next write "crashes" after its first chunk.
    platform::setAtomicWriteProbeForTesting([](std::size_t) { return false; });
    store.set("kept", std::string(100000, 'n'));
    EXPECT_FALSE(store.synchronize());
    platform::setAtomicWriteProbeForTesting(nullptr);
    store.reload();  // forget the unwritten change, as a restarted process would
  }
  SettingsStore again(path);
  EXPECT_EQ(again.string("kept"), "old");
  // The partial temporary file was swept at start.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST(SettingsStoreTest, AKilledWriterNeverLeavesATruncatedFile) {
  platform_test::TempDir dir;
  const std::string path = dir.file("settings.plist");
  for (int round = 0; round < 10; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsStore store(path);
      for (int i = 0;; ++i) {
        store.set("counter", i);
        store.set("bulk", std::string(20000 + i % 1000, 'x'));
        store.synchronize();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!std::filesystem::exists(path)) continue;  // killed before the first rename
    auto value = platform::readPlistFile(path);
    ASSERT_TRUE(value.has_value()) << "round " << round;
    EXPECT_NE(value->find("counter"), nullptr);
  }
}

// A settings file that does not read, damaged or made to cost its reader (such lists once
// crashed the process at every start or stalled it for seconds), is kept aside as it was and
// the store starts empty; one kept aside before is not written over.
TEST(SettingsStoreTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut short", "<plist><dict><key>a"},
      {"a list, not a dictionary", "<plist><array/></plist>"},
      {"a key holding a NUL inside another text", duvtest::binaryListWithANulKeyInsideAText()},
      {"a megabyte of nested binary lists", duvtest::nestedBinaryLists(149'796)},
      {"a million nested XML lists", duvtest::nestedXmlLists(1'000'000)},
      {"three levels of 100 names", duvtest::binaryListsNamingTheNextLevel()},
      {"131,072 names of one list", duvtest::binaryListNamingOneListOften(131072)},
      // Read whole, each was written back at the first save without its text, a 272-byte file.
      {"one 14 MiB text of '&', 70 MiB as XML", duvtest::binarySettingsNamingOneTextOften(14u << 20, 1, '&')},
      {"a megabyte text named from 250 places", duvtest::binarySettingsNamingOneTextOften(1u << 20, 250)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_test::TempDir dir;
    const std::string path = dir.file("settings.plist");
    ASSERT_TRUE(platform::writeFileAtomically(path, "earlier damage"));
    {
      duvtest::StderrCapture quiet;
      SettingsStore first(path);
    }
    ASSERT_TRUE(platform::writeFileAtomically(path, c.bytes));
    duvtest::StderrCapture quiet;
    SettingsStore store(path);
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    EXPECT_EQ(platform::readFile(path + ".corrupt"), "earlier damage");
    EXPECT_EQ(platform::readFile(path + ".corrupt.1"), c.bytes);
    EXPECT_FALSE(std::filesystem::exists(path));
    store.set("a", 1);
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(platform::readPlistFile(path), PlistValue(PlistValue::Dictionary{{"a", 1}}));
  }
}

// Makes the store's reads of one path fail to open with an error number while it lives.
class OpenFault {
 public:
  OpenFault(std::string path, int error) {
    platform::setStoredFileOpenFaultForTesting([path = std::move(path), error](const std::string& p) {
      return p == path ? error : 0;
    });
  }
  ~OpenFault() { pass(); }
  OpenFault(const OpenFault&) = delete;
  OpenFault& operator=(const OpenFault&) = delete;
  void pass() { platform::setStoredFileOpenFaultForTesting(nullptr); }
};

// A good settings file that could not be read at the start for a reason that may pass (no
// descriptor or memory left, an input error, a path replaced at every look) is left where it
// is; each save reads it again and, once it reads, writes it with the run's changes over it
// (they win; the file's other members stay, and the store holds them from then on). Until it
// reads, it is not written over; a save held back is tried once more as the store ends. The
// run once never wrote, and a sign-in or a volume made in it was gone at the next start.
TEST(SettingsStoreTest, ARunThatMetItsFileUnreadableKeepsItsChangesOnceTheFileReads) {
  const PlistValue::Dictionary onFile{
      {"isLogin", false}, {"userId", "7"}, {"indexOfChoseServer", "1"}, {"password", "old"}, {"volume", 1}};
  const PlistValue::Dictionary changed{{"isLogin", true}, {"userId", "7"}, {"indexOfChoseServer", "1"}, {"volume", 5}};
  const auto signIn = [](SettingsStore& store) {
    store.set("isLogin", true);
    store.set("volume", 5);
    store.remove("password");
  };
  enum class Passes { BeforeTheChanges, AsTheStoreEnds, Never };
  const struct {
    const char* what;
    int error;
    Passes passes;
    void (*run)(SettingsStore&);
    PlistValue::Dictionary next;  // what the next start reads
  } cases[] = {
      {"no descriptor left", EMFILE, Passes::BeforeTheChanges, signIn, changed},
      {"no descriptor left in the system", ENFILE, Passes::BeforeTheChanges, signIn, changed},
      {"no memory left", ENOMEM, Passes::BeforeTheChanges, signIn, changed},
      {"an input error", EIO, Passes::BeforeTheChanges, signIn, changed},
      {"a path replaced at every look", ENOENT, Passes::BeforeTheChanges, signIn, changed},
      {"no descriptor left until the store ends", EMFILE, Passes::AsTheStoreEnds, signIn, changed},
      {"everything removed in the run",
       EMFILE,
       Passes::BeforeTheChanges,
       [](SettingsStore& store) {
         store.removeAll();
         store.set("volume", 5);
       },
       {{"volume", 5}}},
      {"no descriptor left through the next start", EMFILE, Passes::Never, signIn, onFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform_test::TempDir dir;
    const std::string path = dir.file("settings.plist");
    ASSERT_TRUE(platform::writeFileAtomically(path, platform::writePlist(PlistValue(onFile))));
    const std::string bytes = *platform::readFile(path);
    {
      duvtest::StderrCapture said;
      OpenFault fault(path, c.error);
      SettingsStore store(path);
      EXPECT_TRUE(store.dictionaryRepresentation().empty());
      if (c.passes == Passes::BeforeTheChanges) fault.pass();
      c.run(store);
      if (c.passes == Passes::BeforeTheChanges) {
        EXPECT_TRUE(store.synchronize());
        EXPECT_EQ(store.dictionaryRepresentation(), c.next);
        EXPECT_NE(said.text().find("settings: " + path + " reads again, writing this run's changes over it"),
                  std::string::npos)
            << said.text();
      } else {
        EXPECT_FALSE(store.synchronize());
        EXPECT_EQ(platform::readFile(path), bytes) << "written over while it did not read";
        if (c.passes == Passes::AsTheStoreEnds) fault.pass();
      }
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    SettingsStore next(path);
    EXPECT_EQ(next.dictionaryRepresentation(), c.next);
  }
}

// What the file holds is never dropped for what the run set: a file read whole at the most a
// store writes keeps its text at the next save, and the member set in the run that would take
// it past is left out (kept in memory for the run). The largest member once went at the first
// save, whatever it was.
TEST(SettingsStoreTest, ASaveLeavesOutWhatTheRunSetRatherThanWhatTheFileHolds) {
  platform_test::TempDir dir;
  const std::string path = dir.file("settings.plist");
  const std::uint64_t around =
      *platform::xmlPlistSize(PlistValue::Dictionary{{"callHistory", PlistValue::Array{""}}}, UINT64_MAX);
  const PlistValue history(PlistValue::Array{std::string(platform::kMostStoredFileBytes - around - 100, 't')});
  ASSERT_TRUE(platform::writeFileAtomically(
      path, platform::writePlist(PlistValue(PlistValue::Dictionary{{"callHistory", history}}), platform::PlistFormat::Binary)));
  {
    SettingsStore store(path);
    ASSERT_EQ(store.object("callHistory"), history);
    duvtest::StderrCapture quiet;
    store.set("isLogin", true);   // fits, just
    store.set("confListHistory", std::string(300, 'c'));  // would not
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.string("confListHistory"), std::string(300, 'c'));
  }
  SettingsStore next(path);
  EXPECT_EQ(next.dictionaryRepresentation(),
            (PlistValue::Dictionary{{"callHistory", history}, {"isLogin", true}}));
}

// A value the file cannot hold (a reply nested 300 deep kept as the recent meetings) stops no
// other change from being saved: a sign-out after it holds across a restart. Every later save
// once failed, and the next start was signed in again.
TEST(SettingsStoreTest, AValueThatCannotBeWrittenStopsNoOtherChangeFromBeingSaved) {
  platform_test::TempDir dir;
  const std::string path = dir.file("settings.plist");
  PlistValue deep = "meeting";
  for (int i = 0; i < 300; ++i) deep = PlistValue(PlistValue::Dictionary{{"result", deep}});
  {
    SettingsStore store(path);
    store.set("isLogin", true);
    ASSERT_TRUE(store.synchronize());
    duvtest::StderrCapture quiet;
    store.set("confListHistory", deep);
    store.set("volume", 7);
    store.set("isLogin", false);
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.object("confListHistory"), deep);  // kept for the run
  }
  SettingsStore restarted(path);
  EXPECT_FALSE(restarted.boolean("isLogin"));
  EXPECT_EQ(restarted.integer("volume"), 7);
  EXPECT_FALSE(restarted.object("confListHistory").has_value());
}

// Integers past the signed range read as the platform reads them: as text in full, and held
// at the range's end as an integer (a real past it once made an undefined conversion).
TEST(SettingsStoreTest, IntegersPastTheSignedRangeKeepTheirValue) {
  platform_test::TempDir dir;
  const std::string path = dir.file("settings.plist");
  ASSERT_TRUE(platform::writeFileAtomically(
      path, "<plist><dict><key>big</key><integer>18446744073709551615</integer><key>far</key><real>1e300</real>"
            "<key>below</key><real>-1e300</real></dict></plist>"));
  SettingsStore store(path);
  EXPECT_EQ(store.string("big"), "18446744073709551615");
  EXPECT_EQ(store.integer("big"), INT64_MAX);
  EXPECT_EQ(store.integer("far"), INT64_MAX);
  EXPECT_EQ(store.integer("below"), INT64_MIN);
  store.set("other", 1);
  ASSERT_TRUE(store.synchronize());
  EXPECT_NE(platform::readFile(path)->find("<integer>18446744073709551615</integer>"), std::string::npos);
}

}  // namespace
