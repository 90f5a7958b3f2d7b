#pragma once

#include <memory>

#include "platform/ui/table_view.h"

// The row a table shows at `ip` once laid out (tables build their rows on layout); null
// when the row is not on screen.
template <class Cell>
std::shared_ptr<Cell> shownRow(platform::TableView& table, platform::IndexPath ip) {
  table.setNeedsLayout();
  table.layoutIfNeeded();
  return std::dynamic_pointer_cast<Cell>(table.cellForRowAtIndexPath(ip));
}

#include <string>
#include <vector>

#include "app/box/services/TCTVBoxCache.h"
#include "tests/app/box/control/BoxScreenFixture.h"

// The settings pages over the box back end of this program (started once, before anything
// makes the box services), without entering the box unless a test does.
class SettingsPageTest : public boxscreens::BoxScreenTest {
 protected:
  static void queueTips(const std::vector<std::string>& texts) {
    for (const auto& text : texts) TCTVBoxCache::sharedVideoCache().addToCacheMessageList(text);
  }
  static void drainTips() {
    while (TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage()) {
    }
  }
};
