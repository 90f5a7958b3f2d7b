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
#include "tools/relay-sim/sim_commands.h"

namespace {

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

// Takes decimal text if strtoll used at least one character and stopped at the terminator, so ""
// and "12x" fail. A number too large is clamped to the limits of long long, which lie outside the
// ranges given to number(), so it is refused there.
bool ParseInt(const char* s, long long& out) {
  char* end = nullptr;
  out = std::strtoll(s, &end, 10);
  return end != s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  relaysim::Options options;
  std::vector<std::string> relays;
  // These are applied through setters, so they wait here until the simulator exists. One left
  // empty keeps the simulator's own default.
  std::optional<int> drop_acks;
  std::optional<long long> ack_delay, connect_result;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument by advancing the loop's own i, so the loop does not read it as an
    // option. Its text is not examined: "--box -v" names a box "-v".
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "relay-sim: %s needs a value\n%s", arg.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    // Both bounds are inclusive and are checked before the callers narrow the number with a cast;
    // 0 to 65535, for example, fits uint16_t exactly.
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
  // Addresses given replace the default list; they are not added to it.
  if (!relays.empty()) options.relayAddresses = relays;

  // Signals are taken through a descriptor, so the box thread never sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before Start(), because a new thread inherits the mask of the one that creates it.
  // Blocking also keeps the default action from ending the process, so the signals stay pending
  // for the descriptor.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int sig_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  RelaySim sim(options);
  // Set before Start(), so that they already hold for the first datagram.
  if (connect_result) sim.setConnectResult(static_cast<int32_t>(*connect_result));
  if (drop_acks) sim.dropNextAcks(*drop_acks);
  if (ack_delay) sim.setAckDelay(relaysim::milliseconds(*ack_delay));
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "relay-sim: %s\n", error.c_str());
    return 1;
  }
  // Printed after Start(), since with port 0 the number is not known until the sockets are bound.
  std::printf("relay-sim: relays %s port %u box %s find-mode %s\n", sim.relayList().c_str(), sim.port(),
              sim.boxSerial().c_str(), relaysim::FindModeName(options.findMode));
  // Standard output is fully buffered when it goes to a pipe; the flush lets a program waiting for
  // this line see it at once.
  std::fflush(stdout);

  bool stdin_open = true;
  std::string pending;
  for (;;) {
    // poll() skips a negative descriptor. Once input has ended this leaves the signals alone to
    // wait for; a closed input would otherwise report ready each time and spin the loop.
    pollfd fds[2] = {{sig_fd, POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) break;
    // A closed pipe can report POLLHUP without POLLIN. The read then returns 0, which marks the
    // input as ended.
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
      // One read may bring several commands or part of one: "a\nb" runs "a" and keeps "b" until
      // its newline arrives. Lines behind a quitting command are not run.
      while (!quit && (nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        quit = relaysim::runCommand(sim, line, std::cout).quit;
      }
      if (quit) break;
    }
  }
  // Joins the simulator's thread first, so the statistics printed next no longer change.
  sim.Stop();
  relaysim::printStats(sim, std::cout);
  return 0;
}
