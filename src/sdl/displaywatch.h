// Ends the program with a reason in the log when the X server goes away.
#pragma once

namespace sdlstart {

// Installs the handler in the process's Xlib, if it has one. Called before
// SDL connects to the X server, since the server can go while SDL starts up.
void watchdisplay();

}  // namespace sdlstart
