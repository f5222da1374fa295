// Diagnostics log "pellum#errorlog.txt" in the working directory.
//
// Each record is appended with its own open/write/close, starts with a line
// break and ends without one. If the file cannot be opened the record is
// dropped and the caller carries on: the log never stops the demo.
#pragma once

#include <source_location>
#include <string>

inline constexpr const char* logfilename = "pellum#errorlog.txt";

// Appends "\nerr: MESSAGE (l.LINE, FILE)".
void logerr(const char* message, unsigned line, const char* file);
// Appends "\nmss: MESSAGE (l.LINE, FILE)".
void logmsg(const char* message, unsigned line, const char* file);
// Removes the log file; the result is ignored.
void logdelete();

// Call-site forms: line and file come from the caller's own location.
inline void logerr(const std::string& message,
                   std::source_location at = std::source_location::current()) {
  logerr(message.c_str(), at.line(), at.file_name());
}
inline void logmsg(const std::string& message,
                   std::source_location at = std::source_location::current()) {
  logmsg(message.c_str(), at.line(), at.file_name());
}
