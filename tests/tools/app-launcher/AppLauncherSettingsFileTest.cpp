// The application started on a settings file made to cost its reader.
#include <sys/resource.h>

#include <gtest/gtest.h>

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

// A settings list of 160,000 members naming 200 numbers, 160 KB in the binary form (the
// library read such a list in time growing with the square of its members: over a minute).
std::string longSettings() {
  platform::PlistValue::Array history;
  for (std::int64_t i = 0; i < 160'000; ++i) history.emplace_back(i % 200);
  return platform::writePlist(platform::PlistValue(platform::PlistValue::Dictionary{{"confListHistory", history}}),
                              platform::PlistFormat::Binary);
}

struct CraftedSettings {
  const char* name;
  std::string (*bytes)();
  bool refused;  // kept aside as it was, the application starting without settings
};

const CraftedSettings kCrafted[] = {
    {"NulKeyInsideAText", duvtest::binaryListWithANulKeyInsideAText, true},
    {"MegabyteOfNestedBinaryLists", [] { return duvtest::nestedBinaryLists(149'796); }, true},
    {"MillionNestedXmlLists", [] { return duvtest::nestedXmlLists(1'000'000); }, true},
    {"ListsNamingTheNextLevel", [] { return duvtest::binaryListsNamingTheNextLevel(); }, true},
    {"OneListNamed131072Times", [] { return duvtest::binaryListNamingOneListOften(131'072); }, true},
    {"ListOf160000Members", longSettings, false},
};

void PrintTo(const CraftedSettings& c, std::ostream* os) { *os << c.name; }

class CraftedSettingsTest : public AppLauncherTest, public ::testing::WithParamInterface<CraftedSettings> {};

// Such a list once killed the application at every start (status 134 or 139) or held the
// sign-in screen back for seconds to minutes. Now the application opens the sign-in screen
// in about the processor time a start with its own settings takes, side by side; a list
// that does not read is kept aside as it was.
TEST_P(CraftedSettingsTest, TheSignInScreenOpensAsWithTheApplicationsOwnSettings) {
  const std::string script = writeScript("start.txt", "wait 0.5\nexpect 登录\nexpect 输入密码\nquit\n");
  const double before = childProcessorSeconds();
  const AppRun own = runScript(script);
  const double ownSeconds = childProcessorSeconds() - before;
  ASSERT_EQ(own.status, 0) << own.out;

  const std::string settings = home + "/Library/Preferences/settings.plist";
  ASSERT_TRUE(std::filesystem::exists(settings));
  const std::string crafted = GetParam().bytes();
  ASSERT_TRUE(platform::writeFileAtomically(settings, crafted));
  const double then = childProcessorSeconds();
  const AppRun run = runScript(script, /*fresh=*/false);
  const double craftedSeconds = childProcessorSeconds() - then;
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 4000);
  EXPECT_NE(run.out.find("输入密码"), std::string::npos);
  EXPECT_LE(craftedSeconds, 1.5 * ownSeconds + 2.0) << "against " << ownSeconds << " s with its own settings";
  if (GetParam().refused) {
    EXPECT_EQ(platform::readFile(settings + ".corrupt"), crafted);
  } else {
    EXPECT_FALSE(std::filesystem::exists(settings + ".corrupt"));
    const auto kept = platform::readPlistFile(settings);
    ASSERT_TRUE(kept.has_value());
    ASSERT_NE(kept->find("confListHistory"), nullptr);
    EXPECT_EQ(kept->find("confListHistory")->array()->size(), 160'000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, CraftedSettingsTest, ::testing::ValuesIn(kCrafted),
                         [](const ::testing::TestParamInfo<CraftedSettings>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace launchertest
