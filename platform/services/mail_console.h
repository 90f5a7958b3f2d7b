#pragma once

namespace platform {

class Console;

// The console's "mail" command, so a person at the console can do what the mail app
// would:
//   mail account on|off                         whether a mail account is set up
//   mail finish sent|saved|cancelled|failed     ends the composer on screen that way (not as
//                                                sent while an entry is not an address)
//   mail outbox                                  the finished drafts (recipients, subject, body), oldest first
void addMailCommands(Console& console);

}  // namespace platform
