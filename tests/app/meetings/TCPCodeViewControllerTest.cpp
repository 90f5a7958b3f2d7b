/*
 * Builds the passcode screen in a window and checks its rows, its copy menu and the text that
 * reaches the pasteboard. The tests put pcode1 and pcode2 into the store or remove them, build the
 * screen, lay it out, and then read cells or drive taps. Menu and pasteboard are single shared
 * objects, so state left by one step is seen by the next unless it is cleared. The last test needs
 * no window and checks that screens can be made from their registered names.
 */
#include "app/meetings/TCPCodeViewController.h"

#include "app/meetings/TCConfRecordListViewController.h"
#include "app/meetings/TCMeetingInfoCell.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/system_services.h"
#include "platform/ui/label.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/meetings/MeetingBackend.h"
#include "tests/app/meetings/MeetingScreenFixture.h"
#include "tests/support/clear_of_bar.h"

namespace {

class TCPCodeViewControllerTest : public MeetingScreenFixture, protected meetingtest::MeetingBackend {
 protected:
  void SetUp() override {
    MeetingScreenFixture::SetUp();
    start({});
    // The general pasteboard is shared, so text copied by an earlier test would still be there and
    // could satisfy a check on copied text.
    platform::Pasteboard::general().clear();
  }
  void TearDown() override {
    // Tear-down runs in the reverse order of SetUp, so stop() comes while the screen fixture is
    // still in place.
    stop();
    MeetingScreenFixture::TearDown();
  }
  // Makes the screen the root of a new navigation controller. The window is laid out first to give
  // the table its size, then the table itself, so that its rows have cells when a test asks for
  // them.
  std::shared_ptr<TCPCodeViewController> show() {
    auto screen = std::make_shared<TCPCodeViewController>();
    navigation = std::make_shared<platform::NavigationController>(screen);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    screen->tableViewMain()->layoutIfNeeded();
    return screen;
  }
  // Reads the name label of each row in section 0, top to bottom. A row without a cell, or with a
  // cell of another type, gives "?", so the comparison fails with a readable value instead of a
  // null dereference.
  std::vector<std::string> rows(const TCPCodeViewController& screen) {
    std::vector<std::string> out;
    auto table = screen.tableViewMain();
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = std::dynamic_pointer_cast<TCMeetingInfoCell>(table->cellForRowAtIndexPath({0, r}));
      out.push_back(cell ? cell->labelName()->text() : "?");
    }
    return out;
  }
  static platform::MenuController& menu() { return platform::MenuController::sharedMenuController(); }

  // Replaced whenever a test builds a new screen; the bar test reads the navigation bar through
  // it.
  std::shared_ptr<platform::NavigationController> navigation;
};

// The host passcode row (the first) shows below the bar, opaque or translucent.
TEST_F(TCPCodeViewControllerTest, TheHostPasscodeRowShowsBelowTheBar) {
  store().set("pcode1", platform::PlistValue("887766"));
  for (const bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "translucent" : "opaque");
    auto screen = std::make_shared<TCPCodeViewController>();
    // The screen is pushed over a plain root here, not made the root as in show(). The bar's
    // translucency is set before the push, so the screen is laid out with the mode under test.
    navigation = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    navigation->navigationBar()->setTranslucent(translucent);
    window->setRootViewController(navigation);
    navigation->pushViewController(screen, false);
    window->layoutIfNeeded();
    auto row = screen->tableViewMain()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(showsBelowTheBar(*window, *navigation->navigationBar(), *row));
  }
}

TEST_F(TCPCodeViewControllerTest, TwoRowsHostFirstWhateverIsStored) {
  struct Case {
    // nullopt means that the key is removed from the store, not that an empty text is stored.
    std::optional<platform::PlistValue> pcode1, pcode2;
    std::vector<std::string> rows;
  };
  // The second case stores a number, 445566, which must read like text in the row. A missing value
  // leaves the caption with nothing after the colon, and the row stays.
  const std::vector<Case> cases = {
      {platform::PlistValue("887766"), platform::PlistValue("112233"), {"主持人密码:887766", "参会人密码:112233"}},
      {platform::PlistValue(std::int64_t{445566}), std::nullopt, {"主持人密码:445566", "参会人密码:"}},
      {std::nullopt, std::nullopt, {"主持人密码:", "参会人密码:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows[0]);
    // The store keeps its values between cases: without the removal, case two would still show
    // 112233 from case one.
    c.pcode1 ? store().set("pcode1", *c.pcode1) : store().remove("pcode1");
    c.pcode2 ? store().set("pcode2", *c.pcode2) : store().remove("pcode2");
    auto screen = show();
    EXPECT_EQ(rows(*screen), c.rows);
    EXPECT_EQ(screen->title(), "");
    EXPECT_EQ(screen->tableViewMain()->rectForRowAtIndexPath({0, 1}).height(), 54);
    EXPECT_EQ(screen->tableViewMain()->tableHeaderView()->frame().height(), 24);
    auto cell = std::dynamic_pointer_cast<TCMeetingInfoCell>(screen->tableViewMain()->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(cell->labelName()->textColor(), platform::Color::black());
    // The ids go with the row order: 3 for the host row, 4 for the participant row.
    EXPECT_EQ(screen->arrMenu()[0].cellId, 3);
    EXPECT_EQ(screen->arrMenu()[1].cellId, 4);
  }
}

TEST_F(TCPCodeViewControllerTest, TheMenuCopiesExactlyTheTappedRowsPasscode) {
  store().set("pcode1", platform::PlistValue("887766"));
  store().set("pcode2", platform::PlistValue("112233"));
  auto screen = show();
  auto table = screen->tableViewMain();
  ASSERT_TRUE(driver.select(table, 0, 1));
  ASSERT_TRUE(menu().isMenuVisible());
  ASSERT_EQ(menu().menuItems().size(), 1u);
  EXPECT_EQ(menu().menuItems()[0].title, "复制参会人密码");
  // The menu points at the tapped row, compared in window coordinates because the table may be
  // scrolled or inset.
  EXPECT_EQ(menu().targetRectInWindow(), table->cellForRowAtIndexPath({0, 1})->frameInWindow());
  EXPECT_TRUE(driver.chooseMenuItem("复制参会人密码"));
  EXPECT_EQ(platform::Pasteboard::general().string(), "112233");
  EXPECT_FALSE(menu().isMenuVisible());

  // The host row copies the host passcode as stored at the tap.
  store().set("pcode1", platform::PlistValue("990011"));
  // The first row's upper part lies under the navigation bar: a person taps its lower part.
  const auto first = table->rectForRowAtIndexPath({0, 0});
  // Aims 5 above the row's bottom edge. The null target view turns the table's point into window
  // coordinates, which tapAt takes.
  ASSERT_TRUE(driver.tapAt(table->convertPointToView({100, first.maxY() - 5}, nullptr)));
  ASSERT_TRUE(menu().isMenuVisible());
  EXPECT_EQ(menu().menuItems()[0].title, "复制主持人密码");
  EXPECT_TRUE(driver.chooseMenuItem("复制主持人密码"));
  // The screen was built while 887766 was stored and has not been rebuilt, so 990011 can only come
  // from a fresh read of the store.
  EXPECT_EQ(platform::Pasteboard::general().string(), "990011");

  // Tapping elsewhere closes the menu and copies nothing.
  platform::Pasteboard::general().clear();
  ASSERT_TRUE(driver.select(table, 0, 1));
  ASSERT_TRUE(menu().isMenuVisible());
  driver.tapAt({200, 600});
  EXPECT_FALSE(menu().isMenuVisible());
  // The closed menu offers no item, so choosing one must fail.
  EXPECT_FALSE(driver.chooseMenuItem("复制参会人密码"));
  // Checks that the pasteboard holds no string at all, which differs from the empty string
  // expected after copying an absent passcode.
  EXPECT_FALSE(platform::Pasteboard::general().string());
}

TEST_F(TCPCodeViewControllerTest, AnAbsentPasscodeCopiesTheEmptyText) {
  store().remove("pcode2");
  auto screen = show();
  ASSERT_TRUE(driver.select(screen->tableViewMain(), 0, 1));
  ASSERT_TRUE(driver.chooseMenuItem("复制参会人密码"));
  // A pasteboard without a string would not equal "", so this also shows that a copy took place
  // after SetUp cleared it.
  EXPECT_EQ(platform::Pasteboard::general().string(), "");
}

}  // namespace

namespace {

TEST(MeetingScreensRegistryTest, TheEntryRegistersThePasscodeAndRecordScreensByClassName) {
  // What the application's entry does at start-up; the settings row "会议密码" and the side
  // menu's cell id 2 then open them by name.
  TCScreenRegistry::registerScreen("TCPCodeViewController", [] { return std::make_shared<TCPCodeViewController>(); });
  TCScreenRegistry::registerScreen("TCConfRecordListViewController",
                                   [] { return std::make_shared<TCConfRecordListViewController>(); });
  // The cast checks the concrete type made for the name; a null screen fails here as well.
  EXPECT_TRUE(std::dynamic_pointer_cast<TCPCodeViewController>(TCScreenRegistry::makeScreen("TCPCodeViewController")));
  EXPECT_TRUE(std::dynamic_pointer_cast<TCConfRecordListViewController>(
      TCScreenRegistry::makeScreen("TCConfRecordListViewController")));
  // The registry is reached through static calls and outlasts the test, so an empty factory
  // replaces each one registered above.
  TCScreenRegistry::registerScreen("TCPCodeViewController", {});
  TCScreenRegistry::registerScreen("TCConfRecordListViewController", {});
}

}  // namespace
