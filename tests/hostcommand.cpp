/*
 * Runs a shell command and gives back its exit status. On Linux the raw status of std::system is
 * decoded. Under Wine, /bin/sh is started by its Z: path and the shell writes the status into a
 * file, which run polls for.
 */
#include "hostcommand.h"

#include <cstdlib>

#ifdef _WIN32
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace hostcommand {

#ifdef _WIN32

namespace {

// Wine is recognised by ntdll exporting wine_get_version, which Windows' ntdll does not have.
bool underwine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

int run(const std::string& command) {
  // Wine passes the command line to the Linux program split by Windows'
  // rules, where only double quotes group: the command may hold none.
  if (!underwine() || command.find('"') != std::string::npos) return -1;
  static int serial = 0;
  // The counter gives each call its own status file, e.g. .hostcommand-1.status, then
  // .hostcommand-2.status.
  const std::string status = ".hostcommand-" + std::to_string(++serial) + ".status";
  std::error_code ec;
  // A file left from an earlier run would otherwise be read at once as this command's status.
  std::filesystem::remove(status, ec);
  // The status goes into ".part" and is renamed only when written, so the poll below never reads a
  // half-written number.
  std::string line = "Z:\\bin\\sh -c \"" + command + "\n echo $? >" + status + ".part && mv " +
                     status + ".part " + status + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return -1;
  // The handles are not needed, since the end of the process is told by the status file.
  if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
  if (process.hThread != nullptr) ::CloseHandle(process.hThread);

  // A command that runs past 60 seconds gives -1.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(status, ec)) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int code = -1;
  std::ifstream(status) >> code;
  std::filesystem::remove(status, ec);
  return code;
}

#else

int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  // A command killed by a signal also gives -1.
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

#endif

}  // namespace hostcommand
