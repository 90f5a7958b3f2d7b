#pragma once

#include <string>

namespace platform {

// The one root of everything the application stores (settings, logs, documents), the
// stand-in for the phone's sandbox. Both the engine's file system and the platform's
// folders ask here, so the two can never disagree. In order: setDataFolder(), DUV_HOME (a
// relative one is made absolute against the working folder the first time it is seen),
// $XDG_DATA_HOME/tvboxremote (absolute only), $HOME/.local/share/tvboxremote, the
// password database's home folder instead of a missing HOME. Without any of them the
// folder is <temporary>/tvboxremote-<uid>, and that is said once on standard error.
// No trailing "/". Any thread: the override and the remembered values are guarded by a lock.
std::string dataFolder();
// Tests and the demo point the data folder at one of their own; empty restores the default.
void setDataFolder(const std::string& path);

// TMPDIR, or /tmp when it is unset or empty; no trailing "/".
std::string temporaryFolder();

}  // namespace platform
