#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::scratchdir;

// The rule as a table: the program's place, what the working directory and
// the installed data directory hold, and the environment.
TEST(paths, placementFollowsTheProgramsPlaceTheWorkingDirectoryAndTheEnvironment) {
  struct row {
    const char* name;
    const char* exe;
    const char* datafrombin;
    std::set<std::string> files;  // what is present; relative paths are in the working directory
    const char* xdgstatehome;
    const char* home;
    bool installed;
    const char* picture;
    const char* logdir;
    const char* log;
  };
  const std::string usrpicture = "/usr/share/pellum/background.bmp";
  const std::string optpicture = "/opt/p/share/pellum/background.bmp";
  const row rows[] = {
      {"build tree",
       "/src/build/release/pellum",
       "../share/pellum",
       {},
       "/home/u/.st",
       "/home/u",
       false,
       "background.bmp",
       "",
       "pellum#errorlog.txt"},
      {"build tree with a picture",
       "/src/build/release/pellum",
       "../share/pellum",
       {"background.bmp"},
       "",
       "/home/u",
       false,
       "background.bmp",
       "",
       "pellum#errorlog.txt"},
      {"build dir named bin, no data beside it",
       "/src/bin/pellum",
       "../share/pellum",
       {"background.bmp"},
       "",
       "/home/u",
       false,
       "background.bmp",
       "",
       "pellum#errorlog.txt"},
      {"program file unknown",
       "",
       "../share/pellum",
       {usrpicture},
       "",
       "/home/u",
       false,
       "background.bmp",
       "",
       "pellum#errorlog.txt"},
      {"relative program file",
       "bin/pellum",
       "../share/pellum",
       {"share/pellum/background.bmp"},
       "",
       "/home/u",
       false,
       "background.bmp",
       "",
       "pellum#errorlog.txt"},
      {"installed, from the menu",
       "/usr/bin/pellum",
       "../share/pellum",
       {usrpicture},
       "/home/u/.st",
       "/home/u",
       true,
       usrpicture.c_str(),
       "/home/u/.st/pellum",
       "/home/u/.st/pellum/pellum#errorlog.txt"},
      {"installed, picture in the working directory",
       "/usr/bin/pellum",
       "../share/pellum",
       {usrpicture, "background.bmp"},
       "/home/u/.st",
       "/home/u",
       true,
       "background.bmp",
       "/home/u/.st/pellum",
       "/home/u/.st/pellum/pellum#errorlog.txt"},
      {"installed, XDG_STATE_HOME unset",
       "/usr/bin/pellum",
       "../share/pellum",
       {usrpicture},
       "",
       "/home/u",
       true,
       usrpicture.c_str(),
       "/home/u/.local/state/pellum",
       "/home/u/.local/state/pellum/pellum#errorlog.txt"},
      {"installed, XDG_STATE_HOME relative",
       "/usr/bin/pellum",
       "../share/pellum",
       {usrpicture},
       "state",
       "/home/u",
       true,
       usrpicture.c_str(),
       "/home/u/.local/state/pellum",
       "/home/u/.local/state/pellum/pellum#errorlog.txt"},
      {"installed, XDG_STATE_HOME with a slash",
       "/usr/bin/pellum",
       "../share/pellum",
       {usrpicture},
       "/s/",
       "",
       true,
       usrpicture.c_str(),
       "/s/pellum",
       "/s/pellum/pellum#errorlog.txt"},
      {"installed, no home known",
       "/usr/bin/pellum",
       "../share/pellum",
       {usrpicture},
       "",
       "",
       true,
       usrpicture.c_str(),
       "",
       "pellum#errorlog.txt"},
      {"installed, home relative",
       "/usr/bin/pellum",
       "../share/pellum",
       {usrpicture},
       "",
       "u",
       true,
       usrpicture.c_str(),
       "",
       "pellum#errorlog.txt"},
      {"installed elsewhere",
       "/opt/p/bin/pellum-replay",
       "../share/pellum",
       {optpicture},
       "",
       "/root",
       true,
       optpicture.c_str(),
       "/root/.local/state/pellum",
       "/root/.local/state/pellum/pellum#errorlog.txt"},
      {"games layout",
       "/usr/games/pellum",
       "../share/games/pellum",
       {"/usr/share/games/pellum/background.bmp"},
       "/x",
       "/home/u",
       true,
       "/usr/share/games/pellum/background.bmp",
       "/x/pellum",
       "/x/pellum/pellum#errorlog.txt"},
      {"picture of another prefix",
       "/usr/local/bin/pellum",
       "../share/pellum",
       {usrpicture},
       "/x",
       "/home/u",
       false,
       "background.bmp",
       "",
       "pellum#errorlog.txt"},
  };
  for (const row& r : rows) {
    paths::facts f;
    f.exe = r.exe;
    f.datafrombin = r.datafrombin;
    f.xdgstatehome = r.xdgstatehome;
    f.home = r.home;
    f.present = [&r](const std::string& path) { return r.files.count(path) != 0; };
    const paths::placement p = paths::place(f);
    EXPECT_EQ(p.installed, r.installed) << r.name;
    EXPECT_EQ(p.picture, r.picture) << r.name;
    EXPECT_EQ(p.logdir, r.logdir) << r.name;
    EXPECT_EQ(p.log, r.log) << r.name;
  }
}

mode_t modeof(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(paths, missingLogDirectoriesAreMadePrivateAndExistingOnesKept) {
  scratchdir dir;
  const fs::path top = dir.path() / "state";
  fs::create_directory(top);
  fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const fs::path log = top / "a" / "pellum";
  ASSERT_TRUE(paths::makeprivatedir(log.string()));
  EXPECT_TRUE(fs::is_directory(log));
  EXPECT_EQ(modeof(top / "a"), 0700u);
  EXPECT_EQ(modeof(log), 0700u);
  EXPECT_EQ(modeof(top), 0755u);
  // Once there it is simply used.
  ASSERT_TRUE(paths::makeprivatedir(log.string()));

  // A file where a directory should be.
  std::ofstream(top / "file") << "x";
  EXPECT_FALSE(paths::makeprivatedir((top / "file").string()));
  EXPECT_FALSE(paths::makeprivatedir((top / "file" / "pellum").string()));
  EXPECT_FALSE(paths::makeprivatedir(""));
}

}  // namespace
