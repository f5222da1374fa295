// Where F12 puts the picture on the screen: pellum-YYYYMMDD-HHMMSS.png in
// the user's pictures folder when there is one, else the working directory;
// an existing file is never replaced (pellum-...-1.png, -2.png, ... instead).
//
// The pictures folder is what `xdg-user-dir PICTURES` names: the
// XDG_PICTURES_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when
// XDG_CONFIG_HOME is unset or not absolute), a double-quoted "$HOME/..." or
// absolute path. It counts only when it is a directory that exists. The
// file is read only when it is a regular file (through a link or not) of at
// most 64 KiB; a fifo, a device, a directory or a longer file is passed over
// as a missing one is, and newfile::userdirsproblem says why.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace screenshot {

// The pictures folder the contents of a user-dirs.dirs file name, with
// $HOME replaced by `home`; "" when it names none, or names the home
// directory itself (as user-dirs does for a folder it has turned off).
std::string picturesdir(const std::string& userdirs, const std::string& home);

// "pellum-20240131-235959.png" for that local time; with `number` > 0,
// "pellum-20240131-235959-2.png".
std::string filename(const std::tm& local, int number);

// A new screenshot file, created and open for writing.
struct newfile {
  std::FILE* stream = nullptr;  // nullptr when none could be made
  std::string path;             // where it is
  std::string error;            // why not, when stream is nullptr
  // Why the pictures folder was not looked up although user-dirs.dirs is
  // there ("PATH: a fifo, not a regular file", say); "" when it was read or
  // is missing. The working directory is taken instead, as for a missing file.
  std::string userdirsproblem;
};

// The operating system's part (the POSIX library on Linux): finds the
// folder, then creates the first free name for the present local time,
// never through a link and never over an existing file.
newfile create();

// Creates the first free name for `local` in `dir` ("" for the working directory).
newfile createin(const std::string& dir, const std::tm& local);

}  // namespace screenshot
