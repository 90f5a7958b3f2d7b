/*
 * Drives the dial pad by taps on a headless screen and checks the number field, the history list,
 * the tips and the waiting overlay. Keys feed the field, which formats its text anew after each
 * one; the dial button checks the number, then either shows a tip or raises the overlay and hands
 * the bare digits to the listener. Screen cases present the pad first, since a tap needs a view in
 * the window. Tips and the overlay cover the keys, so they must go before more typing. The history
 * file, login id and tip queue are state shared beyond the pad.
 */
#include "app/box/control/TBDialViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/box/control/DailHistoryNumCell.h"
#include "app/box/control/HistoryInfoClt.h"
#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/uikit/TCViewUtil.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/image_view.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "tests/app/box/control/DialPadFixture.h"
#include "tests/support/pixels.h"
#include "tests/app/box/control/control_fixture.h"

namespace {

using dialpad::DialListener;
using dialpad::DialPadFixture;
using platform::localized;
using platform::Rect;

using DialPadTest = DialPadFixture<BoxControlTest>;

// Keys go in one by one so that each prefix is seen: ten digits stay bare, and the eleventh turns
// the whole number into groups of 3, 4 and 4.
TEST_F(DialPadTest, KeysFormatTheNumberOnlyOnceItMatchesAPattern) {
  present(screen);
  const std::string mobile = "13800138000";
  for (std::size_t i = 0; i < mobile.size(); ++i) {
    press(mobile.substr(i, 1));
    EXPECT_EQ(field(), i + 1 < mobile.size() ? mobile.substr(0, i + 1) : "138 0013 8000") << i;
  }
  struct Case {
    const char* keys;
    const char* shown;
  };
  // After 010, both eight and seven further digits get a dash behind the third digit. The last row
  // has eleven characters, as many as a mobile number, but ends in #, so length alone must not
  // cause grouping.
  for (const Case& c : std::vector<Case>{{"01012345678", "010-12345678"},
                                         {"0101234567", "010-1234567"},
                                         {"*#0", "*#0"},
                                         {"1380013800#", "1380013800#"}}) {
    // Without this the keys would be appended to the number of the previous case.
    dial->autoCompleteField()->setTextField("");
    press(c.keys);
    EXPECT_EQ(field(), c.shown) << c.keys;
  }
}

// Delete cuts one character from the text as shown, blanks included, and does not regroup. A key
// drops the separators, appends itself and then looks for a pattern again.
TEST_F(DialPadTest, DeleteTakesTheLastCharacterAndTheNextKeyFormatsAnew) {
  present(screen);
  press("13800138000");
  ASSERT_TRUE(driver.tap(dial->btnClear()));
  EXPECT_EQ(field(), "138 0013 800");
  press("0");
  EXPECT_EQ(field(), "138 0013 8000");
  // Four deletes take 8000 off "138 0013 8000", which leaves the second blank at the end. The 5
  // then joins the bare 1380013 to give eight digits, which match no pattern and so stay
  // ungrouped.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(driver.tap(dial->btnClear()));
  EXPECT_EQ(field(), "138 0013 ");  // the blank stays until the next key
  press("5");
  EXPECT_EQ(field(), "13800135");
  dial->autoCompleteField()->setTextField("");
  // Delete on an empty field can still be tapped and changes nothing.
  ASSERT_TRUE(driver.tap(dial->btnClear()));
  EXPECT_EQ(field(), "");
}

// Stars match no pattern, so no separators blur the count: of 40 keys the first 32 stay and the
// rest are dropped.
TEST_F(DialPadTest, FieldTakesAtMostThirtyTwoCharacters) {
  present(screen);
  press(std::string(40, '*'));
  EXPECT_EQ(field(), std::string(TBDialViewController::kMaxCallNumLength, '*'));
}

// The check returns the localized message to show, or nothing when the number may be dialled. It
// is static and needs no screen. Two refusals must stay apart: characters out of place give
// phoneNumIsUnLegal, while plain digits that form no acceptable number give invilidNumber. So
// 1380013800 gets the second, and the same digits with a trailing # get the first. A single 0, *
// or # passes, but a single 1 does not.
TEST_F(DialPadTest, NumberCheck) {
  struct Case {
    const char* number;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"", "pleaseInputCallNum"},
      {"0", std::nullopt},
      {"*", std::nullopt},
      {"#", std::nullopt},
      {"13800138000", std::nullopt},
      {"02112345678901", std::nullopt},
      {"1", "invilidNumber"},
      {"1380013800", "invilidNumber"},
      {"1380013800#", "phoneNumIsUnLegal"},
      {"138001380*0", "phoneNumIsUnLegal"},
      // Only a damaged history brings these.
      {"0a1", "phoneNumIsUnLegal"},
      {"+8613800138000", "phoneNumIsUnLegal"},
      {"1380013800\n", "phoneNumIsUnLegal"},
  };
  // The row ending in a line break guards the end of the match: if the break were overlooked, ten
  // plain digits would remain and the answer would be invilidNumber instead.
  for (const auto& c : cases) {
    const auto error = TBDialViewController::isValidNum(c.number);
    EXPECT_EQ(error, c.error ? std::optional<std::string>(localized(*c.error)) : std::nullopt) << c.number;
  }
}

// Goes through both refusals, the empty field and ten digits. The overlay and the listener are
// looked at once at the end, which covers both attempts.
TEST_F(DialPadTest, InvalidNumberShowsTheTipAndDialsNothing) {
  present(screen);
  dialNow();
  EXPECT_TRUE(tipShows("pleaseInputCallNum"));
  // Without the wait the key presses below would land on the tip and the field would stay empty.
  advance(3);  // the tip covers the window while it shows
  EXPECT_FALSE(tipShows("pleaseInputCallNum"));
  press("1380013800");
  dialNow();
  EXPECT_TRUE(tipShows("invilidNumber"));
  EXPECT_FALSE(overlayShown());
  EXPECT_TRUE(listener->heard.empty());
}

// The field keeps its grouped text, yet the listener gets the number without blanks, so callers
// need not strip separators.
TEST_F(DialPadTest, ValidDialCoversTheWindowWithTheTelephoneOverlayAndHandsOverTheDigits) {
  present(screen);
  press("13800138000");
  dialNow();
  ASSERT_TRUE(overlayShown());
  auto overlay = dial->loginVoiceWaiting();
  EXPECT_EQ(overlay->type(), LoginVoiceWaiting::kTelVoice);
  EXPECT_EQ(overlay->chooseTxtlabel()->text(), localized("WaitingSysCall"));
  EXPECT_NE(overlay->chooseImgView()->image(), nullptr);
  // The overlay fills the whole 375 by 667 window, not just the area of the pad.
  EXPECT_EQ(overlay->frame(), Rect(0, 0, 375, 667));
  EXPECT_EQ(listener->heard, std::vector<std::string>{"dial 13800138000"});
  // The overlay lies above the pad: its keys cannot be reached.
  EXPECT_FALSE(driver.tap(dial->getBtnByNum(1)));
  EXPECT_EQ(field(), "138 0013 8000");
}

// The list holds the numbers of the logged-in account only, newest first, so the entry of the
// other login must not appear. Rows show the digits as stored; grouping is applied when a row is
// copied into the field.
TEST_F(DialPadTest, RecentNumbersAreListedAsStoredAndChoosingOneFillsTheFieldOnly) {
  ASSERT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum("alice@example.com", "01012345678"));
  ASSERT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum("alice@example.com", "13800138000"));
  ASSERT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum("bob@example.com", "999"));
  present(screen);
  EXPECT_EQ(listed(), (std::vector<std::string>{"13800138000", "01012345678"}));
  // Typing does not filter the list: neither number begins with 5, and both stay.
  press("5");
  EXPECT_EQ(listed(), (std::vector<std::string>{"13800138000", "01012345678"}));
  ASSERT_TRUE(driver.select(dial->autoCompleteField()->tableViewMain(), 0, 1));
  // The chosen number replaces the typed 5 instead of following it, and takes the same grouping as
  // typed keys.
  EXPECT_EQ(field(), "010-12345678");
  // The row is deselected right after the choice, so no highlight stays behind.
  EXPECT_EQ(dial->autoCompleteField()->tableViewMain()->indexPathForSelectedRow(), std::nullopt);
  EXPECT_FALSE(overlayShown());
  EXPECT_TRUE(listener->heard.empty());
  // The rows lie under the text line, one row height each.
  auto table = dial->autoCompleteField()->tableViewMain();
  // The table is three rows high, 165 points, although only two numbers are listed.
  EXPECT_EQ(table->frame(), Rect(0, 44, dial->autoCompleteField()->bounds().width(), 3 * 55));
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 55);
}

// Covers the list with no history, with no login, and with a history file holding entries that
// typing could not produce.
TEST_F(DialPadTest, ListHidesWithoutNumbersAndAnEmptyRowSendsNothing) {
  present(screen);
  EXPECT_TRUE(dial->autoCompleteField()->tableViewMain()->isHidden());
  // With no login id there is no account to look up; loading must cope with that and keep the list
  // hidden.
  NSUserDefaultsAddition().setLoginId(std::nullopt);
  dial->loadData();
  EXPECT_TRUE(dial->autoCompleteField()->tableViewMain()->isHidden());

  NSUserDefaultsAddition().setLoginId("alice@example.com");
  using platform::PlistValue;
  // Written straight to the file to bypass the function that adds a number, so that an empty
  // entry, one of 40 digits and one with a letter reach the list.
  ASSERT_TRUE(platform::writePlistFileAtomically(
      HistoryInfoClt::getHistroyInfoFilePath(),
      PlistValue(PlistValue::Dictionary{
          {"recentCallNum", PlistValue(PlistValue::Dictionary{
                                {"alice@example.com", PlistValue(PlistValue::Array{"", std::string(40, '1'), "0a"})}})}})));
  dial->loadData();
  EXPECT_EQ(listed(), (std::vector<std::string>{"", std::string(40, '1'), "0a"}));
  // Typed first so that a row that wrongly sent its text would be noticed: the empty entry would
  // wipe the 12, and the 40 digits, over the limit of 32, would replace it.
  press("12");
  for (int row = 0; row < 2; ++row) {
    ASSERT_TRUE(driver.select(dial->autoCompleteField()->tableViewMain(), 0, row));
    EXPECT_EQ(field(), "12") << row;  // empty, or too long for the field
  }
  // A number the pad cannot type fills the field but is refused at the dial.
  ASSERT_TRUE(driver.select(dial->autoCompleteField()->tableViewMain(), 0, 2));
  EXPECT_EQ(field(), "0a");
  // Filling the field does not check the characters; the refusal comes only when dialling.
  dialNow();
  EXPECT_TRUE(tipShows("phoneNumIsUnLegal"));
  EXPECT_TRUE(listener->heard.empty());
}

// Looks at the drawn pixels, since a colour that is set but not used in drawing would pass a check
// of properties.
TEST_F(DialPadTest, NumberFieldDrawsItsPlaceholderInTheThemesPlaceholderColour) {
  present(screen);
  // Lets the presentation finish, so that the field is drawn at its final place.
  advance(1);
  auto text = dial->autoCompleteField()->textField();
  ASSERT_TRUE(text->text().empty());
  ASSERT_NE(text->window(), nullptr);
  const auto colour = TCThemeHelper::sharedGTThemeHelper().getTvBoxDialPlaceholderColor();
  const platform::Image shot = platform::render(*text->window(), 2);
  // The picture is taken at scale 2, and the same factor goes along with the rectangle, which is
  // in window points.
  EXPECT_GT(duvtest::countLike(shot, text->frameInWindow(), 2, colour), 100);
}

// Numbers come from the pad's own keys, so a touch must not start editing, raise a keyboard or
// make the field first responder.
TEST_F(DialPadTest, TouchingTheFieldBringsUpNoKeyboard) {
  present(screen);
  auto text = dial->autoCompleteField()->textField();
  driver.tap(text);
  EXPECT_FALSE(text->isEditing());
  EXPECT_FALSE(driver.isKeyboardUp());
  EXPECT_FALSE(text->isFirstResponder());
}

// The number's clear button shows at all times while there is a number, though the field is
// never edited, and a tap on it empties the field without bringing up a keyboard.
TEST_F(DialPadTest, TheNumbersClearButtonShowsWithANumberAndEmptiesTheFieldWithoutAKeyboard) {
  present(screen);
  advance(1);
  auto text = dial->autoCompleteField()->textField();
  // Draws the window afresh on each call and counts the pixels in the clear button's colour. The
  // button's rectangle is converted to window coordinates because the picture shows the whole
  // window.
  const auto disc = [&] {
    return duvtest::countLike(platform::render(*text->window(), 2),
                              text->convertRectToView(text->clearButtonRect(), nullptr), 2,
                              platform::TextField::clearButtonColor());
  };
  EXPECT_EQ(disc(), 0) << "no number, no button";
  press("13800138000");
  EXPECT_GT(disc(), 300);
  // Left in the field's own coordinates, as the tap point is given relative to the field.
  const Rect button = text->clearButtonRect();
  ASSERT_TRUE(driver.tapAt(text, {button.midX(), button.midY()}));
  EXPECT_EQ(field(), "");
  EXPECT_FALSE(driver.isKeyboardUp());
  EXPECT_FALSE(text->isEditing());
  EXPECT_EQ(disc(), 0);
  // Shows that clearing removed the stored digits too: had any survived, the 5 would be appended
  // to them.
  press("5");
  EXPECT_EQ(field(), "5");
}

// Leaving by back is not a hang-up, so the listener has heard the dial and nothing more. The same
// pad object is then presented again, which is why its number survives.
TEST_F(DialPadTest, BackClosesThePadAndTheOverlayWithoutTellingAndTheNextShowingKeepsTheNumber) {
  present(screen);
  press("13800138000");
  dialNow();
  ASSERT_TRUE(overlayShown());
  dial->dismissSelf();  // the back button's action
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_EQ(listener->heard, std::vector<std::string>{"dial 13800138000"});
  // The closing is found by its transition in the shared log; other records may stand there too,
  // so any match will do.
  const auto& animations = platform::AnimationLog::shared().records();
  EXPECT_TRUE(std::any_of(animations.begin(), animations.end(), [](const platform::AnimationRecord& r) {
    return r.kind == TCViewUtil::transitionKind(TCTransitionSubtype::FromRight, "easeInEaseOut");
  }));

  // Added between the two showings, so the list below proves that the history is read again when
  // the pad is shown.
  ASSERT_TRUE(HistoryInfoClt::addRecentCallNumWithCallNum("alice@example.com", "13800138000"));
  present(screen);
  EXPECT_NE(screen->presentedViewController(), nullptr);
  EXPECT_EQ(field(), "138 0013 8000");
  EXPECT_EQ(listed(), std::vector<std::string>{"13800138000"});
  // The back button runs the same.
  auto* nav = dial->navigationController();
  ASSERT_NE(nav, nullptr);
  ASSERT_TRUE(driver.tap(std::dynamic_pointer_cast<platform::View>(
      dial->navigationItem().leftBarButtonItem()->customView())));
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// A box event makes the pad take queued tips and pick where to show them: its own strip, or the
// overlay's while that is up. The strip is 40 points high at the top in both places.
TEST_F(DialPadTest, TipsShowOverTheOverlayWhileItIsUpElseOnThePad) {
  present(screen);
  EXPECT_EQ(dial->rcTip(), Rect(0, 0, 375, 40));
  EXPECT_EQ(dial->rcWaitTip(), Rect(0, 0, 375, 40));
  queueTips({"on the pad"});
  dial->onBoxSMEventNotify(nullptr);
  ASSERT_NE(dial->currentMessageLabel(), nullptr);
  EXPECT_EQ(dial->currentMessageLabel()->titleForState(platform::ControlState::Normal), "on the pad");
  // Ends the pad's own sequence first; if it still ran, the flag checked further down could not
  // tell that the second tip went to the overlay alone.
  dial->onExitShowTipDelayToast();

  press("13800138000");
  dialNow();
  auto overlay = dial->loginVoiceWaiting();
  queueTips({"over the overlay"});
  dial->onBoxSMEventNotify(nullptr);
  ASSERT_NE(overlay->messageLabel(), nullptr);
  EXPECT_EQ(overlay->messageLabel()->superview(), overlay.get());
  EXPECT_EQ(overlay->messageLabel()->frame(), Rect(0, 0, 375, 40));
  EXPECT_EQ(overlay->messageLabel()->titleForState(platform::ControlState::Normal), "over the overlay");
  EXPECT_FALSE(dial->bShowDelayMessageSeconds());
  // The pad's exit reaches the overlay too and ends the sequence running there.
  dial->onExitShowTipDelayToast();
  EXPECT_FALSE(overlay->bShowDelayMessageSeconds());
}

// Four key rows of 54 with five gaps of 1 give the block its 221 points, from 318 to 539, where
// the bar begins. Key 5 is in the second row and column: x is 124.33 + 1, y is 319 + 55 = 374. The
// dial button is centred on the bar: (375 - 120) / 2 = 127.5 across and 539 + (64 - 42.5) / 2 =
// 549.75 down.
TEST_F(DialPadTest, LayoutAt375By667) {
  present(screen);
  // Tb = 20 + 44, B = 603, key 54 x 124.33, gap 1, bar 64, block 221 from 318, margin 19.
  const double kW = (375 - 2.0) / 3;
  struct Case {
    const char* what;
    std::shared_ptr<platform::View> view;
    Rect frame;
  };
  const std::vector<Case> cases = {
      {"key 1", dial->getBtnByNum(1), Rect(0, 319, kW, 54)},
      {"key 5", dial->getBtnByNum(5), Rect(kW + 1, 374, kW, 54)},
      {"key *", dial->getBtnByNum(10), Rect(0, 484, kW, 54)},
      {"key #", dial->getBtnByNum(12), Rect(2 * (kW + 1), 484, kW, 54)},
      {"block", dial->aGrayDailBgImageV(), Rect(0, 318, 375, 221)},
      {"bar", dial->aGrayBottomBgImageV(), Rect(0, 539, 375, 64)},
      {"dial", dial->btnDial(), Rect(127.5, 549.75, 120, 42.5)},
      {"delete", dial->btnClear(), Rect(296.5, 561.5, 26, 19)},
      {"field", dial->autoCompleteField(), Rect(19, 47.5, 337, 206.5)},
  };
  // Compared with a tolerance, since a third of 373 has no exact binary form.
  for (const auto& c : cases) {
    const Rect f = c.view->frame();
    EXPECT_NEAR(f.origin.x, c.frame.origin.x, 1e-9) << c.what;
    EXPECT_NEAR(f.origin.y, c.frame.origin.y, 1e-9) << c.what;
    EXPECT_NEAR(f.width(), c.frame.width(), 1e-9) << c.what;
    EXPECT_NEAR(f.height(), c.frame.height(), 1e-9) << c.what;
  }
  EXPECT_EQ(dial->getBtnByNum(10)->currentTitle(), "*");
  EXPECT_EQ(dial->getBtnByNum(11)->currentTitle(), "0");
  // Keys are numbered from 1 to 12, with 10 for *, 11 for 0 and 12 for #. A number outside gives
  // no button and an empty text.
  EXPECT_EQ(dial->getBtnByNum(13), nullptr);
  EXPECT_EQ(TBDialViewController::getBtnTextByNum(0), "");
  // The dial and delete buttons lie over the bar.
  const auto& subviews = dial->view()->subviews();
  EXPECT_EQ(subviews[subviews.size() - 2], dial->btnDial());
  EXPECT_EQ(subviews.back(), dial->btnClear());
  EXPECT_DOUBLE_EQ(dial->btnDial()->layer().cornerRadius, 22);
}

// Counts the calls, so that a hang-up told twice would be noticed as well as one not told.
class HangUpListener : public LoginVoiceWaitingDelegate {
 public:
  int hangUps = 0;
  void onHangUp() override { ++hangUps; }
};

// The overlay on its own: kinds and the refused hang-up.
class LoginVoiceWaitingTest : public BoxControlTest {};

// Kind 3 is neither of the two known kinds. It still puts the overlay on the window but leaves
// text and picture alone: blank on a new overlay, and those of the earlier kind after one has been
// shown.
TEST_F(LoginVoiceWaitingTest, OtherKindsKeepWhatWasShown) {
  auto overlay = std::make_shared<LoginVoiceWaiting>();
  overlay->loadViewWithDelegate({});
  overlay->showOnKeyWindow(3);
  EXPECT_EQ(overlay->chooseTxtlabel()->text(), "");
  EXPECT_EQ(overlay->chooseImgView()->image(), nullptr);
  overlay->showOnKeyWindow(LoginVoiceWaiting::kNetVoice);
  EXPECT_EQ(overlay->chooseTxtlabel()->text(), localized("UsingNetVoiceJoinConf"));
  const auto picture = overlay->chooseImgView()->image();
  EXPECT_NE(picture, nullptr);
  // Removal takes the overlay off the window but keeps its contents, which the next showing with
  // kind 3 relies on.
  overlay->RemoveView();
  EXPECT_FALSE(overlay->isDisplayedInScreen());
  overlay->showOnKeyWindow(3);
  EXPECT_TRUE(overlay->isDisplayedInScreen());
  EXPECT_EQ(overlay->chooseTxtlabel()->text(), localized("UsingNetVoiceJoinConf"));
  EXPECT_EQ(overlay->chooseImgView()->image(), picture);
  overlay->showOnKeyWindow(LoginVoiceWaiting::kTelVoice);
  EXPECT_EQ(overlay->chooseTxtlabel()->text(), localized("WaitingSysCall"));
  EXPECT_NE(overlay->chooseImgView()->image(), picture);
  // The button keeps 50 points on either side (375 - 100 = 275) and ends 66 above the bottom.
  EXPECT_EQ(overlay->hangUpButton()->frame(), Rect(50, 667 - 66 - 35, 275, 35));
  overlay->RemoveView();
}

// A close that cannot be sent must not trap the user under the overlay: the tip appears, the
// delegate is told, and the overlay leaves.
TEST_F(LoginVoiceWaitingTest, RefusedHangUpTellsTheTipThenLeavesAsAHangUpDoes) {
  // No box is bound: the close cannot be sent.
  auto listener = std::make_shared<HangUpListener>();
  auto overlay = std::make_shared<LoginVoiceWaiting>();
  overlay->loadViewWithDelegate(listener);
  overlay->showOnKeyWindow(LoginVoiceWaiting::kTelVoice);
  // Called without a button, it leaves the overlay up. The count is read after the tap, so this
  // call and the tap together tell the delegate exactly once.
  overlay->HangUp(nullptr);
  EXPECT_TRUE(overlay->isDisplayedInScreen());
  ASSERT_TRUE(driver.tap(overlay->hangUpButton()));
  EXPECT_NE(driver.findByText(localized("closeAudioFailed")), nullptr);
  EXPECT_EQ(listener->hangUps, 1);
  EXPECT_FALSE(overlay->isDisplayedInScreen());
}

}  // namespace
