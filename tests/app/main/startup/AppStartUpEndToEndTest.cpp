// The start-up when the box side cannot come up at once, against the simulated box: started
// without a network (the engine can make no UDP session yet), or with a model whose
// initialisation fails. Either way the user's next scan pairs with the box and enters its
// conference, without a restart.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/box/conference/TBSideViewController.h"
#include "app/box/pairing/TBScannerController.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TBScannerService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/main/TVBoxApp.h"
#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/NaviManager.h"
#include "app/shell/TCMainViewController.h"
#include "app/shell/TCSideViewController.h"
#include "engine/tvbox/tvbox_remote_engine_impl.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/media/camera.h"
#include "platform/services/crash_reporter.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tools/relay-sim/relay_sim.h"

namespace {

using platform::localized;
using std::chrono::milliseconds;

// What the test does to the box engines the model makes: refuses their UDP sessions (no
// network), or fails their next starts.
struct EngineConditions {
  std::atomic<bool> network{true};
  std::atomic<int> sessionsRefused{0};
  std::atomic<int> startsToFail{0};
};

EngineConditions& conditions() {
  static EngineConditions c;
  return c;
}

RCEngineProvider conditionedEngines() {
  return RCEngineProvider{
      []() -> tvboxremote::TVBoxRemoteEngine* {
        tvboxremote::TVBoxRemoteEngineImpl::Seams seams;
        seams.session_factory = [](duv::IoESelectModel& model, short owner) -> duv::IoSession* {
          if (!conditions().network) {
            ++conditions().sessionsRefused;
            return nullptr;
          }
          return model.CreateIoSession("", 0, owner, 0, SOCK_DGRAM, 0);
        };
        seams.init_core = [](duv::IoEBase& base) {
          if (conditions().startsToFail > 0) {
            --conditions().startsToFail;
            return false;
          }
          return base.Init(true);
        };
        return new tvboxremote::TVBoxRemoteEngineImpl({}, std::move(seams));
      },
      [](tvboxremote::TVBoxRemoteEngine*& engine) {
        delete engine;
        engine = nullptr;
        return true;
      },
  };
}

class StartUpTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    std::string relays;
    for (const auto& address : sim.relayAddresses()) {
      relays += (relays.empty() ? "" : ";") + address + ":" + std::to_string(sim.port());
    }
    auto& store = platform::SettingsStore::standard();
    store.set(TBRemoteCltService::kRelayServersKey, platform::PlistValue(relays));
    store.set("isLogin", platform::PlistValue(true));
    NSUserDefaultsTCUserDefaults defaults;
    defaults.setLoginId("alice@example.com");
    defaults.setPassword("pw-alice-1");
    conditions().network = true;
    conditions().sessionsRefused = 0;
    conditions().startsToFail = 0;
    CDevudiRCCom::setDefaultEngineProvider(conditionedEngines());
    registerApplicationScreens();
    platform::CameraAuthorization::shared().reset();
    platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
    platform::CameraScene::shared().clear();
  }

  void TearDown() override {
    if (delegate) {
      if (auto model = RemoteControllerModel::defaultRCModel(); model && model->isBindedToBox()) {
        model->unBindFromBox(false);
      }
      delegate->willTerminate();
    }
    TBRemoteCltService::setModelStarter(nullptr);
    TCTVBoxCache::sharedVideoCache().setup();
    platform::CameraScene::shared().clear();
    platform::CameraAuthorization::shared().reset();
    NaviManager::sharedNaviManager()->setMainWindow(nullptr);
    auto& app = platform::Application::shared();
    app.setMainWindow(nullptr);
    app.setDelegate(nullptr);
    delegate.reset();
    CDevudiRCCom::setDefaultEngineProvider({});
    platform::SettingsStore::standard().remove(TBRemoteCltService::kRelayServersKey);
    platform::SettingsStore::standard().remove("isLogin");
    sim.Stop();
    UikitTest::TearDown();
  }

  // The application's own launch; only the crash reporter (no watching thread) and the
  // version check (it would ask the production server) are the test's.
  void launch() {
    AppDelegate::Parts parts;
    parts.crashReporter = &reporter;
    parts.checkAppNeedUpgrade = [] {};
    delegate = std::make_shared<AppDelegate>(std::move(parts));
    auto& app = platform::Application::shared();
    app.setDelegate(delegate);
    app.launch();
    advance(1);
  }

  static bool pumpUntil(const std::function<bool()>& pred, milliseconds timeout = duvtest::kHangDeadline) {
    return platform::MainLoop::shared().runUntil(pred, timeout);
  }

  // The home screen's navigation in the side container the launch made.
  platform::NavigationController* homeNavigation() {
    auto side = NaviManager::sharedNaviManager()->sideViewController();
    return side ? dynamic_cast<platform::NavigationController*>(side->mainControl().get()) : nullptr;
  }

  // The home screen's join button with a passcode chosen, then the box's code held up to the
  // camera of the scanner it opens.
  void scanTheBox() {
    auto* navigation = homeNavigation();
    ASSERT_NE(navigation, nullptr);
    std::shared_ptr<TBScannerController> scanner;
    for (const auto& vc : navigation->viewControllers()) {
      if (auto s = std::dynamic_pointer_cast<TBScannerController>(vc)) scanner = s;
    }
    if (!scanner) {
      TBScannerService::sharedInstance()->setSelectedPcode(std::string("887766"));
      NaviManager::sharedNaviManager()->showScannerControllerEnterType(navigation->viewControllers().front().get(), 0);
      advance(1);
      scanner = std::dynamic_pointer_cast<TBScannerController>(navigation->topViewController());
    }
    ASSERT_NE(scanner, nullptr);
    platform::CameraScene::shared().showText(sim.qrText(), true);
    if (scanner->capture()) scanner->capture()->waitForPendingReads();
    platform::MainLoop::shared().runPending();
    platform::CameraScene::shared().clear();
  }

  bool boxScreensShown() {
    auto* navigation = homeNavigation();
    return navigation && std::dynamic_pointer_cast<TBSideViewController>(navigation->topViewController()) != nullptr;
  }

  // The box screens show "会议遥控" over the conference the box entered.
  void expectInTheConference() {
    ASSERT_TRUE(pumpUntil([&] { return boxScreensShown(); })) << "the box screens never opened";
    advance(1);
    auto model = RemoteControllerModel::defaultRCModel();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return model->isConferenceDataReady(); }));
    ASSERT_TRUE(pumpUntil([&] { return model->getConferenceUserInfo(model->getSelfUserID()) != nullptr; }))
        << "the attendees never came";
    EXPECT_NE(driver.findByText(localized("BrivaneControl")), nullptr);
    EXPECT_TRUE(sim.connected());
    std::size_t enters = 0;
    for (const auto& c : sim.commands()) enters += c.commandId == 2 ? 1 : 0;
    EXPECT_EQ(enters, 1u);
  }

  relaysim::RelaySim sim;
  platform::CrashReporter reporter{nullptr, false};
  std::shared_ptr<AppDelegate> delegate;
};

TEST_F(StartUpTest, StartedWithoutANetworkTheModelComesUpAndAScanPairsOnceTheNetworkCame) {
  conditions().network = false;
  launch();
  auto model = RemoteControllerModel::defaultRCModel();
  ASSERT_NE(model, nullptr) << "the model initialised without a network";
  EXPECT_TRUE(model->isStarted());
  // The engine keeps trying to make its session.
  ASSERT_TRUE(pumpUntil([] { return conditions().sessionsRefused >= 2; }));
  conditions().network = true;
  scanTheBox();
  expectInTheConference();
}

TEST_F(StartUpTest, AModelThatFailedAtLaunchIsOfferedAgainAtEachScanUntilItComesUp) {
  conditions().startsToFail = 2;  // at launch and at the first scan
  LogCapture log;
  launch();
  EXPECT_EQ(RemoteControllerModel::defaultRCModel(), nullptr);
  // Made while there is no model, as the version check makes it.
  auto service = TBMainCltService::sharedInstance();

  scanTheBox();
  EXPECT_EQ(RemoteControllerModel::defaultRCModel(), nullptr);
  EXPECT_NE(driver.findByText(localized("LoadReomteControllerModelInvalid")), nullptr);
  advance(5);  // the scanner reads again

  scanTheBox();
  expectInTheConference();
  EXPECT_EQ(service->model(), RemoteControllerModel::defaultRCModel()) << "the earlier service found the model";
  std::size_t failures = 0;
  for (const auto& line : log.lines()) failures += line.find("AppDelegate::initializeModule failed") != std::string::npos;
  EXPECT_EQ(failures, 1u) << "said once";
}

}  // namespace
