/*
 * Checks the page that switches the box's video resolution. A chosen row sends command 22, and on
 * success the new value goes into the cached configuration, from which the check mark is drawn.
 * Row order and stored value run opposite ways: row 0 is the middle setting with value 1, row 1
 * the high setting with value 0.
 */
#include "app/box/pairing/TBVideoResolutionController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "platform/foundation/string_format.h"
#include "platform/ui/label.h"

namespace {

using platform::localized;

class TBVideoResolutionControllerTest : public SettingsPageTest {
 protected:
  // Reads both rows into one string, so a comparison also catches two marks or none.
  std::string marks(const std::shared_ptr<TBVideoResolutionController>& page) {
    std::string out;
    for (int row = 0; row < 2; ++row) {
      auto cell = shownRow<LeftImage_LRTextCheckCell>(*page->settingTableView(), {0, row});
      if (!cell) return "(no row)";
      out += cell->leftLabel()->text() + (cell->checkState() ? "[x] " : "[ ] ");
    }
    return out;
  }
  static std::string rows(bool middle, bool high) {
    return localized("vdrslt_middle") + (middle ? "[x] " : "[ ] ") + localized("vdrslt_high") + (high ? "[x] " : "[ ] ");
  }
};

TEST_F(TBVideoResolutionControllerTest, MarkFollowsTheCachedResolution) {
  struct Case {
    std::optional<int> cached;
    std::string shown;
  };
  // Value 2 belongs to neither row and marks none, while a missing configuration is shown like
  // value 0, with the high row marked.
  for (const auto& c : std::vector<Case>{{0, rows(false, true)}, {1, rows(true, false)}, {2, rows(false, false)},
                                         {std::nullopt, rows(false, true)}}) {
    if (c.cached) {
      auto config = std::make_shared<CBoxConfigInfo>();
      config->setResolution(*c.cached);
      TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
    } else {
      TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
    }
    // Each case pushes a new page, since the cache is changed before the page is made.
    auto page = push<TBVideoResolutionController>();
    EXPECT_EQ(marks(page), c.shown) << c.cached.value_or(-1);
    navigation->popViewController(false);
  }
}

TEST_F(TBVideoResolutionControllerTest, ChoosingARowSwitchesStoresAndMovesTheMark) {
  // Not bound: refused, the cached name shown and the mark kept.
  auto config = std::make_shared<CBoxConfigInfo>();
  config->setResolution(0);
  TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  auto page = push<TBVideoResolutionController>();
  ASSERT_TRUE(driver.select(page->settingTableView(), 0, 0));
  // A refusal names the resolution still in force, not the one chosen.
  EXPECT_TRUE(tipShows(platform::format(localized("switchResolutionFailed"), localized("vdrslt_high"))));
  EXPECT_EQ(marks(page), rows(false, true));
  EXPECT_EQ(config->Resolution(), 0);
  advance(3);
  navigation->popViewController(false);

  enterWithConfiguration();
  // Starts from the high setting whatever the box reported, so that choosing the middle row is a
  // real change.
  TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo()->setResolution(0);
  page = push<TBVideoResolutionController>();
  ASSERT_TRUE(driver.select(page->settingTableView(), 0, 0));
  // The data is the resolution's value as a string, "1", and not the index of the chosen row,
  // which is 0.
  EXPECT_EQ(boxReceives(22), nlohmann::json::parse(R"({"CommandID":"22","CommandData":"1"})"));
  EXPECT_EQ(TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo()->Resolution(), 1);
  EXPECT_TRUE(tipShows(platform::format(localized("switchingResolutionSuccess"), localized("vdrslt_middle"))));
  EXPECT_EQ(marks(page), rows(true, false));
}

// With nothing cached there is no configuration to store the value in, yet the command still goes
// out and the message takes its name from the chosen row.
TEST_F(TBVideoResolutionControllerTest, WithoutACachedConfigurationTheMessageNamesTheChoice) {
  enterWithConfiguration();
  TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
  auto page = push<TBVideoResolutionController>();
  ASSERT_TRUE(driver.select(page->settingTableView(), 0, 0));
  EXPECT_FALSE(boxReceives(22).is_null());
  EXPECT_TRUE(tipShows(platform::format(localized("switchingResolutionSuccess"), localized("vdrslt_middle"))));
}

}  // namespace
