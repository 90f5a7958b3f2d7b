// relay-sim: the relay server with its simulated box as a program, for the demo and
// for driving the phone by hand. Commands on standard input steer the box.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/relay-sim/relay_sim.h"

namespace {

using relaysim::Fault;
using relaysim::Garbage;
using relaysim::RelaySim;

const char kUsage[] =
    "usage: relay-sim [options]\n"
    "  --relay ADDR         relay address (repeat for several; default 127.0.0.1 and 127.0.0.2)\n"
    "  --port N             UDP port of every relay (default 0: an ephemeral port, printed)\n"
    "  --box SERIAL         serial number of the simulated box (default SIMBOX0001)\n"
    "  --find-mode MODE     first | second | all | in-use | retry | silent | other (default first)\n"
    "  --connect-result N   result of the box's connect answer (default 0: accepted)\n"
    "  --keepalive MS       box keep-alive after MS of quiet, 0 for none (default 4000)\n"
    "  --keepalive-body B   pair | empty | swapped | junk: what follows the keep-alive's type (default pair)\n"
    "  --phone-timeout MS   end the link after MS without a phone datagram, 0 never (default 20000)\n"
    "  --resend MS          box resend interval of unacknowledged datagrams (default 200)\n"
    "  --ack-delay MS       delay every acknowledgement by MS (default 0)\n"
    "  --drop-acks N        drop the first N acknowledgements\n"
    "  --box-seq N          the box's first sequence number (default random)\n"
    "  --no-compression     send long box texts uncompressed\n"
    "  -v, --verbose        log events; twice: every datagram\n"
    "  -h, --help           this text\n";

const char kCommands[] =
    "commands: notify ID [JSON] | text JSON | pantilt TEXT | disconnect | kick | relay-answer N\n"
    "          find-mode MODE | connect-result N | result CMD RLT | withhold CMD [off]\n"
    "          drop-acks N | ack-delay MS\n"
    "          silent on|off | fault duplicate|skip|wrong-id|wrong-box\n"
    "          garbage short|truncated|chunk|type | stats | commands | help | quit\n";

bool ParseInt(const char* s, long long& out) {
  char* end = nullptr;
  out = std::strtoll(s, &end, 10);
  return end != s && *end == '\0';
}

void PrintStats(const RelaySim& sim) {
  const auto c = sim.counters();
  std::printf(
      "connected=%d received=%llu header-violations=%llu (short %llu type %llu length %llu checksum %llu) "
      "body-violations=%llu payload-violations=%llu identity-mismatches=%llu sequence-violations=%llu\n"
      "finds=%llu answered=%llu connects=%llu disconnects=%llu leaves=%llu keep-alives in=%llu out=%llu\n"
      "fragments in=%llu duplicates=%llu commands=%llu acks sent=%llu dropped=%llu received=%llu matched=%llu\n"
      "fragments out=%llu resends=%llu texts out=%llu acknowledged=%llu\n",
      sim.connected(), (unsigned long long)c.datagramsReceived, (unsigned long long)c.headerViolations,
      (unsigned long long)c.shortDatagrams, (unsigned long long)c.typeViolations,
      (unsigned long long)c.lengthViolations, (unsigned long long)c.checksumViolations,
      (unsigned long long)c.bodyViolations, (unsigned long long)c.payloadViolations,
      (unsigned long long)c.identityMismatches, (unsigned long long)c.sequenceViolations,
      (unsigned long long)c.findsReceived, (unsigned long long)c.findsAnswered,
      (unsigned long long)c.connectsReceived, (unsigned long long)c.disconnectsReceived,
      (unsigned long long)c.leavesReceived, (unsigned long long)c.keepAlivesReceived,
      (unsigned long long)c.keepAlivesSent, (unsigned long long)c.fragmentsReceived,
      (unsigned long long)c.duplicateFragments, (unsigned long long)c.commandsReceived,
      (unsigned long long)c.acksSent, (unsigned long long)c.acksDropped, (unsigned long long)c.acksReceived,
      (unsigned long long)c.acksMatched, (unsigned long long)c.fragmentsSent, (unsigned long long)c.resends,
      (unsigned long long)c.notificationsSent, (unsigned long long)c.notificationsAcknowledged);
}

// Returns false on "quit".
bool RunCommand(RelaySim& sim, const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  if (!(in >> cmd)) return true;
  std::string rest;
  std::getline(in >> std::ws, rest);
  long long n = 0;
  auto report = [](bool ok) { std::puts(ok ? "ok" : "failed (no connected phone?)"); };

  if (cmd == "quit" || cmd == "exit") return false;
  if (cmd == "help") {
    std::fputs(kCommands, stdout);
  } else if (cmd == "notify") {
    std::istringstream args(rest);
    std::string id_text, json_text;
    args >> id_text;
    std::getline(args >> std::ws, json_text);
    if (!ParseInt(id_text.c_str(), n)) {
      std::puts("notify ID [JSON]");
    } else if (json_text.empty()) {
      report(sim.pushNotification(static_cast<int>(n)));
    } else {
      auto data = nlohmann::json::parse(json_text, nullptr, false);
      if (data.is_discarded())
        std::puts("not JSON");
      else
        report(sim.pushNotification(static_cast<int>(n), data));
    }
  } else if (cmd == "text") {
    report(sim.pushText(rest));
  } else if (cmd == "pantilt") {
    report(sim.pushPanTilt(rest));
  } else if (cmd == "disconnect") {
    report(sim.disconnectPhone());
  } else if (cmd == "kick") {
    report(sim.kickOut());
  } else if (cmd == "relay-answer" && ParseInt(rest.c_str(), n)) {
    report(sim.sendRelayAnswer(static_cast<int32_t>(n)));
  } else if (cmd == "find-mode") {
    auto mode = relaysim::FindModeFromName(rest);
    if (mode) sim.setFindMode(*mode);
    report(mode.has_value());
  } else if (cmd == "connect-result" && ParseInt(rest.c_str(), n)) {
    sim.setConnectResult(static_cast<int32_t>(n));
    report(true);
  } else if (cmd == "result") {
    std::istringstream args(rest);
    long long id = 0, rlt = 0;
    if (args >> id >> rlt) sim.setCommandResult(static_cast<int>(id), rlt);
    report(bool(args));
  } else if (cmd == "withhold") {
    std::istringstream args(rest);
    long long id = 0;
    std::string off;
    const bool ok = bool(args >> id) && (!(args >> off) || off == "off");
    if (ok) sim.withholdAnswer(static_cast<int>(id), off != "off");
    if (!ok) std::puts("withhold CMD [off]");
    else report(true);
  } else if (cmd == "drop-acks" && ParseInt(rest.c_str(), n)) {
    sim.dropNextAcks(static_cast<int>(n));
    report(true);
  } else if (cmd == "ack-delay" && ParseInt(rest.c_str(), n)) {
    sim.setAckDelay(relaysim::milliseconds(n));
    report(true);
  } else if (cmd == "silent" && (rest == "on" || rest == "off")) {
    sim.setSilent(rest == "on");
    report(true);
  } else if (cmd == "fault") {
    if (rest == "duplicate") sim.injectFault(Fault::kDuplicateSequence);
    else if (rest == "skip") sim.injectFault(Fault::kSkipSequence);
    else if (rest == "wrong-id") sim.injectFault(Fault::kWrongLocalId);
    else if (rest == "wrong-box") sim.injectFault(Fault::kWrongBoxSerial);
    else { std::puts("fault duplicate|skip|wrong-id|wrong-box"); return true; }
    report(true);
  } else if (cmd == "garbage") {
    if (rest == "short") report(sim.sendGarbage(Garbage::kTooShort));
    else if (rest == "truncated") report(sim.sendGarbage(Garbage::kTruncated));
    else if (rest == "chunk") report(sim.sendGarbage(Garbage::kChunkLengthMismatch));
    else if (rest == "type") report(sim.sendGarbage(Garbage::kUnknownType));
    else std::puts("garbage short|truncated|chunk|type");
  } else if (cmd == "stats") {
    PrintStats(sim);
  } else if (cmd == "commands") {
    for (const auto& c : sim.commands()) std::printf("%d: %s\n", c.commandId, c.text.c_str());
  } else {
    std::printf("unknown command '%s'\n", line.c_str());
    std::fputs(kCommands, stdout);
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  relaysim::Options options;
  std::vector<std::string> relays;
  std::optional<int> drop_acks;
  std::optional<long long> ack_delay, connect_result;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "relay-sim: %s needs a value\n%s", arg.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](long long lo, long long hi) {
      const char* v = value();
      long long n = 0;
      if (!ParseInt(v, n) || n < lo || n > hi) {
        std::fprintf(stderr, "relay-sim: bad value '%s' for %s\n", v, arg.c_str());
        std::exit(2);
      }
      return n;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--relay") {
      relays.push_back(value());
    } else if (arg == "--port") {
      options.port = static_cast<uint16_t>(number(0, 65535));
    } else if (arg == "--box") {
      options.boxSerial = value();
    } else if (arg == "--find-mode") {
      auto mode = relaysim::FindModeFromName(value());
      if (!mode) {
        std::fprintf(stderr, "relay-sim: unknown find mode\n%s", kUsage);
        return 2;
      }
      options.findMode = *mode;
    } else if (arg == "--connect-result") {
      connect_result = number(INT32_MIN, INT32_MAX);
    } else if (arg == "--keepalive") {
      options.keepAliveInterval = relaysim::milliseconds(number(0, 3600000));
    } else if (arg == "--keepalive-body") {
      auto body = relaysim::KeepAliveBodyFromName(value());
      if (!body) {
        std::fprintf(stderr, "relay-sim: unknown keep-alive body\n%s", kUsage);
        return 2;
      }
      options.keepAliveBody = *body;
    } else if (arg == "--phone-timeout") {
      options.phoneSilenceLimit = relaysim::milliseconds(number(0, 3600000));
    } else if (arg == "--resend") {
      options.resendInterval = relaysim::milliseconds(number(1, 3600000));
    } else if (arg == "--ack-delay") {
      ack_delay = number(0, 3600000);
    } else if (arg == "--drop-acks") {
      drop_acks = static_cast<int>(number(0, 1000000));
    } else if (arg == "--box-seq") {
      options.boxStartSequence = static_cast<uint32_t>(number(0, UINT32_MAX));
    } else if (arg == "--no-compression") {
      options.compressLongTexts = false;
    } else if (arg == "-v" || arg == "--verbose") {
      ++options.verbosity;
    } else if (arg == "-vv") {
      options.verbosity += 2;
    } else {
      std::fprintf(stderr, "relay-sim: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (!relays.empty()) options.relayAddresses = relays;

  // Signals are taken through a descriptor, so the box thread never sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int sig_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  RelaySim sim(options);
  if (connect_result) sim.setConnectResult(static_cast<int32_t>(*connect_result));
  if (drop_acks) sim.dropNextAcks(*drop_acks);
  if (ack_delay) sim.setAckDelay(relaysim::milliseconds(*ack_delay));
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "relay-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("relay-sim: relays %s port %u box %s find-mode %s\n", sim.relayList().c_str(), sim.port(),
              sim.boxSerial().c_str(), relaysim::FindModeName(options.findMode));
  std::fflush(stdout);

  bool stdin_open = true;
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{sig_fd, POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
      if (n <= 0) {
        stdin_open = false;  // keep serving until a signal
        continue;
      }
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      bool quit = false;
      while (!quit && (nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        quit = !RunCommand(sim, line);
      }
      if (quit) break;
    }
  }
  sim.Stop();
  PrintStats(sim);
  return 0;
}
