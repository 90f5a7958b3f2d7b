/*
 * Exercises the helpers that touch dates, files, settings, property lists, notifications and
 * overlays. File work happens in temporary directories, and the current day and the screen size
 * are passed in as arguments, so the expected values are fixed. Box names are followed from the
 * update call to the stored entry and back through the lookup, including entries the code cannot
 * read. The Wi-Fi name test is different: it works on the process-wide settings and environment
 * and has to clean up after itself.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/infra/Tool.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/progress_hud.h"
#include "platform/foundation/settings_store.h"
#include "tests/app/infra/test_support.h"
#include "tests/support/headless_screen_test.h"
#include "tests/support/nested_json.h"
#include "tests/support/pinned_zone_test.h"
#include "tests/support/scratch.h"

namespace {

// Reads the text as local time. The optional is dereferenced unchecked, so the text must match the
// format.
platform::Date localDate(const char* text) { return *platform::parseDate(text, "yyyy-MM-dd HH:mm:ss"); }

// The expected days hold only in one time zone, so these tests run with the zone pinned by the
// fixture.
class ToolDatesTest : public PinnedZoneTest {};

TEST_F(ToolDatesTest, DaysLaterCountCalendarDaysInTheLocalZone) {
  struct Case {
    const char* now;
    int days;
    const char* text;
  };
  // Three days from 27 February 2024 pass the 28th and 29th and end on 1 March; counting back from
  // 1 January has to change the year as well.
  const std::vector<Case> cases = {
      {"2024-02-27 20:00:00", 3, "2024年03月01日"},  // through a leap day
      {"2025-01-01 01:00:00", 0, "2025年01月01日"},  // still the last day of the year in UTC
      {"2025-01-01 01:00:00", -1, "2024年12月31日"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tool::getDaysLater(c.days, localDate(c.now)), c.text) << c.now << " " << c.days;
}

TEST_F(ToolDatesTest, DeletesLogFilesWhoseNamedDayIsOldEnough) {
  TempDir dir;
  // The flag tells whether the file must be gone when the limit is two days and today is 4 May
  // 2024. 2 May is the newest day that is still deleted, and month 13 counts as no date.
  const std::vector<std::pair<std::string, bool>> files = {
      {"Brivane_2024_05_01_23_59.txt", true},  // three calendar days before
      {"Brivane_2024_05_02_00_10.txt", true},  // exactly two days
      {"Brivane_2024_05_03_10_00.txt", false},
      {"log_2024_05_04.txt", false},
      {"Brivane_.txt", false},  // no date: never judged old
      {"Brivane_2024_13_01.txt", false},
  };
  for (const auto& [name, gone] : files) std::ofstream(dir.file(name)) << "x";
  // The day in this name is years old, yet the folder has to survive.
  std::filesystem::create_directory(dir.file("Brivane_2020_01_01_old_folder"));

  // The result is the number of files deleted, here the two marked true.
  EXPECT_EQ(Tool::deleteLastLog(2, dir.path(), localDate("2024-05-04 08:00:00")), 2);
  for (const auto& [name, gone] : files) EXPECT_EQ(std::filesystem::exists(dir.file(name)), !gone) << name;
  EXPECT_TRUE(std::filesystem::exists(dir.file("Brivane_2020_01_01_old_folder")));
  // A directory that does not exist yields zero deletions and no failure.
  EXPECT_EQ(Tool::deleteLastLog(2, dir.file("missing"), localDate("2024-05-04 08:00:00")), 0);
}

TEST(ToolTest, ScreenDependentNamesFontsAndCellHeights) {
  struct Case {
    platform::Size screen;
    const char* launchImage;
    double fontSize;
    double cellHeight;
  };
  // Only the 480-point screen uses the factor 210, about 52.5 points against 47.3 at a height of
  // 568. The 1024-point screen takes the launch image of the 736 one but keeps the font at its
  // given size of 14.
  const std::vector<Case> cases = {
      {{320, 480}, "LaunchImage-700", 14, 480.0 * 210 / 1921},
      {{320, 568}, "LaunchImage-700-568h", 14, 568.0 * 160 / 1921},
      {{375, 667}, "LaunchImage-800-667h", 16, 667.0 * 160 / 1921},
      {{414, 736}, "LaunchImage-800-Portrait-736h", 17, 736.0 * 160 / 1921},
      {{768, 1024}, "LaunchImage-800-Portrait-736h", 14, 1024.0 * 160 / 1921},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen.height);
    EXPECT_EQ(Tool::getLanuchImageName(c.screen), c.launchImage);
    EXPECT_EQ(Tool::adjustFont(platform::Font::systemFontOfSize(14), c.screen).pointSize, c.fontSize);
    EXPECT_DOUBLE_EQ(Tool::cellHeight(c.screen), c.cellHeight);
  }
  EXPECT_EQ(Tool::darkAsNightGrey(), platform::Color::rgb(0, 80, 130));
  EXPECT_EQ(Tool::textFieldPlaceholderGrey(), platform::Color::rgb(144, 174, 194));
  EXPECT_EQ(Tool::whisperGrey(), platform::Color::rgb(82, 122, 148));
}

TEST(ToolTest, ValidatesIPv4AddressesWithOptionalPrefix) {
  // Each refused entry breaks one rule: a part above 255, a missing part, a prefix above 32, a
  // leading zero, a slash without a number, a leading space, and no text at all.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"192.168.1.1", true},  {"10.0.0.0/8", true},  {"255.255.255.255/32", true}, {"0.0.0.0", true},
      {"256.1.1.1", false},   {"1.2.3", false},      {"1.2.3.4/33", false},        {"01.2.3.4", false},
      {"1.2.3.4/", false},    {" 1.2.3.4", false},   {"", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(Tool::validateIP(text), ok) << text;
}

TEST(ToolTest, DefaultsHelpersReadTheEmptyTextForMissingKeys) {
  TempDir dir;
  {
    platform::SettingsStore store(dir.file("settings.plist"));
    EXPECT_EQ(Tool::getDefaultsValue("Scanned", store), "");
    EXPECT_FALSE(Tool::isScanned(store));
    // Storing the empty text leaves the box unscanned, so a key that is missing and a key that is
    // empty mean the same.
    Tool::setDefaultsValue("Scanned", "", store);
    EXPECT_FALSE(Tool::isScanned(store));
    Tool::setDefaultsValue("Scanned", "box-1", store);
  }
  // A second store on the same path shows that the value reached the file and did not live only in
  // the first object.
  platform::SettingsStore reopened(dir.file("settings.plist"));  // written through at once
  EXPECT_TRUE(Tool::isScanned(reopened));
  EXPECT_EQ(Tool::getDefaultsValue("Scanned", reopened), "box-1");
}

TEST(ToolTest, BoxNamesAreKeptAsJsonTextsInAPrivateHistoryFile) {
  // Under this mask an ordinary new file would get mode 0644, so the 0600 expected further down
  // has to come from the code that writes it.
  const duvtest::UmaskScope umask(022);
  TempDir dir;
  const std::string path = dir.file("HistoryInfo.plist");
  // The history file does not exist yet, which reads as an unknown box.
  EXPECT_EQ(Tool::getBoxNameWithID("b1", path), std::nullopt);

  // A foreign entry and one written before, with Wi-Fi details that must survive a rename.
  platform::PlistValue::Array boxes = {
      platform::PlistValue(std::string("not json")),
      platform::PlistValue(std::string(R"({"boxID":"b1","boxName":"old","wifiName":"w","wifiPassword":"p"})"))};
  ASSERT_TRUE(platform::writePlistFileAtomically(
      path, platform::PlistValue(platform::PlistValue::Dictionary{{"ScannedBox", platform::PlistValue(boxes)}})));

  // b1 is already listed and is renamed in place; b2 is new and is appended. The quotes in the
  // name test that it is escaped inside the stored JSON text.
  ASSERT_TRUE(Tool::updateSaveBoxNameWithIDBoxName("b1", "Room \"A\"", path));
  ASSERT_TRUE(Tool::updateSaveBoxNameWithIDBoxName("b2", "会议室", path));
  EXPECT_EQ(Tool::getBoxNameWithID("b1", path), "Room \"A\"");
  EXPECT_EQ(Tool::getBoxNameWithID("b2", path), "会议室");
  EXPECT_EQ(Tool::getBoxNameWithID("b3", path), std::nullopt);

  const auto stored = platform::readPlistFile(path);
  // The file, the key and the array type are checked first, because the next line dereferences all
  // of them.
  ASSERT_TRUE(stored && stored->find("ScannedBox") && stored->find("ScannedBox")->array());
  const auto& list = *stored->find("ScannedBox")->array();
  // The unreadable entry, b1 and b2, in that order: nothing is dropped or moved.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(*list[0].string(), "not json");
  // Objects are compared after parsing, so the order of keys in the stored text does not matter.
  EXPECT_EQ(nlohmann::json::parse(*list[1].string()),
            (nlohmann::json{{"boxID", "b1"}, {"boxName", "Room \"A\""}, {"wifiName", "w"}, {"wifiPassword", "p"}}));
  // A box known only by its name still gets both Wi-Fi fields, as empty texts.
  EXPECT_EQ(nlohmann::json::parse(*list[2].string()),
            (nlohmann::json{{"boxID", "b2"}, {"boxName", "会议室"}, {"wifiName", ""}, {"wifiPassword", ""}}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask strips the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A damaged file does not block the update, and is kept aside rather than written over.
  std::ofstream(path, std::ios::trunc) << "garbage";
  // The update starts a new history from the unreadable file, and its old content must turn up
  // under the .corrupt name.
  ASSERT_TRUE(Tool::updateSaveBoxNameWithIDBoxName("b4", "new", path));
  EXPECT_EQ(Tool::getBoxNameWithID("b4", path), "new");
  EXPECT_EQ(platform::readFile(path + ".corrupt"), "garbage");
}

// A history entry nested past the bound of JSON read from outside is a foreign entry: never
// matched nor rewritten, kept as it stands; the box it names gets an entry of its own.
TEST(ToolTest, ABoxHistoryEntryNestedPastTheBoundIsLeftAsAForeignEntry) {
  TempDir dir;
  const std::string path = dir.file("HistoryInfo.plist");
  using duvtest::Nesting;
  const std::string deep = R"({"boxID":"b1","boxName":"deep","x":)" + duvtest::nestedJson(30000, Nesting::Arrays) + "}";
  // The surrounding object is a level of its own, so kJsonMostDepth - 1 arrays inside it reach the
  // limit exactly.
  const std::string atTheBound =
      R"({"boxID":"b2","boxName":"kept","x":)" + duvtest::nestedJson(platform::kJsonMostDepth - 1, Nesting::Arrays) + "}";
  const platform::PlistValue::Array boxes = {platform::PlistValue(deep), platform::PlistValue(atTheBound)};
  ASSERT_TRUE(platform::writePlistFileAtomically(
      path, platform::PlistValue(platform::PlistValue::Dictionary{{"ScannedBox", platform::PlistValue(boxes)}})));

  // The deep entry does name b1, but it is not read, so the box counts as unknown.
  EXPECT_EQ(Tool::getBoxNameWithID("b1", path), std::nullopt);
  EXPECT_EQ(Tool::getBoxNameWithID("b2", path), "kept");
  ASSERT_TRUE(Tool::updateSaveBoxNameWithIDBoxName("b1", "new", path));
  ASSERT_TRUE(Tool::updateSaveBoxNameWithIDBoxName("b2", "renamed", path));
  EXPECT_EQ(Tool::getBoxNameWithID("b1", path), "new");
  EXPECT_EQ(Tool::getBoxNameWithID("b2", path), "renamed");
  const auto stored = platform::readPlistFile(path);
  ASSERT_TRUE(stored && stored->find("ScannedBox") && stored->find("ScannedBox")->array());
  const auto& list = *stored->find("ScannedBox")->array();
  // The deep entry, b2 renamed where it stood, and the new entry for b1 make three.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(*list[0].string(), deep);
}

// Sample object for the conversion test. Its properties cover the kinds of value the converter
// meets: plain JSON, another object, a list of objects, and no value at all.
struct Person : PropertyListing {
  std::string name;
  // May be null, and may lead back to the same object, which the cycle test below relies on.
  std::shared_ptr<const Person> boss;
  std::vector<std::shared_ptr<const Person>> reports;
  // Lists each property by name with its value. A missing boss becomes an empty Value, which the
  // converter turns into null, while an empty list of reports stays an empty array.
  std::vector<std::pair<std::string, Value>> declaredProperties() const override {
    std::vector<Value> list;
    for (const auto& r : reports) list.push_back({r});
    return {{"name", {nlohmann::json(name)}},
            {"boss", boss ? Value{boss} : Value{}},
            {"reports", {std::move(list)}}};
  }
};

TEST(ToolTest, ObjectDataConvertsNestedObjectsAndMissingValuesToNull) {
  auto boss = std::make_shared<Person>();
  boss->name = "Wang";
  auto report = std::make_shared<Person>();
  report->name = "Li";
  Person me;
  me.name = "Zhang";
  me.boss = boss;
  me.reports = {report};
  EXPECT_EQ(Tool::getObjectData(me),
            nlohmann::json::parse(R"({"name":"Zhang",
              "boss":{"name":"Wang","boss":null,"reports":[]},
              "reports":[{"name":"Li","boss":null,"reports":[]}]})"));

  // A cycle ends in null instead of recursing without end.
  auto loop = std::make_shared<Person>();
  loop->name = "self";
  loop->boss = loop;
  const auto data = Tool::getObjectData(*loop);
  // Walks down the chain of boss objects by pointer without copying; the loop ends at the first
  // value that is not an object.
  const nlohmann::json* deepest = &data;
  int depth = 0;
  while (deepest->is_object()) deepest = &(*deepest)["boss"], ++depth;
  EXPECT_TRUE(deepest->is_null());
  // At least one nested object must come before the null; the exact depth of the cut is left open.
  EXPECT_GT(depth, 1);
  // Breaks the ownership cycle; otherwise the object would keep itself alive and leak.
  loop->boss.reset();
}

TEST(ToolTest, WifiNameIsTheFirstReportedOneAndNotificationsArePosted) {
  // Entries without a name are passed over, and Office wins over Lab because it comes first.
  EXPECT_EQ(Tool::getCurrentConnectedWifiName({std::nullopt, "Office", "Lab"}), "Office");
  EXPECT_EQ(Tool::getCurrentConnectedWifiName({std::nullopt}), "");

  int sender = 0;
  const void* seen = nullptr;
  auto token = platform::NotificationCenter::defaultCenter().observe(
      "ToolTestNote", [&](const platform::Notification& n) { seen = n.sender; });
  EXPECT_TRUE(Tool::sendNotificationObject("ToolTestNote", &sender));
  // The observer must already have run when the call returns, and it must see the very pointer
  // that was passed as the sender.
  EXPECT_EQ(seen, &sender);

  platform::MainLoop loop;
  platform::Reachability reachability(loop);
  // The status is set by hand, so the result does not depend on the network of the machine; a
  // cellular connection does not count as Wi-Fi.
  reachability.setFakeStatus(platform::ReachabilityStatus::ViaWWAN);
  EXPECT_FALSE(Tool::isEnableWIFI(reachability));
  reachability.setFakeStatus(platform::ReachabilityStatus::ViaWiFi);
  EXPECT_TRUE(Tool::isEnableWIFI(reachability));
}

using ToolOverlayTest = HeadlessScreenTest;

TEST(ToolTest, WifiNameFollowsTheSettingThenTheEnvironment) {
  // This store and the environment variable are shared by the whole process. Both are cleared
  // first so that earlier values cannot leak in, and again at the end for the tests that follow.
  auto& store = platform::SettingsStore::standard();
  unsetenv("DUV_WIFI_NAME");
  store.remove(platform::kWiFiNameSetting);
  EXPECT_EQ(Tool::getCurrentConnectedWifiName(), "") << "empty by default";
  setenv("DUV_WIFI_NAME", "Lobby", 1);
  EXPECT_EQ(Tool::getCurrentConnectedWifiName(), "Lobby");
  store.set(platform::kWiFiNameSetting, platform::PlistValue(std::string("Room 4")));
  EXPECT_EQ(Tool::getCurrentConnectedWifiName(), "Room 4") << "the setting wins";
  store.set(platform::kWiFiNameSetting, platform::PlistValue(std::string()));
  EXPECT_EQ(Tool::getCurrentConnectedWifiName(), "Lobby") << "an empty setting counts as none";
  store.remove(platform::kWiFiNameSetting);
  unsetenv("DUV_WIFI_NAME");
  EXPECT_EQ(Tool::getCurrentConnectedWifiName(), "");
}

TEST_F(ToolOverlayTest, HudIsSquareAndToastLeavesAfterItsDelay) {
  auto root = screen->view();
  auto hud = std::make_shared<platform::ProgressHUD>(root->bounds());
  Tool::showHUDAndViewAndHUD("Loading", *root, hud);
  EXPECT_EQ(hud->superview(), root.get());
  EXPECT_TRUE(hud->isShowing());
  EXPECT_EQ(hud->labelText(), "Loading");
  // Layout is run by hand so that the bezel has its final frame before its sides are compared.
  hud->layoutSubviews();
  EXPECT_DOUBLE_EQ(hud->bezel()->frame().width(), hud->bezel()->frame().height());

  auto toast = Tool::toastViewHideAfterDelay("Saved", *root, 1.5);
  EXPECT_EQ(toast->mode(), platform::ProgressHUDMode::Text);
  EXPECT_EQ(toast->detailsLabelText(), "Saved");
  EXPECT_EQ(toast->superview(), root.get());
  // At 1.4 seconds the delay of 1.5 has not run out. The next step brings the clock to 1.6 plus
  // the length of the animation, when the toast must be detached while the HUD stays.
  advance(1.4);
  EXPECT_EQ(toast->superview(), root.get());
  advance(0.2 + platform::ProgressHUD::kAnimationDuration);
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_EQ(hud->superview(), root.get());
}

}  // namespace
