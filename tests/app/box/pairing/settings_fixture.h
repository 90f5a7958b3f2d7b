#pragma once

#include <memory>

#include "platform/ui/table_view.h"
#include "tests/app/uikit/shown_row.h"

#include <string>
#include <vector>

#include "app/box/services/TBSettingService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/progress_hud.h"
#include "tests/app/box/control/BoxScreenFixture.h"

// Caches the box's configuration answer, as the settings root list does.
class ConfigurationKeeper : public TBSettingServiceDelegete {
 public:
  void onQueryBoxConfigInfoCommandRltWithConfigInfo(std::int64_t rlt,
                                                    const std::shared_ptr<CBoxConfigInfo>& config) override {
    if (rlt == 0) TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  }
};

// The settings pages over the box back end of this program (started once, before anything
// makes the box services), without entering the box unless a test does.
class SettingsPageTest : public boxscreens::BoxScreenTest {
 protected:
  void TearDown() override {
    TBSettingService::sharedInstance()->removeDelegateFromRemoteCltService();
    TBSettingService::sharedInstance()->setDelegate({});
    TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(nullptr);
    boxscreens::BoxScreenTest::TearDown();
  }
  static void queueTips(const std::vector<std::string>& texts) {
    for (const auto& text : texts) TCTVBoxCache::sharedVideoCache().addToCacheMessageList(text);
  }
  static void drainTips() {
    while (TCTVBoxCache::sharedVideoCache().getMessageFromCacheMessage()) {
    }
  }
  // In the box with the box screens shown (the settings service passes nothing on before),
  // the configuration answered and cached as the root list would have it.
  void enterWithConfiguration() {
    enterBox();
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    auto service = TBSettingService::sharedInstance();
    auto keeper = std::make_shared<ConfigurationKeeper>();
    service->setDelegate(keeper);
    service->addDelegateToRemoteCltService();
    service->queryBoxConfigInfo();
    ASSERT_TRUE(pumpUntil([] { return TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo() != nullptr; }));
    service->setDelegate({});
  }
  template <class Page>
  std::shared_ptr<Page> push() {
    auto page = std::make_shared<Page>();
    navigation->pushViewController(page, false);
    return page;
  }
  // A text over the window.
  bool tipShows(const std::string& text) {
    return !driver
                .findAll([&](const platform::View& v) {
                  auto* hud = dynamic_cast<const platform::ProgressHUD*>(&v);
                  return hud && !hud->isHidden() && (hud->labelText() == text || hud->detailsLabelText() == text);
                })
                .empty();
  }
};
