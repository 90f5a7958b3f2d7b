#pragma once

#include <functional>
#include <iosfwd>

#include "platform/ui/console.h"

// The application's entry: everything the features need filled in before the launch
// (screen factories, openers, hooks), then the platform's application loop with
// AppDelegate and the console as the front end.
struct TVBoxAppOptions {
  std::istream* in = nullptr;    // standard input when none
  std::ostream* out = nullptr;   // standard output when none
  platform::Console::Mode mode = platform::Console::Mode::Interactive;
  // Commands of the program that runs the application, added to the console's own.
  std::function<void(platform::Console&)> addCommands;
};

// Registers every landed screen with the screen registry and installs the openers and hooks
// through which the features reach each other and the shell. Safe to call more than once.
void registerApplicationScreens();

// Runs the application until the console quits or the application ends itself; returns the
// exit status.
int tvboxAppMain(int argc, char** argv, const TVBoxAppOptions& options = {});
