// Where the programs take their default picture from and write their log.
//
// Run from the source tree, or from anywhere that is not an installation,
// both stay in the working directory: the picture "background.bmp" and the
// log "pellum#errorlog.txt", as they always have.
//
// A program is installed when the installed default picture is where the
// install puts it relative to the program file (<prefix>/bin/pellum and
// <prefix>/share/pellum/background.bmp). Such a program is often started from
// a desktop menu, with an unknown working directory, usually the home folder.
// It still takes background.bmp from the working directory when there is one
// there, else the installed picture; and it writes its log to
// $XDG_STATE_HOME/pellum/pellum#errorlog.txt, where XDG_STATE_HOME, when
// unset or not an absolute path, stands for ~/.local/state. The missing
// directories of that path are made with mode 0700; one that is there is the
// user's and is used as it is, whatever its mode. If the log directory
// cannot be made or written to, or no home directory is known, the log stays
// in the working directory, as from the source tree.
//
// A picture named on the command line wins over both default pictures.
#pragma once

#include <functional>
#include <string>

namespace paths {

inline constexpr const char* picturename = "background.bmp";

// What the choice is made from.
struct facts {
  // The running program file's absolute path, links resolved; "" when unknown.
  std::string exe;
  // The installed data directory relative to the installed program's
  // directory, e.g. "../share/pellum".
  std::string datafrombin;
  std::string xdgstatehome;  // $XDG_STATE_HOME; "" when unset
  std::string home;          // the home directory; "" when unknown
  // Whether there is a directory entry of any kind at a path (a relative one
  // is taken from the working directory).
  std::function<bool(const std::string&)> present;
};

struct placement {
  bool installed = false;
  std::string picture;  // the default picture: picturename, or the installed one's absolute path
  std::string
      logdir;  // the directory the log goes in, made when missing; "" for the working directory
  std::string log;  // the log file's path
};

// The rule above, as a plain function of the facts.
placement place(const facts& f);

// Gathers the facts of this process (the program file, the environment, the
// home directory and the file system), applies the rule, makes the log
// directory and sends the log there. Falls back to the working directory for
// the log when its directory cannot be made. Called once at start, before
// anything is logged.
placement settle();

// The operating system's part, defined by each platform's library (the POSIX
// one on Linux).

// The facts of this process; datafrombin is left empty.
facts probe();

// Makes `dir` and any missing directory above it, each new one with mode
// 0700 (existing ones are left as they are). True when `dir` then is a
// directory this process may write into.
bool makeprivatedir(const std::string& dir);

}  // namespace paths
