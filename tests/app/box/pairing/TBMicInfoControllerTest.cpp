/*
 * Tests the microphone check page against a simulated box: pressing the button sends command 26,
 * releasing it sends command 27, and the button stays disabled until the box reports event 6. The
 * fixture turns off the box's own reaction so that the tests can send that event at a moment they
 * choose; one test turns it on again to run the whole exchange. Command counts show whether a
 * start or stop really reached the box, while the title, overlay and enabled state show what the
 * user sees.
 */
#include "app/box/pairing/TBMicInfoController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/label.h"
#include "tests/support/text_seen.h"

namespace {

using platform::localized;
using platform::ControlState::Normal;

class TBMicInfoControllerTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    // The box leaves the end of its test to these tests, which send event 6 themselves.
    auto script = sim().script();
    // The current script is copied, changed in this one field and set again, so its other settings
    // stay as they were.
    script.reactToCommands = false;
    sim().setScript(script);
  }
  std::string title() const { return page->recordWavBtn()->titleForState(Normal).value_or(""); }
  // Counts how often the recording overlay occurs among the page's direct subviews. A second press
  // that added it again would give 2.
  int overlaysInPage() const {
    int n = 0;
    for (const auto& v : page->view()->subviews()) n += v == page->recordingView() ? 1 : 0;
    return n;
  }
  // A failed ASSERT here leaves this helper but not the calling test, which goes on to its next
  // check.
  void event(int code) {
    ASSERT_TRUE(sim().pushNotification(1007, nlohmann::json{{"SMEvent", code}, {"Param", "x"}}));
  }
  // Each test must set this before it calls title() or overlaysInPage(), which use it unchecked.
  std::shared_ptr<TBMicInfoController> page;
};

TEST_F(TBMicInfoControllerTest, PressRecordsReleasePlaysBackAndEventSixEnds) {
  enterWithConfiguration();
  page = push<TBMicInfoController>();
  ASSERT_FALSE(page->recordWavBtn()->isHidden());
  // The second round shows that event 6 leaves the page ready for another recording, with the same
  // single overlay.
  for (int round = 0; round < 2; ++round) {
    // Counted before the press, so each round checks for exactly one more start and one more stop.
    const std::size_t starts = commandsOf(26), stops = commandsOf(27);
    ASSERT_TRUE(driver.press(page->recordWavBtn()));
    EXPECT_EQ(title(), localized("MessageReleaseHandPlayRecording"));
    EXPECT_FALSE(page->recordWavBtn()->isEnabled());
    EXPECT_FALSE(page->recordingView()->isHidden());
    EXPECT_EQ(overlaysInPage(), 1);
    EXPECT_TRUE(pumpUntil([&] { return commandsOf(26) == starts + 1; }));
    // Two seconds is well inside the ten second window, so the release still has a recording to
    // stop.
    advance(2);
    ASSERT_TRUE(driver.release(page->recordWavBtn()));
    EXPECT_EQ(title(), localized("MessageRecordSound"));
    EXPECT_TRUE(page->recordingView()->isHidden());
    // The release does not enable the button; it waits for the box to finish playing back.
    EXPECT_FALSE(page->recordWavBtn()->isEnabled());
    EXPECT_TRUE(pumpUntil([&] { return commandsOf(27) == stops + 1; }));
    // Device events other than the end of the test change nothing and start no tip.
    for (int code : {1, 2, 7, 8}) event(code);
    // The condition is never true, so this just runs the loop for 500 ms and gives a wrong
    // reaction time to show itself.
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(page->recordWavBtn()->isEnabled());
    EXPECT_EQ(page->currentMessageLabel(), nullptr);
    event(6);
    EXPECT_TRUE(pumpUntil([&] { return page->recordWavBtn()->isEnabled(); }));
  }
  EXPECT_EQ(commandsOf(27), 2u);
}

// The box ends its own test, and the button's title reads on its picture in every state of
// the test: ready (grey), held (white on the pressed picture) and waiting for the box (white).
TEST_F(TBMicInfoControllerTest, TheBoxEndsTheTestAndTheTitleReadsThroughout) {
  // Undoes the fixture's change, so that the box reacts to the commands and ends the test without
  // event() being called.
  sim().setScript(relaysim::ConferenceScript::Default());
  enterWithConfiguration();
  page = push<TBMicInfoController>();
  auto button = page->recordWavBtn();
  auto readsNow = [&](const char* state) {
    // The title and its picture change with the state, so the layout is brought up to date before
    // the pixels are examined.
    window->layoutIfNeeded();
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *button->titleLabel())) << state;
  };
  readsNow("ready");
  ASSERT_TRUE(driver.press(button));
  ASSERT_TRUE(pumpUntil([&] { return commandsOf(26) == 1; }));
  readsNow("held");
  ASSERT_TRUE(driver.release(button));
  ASSERT_FALSE(button->isEnabled());
  readsNow("waiting for the box");
  // The box plays the recording back and reports the end: the button is ready again.
  ASSERT_TRUE(pumpUntil([&] { return button->isEnabled(); }));
  EXPECT_EQ(commandsOf(27), 1u);
  EXPECT_EQ(title(), localized("MessageRecordSound"));
  readsNow("ready again");
}

TEST_F(TBMicInfoControllerTest, ReleaseAfterTheTenSecondWindowSendsNoStop) {
  enterWithConfiguration();
  page = push<TBMicInfoController>();
  ASSERT_TRUE(driver.press(page->recordWavBtn()));
  ASSERT_TRUE(pumpUntil([&] { return commandsOf(26) == 1; }));
  // Twelve seconds pass the ten second window while the button is held. The page clears its need
  // to stop, and the later release restores the title without sending command 27.
  advance(12);
  EXPECT_FALSE(page->bNeedStopRecord());
  ASSERT_TRUE(driver.release(page->recordWavBtn()));
  pumpUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(commandsOf(27), 0u);
  EXPECT_EQ(title(), localized("MessageRecordSound"));
}

TEST_F(TBMicInfoControllerTest, ReleaseOutsideCancelAndLeavingStillStop) {
  enterWithConfiguration();
  page = push<TBMicInfoController>();
  ASSERT_TRUE(driver.press(page->recordWavBtn()));
  // The false makes this a release outside the button. It must stop the recording just as a
  // release inside does.
  ASSERT_TRUE(driver.release(page->recordWavBtn(), false));
  EXPECT_TRUE(pumpUntil([&] { return commandsOf(27) == 1; }));
  EXPECT_TRUE(page->recordingView()->isHidden());
  page->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>());  // code 0: ignored
  EXPECT_FALSE(page->recordWavBtn()->isEnabled());

  // The button is still disabled from the first recording, so that one has to end before the
  // button can be pressed again.
  event(6);
  ASSERT_TRUE(pumpUntil([&] { return page->recordWavBtn()->isEnabled(); }));
  // Leaving while the button is held.
  ASSERT_TRUE(driver.press(page->recordWavBtn()));
  ASSERT_TRUE(pumpUntil([&] { return commandsOf(26) == 2; }));
  // No release follows: popping the page has to send the second stop itself.
  navigation->popViewController(false);
  EXPECT_TRUE(pumpUntil([&] { return commandsOf(27) == 2; }));
  EXPECT_FALSE(page->bNeedStopRecord());
}

TEST_F(TBMicInfoControllerTest, RefusedStartReEnablesTheButtonWithATip) {
  // The configuration goes straight into the cache, without enterWithConfiguration(). It names a
  // microphone, so the button is shown, but the start is refused.
  auto config = std::make_shared<CBoxConfigInfo>();
  config->setAudioInput(std::string("mic1"));
  TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  page = push<TBMicInfoController>();
  ASSERT_TRUE(driver.press(page->recordWavBtn()));
  // The press disables the button even though the start fails; the release enables it again, with
  // no event 6 to wait for and no stop sent.
  EXPECT_FALSE(page->recordWavBtn()->isEnabled());
  ASSERT_TRUE(driver.release(page->recordWavBtn()));
  EXPECT_TRUE(page->recordWavBtn()->isEnabled());
  EXPECT_TRUE(tipShows(localized("recordTestFailed")));
  EXPECT_EQ(commandsOf(27), 0u);
}

TEST_F(TBMicInfoControllerTest, NoMicrophoneShowsThePlaceholder) {
  auto config = std::make_shared<CBoxConfigInfo>();
  // An empty input name means there is no microphone: the placeholder replaces the button, the
  // small tip and the table.
  config->setAudioInput(std::string());
  TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  page = push<TBMicInfoController>();
  EXPECT_FALSE(page->noMic()->isHidden());
  EXPECT_TRUE(page->recordWavBtn()->isHidden());
  EXPECT_TRUE(page->txtTipSmall()->isHidden());
  EXPECT_TRUE(page->settingTableView()->isHidden());
}

}  // namespace
