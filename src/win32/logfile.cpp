// The log file on Windows: opened with CreateFileA without following a
// reparse point (FILE_FLAG_OPEN_REPARSE_POINT, the counterpart of O_NOFOLLOW),
// and used only when the opened object is a plain file on disk: GetFileType
// says FILE_TYPE_DISK (not a pipe, console or other device) and its
// attributes name neither a directory nor a reparse point. Opening a pipe or
// a device never waits, so nothing here blocks.
#include "core/logfile.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace logfile {
namespace {

// Opens `name` with `access`, creating it with `disposition`'s rule, and
// returns the handle only if it is a plain disk file; INVALID_HANDLE_VALUE
// otherwise.
HANDLE openlog(const char* name, DWORD access, DWORD disposition) {
  const HANDLE h =
      ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info;
  const bool plain =
      ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (!plain) {
    ::CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

void append(const char* name, std::string_view record) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
  // the file, whoever else has written to it meanwhile.
  const HANDLE h = openlog(name, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return;  // silently dropped, as every log failure is
  for (std::size_t done = 0; done < record.size();) {
    const std::size_t left = record.size() - done;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(h, record.data() + done, chunk, &written, nullptr) || written == 0) break;
    done += written;
  }
  ::CloseHandle(h);
}

void removeorempty(const char* name) {
  // DeleteFileA takes a link itself away, never its target.
  if (::DeleteFileA(name)) return;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  // It cannot be removed (held open without delete sharing, or its folder
  // forbids it): empty it instead, so that it still holds this run's records
  // alone.
  const HANDLE h = openlog(name, GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return;
  ::SetEndOfFile(h);  // at offset 0, where it was opened; a failure is ignored
  ::CloseHandle(h);
}

}  // namespace logfile
