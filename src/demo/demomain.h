// The demo's entry and its frame loop.
#pragma once

#include "core/window.h"

// Runs the whole demo on `window`, with the picture in the file `background`
// on the wall, and returns once Escape has ended it.
void demomain(display::window* window, const char* background = "background.bmp");

// The frame loop: one frame per pass until Escape is held before a frame.
void mainloop();
