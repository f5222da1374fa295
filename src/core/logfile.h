// The file under the diagnostics log: what the operating system layer
// provides for errorlog. Each platform's library defines these (the POSIX one
// on Linux, the Win32 one on Windows).
//
// The log is only ever written as a plain file under its own name: never
// through a symbolic link, and never into a fifo or a device bearing its name;
// opening one never blocks.
#pragma once

#include <string_view>

namespace logfile {

// Appends `record` to the file `name` in one write, creating the file if
// needed. A failure drops the record silently.
void append(const char* name, std::string_view record);

// Removes the file `name`. If it is there but cannot be removed (its
// directory may be read-only) and is a plain file, empties it instead.
void removeorempty(const char* name);

}  // namespace logfile
