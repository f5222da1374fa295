// The Windows log file layer against real files: records appended whole,
// and what bears the log's name when it cannot be removed. (Wine 8 makes no
// symbolic links, so the reparse-point refusal is not shown here.)
#include "core/logfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using testsupport::readfile;

constexpr const char* name = "pellum#errorlog.txt";

TEST(win32logfile, appendCreatesTheFileAndAddsEachRecordAtTheEnd) {
  testsupport::scratchdir dir;
  logfile::append(name, "\nerr: one (l.1, a.cpp)");
  logfile::append(name, std::string("\nmss: two\0bytes", 14));
  EXPECT_EQ(readfile(name), std::string("\nerr: one (l.1, a.cpp)\nmss: two\0bytes", 36));
}

TEST(win32logfile, removeOrEmptyLeavesNoEarlierRecords) {
  struct step {
    const char* what;
    bool hold;  // another handle holds the file open without delete sharing
  };
  for (const step s : {step{"a plain file", false}, step{"a file held open", true}}) {
    testsupport::scratchdir dir;
    std::ofstream(name) << "\nerr: stale (l.1, old.cpp)";
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (s.hold) {
      holder = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE) << s.what;
    }
    logfile::removeorempty(name);
    if (s.hold) {
      EXPECT_TRUE(fs::exists(name)) << s.what;
      EXPECT_EQ(readfile(name), "") << s.what;
      ::CloseHandle(holder);
    } else {
      EXPECT_FALSE(fs::exists(name)) << s.what;
    }
    logfile::append(name, "\nmss: new");
    EXPECT_EQ(readfile(name), "\nmss: new") << s.what;
  }
}

TEST(win32logfile, aFolderBearingTheNameIsLeftAlone) {
  testsupport::scratchdir dir;
  fs::create_directory(name);
  std::ofstream(fs::path(name) / "keep") << "x";
  logfile::removeorempty(name);
  logfile::append(name, "\nerr: dropped");
  EXPECT_TRUE(fs::is_directory(name));
  EXPECT_EQ(readfile(fs::path(name) / "keep"), "x");
}

TEST(win32logfile, aMissingLogIsNoError) {
  testsupport::scratchdir dir;
  logfile::removeorempty(name);
  EXPECT_FALSE(fs::exists(name));
}

}  // namespace
