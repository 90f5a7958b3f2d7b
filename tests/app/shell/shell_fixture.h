/*
 * Puts process-wide objects (the standard settings store, the navigation manager, the menu's data
 * source and the TV box cache) into a known state before a shell test, and detaches the test's own
 * objects afterwards.
 */
#pragma once

#include <memory>

#include "app/box/services/TBScannerService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/shell/NaviManager.h"
#include "app/shell/TCMenuViewController.h"
#include "platform/foundation/settings_store.h"
#include "platform/services/image_loader.h"
#include "tests/app/box/services/FakeRCModel.h"
#include "tests/app/uikit/uikit_fixture.h"

// The headless screen with the navigation manager pointed at this test's main window and a
// pairing service over a fake model, and no stored sign-in, profile or product type.
class ShellTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    auto& store = platform::SettingsStore::standard();
    for (const char* key : {"isLogin", "name", "icon_url", "productType", "showContacts"}) store.remove(key);
    model = std::make_shared<FakeRCModel>();
    model->bound = true;
    scanner = std::make_shared<TBScannerService>(model);
    navi = NaviManager::sharedNaviManager();
    navi->setMainWindow(window);
    navi->setScannerService(scanner);
    // The lambda reads rows when it is called, so a test may change them first. It holds this, so
    // TearDown has to replace it or it would outlive the fixture.
    TCMenuViewController::setMenuDataSource([this] { return rows; });
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    TCTVBoxCache::sharedVideoCache().setLEnterType(-1);
  }
  void TearDown() override {
    // Cleared before the base teardown so that the shared manager does not carry this test's
    // window or scanner into the next one.
    navi->setMainWindow(nullptr);
    navi->setScannerService(nullptr);
    TCMenuViewController::setMenuDataSource({});
    UikitTest::TearDown();
  }

  std::shared_ptr<FakeRCModel> model;
  std::shared_ptr<TBScannerService> scanner;
  std::shared_ptr<NaviManager> navi;
  std::vector<MenuItem> rows = {MenuItem(nullptr, "演示用户", 0, 0), MenuItem(nullptr, "设置", 0, 6)};
};
