// Diagnostics log "pellum#errorlog.txt", in the working directory unless
// logto names another file (an installed program's log goes under the user's
// state directory, see core/paths.h).
//
// Each record is appended with its own open/write/close, starts with a line
// break and ends without one. It is one line whatever its message and file
// hold: control characters in them are written as \n, \r, \t or \xNN, bytes
// that are not valid UTF-8 as \xNN, C1 controls and the Unicode line and
// paragraph separators as \uNNNN; everything else keeps its bytes. If the
// file cannot be opened the record is dropped and the caller carries on: the
// log never stops the demo.
//
// The log is only ever written as a plain file under its own name: never
// through a symbolic link, and never into a fifo or a device bearing its name
// (such a record is dropped, and opening one never blocks).
#pragma once

#include <string>

inline constexpr const char* logfilename = "pellum#errorlog.txt";

// Sends every later record, and logdelete, to the file `path` instead.
void logto(std::string path);
// The file the log goes to: logfilename unless logto changed it.
const std::string& logpath();

// Appends "\nerr: MESSAGE (l.LINE, FILE)".
void logerr(const char* message, unsigned line, const char* file);
// Appends "\nmss: MESSAGE (l.LINE, FILE)".
void logmsg(const char* message, unsigned line, const char* file);
// Removes the log file. If it cannot be removed (its directory may be
// read-only) and is a plain file, empties it instead, so that the log never
// mixes two runs. Nothing else is reported.
void logdelete();

// Call-site forms: line and file default to the caller's own location.
// (__builtin_LINE/__builtin_FILE rather than std::source_location, which
// clang 14 cannot compile against libstdc++ 12; both evaluate at the call site.)
inline void logerr(const std::string& message, unsigned line = __builtin_LINE(),
                   const char* file = __builtin_FILE()) {
  logerr(message.c_str(), line, file);
}
inline void logmsg(const std::string& message, unsigned line = __builtin_LINE(),
                   const char* file = __builtin_FILE()) {
  logmsg(message.c_str(), line, file);
}
