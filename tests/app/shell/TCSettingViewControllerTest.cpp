/*
 * Exercises the settings screen inside a signed-in shell: its table and sign-out button, the pages
 * its rows open, and both answers to the sign-out sheet. The fixture stores the account values,
 * sets the login flag, lets the shell bring up its side container and opens the screen through
 * menu entry 6. The tests then act through the driver and read the result from the home navigation
 * stack, the settings store and the shell's manager. The store, the screen registry and the login
 * hook are shared state, so the order of set-up and clean-up matters.
 */
#include "app/shell/TCSettingViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCLoginStatusHook.h"
#include "app/shell/TCAppAboutViewController.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/switch_control.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"
#include "tests/app/shell/shell_fixture.h"

namespace {

// Signed in, with the settings screen opened from the side menu.
class SettingsScreenTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    auto& store = platform::SettingsStore::standard();
    store.set("userId", platform::PlistValue(std::string("10001")));
    store.set("name", platform::PlistValue(std::string("演示用户")));
    store.set("pcode1", platform::PlistValue(std::string("887766")));
    // A loopback address, so that loading the icon cannot reach the network.
    store.set("icon_url", platform::PlistValue(std::string("http://127.0.0.1:1/a.png")));
    // Set after the account values, so that whatever the sign-in starts finds them stored. The
    // side container is only looked up once time has advanced.
    NSUserDefaultsTCUserDefaults().setIsLogin(true);
    advance(1);
    side = navi->sideViewController();
    // A fatal failure here makes the test framework skip the test body, so the tests may use side
    // and settings without checking them. Tear-down still runs, and resetting an empty pointer is
    // harmless.
    ASSERT_NE(side, nullptr);
    side->didSelectMenuItem(6);
    advance(1);
    // The cast gives null if some other screen, such as a placeholder, was pushed under the name.
    settings = std::dynamic_pointer_cast<TCSettingViewController>(side->naviHomeController()->viewControllers().back());
    ASSERT_NE(settings, nullptr);
    window->layoutIfNeeded();
  }
  // The factory for this page may hold references to a finished test's local variables, so it is
  // replaced first. The screens are released before the shell they belong to is taken down.
  void TearDown() override {
    TCScreenRegistry::registerScreen("TCPCodeViewController", {});
    settings.reset();
    side.reset();
    ShellTest::TearDown();
  }
  // Class names from the root to the top of the home stack. It goes through side, so it must not
  // be called after side has been reset.
  std::vector<std::string> stack() const {
    std::vector<std::string> names;
    for (const auto& vc : side->naviHomeController()->viewControllers()) names.push_back(vc->className());
    return names;
  }

  std::shared_ptr<TCSideViewController> side;
  std::shared_ptr<TCSettingViewController> settings;
};

TEST_F(SettingsScreenTest, TwoRowsWhateverIsStored) {
  auto table = settings->tableViewMain();
  EXPECT_EQ(settings->title(), platform::localized("设置"));
  ASSERT_EQ(table->numberOfSections(), 2);
  for (int section = 0; section < 2; ++section) {
    EXPECT_EQ(table->numberOfRowsInSection(section), 1);
    auto cell = table->cellForRowAtIndexPath({section, 0});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell->frame().height(), TCSettingViewController::kRowHeight);
  }
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), platform::localized("会议密码"));
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->textLabel()->text(), platform::localized("关于朗越遥控器"));

  // Switching the notice and contacts options on, or the night theme, adds no row.
  auto& store = platform::SettingsStore::standard();
  // The options change only the store, so the table is reloaded to make it ask for its sections
  // and rows again.
  store.set("networkNoticeConfig", platform::PlistValue(true));
  store.set("showContacts", platform::PlistValue(true));
  table->reloadData();
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(0) + table->numberOfRowsInSection(1), 2);
  store.remove("networkNoticeConfig");

  // The switch and the upload button are made but never shown.
  EXPECT_NE(settings->swNotice(), nullptr);
  EXPECT_EQ(settings->swNotice()->superview(), nullptr);
  EXPECT_EQ(settings->btnLogUpload()->superview(), nullptr);
  EXPECT_FALSE(settings->uploading());
  EXPECT_EQ(driver.findByText("立即上传"), nullptr);

  // The sign-out button spans the bottom, 55 high, under the table.
  auto logout = settings->btnLogout();
  EXPECT_EQ(logout->frame().height(), 55);
  EXPECT_EQ(logout->frame().maxY(), settings->view()->bounds().maxY());
  // The table ends exactly where the button begins, so the last row cannot slide under it.
  EXPECT_EQ(table->frame().maxY(), logout->frame().minY());
  EXPECT_EQ(logout->currentTitleColor(), platform::Color::rgb(231, 81, 80));
}

TEST_F(SettingsScreenTest, RowsPushTheirPagesAfterTheRowIsDeselected) {
  auto table = settings->tableViewMain();
  // Three outcomes are kept apart: unset means that the page was never built, true that the row
  // was still selected at that moment, false that it was already deselected.
  std::optional<bool> selectedAtPush;
  // The factory runs while the page is being opened, which makes it the place to sample the
  // selection. The placeholder carries the class name that stack() reports.
  TCScreenRegistry::registerScreen("TCPCodeViewController", [&]() -> std::shared_ptr<platform::ViewController> {
    selectedAtPush = table->indexPathForSelectedRow().has_value();
    return std::make_shared<TCPlaceholderViewController>("TCPCodeViewController");
  });
  ASSERT_TRUE(driver.select(table, 0, 0)) << driver.dump();
  advance(1);
  ASSERT_TRUE(selectedAtPush.has_value());
  EXPECT_FALSE(*selectedAtPush) << "the row is not left highlighted behind the page";
  EXPECT_EQ(stack().back(), "TCPCodeViewController");

  // Popping without animation brings the settings screen back at once, ready for the second row.
  side->naviHomeController()->popViewController(false);
  ASSERT_TRUE(driver.select(table, 1, 0));
  advance(1);
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
  EXPECT_NE(std::dynamic_pointer_cast<TCAppAboutViewController>(side->naviHomeController()->viewControllers().back()),
            nullptr);
}

TEST_F(SettingsScreenTest, CancellingTheSignOutChangesNothing) {
  ASSERT_TRUE(driver.tap(settings->btnLogout()));
  auto sheet = driver.alert();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->preferredStyle(), platform::AlertControllerStyle::ActionSheet);
  EXPECT_EQ(sheet->alertTitle(), platform::localized("退出登录后将保留历史数据，依然可以使用本账号登录"));
  // The sheet has no message at all, which is different from an empty one.
  EXPECT_EQ(sheet->message(), std::nullopt);
  ASSERT_EQ(sheet->actions().size(), 2u);
  EXPECT_EQ(sheet->actions()[0]->style(), platform::AlertActionStyle::Destructive);
  EXPECT_EQ(sheet->actions()[1]->style(), platform::AlertActionStyle::Cancel);

  ASSERT_TRUE(driver.choose(platform::localized("取消")));
  advance(1);
  EXPECT_EQ(driver.alert(), nullptr);
  EXPECT_TRUE(NSUserDefaultsTCUserDefaults().isLogin());
  EXPECT_EQ(stack().back(), "TCSettingViewController");
  EXPECT_EQ(navi->sideViewController(), side);
}

TEST_F(SettingsScreenTest, SigningOutPopsHomeThenClearsOnlyTheSignInState) {
  auto& store = platform::SettingsStore::standard();
  const std::vector<std::string> kept = {"userId", "name", "pcode1", "icon_url"};
  std::vector<std::optional<platform::PlistValue>> before;
  // Copies the stored values before signing out. They are optionals, so a key that disappears
  // shows up as a difference too.
  for (const auto& key : kept) before.push_back(store.object(key));

  // At the moment the state is stored the stack is already back at its root.
  std::optional<std::vector<std::string>> stackWhenStored;
  ASSERT_TRUE(driver.tap(settings->btnLogout()));
  // Installed just before the choice, the hook records the stack and then passes the change on to
  // the manager, without which the shell would not react to the sign-out.
  TCLoginStatusHook::install([&] {
    stackWhenStored = stack();
    navi->loginStatusChange();
  });
  ASSERT_TRUE(driver.choose(platform::localized("退出登录")));
  std::weak_ptr<NaviManager> weak = navi;
  // The recording hook refers to local variables, so it must not outlive this test. It is swapped
  // before time advances, which means the sign-out has to store its state within choose() itself.
  // The weak pointer neither keeps the manager alive nor calls it once it is gone.
  TCLoginStatusHook::install([weak] {
    if (auto m = weak.lock()) m->loginStatusChange();
  });
  advance(1);

  // Drops the fixture's own references, so that they cannot keep the old container alive when the
  // manager is asked for it below.
  settings.reset();
  side.reset();
  ASSERT_TRUE(stackWhenStored.has_value());
  // A single name means that the settings page was already off the stack when the hook ran.
  EXPECT_EQ(*stackWhenStored, std::vector<std::string>{"TCMainViewController"});
  EXPECT_FALSE(NSUserDefaultsTCUserDefaults().isLogin());
  EXPECT_FALSE(navi->loginWindow()->isHidden()) << "the sign-in window shows";
  EXPECT_EQ(navi->sideViewController(), nullptr);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(store.object(kept[i]), before[i]) << kept[i];
}

}  // namespace
