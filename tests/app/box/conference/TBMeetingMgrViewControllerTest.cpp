// The meeting manager and its rows, hosted as a view in a test panel with a recording
// delegate (as the layout editor will host it), against the simulated box.
#include "app/box/conference/TBMeetingMgrViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/box/conference/AttendeeListCell.h"
#include "app/box/conference/AttendeeListMgrCell.h"
#include "app/box/conference/AttendeeRowText.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/rcmodel/CBoxPreviewInfo.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"
#include "tests/app/box/control/BoxScreenFixture.h"
#include "tests/support/drawn_order.h"
#include "tests/support/text_seen.h"

namespace {

using boxscreens::BoxScreenTest;
using boxscreens::refuseBoxCommands;
using platform::IndexPath;
using platform::localized;
using platform::Rect;
using std::chrono::milliseconds;

// The roles combine as bits, so a host who is also the speaker has kHost | kSpeaker = 4 | 2 = 6.
// The same values go into the scripts' role fields and into setUserRole, and kSpeaker is also the
// RoleType "2" that the box receives when the speaker role is handed on.
constexpr std::int64_t kPlain = 1, kSpeaker = 2, kHost = 4;

// Turns each tap an editor row passes on into one string, such as "display 1002/1" for user 1002
// and preview type 1, so that one comparison checks the action, the entry, the order and the
// number of calls. The entry is dereferenced, so it must not be null.
class RowTaps : public AttendeeListCellDelegate {
 public:
  void changeVideoDiplayStatus(const std::shared_ptr<CConfUserPreviewInfo>& e) override { heard.push_back(said("display", e)); }
  void amplifyDisplay(const std::shared_ptr<CConfUserPreviewInfo>& e) override { heard.push_back(said("amplify", e)); }
  static std::string said(const char* what, const std::shared_ptr<CConfUserPreviewInfo>& e) {
    return std::string(what) + " " + std::to_string(e->UserID()) + "/" + std::to_string(e->PreviewType());
  }
  std::vector<std::string> heard;
};

// Notes the manager's requests in the order they come. The tests compare the whole list, so a call
// that comes twice or at the wrong moment fails just as a missing one does.
class Recorder : public TBMeetingMgrViewControllerDelegate {
 public:
  void backTo() override { heard.push_back("backTo"); }
  void refreshAllAttendeeListData() override { heard.push_back("refreshAllAttendeeListData"); }
  void hideAttendeeListView() override { heard.push_back("hideAttendeeListView"); }
  std::vector<std::string> heard;
};

// Builds the expected tag text from the same localized pieces as the app, so the checks hold in
// any language. For {"me", "isMaster"} the loop gives leftBracket, me, comma, isMaster,
// rightBracket; the comma is put before each key but the first, so none trails.
std::string tags(std::initializer_list<const char*> keys) {
  std::string text = localized("leftBracket");
  bool first = true;
  for (const char* key : keys) {
    text += (first ? "" : localized("comma")) + localized(key);
    first = false;
  }
  return text + localized("rightBracket");
}

class TBMeetingMgrViewControllerTest : public BoxScreenTest {
 protected:
  // The box's own attendee (1003) with `selfRole`; 1001 a host on a PC, 1002 a plain phone
  // guest with open audio; everyone's video on the television unless the script says not.
  relaysim::ConferenceScript script(std::int64_t selfRole) {
    // Bob's audio is opened here because the mute tests start from an unmuted attendee: his row
    // then shows the "voice" icon and a tap on it sends a mute, not an unmute.
    auto s = relaysim::ConferenceScript::Default();
    s.find(1003)->role = selfRole;
    s.find(1002)->audioStatus = 1;
    return s;
  }
  // The script has to be in the simulator before the box is entered, as the attendees and the
  // layout are reported from it. Loading the layout comes last because it waits for those reports.
  void enterWith(const relaysim::ConferenceScript& s) {
    sim().setScript(s);
    enterBox();
    loadLayout(s);
  }
  // Takes the box's layout into the box-side lists, as the layout editor does with each
  // layout the box reports, once the model has the script's attendees and layout (it keeps
  // the layout of an earlier conference until the box reports this one's).
  void loadLayout(const relaysim::ConferenceScript& s) {
    auto service = TBAttendeeListService::sharedInstance();
    std::shared_ptr<CBoxPreviewInfo> preview;
    // The condition is tried again until model and script agree. ASSERT_TRUE returns from this
    // helper only: after a timeout loadPreviewInfo is skipped and the failure recorded, but the
    // calling test goes on.
    ASSERT_TRUE(pumpUntil([&] {
      for (const auto& a : s.attendees) {
        if (!service->getConferenceUserInfo(a.userId)) return false;
      }
      preview = service->getBoxPreviewInfoClone();
      // The sizes are compared before the entries, so that the loop below can index the reported
      // list with the script's positions without running past its end.
      if (!preview || !preview->PreviewList() || preview->PreviewList()->size() != s.preview.size()) return false;
      for (std::size_t i = 0; i < s.preview.size(); ++i) {
        // Entries are matched by position and user, not by preview type. A layout with the same
        // users in another order therefore still counts as not yet arrived.
        const auto& entry = (*preview->PreviewList())[i];
        if (!entry || entry->UserID() != s.preview[i].userId) return false;
      }
      return true;
    })) << "the attendees or the layout never came";
    // What is loaded is the very copy that passed the comparison above, not a newer one that may
    // have come since.
    service->loadPreviewInfo(preview);
  }
  // The manager in a panel on top of the navigation, shown as the editor shows it.
  void openManager() {
    panel = std::make_shared<platform::ViewController>();
    navigation->setNavigationBarHidden(true, false);
    navigation->pushViewController(panel, false);
    advance(1);
    manager = std::make_shared<TBMeetingMgrViewController>();
    manager->setDelegate(recorder);
    panel->view()->addSubview(manager->view());
    manager->refreshAllData();
    window->layoutIfNeeded();
  }
  std::shared_ptr<platform::TableView> table() { return manager->attendeeListTableView(); }
  // Lays the table out first, so a row that has just expanded, closed or moved is returned in its
  // new state. The result is null when the table has no cell there or one of another class. Tests
  // ask for the row again after each change instead of keeping the cell.
  std::shared_ptr<AttendeeListMgrCell> row(int section, int row) {
    table()->layoutIfNeeded();
    return std::dynamic_pointer_cast<AttendeeListMgrCell>(table()->cellForRowAtIndexPath({section, row}));
  }
  // The row of an attendee's entry in the shown section.
  int rowOf(std::int64_t user) {
    const auto* list = manager->section(0);
    for (std::size_t i = 0; list && i < list->size(); ++i) {
      if ((*list)[i]->UserID() == user) return static_cast<int>(i);
    }
    return -1;
  }
  double heightOf(int section, int r) { return table()->rectForRowAtIndexPath({section, r}).height(); }
  // The message of the confirmation that removing an attendee asks for, cancelled after;
  // empty when none comes.
  std::string removalConfirmation(std::int64_t user) {
    const int r = rowOf(user);
    if (!driver.select(table(), 0, r) || !driver.tap(row(0, r)->kickOutBtn()) || !driver.alert()) {
      ADD_FAILURE() << "no confirmation for " << user;
      return {};
    }
    const std::string message = driver.alert()->message().value_or("");
    EXPECT_TRUE(driver.choose(localized("Cancel")));
    return message;
  }
  bool shows(const std::string& key) { return driver.findByText(localized(key)) != nullptr; }
  void letTipsGo() { advance(3); }
  // Stricter than isHidden on the view itself: it also takes a null pointer, which counts as not
  // visible.
  bool visible(const std::shared_ptr<platform::View>& v) { return v && v->isVisibleOnScreen(); }

  std::shared_ptr<platform::ViewController> panel;
  std::shared_ptr<TBMeetingMgrViewController> manager;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(TBMeetingMgrViewControllerTest, RoleTagsAsOneTextForBothRows) {
  struct Case {
    const char* name;
    std::int64_t user, role, previewType;
    std::optional<std::string> text;
  };
  const std::int64_t self = 1003;
  // On the box's own row "me" comes first and the speaker tag displaces the host tag: role 6 gives
  // me and isSpeaker. Another attendee with role 6 gets both isMaster and isSpeaker. Preview type
  // 2 replaces the whole text with the desktop label, without brackets, and no role gives no text
  // at all rather than empty brackets.
  for (const Case& c : std::vector<Case>{
           {"own row as host and speaker", self, kHost | kSpeaker, 1, tags({"me", "isSpeaker"})},
           {"own row as host", self, kHost, 1, tags({"me", "isMaster"})},
           {"own row, no role", self, kPlain, 1, tags({"me"})},
           {"another host and speaker", 1001, kHost | kSpeaker, 1, tags({"isMaster", "isSpeaker"})},
           {"another speaker", 1001, kSpeaker, 0, tags({"isSpeaker"})},
           {"no role", 1002, kPlain, 1, std::nullopt},
           {"desktop share of a host", 1001, kHost, 2, localized("isDesktop")},
           {"own desktop share", self, kHost | kSpeaker, 2, localized("isDesktop")}}) {
    // The record is filled by hand and the own user id is passed in, so this test needs neither
    // the box nor the attendee service.
    CConfUserInfo user;
    user.setUserID(c.user);
    user.setUserRole(c.role);
    user.setUserName(std::string("Name"));
    const CConfUserPreviewInfo entry(c.user, c.previewType);
    EXPECT_EQ(AttendeeRowText::roleTags(entry, user, self), c.text) << c.name;
  }
}

// The heading band shows the title and the back button whole: the first section's header
// starts below it, and the back button's title shrinks into its 60 points.
TEST_F(TBMeetingMgrViewControllerTest, TheHeadingReadsAboveTheFirstSectionHeader) {
  enterWith(script(kHost));
  openManager();
  auto back = manager->returnBtn()->titleLabel();
  for (const auto& label : {manager->titleLabel(), back}) {
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *label));
  }
  // A title can shrink and still lose its end, so the last character is checked apart from the
  // label being readable.
  EXPECT_TRUE(duvtest::lastCharacterShows(*window, *manager->returnBtn())) << "\"" << back->text() << "\" cut";
}

TEST_F(TBMeetingMgrViewControllerTest, HostSeesBothSectionsMuteAllAndTheRowsLaidOut) {
  auto s = script(kHost);
  s.preview = {{1001, 1}, {1002, 1}};  // the box's own video is not on the television
  enterWith(s);
  openManager();
  EXPECT_EQ(manager->titleLabel()->text(), localized("MeetingMgr"));
  // Section 0 holds the attendees whose picture is on the television and section 1 the others.
  // With only 1001 and 1002 in the layout, the box's own 1003 falls into section 1.
  ASSERT_EQ(table()->numberOfSections(), 2);
  EXPECT_EQ(table()->numberOfRowsInSection(0), 2);
  EXPECT_EQ(table()->numberOfRowsInSection(1), 1);
  EXPECT_EQ(manager->section(1)->front()->UserID(), 1003);
  // Geometry at 375 x 667 with a 20-point status bar.
  EXPECT_NEAR(table()->frame().width(), 332.5, 1e-9);
  // Below the 40-point heading band, which starts under the status bar as the title does.
  EXPECT_NEAR(table()->frame().origin.y, 60, 1e-9);
  EXPECT_NEAR(table()->frame().maxY(), manager->view()->bounds().height() - 100, 1e-9);
  EXPECT_NEAR(table()->rectForHeaderInSection(0).height(), 30, 1e-9);
  EXPECT_NEAR(heightOf(0, 0), 57.5, 1e-9);
  // The button is centred in the heading band, which runs from 20 to 60: its middle is 30 + 20 / 2
  // = 40.
  EXPECT_EQ(manager->returnBtn()->frame(), Rect(5, 30, 60, 20));
  ASSERT_TRUE(visible(manager->muteImg()));
  // Icon and text are centred on the table's width, not on the screen's: 146.25 + 40 / 2 and
  // 121.25 + 90 / 2 are both 166.25, half of 332.5.
  EXPECT_NEAR(manager->muteImg()->frame().origin.x, 146.25, 1e-9);
  EXPECT_NEAR(manager->muteImg()->frame().width(), 40, 1e-9);
  EXPECT_NEAR(manager->muteAllBtn()->frame().origin.x, 121.25, 1e-9);
  EXPECT_NEAR(manager->muteAllBtn()->frame().width(), 90, 1e-9);
  EXPECT_NEAR(manager->muteAllBtn()->frame().height(), 10, 1e-9);
  EXPECT_EQ(manager->muteImg()->imageForState(0), TCResourceImage::tvboxImageNamed("mute_all"));
  EXPECT_EQ(manager->muteAllBtn()->titleForState(0), localized("AllMute"));

  // The manager's row: avatar, mute button and the command frames.
  auto bob = row(0, rowOf(1002));
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->showAttendeeNameLabel()->text(), "Bob Guest");
  EXPECT_NEAR(bob->showAttendeeNameLabel()->frame().origin.x, 48, 1e-9);
  // The avatar sits in the middle of the closed row, 16.25 + 25 / 2 = 28.75 being half of 57.5,
  // and a corner radius of half its side makes it a circle.
  EXPECT_EQ(bob->showImgBtn()->frame(), Rect(17, 16.25, 25, 25));
  EXPECT_NEAR(bob->showImgBtn()->layer().cornerRadius, 12.5, 1e-9);
  EXPECT_EQ(bob->showImgBtn()->imageForState(0), TCResourceImage::tvboxImageNamed("avatar_03"));
  ASSERT_FALSE(bob->showMute()->isHidden());
  // The mute button ends at 290.5 + 22 = 312.5, which leaves 20 points to the right edge of the
  // row.
  EXPECT_NEAR(bob->showMute()->frame().origin.x, 290.5, 1e-9);
  EXPECT_NEAR(bob->showMute()->frame().width(), 22, 1e-9);
  EXPECT_EQ(bob->showMute()->imageForState(0), TCResourceImage::tvboxImageNamed("voice"));
  // A phone's icon 20 design units after the text; a PC row has none in the manager.
  ASSERT_FALSE(bob->showModeImg()->isHidden());
  EXPECT_EQ(bob->showModeImg()->imageForState(0), TCResourceImage::tvboxImageNamed("phone"));
  EXPECT_NEAR(bob->showModeImg()->frame().origin.x - bob->showAttendeeNameLabel()->frame().maxX(), 10, 1e-9);
  auto alice = row(0, rowOf(1001));
  EXPECT_EQ(alice->showImgBtn()->imageForState(0), TCResourceImage::tvboxImageNamed("pcjoin"));
  EXPECT_TRUE(alice->showModeImg()->isHidden());
  EXPECT_EQ(alice->showAttionalInfoLabel()->text(), tags({"isMaster"}));
  auto own = row(1, 0);
  EXPECT_EQ(own->showImgBtn()->imageForState(0), TCResourceImage::tvboxImageNamed("boxjoin"));
  EXPECT_EQ(own->showAttionalInfoLabel()->text(), tags({"me", "isMaster"}));
}

TEST_F(TBMeetingMgrViewControllerTest, AnEmptySectionShowsItsPlaceholderAndAnAttendeeWithAnyPictureIsListedOnceShown) {
  // Bob has two pictures to offer but only his video is in the layout. One shown picture is enough
  // to keep him out of section 1, so his desktop share must not bring him back there.
  auto s = script(kHost);
  s.find(1002)->mediaShare = 3;  // video and desktop share
  s.preview = {{1001, 1}, {1002, 1}, {1003, 1}};
  enterWith(s);
  openManager();
  // The count is 1 both for a single entry and for an empty list, where the placeholder takes the
  // row. That is why the list itself is asked below which of the two this is.
  ASSERT_EQ(table()->numberOfRowsInSection(1), 1);
  for (const auto& entry : *manager->section(1)) EXPECT_NE(entry->UserID(), 1002) << "listed twice";
  if (manager->section(1)->empty()) {
    auto placeholder = row(1, 0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(visible(placeholder->nullAttendName()));
    EXPECT_EQ(placeholder->nullAttendName()->text(), localized("unDisplayNullAttendNames"));
    for (const auto& hidden : std::vector<std::shared_ptr<platform::View>>{
             placeholder->showImgBtn(), placeholder->showMute(), placeholder->setSpeakerBtn(), placeholder->kickOutBtn(),
             placeholder->showAttendeeNameLabel(), placeholder->showAttionalInfoLabel(), placeholder->showModeImg()}) {
      EXPECT_FALSE(visible(hidden));
    }
    // An inset this large pushes the separator out of the row, so no line is drawn under the
    // placeholder.
    EXPECT_GE(placeholder->separatorInset().right, 1000000);
  }
}

TEST_F(TBMeetingMgrViewControllerTest, ExpansionFollowsTapsAndNeverOpensRowsWithoutCommands) {
  auto s = script(kHost | kSpeaker);
  enterWith(s);
  openManager();
  // The indices can be taken once, since nobody joins or leaves in this test and selecting does
  // not reorder the rows.
  const int bob = rowOf(1002), alice = rowOf(1001), own = rowOf(1003);
  ASSERT_TRUE(driver.select(table(), 0, bob));
  // An open row adds the 45-point command line to its normal height: 57.5 + 45 = 102.5. Selecting
  // the same row again closes it.
  EXPECT_NEAR(heightOf(0, bob), 102.5, 1e-9);
  EXPECT_TRUE(visible(row(0, bob)->setSpeakerBtn()));
  ASSERT_TRUE(driver.select(table(), 0, bob));
  EXPECT_NEAR(heightOf(0, bob), 57.5, 1e-9);
  EXPECT_FALSE(visible(row(0, bob)->setSpeakerBtn()));
  ASSERT_TRUE(driver.select(table(), 0, bob));
  // Bob's row is open at this point, so selecting Alice's has to close his: one row at most is
  // expanded.
  ASSERT_TRUE(driver.select(table(), 0, alice));
  EXPECT_NEAR(heightOf(0, bob), 57.5, 1e-9);
  EXPECT_NEAR(heightOf(0, alice), 102.5, 1e-9);
  // The host's own row when also the speaker never expands.
  ASSERT_TRUE(driver.select(table(), 0, own));
  EXPECT_EQ(manager->selIndexPath(), (IndexPath{0, own}));
  EXPECT_NEAR(heightOf(0, own), 57.5, 1e-9);
  EXPECT_NEAR(heightOf(0, alice), 57.5, 1e-9);
  // A placeholder row is selected without expanding.
  ASSERT_TRUE(driver.select(table(), 1, 0));
  EXPECT_EQ(manager->selIndexPath(), (IndexPath{1, 0}));
  EXPECT_NEAR(heightOf(1, 0), 57.5, 1e-9);
}

// The selection belongs to the entry and not to the row number. When the list changes, the reload
// must find the entry's new row, or drop the selection if the entry is gone; otherwise the
// commands would open for a different attendee.
TEST_F(TBMeetingMgrViewControllerTest, SelectionFollowsItsEntryAcrossJoinsAndLeaves) {
  enterWith(script(kHost));
  openManager();
  const int bob = rowOf(1002);
  ASSERT_TRUE(driver.select(table(), 0, bob));
  ASSERT_NEAR(heightOf(0, bob), 102.5, 1e-9);
  // Alice, above Bob, leaves: Bob's row moves up and keeps its expansion and commands.
  auto s = script(kHost);
  s.attendees.erase(s.attendees.begin());
  s.preview = {{1002, 1}, {1003, 1}};
  // The new script is set before the notifications go out, so that whatever the app asks for in
  // response already shows the conference without Alice.
  sim().setScript(s);
  ASSERT_TRUE(sim().pushNotification(1002, nlohmann::json(1001)));
  ASSERT_TRUE(sim().pushNotification(1009));
  loadLayout(s);
  manager->reLoadAttendeeListView();
  const int moved = rowOf(1002);
  // Guards the test itself: had Bob kept his old index, the checks below would pass even with a
  // selection tied to the row number.
  ASSERT_NE(moved, bob);
  EXPECT_EQ(manager->selIndexPath(), (IndexPath{0, moved}));
  EXPECT_NEAR(heightOf(0, moved), 102.5, 1e-9);
  EXPECT_TRUE(visible(row(0, moved)->kickOutBtn()));
  EXPECT_EQ(row(0, moved)->showAttendeeNameLabel()->text(), "Bob Guest");
  // Bob leaves: the selection goes with him; no other row opens.
  s.attendees.erase(s.attendees.begin());
  s.preview = {{1003, 1}};
  sim().setScript(s);
  // The two equal numbers differ in meaning: the first is the notification, the second the id of
  // the attendee who left, here Bob.
  ASSERT_TRUE(sim().pushNotification(1002, nlohmann::json(1002)));
  ASSERT_TRUE(sim().pushNotification(1009));
  loadLayout(s);
  manager->reLoadAttendeeListView();
  EXPECT_EQ(manager->selIndexPath(), std::nullopt);
  EXPECT_FALSE(manager->selIndexExpend());
  // Row 0 now belongs to the box's own attendee, and it must not inherit the expansion that was
  // Bob's.
  EXPECT_NEAR(heightOf(0, 0), 57.5, 1e-9);
}

TEST_F(TBMeetingMgrViewControllerTest, HostMutesUnmutesAndMutesAll) {
  enterWith(script(kHost));
  openManager();
  const int bob = rowOf(1002);
  // The mute button needs no open row. The row is selected so that the clearing of the selection
  // by a successful mute can be seen.
  ASSERT_TRUE(driver.select(table(), 0, bob));
  ASSERT_TRUE(driver.tap(row(0, bob)->showMute()));
  EXPECT_EQ(boxReceives(12), nlohmann::json::parse(R"({"CommandID":"12","CommandData":"1002"})"));
  EXPECT_EQ(manager->selIndexPath(), std::nullopt) << "a mute clears the selection";

  // The icon and the text below it do the same thing: the icon is used here to mute everyone, and
  // the text further down for the refused cancel.
  ASSERT_TRUE(driver.tap(manager->muteImg()));
  EXPECT_EQ(boxReceives(14), nlohmann::json::parse(R"({"CommandID":"14","CommandData":""})"));
  EXPECT_EQ(manager->muteImg()->imageForState(0), TCResourceImage::tvboxImageNamed("cancel_mute_all"));
  EXPECT_EQ(manager->muteAllBtn()->titleForState(0), localized("CancelAllMute"));

  // Refused: the icon and text stay, and the failures of one attendee say so.
  refuseBoxCommands() = true;
  ASSERT_TRUE(driver.tap(manager->muteAllBtn()));
  EXPECT_EQ(manager->muteImg()->imageForState(0), TCResourceImage::tvboxImageNamed("cancel_mute_all"));
  EXPECT_TRUE(TCTVBoxCache::sharedVideoCache().isConfMute());
  // The box reports the mute some time after accepting it. Reloading earlier could still draw
  // Bob's row with open audio, and the tap below would then send a mute instead of an unmute.
  ASSERT_TRUE(pumpUntil([&] {
    auto user = TBAttendeeListService::sharedInstance()->getConferenceUserInfo(1002);
    return user && user->isAudioMute();
  })) << "the box never reported the mute";
  manager->reLoadAttendeeListView();
  // The earlier mute cleared the selection, so this selection opens the row again instead of
  // closing it.
  ASSERT_TRUE(driver.select(table(), 0, bob));
  EXPECT_EQ(row(0, bob)->showMute()->imageForState(0), TCResourceImage::tvboxImageNamed("mute_vocie"));
  ASSERT_TRUE(driver.tap(row(0, bob)->showMute()));
  EXPECT_TRUE(shows("unMuteFailed"));
  EXPECT_EQ(manager->selIndexPath(), (IndexPath{0, bob})) << "a refusal keeps the row open";
}

TEST_F(TBMeetingMgrViewControllerTest, HostSetsTheSpeakerAndRemovesAfterConfirming) {
  enterWith(script(kHost));
  openManager();
  const int bob = rowOf(1002);
  ASSERT_TRUE(driver.select(table(), 0, bob));
  ASSERT_TRUE(driver.tap(row(0, bob)->setSpeakerBtn()));
  // Both values travel as strings, and the user's id is joined by the role, unlike the mute and
  // removal commands, whose data is the id alone.
  EXPECT_EQ(boxReceives(17), nlohmann::json::parse(R"({"CommandID":"17","CommandData":{"UserID":"1002","RoleType":"2"}})"));
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"refreshAllAttendeeListData"});

  // Bob is now the speaker: his expanded row offers removal only.
  ASSERT_TRUE(pumpUntil([&] { return TBAttendeeListService::sharedInstance()->isSpeaker(1002); }));
  manager->refreshAllData();
  ASSERT_TRUE(driver.select(table(), 0, bob));
  ASSERT_TRUE(visible(row(0, bob)->kickOutBtn()));
  EXPECT_FALSE(visible(row(0, bob)->setSpeakerBtn()));
  ASSERT_TRUE(driver.tap(row(0, bob)->kickOutBtn()));
  ASSERT_NE(driver.alert(), nullptr);
  std::string question = localized("sureKickOneOut");
  ASSERT_NE(question.find("%@"), std::string::npos);
  // Replaces the two characters of the placeholder by the name, giving the sentence as the user
  // should read it. The ASSERT above keeps replace from being called with npos, which would throw.
  question.replace(question.find("%@"), 2, "Bob Guest");
  EXPECT_EQ(driver.alert()->message().value_or(""), question);
  ASSERT_TRUE(driver.choose(localized("Cancel")));
  // The condition never holds, so this simply runs the loop for 200 ms. A removal sent in spite of
  // Cancel would have time to reach the box before it is counted.
  pumpUntil([] { return false; }, milliseconds(200));
  EXPECT_EQ(commandsOf(18), 0u);
  // Cancelling leaves the row open, so the button can be tapped again without a new selection.
  ASSERT_TRUE(driver.tap(row(0, bob)->kickOutBtn()));
  ASSERT_TRUE(driver.choose(localized("sureKickOut")));
  EXPECT_EQ(boxReceives(18), nlohmann::json::parse(R"({"CommandID":"18","CommandData":"1002"})"));
}

TEST_F(TBMeetingMgrViewControllerTest, RefusedCommandsShowTheirTips) {
  enterWith(script(kHost));
  openManager();
  const int bob = rowOf(1002);
  ASSERT_TRUE(driver.select(table(), 0, bob));
  // Set after the row is open. A refusal keeps the selection, so one selection serves the three
  // commands below.
  refuseBoxCommands() = true;
  struct Case {
    std::shared_ptr<platform::Button> (AttendeeListMgrCell::*button)() const;
    const char* tip;
  };
  for (const Case& c : {Case{&AttendeeListMgrCell::showMute, "muteFailed"},
                        Case{&AttendeeListMgrCell::setSpeakerBtn, "setSpeakerFailed"},
                        Case{&AttendeeListMgrCell::kickOutBtn, "kickOutUserFailed"}}) {
    SCOPED_TRACE(c.tip);
    // The row is fetched anew for each case and the button read through the member pointer, so no
    // cell from before the previous refusal is tapped.
    ASSERT_TRUE(driver.tap((*row(0, bob).*c.button)()));
    // Removal alone asks first; muting and setting the speaker go straight to the box.
    if (driver.alert()) {
      ASSERT_TRUE(driver.choose(localized("sureKickOut")));
    }
    EXPECT_TRUE(shows(c.tip));
    // Lets the tip disappear before the next command, so that each search finds the tip of its own
    // case.
    letTipsGo();
  }
  // The delegate is told to refresh only after a command has succeeded, so three refusals leave
  // the list empty.
  EXPECT_TRUE(recorder->heard.empty());
}

TEST_F(TBMeetingMgrViewControllerTest, ASpeakerWhoIsNotHostHandsTheRoleOnAndLeavesTheManager) {
  auto s = script(kSpeaker);
  s.find(1001)->role = kHost;
  enterWith(s);
  openManager();
  EXPECT_FALSE(visible(manager->muteImg()));
  EXPECT_FALSE(visible(manager->muteAllBtn()));
  for (int r = 0; r < table()->numberOfRowsInSection(0); ++r) EXPECT_FALSE(visible(row(0, r)->showMute()));
  const int bob = rowOf(1002);
  ASSERT_TRUE(driver.select(table(), 0, bob));
  EXPECT_FALSE(visible(row(0, bob)->kickOutBtn()));
  // Once the role is passed on, this user is neither host nor speaker and has nothing left to
  // manage. The manager therefore says so and then asks to be hidden, where a host's manager would
  // ask for a refresh.
  ASSERT_TRUE(driver.tap(row(0, bob)->setSpeakerBtn()));
  EXPECT_TRUE(boxReceives(17).is_object());
  EXPECT_TRUE(shows("youAlreadyNotSpeaker"));
  // Checks both sides of the delay: 0.1 seconds before the tip time ends nothing has been asked,
  // and 0.9 seconds after it the request has come exactly once.
  advance(TBMeetingMgrViewController::kSpeakerGoneTipTime - 0.1);
  EXPECT_TRUE(recorder->heard.empty());
  advance(1);
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"hideAttendeeListView"});
}

TEST_F(TBMeetingMgrViewControllerTest, CommandLineByTheAttendeesAndTheUsersRoles) {
  // Attendees: 1001 host and speaker, 1002 speaker, 1004 host, 1005 neither.
  enum Shown { None, SpeakerCentred, RemoveCentred, Both };
  struct Case {
    std::int64_t self;
    std::int64_t attendee;
    Shown shown;
  };
  // A host among the attendees is not offered for removal, and a speaker is not offered the
  // speaker role, so 1001, who is both, gets neither. A user who is only the speaker gets no
  // removal at all: for 1005 that leaves one centred button where a host sees two. Cases with the
  // same own role stand together because each change of role sets the box up anew.
  const std::vector<Case> cases = {
      {kHost, 1001, None}, {kHost, 1002, RemoveCentred}, {kHost, 1004, SpeakerCentred}, {kHost, 1005, Both},
      {kHost | kSpeaker, 1005, Both},
      {kSpeaker, 1001, None}, {kSpeaker, 1002, None}, {kSpeaker, 1004, SpeakerCentred}, {kSpeaker, 1005, SpeakerCentred},
      {kPlain, 1001, None}, {kPlain, 1002, None}, {kPlain, 1004, SpeakerCentred}, {kPlain, 1005, Both},
  };
  // No role has the value -1, so the first case is sure to enter the conference.
  std::int64_t entered = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE("self role " + std::to_string(c.self) + ", attendee " + std::to_string(c.attendee));
    if (entered != c.self) {
      resetBoxSide();
      auto s = script(c.self);
      s.find(1001)->role = kHost | kSpeaker;
      s.find(1002)->role = kSpeaker;
      s.attendees.push_back({3, 1004, 0, 2, kHost, 1, 1, "Dana Host"});
      s.attendees.push_back({4, 1005, 0, 2, kPlain, 1, 1, "Eve Plain"});
      s.preview = {{1001, 1}, {1002, 1}, {1003, 1}, {1004, 1}, {1005, 1}};
      enterWith(s);
      entered = c.self;
    }
    auto entry = std::make_shared<CConfUserPreviewInfo>(c.attendee, 1);
    AttendeeListMgrCell cell;
    // Selected alone or expanded alone must not show the commands; both are needed. The flags are
    // set before the refresh because it is the refresh that applies them to the buttons.
    for (const auto& [select, expand] : {std::pair{true, false}, std::pair{false, true}}) {
      cell.setBSelect(select);
      cell.setBExpand(expand);
      cell.refreshInfoCellIndexPath(entry, {0, 0});
      EXPECT_TRUE(cell.setSpeakerBtn()->isHidden() && cell.kickOutBtn()->isHidden()) << "not selected and expanded";
    }
    cell.setBSelect(true);
    cell.setBExpand(true);
    cell.refreshInfoCellIndexPath(entry, {0, 0});
    const bool speaker = c.shown == SpeakerCentred || c.shown == Both;
    const bool remove = c.shown == RemoveCentred || c.shown == Both;
    EXPECT_EQ(!cell.setSpeakerBtn()->isHidden(), speaker);
    EXPECT_EQ(!cell.setSpeakerImgBtn()->isHidden(), speaker);
    EXPECT_EQ(!cell.kickOutBtn()->isHidden(), remove);
    EXPECT_EQ(!cell.kickOutImgBtn()->isHidden(), remove);
    if (c.shown == Both) {
      // The command line begins where the closed row ends, at 57.5, and its 45 points fill the
      // open row down to 102.5.
      EXPECT_EQ(cell.setSpeakerBtn()->frame(), Rect(67.5, 57.5, 75, 45));
      EXPECT_EQ(cell.kickOutBtn()->frame(), Rect(227.5, 57.5, 60, 45));
    }
    if (c.shown == SpeakerCentred) {
      // A button left alone moves from its place in the pair towards the middle: the speaker
      // button from 67.5 to 143.75, the removal button from 227.5 to 147.75.
      EXPECT_NEAR(cell.setSpeakerBtn()->frame().origin.x, 143.75, 1e-9);
    }
    if (c.shown == RemoveCentred) {
      EXPECT_NEAR(cell.kickOutBtn()->frame().origin.x, 147.75, 1e-9);
    }
  }
}

// Table cells are reused, so a refresh has to clear whatever it cannot fill. User 4242 is in no
// script and has no record; the same cell is first filled with Bob so that there is something to
// leave behind.
TEST_F(TBMeetingMgrViewControllerTest, ARowReusedForAnEntryWithoutRecordShowsNothingOfThePreviousAttendee) {
  enterWith(script(kHost));
  AttendeeListMgrCell cell;
  cell.setBSelect(true);
  cell.setBExpand(true);
  cell.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(1002, 1), {0, 1});
  // These three hold the test to its purpose: without a name, a mute button and commands on the
  // cell, the checks after the second refresh would prove nothing.
  ASSERT_EQ(cell.showAttendeeNameLabel()->text(), "Bob Guest");
  ASSERT_FALSE(cell.showMute()->isHidden());
  ASSERT_FALSE(cell.setSpeakerBtn()->isHidden());
  cell.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(4242, 1), {0, 1});
  EXPECT_EQ(cell.showAttendeeNameLabel()->text(), "");
  EXPECT_TRUE(cell.showAttionalInfoLabel()->isHidden());
  for (const auto& hidden : {cell.showImgBtn(), cell.showModeImg(), cell.showMute(), cell.setSpeakerBtn(),
                             cell.setSpeakerImgBtn(), cell.kickOutBtn(), cell.kickOutImgBtn()}) {
    EXPECT_TRUE(hidden->isHidden());
  }
}

TEST_F(TBMeetingMgrViewControllerTest, ANameThatLooksLikeAFormatShowsAsWrittenInTheConfirmation) {
  auto s = script(kHost);
  // The name contains the same %@ that the question uses as its placeholder, and other format
  // marks too. It has to be inserted as plain text; formatting the finished message again would
  // alter it.
  s.find(1002)->name = "50%@ off %d%s";
  enterWith(s);
  openManager();
  const std::string message = removalConfirmation(1002);
  EXPECT_NE(message.find("50%@ off %d%s"), std::string::npos) << message;
}

// The box sends the attendees' names as they came: one holding a direction override, a line
// separator or a NUL shows on both rows' one line, in order and before its tags, and in the
// removal's confirmation in order.
TEST_F(TBMeetingMgrViewControllerTest, ABoxsNameCannotTurnOrBreakTheRowsOrTheConfirmation) {
  struct Case {
    std::int64_t user;
    std::string name, shown;
  };
  // The direction override is dropped, while the line separator and the NUL each become a space.
  // The third name needs its length given, as a plain literal would end at the NUL: three
  // characters of 3 bytes in UTF-8 and the NUL make 10.
  const std::vector<Case> cases = {{1001, "甲\u202E乙丙", "甲乙丙"},
                                   {1002, "甲\u2028乙丙", "甲 乙丙"},
                                   {1003, std::string("甲\0乙丙", 10), "甲 乙丙"}};
  auto s = script(kHost);
  for (const Case& c : cases) s.find(c.user)->name = c.name;
  enterWith(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The cleaning belongs to display alone. The model's name stays as sent, so every place that
    // shows it has to clean it for itself, which is why both rows and the confirmation are
    // checked.
    ASSERT_EQ(TBAttendeeListService::sharedInstance()->getConferenceUserInfo(c.user)->UserName(),
              std::optional<std::string>(c.name))
        << "the model keeps the name as the box sent it";
    // A local cell that hides the fixture's manager inside this loop; the real manager is opened
    // only after it.
    AttendeeListMgrCell manager;
    manager.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(c.user, 1), {0, 0});
    AttendeeListCell editor;
    editor.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(c.user, 1), {0, 0});
    for (auto [name, tags] : {std::pair{manager.showAttendeeNameLabel(), manager.showAttionalInfoLabel()},
                              std::pair{editor.showAttendeeNameLabel(), editor.showAttionalInfoLabel()}}) {
      EXPECT_EQ(name->text(), c.shown);
      EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*name));
      // The width has to come from the cleaned text. Measured from the raw name it could differ
      // from what is drawn, and the tags after it would be misplaced.
      EXPECT_NEAR(name->frame().width(), platform::measureText(c.shown, name->font()).width, 1e-6)
          << "the row makes room for the whole name";
      if (!tags->isHidden()) {
        EXPECT_GE(tags->frame().minX(), name->frame().maxX() - 1e-6);
      }
    }
  }

  openManager();
  const std::string message = removalConfirmation(1002);
  EXPECT_NE(message.find("甲 乙丙"), std::string::npos) << message;
  EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(message, platform::Font::systemFontOfSize(13)));
}

TEST_F(TBMeetingMgrViewControllerTest, BackAsksTheDelegate) {
  enterWith(script(kHost));
  openManager();
  ASSERT_TRUE(driver.tap(manager->returnBtn()));
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"backTo"});
}

// The layout editor's row, filled from the editor's local copy of the layout.
TEST_F(TBMeetingMgrViewControllerTest, EditorRowShowsTheDisplayStateAndTheAmplifyLook) {
  auto s = script(kHost);
  s.find(1001)->mediaShare = 3;
  s.preview = {{1001, 1}, {1002, 1}, {1001, 2}};
  enterWith(s);
  auto& cache = TCTVBoxCache::sharedVideoCache();
  // The editor's rows read this local copy rather than the box's layout, so it must be taken over
  // before a cell is filled.
  cache.refreshLocalUICache();
  cache.setLPreviewLayoutTypeLocalUI(0);
  struct Case {
    std::int64_t user, type;
    const char* icon;
    bool amplify;  // shown, and filled when `filled`
    bool filled;
  };
  // With layout type 0 just the video of 1001, the first entry of the layout, is drawn as
  // amplified. Its desktop share is a separate entry with its own icon. An attendee not on the
  // television gets no amplify button, and for type 0, no video, the same button serves as a
  // disabled text.
  for (const Case& c : std::vector<Case>{{1001, 1, "display", true, true},
                                         {1002, 1, "display", true, false},
                                         {1001, 2, "unCheckVideo", true, false},
                                         {1003, 1, "undisplay", false, false},
                                         {1003, 0, "noVideo", true, false}}) {
    SCOPED_TRACE(std::to_string(c.user) + "/" + std::to_string(c.type));
    AttendeeListCell cell;
    cell.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(c.user, c.type), {0, 0});
    EXPECT_EQ(cell.frame(), Rect(0, 0, 332.5, 57.5));
    EXPECT_EQ(cell.showStatusBtn()->frame(), Rect(20, 19, 19, 19));
    EXPECT_EQ(cell.showStatusBtn()->imageForState(0), TCResourceImage::tvboxImageNamed(c.icon));
    EXPECT_NEAR(cell.showAttendeeNameLabel()->frame().origin.x, 48, 1e-9);
    auto amplify = cell.showVideoStatusBtn();
    EXPECT_EQ(!amplify->isHidden(), c.amplify);
    if (c.type == 0) {
      EXPECT_FALSE(amplify->isEnabled());
      EXPECT_EQ(amplify->titleForState(0), localized("noVideo"));
      EXPECT_NEAR(amplify->frame().width(), 50, 1e-9);
      EXPECT_TRUE(cell.showVideoStatusBigBtn()->isHidden());
    } else if (c.amplify) {
      // The visible button is centred in the row, 18.75 + 20 / 2 = 28.75, and ends at 312.5 like
      // the manager's mute button. The larger button has the same left edge and width but the full
      // row height, which makes the target easier to hit.
      EXPECT_EQ(amplify->frame(), Rect(271.5, 18.75, 41, 20));
      EXPECT_EQ(cell.showVideoStatusBigBtn()->frame(), Rect(271.5, 0, 41, 57.5));
      EXPECT_EQ(amplify->backgroundImageForState(0) != nullptr, c.filled);
      EXPECT_EQ(amplify->titleColorForState(0) == platform::Color::whiteColor(), c.filled);
      EXPECT_EQ(amplify->layer().borderWidth, 2.0);
    }
  }
  // In the average layout no entry is filled.
  cache.setLPreviewLayoutTypeLocalUI(1);
  // The layout type is read while the row is filled, so a new cell is filled after the change; the
  // same entry that was filled above now has no background.
  AttendeeListCell cell;
  cell.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(1001, 1), {0, 0});
  EXPECT_EQ(cell.showVideoStatusBtn()->backgroundImageForState(0), nullptr);
}

TEST_F(TBMeetingMgrViewControllerTest, EditorRowDeviceIconsFollowTheTags) {
  auto s = script(kHost);
  s.find(1001)->mediaShare = 3;
  s.preview = {{1001, 1}, {1002, 1}, {1001, 2}};
  enterWith(s);
  TCTVBoxCache::sharedVideoCache().refreshLocalUICache();
  struct Case {
    std::int64_t user, type;
    const char* icon;
    double gap;  // design units after the tags (or the name)
  };
  for (const Case& c : std::vector<Case>{{1001, 1, "pc", 29}, {1002, 1, "phone", 20}, {1001, 2, "desktop", 20}}) {
    SCOPED_TRACE(c.icon);
    AttendeeListCell cell;
    cell.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(c.user, c.type), {0, 0});
    ASSERT_FALSE(cell.showModeImg()->isHidden());
    EXPECT_EQ(cell.showModeImg()->imageForState(0), TCResourceImage::tvboxImageNamed(c.icon));
    // The icon follows the last text shown. Bob has no role and so no tags, and his gap is
    // measured from the name.
    const double textEnd = cell.showAttionalInfoLabel()->isHidden() ? cell.showAttendeeNameLabel()->frame().maxX()
                                                                   : cell.showAttionalInfoLabel()->frame().maxX();
    // Converts design units to points: the gap of 29 is 375 * 29 / 750 = 14.5 points, and 20 is
    // 10.
    EXPECT_NEAR(cell.showModeImg()->frame().origin.x - textEnd, 375.0 * c.gap / 750, 1e-9);
  }
  AttendeeListCell own;
  own.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(1003, 1), {0, 0});
  EXPECT_TRUE(own.showModeImg()->isHidden()) << "a box has no device icon";
  EXPECT_EQ(own.showAttionalInfoLabel()->text(), tags({"me", "isMaster"}));
  // A row reused for an entry without record keeps nothing of the previous attendee.
  own.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(1002, 1), {0, 0});
  ASSERT_EQ(own.showAttendeeNameLabel()->text(), "Bob Guest");
  own.refreshInfoCellIndexPath(std::make_shared<CConfUserPreviewInfo>(4242, 1), {0, 0});
  EXPECT_EQ(own.showAttendeeNameLabel()->text(), "");
  EXPECT_TRUE(own.showAttionalInfoLabel()->isHidden());
  EXPECT_TRUE(own.showModeImg()->isHidden());
}

TEST_F(TBMeetingMgrViewControllerTest, EditorRowTapsReachTheDelegateWithTheEntry) {
  auto s = script(kHost);
  s.preview = {{1001, 1}, {1002, 1}};
  enterWith(s);
  TCTVBoxCache::sharedVideoCache().refreshLocalUICache();
  auto taps = std::make_shared<RowTaps>();
  panel = std::make_shared<platform::ViewController>();
  navigation->setNavigationBarHidden(true, false);
  navigation->pushViewController(panel, false);
  advance(1);
  // The test owns both entries, which matters at the end, where letting one go must leave the cell
  // without it.
  auto shown = std::make_shared<CConfUserPreviewInfo>(1002, 1);
  auto noVideo = std::make_shared<CConfUserPreviewInfo>(1003, 0);
  auto cell = std::make_shared<AttendeeListCell>();
  cell->setFrame(Rect(0, 100, 332.5, 57.5));
  cell->setDelegate(taps);
  panel->view()->addSubview(cell);
  cell->refreshInfoCellIndexPath(shown, {0, 0});
  window->layoutIfNeeded();
  ASSERT_TRUE(driver.tap(cell->showStatusBtn()));
  ASSERT_TRUE(driver.tap(cell->showVideoStatusBtn()));
  // The tap area beside the button, at the row's top.
  driver.tapAt(cell->showVideoStatusBigBtn()->convertPointToView({20, 3}, nullptr));
  EXPECT_EQ(taps->heard, (std::vector<std::string>{"display 1002/1", "amplify 1002/1", "amplify 1002/1"}));
  // A no-video entry: the icon still reaches the editor, the disabled text does not.
  taps->heard.clear();
  cell->refreshInfoCellIndexPath(noVideo, {0, 0});
  window->layoutIfNeeded();
  // The result is not asserted because the button is disabled here; what counts is that no
  // "amplify" shows up in the list.
  driver.tap(cell->showVideoStatusBtn());
  ASSERT_TRUE(driver.tap(cell->showStatusBtn()));
  EXPECT_EQ(taps->heard, std::vector<std::string>{"display 1003/0"});
  // A placeholder, and a row whose entry has gone, pass nothing on.
  taps->heard.clear();
  cell->refreshInfoCellIndexPath(nullptr, {0, 0});
  EXPECT_TRUE(cell->nullAttendName()->isVisibleOnScreen());
  EXPECT_EQ(cell->nullAttendName()->text(), localized("unDisplayNullAttendNames"));
  driver.tap(cell);
  cell->refreshInfoCellIndexPath(shown, {0, 0});
  // Drops the test's reference while the cell still shows the entry. The cell must not keep the
  // entry alive, and both actions, called directly here, have to notice that it is gone and tell
  // the delegate nothing.
  shown.reset();
  cell->CheckDisplayAction(cell->showStatusBtn().get());
  cell->AmplifyAction(cell->showVideoStatusBtn().get());
  EXPECT_TRUE(taps->heard.empty());
}

}  // namespace
