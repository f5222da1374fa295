// The demo's entry and its frame loop.
#pragma once

#include "core/window.h"

// Runs the whole demo on `window` and returns once Escape has ended it.
void demomain(display::window* window);

// The frame loop: one frame per pass until Escape is held before a frame.
void mainloop();
