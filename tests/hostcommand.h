// Running a shell command of the build machine from a test, in the working
// directory: ImageMagick's convert makes the loader tests' pictures. On
// Linux that is std::system. The Windows test binary runs under Wine, which
// starts a Linux program given by its path but reports neither when it ends
// nor its exit status; there the shell writes its status into a file when it
// is done, and the test waits for that file.
#pragma once

#include <string>

namespace hostcommand {

// Runs `command` with /bin/sh; its exit status, or -1 if it could not be run
// (on Windows outside Wine: there is no build machine's shell).
int run(const std::string& command);

}  // namespace hostcommand
