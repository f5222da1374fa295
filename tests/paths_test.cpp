/*
 * Tests where the program looks for its picture and where it writes its log. A table drives
 * paths::place over made-up facts, with a lambda answering which files exist. Direct calls check
 * the modes makeprivatedir gives and keeps, and that the log file is never world-writable. The
 * installedtest fixture copies the replay program into a PREFIX/bin beside PREFIX/share/pellum and
 * runs it in a child process with a chosen working directory and environment. Tests then compare
 * the PNG frames it writes with runs of the program from the build tree.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/errorlog.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readfile;
using testsupport::scratchdir;

// The rule as a table: the program's place, what the working directory and
// the installed data directory hold, and the environment.
TEST(paths, placementFollowsTheProgramsPlaceTheWorkingDirectoryAndTheEnvironment) {
  // Each row gives the inputs to place and the placement it should return; an empty exe means the
  // program's own file is unknown, and an empty xdgstatehome or home stands for a variable that is
  // not set.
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
  // Rows keep c_str() pointers into these two strings, so they are declared before rows and must
  // outlive it.
  const std::string usrpicture = "/usr/share/pellum/background.bmp";
  const std::string optpicture = "/opt/p/share/pellum/background.bmp";
  // Tracing one row: /usr/bin/pellum with ../share/pellum gives /usr/share/pellum/background.bmp,
  // which is present, so the program counts as installed. Its log then goes to
  // XDG_STATE_HOME/pellum, or to HOME/.local/state/pellum when that is unset or relative, and
  // stays relative when neither is usable. "picture of another prefix" expects /usr/local to find
  // no data, even though /usr/share has some.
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
    // The predicate answers only from the row's set, so place never touches the real filesystem
    // here; it captures r by reference, which holds because place runs within the same iteration.
    f.present = [&r](const std::string& path) { return r.files.count(path) != 0; };
    const paths::placement p = paths::place(f);
    EXPECT_EQ(p.installed, r.installed) << r.name;
    EXPECT_EQ(p.picture, r.picture) << r.name;
    EXPECT_EQ(p.logdir, r.logdir) << r.name;
    EXPECT_EQ(p.log, r.log) << r.name;
  }
}

// Masks to the permission, setuid, setgid and sticky bits; a failed stat gives 0, so a missing
// path never equals an expected mode.
mode_t modeof(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(paths, missingLogDirectoriesAreMadePrivateAndExistingOnesKept) {
  scratchdir dir;
  const fs::path top = dir.path() / "state";
  fs::create_directory(top);
  // Setting 0755 on the existing parent makes it visible whether makeprivatedir alters a directory
  // that was already there.
  fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const fs::path log = top / "a" / "pellum";
  // Both "a" and "pellum" are missing, so every level that gets created must get 0700.
  ASSERT_TRUE(paths::makeprivatedir(log.string()));
  EXPECT_TRUE(fs::is_directory(log));
  EXPECT_EQ(modeof(top / "a"), 0700u);
  EXPECT_EQ(modeof(log), 0700u);
  EXPECT_EQ(modeof(top), 0755u);
  // Once there it is simply used.
  ASSERT_TRUE(paths::makeprivatedir(log.string()));

  // A file where a directory should be.
  std::ofstream(top / "file") << "x";
  // A regular file in place of the directory, a path running through a file, and an empty path
  // must each fail.
  EXPECT_FALSE(paths::makeprivatedir((top / "file").string()));
  EXPECT_FALSE(paths::makeprivatedir((top / "file" / "pellum").string()));
  EXPECT_FALSE(paths::makeprivatedir(""));
}

// A state folder that is there already is the user's and is used as it is,
// even one anybody may write into; the log file made in it is never
// writable by others, whatever the umask allows.
TEST(paths, anExistingOpenStateFolderIsKeptAndTheLogInItIsNotWorldWritable) {
  scratchdir dir;
  const fs::path folder = dir.path() / "state" / "pellum";
  fs::create_directories(folder);
  // Opens the folder to everyone, so the check below shows that makeprivatedir leaves an existing
  // folder's 0777 alone.
  fs::permissions(folder, fs::perms::all);
  ASSERT_TRUE(paths::makeprivatedir(folder.string()));
  EXPECT_EQ(modeof(folder), 0777u);

  const fs::path log = folder / logfilename;
  // With umask 0 the umask removes nothing, so the 0644 expected below must come from the log code
  // itself.
  const mode_t oldmask = ::umask(0);
  // Points the log at the folder and clears it, so the file holds only this message.
  logto(log.string());
  logdelete();
  logmsg("fresh", 1, "x.cpp");
  // Sets the log back to the relative default name before the umask is restored, so later tests
  // log where they expect to.
  logto(logfilename);
  ::umask(oldmask);
  // The leading newline and the "mss:" tag with line and file show the record format logmsg
  // writes.
  EXPECT_EQ(readfile(log), "\nmss: fresh (l.1, x.cpp)");
  EXPECT_EQ(modeof(log), 0644u);
}

// The real replay tool, copied into an install tree (PREFIX/bin beside
// PREFIX/share/pellum/background.bmp) and run from an empty working directory
// with a chosen state directory.
class installedtest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds the install tree that the placement table calls installed: bin/pellum-replay, with
    // its data at ../share/pellum.
    prefix = dir.path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "pellum");
    fs::copy_file(PELLUM_REPLAY, prefix / "bin" / "pellum-replay");
    fs::copy_file(PELLUM_SOURCE "/assets/background.bmp",
                  prefix / "share" / "pellum" / "background.bmp");
    fs::create_directory(dir.path() / "work");
    // The two-line frame script that every run in these tests replays.
    std::ofstream(dir.path() / "frames.txt") << "0 160 120\n50 160 120\n";
  }

  // Runs `program` on the two-frame script in `cwd` with XDG_STATE_HOME set to
  // `state` and HOME to `home`, writing its frame to `frames`; the exit status.
  int run(const fs::path& program, const fs::path& cwd, const std::string& state,
          const std::string& home, const fs::path& frames) {
    const std::string script = (dir.path() / "frames.txt").string();
    const std::string out = frames.string();
    // The child sends stdout to /dev/null and exits with 126 if chdir fails or 127 if exec fails;
    // the parent returns -1 when fork or waitpid fails or the child did not exit normally.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
      ::execl(program.c_str(), program.c_str(), "--out", out.c_str(), script.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // The second frame: the first one is drawn before the wall is.
  std::string frame(const fs::path& frames) { return readfile(frames / "frame-00002.png"); }

  // dir is declared before prefix, and SetUp derives prefix from it.
  scratchdir dir;
  fs::path prefix;
};

// HOME points nowhere, so only XDG_STATE_HOME can give the log a home.
TEST_F(installedtest, showsTheInstalledPictureAndLogsUnderTheStateDirectory) {
  const fs::path state = dir.path() / "state";
  ASSERT_EQ(run(prefix / "bin" / "pellum-replay", dir.path() / "work", state.string(),
                "/nonexistent", dir.path() / "installed"),
            0);
  // Nothing in the working directory; the log in a private directory.
  EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
  const fs::path log = state / "pellum" / logfilename;
  EXPECT_TRUE(fs::is_regular_file(log));
  EXPECT_NE(readfile(log).find("demomain(HWND) called"), std::string::npos);
  // The state directory did not exist before the run, so it too is created private.
  EXPECT_EQ(modeof(state), 0700u);
  EXPECT_EQ(modeof(state / "pellum"), 0700u);

  // The frame is the one the build tree's program makes with that picture in
  // its working directory, and not the bare wall's.
  fs::create_directory(dir.path() / "withpicture");
  fs::copy_file(PELLUM_SOURCE "/assets/background.bmp", dir.path() / "withpicture/background.bmp");
  // Empty state and home with the build-tree program leave it uninstalled, so it finds the picture
  // only in its working directory.
  ASSERT_EQ(run(PELLUM_REPLAY, dir.path() / "withpicture", "", "", dir.path() / "reference"), 0);
  ASSERT_EQ(run(PELLUM_REPLAY, dir.path() / "work", "", "", dir.path() / "bare"), 0);
  const std::string installed = frame(dir.path() / "installed");
  ASSERT_FALSE(installed.empty());
  EXPECT_TRUE(installed == frame(dir.path() / "reference"));
  EXPECT_FALSE(installed == frame(dir.path() / "bare"));
}

// Uses HOME=dir.path() and an empty XDG_STATE_HOME, so the log is expected under
// dir/.local/state/pellum.
TEST_F(installedtest, aPictureInTheWorkingDirectoryWinsOverTheInstalledOne) {
  // The default picture turned upside down: a different frame, same size.
  std::string picture = readfile(PELLUM_SOURCE "/assets/background.bmp");
  // Bytes 22 to 25 are the BMP info header's signed height, so the file must reach past byte 26.
  ASSERT_GT(picture.size(), 26u);
  std::int32_t height = 0;  // its sign gives the row order
  std::memcpy(&height, picture.data() + 22, 4);
  // Negating the height flips the stored row order, which turns the picture upside down without
  // changing its size.
  height = -height;
  std::memcpy(picture.data() + 22, &height, 4);
  std::ofstream(dir.path() / "work" / "background.bmp", std::ios::binary) << picture;
  ASSERT_EQ(run(prefix / "bin" / "pellum-replay", dir.path() / "work", "", dir.path().string(),
                dir.path() / "installed"),
            0);
  // Per the placement table, the build-tree program in work only reads work/background.bmp, so its
  // frame is the one made from the flipped file.
  ASSERT_EQ(run(PELLUM_REPLAY, dir.path() / "work", "", "", dir.path() / "reference"), 0);
  const std::string installed = frame(dir.path() / "installed");
  ASSERT_FALSE(installed.empty());
  EXPECT_TRUE(installed == frame(dir.path() / "reference"));
  fs::create_directory(dir.path() / "withdefault");
  fs::copy_file(PELLUM_SOURCE "/assets/background.bmp", dir.path() / "withdefault/background.bmp");
  ASSERT_EQ(run(PELLUM_REPLAY, dir.path() / "withdefault", "", "", dir.path() / "default"), 0);
  // Differing from the default picture's frame shows that the installed copy was not used.
  EXPECT_FALSE(installed == frame(dir.path() / "default"));
  // XDG_STATE_HOME empty: ~/.local/state.
  EXPECT_TRUE(fs::is_regular_file(dir.path() / ".local/state/pellum" / logfilename));
}

TEST_F(installedtest, aStateDirectoryThatCannotBeMadeLeavesTheLogInTheWorkingDirectory) {
  // A regular file where the state directory should be makes makeprivatedir fail.
  std::ofstream(dir.path() / "state") << "a file, not a directory";
  ASSERT_EQ(run(prefix / "bin" / "pellum-replay", dir.path() / "work",
                (dir.path() / "state").string(), "/nonexistent", dir.path() / "installed"),
            0);
  // The program still exits 0 and falls back to the relative log name, in the working directory,
  // and leaves the blocking file untouched.
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "work" / logfilename));
  EXPECT_EQ(readfile(dir.path() / "state"), "a file, not a directory");
}

}  // namespace
