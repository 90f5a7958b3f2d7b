// tvbox-app: the application as the main job. One process starts the back ends on loopback
// (the relay server with its simulated box, the conferencing service), points the
// application at them and runs it with the console on standard input and output.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/box/pairing/TBHelpWebViewController.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCServiceSettings.h"
#include "app/invite/TCContactInviteViewController.h"
#include "app/main/TVBoxApp.h"
#include "app/rcmodel/RCLogMask.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/settings_store.h"
#include "platform/media/png_codec.h"
#include "platform/media/qr_code.h"
#include "platform/runloop/data_folder.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/navigation_controller.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/folder_lock.h"
#include "tools/conf-server/mail_drop.h"
#include "tools/conf-server/rest_routes.h"
#include "tools/peer-json/peer_json.h"
#include "tools/relay-sim/relay_sim.h"
#include "tools/relay-sim/sim_commands.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: tvbox-app [options]\n"
    "  --home DIR      data folder (default: $DUV_HOME, else run-home in the build folder);\n"
    "                  one run at a time: a folder in use is refused\n"
    "  --fresh         empty the data folder first\n"
    "  --script FILE   run the console commands of FILE, then exit (1 at the first failure)\n"
    "  -v              show the application's log lines here instead of in <data folder>/stderr.log\n"
    "  -h, --help      this text\n";

constexpr int kEnterConferenceCommand = 2;
constexpr int64_t kHostRole = 4;
// How long "server received" waits for a request still on its way: it returns as soon as the
// request came, and a command file must not fail because a busy machine (the test suite under a
// sanitizer) held the application for seconds. Only a request that never comes waits this long.
constexpr std::chrono::milliseconds kReceivedWait{60'000};
// The longest reply "server delay" holds back; "server answered" waits that much longer.
constexpr std::chrono::milliseconds kLongestDelay{30000};
constexpr std::chrono::milliseconds kNoDelay{0};
// How many of the service's ports a data folder remembers, the current one among them.
constexpr std::size_t kPortsKept = 8;

struct Options {
  std::optional<std::string> home;
  bool fresh = false;
  std::optional<std::string> script;
  bool verbose = false;
  std::vector<std::string> passOn;  // given to the application as its arguments
};

std::string defaultHome() {
  if (const char* env = std::getenv("DUV_HOME"); env && *env) return env;
  return std::string(DUV_BUILD_DIR) + "/run-home";
}

bool emptyFolder(const fs::path& folder, std::string& error) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    fs::remove_all(entry.path(), ec);
    if (ec) break;
  }
  if (ec) error = ec.message();
  return !ec;
}

// A command text the box received, as the console may show it: secrets masked.
std::string maskedCommand(const std::string& text) {
  auto envelope = peerjson::parseOrDiscarded(text);
  if (!envelope.is_object()) return "(not a command envelope)";
  // The envelope may carry its data as a JSON text of its own.
  if (auto it = envelope.find("CommandData"); it != envelope.end() && it->is_string()) {
    auto inner = peerjson::parseOrDiscarded(it->get<std::string>());
    if (inner.is_object()) *it = std::move(inner);
  }
  return rcjson::maskedText(envelope);
}

// The passcode an enter-conference command carries, or none.
std::optional<std::string> enterPasscode(const relaysim::ReceivedCommand& command) {
  if (!command.json.is_object()) return std::nullopt;
  auto data = command.json.value("CommandData", nlohmann::json());
  if (data.is_string()) data = peerjson::parseOrDiscarded(data.get<std::string>());
  if (!data.is_object()) return std::nullopt;
  const auto code = data.find("ConfCode");
  if (code == data.end() || !code->is_string()) return std::string();
  return code->get<std::string>();
}

class Launcher {
 public:
  explicit Launcher(Options options) : options_(std::move(options)) {}

  int run(int argc0, char* argv0) {
    const fs::path home = fs::absolute(options_.home ? *options_.home : defaultHome());
    std::error_code ec;
    fs::create_directories(home, ec);
    if (ec) return fail("cannot make the data folder " + home.string() + ": " + ec.message());
    // One run owns a data folder, from before --fresh empties it to the end: two would each
    // write their own state over the other's.
    auto held = confserver::FolderLock::take(home.string());
    if (held.inUse) {
      return fail("the data folder " + home.string() + " is in use by another tvbox-app; --home names another folder");
    }
    if (!held.lock) return fail(held.error);
    homeLock_ = std::move(held.lock);
    std::string error;
    if (options_.fresh && !emptyFolder(home, error)) return fail("cannot empty " + home.string() + ": " + error);
    home_ = home;
    platform::setDataFolder(home.string());
    ::setenv("DUV_HOME", home.c_str(), 1);

    std::unique_ptr<std::ifstream> script;
    if (options_.script) {
      script = std::make_unique<std::ifstream>(*options_.script);
      if (!*script) return fail("cannot read " + *options_.script);
    }

    if (!startBackEnds(error)) return fail(error);
    pointApplicationAtBackEnds();
    if (!writeQrFiles(error)) return fail(error);
    if (!writePhoto(error)) return fail(error);
    printBanner();
    if (!options_.verbose && !redirectLog(error)) return fail(error);

    std::vector<std::string> args{argv0 ? argv0 : "tvbox-app"};
    args.insert(args.end(), options_.passOn.begin(), options_.passOn.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    (void)argc0;

    TVBoxAppOptions app;
    if (script) {
      app.in = script.get();
      app.mode = platform::Console::Mode::CommandFile;
    }
    app.addCommands = [this](platform::Console& console) { addCommands(console); };
    const int status = tvboxAppMain(static_cast<int>(args.size()), argv.data(), app);

    writeRecords();
    relay_->Stop();
    conf_.reset();
    std::cout.flush();
    return status;
  }

 private:
  int fail(const std::string& message) {
    std::cerr << "tvbox-app: " << message << "\n";
    return 1;
  }

  bool startBackEnds(std::string& error) {
    std::error_code ec;
    relaysim::Options relay;
    relay.relayAddresses = {"127.0.0.1", "127.0.0.2"};
    relay.boxSerial = "SIMBOX0001";
    // The demo box enters its conference without audio and waits for the user to choose how
    // it joins.
    if (auto* box = relay.script.find(relay.script.selfUserId)) box->audioStatus = 0;
    relay_ = std::make_unique<relaysim::RelaySim>(relay);
    if (!relay_->Start(&error)) {
      error = "relay simulator: " + error;
      return false;
    }
    // The service listens where it did last time for this data folder, so the addresses the
    // application stored (its avatar's) and the links of its mails still lead to it. When that
    // port is taken it listens on another, and the ports it had before are kept after the new
    // one: the console follows links to them to the service, and the person hears of it.
    const std::vector<int> before = servicePorts();
    conf_ = std::make_unique<confserver::ConfServer>(before.empty() ? 0 : before.front());
    servicePorts_ = {conf_->port()};
    for (const int port : before) {
      if (servicePorts_.size() == kPortsKept) break;
      if (std::find(servicePorts_.begin(), servicePorts_.end(), port) == servicePorts_.end()) {
        servicePorts_.push_back(port);
      }
    }
    if (!before.empty() && before.front() != conf_->port()) movedFrom_ = before.front();
    std::string ports;
    for (const int port : servicePorts_) ports += std::to_string(port) + "\n";
    if (!platform::writeFileAtomically(servicePortFile().string(), ports, 0644)) {
      error = "cannot write " + servicePortFile().string();
      return false;
    }
    // An address the sign-in screen's e-mail check accepts (top-level domain of 2-6 letters).
    account_.loginId = "demo@tvbox.cn";
    account_.iconUrl = conf_->baseUrl() + "/static/avatar/" + std::to_string(account_.userId) + ".png";
    // The service knows the box's conference, whose details the box screens show.
    const auto& box = relay.script;
    std::string host = box.nickName;
    for (const auto& a : box.attendees) {
      if (a.role & kHostRole) host = a.name;
    }
    account_.otherConferences = {{box.conferenceId, "会议室演示会议", host}};
    account_.storeFolder = (home_ / "conf-server").string();
    fs::create_directories(account_.storeFolder, ec);
    if (ec) {
      error = "cannot make " + account_.storeFolder + ": " + ec.message();
      return false;
    }
    account_.mailFolder = mailFolder().string();
    // A store the service cannot read is kept aside, not lost; the person hears of it here,
    // before the log goes to its file.
    const auto started = confserver::installRestDefaults(*conf_, account_);
    if (!started.serving) {
      error = started.problem;
      // The phone's data lies in the same data folder: --fresh empties both at once.
      if (started.countersLost) {
        error += ".\nTo start afresh, run tvbox-app --fresh" +
                 (options_.home ? " --home " + home_.string() : std::string()) + ": it empties " + home_.string() +
                 ", the phone's data (its sign-in) with the service's files. Removing the service's files alone "
                 "would leave the phone signed in as a user whose id the service hands out again, to whoever "
                 "registers next.";
      }
      return false;
    }
    if (!started.problem.empty()) std::cerr << "tvbox-app: " << started.problem << "\n";
    return true;
  }

  // The service's port for this data folder on its first line, the ports it had before on
  // the lines after it, the latest first.
  fs::path servicePortFile() const { return home_ / "conf-server.port"; }
  // Where the service delivers its mails, for the person to read.
  fs::path mailFolder() const { return home_ / "mail"; }

  std::vector<int> servicePorts() const {
    std::ifstream in(servicePortFile());
    std::vector<int> ports;
    int port = 0;
    while (ports.size() < kPortsKept && in >> port) {
      if (port > 0 && port < 65536) ports.push_back(port);
    }
    return ports;
  }

  // Where `link` leads on the service as it listens now (the path and query to ask it for),
  // when it names the service on any port it had for this data folder; none for a link
  // elsewhere.
  std::optional<std::string> onTheService(const std::string& link) const {
    static const std::string kHost = "http://127.0.0.1:";
    if (!link.starts_with(kHost)) return std::nullopt;
    const std::size_t slash = link.find('/', kHost.size());
    const std::string port = link.substr(kHost.size(), slash == std::string::npos ? slash : slash - kHost.size());
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    if (std::find(servicePorts_.begin(), servicePorts_.end(), std::stoi(port)) == servicePorts_.end()) {
      return std::nullopt;
    }
    return slash == std::string::npos ? std::string("/") : link.substr(slash);
  }

  std::string restBase() const { return conf_->baseUrl() + "/rest"; }

  std::vector<std::string> relayServers() const {
    std::vector<std::string> list;
    for (const auto& address : relay_->relayAddresses()) list.push_back(address + ":" + std::to_string(relay_->port()));
    return list;
  }

  void pointApplicationAtBackEnds() {
    std::string relays;
    for (const auto& r : relayServers()) relays += (relays.empty() ? "" : ";") + r;
    ::setenv(TBRemoteCltService::kRelayServersEnv, relays.c_str(), 1);
    ::setenv(TCHttpUtil::kBaseUrlEnvironment, restBase().c_str(), 1);
    ::setenv("TVBOX_LOG_UPLOAD_BASE_URL", conf_->baseUrl().c_str(), 1);
    ::setenv(TBHelpWebViewController::kHelpSiteEnv, (conf_->baseUrl() + "/help").c_str(), 1);
    ::setenv("DUV_REACHABILITY", "wifi", 1);
    // Settings win over the environment: ones left in the data folder would lead elsewhere.
    auto& store = platform::SettingsStore::standard();
    for (const char* key : {TCHttpUtil::kBaseUrlSetting, TCHttpUtil::kServerUrlsSetting,
                            TBRemoteCltService::kRelayServersKey, "logUploadBaseURL",
                            TBHelpWebViewController::kHelpSiteKey}) {
      store.remove(key);
    }
    // The addresses the application kept from the service's replies (the avatar's, the push
    // channel's) name the port it had then; they follow it to the one it has now.
    for (const char* key : {"icon_url", "sub_url"}) {
      const auto kept = store.string(key);
      if (!kept) continue;
      const auto target = onTheService(*kept);
      if (target && conf_->baseUrl() + *target != *kept) store.set(key, platform::PlistValue(conf_->baseUrl() + *target));
    }
  }

  bool writeQrFiles(std::string& error) {
    const std::string text = relay_->qrText();
    auto picture = platform::QRCodeWriter::encode(text, platform::QRCodeWriter::Level::L, 4, 250, &error);
    if (!picture) {
      error = "QR code: " + error;
      return false;
    }
    qrPng_ = (home_ / "box-qr.png").string();
    if (!platform::png::writeFile(*picture, qrPng_, &error)) {
      error = "cannot write " + qrPng_ + ": " + error;
      return false;
    }
    qrTxt_ = (home_ / "box-qr.txt").string();
    std::ofstream(qrTxt_) << text << "\n";
    return true;
  }

  // A picture in the "album", for the avatar picker (console: pick <file>).
  bool writePhoto(std::string& error) {
    photoPng_ = (home_ / "photo.png").string();
    std::ofstream out(photoPng_, std::ios::binary);
    out << confserver::demoAvatarPng("photo", 256);
    if (!out) error = "cannot write " + photoPng_;
    return static_cast<bool>(out);
  }

  void printBanner() {
    std::string relays;
    for (const auto& r : relayServers()) relays += (relays.empty() ? "" : ", ") + r;
    std::cout << "tvbox-app: the remote control against back ends on this machine\n"
              << "  demo account   " << account_.loginId << " or " << account_.mobile << " / " << account_.password
              << "\n"
              << "  codes          SMS " << account_.smsCode
              << "; a new e-mail address is confirmed by the link in the service's mail\n"
              << "  mail           " << mailFolder().string() << " (inbox lists the mails, inbox open <n> follows\n"
              << "                 a mail's link; the e-mail code screen takes any code)\n"
              << "  enterprise     \"企\" on the sign-in screen: any site name (the screen adds "
              << TCServiceSettings::enterpriseDomainSuffix() << "),\n"
              << "                 any domain account and the demo account's password sign the demo account in\n"
              << "  relay servers  " << relays << " (simulated box " << relay_->boxSerial() << ")\n"
              << "  conferencing   " << restBase() << "\n";
    if (movedFrom_) {
      const std::string from = std::to_string(*movedFrom_), to = std::to_string(conf_->port());
      std::cout << "  port changed   the service's port changed from " << from << " to " << to << ", as " << from
                << " was in use:\n"
                << "                 links in mails sent before name " << from << "; inbox open follows them to "
                << to << "\n"
                << "                 (outside the console, put " << to << " in their place), and the picture\n"
                << "                 address the application kept now names " << to << "\n";
    }
    std::cout << "  box QR code    " << qrPng_ << " (text in " << qrTxt_ << ")\n"
              << "  a photo        " << photoPng_ << " (for the avatar picker: pick " << photoPng_ << ")\n"
              << "  data folder    " << home_.string() << "\n"
              << "Walk-through: type the account and password, tap \"登录\", tap \"立即入会\",\n"
              << "  scan " << qrPng_ << ", then drive the box screens.\n"
              << "Commands: help lists them all, one line each (tap, type, back, scan, pick, box,\n"
              << "  server, open, inbox, ...).\n";
    std::cout.flush();
  }

  // The application echoes its log lines to the standard error stream; they go to a file so
  // the screen stays readable.
  bool redirectLog(std::string& error) {
    const std::string path = (home_ / "stderr.log").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
      error = "cannot write " + path;
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    return true;
  }

  void addCommands(platform::Console& console) {
    console.addCommand("box <command>", "drive the simulated box (box help lists its commands)",
                       [this](platform::Console& c, const std::string& args) { return box(c, args); });
    console.addCommand("open [<screen>]",
                       "list the application's screens, or open one by name (a contact picker opened so says "
                       "that nothing waits for its choice)",
                       [](platform::Console& c, const std::string& args) { return openScreen(c, args); });
    console.addCommand("inbox [<n> | open <n>]",
                       "the mails the service sent (to " + mailFolder().string() +
                           "), oldest first; or mail n; or follow the link mail n was sent for, as a browser would (to "
                           "the service only, also when it names a port the service had before)",
                       [this](platform::Console& c, const std::string& args) { return inbox(c, args); });
    console.addCommand("now [<HH:mm>]",
                       "the time the application and the service read as now; or make it stand still at that time "
                       "of today, so that what a command file books or changes is taken at any hour",
                       [](platform::Console& c, const std::string& args) { return now(c, args); });
    console.addCommand("server [received|answered|hold <path> [<text>] | delay <path> <ms> [<text>] | release]",
                       "the requests the service received; or fail unless one to the path, holding the text, came "
                       "(every such one was answered); or hold the reply to the next such request <ms> milliseconds; "
                       "or hold the replies to every such request until release lets them go",
                       [this](platform::Console& c, const std::string& args) { return server(c, args); });
  }

  // `box <command>` hands the line to the simulated box; alone it prints the box's help.
  // A command that waits (received) waits off the main loop, which goes on turning: what
  // it waits for may need a turn of the loop to be sent at all.
  bool box(platform::Console& c, const std::string& args) {
    std::istringstream words(args);
    std::string first;
    words >> first;
    const std::string line = first.empty() ? std::string("help") : args;
    if (first.empty() || first == "help" || first == "received" || first == "commands" || first == "stats") {
      c.onlyLooked();
    }
    std::ostringstream out;
    relaysim::CommandOutcome outcome;
    whileTheLoopTurns([&] { outcome = relaysim::runCommand(*relay_, line, out, maskedCommand); });
    c.out() << out.str();
    if (outcome.quit) {
      c.out() << "the simulated box cannot quit; quit ends the application\n";
      return false;
    }
    return outcome.ok;
  }

  // Runs `job` on a thread of its own while the main loop turns, as `await` lets it turn:
  // a wait that held the loop would keep back what the application sends on its next turn,
  // and past the stall watchdog's time-out it would be reported as a main-thread stall.
  static void whileTheLoopTurns(const std::function<void()>& job) {
    auto& loop = platform::MainLoop::shared();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      job();
      done = true;
      loop.post([] {});  // wakes the loop to see it
    });
    // The jobs wait a minute and a half at most ("server answered"); the bound only keeps a
    // stuck one from hiding.
    loop.runUntil([&] { return done.load(); }, std::chrono::minutes(2));
    worker.join();
  }

  // `server` lists the requests the service received; `server received <path> [<text>]`
  // fails unless a request to a path starting so, whose body or query holds the text, came
  // (waiting for one on its way, the main loop turning meanwhile); `server answered` likewise
  // waits until the reply to every such request received so far has left. `server delay
  // <path> <ms> [<text>]` holds the reply to the next such request, so that a later request's
  // reply overtakes it; `server hold <path> [<text>]` holds the replies to every such request
  // until `server release`, however long what comes meanwhile takes.
  bool server(platform::Console& c, const std::string& args) {
    c.onlyLooked();
    if (args.empty()) {
      const auto all = conf_->requests();
      if (all.empty()) c.out() << "(no request yet)\n";
      for (const auto& r : all) c.out() << r.method << " " << r.path << "\n";
      return true;
    }
    std::istringstream in(args);
    std::string word, path, text;
    in >> word >> path;
    if (word == "delay") return delayReply(c, path, in);
    std::getline(in >> std::ws, text);
    if (word == "release" && path.empty()) {
      conf_->releaseHeldReplies();
      c.out() << "the held replies go\n";
      return true;
    }
    if ((word != "received" && word != "answered" && word != "hold") || path.empty()) {
      c.out() << "! server [received|answered|hold <path> [<text>] | delay <path> <ms> [<text>] | release]\n";
      return false;
    }
    if (word == "hold") {
      conf_->holdReplies(path, text);
      c.out() << "the replies to " << path << (text.empty() ? std::string() : " with " + text)
              << " wait for server release\n";
      return true;
    }
    const bool answered = word == "answered";
    std::optional<confserver::RecordedRequest> found;
    whileTheLoopTurns([&] {
      const auto deadline = std::chrono::steady_clock::now() + kReceivedWait + (answered ? kLongestDelay : kNoDelay);
      for (;;) {
        std::optional<confserver::RecordedRequest> first;
        bool unanswered = false;
        for (const auto& r : conf_->requests()) {
          if (!r.matches(path, text)) continue;
          if (!first) first = r;
          unanswered = unanswered || !r.answered();
        }
        if (first && !(answered && unanswered)) {
          found = first;
          return;
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        conf_->waitForRequests(conf_->requestCount() + 1, std::chrono::milliseconds(50));
      }
    });
    if (found) {
      c.out() << found->method << " " << found->path << "\n";
      return true;
    }
    c.out() << "! no request to " << path << (text.empty() ? std::string() : " with " + text)
            << (answered ? " was answered\n" : " came\n");
    return false;
  }

  // `inbox` lists the mails the service delivered; `inbox <n>` shows mail n whole; `inbox
  // open <n>` follows the link the mail was sent for (one to the service only, on the port it
  // has now), as a person's browser would, and shows the page, failing unless the service
  // took it.
  bool inbox(platform::Console& c, const std::string& args) {
    std::istringstream in(args);
    std::string word;
    in >> word;
    const bool open = word == "open";
    if (open) in >> word;
    std::string rest;
    in >> rest;
    const auto files = confserver::mailFiles(mailFolder().string());
    if (word.empty()) {
      c.onlyLooked();
      if (files.empty()) c.out() << "(no mail yet in " << mailFolder().string() << ")\n";
      int n = 0;
      for (const auto& file : files) {
        const auto mail = confserver::readMail(file);
        c.out() << "  " << ++n << "  " << (mail ? mail->date + "  to " + mail->to + "  " + mail->subject : file)
                << "\n";
      }
      return true;
    }
    const long n = word.find_first_not_of("0123456789") == std::string::npos && word.size() < 6 ? std::stol(word) : 0;
    if (n < 1 || !rest.empty()) {
      c.out() << "! inbox [<n> | open <n>]\n";
      return false;
    }
    if (static_cast<std::size_t>(n) > files.size()) {
      c.out() << "! there is no mail " << n << " (" << files.size() << " in " << mailFolder().string() << ")\n";
      return false;
    }
    const auto mail = confserver::readMail(files[static_cast<std::size_t>(n - 1)]);
    if (!mail) {
      c.out() << "! " << files[static_cast<std::size_t>(n - 1)] << " is no mail\n";
      return false;
    }
    if (!open) {
      c.onlyLooked();
      c.out() << "From: " << mail->from << "\nTo: " << mail->to << "\nSubject: " << mail->subject
              << "\nDate: " << mail->date << "\n\n" << mail->text;
      return true;
    }
    // The link the service sent the mail to have opened, never one the text quotes.
    const std::string& link = mail->link;
    const auto target = onTheService(link);
    if (!target) {
      c.out() << "! mail " << n << " has no link to the service (" << (link.empty() ? "none" : link) << ")\n";
      return false;
    }
    if (conf_->baseUrl() + *target != link) {
      c.out() << "(the link names a port the service had before; it listens on " << conf_->port() << " now)\n";
    }
    c.out() << "GET " << conf_->baseUrl() + *target << "\n";
    std::optional<std::pair<int, std::string>> answer;
    whileTheLoopTurns([&] {
      httplib::Client client(conf_->baseUrl());
      client.set_read_timeout(kReceivedWait);
      if (auto res = client.Get(*target)) answer.emplace(res->status, res->body);
    });
    if (!answer) {
      c.out() << "! the service did not answer\n";
      return false;
    }
    c.out() << answer->first << " " << answer->second;
    return answer->first / 100 == 2;
  }

  bool delayReply(platform::Console& c, const std::string& path, std::istringstream& in) {
    long long ms = 0;
    std::string text;
    if (path.empty() || !(in >> ms) || ms <= 0 || ms > kLongestDelay.count()) {
      c.out() << "! server delay <path> <ms> [<text>], 1 to " << kLongestDelay.count() << " ms\n";
      return false;
    }
    std::getline(in >> std::ws, text);
    conf_->delayReplies(path, text, std::chrono::milliseconds(ms));
    c.out() << "the next reply to " << path << (text.empty() ? std::string() : " with " + text) << " waits " << ms
            << " ms\n";
    return true;
  }

  // `now` shows the time the application reads as now, which the service beside it reads too;
  // `now <HH:mm>` makes it stand at that time of today (in the application's zone) from then on.
  static bool now(platform::Console& c, const std::string& args) {
    constexpr const char* kShown = "yyyy-MM-dd HH:mm:ss";
    if (args.empty()) {
      c.onlyLooked();
      c.out() << platform::formatDate(platform::currentDate(), kShown) << "\n";
      return true;
    }
    const auto colon = args.find(':');
    const auto digits = [](const std::string& text) {
      return !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string hour = args.substr(0, colon), minute = colon == std::string::npos ? "" : args.substr(colon + 1);
    const platform::Calendar calendar;
    auto fields = calendar.components(platform::currentDate());
    std::optional<platform::Date> at;
    if (digits(hour) && minute.size() == 2 && digits(minute)) {
      fields.hour = std::stoi(hour);
      fields.minute = std::stoi(minute);
      fields.second = 0;
      if (fields.hour < 24 && fields.minute < 60) at = calendar.exactDate(fields);
    }
    if (!at) {
      c.out() << "! now [<HH:mm>], a time of today such as 08:00\n";
      return false;
    }
    c.onlyLooked();
    platform::setCurrentDate(*at);
    c.out() << "now stands at " << platform::formatDate(*at, kShown) << "\n";
    return true;
  }

  // `open` lists the screens of the application's registry; `open <class name>` pushes a new
  // one onto the navigation stack a person sees (or presents it in a stack of its own), so
  // that screens nothing leads to can be walked too.
  static bool openScreen(platform::Console& c, const std::string& name) {
    if (name.empty()) {
      c.onlyLooked();
      for (const auto& screen : TCScreenRegistry::registeredScreens()) c.out() << "  " << screen << "\n";
      return true;
    }
    if (!TCScreenRegistry::isRegistered(name)) {
      c.out() << "! no screen is called " << name << " (open lists them)\n";
      return false;
    }
    auto screen = TCScreenRegistry::makeScreen(name);
    // Opened by name, the contact picker has no opener to hand the chosen people back to.
    if (auto picker = std::dynamic_pointer_cast<TCContactInviteViewController>(screen)) {
      picker->setContactInviteBlock([print = c.printer(), name](const PersonCardList& chosen) {
        std::string people;
        for (const auto& card : chosen) {
          if (!card) continue;
          people += (people.empty() ? "" : ", ") + card->compositeName().value_or(card->prePhone().value_or("?"));
        }
        print("  (no screen waits for the chosen people (" + people + "): " + name +
              " was opened by open, with nothing to hand them to)");
      });
    }
    auto& driver = c.driver();
    if (auto* nav = driver.navigationController()) {
      nav->pushViewController(screen, true);
    } else if (auto* top = driver.topController()) {
      top->presentViewController(std::make_shared<platform::NavigationController>(screen), true);
    } else {
      c.out() << "! no screen to open it from\n";
      return false;
    }
    driver.wait(0);
    return true;
  }

  // What the back ends saw and what the application used, for whoever checks the run.
  void writeRecords() {
    nlohmann::json records;
    records["restBase"] = restBase();
    records["relayServers"] = relayServers();
    records["restBaseUsed"] = TCHttpUtil::sharedHttpUtil().mainHost;
    // The time the run ended at, by the application's clock (where `now` left it).
    records["now"] = platform::formatDate(platform::currentDate(), "yyyy-MM-dd HH:mm:ss");
    records["relayServersUsed"] = TBRemoteCltService::sharedInstance()->relayServers();
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& r : conf_->requests()) paths.push_back(r.method + " " + r.path);
    records["requests"] = paths;
    // The same requests with their JSON bodies, passwords masked, for the flows' checks.
    nlohmann::json received = nlohmann::json::array();
    for (const auto& r : conf_->requests()) {
      nlohmann::json entry{{"method", r.method}, {"path", r.path}, {"answerOrder", r.answerOrder}};
      // A body nested past the bound is read no further (the service refused it): its size
      // and why stand in its place.
      if (const auto body = peerjson::parse(r.body); body.ok()) {
        entry["body"] = peerjson::parseOrDiscarded(rcjson::maskedText(body.value));
      } else if (body.outcome == peerjson::Parsed::Outcome::TooDeep) {
        entry["unreadBody"] = std::to_string(r.body.size()) + " bytes of " + peerjson::refusal(body.outcome);
      }
      if (!r.params.empty()) {
        nlohmann::json params = nlohmann::json::object();
        // A mailed link's token is the mail's secret, whether or not it was used.
        for (const auto& [key, value] : r.params) params[key] = key == "token" ? "******" : value;
        entry["params"] = peerjson::parseOrDiscarded(rcjson::maskedText(params));
      }
      received.push_back(std::move(entry));
    }
    records["received"] = std::move(received);
    const auto counters = relay_->counters();
    records["relay"] = {{"finds", counters.findsReceived},
                        {"connects", counters.connectsReceived},
                        {"commands", counters.commandsReceived},
                        {"headerViolations", counters.headerViolations},
                        {"bodyViolations", counters.bodyViolations}};
    int enters = 0, withHostPasscode = 0;
    for (const auto& c : relay_->commands()) {
      if (c.commandId != kEnterConferenceCommand) continue;
      ++enters;
      if (enterPasscode(c) == account_.pcode1) ++withHostPasscode;
    }
    // The box's commands as it received them, passcodes masked.
    nlohmann::json boxCommands = nlohmann::json::array();
    for (const auto& c : relay_->commands()) {
      // A text that is no envelope has none (a discarded value would not be written as JSON).
      auto envelope = peerjson::parseOrDiscarded(maskedCommand(c.text));
      if (envelope.is_discarded()) envelope = nullptr;
      boxCommands.push_back({{"id", c.commandId}, {"envelope", std::move(envelope)}});
    }
    records["boxCommands"] = std::move(boxCommands);
    records["enterCommands"] = enters;
    records["enterCommandsWithHostPasscode"] = withHostPasscode;
    std::ofstream((home_ / "backends.json").string()) << records.dump(2) << "\n";
  }

  Options options_;
  std::optional<confserver::FolderLock> homeLock_;  // the data folder, held while the launcher runs
  fs::path home_;
  confserver::RestAccount account_;
  std::unique_ptr<relaysim::RelaySim> relay_;
  std::unique_ptr<confserver::ConfServer> conf_;
  std::vector<int> servicePorts_;  // the service's port now, then those it had before
  std::optional<int> movedFrom_;   // the port it had last time, when it had to leave it
  std::string qrPng_, qrTxt_, photoPng_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--home" || arg == "--script") {
      auto v = value();
      if (!v) {
        std::cerr << "tvbox-app: " << arg << " needs a value\n" << kUsage;
        return 2;
      }
      (arg == "--home" ? options.home : options.script) = *v;
    } else if (arg == "--fresh") {
      options.fresh = true;
    } else if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else {
      options.passOn.push_back(arg);
    }
  }
  return Launcher(std::move(options)).run(argc, argv[0]);
}
