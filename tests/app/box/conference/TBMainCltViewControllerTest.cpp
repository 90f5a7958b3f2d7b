// The main control screen's loudspeaker volume and camera groups, in the box container
// pushed as the navigation does once the box has entered the conference, against the
// simulated box.
#include "app/box/control/TBMainCltViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/box/conference/TBSideViewController.h"
#include "app/box/control/ChangeConfVoice.h"
#include "app/box/control/HistoryInfoClt.h"
#include "app/infra/Tool.h"
#include "app/uikit/LDButton.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCViewUtil.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/animation.h"
#include "platform/ui/bubble_slider.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/renderer.h"
#include "platform/ui/shape_button.h"
#include "tests/app/box/control/BoxScreenFixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/test_paths.h"
#include "tests/support/text_seen.h"

namespace {

using boxscreens::BoxScreenTest;
using boxscreens::refuseBoxCommands;
using platform::localized;
using platform::Point;
using std::chrono::milliseconds;

// Opens the box screens over a placeholder and offers helpers to work the slider and to read what
// the simulated box received. A test calls openWithVolume before any helper that touches the
// slider or the main screen, because those pointers are empty until then. The tests of the static
// functions need no screen and skip it.
class TBMainCltViewControllerTest : public BoxScreenTest {
 protected:
  // The base goes first because the navigation it provides is used here. The placeholder takes the
  // place of the pairing screen, which openWithVolume later hands over as the current screen.
  void SetUp() override {
    BoxScreenTest::SetUp();
    registerBoxConferenceScreens();
    scanner = std::make_shared<TCPlaceholderViewController>("TBScannerController");
    navigation->pushViewController(scanner, false);
  }

  // Enters the box with the script's volume and opens the box screens over the pairing
  // screen, with the volume bar shown (the audio way decides that elsewhere).
  void openWithVolume(int volume, bool boxAnswers = true, std::int64_t ownAudio = 1) {
    // The script has to be set before the box is entered, as the volume and the audio state are
    // reported from it. ownAudio is the audio status of attendee 1003, the box's own: the tests
    // use 0 for closed, 1 for network voice and 4 for the telephone. With boxAnswers false the box
    // receives commands but does not react, so a changed slider is the screen's own doing.
    auto script = relaysim::ConferenceScript::Default();
    script.volume = volume;
    script.find(1003)->audioStatus = ownAudio;
    script.reactToCommands = boxAnswers;
    sim().setScript(script);
    // The model keeps the last volume of an earlier conference until the box reports; the
    // cache is set apart from every volume, so that a box reporting the cache's own value (0
    // when nothing came yet) is still waited for, not met before its report lands on the
    // screen opened below.
    TCTVBoxCache::sharedVideoCache().setNSpeakerVolume(-1);
    enterBox();
    // Both the cache and the service must hold the volume before the screen is created, so that it
    // opens with the scripted value.
    ASSERT_TRUE(pumpUntil([&] {
      return TCTVBoxCache::sharedVideoCache().nSpeakerVolume() == volume &&
             TBMainCltService::sharedInstance()->getLoudSpeakerVolume() == volume;
    })) << "the box's volume never came";
    navi->showTvBoxMainWithCurrent(scanner.get());
    advance(1);  // the push
    side = std::dynamic_pointer_cast<TBSideViewController>(navigation->topViewController());
    ASSERT_NE(side, nullptr);
    main = side->mainViewController();
    ASSERT_NE(main, nullptr);
    main->cloudBottomView()->setHidden(false);
    // trackPoint and tapTrack compute from the slider's bounds, which are right only after the
    // layout that follows showing the bar.
    window->layoutIfNeeded();
    slider = main->slider();
  }

  // The command data of every command of this id the box received in this test, once
  // `count` of them came (or the wait ran out); a count of 0 reads what came by now.
  std::vector<std::string> received(int id, std::size_t count) {
    pumpUntil([&] { return commandsOf(id) >= count; }, duvtest::kHangDeadline);
    // Anything sent by mistake after them has a moment to arrive too.
    pumpUntil([] { return false; }, milliseconds(300));
    std::vector<std::string> data;
    const auto all = sim().commands();
    // Counting begins at commandsBefore. A test that moves this mark to the present number of
    // commands starts with an empty list again.
    for (std::size_t i = commandsBefore; i < all.size(); ++i) {
      if (all[i].commandId != id) continue;
      const auto& json = all[i].json;
      // Data that is missing or not a text becomes a marker, so the comparison fails readably
      // instead of the conversion throwing.
      data.push_back(json.is_object() && json.contains("CommandData") && json["CommandData"].is_string()
                         ? json["CommandData"].get<std::string>()
                         : "(not a text)");
    }
    return data;
  }
  // Command 16 carries a volume and command 19 a camera order; both lists keep the order of
  // arrival.
  std::vector<std::string> volumesSent(std::size_t count) { return received(16, count); }
  std::vector<std::string> cameraSent(std::size_t count) { return received(19, count); }

  // Gives the point of the thumb's centre for a value from 0 to 10. The centre travels from half a
  // thumb inside the left edge to half a thumb inside the right one, so 5 lies in the middle of
  // the slider.
  Point trackPoint(double value) const {
    const double usable = slider->bounds().width() - platform::Slider::kThumbSize;
    return {platform::Slider::kThumbSize / 2 + value / 10 * usable, slider->bounds().height() / 2};
  }
  bool drag(double from, double to) { return driver.pan(slider, trackPoint(from), trackPoint(to), 8); }
  // The fraction is of the whole width, without the half thumb that trackPoint leaves at each end;
  // 1.0 is the right edge itself.
  void tapTrack(double fraction) {
    driver.tapAt(slider->convertPointToView({fraction * slider->bounds().width(), slider->bounds().height() / 2}, nullptr));
  }
  bool shows(const std::string& key) { return driver.findByText(localized(key)) != nullptr; }
  bool speakerShows(const char* image) {
    return main->volumeSmallImageView()->imageForState(platform::ControlState::Normal) ==
           TCResourceImage::tvboxImageNamed(image);
  }
  // The tips and toasts of a step go before the next step looks for its own.
  void letTipsGo() { advance(3); }

  std::shared_ptr<TCPlaceholderViewController> scanner;
  // These three are filled by openWithVolume. The slider is the one of the main screen, kept here
  // for short access.
  std::shared_ptr<TBSideViewController> side;
  std::shared_ptr<TBMainCltViewController> main;
  std::shared_ptr<platform::BubbleSlider> slider;
};

TEST_F(TBMainCltViewControllerTest, VolumeRoundsTowardsTheInsideOfTheTrack) {
  struct Case {
    float value, volume;
  };
  for (const Case c : {Case{0, 0}, Case{0.2f, 1}, Case{0.999f, 1}, Case{1, 1}, Case{1.01f, 2}, Case{3.01f, 4},
                       Case{4, 4}, Case{9, 9}, Case{9.01f, 9}, Case{9.5f, 9}, Case{9.99f, 9}, Case{10, 10}}) {
    EXPECT_EQ(TBMainCltViewController::getVolume(c.value), c.volume) << c.value;
  }
}

// The steps follow the rounding: 3 to 3.01 already means 4 and sends it, 3.01 to 4 is still 4 and
// sends nothing, and on the way back only 3.0 itself gives 3.
TEST_F(TBMainCltViewControllerTest, DragSendsOneCommandPerWholeStepWithTheBubbleText) {
  openWithVolume(3, false);
  EXPECT_EQ(slider->value(), 3);
  EXPECT_EQ(slider->minimumValue(), 0);
  EXPECT_EQ(slider->maximumValue(), 10);
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_TRUE(speakerShows("volume_small"));

  ASSERT_TRUE(drag(3, 3.01));
  EXPECT_EQ(volumesSent(1), std::vector<std::string>{"4"});
  // Both the identifier and the volume travel as texts, not as numbers.
  EXPECT_EQ(boxReceives(16), nlohmann::json::parse(R"({"CommandID":"16","CommandData":"4"})"));
  // The trailing spaces are part of the bubble's text and have to match too.
  EXPECT_EQ(slider->popUpText(), "4     ");
  EXPECT_EQ(main->lastVolume(), 4);
  ASSERT_TRUE(drag(3.01, 4.0));
  // The list holds one entry already, so this returns after the short extra wait in received(),
  // which is what would catch a second "4".
  EXPECT_EQ(volumesSent(1), std::vector<std::string>{"4"});
  ASSERT_TRUE(drag(4.0, 3.0));
  EXPECT_EQ(volumesSent(2), (std::vector<std::string>{"4", "3"}));
  EXPECT_EQ(slider->popUpText(), "3     ");
}

TEST_F(TBMainCltViewControllerTest, TapOnTheTrackSendsItsVolumeAndShowsTheBubbleForThreeSeconds) {
  openWithVolume(3, false);
  tapTrack(0.95);
  EXPECT_EQ(volumesSent(1), std::vector<std::string>{"9"});
  EXPECT_TRUE(slider->isPopUpViewShown());
  EXPECT_EQ(slider->popUpText(), "9     ");
  // The bubble is looked at just before its time is up and again when it is, which fixes the
  // length from both sides.
  advance(TBMainCltViewController::kVolumePopUpTime - 0.1);
  EXPECT_TRUE(slider->isPopUpViewShown());
  advance(0.1);
  EXPECT_FALSE(slider->isPopUpViewShown());

  // The right edge gives the full 10, while the tap at 0.95 stayed at 9 by the rounding near the
  // end.
  tapTrack(1.0);
  EXPECT_EQ(volumesSent(2), (std::vector<std::string>{"9", "10"}));
  EXPECT_EQ(slider->value(), 10);
  // On the thumb a tap is the thumb's own: nothing is sent.
  driver.tapAt(slider->convertPointToView(trackPoint(10), nullptr));
  // A count of 0 waits only for the short moment in which a mistaken third command could still
  // arrive.
  EXPECT_EQ(volumesSent(0).size(), 2u);
}

TEST_F(TBMainCltViewControllerTest, ARefusedDragSpringsBackWithoutAWord) {
  openWithVolume(5, false);
  refuseBoxCommands() = true;
  ASSERT_TRUE(drag(5, 8));
  // The slider and the remembered volume both return to 5; if only one did, the next drag would
  // start from a wrong comparison.
  EXPECT_EQ(slider->value(), 5);
  EXPECT_EQ(main->lastVolume(), 5);
  EXPECT_FALSE(shows("volumnChangeFailed"));
  EXPECT_FALSE(shows("disconnectConference"));
  refuseBoxCommands() = false;
  // Read after the refusal is lifted: the refused volume never reached the box, and it is not sent
  // later either.
  EXPECT_TRUE(volumesSent(0).empty());
}

// Notification 1004 carries the loudspeaker volume. A 0 mutes the bar, changing the picture,
// disabling the slider and setting it to 0; any sounding volume, here 7, has to undo all of that.
TEST_F(TBMainCltViewControllerTest, TheBoxsReportsMuteAndRestoreTheBar) {
  openWithVolume(4);
  sim().pushNotification(1004, nlohmann::json(0));
  // The report arrives while the event loop is pumped, so the state is waited for before the
  // picture and the slider are checked.
  ASSERT_TRUE(pumpUntil([&] { return main->isLocalMate(); }));
  EXPECT_TRUE(speakerShows("mute"));
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_EQ(slider->value(), 0);
  sim().pushNotification(1004, nlohmann::json(7));
  ASSERT_TRUE(pumpUntil([&] { return !main->isLocalMate(); }));
  EXPECT_TRUE(speakerShows("volume_small"));
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_EQ(slider->value(), 7);
  EXPECT_EQ(main->lastVolume(), 7);
}

// Traced with 7: the first tap sends "0", the box confirms and the slider falls to 0, the second
// tap sends "7". The volume to return to must therefore be kept apart from the slider and the
// cache, which both hold 0 by then.
TEST_F(TBMainCltViewControllerTest, LoudspeakerButtonMutesKeepingTheSliderAndUnmutesToTheLastVolumeHeard) {
  openWithVolume(7);
  ASSERT_TRUE(driver.tap(main->volumeSmallImageView()));
  EXPECT_EQ(volumesSent(1), std::vector<std::string>{"0"});
  EXPECT_TRUE(speakerShows("mute"));
  EXPECT_FALSE(slider->isEnabled());
  EXPECT_EQ(TCTVBoxCache::sharedVideoCache().nSpeakerVolume(), 0);
  // The box confirms the silence, which brings the slider to 0 ...
  ASSERT_TRUE(pumpUntil([&] { return slider->value() == 0; })) << "the box never confirmed";
  // ... and unmuting still brings back the 7 it had, not the 0 it reported.
  ASSERT_TRUE(driver.tap(main->volumeSmallImageView()));
  EXPECT_EQ(volumesSent(2), (std::vector<std::string>{"0", "7"}));
  EXPECT_TRUE(speakerShows("volume_small"));
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_EQ(slider->value(), 7);
  // The box's confirmation of the 7 is awaited, so that no late report changes the state while the
  // refusal below is tested.
  ASSERT_TRUE(pumpUntil([&] { return TCTVBoxCache::sharedVideoCache().nSpeakerVolume() == 7; }));

  // A refused change says so and keeps the state.
  letTipsGo();
  refuseBoxCommands() = true;
  ASSERT_TRUE(driver.tap(main->volumeSmallImageView()));
  // Unlike a refused drag, which stays silent, a refused tap on the button shows a tip.
  EXPECT_TRUE(shows("volumnChangeFailed"));
  EXPECT_FALSE(main->isLocalMate());
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_TRUE(speakerShows("volume_small"));
}

// The box was silent from the start, so there is no earlier volume to go back to. The button then
// sends 5, the middle of the range from 0 to 10.
TEST_F(TBMainCltViewControllerTest, UnmutingABoxNeverHeardSoundingBringsItToTheMiddle) {
  openWithVolume(0, false);
  EXPECT_TRUE(main->isLocalMate());
  EXPECT_FALSE(slider->isEnabled());
  ASSERT_TRUE(driver.tap(main->volumeSmallImageView()));
  EXPECT_EQ(volumesSent(1), std::vector<std::string>{"5"});
  EXPECT_EQ(slider->value(), 5);
  EXPECT_TRUE(slider->isEnabled());
}

TEST_F(TBMainCltViewControllerTest, HoldingAnArrowTurnsTheCameraUntilReleasedInsideOrOutside) {
  openWithVolume(3);
  const auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  auto rocker = main->rocker();
  // The pad's right is the camera's left.
  ASSERT_TRUE(driver.press(rocker->rightBtn()));
  EXPECT_EQ(cameraSent(1), std::vector<std::string>{camera.getCmd_TurnLeft()});
  // The second argument false lets go outside the button. The stop has to be sent then too, or the
  // camera would go on turning.
  ASSERT_TRUE(driver.release(rocker->rightBtn(), false));
  EXPECT_EQ(cameraSent(2), (std::vector<std::string>{camera.getCmd_TurnLeft(), camera.getCmd_Stop()}));
  struct Case {
    std::shared_ptr<platform::ShapeButton> arrow;
    std::string turn;
  };
  for (const Case& c : std::vector<Case>{{rocker->leftBtn(), camera.getCmd_TurnRight()},
                                         {rocker->upBtn(), camera.getCmd_TurnTop()},
                                         {rocker->downBtn(), camera.getCmd_TurnBottom()}}) {
    // The mark moves forward for each arrow, so each list holds just that arrow's turn and its
    // stop.
    commandsBefore = sim().commands().size();
    ASSERT_TRUE(driver.tap(c.arrow));
    EXPECT_EQ(cameraSent(2), (std::vector<std::string>{c.turn, camera.getCmd_Stop()}));
  }
  // Refused turns and stops say so.
  refuseBoxCommands() = true;
  ASSERT_TRUE(driver.press(rocker->upBtn()));
  EXPECT_TRUE(shows("turnDirectionFailed"));
  letTipsGo();
  ASSERT_TRUE(driver.release(rocker->upBtn()));
  // The release still tries to stop, although the turn before it was refused, and reports the
  // failure of the stop separately.
  EXPECT_TRUE(shows("stopTurnDirectionFailed"));
}

// From 3 the press gives 4 at once, and the repeats at 0.25, 0.5 and 0.75 seconds give 5, 6 and 7.
// The release at 0.9 comes before the next repeat would be due.
TEST_F(TBMainCltViewControllerTest, HeldZoomStepsAtOnceThenEveryQuarterSecond) {
  openWithVolume(3);
  auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  // The ratio lives in a shared instance and outlasts a screen, so the test sets its own starting
  // step.
  camera.setM_CurrentZoomRatio(3);
  ASSERT_TRUE(driver.press(main->addFocusBtn()));
  EXPECT_TRUE(main->isZoomRepeating());
  advance(0.9);
  ASSERT_TRUE(driver.release(main->addFocusBtn()));
  EXPECT_FALSE(main->isZoomRepeating());
  EXPECT_EQ(cameraSent(4), (std::vector<std::string>{camera.getCmd_ZoomTo(4), camera.getCmd_ZoomTo(5),
                                                      camera.getCmd_ZoomTo(6), camera.getCmd_ZoomTo(7)}));
  EXPECT_EQ(camera.getM_CurrentZoomRatio(), 7);
  EXPECT_EQ(main->ratiolbl()->text(), "7" + localized("Multiple"));
  advance(1);
  // A repeat left running would have added several steps during the second that has just passed.
  EXPECT_EQ(cameraSent(0).size(), 4u) << "the release ended the repeat";

  // Zooming out, released outside the button.
  commandsBefore = sim().commands().size();
  ASSERT_TRUE(driver.press(main->minusFocusBtn()));
  // Long enough for one repeat: 7 goes to 6 with the press and to 5 after a quarter of a second.
  advance(0.3);
  ASSERT_TRUE(driver.release(main->minusFocusBtn(), false));
  EXPECT_FALSE(main->isZoomRepeating());
  EXPECT_EQ(cameraSent(2), (std::vector<std::string>{camera.getCmd_ZoomTo(6), camera.getCmd_ZoomTo(5)}));
  EXPECT_EQ(main->ratiolbl()->text(), "5" + localized("Multiple"));
}

// One step before the end, the press sends the last step and starts no repeat. Only the next
// press, which has nowhere to go, shows the toast; from 9 that means a command for 10 first and
// the maximum message second.
TEST_F(TBMainCltViewControllerTest, ZoomStopsAtEitherEndAndSaysSoOnTheNextPress) {
  openWithVolume(3);
  auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  struct Case {
    int from;
    std::shared_ptr<UIButtonEnlargeEdge> button;
    // The last step in this direction, expected both in the command and as the recorded ratio.
    int end;
    const char* toast;
  };
  for (const Case& c : std::vector<Case>{{9, main->addFocusBtn(), 10, "MessageMaximum"},
                                         {2, main->minusFocusBtn(), 1, "MessageMinimum"}}) {
    SCOPED_TRACE(c.toast);
    commandsBefore = sim().commands().size();
    camera.setM_CurrentZoomRatio(c.from);
    ASSERT_TRUE(driver.press(c.button));
    EXPECT_FALSE(main->isZoomRepeating());
    // More than two repeat intervals pass while the button is held, so a repeat running by mistake
    // would show as a second command or as an early toast.
    advance(0.6);
    ASSERT_TRUE(driver.release(c.button));
    EXPECT_EQ(cameraSent(1), std::vector<std::string>{camera.getCmd_ZoomTo(c.end)});
    EXPECT_EQ(camera.getM_CurrentZoomRatio(), c.end);
    // Reaching the end is a normal step and brings no message yet.
    EXPECT_FALSE(shows(c.toast));
    ASSERT_TRUE(driver.press(c.button));
    // The toast is looked up by kind because its place on the screen is checked as well as its
    // text.
    auto toast = driver.findByKind("Toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->displayText(), localized(c.toast));
    EXPECT_NEAR(toast->frameInWindow().midY(), main->view()->frameInWindow().midY(), 1) << "in the centre";
    driver.release(c.button);
    advance(TBMainCltViewController::kZoomToastTime + 0.5);
    EXPECT_FALSE(shows(c.toast));
    EXPECT_EQ(driver.findByKind("Toast"), nullptr);
    // The second press only spoke: the single command is still the one that reached the end.
    EXPECT_EQ(cameraSent(0).size(), 1u);
  }
}

// An unreported ratio of 0 is treated like step 1, the same value the label shows. Zooming in must
// therefore ask for 2; counting up from the raw 0 would send 1 and seem to do nothing.
TEST_F(TBMainCltViewControllerTest, TheFirstZoomInBeforeAnyCameraReportStepsToTwo) {
  openWithVolume(3);
  auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  camera.setCurrentZoomRatio(0);  // as after start: the box has reported no camera yet
  main->refreshRatio();
  ASSERT_EQ(main->ratiolbl()->text(), "1" + localized("Multiple"));
  ASSERT_TRUE(driver.tap(main->addFocusBtn()));
  EXPECT_EQ(cameraSent(1), std::vector<std::string>{camera.getCmd_ZoomTo(2)});
  EXPECT_EQ(main->ratiolbl()->text(), "2" + localized("Multiple"));
  // Zooming out from the unreported step says the lens is at its widest.
  camera.setCurrentZoomRatio(0);
  ASSERT_TRUE(driver.press(main->minusFocusBtn()));
  // The button has no smaller step to go to, so no repeat starts and only the message appears.
  EXPECT_FALSE(main->isZoomRepeating());
  EXPECT_TRUE(shows("MessageMinimum"));
  driver.release(main->minusFocusBtn());
  // The count covers the whole test: the zoom in sent its command, the press on the other button
  // none.
  EXPECT_EQ(cameraSent(0).size(), 1u);
}

// The ratio is recorded only for a step that was sent. The press and the repeats of the first half
// second are refused and leave 4 in place; the repeat at 0.75 seconds works from that 4 and sends
// 5, not a later step.
TEST_F(TBMainCltViewControllerTest, ARefusedZoomStepIsRetriedAndNotRecorded) {
  openWithVolume(3);
  auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  camera.setM_CurrentZoomRatio(4);
  main->refreshRatio();
  refuseBoxCommands() = true;
  ASSERT_TRUE(driver.press(main->addFocusBtn()));
  advance(0.5);
  // Had the refused steps been counted, the ratio would be past 4 here and the camera and the
  // label would disagree.
  EXPECT_EQ(camera.getM_CurrentZoomRatio(), 4);
  refuseBoxCommands() = false;
  advance(0.25);
  ASSERT_TRUE(driver.release(main->addFocusBtn()));
  EXPECT_EQ(cameraSent(1), std::vector<std::string>{camera.getCmd_ZoomTo(5)});
  EXPECT_EQ(main->ratiolbl()->text(), "5" + localized("Multiple"));
}

// Report 1006 brings the zoom step together with the turn limit. The label takes the step in both
// cases, while the tip appears for a limit of 1 and not for 0.
TEST_F(TBMainCltViewControllerTest, TurnLimitReportShowsTheTipAndRedrawsTheStep) {
  openWithVolume(3);
  ASSERT_TRUE(sim().pushNotification(1006, nlohmann::json{{"ZoomRatio", 4}, {"TurnLimit", 1}}));
  ASSERT_TRUE(pumpUntil([&] { return shows("MessageRunToTheEnd"); }));
  EXPECT_EQ(main->ratiolbl()->text(), "4" + localized("Multiple"));
  // The first tip has to be gone, or its remains would be taken for a tip of the second report.
  letTipsGo();
  ASSERT_TRUE(sim().pushNotification(1006, nlohmann::json{{"ZoomRatio", 6}, {"TurnLimit", 0}}));
  // The label shows that the second report was handled; only then does the absence of the tip mean
  // anything.
  ASSERT_TRUE(pumpUntil([&] { return main->ratiolbl()->text() == "6" + localized("Multiple"); }));
  EXPECT_FALSE(shows("MessageRunToTheEnd"));
  // A step of 0 or less reads 1.
  CCameraCtrlCmdWrapper::sharedInstance().setCurrentZoomRatio(0);
  main->refreshRatio();
  EXPECT_EQ(main->ratiolbl()->text(), "1" + localized("Multiple"));
}

// The gate is isMainCltViewEnable(), which closes when the box is unbound. Closing it does not end
// a running repeat, so the release has to do that even though it is turned away with a message.
TEST_F(TBMainCltViewControllerTest, ZoomRepeatEndsOnAReleaseWithTheGateClosedAndWhenTheScreenUnloads) {
  openWithVolume(3);
  auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  camera.setM_CurrentZoomRatio(3);
  ASSERT_TRUE(driver.press(main->addFocusBtn()));
  ASSERT_TRUE(main->isZoomRepeating());
  model()->unBindFromBox(false);
  ASSERT_FALSE(main->isMainCltViewEnable());
  ASSERT_TRUE(main->isZoomRepeating());
  ASSERT_TRUE(driver.release(main->addFocusBtn()));
  EXPECT_TRUE(shows("disconnectConference"));
  EXPECT_FALSE(main->isZoomRepeating()) << "the repeat would retry the same step for ever";

  // Unloading the screen's views ends a running repeat too.
  main->startLongPressTime();
  // Confirms that the repeat runs before the unloading; otherwise the check after it would pass
  // without proving anything.
  ASSERT_TRUE(main->isZoomRepeating());
  main->unloadAllSubView();
  EXPECT_FALSE(main->isZoomRepeating());
}

// The stop depends on a turn this screen has started, not on the gate. Checking the gate first
// would leave the camera turning after the meeting has ended.
TEST_F(TBMainCltViewControllerTest, ATurnStartedBeforeTheGateClosedIsStillStopped) {
  openWithVolume(3);
  const auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  auto arrow = main->rocker()->upBtn();
  ASSERT_TRUE(driver.press(arrow));
  ASSERT_EQ(cameraSent(1), std::vector<std::string>{camera.getCmd_TurnTop()});
  // The host ends the meeting: the box is still bound, the gate closed (the leave notice
  // comes up meanwhile).
  ASSERT_TRUE(sim().pushNotification(1003, nlohmann::json{{"LeaveConfReason", 4000}, {"UserID", 1003}}));
  // The closed gate shows that the leave report was handled. The binding checked next must still
  // stand, since the stop has to travel over it.
  ASSERT_TRUE(pumpUntil([&] { return !main->isMainCltViewEnable(); }));
  ASSERT_TRUE(model()->isBindedToBox());
  // The handler is called directly and not through the arrow, so the result does not depend on the
  // notice that comes up meanwhile.
  main->rockerTouchUp(*main->rocker());
  EXPECT_EQ(cameraSent(2), (std::vector<std::string>{camera.getCmd_TurnTop(), camera.getCmd_Stop()}));
  // Neither message may appear: the closed gate is not reported for this release, and the stop
  // itself succeeds.
  EXPECT_FALSE(shows("disconnectConference"));
  EXPECT_FALSE(shows("stopTurnDirectionFailed"));
  // A release with no turn of this screen's says nothing and sends nothing.
  main->rockerTouchUp(*main->rocker());
  // The first release used up the started turn, so the second finds nothing to stop and the list
  // stays at two.
  EXPECT_EQ(cameraSent(0).size(), 2u);
}

// The function is static and is called without a screen. 1206 is missing from the table on purpose
// of the check below, which expects no text for it.
TEST_F(TBMainCltViewControllerTest, AudioAnswerCodesAsTips) {
  const std::vector<std::pair<std::int64_t, const char*>> keys = {
      {1200, "audioSelectorInvalidError"}, {1201, "audioSessionInvalidError"}, {1202, "audioPstnHangupByApi"},
      {1203, "audioPstnHangupByRemote"},   {1204, "audioPstnNoReply"},         {1205, "audioPstnBusy"},
      {1207, "audioAccError"},             {1208, "audioNoConfRes"},           {1209, "audioSafeConf"},
      {1210, "audioNotAllowCallUp"},       {1211, "audioVpnError"},            {1212, "audioRefused"}};
  for (const auto& [code, key] : keys) {
    EXPECT_EQ(TBMainCltViewController::getSelectAudioCommandErrorCode(code), localized(key)) << code;
  }
  // Apart from 0 and the gap at 1206, these are the neighbours just outside the table, 1199 and
  // 1213, and a negative code. No text at all is expected for them, not an empty one.
  for (const std::int64_t silent : {0, 1206, 1199, 1213, -1}) {
    EXPECT_EQ(TBMainCltViewController::getSelectAudioCommandErrorCode(silent), std::nullopt) << silent;
  }
}

// With network voice the volume bar and the switch to the telephone show, while the chooser button
// and the telephone way's own mute button stay hidden.
TEST_F(TBMainCltViewControllerTest, NetworkVoiceShowsTheBarAndTheMicrophoneMutesTheBox) {
  openWithVolume(3, true, 1);
  main->refreshChooseVoiceLabelView();
  EXPECT_FALSE(main->cloudBottomView()->isHidden());
  EXPECT_FALSE(main->changeTelBtn()->isHidden());
  EXPECT_TRUE(main->voiceChooseBtn()->isHidden());
  EXPECT_TRUE(main->muteSelfBtn()->isHidden());
  // Reads the picture anew at each call, since it changes when the box reports the attendee's
  // mute.
  auto mic = [&] { return main->recordingView()->imageForState(platform::ControlState::Normal); };
  EXPECT_EQ(mic(), TCResourceImage::tvboxImageNamed("micVoice"));
  ASSERT_TRUE(driver.tap(main->recordingView()));
  // Command 12 mutes and 13 restores the sound. The data is the box's own attendee identifier,
  // 1003, as a text.
  EXPECT_EQ(boxReceives(12), nlohmann::json::parse(R"({"CommandID":"12","CommandData":"1003"})"));
  // The changed picture is awaited before the second tap, so that this tap meets the muted state
  // and asks for the opposite.
  ASSERT_TRUE(pumpUntil([&] { return mic() == TCResourceImage::tvboxImageNamed("micSilient"); }))
      << "the box's record never showed the mute";
  ASSERT_TRUE(driver.tap(main->recordingView()));
  EXPECT_EQ(boxReceives(13), nlohmann::json::parse(R"({"CommandID":"13","CommandData":"1003"})"));
  ASSERT_TRUE(pumpUntil([&] { return mic() == TCResourceImage::tvboxImageNamed("micVoice"); }));
}

// Over the telephone the volume bar, and the microphone with it, is hidden, so muting moves to a
// button of its own. Its title, border colour and picture all follow the mute and have to change
// together.
TEST_F(TBMainCltViewControllerTest, TelephoneWayMutesItselfWithTheButtonStyledByTheMute) {
  openWithVolume(3, true, 4);
  main->refreshChooseVoiceLabelView();
  auto button = main->muteSelfBtn();
  ASSERT_FALSE(button->isHidden());
  EXPECT_TRUE(main->cloudBottomView()->isHidden());
  EXPECT_TRUE(main->changeTelBtn()->isHidden());
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  EXPECT_EQ(button->titleForState(0), localized("MuteSelf"));
  EXPECT_EQ(button->layer().borderColor, theme.getTvBoxOrangeBtnColor());
  EXPECT_EQ(button->imageForState(0), TCResourceImage::tvboxImageNamed("muteSelf"));
  ASSERT_TRUE(driver.tap(button));
  EXPECT_EQ(boxReceives(12), nlohmann::json::parse(R"({"CommandID":"12","CommandData":"1003"})"));
  // The title changes once the box has reported the mute, so it is waited for and the other parts
  // are checked after it.
  ASSERT_TRUE(pumpUntil([&] { return button->titleForState(0) == localized("CancelMuteSelf"); }));
  EXPECT_EQ(button->layer().borderColor, theme.getTvBoxRedBtnColor());
  EXPECT_EQ(button->imageForState(0), TCResourceImage::tvboxImageNamed("cancel_muteSelf"));
  EXPECT_NE(button->backgroundImageForState(platform::ControlState::Highlighted), nullptr);
  refuseBoxCommands() = true;
  ASSERT_TRUE(driver.tap(button));
  EXPECT_TRUE(shows("unMuteSelfAudioFailed"));
  // A refused unmute must leave the button offering to unmute, as the box is still muted.
  EXPECT_EQ(button->titleForState(0), localized("CancelMuteSelf"));
}

// Where a label's text shows in the window's picture: the rows its drawing changes (the
// picture with the label against the picture without it), in window points.
struct InkRows {
  double top = 0, bottom = 0;
  // False when hiding the label changed no pixel; top and bottom say nothing then.
  bool any = false;
};
// Draws the window twice, with the label and without it, and compares the pixels. Whatever else is
// on the screen is the same in both pictures and drops out. The label is visible again afterwards.
InkRows inkOf(platform::Window& window, platform::Label& label) {
  // Pending layout is done before the first picture; done between the two, it would count as ink
  // of the label.
  window.layoutIfNeeded();
  const double scale = 2;
  const platform::Image with = platform::render(window, scale);
  label.setHidden(true);
  const platform::Image without = platform::render(window, scale);
  label.setHidden(false);
  InkRows ink;
  for (int y = 0; y < with.pixelHeight(); ++y) {
    for (int x = 0; x < with.pixelWidth(); ++x) {
      if (with.pixel(x, y) == without.pixel(x, y)) continue;
      // Pixel rows become points through the scale: a first row of 31 gives a top of 15.5. The
      // bottom takes the lower edge of the last changed row, so row 50 gives 25.5.
      if (!ink.any) ink.top = y / scale;
      ink.bottom = (y + 1) / scale;
      ink.any = true;
      // One changed pixel is enough for a row, so the rest of it is skipped.
      break;
    }
  }
  return ink;
}

// The zoom factor and the audio chooser's note are lower than their lines: the picture
// shows each whole line, centred on the label's frame, not the strip the frame covers.
TEST_F(TBMainCltViewControllerTest, TheZoomFactorAndTheAudioNoteShowTheirWholeLines) {
  openWithVolume(3, true, 0);
  // Opens the chooser, so that its note is part of the window's picture.
  main->loadChangeConfVoiceView();
  window->layoutIfNeeded();
  auto note = main->changeConfVoiceView()->telVoiceLabelMore();
  for (const auto& label : {main->ratiolbl(), note}) {
    SCOPED_TRACE(label->text());
    ASSERT_FALSE(label->text().empty());
    const platform::Rect frame = label->frameInWindow();
    // The height the text needs at the frame's width, against which the lower frame is measured.
    const double line = label->sizeThatFits({frame.width(), 0}).height;
    // A precondition of the test: in a frame as high as its text nothing could be cut off, and the
    // checks below would not apply.
    ASSERT_LT(frame.height(), line) << "a label lower than its text";
    const InkRows ink = inkOf(*window, *label);
    ASSERT_TRUE(ink.any);
    // By more than the smoothed pixel row at a frame edge between pixels.
    EXPECT_LT(ink.top, frame.minY() - 1) << "the text reaches above the frame";
    EXPECT_GT(ink.bottom, frame.maxY() + 1) << "and below it";
    // A quarter of a line is allowed because the drawn letters do not fill a line evenly above and
    // below its middle.
    EXPECT_NEAR((ink.top + ink.bottom) / 2, frame.midY(), line / 4) << "centred on the frame";
  }
}

// The title and the zoom factor read where they stand: the title on the screen's background,
// the factor's white text over the zoom scale and its marker, which must leave it clear.
TEST_F(TBMainCltViewControllerTest, TheTitleAndTheZoomFactorReadWhereTheyStand) {
  openWithVolume(3);
  // The join tips' strip lies over the title while it runs: let it end.
  while (TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage()) {
  }
  // Emptying the cache stops further tips; the one already running still needs this time to leave.
  advance(4);
  auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
  // The two end steps put the marker at either end of the scale.
  for (int step : {1, 10}) {
    camera.setM_CurrentZoomRatio(step);
    main->refreshRatio();
    for (const auto& label : {main->remoteControl(), main->ratiolbl()}) {
      EXPECT_TRUE(duvtest::readsOnScreen(*window, *label)) << "zoom step " << step;
    }
  }
}

// Nothing is tapped to open the chooser: a box whose audio status is 0 brings it up with the
// screen. The tip exists from the start but is hidden while the chooser covers it.
TEST_F(TBMainCltViewControllerTest, ABoxWithoutAudioOpensTheChooserAtOnceAndTheTipWaitsBehindIt) {
  openWithVolume(3, true, 0);
  auto chooser = main->changeConfVoiceView();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->window(), window.get());
  auto tip = main->tipChooseVoiceLabel();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->isHidden());
  EXPECT_EQ(tip->text(), localized("TipChooseVoice"));
  EXPECT_EQ(tip->frame(), main->rcTip());
  // A touch above the sheet closes it and the tip shows.
  driver.tapAt({187, 100});
  // Closing only takes the chooser out of the window. The object is kept, and the same one is
  // expected when the button opens it again.
  EXPECT_EQ(chooser->window(), nullptr);
  EXPECT_FALSE(tip->isHidden());
  EXPECT_FALSE(main->voiceChooseBtn()->isHidden());
  // The button opens the same chooser again, the tip hiding meanwhile.
  ASSERT_TRUE(driver.tap(main->voiceChooseBtn()));
  EXPECT_EQ(main->changeConfVoiceView(), chooser);
  EXPECT_NE(chooser->window(), nullptr);
  EXPECT_TRUE(tip->isHidden());
  // Unloading the screen's views closes it, and with it the dial pad and the overlay.
  main->loadDialView();
  main->loadLoginVoiceWaitingView(LoginVoiceWaiting::kNetVoice);
  // The pad is seen in a window first, so that finding it without one afterwards shows that the
  // unloading took it down.
  ASSERT_NE(main->dialViewController()->view()->window(), nullptr);
  main->unloadAllSubView();
  EXPECT_EQ(chooser->window(), nullptr);
  EXPECT_EQ(main->dialViewController()->view()->window(), nullptr);
  EXPECT_EQ(main->loginVoiceWaiting()->window(), nullptr);
  EXPECT_EQ(navigation->presentedViewController(), nullptr);
}

// With the audio open neither the chooser nor the tip is created, hence the empty pointers at
// first. The test then closes and reopens the audio through the box's reports alone.
TEST_F(TBMainCltViewControllerTest, ABoxWithAudioOpensNoChooserAndAnOpenChooserGoesWhenTheAudioOpens) {
  openWithVolume(3, true, 1);
  EXPECT_EQ(main->changeConfVoiceView(), nullptr);
  EXPECT_EQ(main->tipChooseVoiceLabel(), nullptr);

  // The box's own record says its audio is closed, and the chooser comes up ...
  auto self = [](std::int64_t audio) {
    // A complete record of attendee 1003 in which only the audio status varies; everything else
    // stays equal between the two reports.
    return nlohmann::json{{"UserID", 1003}, {"UserName", "Meeting Room"}, {"UserClientType", 14}, {"UserRole", 1},
                          {"UserType", 0},  {"Index", 2},                 {"MediaShareStatus", 1}, {"AudioStatus", audio}};
  };
  ASSERT_TRUE(sim().pushNotification(1001, self(0)));
  // The chooser button showing is the sign that the closed audio has reached the screen.
  ASSERT_TRUE(pumpUntil([&] { return !main->voiceChooseBtn()->isHidden(); }));
  main->displayAudioChooseView();
  auto chooser = main->changeConfVoiceView();
  ASSERT_NE(chooser, nullptr);
  ASSERT_NE(chooser->window(), nullptr);
  // ... until the audio is joined by network voice elsewhere: nothing is left to choose.
  ASSERT_TRUE(sim().pushNotification(1001, self(1)));
  ASSERT_TRUE(pumpUntil([&] { return !main->changeTelBtn()->isHidden(); }));
  EXPECT_EQ(chooser->window(), nullptr);
  EXPECT_TRUE(main->voiceChooseBtn()->isHidden());
  // The tip was created when the audio closed, so it can be dereferenced here, and it must be
  // hidden now that there is nothing to choose.
  EXPECT_TRUE(main->tipChooseVoiceLabel()->isHidden());
}

// The tap closes the chooser, puts up the overlay and sends command 9. The box's answer takes the
// overlay down, and the buttons then follow the new audio state.
TEST_F(TBMainCltViewControllerTest, ChoosingNetworkVoiceWaitsForTheBoxsAnswerBehindTheOverlay) {
  openWithVolume(3, true, 0);
  auto chooser = main->changeConfVoiceView();
  ASSERT_NE(chooser, nullptr);
  ASSERT_NE(chooser->window(), nullptr);
  ASSERT_TRUE(driver.tap(chooser->btnNetVoice()));
  EXPECT_EQ(chooser->window(), nullptr);
  auto overlay = std::dynamic_pointer_cast<LoginVoiceWaiting>(main->loginVoiceWaiting());
  ASSERT_NE(overlay, nullptr);
  // Checked before the command is waited for, because the box's answer removes the overlay again.
  EXPECT_NE(overlay->window(), nullptr);
  EXPECT_EQ(overlay->type(), LoginVoiceWaiting::kNetVoice);
  const auto command = boxReceives(9);
  ASSERT_TRUE(command.is_object());
  // Network voice is type "0" and has no number, so the parameter is an empty text; the telephone
  // is type "1" with the dialled number.
  EXPECT_EQ(command["CommandData"]["AudioType"], "0");
  EXPECT_EQ(command["CommandData"]["Param"], "");
  ASSERT_TRUE(pumpUntil([&] { return overlay->window() == nullptr; })) << "the answer never closed the overlay";
  // The box joined by network voice: the bar and the switch to the telephone.
  EXPECT_FALSE(main->cloudBottomView()->isHidden());
  EXPECT_FALSE(main->changeTelBtn()->isHidden());
  EXPECT_TRUE(main->voiceChooseBtn()->isHidden());
  EXPECT_TRUE(main->muteSelfBtn()->isHidden());
  EXPECT_TRUE(main->tipChooseVoiceLabel()->isHidden());
  EXPECT_EQ(slider->value(), 3);
  // With the gate closed none of the audio buttons does anything but say so.
  model()->unBindFromBox(false);
  for (const auto& button : {main->voiceChooseBtn(), main->changeTelBtn(), main->muteSelfBtn()}) {
    letTipsGo();
    SCOPED_TRACE(button->accessibilityIdentifier());
    // The audio state leaves some of these buttons hidden. Each one is shown and brought to the
    // front, so that the tap lands on it and only the gate can stop it.
    button->setHidden(false);
    main->view()->bringSubviewToFront(button.get());
    ASSERT_TRUE(driver.tap(button));
    EXPECT_TRUE(shows("disconnectConference"));
  }
  letTipsGo();
  ASSERT_TRUE(driver.tap(main->recordingView()));
  EXPECT_TRUE(shows("disconnectConference"));
  EXPECT_EQ(chooser->window(), nullptr);
  EXPECT_EQ(navigation->presentedViewController(), nullptr);
  // The microphone tap sent neither a mute nor an unmute, and nothing else in this test did.
  EXPECT_EQ(commandsOf(12) + commandsOf(13), 0u);
}

TEST_F(TBMainCltViewControllerTest, DiallingChoosesTheTelephoneAndTheAnswerClosesThePadASecondLater) {
  // The history is a file that outlasts a run. It is removed before and after the test, so that
  // old numbers do not mix in and none are left behind.
  std::filesystem::remove(HistoryInfoClt::getHistroyInfoFilePath());
  openWithVolume(3, true, 0);
  // The result is set before the call is made; 1205 is the code with the busy text.
  sim().setCommandResult(9, 1205);
  ASSERT_TRUE(driver.tap(main->changeConfVoiceView()->btnTelVoice()));
  auto dial = main->dialViewController();
  ASSERT_NE(dial, nullptr);
  ASSERT_NE(dial->view()->window(), nullptr);
  ASSERT_NE(navigation->presentedViewController(), nullptr);
  EXPECT_EQ(navigation->presentedViewController()->childViewControllers().front(), dial);
  // The buttons 1 to 9 carry their own digit, while 0 is on button 11.
  for (const char key : std::string("13800138000")) {
    ASSERT_TRUE(driver.tap(dial->getBtnByNum(key == '0' ? 11 : key - '0'))) << key;
  }
  ASSERT_TRUE(driver.tap(dial->btnDial()));
  ASSERT_NE(dial->loginVoiceWaiting(), nullptr);
  EXPECT_EQ(dial->loginVoiceWaiting()->type(), LoginVoiceWaiting::kTelVoice);
  const auto command = boxReceives(9);
  ASSERT_TRUE(command.is_object());
  EXPECT_EQ(command["CommandData"]["AudioType"], "1");
  EXPECT_EQ(command["CommandData"]["Param"], "13800138000");
  ASSERT_TRUE(pumpUntil([&] { return shows("audioPstnBusy"); })) << "the answer never came";
  // The pad is still up a tenth of a second before the delay ends and gone when it has ended,
  // which leaves time to read the tip.
  advance(TBMainCltViewController::kDialCloseDelay - 0.1);
  EXPECT_NE(dial->view()->window(), nullptr);
  advance(0.1);
  EXPECT_EQ(dial->view()->window(), nullptr);
  EXPECT_EQ(dial->loginVoiceWaiting()->window(), nullptr);
  EXPECT_EQ(navigation->presentedViewController(), nullptr);
  const auto recent = HistoryInfoClt::getRecentCallNum(std::string("alice@example.com"));
  ASSERT_TRUE(recent.has_value());
  ASSERT_FALSE(recent->empty());
  // The number is kept although the line was busy, so it can be dialled again from the history.
  EXPECT_EQ(recent->front(), "13800138000");

  // An answer without a number records nothing and still closes the pad.
  letTipsGo();
  main->loadDialView();
  ASSERT_NE(dial->view()->window(), nullptr);
  ASSERT_TRUE(sim().pushText(
      R"({"CommandID":10,"Rlt":1204,"CommandData":{"UserID":1003,"AudioType":1,"AudioStatus":4,"Param":""}})"));
  // This answer was not asked for by the pad, yet it shows its own tip and closes the pad after
  // the same delay.
  ASSERT_TRUE(pumpUntil([&] { return shows("audioPstnNoReply"); })) << "the answer never came";
  advance(TBMainCltViewController::kDialCloseDelay);
  EXPECT_EQ(dial->view()->window(), nullptr);
  // The whole list is compared, so neither an empty entry nor a second copy of the number may
  // appear.
  EXPECT_EQ(HistoryInfoClt::getRecentCallNum(std::string("alice@example.com")), recent);
  std::filesystem::remove(HistoryInfoClt::getHistroyInfoFilePath());
}

TEST_F(TBMainCltViewControllerTest, TheSwitchToTheTelephoneOpensTheDialPadFromTheLeft) {
  openWithVolume(3, true, 1);
  main->refreshChooseVoiceLabelView();
  ASSERT_FALSE(main->changeTelBtn()->isHidden());
  // Animations of the opening are dropped from the log, so that only those of the tap are
  // searched.
  platform::AnimationLog::shared().clear();
  ASSERT_TRUE(driver.tap(main->changeTelBtn()));
  auto dial = main->dialViewController();
  ASSERT_NE(dial, nullptr);
  EXPECT_NE(dial->view()->window(), nullptr);
  bool fromLeft = false;
  for (const auto& record : platform::AnimationLog::shared().records()) {
    fromLeft = fromLeft || record.kind == TCViewUtil::transitionKind(TCTransitionSubtype::FromLeft, "easeIn");
  }
  EXPECT_TRUE(fromLeft);
  // A hang-up on the pad's overlay closes the pad; the next opening shows the same pad.
  dial->onHangUp();
  EXPECT_EQ(dial->view()->window(), nullptr);
  ASSERT_TRUE(driver.tap(main->changeTelBtn()));
  // The pad is created once and kept; closing it removed only its view from the window.
  EXPECT_EQ(main->dialViewController(), dial);
  EXPECT_NE(dial->view()->window(), nullptr);
}

// A refusal is known without an answer from the box, so nothing would ever come to close the
// overlay. The screen must take it down itself, in the chooser's way as well as in the dial pad's.
TEST_F(TBMainCltViewControllerTest, ARefusedChoiceTakesItsWaitingOverlayDownAfterTheTip) {
  openWithVolume(3, true, 0);
  auto chooser = main->changeConfVoiceView();
  refuseBoxCommands() = true;
  ASSERT_TRUE(driver.tap(chooser->btnNetVoice()));
  // The overlay object exists, which shows that it was created for the choice, but it is already
  // out of the window.
  auto overlay = main->loginVoiceWaiting();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->window(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return shows("call selectAudio falied"); }));
  EXPECT_FALSE(main->voiceChooseBtn()->isHidden());

  letTipsGo();
  ASSERT_TRUE(driver.tap(main->voiceChooseBtn()));
  ASSERT_TRUE(driver.tap(chooser->btnTelVoice()));
  auto dial = main->dialViewController();
  ASSERT_NE(dial, nullptr);
  ASSERT_TRUE(driver.tap(dial->getBtnByNum(8)));
  ASSERT_TRUE(driver.tap(dial->btnDial()));
  // The dial pad has an overlay of its own, apart from the one the main screen uses for network
  // voice.
  EXPECT_EQ(dial->loginVoiceWaiting()->window(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return shows("call selectAudio falied"); }));
  // The pad stays for another try.
  EXPECT_NE(dial->view()->window(), nullptr);
  refuseBoxCommands() = false;
  // Neither of the two attempts reached the box.
  EXPECT_EQ(commandsOf(9), 0u);
}

// Four kinds of answer are covered: 1212 has a text in the table, 1206 is silent, 1300 lies
// outside the table and falls back to the common error text, and 0 is success without a tip.
TEST_F(TBMainCltViewControllerTest, AnswerCodesOutsideTheTableStillSaySomething) {
  openWithVolume(3, true, 0);
  auto chooser = main->changeConfVoiceView();
  struct Case {
    std::int64_t code;
    std::optional<std::string> tip;
  };
  const std::vector<Case> cases = {{1212, localized("audioRefused")},
                                   {1206, std::nullopt},
                                   {1300, Tool::getCommonErrorByCode(1300)},
                                   {0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    letTipsGo();
    sim().setCommandResult(9, c.code);
    // Each choice closes the chooser, so it is loaded again for every code.
    main->loadChangeConfVoiceView();
    ASSERT_TRUE(driver.tap(chooser->btnNetVoice()));
    auto overlay = main->loginVoiceWaiting();
    ASSERT_TRUE(pumpUntil([&] { return overlay->window() == nullptr; })) << "the answer never closed the overlay";
    // With no text to look for, silence can only be shown by finding no visible tip at all. Hidden
    // ones still in the view tree are left out.
    const auto tips = driver.findAll([](const platform::View& v) {
      auto* hud = dynamic_cast<const platform::ProgressHUD*>(&v);
      return hud && !hud->isHidden();
    });
    if (c.tip) {
      EXPECT_NE(driver.findByText(*c.tip), nullptr);
    } else {
      // The streamed text is evaluated only when the check fails, so front() is reached only with
      // a tip in the list.
      EXPECT_TRUE(tips.empty()) << tips.front()->displayText();
    }
  }
}

// The round pictures of the box control screens (the corner buttons, the camera pad's ring,
// the voice chooser's two ways, the bar's microphone, the side panel's marks) lie inside the
// circle their square holds: a ring drawn past the square's sides shows cut flat there.
TEST(BoxControlPictures, RoundPicturesShowWholeInsideTheirSquares) {
  // This test has no fixture, so it points the bundle at the resources itself before the first
  // picture is loaded.
  platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
  for (const char* name : {"meettingList", "exit", "rocker_bg_normal", "micJoinConf", "telJoinConf", "microphone",
                           "voiceoverip", "micVoice", "display", "undisplay", "unCheckVideo", "noVideo", "confInfo"}) {
    SCOPED_TRACE(name);
    const auto image = TCResourceImage::tvboxImageNamed(name);
    ASSERT_NE(image, nullptr);
    const int w = image->pixelWidth(), h = image->pixelHeight();
    // The centre and the radius are both taken from the width, which is right only for a square.
    ASSERT_EQ(w, h);
    // For a picture of 60 pixels the centre is 30 and the reach 31.
    const double centre = w / 2.0, reach = w / 2.0 + 1;  // one pixel for the soft edge
    int outside = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Adding 0.5 measures from the middle of a pixel. At 60 pixels the corner pixel lies about
        // 41.7 from the centre and counts when it is drawn, while the pixel halfway down the left
        // side lies about 29.5 away and does not. Pixels with an alpha of 16 or less are too faint
        // to count.
        if (std::hypot(x + 0.5 - centre, y + 0.5 - centre) > reach && image->pixel(x, y).a > 16) ++outside;
      }
    }
    EXPECT_EQ(outside, 0) << "pixels drawn outside the circle of a " << w << "-pixel square";
  }
}

}  // namespace
