/*
 * Runs the theme helper against real settings files and resource folders, checking which theme
 * file it picks, how it reads colours from it and where it applies them. The path stored in
 * settings is read when a helper is created, so tests store it first and construct the helper
 * afterwards. Changing the theme stores the new path, reloads the dictionary, updates the shared
 * appearance and posts a notification. Some tests use the repository's own themes, others write
 * small ones into a scratch folder. Appearance, application and navigation bar defaults are shared
 * by the whole process, so the fixture resets them around each test.
 */
#include "tests/support/test_paths.h"
#include "app/uikit/TCThemeHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/uikit/TCAppearance.h"
#include "app/baselib/UIColorAddition.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/switch_control.h"
#include "platform/ui/view.h"

namespace fs = std::filesystem;
using platform::Color;
using platform::PlistValue;

namespace {

// A scratch folder with a settings file and a resource root of its own.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart, and clearing the folder first removes
    // anything left by an earlier process that had the same id.
    dir = fs::temp_directory_path() / ("uikit-theme-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "res/default.bundle/files");
    settings = std::make_unique<platform::SettingsStore>((dir / "settings.plist").string());
    // The shared objects may still carry a theme from an earlier test. The first test depends on
    // this reset, as it expects the navigation bar to be translucent before any theme is applied.
    TCAppearance::shared().reset();
    platform::Application::shared().reset();
  }
  void TearDown() override {
    // The store is released before its folder is deleted, because its file lives inside that
    // folder.
    settings.reset();
    fs::remove_all(dir);
    TCAppearance::shared().reset();
    // New bars start from this process-wide look, so a night theme applied by one test would
    // otherwise colour bars made in later ones.
    platform::NavigationBar::setAppearance({});
  }
  // The repository's own theme files.
  static platform::Bundle& shippedResources() {
    static platform::Bundle bundle(std::string(duvtest::sourceDir()) + "/resources");
    return bundle;
  }
  // A file written here is selected by storing "files/" plus its name, since the helper looks
  // inside default.bundle of the resource root. A failed write ends only this function, not the
  // calling test.
  void writeTheme(const std::string& name, PlistValue::Dictionary d) {
    ASSERT_TRUE(platform::writePlistFileAtomically((dir / "res/default.bundle/files" / name).string(), PlistValue(d)));
  }

  fs::path dir;
  std::unique_ptr<platform::SettingsStore> settings;
};

// Channels are fractions such as 51/255, so they are compared with a small tolerance instead of
// exactly.
void expectColor(const Color& got, const Color& want, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, 1e-9) << what;
  EXPECT_NEAR(got.g, want.g, 1e-9) << what;
  EXPECT_NEAR(got.b, want.b, 1e-9) << what;
  EXPECT_NEAR(got.a, want.a, 1e-9) << what;
}

TEST_F(ThemeTest, WithoutStoredChoiceUsesDayThemeAndLeavesSettingAbsent) {
  TCThemeHelper helper(*settings, shippedResources());
  EXPECT_EQ(helper.themeFilePath(), "files/defaultTheme.plist");
  ASSERT_TRUE(helper.dicTheme().has_value());
  // The day theme is a fallback, not a saved choice: an absent setting stays absent after the
  // helper has used it.
  EXPECT_FALSE(settings->object(TCThemeHelper::kThemeFileKey).has_value());
  // Creation loads the theme without touching the appearance.
  EXPECT_EQ(TCAppearance::shared().navigationBar.translucent, true);
}

TEST_F(ThemeTest, StoredChoiceSelectsThatFileAtCreation) {
  settings->set(TCThemeHelper::kThemeFileKey, "files/nightTheme.plist");
  TCThemeHelper helper(*settings, shippedResources());
  EXPECT_EQ(helper.themeFilePath(), "files/nightTheme.plist");
  auto night = platform::readPlistFile(std::string(duvtest::sourceDir()) + "/resources/default.bundle/files/nightTheme.plist");
  ASSERT_TRUE(night.has_value());
  EXPECT_EQ(helper.dicTheme(), night);
}

TEST_F(ThemeTest, NightModeStoresChoiceAppliesAppearanceAndPostsOnce) {
  TCThemeHelper helper(*settings, shippedResources());
  int posts = 0;
  auto token = platform::NotificationCenter::defaultCenter().observe(TCThemeHelper::kNotificationChangeTheme,
                                                                      [&](const platform::Notification&) { ++posts; });
  helper.changeNightMode();

  EXPECT_EQ(settings->string(TCThemeHelper::kThemeFileKey), "files/nightTheme.plist");
  EXPECT_EQ(helper.themeFilePath(), "files/nightTheme.plist");
  EXPECT_EQ(posts, 1);

  // This is a copy, so parse keeps giving night colours after the helper switches back to the day
  // theme. The last check of the test relies on that.
  const PlistValue night = *helper.dicTheme();
  auto parse = [&](const char* key) { return UIColorAddition::colorWithHexString(*night.find(key)->string()); };
  // A reference to the shared object, so the checks after changeDayMode see the updated look
  // without fetching it again.
  const auto& look = TCAppearance::shared();
  expectColor(look.navigationBar.tintColor, parse("NavigationBarTitleColor"), "bar buttons take the title colour");
  expectColor(look.navigationBar.barTintColor, parse("NavigationBarTintColor"), "bar background");
  expectColor(look.navigationBar.titleColor, parse("NavigationBarTitleColor"), "title");
  EXPECT_FALSE(look.navigationBar.translucent);
  EXPECT_EQ(look.navigationBar.titleFont.pointSize, 19);
  EXPECT_FALSE(look.tabBar.translucent);
  expectColor(look.tabBar.barTintColor, parse("TabBarTintColor"), "tab bar");
  expectColor(look.switchControl.onTintColor, parse("app_main_color"), "switch");
  EXPECT_EQ(platform::Application::shared().statusBarStyle(), night.find("StatusStyle")->integer().value());
  // Bars made from now on take the night look by themselves; switches are given it.
  platform::NavigationBar bar;
  expectColor(bar.barTintColor(), parse("NavigationBarTintColor"), "new bar");
  expectColor(bar.titleLabel()->textColor(), parse("NavigationBarTitleColor"), "new bar title");
  EXPECT_FALSE(bar.isTranslucent());
  platform::Switch toggle;
  look.applyTo(toggle);
  expectColor(toggle.onTintColor(), parse("app_main_color"), "new switch");

  helper.changeDayMode();
  EXPECT_EQ(settings->string(TCThemeHelper::kThemeFileKey), "files/defaultTheme.plist");
  EXPECT_EQ(posts, 2);
  EXPECT_NE(look.navigationBar.barTintColor, parse("NavigationBarTintColor"));
}

TEST_F(ThemeTest, MissingKeyGivesGreenWhileOtherKeysStillWork) {
  // Only three keys are present, one each of a colour string, an integer and a fraction, so every
  // other getter has to use its fallback.
  writeTheme("partial.plist", {{"app_main_color", "#336699"}, {"StatusStyle", 1}, {"PicAlpha", 0.4}});
  platform::Bundle res((dir / "res").string());
  settings->set(TCThemeHelper::kThemeFileKey, "files/partial.plist");
  TCThemeHelper helper(*settings, res);
  expectColor(helper.getCellLineColor(), Color::green(), "missing key");
  // Each pair of hex digits is one channel: 0x33 is 51, and 51/255 is 0.2, which makes this colour
  // 0.2, 0.4, 0.6 at full opacity.
  expectColor(helper.getAppMainColor(), Color{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}, "present key");
  expectColor(helper.getConfToolButtonColor(), Color::green(), "missing key with opacity");
  EXPECT_EQ(helper.getStatusBarStyle(), 1);
  // An absent integer key reads as 0, whereas an absent colour reads as green.
  EXPECT_EQ(helper.getStatusStyleMenu(), 0);
  // PicAlpha is a number, not a colour string; the getter uses it as the opacity of black.
  expectColor(helper.getPicAlpha(), Color::black().withAlpha(0.4), "dimming");
}

TEST_F(ThemeTest, UnreadableOrMissingThemeFallsBackEverywhere) {
  std::ofstream(dir / "res/default.bundle/files/broken.plist") << "<plist><dict><key>x";
  writeTheme("notadict.plist", {});
  ASSERT_TRUE(platform::writePlistFileAtomically((dir / "res/default.bundle/files/list.plist").string(),
                                                 PlistValue(PlistValue::Array{PlistValue("#FFFFFF")})));
  platform::Bundle res((dir / "res").string());
  // Three ways for loading to fail: the first file stops inside an open key element, the second is
  // a valid property list whose root is an array, and the third was never written. In each case
  // the helper has no dictionary, and its getters return green, fully transparent black and 0.
  for (const std::string path : {"files/broken.plist", "files/list.plist", "files/none.plist"}) {
    settings->set(TCThemeHelper::kThemeFileKey, path);
    TCThemeHelper helper(*settings, res);
    EXPECT_FALSE(helper.dicTheme().has_value()) << path;
    expectColor(helper.getAppMainColor(), Color::green(), path);
    expectColor(helper.getPicAlpha(), Color::black().withAlpha(0), path);
    EXPECT_EQ(helper.getStatusBarStyle(), 0) << path;
    // The stored choice is left as it was.
    EXPECT_EQ(settings->string(TCThemeHelper::kThemeFileKey), path);
  }
}

TEST_F(ThemeTest, ChangeThemeToUnreadableFileDropsTheOldDictionary) {
  TCThemeHelper helper(*settings, shippedResources());
  ASSERT_TRUE(helper.dicTheme().has_value());
  // A failed load clears the dictionary instead of keeping the previous theme. The appearance is
  // still updated from the getters, so their green fallback reaches the shared switch colour.
  helper.changeTheme("files/absent.plist");
  EXPECT_FALSE(helper.dicTheme().has_value());
  expectColor(helper.getNavigationBarTintColor(), Color::green(), "absent theme");
  expectColor(TCAppearance::shared().switchControl.onTintColor, Color::green(), "appearance follows");
}

TEST_F(ThemeTest, LookAlikeKeysAreReadEachByItsOwnGetter) {
  // These keys differ only in letter case, word order or a swapped pair of letters. Each holds its
  // own grey, so a getter reading its neighbour's key returns the wrong level.
  writeTheme("alike.plist", {{"tvboxBgColor", "#010101"},
                             {"tvBoxBgColor", "#020202"},
                             {"tvBoxTextLigthGrayColor", "#030303"},
                             {"tvBoxTextLightGrayColor", "#040404"},
                             {"tvBoxLightGrayTextColor", "#050505"},
                             {"tvBoxOrangeColor", "#060606"},
                             {"tvBoxOrangeBtnColor", "#070707"},
                             {"tvBoxtableCellViewLineColor", "#080808"}});
  platform::Bundle res((dir / "res").string());
  settings->set(TCThemeHelper::kThemeFileKey, "files/alike.plist");
  TCThemeHelper h(*settings, res);
  struct Row {
    Color got;
    int level;
  };
  // Getter names do not always match their keys: getTvBoxoOrangeColor reads tvBoxOrangeColor
  // (level 6), and getTableCellViewLineColor reads tvBoxtableCellViewLineColor (level 8).
  const std::vector<Row> rows = {{h.getTVboxBgColor(), 1},           {h.getTvBoxBgColor(), 2},
                                 {h.getTvBoxTextLigthGrayColor(), 3}, {h.getTvBoxTextLightGrayColor(), 4},
                                 {h.getTvBoxLightGrayTextColor(), 5}, {h.getTvBoxoOrangeColor(), 6},
                                 {h.getTvBoxOrangeBtnColor(), 7},     {h.getTableCellViewLineColor(), 8}};
  // Level 3 stands for "#030303", a grey of 3/255 in all three channels.
  for (const auto& r : rows) expectColor(r.got, Color::white(r.level / 255.0), "level " + std::to_string(r.level));
}

TEST_F(ThemeTest, FixedColoursAndDimmingOverlay) {
  TCThemeHelper helper(*settings, shippedResources());
  // This colour is empty even with a theme loaded, so callers have to handle the missing value.
  EXPECT_FALSE(helper.popTransparentColor().has_value());
  expectColor(helper.popAttendeeListTransparentColor(), Color::black().withAlpha(0.6), "attendee list");

  auto view = std::make_shared<platform::View>(platform::Rect(0, 0, 80, 40));
  view->layer().cornerRadius = 6;
  helper.addAlphaToView(*view);
  // The repeated call must leave a single overlay; a second one on top would darken the view
  // further.
  helper.addAlphaToView(*view);
  ASSERT_EQ(view->subviews().size(), 1u);
  const auto& overlay = view->subviews()[0];
  EXPECT_EQ(overlay->tag(), TCThemeHelper::kAlphaViewTag);
  // The overlay is a subview, so its frame is in the view's own coordinates and has to equal the
  // bounds. It also copies the corner radius, so the dimming does not spill past rounded corners,
  // and it ignores touches so that it does not intercept them.
  EXPECT_EQ(overlay->frame(), view->bounds());
  EXPECT_EQ(overlay->layer().cornerRadius, 6);
  EXPECT_FALSE(overlay->isUserInteractionEnabled());
  expectColor(overlay->backgroundColor(), helper.getPicAlpha(), "overlay");

  platform::Image img = helper.imageWithColor(Color::red());
  EXPECT_EQ(img.width(), 100);
  EXPECT_EQ(img.height(), 100);
  EXPECT_EQ(img.pixel(50, 50), (platform::Image::Rgba{255, 0, 0, 255}));
}

// WCAG contrast ratio of two opaque colours.
double contrast(const Color& a, const Color& b) {
  // Turns a gamma-encoded channel between 0 and 1 into linear light, which the weighted sum below
  // needs.
  auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto lum = [&](const Color& c) { return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b); };
  double l1 = lum(a), l2 = lum(b);
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

TEST_F(ThemeTest, ShippedThemesCarryEveryKeyAndReadableText) {
  // The background is either a theme key or, when it starts with '#', a literal colour. The text
  // is always a theme key.
  struct Pair {
    const char* text;
    const char* background;
  };
  // Theme keys listed here must exist in both shipped files, because the loop below dereferences
  // the lookup directly.
  const std::vector<Pair> pairs = {
      {"NavigationBarTitleColor", "NavigationBarTintColor"},
      {"MenuItemTextColor", "MenuViewBg"},
      {"fontColorBlack", "app_main_bg"},
      {"fontColorBlack", "DefaultBgColor"},
      {"fontColorInputColor", "DefaultBgColor"},
      {"btnEnabledTextColor", "app_main_color"},
      {"tvBoxTipTextColor", "tvBoxTipBgColor"},
      {"tvBoxTipOrangeTextColor", "tvBoxTipOrangeBgColor"},
      // The settings rows and the account side's rows are white whatever the theme.
      {"tvBoxSettingTextLeftColor", "#FFFFFF"},
      {"tvBoxSettingTextRightColor", "#FFFFFF"},
      {"fontColorBlack", "#FFFFFF"},
      {"fontValueColor", "#FFFFFF"},
      {"tevomarBlackColor", "tvboxBgColor"},
      {"tevomarGrayBtnTxtColor", "tevomarGrayBtnBgColor"},
  };
  for (const char* path : {TCThemeHelper::kDayThemePath, TCThemeHelper::kNightThemePath}) {
    settings->set(TCThemeHelper::kThemeFileKey, path);
    TCThemeHelper helper(*settings, shippedResources());
    ASSERT_TRUE(helper.dicTheme().has_value()) << path;
    for (const auto& key : TCThemeHelper::colorKeys()) {
      const PlistValue* v = helper.dicTheme()->find(key);
      ASSERT_TRUE(v && v->string()) << path << " lacks " << key;
      // Seven characters are '#' and six hex digits. That leaves no room for an alpha part, and
      // the contrast formula assumes opaque colours.
      EXPECT_EQ(v->string()->size(), 7u) << path << " " << key;
    }
    for (const char* key : {"StatusStyle", "StatusStyleMenu"}) {
      ASSERT_TRUE(helper.dicTheme()->find(key) && helper.dicTheme()->find(key)->integer()) << path << key;
    }
    // The fallbacks are zero opacity and green, so these two checks show that the values really
    // came from the theme file.
    EXPECT_GT(helper.getPicAlpha().a, 0) << path;
    EXPECT_NE(helper.getConfToolButtonColor(), Color::green()) << path;
    for (const auto& p : pairs) {
      Color fg = UIColorAddition::colorWithHexString(*helper.dicTheme()->find(p.text)->string());
      Color bg = UIColorAddition::colorWithHexString(
          p.background[0] == '#' ? std::string(p.background) : *helper.dicTheme()->find(p.background)->string());
      // 4.5 is the WCAG minimum contrast for text of normal size.
      EXPECT_GE(contrast(fg, bg), 4.5) << path << ": " << p.text << " on " << p.background;
    }
  }
}

}  // namespace
