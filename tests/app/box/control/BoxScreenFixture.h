#pragma once

// The box screens against the relay simulator on loopback: the simulator runs in this
// process for the whole program (box SIMBOX0001), the real model, hub and services point at
// it through the relay setting, and each test gets the headless 375 x 667 key window at
// scale 2 with the main loop's manual clock for the screens' timers. The box's answers are
// awaited in real time with generous bounds.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/box/control/TBApplicationState.h"
#include "app/box/services/CCameraCtrlCmdWrapper.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/box/services/TBCommonViewService.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TBScannerService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RCBoxEngine.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "app/shell/NaviManager.h"
#include "app/shell/TCMainViewController.h"
#include "app/shell/TCNavigationController.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tools/relay-sim/relay_sim.h"

namespace boxscreens {

using std::chrono::milliseconds;

inline constexpr const char* kBoxCode = "http://h/d?boxid=SIMBOX0001&x=1";

// While set, the engine takes no command text for the box (as an engine whose link has just
// gone does) although the model still holds the conference: the screens' "not handed over"
// paths.
inline std::atomic<bool>& refuseBoxCommands() {
  static std::atomic<bool> refuse{false};
  return refuse;
}

// The process's box engine behind the refusal switch.
class RefusableEngine : public tvboxremote::TVBoxRemoteEngine {
 public:
  explicit RefusableEngine(tvboxremote::TVBoxRemoteEngine* engine) : engine_(engine) {}
  ~RefusableEngine() override {
    if (engine_) tvboxremote::ReleaseTVBoxRemoteEngine(engine_);
  }
  int Init() override { return engine_->Init(); }
  int Uninit() override { return engine_->Uninit(); }
  int AddObserver(Observer* observer) override { return engine_->AddObserver(observer); }
  int RemoveObserver(Observer* observer) override { return engine_->RemoveObserver(observer); }
  int FindTVBox(const char* serial) override { return engine_->FindTVBox(serial); }
  int ConnectTVBox(const char* serial) override { return engine_->ConnectTVBox(serial); }
  int DisconnectTVBox() override { return engine_->DisconnectTVBox(); }
  int ToTVBoxCommand(const char* command) override {
    return refuseBoxCommands() ? -1 : engine_->ToTVBoxCommand(command);
  }
  int ToPanTiltCommand(const char* command) override {
    return refuseBoxCommands() ? -1 : engine_->ToPanTiltCommand(command);
  }
  int Reserved() override { return engine_->Reserved(); }
  int SetRelayServers(const char* servers) override { return engine_->SetRelayServers(servers); }

 private:
  tvboxremote::TVBoxRemoteEngine* engine_;
};

inline RCEngineProvider refusableEngineProvider() {
  return RCEngineProvider{
      []() -> tvboxremote::TVBoxRemoteEngine* {
        auto* engine = tvboxremote::CreateTVBoxRemoteEngine();
        return engine ? new RefusableEngine(engine) : nullptr;
      },
      [](tvboxremote::TVBoxRemoteEngine*& engine) {
        delete engine;
        engine = nullptr;
        return true;
      },
  };
}

// The simulator, the model and the hub, made once for the program and ended after its tests.
class BoxBackEnd : public ::testing::Environment {
 public:
  static BoxBackEnd& shared() {
    static BoxBackEnd* env = [] {
      auto* e = new BoxBackEnd();
      ::testing::AddGlobalTestEnvironment(e);  // gtest owns it and calls TearDown at the end
      return e;
    }();
    return *env;
  }

  // Starts everything on first use; false (with the reason) when something could not start.
  bool start(std::string& error) {
    if (started_) return true;
    relaysim::Options options;
    options.keepAliveInterval = milliseconds(1000);
    sim_ = std::make_unique<relaysim::RelaySim>(options);
    if (!sim_->Start(&error)) return false;
    std::string relays;
    for (const auto& address : sim_->relayAddresses()) {
      relays += (relays.empty() ? "" : ";") + address + ":" + std::to_string(sim_->port());
    }
    platform::SettingsStore::standard().set(TBRemoteCltService::kRelayServersKey, platform::PlistValue(relays));
    CDevudiRCCom::setDefaultEngineProvider(refusableEngineProvider());
    if (!RemoteControllerModel::initializeModule()) {
      error = "the model did not initialise";
      return false;
    }
    // The services are made now, over the model just made.
    TBRemoteCltService::sharedInstance()->start();
    started_ = RemoteControllerModel::defaultRCModel() && RemoteControllerModel::defaultRCModel()->isStarted();
    if (!started_) error = "the model did not start";
    return started_;
  }

  void TearDown() override {
    if (!started_) return;
    TBRemoteCltService::sharedInstance()->stop();
    RemoteControllerModel::unInitializeModule();
    sim_->Stop();
    started_ = false;
  }

  relaysim::RelaySim& sim() { return *sim_; }

 private:
  std::unique_ptr<relaysim::RelaySim> sim_;
  bool started_ = false;
};

// Hears the pairing service as the pairing screen would.
class PairingListener : public TBScannerServiceDelegete {
 public:
  std::vector<std::string> heard;
  void onInvalidNetwork() override { heard.push_back("invalid network"); }
  void onShowErrorMessage(const std::string& text) override { heard.push_back("error " + text); }
  void onEnterConference() override { heard.push_back("entered"); }
  void onShowEnterConferenceFailed(std::int64_t code) override { heard.push_back("failed " + std::to_string(code)); }
};

class BoxScreenTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    std::string error;
    ASSERT_TRUE(BoxBackEnd::shared().start(error)) << error;
    sim().setScript(relaysim::ConferenceScript::Default());
    NSUserDefaultsTCUserDefaults defaults;
    defaults.setLoginId("alice@example.com");
    defaults.setPassword("pw-alice-1");
    platform::SettingsStore::standard().remove("productType");
    resetBoxSide();
    navi = NaviManager::sharedNaviManager();
    navi->setMainWindow(window);
    navi->setScannerService(nullptr);
    home = std::make_shared<TCMainViewController>();
    navigation = std::make_shared<TCNavigationController>(home);
    window->setRootViewController(navigation);
    commandsBefore = sim().commands().size();
  }

  void TearDown() override {
    refuseBoxCommands() = false;
    resetBoxSide();
    TBApplicationState::setSource({});
    navi->setMainWindow(nullptr);
    navigation.reset();
    home.reset();
    UikitTest::TearDown();
  }

  // Unbinds, forgets every screen the services had and empties the box-side cache.
  void resetBoxSide() {
    auto model = RemoteControllerModel::defaultRCModel();
    if (model && model->isBindedToBox()) {
      model->unBindFromBox(false);
      pumpUntil([&] { return !model->isBindedToBox(); });
    }
    for (const std::shared_ptr<TCBaseService>& service :
         std::vector<std::shared_ptr<TCBaseService>>{TBMainCltService::sharedInstance(),
                                                      TBCommonViewService::sharedInstance(),
                                                      TBScannerService::sharedInstance(),
                                                      TBAttendeeListService::sharedInstance()}) {
      service->removeDelegateFromRemoteCltService();
      service->setDelegate({});
    }
    TBScannerService::sharedInstance()->setSelectedPcode(std::nullopt);
    auto& cache = TCTVBoxCache::sharedVideoCache();
    cache.setup();
    cache.setCacheReconnectMsg(std::nullopt);
    while (cache.getMessageFromCacheMessage()) {
    }
    CCameraCtrlCmdWrapper::sharedInstance().setM_CurrentZoomRatio(1);
  }

  static relaysim::RelaySim& sim() { return BoxBackEnd::shared().sim(); }
  static std::shared_ptr<PRCModelImpl> model() { return RemoteControllerModel::defaultRCModel(); }
  static std::shared_ptr<TBRemoteCltService> hub() { return TBRemoteCltService::sharedInstance(); }

  // Real time: the box answers on its own thread.
  static bool pumpUntil(const std::function<bool()>& pred, milliseconds timeout = duvtest::kHangDeadline) {
    return platform::MainLoop::shared().runUntil(pred, timeout);
  }

  // The box's code read, the phone bound and the conference entered, as the pairing screen
  // would have it.
  void enterBox() {
    auto scanner = TBScannerService::sharedInstance();
    pairing->heard.clear();
    scanner->setDelegate(pairing);
    scanner->addDelegateToRemoteCltService();
    scanner->unBindFromBox();
    scanner->connectBoxEnterType(kBoxCode, TCTVBoxCache::sharedVideoCache().lEnterType());
    ASSERT_TRUE(pumpUntil([&] { return !pairing->heard.empty(); })) << "the box was never entered";
    ASSERT_EQ(pairing->heard, std::vector<std::string>{"entered"});
    ASSERT_TRUE(pumpUntil([&] { return model()->isConferenceDataReady(); }));
    // The attendee list follows the answer; the box screens read the own audio at their start.
    if (sim().script().notifyOnEnter) {
      ASSERT_TRUE(pumpUntil([&] { return model()->getConferenceUserInfo(model()->getSelfUserID()) != nullptr; }));
    }
    scanner->removeDelegateFromRemoteCltService();
  }

  // The first command of this id the box received in this test, as JSON (null when none
  // came); the main loop runs meanwhile, as the phone's answers need it.
  nlohmann::json boxReceives(int id, milliseconds timeout = duvtest::kHangDeadline) {
    pumpUntil([&] { return commandsOf(id) > 0; }, timeout);
    const auto command = sim().waitForCommand(id, milliseconds(0), commandsBefore);
    return command ? command->json : nlohmann::json();
  }
  std::size_t commandsOf(int id) const {
    std::size_t n = 0;
    const auto all = sim().commands();
    for (std::size_t i = commandsBefore; i < all.size(); ++i) n += all[i].commandId == id ? 1 : 0;
    return n;
  }

  std::shared_ptr<NaviManager> navi;
  std::shared_ptr<TCMainViewController> home;
  std::shared_ptr<TCNavigationController> navigation;
  std::shared_ptr<PairingListener> pairing = std::make_shared<PairingListener>();
  std::size_t commandsBefore = 0;
};

}  // namespace boxscreens
