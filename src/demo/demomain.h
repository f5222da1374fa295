// The demo's entry and its frame loop.
//
// A program that owns its loop calls demomain(). A host that runs the frames
// itself (the browser, one per animation frame) calls demostart(), then
// demoframe() once per frame while it returns true, then demofinish(): the
// same calls in the same order as demomain() makes.
#pragma once

#include "core/window.h"

// Runs the whole demo on `window`, with the picture in the file `background`
// on the wall, and returns once Escape has ended it.
void demomain(display::window* window, const char* background = "background.bmp");

// Opens the display on `window`, puts `background` on the wall and starts
// the frame-rate count, with the cursor hidden.
void demostart(display::window* window, const char* background = "background.bmp");

// One pass of the frame loop: input, the frame traced and shown. False, with
// nothing drawn, when Escape is held before the frame; the demo is then over.
bool demoframe();

// Shows the cursor again and releases the display and the wall's picture.
void demofinish();

// The frame loop: one frame per pass until Escape is held before a frame.
void mainloop();
