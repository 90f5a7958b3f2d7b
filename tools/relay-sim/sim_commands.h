#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace relaysim {

class RelaySim;

// The simulator's command language, one line a command, as relay-sim's standard input and
// the application launcher's "box" command take it:
extern const char kCommandHelp[];

struct CommandOutcome {
  bool quit = false;  // "quit" or "exit"
  bool ok = true;     // false: unknown, malformed, or the box could not do it
};

// Runs one line against the simulator, writing what it has to say to `out`. `showText`
// turns a command text the box received into what is printed (e.g. with secrets masked);
// the text as it stands when none.
CommandOutcome runCommand(RelaySim& sim, const std::string& line, std::ostream& out,
                          const std::function<std::string(const std::string&)>& showText = {});

// The simulator's counters, as "stats" prints them.
void printStats(const RelaySim& sim, std::ostream& out);

}  // namespace relaysim
