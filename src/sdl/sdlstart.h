// SDL's start and end for the program: the video driver, the X server's loss
// and the program's window.
#pragma once

#include <SDL.h>

namespace sdlstart {

// Starts SDL's video on a driver that shows a window (or the one the user
// names in SDL_VIDEODRIVER) and opens the program's window: full screen at
// the desktop's resolution, or with `windowed` a resizable 640x480 window.
// A lost pipe is ignored from here on, and a lost X server ends the program
// through the log. With no display to run on, says why in the log and on
// one line of stderr, ends SDL and returns null.
SDL_Window* open(bool windowed);

// Destroys the window open() made and ends SDL.
void close(SDL_Window* handle);

// SDL keeps its error text per thread and frees it only for threads it made
// itself: a thread of the program's own that reads pictures through SDL
// calls this as it ends.
void threadended();

}  // namespace sdlstart
