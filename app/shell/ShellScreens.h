#pragma once

// Registers the shell's screens that others open by name (the message list, which the side
// container's entry 5 reaches) with the screen registry; the application's entry calls it at
// start-up.
void registerShellScreens();
