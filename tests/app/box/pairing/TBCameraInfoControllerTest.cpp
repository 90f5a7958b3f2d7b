/*
 * Checks that the camera page shows either one checked row or a notice that there is no camera.
 * The page reads the camera from the configuration in the shared box cache when it is built, and
 * again when a sync notice says the video part changed. A test therefore changes the cache first
 * and sends the notice after.
 */
#include "app/box/pairing/TBCameraInfoController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/services/TCTVBoxCache.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

class TBCameraInfoControllerTest : public SettingsPageTest {
 protected:
  // The cache is shared by the whole process, so a camera left in it would reach later tests.
  void TearDown() override {
    TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
    SettingsPageTest::TearDown();
  }
  // Two levels of optional keep two cases apart: an empty outer one means no configuration, while
  // an empty inner one means a configuration without a camera.
  static void cacheCamera(std::optional<std::optional<std::string>> camera) {
    if (!camera) {
      TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
      return;
    }
    auto config = std::make_shared<CBoxConfigInfo>();
    config->setCamera(*camera);
    TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  }
  std::shared_ptr<TBCameraInfoController> show() {
    auto page = std::make_shared<TBCameraInfoController>();
    window->setRootViewController(std::make_shared<platform::NavigationController>(page));
    return page;
  }
  // "(no camera)" or the rows' titles and checks.
  static std::string shown(const std::shared_ptr<TBCameraInfoController>& page) {
    // The notice and the table must exclude each other; "(both)" makes a page that shows the two
    // at once fail with a readable text.
    if (!page->noCamera()->isHidden()) return page->settingTableView()->isHidden() ? "(no camera)" : "(both)";
    std::string rows;
    for (int row = 0; row < page->settingTableView()->numberOfRowsInSection(0); ++row) {
      auto cell = shownRow<LeftImage_LRTextCheckCell>(*page->settingTableView(), {0, row});
      if (!cell) return "(no row)";
      rows += cell->leftLabel()->text() + (cell->checkState() ? "[x]" : "[ ]");
      // Checked here so that each row read by a test is also held to the same indent and to having
      // no accessory.
      EXPECT_DOUBLE_EQ(cell->leftLabel()->frame().origin.x, 50);
      EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::None);
    }
    return rows;
  }
};

// An empty name counts as no camera, just like a missing key or configuration.
TEST_F(TBCameraInfoControllerTest, OneCheckedRowOrTheNoCameraPage) {
  struct Case {
    const char* what;
    std::optional<std::optional<std::string>> camera;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"no configuration", std::nullopt, "(no camera)"},
      {"no camera key", std::optional<std::string>{}, "(no camera)"},
      {"empty camera", std::optional<std::string>{""}, "(no camera)"},
      {"a camera", std::optional<std::string>{"cam1"}, "cam1[x]"},
  };
  for (const auto& c : cases) {
    cacheCamera(c.camera);
    auto page = show();
    EXPECT_EQ(shown(page), c.shown) << c.what;
    EXPECT_FALSE(page->noCamera()->subviews().empty());
  }
}

// The notice carries three flags, for video, audio input and audio output, and only the first
// concerns this page.
TEST_F(TBCameraInfoControllerTest, OnlyACameraSyncRebuildsThePage) {
  cacheCamera(std::optional<std::string>{"cam1"});
  auto page = show();
  ASSERT_EQ(shown(page), "cam1[x]");
  auto config = TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo();
  // Changes the very object held by the cache, so the page has new data waiting but must not show
  // it until told.
  config->setCamera(std::string());
  // With the video flag off the old camera stays on show, although the configuration no longer has
  // one.
  page->onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, false, true, true);
  EXPECT_EQ(shown(page), "cam1[x]");
  page->onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, true, false, false);
  EXPECT_EQ(shown(page), "(no camera)");
  // A page that has switched to the notice must be able to come back to its table.
  config->setCamera(std::string("cam2"));
  page->onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(config, true, false, false);
  EXPECT_EQ(shown(page), "cam2[x]");
  // Choosing the only row neither clears its check nor leaves it selected.
  ASSERT_TRUE(driver.select(page->settingTableView(), 0, 0)) << driver.dump();
  EXPECT_EQ(shown(page), "cam2[x]");
  EXPECT_EQ(page->settingTableView()->indexPathForSelectedRow(), std::nullopt);
}

}  // namespace
