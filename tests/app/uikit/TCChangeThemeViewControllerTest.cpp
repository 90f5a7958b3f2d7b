/*
 * Checks the settings screen where a person picks the day or night theme, the in-meeting version
 * and the largest number of videos. Its table has one section for each, numbered 0 to 2 in that
 * order, and a choice is made by selecting a row. The tests then follow the choice into the stored
 * settings, the shared theme and appearance objects, and the mark on the row. These stores outlive
 * a test, so SetUp puts known values in place before it builds the screen.
 */
#include "app/uikit/TCChangeThemeViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCAppearance.h"
#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "platform/ui/table_view_cell.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/pixels.h"

namespace {

using platform::TableViewCellAccessoryType;

class ThemeScreenTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    TCAppearance::shared().reset();
    // These settings come before the page is made, as the page shows the stored values: 0 marks
    // the first version and gives a maximum of two videos.
    NSUserDefaultsTCUserDefaults().setConfUIType(0);
    NSUserDefaultsTCUserDefaults().setConfUIVideoMax(0);
    TCThemeHelper::sharedGTThemeHelper().changeDayMode();
    page = std::make_shared<TCChangeThemeViewController>();
    nav = std::make_shared<platform::NavigationController>(page);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    // Lays the page out before its table is fetched, so the tests start from a built screen.
    window->layoutIfNeeded();
    table = page->tableViewMain();
  }
  void TearDown() override {
    // The chosen theme is kept in the settings store, so a test that ends on night would colour
    // the tests after it.
    TCThemeHelper::sharedGTThemeHelper().changeDayMode();
    TCAppearance::shared().reset();
    UikitTest::TearDown();
  }
  // Reads the accessory set on the cell, not what is drawn. Without the layout a change of choice
  // might not have reached the cells, and a row with no cell counts as unmarked.
  bool marked(int section, int row) {
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath({section, row});
    return cell && cell->accessoryType() == TableViewCellAccessoryType::Checkmark;
  }

  // Whether the row shows a mark at its right, where a check goes: pixels there that are not
  // the row's own background.
  bool showsMark(int section, int row) {
    window->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath({section, row});
    if (!cell) return false;
    const platform::Rect r = cell->frameInWindow();
    // The strip at the right end that an accessory takes up, less 4 points at the top and bottom
    // so that lines on the row's border are not counted.
    const platform::Rect room(r.maxX() - platform::TableViewCell::kAccessoryWidth, r.minY() + 4,
                              platform::TableViewCell::kAccessoryWidth, r.height() - 8);
    // Two pixels per point; countPixels below needs the same scale to find the strip in the
    // picture. The limit of 20 pixels therefore equals 5 square points, enough to pass over stray
    // edge pixels.
    const platform::Image shot = platform::render(*window, 2);
    const platform::Color background = cell->backgroundColor();
    return duvtest::countPixels(shot, room, 2, [&](platform::Image::Rgba p) {
             return !duvtest::looksLike(p, background, 30);
           }) > 20;
  }

  std::shared_ptr<TCChangeThemeViewController> page;
  std::shared_ptr<platform::NavigationController> nav;
  std::shared_ptr<platform::TableView> table;
};

TEST_F(ThemeScreenTest, ChoosingNightStoresItAndNewScreensAndBarsTakeTheNightColours) {
  // A copy of the day colour, taken while day is still active, to compare with after the switch.
  const auto dayBg = TCThemeHelper::sharedGTThemeHelper().getAppMainBg();
  EXPECT_TRUE(marked(0, 0));
  EXPECT_FALSE(marked(0, 1));
  int posted = 0;
  platform::NotificationCenter::defaultCenter().addObserver(this, TCThemeHelper::kNotificationChangeTheme,
                                                            [&](const auto&) { ++posted; });
  ASSERT_TRUE(driver.select(table, 0, 1));
  // Removed before the theme changes again, so the count covers one choice only, and before the
  // local counter it refers to goes away.
  platform::NotificationCenter::defaultCenter().removeObserver(this);

  EXPECT_EQ(platform::SettingsStore::standard().string(TCThemeHelper::kThemeFileKey),
            std::optional<std::string>(TCThemeHelper::kNightThemePath));
  EXPECT_EQ(TCThemeHelper::sharedGTThemeHelper().themeFilePath(), TCThemeHelper::kNightThemePath);
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(marked(0, 0));
  EXPECT_TRUE(marked(0, 1));

  // A reference to the shared helper, so its getters follow each later change and it also serves
  // for the return to day below.
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  EXPECT_NE(theme.getAppMainBg(), dayBg);
  EXPECT_EQ(TCAppearance::shared().navigationBar.barTintColor, theme.getNavigationBarTintColor());
  auto next = std::make_shared<TCBaseViewController>();
  nav->pushViewController(next, false);
  EXPECT_EQ(next->view()->backgroundColor(), theme.getAppMainBg());

  // Brings the page with the table back to the front, since a row there is selected next.
  nav->popViewController(false);
  ASSERT_TRUE(driver.select(table, 0, 0));
  EXPECT_EQ(theme.themeFilePath(), TCThemeHelper::kDayThemePath);
  EXPECT_TRUE(marked(0, 0));
}

// The person sees which theme and which in-meeting version are chosen, and the mark follows
// a new choice.
TEST_F(ThemeScreenTest, TheChosenRowsShowTheirCheckOnScreen) {
  EXPECT_TRUE(showsMark(0, 0));
  EXPECT_FALSE(showsMark(0, 1));
  EXPECT_TRUE(showsMark(1, 0));
  EXPECT_FALSE(showsMark(1, 1));
  ASSERT_TRUE(driver.select(table, 0, 1));
  ASSERT_TRUE(driver.select(table, 1, 1));
  EXPECT_FALSE(showsMark(0, 0));
  EXPECT_TRUE(showsMark(0, 1));
  EXPECT_FALSE(showsMark(1, 0));
  EXPECT_TRUE(showsMark(1, 1));
}

TEST_F(ThemeScreenTest, InMeetingVersionIsStoredAndMarked) {
  EXPECT_TRUE(marked(1, 0));
  ASSERT_TRUE(driver.select(table, 1, 1));
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().confUIType(), 1);
  EXPECT_TRUE(marked(1, 1));
  EXPECT_FALSE(marked(1, 0));
}

TEST_F(ThemeScreenTest, VideoRowOpensThePickerWhoseChoiceIsStoredAndShown) {
  EXPECT_EQ(table->numberOfRowsInSection(2), 1);
  EXPECT_EQ(page->labelVideoMax()->text(), "2路视频 ");
  ASSERT_TRUE(driver.select(table, 2, 0));
  // Selecting the video row adds a second row, 100 points high, that holds the picker. Selecting
  // it again at the end removes that row.
  ASSERT_EQ(table->numberOfRowsInSection(2), 2);
  EXPECT_EQ(table->rectForRowAtIndexPath({2, 1}).height(), 100);
  EXPECT_EQ(table->rectForRowAtIndexPath({2, 0}).height(), 54);
  auto picker = page->pickerVideoMax();
  EXPECT_EQ(picker->titleForRow(2, 0), std::optional<std::string>("4路视频 "));
  // Picker rows begin at two videos, so row 2 stands for 2 + 2 = 4, the number stored next.
  ASSERT_TRUE(picker->chooseRowInComponent(2, 0));
  EXPECT_EQ(NSUserDefaultsTCUserDefaults().confUIVideoMax(), 4);
  EXPECT_EQ(page->labelVideoMax()->text(), "4路视频 ");
  ASSERT_TRUE(driver.select(table, 2, 0));
  EXPECT_EQ(table->numberOfRowsInSection(2), 1);
}

TEST_F(ThemeScreenTest, CurrentMaximumIsTheStoredOneFromThreeOnElseTwo) {
  struct Case {
    int stored;
    int current;
  };
  // 0, 1 and 2 all give 2, the smallest maximum; 3 and 4 are taken as stored.
  for (const Case& c : std::vector<Case>{{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}}) {
    NSUserDefaultsTCUserDefaults().setConfUIVideoMax(c.stored);
    EXPECT_EQ(TCChangeThemeViewController::currentVideoMax(), c.current) << c.stored;
  }
  NSUserDefaultsTCUserDefaults().setConfUIVideoMax(3);
  auto fresh = std::make_shared<TCChangeThemeViewController>();
  // This page is never put into a window, so asking for its view is what builds the picker and the
  // label. A stored 3 then selects row 3 - 2 = 1.
  fresh->view();
  EXPECT_EQ(fresh->pickerVideoMax()->selectedRowInComponent(0), 1);
  EXPECT_EQ(fresh->labelVideoMax()->text(), "3路视频 ");
}

}  // namespace
