// A box engine from the process factory, initialised against the relay simulator on
// loopback, with an observer that records what reaches it on the main loop.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tvbox/tvbox_remote_engine.h"
#include "engine/tvbox/tvbox_remote_engine_impl.h"
#include "platform/runloop/main_loop.h"
#include "tests/support/hang_deadline.h"
#include "tools/relay-sim/relay_sim.h"
#include "tests/support/scratch.h"

namespace tvboxremote::testing {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Log files of the engine go to a throw-away home folder, never the user's.
inline void UseScratchHome() {
  // The folder is made on the first call and shared by later tests of the process, since the
  // static is initialised once. SetUp calls this before it creates the engine.
  static const std::string home = [] {
    return duvtest::makeScratchDir("tvbox-engine-test");
  }();
  // The 1 overwrites a DUV_HOME that the environment already holds.
  setenv("DUV_HOME", home.c_str(), 1);
}

// One observer call flattened into a single shape. Calls that carry no error leave 0 there, and
// those without a text leave it empty.
struct ObservedEvent {
  enum Kind { kFind, kConnect, kError, kCommand, kPanTilt } kind;
  int error = 0;
  bool reconnecting = false;
  std::string text;
  bool on_main_thread = false;
};

// Records every call with the thread it came on; an optional hook runs inside the call.
class RecordingObserver : public TVBoxRemoteEngine::Observer {
 public:
  // The text is copied into the event's string, so the record stays valid after the engine's
  // pointer is gone.
  void OnFindTVBoxResult(int error, const char* text) override { Record({ObservedEvent::kFind, error, false, text}); }
  void OnConnectTVBoxResult(int error) override { Record({ObservedEvent::kConnect, error, false, {}}); }
  void OnError(int error, bool reconnecting) override {
    Record({ObservedEvent::kError, error, reconnecting, {}});
  }
  void OnTVBoxCommand(const char* text) override { Record({ObservedEvent::kCommand, 0, false, text}); }
  void OnPanTiltCommand(const char* text) override { Record({ObservedEvent::kPanTilt, 0, false, text}); }

  std::vector<ObservedEvent> events;
  std::function<void(const ObservedEvent&)> hook;

  std::size_t Count(ObservedEvent::Kind kind) const {
    std::size_t n = 0;
    for (const auto& e : events) n += e.kind == kind ? 1 : 0;
    return n;
  }
  std::optional<ObservedEvent> Last(ObservedEvent::Kind kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->kind == kind) return *it;
    }
    return std::nullopt;
  }

 private:
  // The event is stored before the hook runs, so a hook that counts events sees its own. The
  // reference it gets points into the vector and dies if the hook causes another event to be
  // recorded. There is no lock: the records rely on calls arriving on the main loop, which
  // TearDown checks.
  void Record(ObservedEvent event) {
    event.on_main_thread = platform::MainLoop::shared().isMainThread();
    events.push_back(event);
    if (hook) hook(events.back());
  }
};

inline std::string RelayListWithPort(const relaysim::RelaySim& sim) {
  std::string list;
  for (const auto& address : sim.relayAddresses()) {
    if (!list.empty()) list += ";";
    list += address + ":" + std::to_string(sim.port());
  }
  return list;
}

class EngineTest : public ::testing::Test {
 protected:
  // The simulator starts before the relay list is set because the list needs its port. The
  // observer is added before that, so nothing the list sets off goes unrecorded.
  void SetUp() override {
    UseScratchHome();
    platform::MainLoop::shared().reset();
    StartSim({});
    engine_ = CreateTVBoxRemoteEngine();
    ASSERT_NE(engine_, nullptr);
    ASSERT_EQ(engine_->Init(), 0);
    ASSERT_EQ(engine_->AddObserver(&observer_), 0);
    ASSERT_EQ(engine_->SetRelayServers(RelayListWithPort(*sim_).c_str()), 0);
  }

  // Runs even when an assertion in SetUp failed, hence the two null checks. The observer is a
  // member of this fixture, so it is removed before the engine is shut down and long before it is
  // destroyed.
  void TearDown() override {
    if (engine_ != nullptr) {
      engine_->RemoveObserver(&observer_);
      engine_->Uninit();
      EXPECT_TRUE(ReleaseTVBoxRemoteEngine(engine_));
    }
    if (sim_) {
      // Read after the engine has shut down, so datagrams sent on the way out can count too.
      const relaysim::Counters c = sim_->counters();
      EXPECT_EQ(c.headerViolations, 0u);
      EXPECT_EQ(c.bodyViolations, 0u);
      EXPECT_EQ(c.payloadViolations, 0u);
      EXPECT_EQ(c.identityMismatches, 0u);
      EXPECT_EQ(c.sequenceViolations, 0u);
      EXPECT_EQ(c.routedToSilentRelay, 0u);
      sim_->Stop();
    }
    for (const auto& e : observer_.events) EXPECT_TRUE(e.on_main_thread) << "observer call off the main loop";
  }

  // Replaces a running simulator. The engine still has the list it was last given, so a simulator
  // with another port needs a new SetRelayServers call.
  void StartSim(relaysim::Options options) {
    if (sim_) sim_->Stop();
    sim_ = std::make_unique<relaysim::RelaySim>(std::move(options));
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }

  // The cast is unchecked and relies on the factory having made a TVBoxRemoteEngineImpl.
  TVBoxRemoteEngineImpl& impl() { return *static_cast<TVBoxRemoteEngineImpl*>(engine_); }

  // Pumps the main loop until pred holds (generous bound: loopback and 200 ms ticks).
  bool PumpUntil(const std::function<bool()>& pred, milliseconds timeout = duvtest::kHangDeadline) {
    return platform::MainLoop::shared().runUntil(pred, timeout);
  }

  // The count is a total since the test began, not a number of further events; after one find,
  // waiting for one find returns at once.
  bool WaitFor(ObservedEvent::Kind kind, std::size_t count = 1, milliseconds timeout = duvtest::kHangDeadline) {
    return PumpUntil([&] { return observer_.Count(kind) >= count; }, timeout);
  }

  // Find and connect; true once the box accepted.
  bool Connect() {
    // Earlier results are counted first so that a second Connect() in a test waits for its own
    // answers and not for old ones.
    const std::size_t finds = observer_.Count(ObservedEvent::kFind);
    const std::size_t connects = observer_.Count(ObservedEvent::kConnect);
    if (engine_->FindTVBox(sim_->boxSerial().c_str()) != 0) return false;
    if (!WaitFor(ObservedEvent::kFind, finds + 1)) return false;
    if (observer_.Last(ObservedEvent::kFind)->error != 0) return false;
    if (engine_->ConnectTVBox(sim_->boxSerial().c_str()) != 0) return false;
    if (!WaitFor(ObservedEvent::kConnect, connects + 1)) return false;
    return observer_.Last(ObservedEvent::kConnect)->error == 0 && sim_->connected();
  }

  std::unique_ptr<relaysim::RelaySim> sim_;
  // Owned by the factory, so it goes back through ReleaseTVBoxRemoteEngine and is not deleted.
  TVBoxRemoteEngine* engine_ = nullptr;
  RecordingObserver observer_;
};

}  // namespace tvboxremote::testing
