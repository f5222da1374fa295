// The dialog application shell: the program's one window is dialog 102 of
// its resources, and the demo runs in it during the dialog's initialisation,
// before the dialog is ever offered; the application then ends.
//
// Implemented: the dialog with its two buttons (the second, hidden one shows
// the record-layout box), its icon, big and small, the icon painted when the
// dialog is minimised and the icon given for dragging. Left out: the
// framework's help command, as there is no help file.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace shell {

// What runs in the dialog's window: the whole demo.
using demofn = void (*)(HWND window);

// Runs the application: the dialog, the demo in it, the quit message. Returns
// the exit status: 0, or 1 when the dialog could not be made.
int run(HINSTANCE instance, demofn demo);

// The text of the record-layout box: the size of a drop record and the byte
// offsets of its fields.
std::string recordlayout();

// Turns the dialog into a plain pop-up window over the whole screen, in
// front and with the keyboard focus, its controls hidden: the surface for a
// full-screen display. Without it, Wine keeps the modal frame's border around
// the full-screen picture.
void takescreen(HWND dialog);

}  // namespace shell
