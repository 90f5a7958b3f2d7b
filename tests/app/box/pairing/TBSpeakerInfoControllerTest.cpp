#include "app/box/pairing/TBSpeakerInfoController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/label.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/text_seen.h"

namespace {

using platform::localized;

class TBSpeakerInfoControllerTest : public SettingsPageTest {};

TEST_F(TBSpeakerInfoControllerTest, EmptyLoudspeakerShowsThePlaceholder) {
  auto config = std::make_shared<CBoxConfigInfo>();
  config->setAudioOutput(std::string());
  TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  auto page = push<TBSpeakerInfoController>();
  EXPECT_FALSE(page->noSpeaker()->isHidden());
  EXPECT_TRUE(page->settingTableView()->isHidden());
  EXPECT_TRUE(page->playWavBtn()->isHidden());
  EXPECT_TRUE(page->speakerList().empty());
  // A sync that carries a loudspeaker brings the row; one without the flag changes nothing.
  config->setAudioOutput(std::string("spk1"));
  page->onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, true, true, false);
  EXPECT_TRUE(page->speakerList().empty());
  page->onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, false, false, true);
  auto row = shownRow<LeftImage_LRTextCheckCell>(*page->settingTableView(), {0, 0});
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->leftLabel()->text(), "spk1");
  EXPECT_TRUE(row->checkState());
  EXPECT_TRUE(page->noSpeaker()->isHidden());
}

// Under the application's theme the bars are opaque and a page starts below its bar, getting
// its final size only after it was told it will appear: the list starts right below the bar,
// the loudspeaker's name reads on its white row and the test-tone button lies on the screen.
TEST_F(TBSpeakerInfoControllerTest, TheLoudspeakerAndTheTestToneButtonShowBelowAnOpaqueBar) {
  auto bar = navigation->navigationBar();
  bar->setTranslucent(false);
  auto config = std::make_shared<CBoxConfigInfo>();
  config->setAudioOutput(std::string("Room Loudspeaker"));
  TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  auto page = push<TBSpeakerInfoController>();
  window->layoutIfNeeded();
  EXPECT_NEAR(page->settingTableView()->frameInWindow().minY(), bar->frameInWindow().maxY(), 1e-9);
  auto row = shownRow<LeftImage_LRTextCheckCell>(*page->settingTableView(), {0, 0});
  ASSERT_NE(row, nullptr);
  const platform::Rect button = page->playWavBtn()->frameInWindow(), screen = window->bounds();
  EXPECT_TRUE(button.minY() >= bar->frameInWindow().maxY() && button.maxY() <= screen.maxY())
      << platform::toString(button);
  // The spacing the page gives it: 210/1921 of the screen's height above the bottom.
  EXPECT_NEAR(button.minY(), screen.maxY() - 667 * 210.0 / 1921, 1e-3);  // frames are solved to 1/1000
  for (const auto& label : {row->leftLabel(), page->playWavBtn()->titleLabel()}) {
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *label));
  }
}

TEST_F(TBSpeakerInfoControllerTest, TestTonesAreSpacedFiveSecondsApartAndARefusalShows) {
  // Not bound: the model refuses.
  auto config = std::make_shared<CBoxConfigInfo>();
  config->setAudioOutput(std::string("spk1"));
  TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  auto page = push<TBSpeakerInfoController>();
  ASSERT_TRUE(driver.tap(page->playWavBtn()));
  EXPECT_TRUE(pumpUntil([&] { return tipShows(localized("playTestToneFailed")); }, duvtest::kHangDeadline));
  advance(3);

  enterWithConfiguration();
  page->displayView();
  ASSERT_TRUE(driver.tap(page->playWavBtn()));
  EXPECT_FALSE(boxReceives(25).is_null());
  advance(1);
  ASSERT_TRUE(driver.tap(page->playWavBtn()));
  advance(5);  // 6 s after the first
  ASSERT_TRUE(driver.tap(page->playWavBtn()));
  EXPECT_TRUE(pumpUntil([&] { return commandsOf(25) == 2; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(commandsOf(25), 2u);
}

}  // namespace
