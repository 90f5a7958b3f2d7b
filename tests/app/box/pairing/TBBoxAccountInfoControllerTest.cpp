/*
 * Checks the account page: the row with the days left, the renewal warning and the button that
 * leads to the hotline. The page takes its expiry day from the configuration in the shared box
 * cache, so that is filled before the page is made. The opener of system addresses is shared too
 * and records what would have been dialled.
 */
#include "app/box/pairing/TBBoxAccountInfoController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCServiceSettings.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_services.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

using platform::localized;

class TBBoxAccountInfoControllerTest : public SettingsPageTest {
 protected:
  // Both singletons outlive a test: an address opened earlier or a leftover configuration would
  // change what the cases see.
  void SetUp() override {
    SettingsPageTest::SetUp();
    platform::SystemUrlOpener::shared().reset();
    TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
  }
  void TearDown() override {
    TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
    SettingsPageTest::TearDown();
  }
  // Without a day the cache holds no configuration at all, which differs from one whose day is
  // unreadable. A new page is made for each call, inside a navigation controller as the window's
  // root.
  std::shared_ptr<TBBoxAccountInfoController> show(std::optional<std::string> expireDay) {
    if (expireDay) {
      auto config = std::make_shared<CBoxConfigInfo>();
      config->setExpireDay(*expireDay);
      TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
    } else {
      TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
    }
    auto page = std::make_shared<TBBoxAccountInfoController>();
    window->setRootViewController(std::make_shared<platform::NavigationController>(page));
    return page;
  }
};

// The warning shows from 1 to 30 days: 30 warns and 31 does not. A day of 0 means no expiry, so it
// gets its own text and no warning. Text that is not a number, like a missing configuration,
// leaves the row blank.
TEST_F(TBBoxAccountInfoControllerTest, WarningAndButtonFollowTheDaysLeft) {
  struct Case {
    std::optional<std::string> day;
    bool warned;
    std::string row;
  };
  const std::vector<Case> cases = {
      {"30", true, platform::format(localized("left_date"), "30")},
      {"1", true, platform::format(localized("left_date"), "1")},
      {"31", false, platform::format(localized("left_date"), "31")},
      {"0", false, localized("never_expire")},
      {"soon", false, ""},
      {std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day.value_or("no configuration"));
    auto page = show(c.day);
    auto tip = page->txtTipSmall();
    auto renew = page->renewBtn();
    EXPECT_EQ(!tip->isHidden(), c.warned);
    // The button stays visible in every case; only its enabled state follows the warning.
    EXPECT_FALSE(renew->isHidden());
    EXPECT_EQ(renew->isEnabled(), c.warned);
    EXPECT_EQ(renew->tag(), 100);
    if (c.warned) {
      EXPECT_EQ(tip->titleForState(platform::ControlState::Normal),
                localized("MessagePleaseRenew1") + *c.day + localized("MessagePleaseRenew2"));
    } else {
      // The disabled look is a grey picture one pixel wide, stretched as background, so one pixel
      // is enough to check the colour.
      auto face = renew->backgroundImageForState(platform::ControlState::Normal);
      ASSERT_NE(face, nullptr);
      EXPECT_EQ(face->width(), 1);
      EXPECT_EQ(face->pixel(0, 0), (platform::Image::Rgba{0xdd, 0xdd, 0xdd, 0xff}));
      EXPECT_FALSE(driver.tap(renew));
    }
    auto row = shownRow<LeftImage_LRTextCell>(*page->settingTableView(), {0, 0});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->leftLabel()->text(), localized("MessageAccountSet"));
    EXPECT_EQ(row->rightLabel()->text(), c.row);
    EXPECT_EQ(row->accessoryType(), platform::TableViewCellAccessoryType::None);
  }
}

// Positions are fractions of the page height measured up from its bottom: 667 * 420 / 1921 puts
// the button about 145.8 points above it, and the warning about 180.6.
TEST_F(TBBoxAccountInfoControllerTest, RenewAsksAndOnlyCallDialsTheHotline) {
  auto page = show("30");
  // Placed from the bottom of the page.
  const double bottom = page->view()->bounds().maxY();
  EXPECT_NEAR(page->renewBtn()->frame().origin.y, bottom - 667 * 420.0 / 1921, 1e-9);
  EXPECT_NEAR(page->txtTipSmall()->frame().origin.y, bottom - 667 * 520.0 / 1921, 1e-9);
  // Cancel goes first. Both choices share one record of opened addresses, so the single entry at
  // the end proves that cancelling dialled nothing.
  for (const char* choice : {"Cancel", "Call"}) {
    ASSERT_TRUE(driver.tap(page->renewBtn()));
    auto alert = driver.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), localized("MessageCallCustomerServicePhone"));
    ASSERT_TRUE(driver.choose(localized(choice)));
    // Lets the alert close, so that the next tap reaches the button.
    advance(1);
  }
  EXPECT_EQ(platform::SystemUrlOpener::shared().openedUrls(),
            std::vector<std::string>{"tel:" + TCServiceSettings::serviceHotline()});
}

}  // namespace
