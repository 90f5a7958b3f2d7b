#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/infra/TCHttpUtil.h"
#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "platform/services/mail_composer.h"
#include "platform/services/share_kits.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

// A headless screen on the manual clock with the shared REST layer aimed at the fake
// service, the demo account's identity stored, and the sharing kits and mail outbox empty
// (no application installed, a mail account set up). "Now", which the form's start and the
// service's rules read, is pinned to 1 March 2017 08:00, and the service holds no meeting
// but those a test makes.
class InviteBackendTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    platform::setCurrentDate(*platform::parseDate("2017-03-01 08:00:00", "yyyy-MM-dd HH:mm:ss"));
    account.meetings = std::vector<nlohmann::json>{};
    store().removeAll();
    store().set("userId", platform::PlistValue(std::to_string(account.userId)));
    store().set("name", platform::PlistValue(account.selfName));
    store().set("pcode2", platform::PlistValue(account.pcode2));
    TCThemeHelper::sharedGTThemeHelper().initTheme();
    server = std::make_unique<confserver::ConfServer>();
    confserver::installRestDefaults(*server, account);
    store().set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server->baseUrl() + "/rest"));
    http().resetServer();
    http().setNetworkReachabilityStatus(2);
    platform::WeChatKit::shared().reset();
    platform::QQKit::shared().reset();
    platform::MailOutbox::shared().clear();
    platform::MailOutbox::shared().setHasMailAccount(true);
  }
  void TearDown() override {
    server.reset();
    store().removeAll();
    platform::setCurrentDate(std::nullopt);
    UikitTest::TearDown();
  }

  static platform::SettingsStore& store() { return platform::SettingsStore::standard(); }
  static TCHttpUtil& http() { return TCHttpUtil::sharedHttpUtil(); }
  template <class Pred>
  bool waitFor(Pred pred) {
    return platform::MainLoop::shared().runUntil(pred, duvtest::kHangDeadline);
  }
  // Lets replies that might still come arrive (for checks that nothing happened).
  void settle() { platform::MainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(300)); }
  std::vector<confserver::RecordedRequest> requestsTo(const std::string& operation) const {
    return server->requestsTo("/rest/conference/conference/" + operation);
  }

  confserver::RestAccount account;
  std::unique_ptr<confserver::ConfServer> server;
};
