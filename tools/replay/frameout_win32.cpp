// Writing the frames on Windows: each temporary file is created with
// CREATE_NEW and shared for deletion, written through a stdio stream, closed
// and renamed with MoveFileExW over whatever bears the frame's name. A
// console control handler (Ctrl+C, Ctrl+Break, the console closed) deletes
// the temporary file being written; it goes when the process closes it.
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/pngwrite.h"
#include "frameout.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace replay {
namespace {

// The temporary file being written, for the control handler, which runs on
// a thread of its own.
std::mutex partialmutex;
std::filesystem::path partial;

BOOL WINAPI removepartial(DWORD) {
  {
    std::lock_guard lock(partialmutex);
    if (!partial.empty()) ::DeleteFileW(partial.c_str());
  }
  return FALSE;  // on to the default handler, which ends the process
}

void clearpartial() {
  std::lock_guard lock(partialmutex);
  partial.clear();
}

// The system's text for an error code, without its line break.
std::string errortext(DWORD code) {
  char text[256];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(text, n);
}

}  // namespace

std::string probewrite(const std::filesystem::path& dir) {
  const std::filesystem::path probe =
      dir / (".pellum-replay-probe-" + std::to_string(::GetCurrentProcessId()));
  const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "cannot be written: " + errortext(::GetLastError());
  ::CloseHandle(h);
  return "";
}

void removepartialonsignal() {
  ::SetConsoleCtrlHandler(removepartial, TRUE);
}

frameout::frameout(std::filesystem::path dir) : dir_(std::move(dir)) {
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  seed_ = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
          static_cast<std::uint64_t>(now.QuadPart) * 1000000007u ^ ::GetTickCount64();
}

frameout::~frameout() = default;

bool frameout::write(const std::vector<std::uint32_t>& picture, std::uint32_t width,
                     std::uint32_t height) {
  const std::string name = framename(written_ + 1);
  const std::string shownname = (dir_ / name).string();
  const auto fail = [&](const std::string& reason) {
    error_ = "cannot write " + shownname + ": " + reason;
    return false;
  };
  if (picture.size() != std::size_t{width} * height)
    return fail("the picture is not " + std::to_string(width) + "x" + std::to_string(height));

  // Create the temporary file under a name nobody holds.
  std::filesystem::path temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string tempname = "." + name + ".";
    for (int i = 0; i < 6; ++i) {
      seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
      tempname += letters[(seed_ >> 33) % (sizeof letters - 1)];
    }
    temp = dir_ / tempname;
    std::lock_guard lock(partialmutex);  // created and known to the handler at once
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) partial = temp;
    const DWORD error = ::GetLastError();
    if (h == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return fail(errortext(error));
  }
  if (h == INVALID_HANDLE_VALUE) return fail("no free temporary name");

  // Takes the temporary file away again after a failure.
  const auto discard = [&](const std::string& reason) {
    ::DeleteFileW(temp.c_str());
    clearpartial();
    return fail(reason);
  };

  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return discard("cannot open a stream on the file");
  }
  std::FILE* out = ::_fdopen(fd, "wb");
  if (out == nullptr) {
    const int err = errno;
    ::_close(fd);
    return discard(std::strerror(err));
  }
  std::string reason;
  bool ok = pngwrite::write(out, picture.data(), width, height, reason);
  if (std::fclose(out) != 0 && ok) {
    reason = std::strerror(errno);
    ok = false;
  }
  if (!ok) return discard(reason);

  // Whole: give it its frame name, replacing whatever bears it.
  const std::filesystem::path final = dir_ / name;
  if (!::MoveFileExW(temp.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = ::GetLastError();
    return discard(errortext(error));
  }
  clearpartial();
  ++written_;
  return true;
}

}  // namespace replay
