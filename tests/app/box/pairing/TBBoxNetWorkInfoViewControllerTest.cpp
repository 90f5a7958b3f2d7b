/*
 * Checks that the network page lists five values of the box's configuration, first with none
 * received and then with the one the simulated box sends.
 */
#include "app/box/pairing/TBBoxNetWorkInfoViewController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "platform/ui/label.h"

namespace {

using platform::localized;

class TBBoxNetWorkInfoViewControllerTest : public SettingsPageTest {
 protected:
  // Turns each row into "name=value", so that one comparison covers order, titles and values. A
  // missing cell becomes a marker instead of ending in a null access.
  std::vector<std::string> shown(const std::shared_ptr<TBBoxNetWorkInfoViewController>& page) {
    std::vector<std::string> rows;
    for (int row = 0; row < page->settingTableView()->numberOfRowsInSection(0); ++row) {
      auto cell = shownRow<LeftImage_LRTextCell>(*page->settingTableView(), {0, row});
      rows.push_back(cell ? cell->leftLabel()->text() + "=" + cell->rightLabel()->text() : "(no row)");
    }
    return rows;
  }
};

// Without a configuration the five rows are still there with empty values, so the row count does
// not depend on the data.
TEST_F(TBBoxNetWorkInfoViewControllerTest, FiveValuesOfTheBoxsConfiguration) {
  auto before = push<TBBoxNetWorkInfoViewController>();
  EXPECT_EQ(shown(before), (std::vector<std::string>{localized("IPAddress") + "=", localized("subnetMask") + "=",
                                                      localized("defaultGateway") + "=", localized("DNS") + "=",
                                                      localized("MacAddress") + "="}));
  // The first page is removed without animation, and a new one is pushed once the configuration
  // has arrived.
  navigation->popViewController(false);
  enterWithConfiguration();
  // Expected values come from the simulator's own script, so they follow any change made there.
  const auto config = sim().script().config;
  auto page = push<TBBoxNetWorkInfoViewController>();
  EXPECT_EQ(shown(page), (std::vector<std::string>{
                             localized("IPAddress") + "=" + config.ip, localized("subnetMask") + "=" + config.mask,
                             localized("defaultGateway") + "=" + config.gateway, localized("DNS") + "=" + config.dns,
                             localized("MacAddress") + "=" + config.mac}));
}

}  // namespace
