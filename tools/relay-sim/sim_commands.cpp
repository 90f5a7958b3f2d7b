/*
 * Turns one line of text into one action on a running RelaySim and writes the result to a stream.
 * The first word picks a branch, the rest of the line is split up as that branch needs, and the
 * outcome tells the caller whether the line worked and whether to quit. Nothing is kept between
 * lines: all lasting state sits in the simulator, which does its own locking. Most branches return
 * at once, while "received" polls the simulator's command log until a match or a deadline.
 */
#include "tools/relay-sim/sim_commands.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "tools/peer-json/peer_json.h"
#include "tools/relay-sim/relay_sim.h"

namespace relaysim {

// Printed by "help" and also after an unknown command, so a new branch in runCommand needs its
// line here as well.
const char kCommandHelp[] =
    "commands: notify ID [JSON] | host [USER] | text JSON | pantilt TEXT | disconnect | kick | relay-answer N\n"
    "          find-mode MODE | connect-result N | result CMD RLT [TIMES] | withhold CMD [off]\n"
    "          drop-acks N | ack-delay MS\n"
    "          silent on|off | fault duplicate|skip|wrong-id|wrong-box\n"
    "          garbage short|truncated|chunk|type | stats | commands | help | quit\n"
    "          received CMD [TEXT]: fails unless a command CMD whose data holds TEXT came\n"
    "          (waits up to 5 s for it)\n"
    "          result CMD RLT [TIMES]: the box answers CMD with RLT (with TIMES, only the next TIMES)\n"
    "          host [USER]: the box's own user (or USER) becomes host, the others lose the role\n"
    "notifications (notify ID without JSON sends the box's own data):\n"
    "  1000 attendee list        1001 attendee update (one attendee's record)\n"
    "  1002 attendee left (ID)   1003 conference ended    1004 loudspeaker volume (0-10)\n"
    "  1005 room mute            1006 camera zoom         1007 device event\n"
    "  1008 box configuration    1009 television layout   1010 attendees joined (a visitor)\n"
    "  device events (1007 {\"SMEvent\":N,\"Param\":\"...\"}): 1 camera in, 2 camera out, 7 audio device\n"
    "  in, 8 audio device out, 6 microphone test ended\n"
    "microphone test: command 26 starts a recording, 27 stops it and the box plays it back;\n"
    "  at the end of the playback (as long as the recording) it sends 1007 {\"SMEvent\":6};\n"
    "  a recording not stopped ends after 10 s and is played back all the same\n"
    "  attendee: {\"Index\":3,\"UserID\":1004,\"UserType\":0,\"UserClientType\":2 (2 PC, 6 phone,\n"
    "  14 box),\"UserRole\":1 (1 common, 2 speaker, 4 host),\"AudioStatus\":1,\"MediaShareStatus\":1\n"
    "  (1 camera, 2 desktop),\"UserName\":\"Dan\"}\n";

namespace {

// How long "received" waits for a command still on its way: it returns as soon as the command
// came, and a command file that looks for one must not fail because a busy machine (the test
// suite under a sanitizer) held the sender for seconds. Only a command that never comes waits
// this long.
constexpr std::chrono::milliseconds kReceivedWait{60'000};

// A command's data as "received" matches it: a text as it stands, anything else as compact JSON.
std::string dataText(const ReceivedCommand& command) {
  // Text that is no JSON object yields empty data, which only an empty search text can match.
  if (!command.json.is_object()) return std::string();
  const auto it = command.json.find("CommandData");
  if (it == command.json.end()) return std::string();
  // A string is returned without its quotes. Anything else is dumped without spaces and with its
  // keys sorted, so data sent as {"UserID":1002, "AudioType":1} has to be searched for as
  // {"AudioType":1,"UserID":1002}, or as a piece of that.
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The first command of this id whose data holds `text`, waiting up to kReceivedWait.
std::optional<ReceivedCommand> receivedCommand(const RelaySim& sim, int id, const std::string& text) {
  // A steady clock keeps the limit right when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + kReceivedWait;
  // `from` survives the rounds, so each logged command is examined once and the wait below looks
  // only at entries after those already rejected.
  for (size_t from = 0;;) {
    const auto all = sim.commands();
    for (; from < all.size(); ++from) {
      // An empty `text` is found in any string, so "received 12" accepts the first command 12
      // whatever its data.
      if (all[from].commandId == id && dataText(all[from]).find(text) != std::string::npos) return all[from];
    }
    // Checked after the scan, so a command that arrived during the last wait is still found.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // The result is ignored on purpose: it matches the id alone, and the next round has to test
    // the data too. The short limit brings the loop back to the deadline check.
    sim.waitForCommand(id, std::chrono::milliseconds(50), from);  // wakes early for a new one
  }
}

// Accepts a whole decimal number only: "" fails because nothing was consumed, and "12x" or "12 "
// because something is left over. `out` is written even on failure ("12x" leaves 12 in it), so use
// it only after true. A number too large for long long becomes the nearest limit and counts as
// parsed.
bool parseInt(const std::string& s, long long& out) {
  const char* begin = s.c_str();
  char* end = nullptr;
  out = std::strtoll(begin, &end, 10);
  return end != begin && *end == '\0';
}

}  // namespace

void printStats(const RelaySim& sim, std::ostream& out) {
  // One snapshot supplies all the counters printed below; the connected flag is asked for
  // separately and may be a moment newer.
  const auto c = sim.counters();
  out << "connected=" << sim.connected() << " received=" << c.datagramsReceived
      << " header-violations=" << c.headerViolations << " (short " << c.shortDatagrams << " type "
      << c.typeViolations << " length " << c.lengthViolations << " checksum " << c.checksumViolations << ") "
      << "body-violations=" << c.bodyViolations << " payload-violations=" << c.payloadViolations
      << " identity-mismatches=" << c.identityMismatches << " sequence-violations=" << c.sequenceViolations << "\n"
      << "finds=" << c.findsReceived << " answered=" << c.findsAnswered << " connects=" << c.connectsReceived
      << " binds=" << c.binds
      << " disconnects=" << c.disconnectsReceived << " leaves=" << c.leavesReceived
      << " keep-alives in=" << c.keepAlivesReceived << " out=" << c.keepAlivesSent << "\n"
      << "fragments in=" << c.fragmentsReceived << " duplicates=" << c.duplicateFragments
      << " commands=" << c.commandsReceived << " acks sent=" << c.acksSent << " dropped=" << c.acksDropped
      << " received=" << c.acksReceived << " matched=" << c.acksMatched << "\n"
      << "fragments out=" << c.fragmentsSent << " resends=" << c.resends << " texts out=" << c.notificationsSent
      << " acknowledged=" << c.notificationsAcknowledged << "\n";
}

// Each branch either leaves the outcome at its default (ok, no quit) or sets it through `report`
// or `usage`. A caller running a command file can therefore rely on `ok` without reading the
// printed text.
CommandOutcome runCommand(RelaySim& sim, const std::string& line, std::ostream& out,
                          const std::function<std::string(const std::string&)>& showText) {
  CommandOutcome outcome;
  std::istringstream in(line);
  std::string cmd;
  // A blank line is no error: it prints nothing and comes back ok.
  if (!(in >> cmd)) return outcome;
  std::string rest;
  // Leading blanks are dropped but trailing ones stay, so "silent on " does not match "on".
  std::getline(in >> std::ws, rest);
  long long n = 0;
  auto report = [&](bool ok) {
    out << (ok ? "ok" : "failed (no connected phone?)") << "\n";
    outcome.ok = ok;
  };
  auto usage = [&](const char* text) {
    out << text << "\n";
    outcome.ok = false;
  };

  // Several branches below parse their number inside the condition. When that fails the line drops
  // through the chain to the last branch, so "drop-acks x" is answered as an unknown command with
  // the full help.
  if (cmd == "quit" || cmd == "exit") {
    // Only raises the flag; ending the loop and stopping the simulator are left to the caller.
    outcome.quit = true;
  } else if (cmd == "help") {
    out << kCommandHelp;
  } else if (cmd == "notify") {
    // The id is the first word and everything after it is JSON, blanks included: "notify 1004 7"
    // sends id 1004 with the number 7 as its data.
    std::istringstream args(rest);
    std::string idText, jsonText;
    args >> idText;
    std::getline(args >> std::ws, jsonText);
    if (!parseInt(idText, n)) {
      usage("notify ID [JSON]");
    } else if (jsonText.empty()) {
      report(sim.pushNotification(static_cast<int>(n)));
    } else {
      const auto data = peerjson::parse(jsonText);
      // Refused JSON is reported through `usage`, which sets ok to false, and nothing is sent.
      if (!data.ok()) usage(peerjson::refusal(data.outcome).c_str());
      else report(sim.pushNotification(static_cast<int>(n), data.value));
    }
  } else if (cmd == "host") {
    // parseInt fills `n` here, before the next condition passes it on; an empty rest skips it and
    // lets the box's own user take the role.
    if (!rest.empty() && !parseInt(rest, n)) {
      usage("host [USER]");
    } else if (!(rest.empty() ? sim.handOverHost() : sim.handOverHost(n))) {
      out << "failed (no connected phone, or no such attendee)\n";
      outcome.ok = false;
    } else {
      report(true);
    }
  } else if (cmd == "text") {
    // The text goes out unparsed, so malformed commands can be sent to the phone too.
    report(sim.pushText(rest));
  } else if (cmd == "pantilt") {
    report(sim.pushPanTilt(rest));
  } else if (cmd == "disconnect") {
    report(sim.disconnectPhone());
  } else if (cmd == "kick") {
    report(sim.kickOut());
  } else if (cmd == "relay-answer" && parseInt(rest, n)) {
    report(sim.sendRelayAnswer(static_cast<int32_t>(n)));
  } else if (cmd == "find-mode") {
    auto mode = FindModeFromName(rest);
    // An unknown name leaves the current mode in place.
    if (mode) sim.setFindMode(*mode);
    report(mode.has_value());
  } else if (cmd == "connect-result" && parseInt(rest, n)) {
    sim.setConnectResult(static_cast<int32_t>(n));
    report(true);
  } else if (cmd == "result") {
    // With TIMES, only the next TIMES commands CMD get RLT; the standing result follows.
    std::istringstream args(rest);
    long long id = 0, rlt = 0, times = 0;
    std::string timesText, extra;
    // Stream extraction stops at the first odd character, so "result 9 5x" reads 9 and 5 and
    // leaves "x" as TIMES, where parseInt rejects it.
    const bool parsed = bool(args >> id >> rlt);
    const bool once = parsed && bool(args >> timesText);
    // Refuses a fourth word and a TIMES outside 1 to 1000. "result 5 -1 3" passes: the next three
    // commands 5 get -1.
    if (!parsed || (args >> extra) || (once && (!parseInt(timesText, times) || times <= 0 || times > 1000))) {
      usage("result CMD RLT [TIMES]");
    } else if (once) {
      sim.setNextCommandResult(static_cast<int>(id), rlt, static_cast<int>(times));
      report(true);
    } else {
      sim.setCommandResult(static_cast<int>(id), rlt);
      report(true);
    }
  } else if (cmd == "withhold") {
    std::istringstream args(rest);
    long long id = 0;
    std::string off;
    // A missing second word is fine and leaves `off` empty, which means withhold; a second word
    // other than "off" is refused, so "withhold 5 on" prints the usage.
    const bool ok = bool(args >> id) && (!(args >> off) || off == "off");
    if (ok) {
      sim.withholdAnswer(static_cast<int>(id), off != "off");
      report(true);
    } else {
      usage("withhold CMD [off]");
    }
  } else if (cmd == "drop-acks" && parseInt(rest, n)) {
    sim.dropNextAcks(static_cast<int>(n));
    report(true);
  } else if (cmd == "ack-delay" && parseInt(rest, n)) {
    sim.setAckDelay(milliseconds(n));
    report(true);
  } else if (cmd == "silent" && (rest == "on" || rest == "off")) {
    sim.setSilent(rest == "on");
    report(true);
  } else if (cmd == "fault") {
    if (rest == "duplicate") sim.injectFault(Fault::kDuplicateSequence);
    else if (rest == "skip") sim.injectFault(Fault::kSkipSequence);
    else if (rest == "wrong-id") sim.injectFault(Fault::kWrongLocalId);
    else if (rest == "wrong-box") sim.injectFault(Fault::kWrongBoxSerial);
    else {
      usage("fault duplicate|skip|wrong-id|wrong-box");
      // Leaves at once, because the report(true) below would turn the failure back into ok.
      return outcome;
    }
    report(true);
  } else if (cmd == "garbage") {
    // Each kind reports for itself because sending can fail without a phone, whereas arming a
    // fault above cannot.
    if (rest == "short") report(sim.sendGarbage(Garbage::kTooShort));
    else if (rest == "truncated") report(sim.sendGarbage(Garbage::kTruncated));
    else if (rest == "chunk") report(sim.sendGarbage(Garbage::kChunkLengthMismatch));
    else if (rest == "type") report(sim.sendGarbage(Garbage::kUnknownType));
    else usage("garbage short|truncated|chunk|type");
  } else if (cmd == "stats") {
    printStats(sim, out);
  } else if (cmd == "received") {
    std::istringstream args(rest);
    std::string idText, text;
    args >> idText;
    std::getline(args >> std::ws, text);
    if (!parseInt(idText, n)) {
      usage("received CMD [TEXT]");
    } else if (const auto found = receivedCommand(sim, static_cast<int>(n), text)) {
      // `showText` may be an empty function, so it is tested before the call. It changes only what
      // is printed; the search ran on the data as received.
      out << found->commandId << ": " << (showText ? showText(found->text) : found->text) << "\n";
    } else {
      out << "no command " << n << (text.empty() ? std::string() : " with " + text) << " came\n";
      outcome.ok = false;
    }
  } else if (cmd == "commands") {
    // Texts that were no envelope are listed too, under the id -1.
    for (const auto& c : sim.commands()) out << c.commandId << ": " << (showText ? showText(c.text) : c.text) << "\n";
  } else {
    out << "unknown command '" << line << "'\n" << kCommandHelp;
    outcome.ok = false;
  }
  // Pushes the answer out before the next line is read, so that a program driving this through a
  // pipe is not left waiting for it.
  out.flush();
  return outcome;
}

}  // namespace relaysim
