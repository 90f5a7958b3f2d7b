#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "app/infra/TCHttpUtil.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "tests/app/infra/test_support.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/pinned_zone_test.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

// The REST layer of the application over a loop of the test's own, aimed at a fake service
// in process, with a settings store in a scratch folder, under the pinned zone.
class MeetingServiceFixture : public PinnedZoneTest {
 protected:
  void SetUp() override {
    PinnedZoneTest::SetUp();
    confserver::installRestDefaults(server, account());
    store.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
    http = std::make_unique<TCHttpUtil>(transport, reachability, store);
    http->setNetworkReachabilityStatus(2);
  }
  void TearDown() override {
    http.reset();
    PinnedZoneTest::TearDown();
  }
  // The account the fake service is taught; tests may replace it before SetUp.
  virtual confserver::RestAccount account() const { return {}; }

  template <class Pred>
  bool runUntil(Pred pred) {
    return loop.runUntil(pred, duvtest::kHangDeadline);
  }
  // An http layer aimed at a port where nothing listens.
  void aimAtNothing() {
    store.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue("http://127.0.0.1:1/rest"));
    http->resetServer();
  }

  // The server outlives the transport, whose idle connections it would otherwise wait for.
  confserver::ConfServer server;
  TempDir dir;
  platform::SettingsStore store{dir.file("settings.plist")};
  platform::MainLoop loop;
  platform::Reachability reachability{loop};
  HttpUtil transport{loop};
  std::unique_ptr<TCHttpUtil> http;
};
