// The side panel of the box container (the television layout editor, its publish bar and its
// bottom bar), opened in the container as the main control screen opens it, against the
// simulated box.
#include "app/box/conference/TBAttendeeListController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/box/conference/AttendeeListCell.h"
#include "app/box/conference/TBConfInfoViewController.h"
#include "app/box/conference/TBMeetingInfoHook.h"
#include "app/box/conference/TBSideViewController.h"
#include "app/box/control/TBMainCltViewController.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/CBoxPreviewInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/renderer.h"
#include "tests/app/box/control/BoxScreenFixture.h"
#include "tests/support/pixels.h"

namespace {

using boxscreens::BoxScreenTest;
using boxscreens::refuseBoxCommands;
using platform::localized;
using platform::Rect;
using std::chrono::milliseconds;
using Ids = std::vector<std::string>;

// User ids of the scripted attendees; kSelf is this box's own. The attendees who join later in a
// test use 1009 to 1011, so they cannot be mistaken for these.
constexpr std::int64_t kAlice = 1001, kBob = 1002, kSelf = 1003, kDan = 1004, kEve = 1005, kFay = 1006, kHal = 1008;

// A screen opened by name from the bottom bar, counting what the panel asks of it.
class SubScreen : public platform::ViewController, public TBSidePanelScreen {
 public:
  explicit SubScreen(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }
  // Counts calls with true and ignores false, so the number can be compared with how many times
  // the screen was opened.
  void setRefresh(bool refresh) override { refreshes += refresh ? 1 : 0; }
  // Kept weakly: the container holds the panel and the panel holds this screen, so a strong
  // pointer back would close a ring and none of them would be freed.
  void setSidebarController(std::shared_ptr<platform::ViewController> c) override { container = c; }
  void dismissAllViewControllers() override { ++dismissals; }
  int refreshes = 0;
  int dismissals = 0;
  std::weak_ptr<platform::ViewController> container;  // as the real screen: the panel keeps this one

 private:
  std::string name_;
};

// The panel in its container, driven through the simulated box. A test calls enterWith() with a
// script, then openPanel(), and calls leaveBoxScreens() before entering again with another script.
// What is shown is read back as "user/type" strings, from the table by rows() and from the cache
// by idsOf(), so the panel's edited copy and the box's copy can be compared directly.
class TBAttendeeListControllerTest : public BoxScreenTest {
 protected:
  void SetUp() override {
    BoxScreenTest::SetUp();
    registerBoxConferenceScreens();
    // Stands where the pairing screen would be. openPanel() pushes the container from it and
    // leaveBoxScreens() pops back to it, so it must stay on the stack for the whole test.
    scanner = std::make_shared<TCPlaceholderViewController>("TBScannerController");
    navigation->pushViewController(scanner, false);
  }
  void TearDown() override {
    sim().withholdAnswer(7, false);
    // The panel is closed while its container and the box are still there, so a wait or an edit
    // left by a failed test ends in the normal way.
    if (side && side->isShow()) side->hideSideBar();
    advance(1);
    auto service = TBAttendeeListService::sharedInstance();
    // The service is a shared instance that outlives the test, so it must not keep a delegate that
    // belongs to screens about to be released.
    service->removeDelegateFromRemoteCltService();
    service->setDelegate({});
    // The registered maker holds the test's screen through its capture; clearing the entry lets go
    // of it and keeps it out of the next test.
    TCScreenRegistry::registerScreen("TBSettingBaseViewController", nullptr);
    panel.reset();
    side.reset();
    BoxScreenTest::TearDown();
  }

  // Alice a speaker on a PC, Bob on a phone, this box, Dan and Eve on PCs, Fay sharing video
  // and her desktop, Hal a speaker without video; everyone but Hal sends video.
  static relaysim::ConferenceScript script(std::int64_t layout, std::vector<relaysim::PreviewEntry> preview,
                                           std::int64_t selfRole = 1) {
    // In each attendee the fourth number is the device (2 a PC, 6 a phone, 14 this box), the fifth
    // the role (1 none, 2 speaker, 4 host) and the last the pictures sent (1 video, 2 desktop, 3
    // both, 0 none). Fay's 3 therefore becomes two entries, 1006/1 and 1006/2.
    relaysim::ConferenceScript s;
    s.attendees = {
        {0, kAlice, 0, 2, 2, 1, 1, "Alice"}, {1, kBob, 0, 6, 1, 1, 1, "Bob"}, {2, kSelf, 0, 14, selfRole, 1, 1, "Meeting Room"},
        {3, kDan, 0, 2, 1, 1, 1, "Dan"},     {4, kEve, 0, 2, 1, 1, 1, "Eve"}, {5, kFay, 0, 2, 1, 1, 3, "Fay"},
        {6, kHal, 0, 2, 2, 1, 0, "Hal"},
    };
    s.layout = layout;
    s.preview = std::move(preview);
    return s;
  }
  // The usual starting point: three pictures, one below the limit of four, so a test can add one
  // more. Layout 1 shows them evenly and 0 makes the first one big.
  static relaysim::ConferenceScript abc(std::int64_t layout = 1) {
    return script(layout, {{kAlice, 1}, {kBob, 1}, {kSelf, 1}});
  }

  // Enters the box with the script and waits until the model holds its attendees and layout.
  void enterWith(const relaysim::ConferenceScript& s) {
    // Set before entering, because the box answers from its script as soon as it is entered.
    sim().setScript(s);
    enterBox();
    auto service = TBAttendeeListService::sharedInstance();
    // Attendees and layout are waited for together, since having one does not mean that the other
    // has come. Hal is the last in the script's list.
    ASSERT_TRUE(pumpUntil([&] { return service->getConferenceUserInfo(kHal) && boxLayoutIs(s.layout, s.preview); }))
        << "the attendees or the layout never came";
  }
  // Compares the layout held by the service with the expected one, entry by entry and in order. It
  // can be polled from the start: while nothing has come it answers false.
  bool boxLayoutIs(std::int64_t layout, const std::vector<relaysim::PreviewEntry>& preview) {
    const auto held = TBAttendeeListService::sharedInstance()->getBoxPreviewInfoClone();
    if (!held || !held->PreviewList() || held->Layout() != layout || held->PreviewList()->size() != preview.size()) {
      return false;
    }
    // The sizes were found equal above, so one index serves both lists.
    for (std::size_t i = 0; i < preview.size(); ++i) {
      const auto& e = (*held->PreviewList())[i];
      if (!e || e->UserID() != preview[i].userId || e->PreviewType() != preview[i].previewType) return false;
    }
    return true;
  }
  // The container pushed over the pairing screen, then its panel opened by the main pane's
  // attendee-list button.
  void openPanel() {
    navi->showTvBoxMainWithCurrent(scanner.get());
    advance(1);
    // The container is not handed out by the call that shows it, so it is taken from the top of
    // the stack; with another screen on top the cast gives null and the next line fails.
    side = std::dynamic_pointer_cast<TBSideViewController>(navigation->topViewController());
    ASSERT_NE(side, nullptr);
    panel = side->attendeeListController();
    ASSERT_NE(panel, nullptr);
    // Goes through the real button, so the panel gets the same opening calls as in use. The helper
    // has to return void for the ASSERT macros to compile in it.
    ASSERT_TRUE(driver.tap(side->mainViewController()->meettingListButton()));
    advance(1);
    ASSERT_TRUE(side->isShow());
  }
  // Back to the pairing screen with the box screens gone, so the box can be entered anew.
  void leaveBoxScreens() {
    if (side && side->isShow()) side->hideSideBar();
    advance(1);
    navigation->popToViewController(scanner.get(), false);
    // Cleared so that the next entry starts as from the pairing screen; the pointers are dropped
    // as well, because openPanel() fetches a new container and panel.
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(false);
    panel.reset();
    side.reset();
  }
  // Closes and opens the same panel object. A pending edit does not survive this: the panel comes
  // back with the box's layout.
  void reopen() {
    side->hideSideBar();
    advance(1);
    side->showSideBar();
    advance(1);
  }

  std::shared_ptr<platform::TableView> table() { return panel->attendeeListTableView(); }
  std::shared_ptr<AttendeeListCell> row(int section, int r) {
    table()->layoutIfNeeded();
    return std::dynamic_pointer_cast<AttendeeListCell>(table()->cellForRowAtIndexPath({section, r}));
  }
  // The rows of a section as a person reads them: "user/type", "-" for the placeholder.
  // Rows below the fold are scrolled into view to be read; the table is left as it was.
  Ids rows(int section) {
    Ids out;
    window->layoutIfNeeded();
    // Remembered because the loop scrolls through the rows, and a test may go on to tap or measure
    // the table where it was.
    const platform::Point offset = table()->contentOffset();
    for (int r = 0; r < table()->numberOfRowsInSection(section); ++r) {
      // A row out of view has no cell to ask for, so each one is scrolled in before it is read.
      table()->scrollToRowAtIndexPath({section, r}, platform::TableViewScrollPosition::None, false);
      auto cell = row(section, r);
      auto entry = cell ? cell->previewInfo() : nullptr;
      // Fay's desktop reads as "1006/2" and her video as "1006/1". A row without an entry gives
      // "-", and so does one whose cell could not be had.
      out.push_back(entry ? std::to_string(entry->UserID()) + "/" + std::to_string(entry->PreviewType()) : "-");
    }
    table()->setContentOffset(offset);
    window->layoutIfNeeded();
    return out;
  }
  static Ids idsOf(const TCTVBoxCache::PreviewListPtr& list) {
    Ids out;
    // A null list reads as an empty one. The conditional makes a temporary list, whose life the
    // range loop extends until it ends.
    for (const auto& e : list ? *list : TCTVBoxCache::PreviewList{}) {
      out.push_back(std::to_string(e->UserID()) + "/" + std::to_string(e->PreviewType()));
    }
    return out;
  }
  // Gives the row's index or -1. The tap helpers test for -1 first and return false, so a missing
  // entry fails the test's ASSERT instead of tapping some other row.
  int rowOf(int section, const std::string& id) {
    const Ids r = rows(section);
    const auto it = std::find(r.begin(), r.end(), id);
    return it == r.end() ? -1 : static_cast<int>(it - r.begin());
  }
  // Taps the row of an entry (a tap anywhere on a row shows or hides its picture).
  bool tapRow(int section, const std::string& id) {
    const int r = rowOf(section, id);
    return r >= 0 && driver.select(table(), section, r);
  }
  // Looks in section 0 alone, since enlarging applies to pictures that are shown. The row must
  // also be in view after rows() has put the table back.
  bool tapAmplify(const std::string& id) {
    const int r = rowOf(0, id);
    return r >= 0 && driver.tap(row(0, r)->showVideoStatusBtn());
  }
  bool barShown() {
    auto bar = panel->pulishView();
    return !bar->isHidden() && bar->frame() == panel->rcPulishViewsNormal();
  }
  // Asks for both the hidden flag and the resting place below the panel. A bar still sliding away
  // meets neither this nor barShown() for certain, which is why tests advance half a second before
  // asking.
  bool barAway() { return panel->pulishView()->isHidden() && panel->pulishView()->frame() == panel->rcPulishViewsHide(); }
  bool shows(const std::string& key) { return driver.findByText(localized(key)) != nullptr; }
  std::shared_ptr<platform::ProgressHUD> hud() { return platform::ProgressHUD::HUDForView(*panel->view()); }
  // The layout in the panel's own copy, edits included: 0 with the first picture big, 1 with all
  // even. The box's copy is compared separately.
  std::int64_t localLayout() { return TCTVBoxCache::sharedVideoCache().lPreviewLayoutTypeLocalUI(); }
  std::shared_ptr<SubScreen> registerSubScreen(const std::string& name) {
    auto screen = std::make_shared<SubScreen>(name);
    // The maker returns the same screen for every request, so the test keeps hold of the object
    // whose counters it reads.
    TCScreenRegistry::registerScreen(name, [screen] { return screen; });
    return screen;
  }

  std::shared_ptr<TCPlaceholderViewController> scanner;
  std::shared_ptr<TBSideViewController> side;
  std::shared_ptr<TBAttendeeListController> panel;
};

TEST_F(TBAttendeeListControllerTest, PublishesAnAddedPictureAndFollowsTheBoxsAnswer) {
  enterWith(abc());
  openPanel();
  EXPECT_EQ(side->sidebar(), panel);
  EXPECT_EQ(panel->userCountLabel()->text(), localized("displayControl"));
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1002/1", "1003/1"}));
  // The not-shown list is sorted: this box first, then speakers, desktop shares, phones and PCs,
  // with the higher id ahead within a group. Hal is listed as 1008/0 although he sends no picture.
  EXPECT_EQ(rows(1), (Ids{"1008/0", "1006/2", "1006/1", "1005/1", "1004/1"}));
  EXPECT_TRUE(barAway()) << "in step with the box: no publish bar";
  EXPECT_EQ(panel->viewStatusMgrBtn()->titleForState(platform::ControlState::Normal), localized("SetAmplify"));

  // Dan is inserted at index 1, behind the speaker Alice, and leaves the lower section at once.
  // Nothing has been sent to the box yet, so the publish bar comes up.
  ASSERT_TRUE(tapRow(1, "1004/1"));
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1004/1", "1002/1", "1003/1"})) << "behind the speaker";
  EXPECT_EQ(rows(1), (Ids{"1008/0", "1006/2", "1006/1", "1005/1"}));
  EXPECT_TRUE(barShown());

  ASSERT_TRUE(driver.tap(panel->pulishButton()));
  EXPECT_EQ(hud() ? hud()->labelText() : "", localized("pulishing"));
  advance(1);
  const auto command = boxReceives(7);
  // Command 7 carries the layout and the list as strings, in the order of the rows on screen; that
  // order matters, as the first entry is the big one in layout 0.
  EXPECT_EQ(command, nlohmann::json::parse(R"({"CommandID":"7","CommandData":{"Layout":"1","PreviewList":[
      {"UserID":"1001","PreviewType":"1"},{"UserID":"1004","PreviewType":"1"},
      {"UserID":"1002","PreviewType":"1"},{"UserID":"1003","PreviewType":"1"}]}})"));
  EXPECT_TRUE(barAway());
  ASSERT_TRUE(pumpUntil([&] { return shows("pulishedViews"); }));
  EXPECT_FALSE(panel->isWaiting());
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1004/1", "1002/1", "1003/1"}));
  // After the answer, the box's copy equals the rows. With both copies the same, the check for a
  // pending edit turns false and the bar has no reason to return.
  EXPECT_EQ(idsOf(TCTVBoxCache::sharedVideoCache().pclPreviewInfoList()), rows(0)) << "the box's layout now";
  EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().checkDisplayViewStatusChanged());
}

TEST_F(TBAttendeeListControllerTest, AddedPictureGoesBehindSpeakersAndDesktopShares) {
  struct Case {
    const char* name;
    std::int64_t layout;
    std::vector<relaysim::PreviewEntry> preview;
    std::string added;
    Ids after;
  };
  // A new picture goes right behind the leading speaker or desktop share. In "speaker second"
  // Alice is at index 1, so Dan lands at 2 behind her and Bob stays big; with no speaker shown he
  // goes to index 0, ahead of Bob.
  for (const Case& c : std::vector<Case>{
           {"average, speaker first", 1, {{kAlice, 1}, {kBob, 1}, {kSelf, 1}}, "1004/1",
            {"1001/1", "1004/1", "1002/1", "1003/1"}},
           {"amplify, speaker big", 0, {{kAlice, 1}, {kBob, 1}, {kSelf, 1}}, "1004/1",
            {"1001/1", "1004/1", "1002/1", "1003/1"}},
           {"amplify, speaker second", 0, {{kBob, 1}, {kAlice, 1}, {kSelf, 1}}, "1004/1",
            {"1002/1", "1001/1", "1004/1", "1003/1"}},
           {"average, no speaker shown", 1, {{kBob, 1}, {kSelf, 1}}, "1004/1", {"1004/1", "1002/1", "1003/1"}},
           {"a desktop share not shown is added like a video", 1, {{kAlice, 1}, {kBob, 1}}, "1006/2",
            {"1001/1", "1006/2", "1002/1"}},
           {"behind a shown desktop share", 1, {{kFay, 2}, {kBob, 1}}, "1004/1", {"1006/2", "1004/1", "1002/1"}},
           {"an empty list appends", 0, {}, "1004/1", {"1004/1"}}}) {
    SCOPED_TRACE(c.name);
    enterWith(script(c.layout, c.preview));
    openPanel();
    // Taken before the tap to show that an edit changes the panel's own copy and leaves the box's
    // list alone.
    const Ids before = idsOf(TCTVBoxCache::sharedVideoCache().unDisplayAttendeeListArray());
    ASSERT_TRUE(tapRow(1, c.added));
    EXPECT_EQ(rows(0), c.after);
    EXPECT_EQ(rowOf(1, c.added), -1);
    EXPECT_EQ(idsOf(TCTVBoxCache::sharedVideoCache().unDisplayAttendeeListArray()), before)
        << "the box's copy is untouched by an edit";
    EXPECT_TRUE(barShown());
    // Each case needs a fresh entry with its own script, so the screens are taken down at the end
    // of the round.
    leaveBoxScreens();
  }
}

TEST_F(TBAttendeeListControllerTest, RefusedEditsChangeNothing) {
  // Four pictures fill the screen, so the next one tapped must be refused.
  enterWith(script(1, {{kAlice, 1}, {kBob, 1}, {kSelf, 1}, {kDan, 1}}));
  openPanel();
  const Ids shown = rows(0), unshown = rows(1);

  // A fifth picture: the capacity tip for 2 s.
  ASSERT_TRUE(tapRow(1, "1005/1"));
  EXPECT_EQ(rows(0), shown);
  EXPECT_EQ(rows(1), unshown);
  EXPECT_TRUE(barAway());
  auto tip = panel->capacityTip();
  ASSERT_NE(tip, nullptr);
  // The tip covers the whole 375 point screen, but its box is centred on the panel: 332.5 / 2 =
  // 166.25, not 187.5.
  EXPECT_EQ(tip->frame(), Rect(0, 0, 375, 667));
  auto box = tip->subviews().at(0);
  EXPECT_EQ(box->frame().size, (platform::Size{210, 135}));
  EXPECT_DOUBLE_EQ(box->frame().midX(), 332.5 / 2);
  EXPECT_TRUE(shows("tipViewsShow"));
  // 1.9 s and then 0.2 s more stand on either side of the 2 s life, so a tip that goes too early
  // or stays too long is caught.
  advance(1.9);
  EXPECT_NE(panel->capacityTip(), nullptr);
  advance(0.2);
  // The local pointer keeps the view alive after the panel has let go of it, so its missing
  // superview can still be checked.
  EXPECT_EQ(tip->superview(), nullptr);
  EXPECT_FALSE(shows("tipViewsShow"));

  // A no-picture entry and a shown desktop share do nothing.
  ASSERT_TRUE(tapRow(1, "1008/0"));
  EXPECT_EQ(rows(0), shown);
  EXPECT_EQ(rows(1), unshown);
  EXPECT_TRUE(barAway());
}

TEST_F(TBAttendeeListControllerTest, TheLastPictureAndAShownDesktopShareStay) {
  enterWith(script(1, {{kFay, 2}, {kBob, 1}}));
  openPanel();
  ASSERT_TRUE(tapRow(0, "1006/2"));
  // The tap reaches the row, so the helper reports success, yet the desktop share stays: it cannot
  // be taken off from here.
  EXPECT_EQ(rows(0), (Ids{"1006/2", "1002/1"}));
  EXPECT_TRUE(barAway());

  // Bob goes back to the not-shown list, sorted (phones ahead of PCs); the box's copy stays.
  ASSERT_TRUE(tapRow(0, "1002/1"));
  EXPECT_EQ(rows(0), (Ids{"1006/2"}));
  EXPECT_EQ(rows(1), (Ids{"1003/1", "1008/0", "1001/1", "1002/1", "1006/1", "1005/1", "1004/1"}));
  // The same list without 1002/1: the box still shows Bob, so its copy must not list him as not
  // shown until the change is published.
  EXPECT_EQ(idsOf(TCTVBoxCache::sharedVideoCache().unDisplayAttendeeListArray()),
            (Ids{"1003/1", "1008/0", "1001/1", "1006/1", "1005/1", "1004/1"}));
  EXPECT_TRUE(barShown());

  // Bob back on: the copy is the box's again and the bar goes.
  ASSERT_TRUE(tapRow(1, "1002/1"));
  // Bob is inserted behind the desktop share, which is where he was before. The edited copy thus
  // equals the box's again and the edit counts as undone.
  EXPECT_EQ(rows(0), (Ids{"1006/2", "1002/1"}));
  EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().checkDisplayViewStatusChanged());
  advance(0.5);
  EXPECT_TRUE(barAway());

  leaveBoxScreens();
  enterWith(script(1, {{kAlice, 1}}));
  openPanel();
  ASSERT_TRUE(tapRow(0, "1001/1"));
  // Taking off the single remaining picture is refused with a tip, as at least one has to stay.
  EXPECT_TRUE(shows("minDisplay1Video"));
  EXPECT_EQ(rows(0), (Ids{"1001/1"}));
  EXPECT_TRUE(barAway());
}

TEST_F(TBAttendeeListControllerTest, AmplifyButtonsAndTheLayoutSwitch) {
  enterWith(script(0, {{kAlice, 1}, {kBob, 1}, {kSelf, 1}}));
  openPanel();
  EXPECT_EQ(panel->viewStatusMgrBtn()->titleForState(platform::ControlState::Normal), localized("SetAverage"));
  ASSERT_TRUE(tapAmplify("1003/1"));
  // The tapped picture trades places with the first one: 1001, 1002, 1003 becomes 1003, 1002,
  // 1001. It is a swap, so the middle one keeps its place.
  EXPECT_EQ(rows(0), (Ids{"1003/1", "1002/1", "1001/1"}));
  EXPECT_EQ(localLayout(), 0);
  EXPECT_TRUE(barShown()) << "the same pictures in another order count as a change";
  ASSERT_TRUE(tapAmplify("1003/1"));
  // Tapping the picture that is already big keeps the order and switches to the even layout.
  EXPECT_EQ(rows(0), (Ids{"1003/1", "1002/1", "1001/1"}));
  EXPECT_EQ(localLayout(), 1);
  EXPECT_EQ(panel->viewStatusMgrBtn()->titleForState(platform::ControlState::Normal), localized("SetAmplify"));
  ASSERT_TRUE(tapAmplify("1002/1"));
  // From the even layout a tap does both: 1002 trades places with 1003 at the front and the layout
  // goes back to 0.
  EXPECT_EQ(rows(0), (Ids{"1002/1", "1003/1", "1001/1"}));
  EXPECT_EQ(localLayout(), 0);

  // Back to the box's state by the buttons: the bar goes.
  ASSERT_TRUE(tapAmplify("1001/1"));
  // Starting from 1002, 1003, 1001, the tap on 1001 gives 1001, 1003, 1002, and this one gives
  // 1002, 1003, 1001 again.
  ASSERT_TRUE(tapAmplify("1002/1"));
  EXPECT_EQ(rows(0), (Ids{"1002/1", "1003/1", "1001/1"}));
  ASSERT_TRUE(tapAmplify("1003/1"));
  // The tap on 1003 gave 1003, 1002, 1001, and this one swaps the ends to 1001, 1002, 1003, the
  // order and layout the box holds.
  ASSERT_TRUE(tapAmplify("1001/1"));
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1002/1", "1003/1"}));
  EXPECT_EQ(localLayout(), 0);
  advance(0.5);
  EXPECT_TRUE(barAway());
  // The layout alone is enough to count as a change, with the pictures and their order untouched.
  // The title button and the one tapped next both switch it.
  ASSERT_TRUE(driver.tap(panel->viewStatusMgrBtn()));
  EXPECT_EQ(localLayout(), 1);
  EXPECT_TRUE(barShown());
  ASSERT_TRUE(driver.tap(panel->viewStatusBtn()));
  EXPECT_EQ(localLayout(), 0);
  advance(0.5);
  EXPECT_TRUE(barAway());

  // The bar shown again before its slide away ends stays shown.
  ASSERT_TRUE(driver.tap(panel->viewStatusBtn()));
  ASSERT_TRUE(driver.tap(panel->viewStatusBtn()));
  // The three taps take the layout to 1, 0 and 1 with no time between them, so the bar is told to
  // come, go and come. The end of the earlier slide away must not hide it afterwards.
  ASSERT_TRUE(driver.tap(panel->viewStatusBtn()));
  advance(1);
  EXPECT_TRUE(barShown());
}

TEST_F(TBAttendeeListControllerTest, JoinsLeavesAndLayoutReports) {
  enterWith(script(1, {{kAlice, 1}, {kSelf, 1}, {kFay, 2}, {kDan, 1}}));
  openPanel();
  EXPECT_EQ(rows(1), (Ids{"1008/0", "1002/1", "1006/1", "1005/1"}));
  // Notification 1002 reports one user's leaving by the bare id, and 1010 reports joins as an
  // array. Both go through the simulated box, so the change arrives later and has to be waited
  // for.
  auto leave = [&](std::int64_t user) { ASSERT_TRUE(sim().pushNotification(1002, nlohmann::json(user))); };
  auto join = [&](const relaysim::Attendee& a) {
    ASSERT_TRUE(sim().pushNotification(1010, nlohmann::json::array({relaysim::AttendeeJson(a)})));
  };

  // Fay's rows leave both sections at once.
  leave(kFay);
  ASSERT_TRUE(pumpUntil([&] { return rowOf(1, "1006/1") < 0; }));
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1003/1", "1004/1"}));
  EXPECT_EQ(rows(1), (Ids{"1008/0", "1002/1", "1005/1"}));
  // A leave changes the box's copy along with the panel's, so it is not taken for an edit by the
  // user.
  EXPECT_EQ(idsOf(TCTVBoxCache::sharedVideoCache().pclPreviewInfoList()), (Ids{"1001/1", "1003/1", "1004/1"}));
  // With Fay gone, these three are all that is left in the lower section, which empties it.
  for (auto user : {kHal, kBob, kEve}) leave(user);
  ASSERT_TRUE(pumpUntil([&] { return rows(1) == Ids{"-"}; })) << "the emptied section shows its placeholder";

  // One picture into the empty section takes the placeholder's row; two at once as well.
  const relaysim::Attendee jo{8, 1010, 0, 6, 1, 1, 1, "Jo"}, ivy{7, 1009, 0, 2, 1, 1, 3, "Ivy"},
      kim{9, 1011, 0, 6, 1, 1, 1, "Kim"};
  join(jo);
  ASSERT_TRUE(pumpUntil([&] { return rows(1) == Ids{"1010/1"}; }));
  leave(1010);
  ASSERT_TRUE(pumpUntil([&] { return rows(1) == Ids{"-"}; }));
  join(ivy);
  ASSERT_TRUE(pumpUntil([&] { return rows(1).size() == 2; }));
  // Ivy sends both video and desktop (her last number is 3), so a single join adds two rows to a
  // section that held just its placeholder.
  EXPECT_EQ(rows(1), (Ids{"1009/2", "1009/1"}));
  join(kim);
  ASSERT_TRUE(pumpUntil([&] { return rows(1).size() == 3; }));
  // Kim is on a phone, so the new row goes between Ivy's desktop share and her video from a PC and
  // not at the end.
  EXPECT_EQ(rows(1), (Ids{"1009/2", "1011/1", "1009/1"}));

  // A pending edit survives a leave and a layout report.
  ASSERT_TRUE(driver.tap(panel->viewStatusMgrBtn()));
  // Dan is among the shown pictures while the switch to layout 0 is still unpublished. His row has
  // to go and the edited layout has to stay.
  leave(kDan);
  ASSERT_TRUE(pumpUntil([&] { return rowOf(0, "1004/1") < 0; }));
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1003/1"}));
  EXPECT_EQ(localLayout(), 0);
  EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().checkDisplayViewStatusChanged());
  // A report that differs from the edit in both pictures and layout. The box's copy takes it over,
  // while the panel goes on showing what the user is working on.
  auto report = script(1, {{kAlice, 1}, {1011, 1}});
  ASSERT_TRUE(sim().pushNotification(1009, relaysim::LayoutJson(report)));
  ASSERT_TRUE(pumpUntil([&] { return boxLayoutIs(1, report.preview); }));
  // The service holds the report already; this gives the panel its chance to react, so the
  // unchanged rows below mean something.
  advance(0.1);
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1003/1"})) << "the edit stays";
  EXPECT_EQ(localLayout(), 0);

  // The user's own leave is ignored.
  leave(kSelf);
  // The condition is never true, so this waits the full 300 ms of real time, for a change that
  // should not come.
  pumpUntil([] { return false; }, milliseconds(300));
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1003/1"}));

  // Reopening drops the edit; without one, a layout report is followed.
  reopen();
  // The reopened panel shows the layout reported in the meantime, Alice and Kim evenly, and not
  // the edit it was closed with.
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1011/1"}));
  EXPECT_EQ(localLayout(), 1);
  report = script(0, {{1011, 1}, {kAlice, 1}, {1009, 2}});
  ASSERT_TRUE(sim().pushNotification(1009, relaysim::LayoutJson(report)));
  ASSERT_TRUE(pumpUntil([&] { return rows(0) == Ids{"1011/1", "1001/1", "1009/2"}; }));
  EXPECT_EQ(localLayout(), 0);
}

TEST_F(TBAttendeeListControllerTest, TitleTapWritesTheDiagnosticDumpOnceEveryThreeSeconds) {
  enterWith(abc());
  openPanel();
  ASSERT_TRUE(driver.tap(panel->userCountLabel()));
  EXPECT_TRUE(panel->bPrintAttendeeListLog());
  EXPECT_NE(driver.findByText("参会列表缓存已打印"), nullptr);
  // 2.9 s and then 0.2 s more bracket the three seconds during which the flag stays set.
  advance(2.9);
  EXPECT_TRUE(panel->bPrintAttendeeListLog());
  advance(0.2);
  EXPECT_FALSE(panel->bPrintAttendeeListLog());
}

TEST_F(TBAttendeeListControllerTest, PublishingRefusedTimedOutRejectedAndCancelled) {
  enterWith(abc());
  openPanel();
  ASSERT_TRUE(tapRow(1, "1004/1"));

  // Not handed over: the tip, the bar stays, a second tap tries again.
  refuseBoxCommands() = true;
  ASSERT_TRUE(driver.tap(panel->pulishButton()));
  // The command could not be handed over, so no wait begins and the tip comes without any time
  // passing.
  EXPECT_TRUE(shows("adjustBoxPreviewInfoFailed"));
  EXPECT_FALSE(panel->isWaiting());
  EXPECT_TRUE(barShown());
  refuseBoxCommands() = false;
  // Lets the tip run out, so the text checks that follow do not find it still on screen.
  advance(3);

  // No answer: the time-out at the 30th tick, its text for 2.5 s; the spinner goes with the
  // wait, and the still-pending edit gets its bar back.
  sim().withholdAnswer(7);
  ASSERT_TRUE(driver.tap(panel->pulishButton()));
  // The command did reach the box; with the answer withheld, it is the panel's own timer that has
  // to end the wait.
  EXPECT_TRUE(boxReceives(7).is_object());
  EXPECT_TRUE(panel->isWaiting());
  advance(4);
  // The timer ticks once a second, so 4 s make a count of 4. The fifth tick sets the cancel flag,
  // with the wait still running.
  EXPECT_EQ(panel->nTimerCount(), 4);
  advance(1);
  EXPECT_TRUE(panel->bCancelScan());
  // Brings the count to 4 + 1 + 24 = 29, one short of the limit: still waiting and no text yet.
  // The next second ends it and puts the count back to 0.
  advance(24);
  EXPECT_TRUE(panel->isWaiting());
  EXPECT_FALSE(shows("pulishAttendeeListTimeout"));
  advance(1);
  EXPECT_FALSE(panel->isWaiting());
  EXPECT_EQ(panel->nTimerCount(), 0);
  EXPECT_TRUE(shows("pulishAttendeeListTimeout"));
  advance(1);
  EXPECT_FALSE(shows("pulishing")) << "the spinner left with the wait";
  EXPECT_TRUE(barAway());
  // Now 3 s after the time-out, past the 2.5 s of its text. The bar comes back when the text has
  // gone, one second after it being still too early.
  advance(2);
  EXPECT_FALSE(shows("pulishAttendeeListTimeout"));
  EXPECT_TRUE(barShown()) << "the edit is still pending";

  // An answer after the time-out still tells and reloads.
  auto published = abc();
  // The layout the box would hold had it taken the edit: Dan behind Alice. The late answer pushed
  // below carries it with result 0, so it is told as a success though no wait is running.
  published.preview = {{kAlice, 1}, {kDan, 1}, {kBob, 1}, {kSelf, 1}};
  sim().setScript(published);
  const auto layout = relaysim::LayoutJson(published);
  ASSERT_TRUE(sim().pushText(relaysim::AnswerEnvelope(8, 0, &layout)));
  ASSERT_TRUE(pumpUntil([&] { return shows("pulishedViews"); }));
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1004/1", "1002/1", "1003/1"}));
  advance(3);
  EXPECT_TRUE(barAway());

  // A refusal by the box is no success: its tip, and the box's layout again.
  sim().withholdAnswer(7, false);
  // A result other than 0 means that the box refused the command. The answer does arrive, so this
  // is a different way out from the time-out above.
  sim().setCommandResult(7, 5);
  ASSERT_TRUE(tapRow(0, "1002/1"));
  commandsBefore = sim().commands().size();
  ASSERT_TRUE(driver.tap(panel->pulishButton()));
  ASSERT_TRUE(pumpUntil([&] { return !panel->isWaiting(); }));
  EXPECT_TRUE(shows("adjustBoxPreviewInfoFailed"));
  EXPECT_FALSE(shows("pulishedViews"));
  // Bob is back in his row: after a refusal the panel drops the edit and shows the box's layout,
  // unlike after a time-out, where the edit stays pending.
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1004/1", "1002/1", "1003/1"}));
  advance(3);

  // Cancel drops the edit.
  ASSERT_TRUE(tapRow(0, "1002/1"));
  EXPECT_TRUE(barShown());
  ASSERT_TRUE(driver.tap(panel->cancelButton()));
  // Checked before time passes: cancelling restores the rows at once, and the slide of the bar
  // comes after.
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1004/1", "1002/1", "1003/1"}));
  advance(0.5);
  EXPECT_TRUE(barAway());

  // Closing the panel during a wait stops it and takes the spinner away.
  sim().withholdAnswer(7);
  ASSERT_TRUE(tapRow(0, "1002/1"));
  ASSERT_TRUE(driver.tap(panel->pulishButton()));
  EXPECT_TRUE(panel->isWaiting());
  side->hideSideBar();
  // The wait ends within the hiding call itself. A timer left running could otherwise report a
  // time-out for a panel that is closed.
  EXPECT_FALSE(panel->isWaiting());
  advance(1);
  EXPECT_EQ(hud(), nullptr);
  side->showSideBar();
  advance(1);
  // The edit that took Bob off was not confirmed by the box, so the reopened panel shows him
  // again.
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1004/1", "1002/1", "1003/1"}));
}

TEST_F(TBAttendeeListControllerTest, BottomBarFollowsTheUsersRole) {
  struct Case {
    const char* name;
    std::int64_t role;
    bool manager;
  };
  // Roles 4 and 2 both get the manager button and 1 does not. The speaker stands last because the
  // part after the loop goes on with his open panel.
  for (const Case& c : {Case{"neither host nor speaker", 1, false}, Case{"host", 4, true}, Case{"speaker", 2, true}}) {
    SCOPED_TRACE(c.name);
    enterWith(script(1, {{kAlice, 1}}, c.role));
    openPanel();
    // With the manager there are three icons 96 points apart, without it two that are 126 apart.
    // Leaving out the manager thus moves the other two as well.
    const std::vector<double> xs = c.manager ? std::vector<double>{48, 144, 240} : std::vector<double>{78, 204};
    EXPECT_EQ(panel->nDisplayButtonFlag(), c.manager ? 1 : 2);
    EXPECT_EQ(!panel->confMgrImg()->isHidden(), c.manager);
    EXPECT_EQ(!panel->confMgrBtn()->isHidden(), c.manager);
    std::vector<std::shared_ptr<platform::ImageView>> icons;
    std::vector<std::shared_ptr<platform::Button>> labels;
    if (c.manager) {
      icons.push_back(panel->confMgrImg());
      labels.push_back(panel->confMgrBtn());
    }
    // The manager was put in first when it is there, so icons, labels and the positions in xs run
    // in the same order from the left.
    icons.insert(icons.end(), {panel->confSetImg(), panel->confInfoImg()});
    labels.insert(labels.end(), {panel->confSetBtn(), panel->confInfoBtn()});
    for (std::size_t i = 0; i < icons.size(); ++i) {
      EXPECT_FALSE(icons[i]->isHidden());
      EXPECT_EQ(icons[i]->frame(), Rect(xs[i], 580, 40, 40));
      // A label is 70 wide under an icon of 40, so it starts 15 further left to share the icon's
      // centre: for an icon at 48 it runs from 33 to 103, and both centre on 68.
      EXPECT_EQ(labels[i]->frame(), Rect(xs[i] - 15, 631, 70, 10));
    }
    // Leaves the last case open; the role changes below need a live panel.
    if (c.role != 2) leaveBoxScreens();
  }

  // A role change is laid out at the next attendee record.
  auto self = script(1, {{kAlice, 1}}, 4).attendees[2];
  // Sends this box's own record with the role lowered to 1. The wait on the flag is needed because
  // the bar is laid out when the record arrives, not when it is sent.
  ASSERT_TRUE(sim().pushNotification(1001, relaysim::AttendeeJson([&] {
    auto a = self;
    a.role = 1;
    return a;
  }())));
  ASSERT_TRUE(pumpUntil([&] { return panel->nDisplayButtonFlag() == 2; }));
  EXPECT_TRUE(panel->confMgrImg()->isHidden());
  EXPECT_EQ(panel->confSetImg()->frame().origin.x, 78);
  ASSERT_TRUE(sim().pushNotification(1001, relaysim::AttendeeJson(self)));
  ASSERT_TRUE(pumpUntil([&] { return panel->nDisplayButtonFlag() == 1; }));
  EXPECT_FALSE(panel->confMgrImg()->isHidden());
  EXPECT_EQ(panel->confSetImg()->frame().origin.x, 144);
}

TEST_F(TBAttendeeListControllerTest, MeetingManagerSlidesInAndOutOfThePanel) {
  enterWith(script(1, {{kAlice, 1}, {kBob, 1}}, 4));
  openPanel();
  auto manager = panel->meetingMgrViewController();
  ASSERT_NE(manager, nullptr) << "made when the panel opens";
  EXPECT_TRUE(manager->view()->isHidden());
  // While closed it waits just left of the panel, shifted by its own full width, so that it can
  // slide in from there.
  EXPECT_EQ(manager->view()->frame().origin.x, -manager->view()->frame().width());
  ASSERT_TRUE(driver.tap(panel->confMgrImg()));
  EXPECT_FALSE(manager->view()->isHidden());
  EXPECT_EQ(manager->view()->frame(), panel->view()->bounds());
  // Last among the subviews means drawn on top, so it covers the panel's list and bottom bar.
  EXPECT_EQ(panel->view()->subviews().back(), manager->view());
  EXPECT_NE(driver.findByText(localized("MeetingMgr")), nullptr);
  EXPECT_EQ(manager->section(0)->size(), 2u);
  ASSERT_TRUE(driver.tap(manager->returnBtn()));
  advance(0.3);
  EXPECT_TRUE(manager->view()->isHidden());

  // Back drops a pending edit as it slides out, then hides the manager. (The publish bar
  // covers the bottom bar while an edit is pending: the edit comes behind the manager.)
  ASSERT_TRUE(driver.tap(panel->confMgrImg()));
  panel->changeViewStatus();
  ASSERT_TRUE(driver.tap(manager->returnBtn()));
  // The edit is dropped as Back is tapped, while the view is hidden 0.3 s later, when the slide
  // has ended. The two checks before the advance pin down that order.
  EXPECT_EQ(localLayout(), 1) << "the box's layout again";
  EXPECT_FALSE(manager->view()->isHidden());
  advance(0.3);
  EXPECT_TRUE(manager->view()->isHidden());

  // Opened again within the slide-out, it stays.
  ASSERT_TRUE(driver.tap(panel->confMgrBtn()));
  ASSERT_TRUE(driver.tap(manager->returnBtn()));
  // 0.1 s is inside the 0.3 s slide, so the manager is opened while the first slide is still
  // running.
  advance(0.1);
  ASSERT_TRUE(driver.tap(panel->confMgrBtn()));
  // Long enough for the end of the interrupted slide to come; if that still hid the view, it would
  // vanish here after having been opened again.
  advance(1);
  EXPECT_FALSE(manager->view()->isHidden());
  EXPECT_EQ(manager->view()->frame(), panel->view()->bounds());

  // Its request to close the panel closes the container's panel; closing hides it.
  panel->hideAttendeeListView();
  EXPECT_FALSE(side->isShow());
  advance(1);
  EXPECT_TRUE(manager->view()->isHidden());
}

TEST_F(TBAttendeeListControllerTest, SettingsAndConferenceInformationAreMadeOnceAndRefreshedEachTime) {
  auto settings = registerSubScreen("TBSettingBaseViewController");
  int detailsAsked = 0;
  // Counts the requests and calls neither block, so the details stay unanswered. It refers to a
  // local counter and so has to be taken out again before the test returns.
  TBMeetingInfoHook::install([&](const std::string&, const std::string&, const std::string&, const std::string&,
                                 TBMeetingInfoHook::OkBlock, TBMeetingInfoHook::NgBlock) { ++detailsAsked; });
  enterWith(abc());
  openPanel();
  std::shared_ptr<platform::ViewController> info;
  // Two openings of each screen, in turn. The first shows that the screen is made and the second
  // that the same one is used and asked to refresh.
  for (int opening = 1; opening <= 2; ++opening) {
    for (const bool isSettings : {true, false}) {
      // One screen is opened by its icon and the other by its label, as both lead there. The casts
      // give the two branches a common type.
      ASSERT_TRUE(driver.tap(isSettings ? std::shared_ptr<platform::View>(panel->confSetImg())
                                        : std::shared_ptr<platform::View>(panel->confInfoBtn())));
      advance(1);
      // Depending on who presents it, the screen hangs on the container or on the navigation
      // controller, so both places are looked at.
      auto* shown = side->presentedViewController() ? side->presentedViewController()
                                                    : navigation->presentedViewController();
      auto* navi = dynamic_cast<platform::NavigationController*>(shown);
      ASSERT_NE(navi, nullptr);
      const auto screen = navi->viewControllers().front();
      if (isSettings) {
        EXPECT_EQ(screen, settings);
        EXPECT_EQ(settings->refreshes, opening);
      } else {
        // Remembered at the first opening; at the second, the comparison below fails if a new one
        // was made.
        if (!info) info = screen;
        EXPECT_EQ(screen, info) << "made once";
        EXPECT_EQ(screen, panel->confInfoViewController());
        EXPECT_EQ(detailsAsked, opening) << "the details are asked again at each opening";
      }
      // Dismissed without animation, so that the next round's tap meets the panel and not the
      // screen above it.
      shown->presentingViewController()->dismissViewController(false);
      advance(1);
    }
  }
  EXPECT_EQ(panel->settingBaseController(), settings);
  EXPECT_EQ(settings->container.lock(), side);
  side->hideSideBar();
  EXPECT_EQ(settings->dismissals, 1) << "closing the panel closes the settings";
  TBMeetingInfoHook::install(nullptr);
}

TEST_F(TBAttendeeListControllerTest, LayoutQueryAnswersFillThePanelOrShowTheCommonErrorText) {
  enterWith(abc());
  openPanel();
  // A refused query keeps the sections and says why, with the spinner gone.
  panel->showLoadingProgressWithMsg(*panel->view(), "waiting");
  // Calls the answer's handler directly, with a failing code and no layout. The null must leave
  // the sections alone, so the rows shown before are expected again.
  panel->onQueryBoxPreviewInfoCommandRltWith(7, nullptr);
  advance(0.5);
  EXPECT_EQ(hud(), nullptr);
  EXPECT_NE(driver.findByText(Tool::getCommonErrorByCode(7)), nullptr);
  EXPECT_EQ(rows(0), (Ids{"1001/1", "1002/1", "1003/1"}));
  advance(3);

  // An answer with a layout rebuilds both copies from it, dropping an edit.
  ASSERT_TRUE(tapRow(1, "1004/1"));
  // Differs from the box's script in pictures, order and layout, so each of the values checked
  // below can only come from this answer.
  auto answer = std::make_shared<CBoxPreviewInfo>();
  answer->setLayout(0);
  answer->addPreviewInfo(std::make_shared<CConfUserPreviewInfo>(kEve, 1));
  answer->addPreviewInfo(std::make_shared<CConfUserPreviewInfo>(kBob, 1));
  panel->onQueryBoxPreviewInfoCommandRltWith(0, answer);
  EXPECT_EQ(rows(0), (Ids{"1005/1", "1002/1"}));
  EXPECT_EQ(idsOf(TCTVBoxCache::sharedVideoCache().pclPreviewInfoList()), (Ids{"1005/1", "1002/1"}));
  EXPECT_EQ(localLayout(), 0);
  // Worked out anew from the attendees: everything that is not Eve's or Bob's picture, sorted as
  // usual with this box in front and Dan back among the PCs.
  EXPECT_EQ(rows(1), (Ids{"1003/1", "1008/0", "1001/1", "1006/2", "1006/1", "1004/1"}));
  EXPECT_FALSE(TCTVBoxCache::sharedVideoCache().checkDisplayViewStatusChanged());
}

TEST_F(TBAttendeeListControllerTest, GeometryOnA375By667Screen) {
  enterWith(abc());
  openPanel();
  EXPECT_EQ(panel->getViewFrame(), Rect(0, 20, 332.5, 667));
  EXPECT_EQ(panel->userCountLabel()->frame(), Rect(20, 20, 150, 40));
  // 60 is the end of the header label, 20 + 40, and the table runs to 60 + 507 = 567.
  EXPECT_EQ(table()->frame(), Rect(0, 60, 332.5, 507)) << "below the header, up to the line";
  EXPECT_EQ(table()->rectForHeaderInSection(0).height(), 30);
  EXPECT_EQ(table()->rectForRowAtIndexPath({0, 0}).height(), 57.5);
  EXPECT_EQ(row(0, 0)->separatorInset().left, 48);
  // An inset far wider than the row leaves no room for the line, which is how it is suppressed for
  // one row.
  EXPECT_EQ(row(0, 2)->separatorInset().right, 10000000) << "no line under a section's last row";
  EXPECT_EQ(panel->rcTip(), Rect(0, 0, 332.5, 30));
  // The shown bar ends at the bottom of the screen, 581.5 + 85.5 = 667, and the hidden one begins
  // there, so it lies wholly below.
  EXPECT_EQ(panel->rcPulishViewsNormal(), Rect(0, 667 - 85.5, 332.5, 85.5));
  EXPECT_EQ(panel->rcPulishViewsHide(), Rect(0, 667, 332.5, 85.5));
  EXPECT_EQ(panel->pulishButton()->frame(), Rect(20, 20, 170, 45));
  // The publish button ends at 20 + 170 = 190, which leaves a gap of 20 before this one; this one
  // ends at 312, 20.5 short of the panel's edge.
  EXPECT_EQ(panel->cancelButton()->frame(), Rect(210, 20, 102, 45));
  EXPECT_EQ(panel->pulishButton()->layer().cornerRadius, 22);
  EXPECT_EQ(panel->pulishButton()->titleLabel()->font().pointSize, 17);
  // Radius and font are worked out from the current screen, so a smaller one gives 18 and 13
  // instead of 22 and 17. The main screen is shared, so its size is put back at the end.
  platform::Screen::mainScreen().setBounds(Rect(0, 0, 320, 568));
  EXPECT_EQ(TBAttendeeListController::cornerRadiusPulishV(), 18);
  EXPECT_EQ(TBAttendeeListController::pulishViewsFont().pointSize, 13);
  platform::Screen::mainScreen().setBounds(Rect(0, 0, 375, 667));
}

// The header strip (the title "电视显示控制" and the layout switch) and the first section's
// header lie one below the other in the picture: the title band shows the panel's colour
// only, the section header its own below it.
TEST_F(TBAttendeeListControllerTest, TitleRowAndFirstSectionHeaderDoNotOverlap) {
  enterWith(abc());
  openPanel();
  window->layoutIfNeeded();
  const Rect title = panel->userCountLabel()->frameInWindow();
  ASSERT_EQ(panel->userCountLabel()->text(), localized("displayControl"));
  // A null target converts to window coordinates, the same ones frameInWindow() gives for the
  // title, so the two rectangles can be compared.
  const Rect header = table()->convertRectToView(table()->rectForHeaderInSection(0), nullptr);
  EXPECT_LE(title.maxY(), header.minY());
  const platform::Image shot = platform::render(*window);
  // Turns a theme colour's 0 to 1 parts into bytes by rounding, 1.0 giving 255, with alpha full as
  // in a finished frame.
  auto rgba = [](const platform::Color& c) {
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    return platform::Image::Rgba{byte(c.r), byte(c.g), byte(c.b), 255};
  };
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  // If both colours were the same, the pixel checks below could not tell the title's band from the
  // section header.
  ASSERT_NE(rgba(theme.getTvBoxBgColor()), rgba(theme.getTvBoxDeepBgColor()));
  // Left of the title's text, down the title's whole height; then inside the section header.
  for (double y = title.minY() + 1; y < title.maxY(); y += 4) {
    // Column 4 lies left of the label, which starts at 20, so the text cannot disturb the colour.
    // Every fourth row is enough to notice a header reaching up into the band.
    EXPECT_EQ(shot.pixel(4, static_cast<int>(y)), rgba(theme.getTvBoxBgColor())) << y;
  }
  EXPECT_EQ(shot.pixel(4, static_cast<int>(header.midY())), rgba(theme.getTvBoxDeepBgColor()));
}

// A row's marks (the check before the name, the device after it) keep to their own places:
// where the name stands, the picture is the same with or without them.
TEST_F(TBAttendeeListControllerTest, RowMarksDrawNothingWhereTheNameStands) {
  enterWith(abc());
  openPanel();
  for (int r = 0; r < 3; ++r) {
    auto cell = row(0, r);
    ASSERT_NE(cell, nullptr);
    SCOPED_TRACE(cell->showAttendeeNameLabel()->text());
    window->layoutIfNeeded();
    const Rect name = cell->showAttendeeNameLabel()->frameInWindow();
    // The name is made invisible in both pictures, so any difference in its area has to come from
    // the marks.
    cell->showAttendeeNameLabel()->setAlpha(0);
    const platform::Image withMarks = platform::render(*window, 2);
    cell->showStatusBtn()->setAlpha(0);
    cell->showModeImg()->setAlpha(0);
    const platform::Image withoutMarks = platform::render(*window, 2);
    // Put back for the next row, which is compared in the same window.
    cell->showStatusBtn()->setAlpha(1);
    cell->showModeImg()->setAlpha(1);
    cell->showAttendeeNameLabel()->setAlpha(1);
    // Both pictures are drawn at scale 2, and the same scale is passed here to turn the name's
    // frame into pixels.
    EXPECT_EQ(duvtest::countDiffering(withMarks, withoutMarks, name, 2), 0) << platform::toString(name);
  }
}

// Whether the ink of a mark (the pixels that change when it is drawn) is an empty box, the
// way a missing character is drawn: ink along most of each side of its extent, little inside.
bool inkIsAnEmptyBox(const platform::Image& with, const platform::Image& without, const Rect& frame, double scale) {
  // Rounded down here and up for the far edges, so pixels the mark covers in part belong to the
  // area searched.
  const int x0 = static_cast<int>(frame.minX() * scale), y0 = static_cast<int>(frame.minY() * scale);
  const int x1 = static_cast<int>(std::ceil(frame.maxX() * scale)), y1 = static_cast<int>(std::ceil(frame.maxY() * scale));
  auto inked = [&](int x, int y) { return with.pixel(x, y) != without.pixel(x, y); };
  // Starts inside out, so the first inked pixel sets all four edges. If none is found, right -
  // left stays negative and the size check below returns false.
  int left = x1, right = x0 - 1, top = y1, bottom = y0 - 1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!inked(x, y)) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  // Too small to have an inside worth judging. It also means that a side has at least five pixels,
  // so the share below does not divide by zero.
  if (right - left < 4 || bottom - top < 4) return false;
  // Each side of the extent, looked at one pixel deep from the edge.
  auto sideShare = [&](bool vertical, int at) {
    // Walks along one side and counts the positions with ink on the edge or one pixel further in,
    // which lets a slightly soft or uneven outline pass as a full side.
    int n = 0, all = 0;
    for (int i = vertical ? top : left; i <= (vertical ? bottom : right); ++i, ++all) {
      n += vertical ? (inked(at, i) || inked(at + (at == left ? 1 : -1), i))
                    : (inked(i, at) || inked(i, at + (at == top ? 1 : -1)));
    }
    return static_cast<double>(n) / all;
  };
  int inside = 0, insideAll = 0;
  // Looks at the middle of the extent, with a quarter left off on each side. For an extent from 0
  // to 47 the quarter is 47 / 4 = 11, so rows and columns 11 to 36 are counted.
  for (int y = top + (bottom - top) / 4; y <= bottom - (bottom - top) / 4; ++y) {
    for (int x = left + (right - left) / 4; x <= right - (right - left) / 4; ++x, ++insideAll) inside += inked(x, y);
  }
  // The weakest side decides. A handset or a letter may fill one or two sides of its extent but
  // hardly all four, while an outlined box does.
  const double least = std::min({sideShare(true, left), sideShare(true, right), sideShare(false, top), sideShare(false, bottom)});
  // Both conditions are needed: a solid square also has four full sides, and it is the ink in its
  // middle that tells it from an empty box.
  return least >= 0.8 && inside < insideAll / 4;
}

// The phone attendee's device mark is a handset, not a box that reads as a missing character.
TEST_F(TBAttendeeListControllerTest, PhoneAttendeeShowsAHandset) {
  enterWith(abc());
  openPanel();
  const int r = rowOf(0, std::to_string(kBob) + "/1");
  // Asserted, since -1 for a missing row would be passed on as a row number.
  ASSERT_GE(r, 0);
  auto bob = row(0, r);
  ASSERT_NE(bob, nullptr);
  auto mark = bob->showModeImg();
  ASSERT_FALSE(mark->isHidden());
  EXPECT_EQ(mark->imageForState(0), TCResourceImage::tvboxImageNamed("phone"));
  window->layoutIfNeeded();
  const Rect frame = mark->frameInWindow();
  const platform::Image with = platform::render(*window, 2);
  // Transparent rather than hidden, so the layout of the row stays as it is and the difference
  // between the pictures is the mark's own ink.
  mark->setAlpha(0);
  const platform::Image without = platform::render(*window, 2);
  mark->setAlpha(1);
  // An image that draws next to nothing would pass the box check below through its size rule, so
  // some ink is asked for first.
  EXPECT_GT(duvtest::countDiffering(with, without, frame, 2), 20) << "the mark is drawn";
  EXPECT_FALSE(inkIsAnEmptyBox(with, without, frame, 2));

  // The check itself tells a box: the same row with an outlined box for its mark.
  platform::Image box(24, 24, platform::PixelFormat::RGBA8, 1);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      // A border of two pixels round a 24 by 24 picture, clear within: four full sides and an
      // empty middle, what the check is meant to recognise.
      const bool edge = x < 2 || x > 21 || y < 2 || y > 21;
      box.setPixel(x, y, edge ? platform::Image::Rgba{136, 136, 136, 255} : platform::Image::Rgba{0, 0, 0, 0});
    }
  }
  mark->setImageForState(std::make_shared<const platform::Image>(box), 0);
  window->layoutIfNeeded();
  const platform::Image boxed = platform::render(*window, 2);
  // The picture without the mark can be used again, since an invisible mark looks the same
  // whichever image it holds.
  EXPECT_TRUE(inkIsAnEmptyBox(boxed, without, frame, 2));
}

TEST_F(TBAttendeeListControllerTest, CapacityTipRendersADarkBoxCentredOnThePanel) {
  enterWith(script(1, {{kAlice, 1}, {kBob, 1}, {kSelf, 1}, {kDan, 1}}));
  openPanel();
  ASSERT_TRUE(tapRow(1, "1005/1"));
  window->layoutIfNeeded();
  auto tip = panel->capacityTip();
  ASSERT_NE(tip, nullptr);
  // Draws the panel's view and not the window, so the points below are in the panel's own
  // coordinates.
  const platform::Image shot = platform::render(*panel->view());
  auto pixel = [&](double x, double y) { return shot.pixel(static_cast<int>(x), static_cast<int>(y)); };
  // Just inside the box's four edges (away from its rounded corners), and just outside them.
  const platform::Image::Rgba dark{51, 51, 51, 255};
  // Gives 166.25 and 353.5. The offsets of 105 and 67.5 below are half of the box's 210 by 135.
  const double midX = 332.5 / 2, midY = 20 + 667.0 / 2;
  // Two points inside each edge: on the left 166.25 - 105 + 2 = 63.25, read as pixel 63. Staying
  // in the middle of a side keeps clear of the rounded corners.
  for (auto [x, y] : std::vector<std::pair<double, double>>{
           {midX - 105 + 2, midY}, {midX + 105 - 2, midY}, {midX, midY - 67.5 + 2}, {midX, midY + 67.5 - 2}}) {
    EXPECT_EQ(pixel(x, y), dark) << x << "," << y;
  }
  // Three points outside each edge, on the left at 58.25, the colour must differ. Together with
  // the points inside, this fixes the box's size and place to within a few points.
  for (auto [x, y] : std::vector<std::pair<double, double>>{
           {midX - 105 - 3, midY}, {midX + 105 + 3, midY}, {midX, midY - 67.5 - 3}, {midX, midY + 67.5 + 3}}) {
    EXPECT_NE(pixel(x, y), dark) << x << "," << y;
  }
}

}  // namespace
