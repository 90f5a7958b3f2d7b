// The box settings root list against the simulated box, opened as the layout editor opens it.
#include "app/box/pairing/TBSettingBaseViewController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/pairing/TBBoxAccountInfoController.h"
#include "app/box/pairing/TBCameraInfoController.h"
#include "app/uikit/TCViewUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"
#include "tests/app/box/control/BoxScreenFixture.h"
#include "tests/support/pixels.h"
#include "tests/support/text_seen.h"

namespace {

using boxscreens::BoxScreenTest;
using platform::localized;
using platform::Rect;

// The list is a member so that one test can open, close and reopen the same controller, and so
// that TearDown can close whatever a failed test left open.
class TBSettingBaseViewControllerTest : public BoxScreenTest {
 protected:
  void SetUp() override {
    BoxScreenTest::SetUp();
    // These values decide the rows the tests expect. An empty audioOutput turns the Speaker row
    // into the red "not connected" row, an expireDay of 12 turns the Account row into the red
    // "about to expire" row, and resolution 0 shows as the high setting.
    relaysim::ConferenceScript script = relaysim::ConferenceScript::Default();
    script.config.audioOutput = "";
    script.config.audioInput = "mic1";
    script.config.camera = "cam1";
    script.config.expireDay = "12";
    script.config.resolution = 0;
    sim().setScript(script);
    // Command 20 is the query the list sends when it opens. Tests change its result or withhold
    // its answer on the shared simulator, so both are put back before and after each test.
    sim().setCommandResult(20, 0);
    sim().withholdAnswer(20, false);
  }
  void TearDown() override {
    sim().withholdAnswer(20, false);
    sim().setCommandResult(20, 0);
    // A list still presented is dismissed first, and the clock then runs for a second, so that the
    // closing ends while the list and the simulator still exist.
    if (list && list->isViewLoaded() && navigation->presentedViewController()) list->dismissSelf();
    advance(1);
    list.reset();
    BoxScreenTest::TearDown();
  }
  // In the box, with the box screens shown (the settings service passes nothing on before).
  void enter() {
    enterBox();
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
  }
  // Keeps an existing list, so a second call reopens the same controller with its view already
  // loaded. The refresh flag is set at each opening, because that is what makes the list query the
  // box.
  void open() {
    if (!list) list = std::make_shared<TBSettingBaseViewController>();
    list->setRefresh(true);
    TCViewUtil::showViewControllerAndWithCurrentAndWithSubType(navigation, list, TCTransitionSubtype::FromLeft);
  }
  // Tells only that the wait ended: a failed answer ends it as well, so the callers check the rows
  // afterwards.
  bool answered() {
    return pumpUntil([&] { return !list->isWaiting(); });
  }
  std::shared_ptr<LeftImage_LRTextCell> cell(int section, int row) {
    return shownRow<LeftImage_LRTextCell>(*list->settingTableView(), {section, row});
  }
  // A missing row yields a text that matches no expected value, so the comparison fails with a
  // readable message and no null cell is used.
  std::string value(int section, int row) {
    auto c = cell(section, row);
    return c ? c->rightLabel()->text() : "(no row)";
  }
  // Needs both the red text and the marker image. False may therefore still mean that one of the
  // two is there, which is why the plain rows get a colour check of their own.
  bool red(int section, int row) {
    auto c = cell(section, row);
    return c && c->rightLabel()->textColor() == platform::Color::rgb(255, 0, 0) && c->alertView()->image();
  }
  bool shows(const std::string& key) { return driver.findByText(localized(key)) != nullptr; }

  std::shared_ptr<TBSettingBaseViewController> list;
};

TEST_F(TBSettingBaseViewControllerTest, OpeningQueriesTheBoxAndTheAnswerFillsTheRows) {
  enter();
  open();
  EXPECT_TRUE(shows("MessageLoading"));
  // Compares the whole message: the command number travels as a string, and the data is an empty
  // string, not a missing field.
  EXPECT_EQ(boxReceives(20), nlohmann::json::parse(R"({"CommandID":"20","CommandData":""})"));
  ASSERT_TRUE(answered());
  EXPECT_FALSE(shows("MessageLoading"));
  EXPECT_EQ(list->settingTableView()->numberOfSections(), 4);
  struct Case {
    int section, row;
    std::string title, value;
    bool red;
  };
  // One entry for each place in the table, with the value the scripted configuration must give.
  // "Box" and "handbook" only lead to other pages and so carry no value.
  const std::vector<Case> cases = {
      {0, 0, "Box", "", false},
      {0, 1, "Account", localized("MessageAboutToExpire"), true},
      {1, 0, "Speaker", localized("MessageNotConnected"), true},
      {1, 1, "Mic", "mic1", false},
      {1, 2, "Camera", "cam1", false},
      {2, 0, "VideoResolution", localized("vdrslt_high"), false},
      {3, 0, "handbook", "", false},
  };
  for (const auto& c : cases) {
    auto row = cell(c.section, c.row);
    ASSERT_NE(row, nullptr) << c.title;
    EXPECT_EQ(row->leftLabel()->text(), localized(c.title));
    EXPECT_EQ(row->rightLabel()->text(), c.value) << c.title;
    EXPECT_EQ(red(c.section, c.row), c.red) << c.title;
    EXPECT_NE(row->imageView()->image(), nullptr) << c.title;
    EXPECT_EQ(row->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
    // For the red rows red() has already checked the colour. The others must use the cell's own
    // default colour, not just any colour other than red.
    if (!c.red) {
      EXPECT_EQ(row->rightLabel()->textColor(), LeftImage_LRTextCell::getDefaultRightTextColor()) << c.title;
    }
  }
  // Row and header heights at 375 x 667.
  EXPECT_DOUBLE_EQ(list->settingTableView()->rectForRowAtIndexPath({0, 0}).height(), 55);
  EXPECT_DOUBLE_EQ(list->settingTableView()->rectForHeaderInSection(1).height(), 17.5);

  // The box reports a new camera.
  nlohmann::json sync = {{"Camera", "cam2"}, {"SyncMark", 1}};
  // The notification carries the camera alone, so the microphone row must keep "mic1": a sync
  // changes the fields it names and leaves the rest of the cached configuration.
  ASSERT_TRUE(sim().pushNotification(1008, sync));
  EXPECT_TRUE(pumpUntil([&] { return value(1, 2) == "cam2"; }));
  EXPECT_EQ(value(1, 1), "mic1");
}

// The list's bar is white: its title and back control must still be read there.
TEST_F(TBSettingBaseViewControllerTest, TheTitleAndTheBackControlReadOnTheWhiteBar) {
  enter();
  open();
  ASSERT_TRUE(answered());
  advance(1);
  window->layoutIfNeeded();
  // The list is presented inside a navigation controller of its own, so the bar to examine belongs
  // to that controller and not to the one that presents it.
  auto* presented = dynamic_cast<platform::NavigationController*>(navigation->presentedViewController());
  ASSERT_NE(presented, nullptr);
  EXPECT_EQ(presented->navigationBar()->barTintColor(), platform::Color::whiteColor());
  auto title = std::dynamic_pointer_cast<platform::Label>(list->navigationItem().titleView());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), localized("ButtonSetting"));
  auto back = std::dynamic_pointer_cast<platform::Button>(list->navigationItem().leftBarButtonItem()->customView());
  ASSERT_NE(back, nullptr);
  for (platform::View* text : {static_cast<platform::View*>(title.get()), static_cast<platform::View*>(back->titleLabel().get())}) {
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *text));
  }
  // The back chevron stands whole on the screen, before the word, and draws there on the bar.
  const platform::Rect chevron = back->imageView()->frameInWindow();
  EXPECT_GE(chevron.minX(), 0) << platform::toString(chevron);
  EXPECT_LE(chevron.maxX(), back->titleLabel()->frameInWindow().minX() + 1) << platform::toString(chevron);
  platform::View* screen = back.get();  // the window the list is presented in
  while (screen->superview()) screen = screen->superview();
  const platform::Image shot = platform::render(*screen, 2);
  // Counts the pixels in the chevron's frame that are clearly not white, with the scale of 2 the
  // picture was rendered at. A chevron drawn white on the white bar would leave the count near
  // zero, although its frame would still pass the checks above.
  EXPECT_GT(duvtest::countPixels(shot, chevron.intersection(screen->bounds()), 2,
                                 [](platform::Image::Rgba p) { return !duvtest::looksLike(p, platform::Color::whiteColor(), 40); }),
            20);
}

// A reused cell still holds what its last row put there, so the data source has to clear the
// marker, the value and the colour for each row it fills, also where the new row has no value.
TEST_F(TBSettingBaseViewControllerTest, AReusedRedRowShowsNoMarkerAndNoValue) {
  enter();
  open();
  ASSERT_TRUE(answered());
  auto reused = cell(1, 0);
  ASSERT_TRUE(red(1, 0));
  // A table whose pool hands back that row for every place.
  auto table = std::make_shared<platform::TableView>(Rect(0, 0, 375, 667));
  // The factory returns the same object each time, so the reuse does not depend on scrolling or on
  // how the table manages its pool.
  table->registerCellForReuseIdentifier(TBSettingBaseViewController::kCellIdentifier,
                                        [reused](const std::string&) { return reused; });
  table->setDataSource(list);
  // Each pass fills the cell as the red Speaker row first and only then asks for the target row.
  // Without that first step the second and third targets would start from a cell that was already
  // cleared. Two targets have no value and one has "mic1", so both ways of filling the right label
  // are covered.
  for (platform::IndexPath ip : std::vector<platform::IndexPath>{{0, 0}, {3, 0}, {1, 1}}) {
    ASSERT_EQ(list->tableViewCellForRowAtIndexPath(*table, {1, 0}), reused);
    ASSERT_NE(reused->alertView()->image(), nullptr);
    ASSERT_EQ(list->tableViewCellForRowAtIndexPath(*table, ip), reused);
    EXPECT_EQ(reused->alertView()->image(), nullptr) << ip.section;
    EXPECT_EQ(reused->rightLabel()->text(), ip.section == 1 ? "mic1" : "") << ip.section;
    EXPECT_EQ(reused->rightLabel()->textColor(), LeftImage_LRTextCell::getDefaultRightTextColor());
  }
}

// Follows the clock through the whole wait: nothing at 29 s, the timeout message at 30 s, the list
// still presented at 32.4 s and gone by 33.4 s. The message thus stays readable for a while before
// the list closes by itself.
TEST_F(TBSettingBaseViewControllerTest, WithheldAnswerTimesOutAndClosesTheList) {
  enter();
  sim().withholdAnswer(20);
  open();
  ASSERT_FALSE(boxReceives(20).is_null());
  // The settings service listens to the hub while the list is open and must be gone from it after
  // the closing, as checked at the end of the test.
  EXPECT_TRUE(hub()->isDelegateExist(TBSettingService::sharedInstance().get()));
  advance(29);
  EXPECT_FALSE(shows("getInfoTimeout"));
  EXPECT_TRUE(list->bCancelScan());
  advance(1);
  EXPECT_TRUE(shows("getInfoTimeout"));
  EXPECT_FALSE(list->isWaiting());
  EXPECT_NE(navigation->presentedViewController(), nullptr);
  advance(2.4);
  EXPECT_NE(navigation->presentedViewController(), nullptr);
  advance(1);
  EXPECT_EQ(navigation->presentedViewController(), nullptr);
  EXPECT_FALSE(hub()->isDelegateExist(TBSettingService::sharedInstance().get()));
  EXPECT_TRUE(platform::Application::shared().isStatusBarHidden());
}

TEST_F(TBSettingBaseViewControllerTest, FailedAnswerKeepsTheCacheAndOnlyAnOpeningQueriesAgain) {
  enter();
  open();
  ASSERT_TRUE(answered());
  EXPECT_EQ(commandsOf(20), 1u);
  // Into a page and back: the rows reload from the cache, the box is not asked.
  ASSERT_TRUE(driver.select(list->settingTableView(), 1, 2));
  auto* nav = list->navigationController();
  ASSERT_NE(nav, nullptr);
  advance(1);
  ASSERT_NE(std::dynamic_pointer_cast<TBCameraInfoController>(nav->topViewController()), nullptr);
  nav->popViewController(false);
  EXPECT_EQ(value(1, 2), "cam1");
  EXPECT_EQ(commandsOf(20), 1u);

  list->dismissSelf();
  advance(1);
  relaysim::ConferenceScript script = sim().script();
  // The box now holds a camera name that differs from the cached one. If the list took data from a
  // failed answer, the row would show "other" instead of "cam1".
  script.config.camera = "other";
  sim().setScript(script);
  sim().setCommandResult(20, 3);
  open();
  EXPECT_TRUE(shows("MessageLoading"));
  // Waiting for the second command first makes sure that the wait ended below is the one of this
  // opening.
  ASSERT_TRUE(pumpUntil([&] { return commandsOf(20) == 2; }));
  ASSERT_TRUE(answered());
  EXPECT_FALSE(shows("MessageLoading"));
  EXPECT_EQ(value(1, 2), "cam1");
}

}  // namespace

namespace {

// The panel that opens the list keeps it once made, and its container keeps the panel: the
// list must not keep the container, at the first opening or any later one.
TEST_F(TBSettingBaseViewControllerTest, TheListDoesNotKeepTheContainerThatOpensIt) {
  enter();
  auto container = std::make_shared<platform::ViewController>();
  std::weak_ptr<platform::ViewController> gone = container;
  list = std::make_shared<TBSettingBaseViewController>();
  list->setSidebarController(container);
  open();
  ASSERT_TRUE(answered());
  list->dismissSelf();
  advance(1);
  list->setSidebarController(container);  // a second opening: the view is loaded already
  // Drops the test's own reference while the list stays alive in the fixture, so the weak pointer
  // expires only if the list holds no strong one.
  container.reset();
  EXPECT_TRUE(gone.expired());
}

}  // namespace
