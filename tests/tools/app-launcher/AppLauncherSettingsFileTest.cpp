// The application started on a settings file made to cost its reader.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/foundation/file_util.h"
#include "platform/foundation/property_list.h"
#include "tests/support/crafted_plists.h"
#include "tests/tools/app-launcher/launcher_fixture.h"

namespace launchertest {
namespace {

// Processor time of the finished programs this test started, in seconds.
double childProcessorSeconds() {
  rusage use{};
  ::getrusage(RUSAGE_CHILDREN, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// A settings list of `members` members naming 200 numbers, 160 KB in the binary form for
// 160,000 (the library read such a list in time growing with the square of its members: over
// a minute).
std::string longSettings(std::int64_t members) {
  platform::PlistValue::Array history;
  for (std::int64_t i = 0; i < members; ++i) history.emplace_back(i % 200);
  return platform::writePlist(platform::PlistValue(platform::PlistValue::Dictionary{{"confListHistory", history}}),
                              platform::PlistFormat::Binary);
}

// The largest file under `folder`, in bytes.
std::uintmax_t largestFileUnder(const std::string& folder) {
  std::uintmax_t largest = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
  }
  return largest;
}

struct CraftedSettings {
  const char* name;
  std::string (*bytes)();
  bool refused;  // kept aside as it was, the application starting without settings
  // For a list read whole, the same list an eighth as long: the start's processor time beyond
  // the application's own grows with the list's length, not its square.
  std::string (*eighth)() = nullptr;
};

const CraftedSettings kCrafted[] = {
    {"NulKeyInsideAText", duvtest::binaryListWithANulKeyInsideAText, true},
    {"MegabyteOfNestedBinaryLists", [] { return duvtest::nestedBinaryLists(149'796); }, true},
    {"MillionNestedXmlLists", [] { return duvtest::nestedXmlLists(1'000'000); }, true},
    {"ListsNamingTheNextLevel", [] { return duvtest::binaryListsNamingTheNextLevel(); }, true},
    {"OneListNamed131072Times", [] { return duvtest::binaryListNamingOneListOften(131'072); }, true},
    // 32 KB and 128 KB handing on 256 MB and 4 GB: the store wrote the first back as 256 MB
    // at its save, and the application was killed at the second's.
    {"OneTextNamed16000Times", [] { return duvtest::binarySettingsNamingOneTextOften(16'000, 16'000); }, true},
    {"OneTextNamed64000Times", [] { return duvtest::binarySettingsNamingOneTextOften(64'000, 64'000); }, true},
    // Within what the read hands on, but five times that as the XML the store writes back:
    // 16 KB and 64 KB were written back as 24 MB and 88 MB at every start.
    {"AmpersandsNamed16000Times", [] { return duvtest::binarySettingsNamingOneTextOften(300, 16'000, '&'); }, true},
    {"AmpersandsNamed64000Times", [] { return duvtest::binarySettingsNamingOneTextOften(270, 64'000, '&'); }, true},
    // 14 MB holding one 14 MiB text of '&', 70 MiB as the XML the store writes back, past the
    // 64 MiB it writes: read whole, the first save wrote a file without it.
    {"AmpersandText14MiB", [] { return duvtest::binarySettingsNamingOneTextOften(14u << 20, 1, '&'); }, true},
    {"ListOf160000Members", [] { return longSettings(160'000); }, false, [] { return longSettings(20'000); }},
};

void PrintTo(const CraftedSettings& c, std::ostream* os) { *os << c.name; }

class CraftedSettingsTest : public AppLauncherTest, public ::testing::WithParamInterface<CraftedSettings> {
 protected:
  // Starts the application on `bytes` as its settings; its processor time in seconds.
  double startOn(const std::string& bytes, AppRun& run) {
    EXPECT_TRUE(platform::writeFileAtomically(settings(), bytes));
    const double before = childProcessorSeconds();
    run = runScript(script_, /*fresh=*/false);
    return childProcessorSeconds() - before;
  }
  std::string settings() const { return home + "/Library/Preferences/settings.plist"; }
  std::string script_;
};

// Such a list once killed the application at every start (status 134 or 139), held the
// sign-in screen back for seconds to minutes, or was written back at thousands of times its
// size. Now the application opens the sign-in screen and ends well; a list that does not read
// is kept aside as it was, and no file the application writes is larger than what the list
// may hand on. A refused list starts in about the processor time a start with the
// application's own settings takes, side by side; a list read whole costs in proportion to
// its length, side by side with an eighth of it (a square would cost 64 times; the
// comparison holds in the sanitizers' builds, where the application is slower throughout).
TEST_P(CraftedSettingsTest, TheSignInScreenOpensAsWithTheApplicationsOwnSettings) {
  script_ = writeScript("start.txt", "wait 0.5\nexpect 登录\nexpect 输入密码\nquit\n");
  const double before = childProcessorSeconds();
  const AppRun own = runScript(script_);
  const double ownSeconds = childProcessorSeconds() - before;
  ASSERT_EQ(own.status, 0) << own.out;
  ASSERT_TRUE(std::filesystem::exists(settings()));

  const std::string crafted = GetParam().bytes();
  AppRun run;
  const double craftedSeconds = startOn(crafted, run);
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 4000);
  EXPECT_NE(run.out.find("输入密码"), std::string::npos);
  EXPECT_LE(largestFileUnder(home), platform::plistMostBytesHandedOn(crafted.size()));
  if (GetParam().refused) {
    EXPECT_EQ(platform::readFile(settings() + ".corrupt"), crafted);
    EXPECT_LE(craftedSeconds, 1.5 * ownSeconds + 2.0) << "against " << ownSeconds << " s with its own settings";
    return;
  }
  EXPECT_FALSE(std::filesystem::exists(settings() + ".corrupt"));
  const auto kept = platform::readPlistFile(settings());
  ASSERT_TRUE(kept.has_value());
  ASSERT_NE(kept->find("confListHistory"), nullptr);
  EXPECT_EQ(kept->find("confListHistory")->array()->size(), 160'000u);

  AppRun eighthRun;
  const double eighthSeconds = startOn(GetParam().eighth(), eighthRun);
  EXPECT_EQ(eighthRun.status, 0) << eighthRun.out.substr(0, 4000);
  // Eight times the length costs eight times the time beyond the own start; three times that
  // leaves room for a loaded machine, and a square (64 times) stays far past it.
  EXPECT_LE(craftedSeconds - ownSeconds, 24 * std::max(eighthSeconds - ownSeconds, 0.0) + 2.0)
      << craftedSeconds << " s, against " << eighthSeconds << " s for an eighth and " << ownSeconds << " s for its own";
}

INSTANTIATE_TEST_SUITE_P(Lists, CraftedSettingsTest, ::testing::ValuesIn(kCrafted),
                         [](const ::testing::TestParamInfo<CraftedSettings>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace launchertest
