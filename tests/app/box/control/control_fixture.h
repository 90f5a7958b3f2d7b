#pragma once

#include <string>
#include <vector>

#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "tests/app/uikit/uikit_fixture.h"

// The headless screen with the box hub made (it gives the box screens their queued tips)
// and an empty tip queue.
class BoxControlTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    TBRemoteCltService::sharedInstance();
    drainTips();
  }
  void TearDown() override {
    drainTips();
    UikitTest::TearDown();
  }
  static void queueTips(const std::vector<std::string>& texts) {
    for (const auto& text : texts) TCTVBoxCache::sharedVideoCache().addToCacheMessageList(text);
  }
  static void drainTips() {
    while (TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage()) {
    }
  }
};
