#pragma once

#include "tests/support/scratch_home.h"
#include "tests/support/test_paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "app/account/TCLoginService.h"
#include "app/account/UserCenterService.h"
#include "app/baselib/HttpUtil.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCLoginStatusHook.h"
#include "app/infra/TCPushSignInHook.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/system_folders.h"
#include "platform/foundation/system_services.h"
#include "platform/runloop/main_loop.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace accounttest {

using namespace std::chrono_literals;

// The service's paths and texts the account tests expect, spelled out apart from the code.
inline constexpr const char* kInfoPath = "/rest/user/setting/userInfo";
inline constexpr const char* kLoginPath = "/rest/user/login/loginAccount";
inline constexpr const char* kResetPath = "/rest/account/mobile/sendResetRequest";
inline constexpr const char* kServerTrouble = "朗越服务器出了小问题，等等再试…";
inline constexpr const char* kNetworkTrouble = "你的网络连接有问题，检查后再重连…";
inline constexpr const char* kStatusComplaint = "真服了，连status的类型都不对!";

// The settings home of this test process: made before the settings store is first used and
// removed after the store's last write at exit.
inline void useScratchHome() { (void)duvtest::useScratchHome("account-tests"); }

// What one request ended with.
struct Outcome {
  bool done = false;
  std::optional<nlohmann::json> reply;
  std::optional<FailureRecord> failure;
  int calls = 0;
};

// The fake service in process behind the shared REST layer, for the account tests: a fresh
// settings store content, the repository's resources and theme, the sign-in and push hooks
// recorded.
class AccountBackend {
 public:
  void start() {
    useScratchHome();
    platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    store().removeAll();
    TCThemeHelper::sharedGTThemeHelper().initTheme();
    server = std::make_unique<confserver::ConfServer>();
    confserver::installRestDefaults(*server, account);
    pointAt(*server);
    platform::SystemUrlOpener::shared().clear();
    loginSeen.clear();
    pushSeen.clear();
    TCLoginStatusHook::install([this] { loginSeen.push_back(NSUserDefaultsTCUserDefaults().isLogin()); });
    TCPushSignInHook::install([this](const std::string& userId, const std::string& url) {
      pushSeen.emplace_back(userId, url);
    });
  }
  void stop() {
    TCLoginStatusHook::install(nullptr);
    TCPushSignInHook::install(nullptr);
    server.reset();
  }

  // Makes an account of `mobile` at the service as registration does: the code asked for,
  // then checked (which signs the new account in). False when no account was made.
  static bool registerByCode(const std::string& name, const std::string& mobile, const std::string& code) {
    std::optional<bool> asked, made;
    TCLoginService::sharedLoginService()->registerUserNameMobileCountryCodeOkBlockNgBlock(
        name, mobile, "86", [&](const nlohmann::json&) { asked = true; }, [&](const FailureRecord&) { asked = false; });
    if (!platform::MainLoop::shared().runUntil([&] { return asked.has_value(); }, duvtest::kHangDeadline) || !*asked) return false;
    TCLoginService::sharedLoginService()->verifyPhoneCodeMobileCountryCodeOkBlockNgBlock(
        code, mobile, "86", [&](const nlohmann::json&) { made = true; }, [&](const FailureRecord&) { made = false; });
    return platform::MainLoop::shared().runUntil([&] { return made.has_value(); }, duvtest::kHangDeadline) && *made;
  }
  // Asks the service for the code of a new number of the signed-in user, as the change screen
  // does before the code screen opens: the service takes the code for that number alone.
  static bool askCodeForNumber(const std::string& mobile) {
    std::optional<bool> asked;
    UserCenterService::sharedUserCenterService()->modifyPhoneCountryCodeOkBlockNgBlock(
        mobile, "86", [&](const nlohmann::json&) { asked = true; }, [&](const FailureRecord&) { asked = false; });
    return platform::MainLoop::shared().runUntil([&] { return asked.has_value(); }, duvtest::kHangDeadline) && *asked;
  }

  static platform::SettingsStore& store() { return platform::SettingsStore::standard(); }
  static TCHttpUtil& http() { return TCHttpUtil::sharedHttpUtil(); }

  static void pointAt(const confserver::ConfServer& s) {
    store().set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(s.baseUrl() + "/rest"));
    http().resetServer();
    http().setNetworkReachabilityStatus(2);
  }

  confserver::RestAccount account;
  std::unique_ptr<confserver::ConfServer> server;
  std::vector<bool> loginSeen;
  std::vector<std::pair<std::string, std::string>> pushSeen;
};

// The account services against the fake service, on the real clock.
class AccountServiceTest : public ::testing::Test, protected AccountBackend {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().reset();
    start();
  }
  void TearDown() override {
    stop();
    platform::MainLoop::shared().reset();
  }

  // Runs a request and waits (real time) for its callback; a second callback is counted.
  Outcome run(const std::function<void(HttpUtil::OkBlock, HttpUtil::NgBlock)>& request,
              std::chrono::seconds timeout = duvtest::kHangDeadline) {
    auto o = std::make_shared<Outcome>();
    request(
        [o](const nlohmann::json& reply) {
          o->reply = reply;
          o->done = true;
          ++o->calls;
        },
        [o](const FailureRecord& f) {
          o->failure = f;
          o->done = true;
          ++o->calls;
        });
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([o] { return o->done; }, timeout)) << "no callback";
    // A second callback would arrive on the loop right after the first.
    platform::MainLoop::shared().runFor(20ms);
    EXPECT_EQ(o->calls, 1);
    return *o;
  }

  static std::string path(const char* p) { return std::string("/rest") + p; }
};

}  // namespace accounttest
