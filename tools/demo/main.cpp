// The main job until the application shell exists: the remote-control model drives a
// simulated box through the relay simulator on loopback, as the application will. Each
// step prints what the phone asked, what the box received and what the box told back.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/box/services/CCameraCtrlCmdWrapper.h"
#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RCBoxEngine.h"
#include "app/rcmodel/RemoteControllerModel.h"
#include "engine/base/duv_logging.h"
#include "platform/runloop/main_loop.h"
#include "tools/relay-sim/relay_sim.h"

namespace {

using std::chrono::milliseconds;

// How long a step may take before the demo calls it stuck. Each takes milliseconds; the test
// suite runs this beside everything else, under a sanitizer too, where a busy machine can hold
// one for seconds: only a hang reaches this.
constexpr milliseconds kStuck{60'000};

// The wording matters beyond the screen: the layout step waits for a line that contains it. A
// layout amplifying attendee 12 gives "amplify 12", an empty list just the layout word, and a null
// preview "none".
std::string Preview(const std::shared_ptr<CBoxPreviewInfo>& preview) {
  if (!preview) return "none";
  std::string text = preview->Layout() == CBoxPreviewInfo::kLayoutAmplify ? "amplify" : "average";
  for (const auto& entry : *preview->PreviewList()) text += " " + std::to_string(entry->UserID());
  return text;
}

// Prints every notification the model passes on, as it arrives on the main loop.
class PrintingDelegate : public PRCModelDelegate {
 public:
  // Every line in order of arrival, never cleared, because Demo searches it to learn whether a
  // step was confirmed. Rewording a line below therefore means rewording the waits that look for
  // it.
  std::vector<std::string> heard;

  void onConnectStatusNotify(std::int64_t code) override { Say("connect status " + std::to_string(code)); }
  void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>& login) override {
    Say("enter result " + std::to_string(result) +
        (login ? ", conference " + std::to_string(login->ConferenceID()) : std::string()));
  }
  void onQuitConferenceNotify(const std::shared_ptr<CUserLoginJSON>&) override { Say("left the conference"); }
  void onConferenceDataReadyNotify() override { Say("conference data ready"); }
  void onConfUserInfoUpdateNotify(const ConfUserInfoPtr& user) override {
    // A null user is passed over without a line. The word after the number ends it for the prefix
    // search, so a wait for "attendee 5 updated" is not met by attendee 52.
    if (user) Say("attendee " + std::to_string(user->UserID()) + " updated, audio status " +
                  std::to_string(user->AudioStatus()));
  }
  void onConfUserEnterNotify(const ConfUserInfoList& users) override {
    Say("attendees entered: " + std::to_string(users.size()));
  }
  void onConfUserQuitNotify(std::int64_t userID) override { Say("attendee " + std::to_string(userID) + " left"); }
  void onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                            const std::shared_ptr<CBoxPreviewInfo>& preview) override {
    Say("layout result " + std::to_string(result) + ": " + Preview(preview));
  }
  void onLoudSpeakerVolumeNotify(std::int32_t volume) override { Say("loudspeaker volume " + std::to_string(volume)); }
  void onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>& room) override {
    // A null room reads as open, the same as one that is not muted.
    Say(std::string("room ") + (room && room->ConfMute() ? "muted" : "open"));
  }
  void onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>& preview) override {
    Say("television layout " + Preview(preview));
  }

 private:
  // Records the line before printing it and flushes at once, so the output keeps its order when it
  // goes to a pipe.
  void Say(const std::string& line) {
    heard.push_back(line);
    std::printf("    notification: %s\n", line.c_str());
    std::fflush(stdout);
  }
};

// Plays one fixed scenario against a simulator it owns. Run sets everything up and takes it down
// again, Steps plays the scenario in between, and the helpers below wait on what the delegate
// heard.
class Demo {
 public:
  explicit Demo(bool verbose) : verbose_(verbose) {}

  int Run() {
    relaysim::Options options;
    options.keepAliveInterval = milliseconds(1000);
    sim_ = std::make_unique<relaysim::RelaySim>(options);
    std::string error;
    if (!sim_->Start(&error)) return Fail("relay simulator: " + error);
    std::vector<std::string> relays;
    for (const auto& address : sim_->relayAddresses()) relays.push_back(address + ":" + std::to_string(sim_->port()));
    std::printf("relay simulator on %s, port %u, box %s\n", sim_->relayList().c_str(), sim_->port(),
                sim_->boxSerial().c_str());

    // Set before initializeModule, which starts the box engine.
    CDevudiRCCom::setDefaultEngineProvider(boxEngineProvider());
    if (!RemoteControllerModel::initializeModule()) return Fail("the model did not start its box engine");
    // The engine logs every datagram at Info; the demo shows its own lines unless asked.
    if (!verbose_) duv::LogMessage::SetMinLogSeverity(duv::LS_WARNING);
    model_ = RemoteControllerModel::defaultRCModel();
    model_->registerDelegate(delegate_);
    // The result is held rather than returned, so that a failed step still goes through the
    // teardown below: delegate off, model released, module shut down, simulator stopped.
    const int result = Steps(relays);
    model_->unRegisterDelegate(delegate_);
    model_.reset();
    RemoteControllerModel::unInitializeModule();

    const relaysim::Counters c = sim_->counters();
    std::printf("\nthe box saw %llu datagrams, %llu commands, %llu header and %llu body violations\n",
                static_cast<unsigned long long>(c.datagramsReceived), static_cast<unsigned long long>(c.commandsReceived),
                static_cast<unsigned long long>(c.headerViolations), static_cast<unsigned long long>(c.bodyViolations));
    sim_->Stop();
    // Violations turn a run that otherwise passed into a failure. When a step has already failed,
    // its own message stands and its result is returned.
    if (result == 0 && (c.headerViolations != 0 || c.bodyViolations != 0)) return Fail("protocol violations");
    if (result == 0) std::printf("demo finished\n");
    return result;
  }

 private:
  // Returns 0, or 1 at the first step that is refused or not confirmed in time. Each step builds
  // on the state the one before it left, so their order matters.
  int Steps(const std::vector<std::string>& relays) {
    Step("start the model with the relay list");
    if (!model_->startModel(relays)) return Fail("startModel refused");

    Step("bind to box " + sim_->boxSerial());
    if (!model_->bindToBox(sim_->boxSerial())) return Fail("bindToBox refused");
    if (!WaitHeard("connect status 4")) return Fail("the box did not accept the phone");

    Step("enter the box's conference");
    auto login = std::make_shared<CUserLoginJSON>();
    login->setNormalLoginInfoWithPWWithCode("demo@tvbox.cn", "demo1234", "886600");
    if (!model_->enterConference(login) || !WaitHeard("conference data ready")) return Fail("no conference");
    // The box follows its answer with the attendee list, the layout and the volume.
    if (!WaitUntil([&] {
          // The table may still be null or empty when the conference is reported ready, and the
          // next steps read it. The expected volume comes from the simulator's script, so changing
          // the script needs no change here.
          const auto users = model_->getConferenceUserInfos();
          return users && !users->empty() && Heard("loudspeaker volume " + std::to_string(sim_->script().volume));
        })) {
      return Fail("the box sent no conference state");
    }
    Received();

    Step("list the attendees");
    const auto users = model_->getConferenceUserInfos();
    // A null table is replaced by an empty one, so the loop prints nothing and the check after it
    // reports the failure.
    for (const auto& [id, user] : users ? *users : ConfUserInfoTable{}) {
      std::printf("    %lld  %-16s %s%s, audio %s\n", static_cast<long long>(id), user->UserName().value_or("").c_str(),
                  user->isPhoneClient() ? "phone" : user->isBoxClient() ? "box" : "computer",
                  user->isMaster() ? ", host" : "", user->isAudioMute() ? "muted" : "open");
    }
    if (!users || users->empty()) return Fail("no attendees");

    // Target falls back on the first entry, so it relies on the check above that the table is not
    // empty.
    const std::int64_t target = Target(*users);
    Step("mute attendee " + std::to_string(target));
    // Only a fresh update counts, since this attendee may have been reported before the command
    // was sent. The starting point is taken after muteAudio returns, which works because
    // notifications arrive on the main loop that the wait then runs.
    if (!model_->muteAudio(target) || !WaitHeard("attendee " + std::to_string(target) + " updated", true)) {
      return Fail("mute not confirmed");
    }
    Received();

    Step("set the loudspeaker volume to 7");
    if (!model_->setLoudspeakerVolume(7) || !WaitHeard("loudspeaker volume 7")) return Fail("volume not confirmed");
    Received();

    Step("turn the camera left, then stop");
    auto& camera = CCameraCtrlCmdWrapper::sharedInstance();
    // Counted before sending, so that commands arriving quickly are not missed: with 5 received so
    // far, the wait below ends at 7.
    const std::size_t before = sim_->commands().size();
    if (!model_->controlPTZ(camera.getCmd_TurnStr("turn_left").value_or("")) ||
        !model_->controlPTZ(camera.getCmd_Stop())) {
      return Fail("camera commands refused");
    }
    // This step has no notification to wait for, so the simulator's own count shows that both
    // commands arrived.
    if (!sim_->waitUntil([&](const relaysim::Counters& n) { return n.commandsReceived >= before + 2; },
                         kStuck)) {
      return Fail("the box did not get the camera commands");
    }
    Received();

    Step("show attendee " + std::to_string(target) + " amplified on the television");
    auto layout = std::make_shared<CBoxPreviewInfo>();
    layout->setLayout(CBoxPreviewInfo::kLayoutAmplify);
    layout->addPreviewInfo(std::make_shared<CConfUserPreviewInfo>(target, CConfUserPreviewInfo::CNFPT_VIDEO));
    // The expected text is what the delegate builds from the result and Preview: for attendee 12,
    // "layout result 0: amplify 12".
    if (!model_->adjustBoxPreviewInfo(layout) || !WaitHeard("layout result 0: amplify " + std::to_string(target))) {
      return Fail("layout not confirmed");
    }
    Received();

    Step("leave the conference and unbind");
    // A snapshot to subtract later, so that the figures printed cover this step alone.
    const relaysim::Counters c0 = sim_->counters();
    model_->unBindFromBox(true);
    // Running out of time here does not fail the step; the counts are printed as they stand, and
    // the wait for the command below decides.
    sim_->waitUntil([&](const relaysim::Counters& n) { return n.leavesReceived >= c0.leavesReceived + 3; },
                    kStuck);
    Received();
    const relaysim::Counters c1 = sim_->counters();
    std::printf("    box received %llu disconnects and %llu leaves\n",
                static_cast<unsigned long long>(c1.disconnectsReceived - c0.disconnectsReceived),
                static_cast<unsigned long long>(c1.leavesReceived - c0.leavesReceived));
    if (!sim_->waitForCommand(4, kStuck)) return Fail("the leave command did not reach the box");
    return 0;
  }

  // Someone other than this box whose microphone is open, when there is one.
  std::int64_t Target(const ConfUserInfoTable& users) const {
    // With a box 10, this phone 11 and an unmuted computer 12, the result is 12. If nobody
    // qualifies, the first entry is returned, even if it is the box, the phone itself or someone
    // muted; the table must not be empty.
    for (const auto& [id, user] : users) {
      if (!user->isBoxClient() && !user->isAudioMute() && id != model_->getSelfUserID()) return id;
    }
    return users.begin()->first;
  }

  void Step(const std::string& what) {
    std::printf("\n> %s\n", what.c_str());
    std::fflush(stdout);
  }

  // Prints the commands the box received since the last call.
  void Received() {
    // Works on one snapshot, so commands arriving while it prints wait for the next call. With
    // shown_ at 3 and 5 commands in the list, entries 3 and 4 are printed and shown_ becomes 5.
    const auto commands = sim_->commands();
    for (; shown_ < commands.size(); ++shown_) {
      const auto& c = commands[shown_];
      // Masking is done on a copy, leaving the command in the snapshot as received.
      nlohmann::json shown = c.json;
      // Passwords and passcodes never reach the screen.
      if (shown.is_object() && shown.contains("CommandData") && shown["CommandData"].is_object()) {
        // Only these two keys directly inside CommandData are masked; a new secret field has to be
        // added here.
        for (const char* key : {"Pwd", "ConfCode"}) {
          if (shown["CommandData"].contains(key)) shown["CommandData"][key] = "***";
        }
      }
      // Text that is not JSON cannot be masked by key, so only its size is shown.
      const std::string text = shown.is_null() ? "(not JSON, " + std::to_string(c.text.size()) + " bytes)" : shown.dump();
      std::printf("    box received: %s\n", text.c_str());
    }
    std::fflush(stdout);
  }

  // True when a line at index `from` or later starts with `line`; searching from the end of the
  // list finds nothing until more is heard.
  bool Heard(const std::string& line, std::size_t from = 0) const {
    for (std::size_t i = from; i < delegate_->heard.size(); ++i) {
      if (delegate_->heard[i].rfind(line, 0) == 0) return true;
    }
    return false;
  }

  // Keeps the main loop running while it waits. The delegate is called on that loop, so merely
  // sleeping here would hold back the very notifications awaited.
  bool WaitUntil(const std::function<bool()>& pred) {
    return platform::MainLoop::shared().runUntil(pred, kStuck);
  }

  // Waits for a notification line starting with `line`; `fresh`: only one heard from now on counts.
  bool WaitHeard(const std::string& line, bool fresh = false) {
    // With 12 lines heard, a fresh wait starts at index 12 and ignores entries 0 to 11. Otherwise
    // a line that arrived before the call satisfies it at once.
    const std::size_t from = fresh ? delegate_->heard.size() : 0;
    return WaitUntil([&] { return Heard(line, from); });
  }

  // Returns the exit status, so that a caller can report and leave in one statement.
  int Fail(const std::string& why) {
    std::fprintf(stderr, "demo failed: %s\n", why.c_str());
    return 1;
  }

  bool verbose_;
  std::unique_ptr<relaysim::RelaySim> sim_;
  // Released in Run before the module is shut down.
  std::shared_ptr<PRCModelImpl> model_;
  std::shared_ptr<PrintingDelegate> delegate_ = std::make_shared<PrintingDelegate>();
  // Index of the first command Received has not printed yet.
  std::size_t shown_ = 0;
};

}  // namespace

// Exits with 0 when the demo passed, 1 when it failed and 2 for an unknown argument, which is
// refused before anything starts.
int main(int argc, char** argv) {
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else {
      std::fprintf(stderr, "usage: %s [-v]   (-v: the engine's own log lines too)\n", argv[0]);
      return 2;
    }
  }
  return Demo(verbose).Run();
}
