// Where F12's pictures go: the pictures folder of user-dirs.dirs, the names,
// and files that are never replaced, against real directories.
#include "core/screenshot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

// HOME and XDG_CONFIG_HOME pointed at home/ and config/ under `here` for as
// long as it lives, and put back as they were after, however the test ends.
class userdirsat {
 public:
  explicit userdirsat(const std::string& here) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (here + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (here + "/config").c_str(), 1);
  }
  ~userdirsat() {
    const char* names[] = {"HOME", "XDG_CONFIG_HOME"};
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        ::setenv(names[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(names[i]);
    }
  }
  userdirsat(const userdirsat&) = delete;
  userdirsat& operator=(const userdirsat&) = delete;

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(screenshot, picturesFolderOfUserDirs) {
  const struct {
    const char* text;
    const char* home;
    const char* want;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ann", "/home/ann/Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/Bilder und Fotos\"", "/home/ann", "/home/ann/Bilder und Fotos"},
      {"XDG_PICTURES_DIR=\"/srv/shared pictures/\"\n", "/home/ann", "/srv/shared pictures"},
      {"# XDG_PICTURES_DIR=\"$HOME/Old\"\nXDG_PICTURES_DIR=\"$HOME/New\"\n", "/h", "/h/New"},
      {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/h", "/h/B"},
      {"  \tXDG_PICTURES_DIR=\"$HOME/Indented\"", "/h", "/h/Indented"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", "/h", ""},
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/ann", ""},  // turned off: the home itself
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ann/", ""},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", "/h", ""},  // neither $HOME/ nor absolute
      {"XDG_PICTURES_DIR=\"$HOMEPictures\"\n", "/h", ""},
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\n", "/h", ""},  // no closing quote
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", "/h", ""},    // not quoted
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "", ""},  // no home known
      {"", "/h", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(screenshot::picturesdir(c.text, c.home), c.want);
  }
}

TEST(screenshot, namesGiveDateTimeAndNumber) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(screenshot::filename(t, 0), "pellum-20240131-070509.png");
  EXPECT_EQ(screenshot::filename(t, 1), "pellum-20240131-070509-1.png");
  EXPECT_EQ(screenshot::filename(t, 12), "pellum-20240131-070509-12.png");
}

// A name that is taken, by a file or by a link (even one to nowhere), is
// passed over for the next number; the files there stay as they were.
TEST(screenshot, takenNamesAreNeverReplaced) {
  testsupport::scratchdir dir;
  std::tm t{};
  t.tm_year = 2030 - 1900;
  t.tm_mday = 1;
  std::ofstream("pellum-20300101-000000.png") << "first";
  fs::create_symlink("nowhere/at/all", "pellum-20300101-000000-1.png");
  fs::create_symlink("victim", "pellum-20300101-000000-2.png");
  std::ofstream("victim") << "victim";

  screenshot::newfile f = screenshot::createin("", t);
  ASSERT_NE(f.stream, nullptr) << f.error;
  EXPECT_EQ(f.path, "pellum-20300101-000000-3.png");
  std::fputs("new", f.stream);
  std::fclose(f.stream);
  EXPECT_EQ(testsupport::readfile("pellum-20300101-000000.png"), "first");
  EXPECT_EQ(testsupport::readfile("victim"), "victim");
  EXPECT_FALSE(fs::exists("nowhere"));
  EXPECT_EQ(testsupport::readfile("pellum-20300101-000000-3.png"), "new");

  // In a folder, and a folder that cannot be written: no file, a reason.
  fs::create_directory("shots");
  f = screenshot::createin("shots", t);
  ASSERT_NE(f.stream, nullptr) << f.error;
  EXPECT_EQ(f.path, "shots/pellum-20300101-000000.png");
  std::fclose(f.stream);
  f = screenshot::createin("missing", t);
  EXPECT_EQ(f.stream, nullptr);
  EXPECT_EQ(f.error, "missing/pellum-20300101-000000.png: No such file or directory");
}

// create() takes the folder user-dirs.dirs names when it exists, else the
// working directory.
TEST(screenshot, createGoesToThePicturesFolderOrHere) {
  testsupport::scratchdir dir;
  const std::string here = fs::current_path().string();
  const userdirsat env(here);
  fs::create_directories("config");
  std::ofstream("config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";

  // The folder is named but missing: here.
  screenshot::newfile f = screenshot::create();
  ASSERT_NE(f.stream, nullptr) << f.error;
  std::fclose(f.stream);
  EXPECT_EQ(fs::path(f.path).parent_path(), "");
  EXPECT_TRUE(fs::exists(f.path));

  fs::create_directories("home/Pictures");
  f = screenshot::create();
  ASSERT_NE(f.stream, nullptr) << f.error;
  std::fclose(f.stream);
  EXPECT_EQ(fs::path(f.path).parent_path(), here + "/home/Pictures");

  // XDG_CONFIG_HOME unset: ~/.config.
  ::unsetenv("XDG_CONFIG_HOME");
  fs::create_directories("home/.config");
  std::ofstream("home/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"/nonexistent\"\n";
  f = screenshot::create();
  ASSERT_NE(f.stream, nullptr) << f.error;
  std::fclose(f.stream);
  EXPECT_EQ(fs::path(f.path).parent_path(), "");
}

// What create() gave in a child process: the file's path and the problem
// with user-dirs.dirs, or why the child gave no answer.
struct childresult {
  std::string failure;  // "" when the child answered
  std::string path;
  std::string problem;
};

// Runs create() in a child process, so that a read that blocks or never
// ends shows as a failed test rather than a hung or exhausted test run: the
// child is stopped after 20 seconds and, outside the sanitizer build (whose
// shadow memory needs a large address space), may not take more than 1 GiB.
childresult createinchild() {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {"no pipe", "", ""};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    ::alarm(20);
#ifndef PELLUM_SANITIZE
    const rlimit limit{1u << 30, 1u << 30};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    // Nothing may leave the child but its answer: an exception would carry
    // on with the rest of the tests in it.
    try {
      const screenshot::newfile f = screenshot::create();
      if (f.stream != nullptr) std::fclose(f.stream);
      const std::string answer = f.path + '\0' + f.userdirsproblem;
      const bool written =
          ::write(pipefd[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
      ::_exit(written ? 0 : 1);
    } catch (const std::exception& e) {
      const std::string what = e.what();
      const bool written =
          ::write(pipefd[1], what.data(), what.size()) == static_cast<ssize_t>(what.size());
      ::_exit(written ? 2 : 1);
    }
  }
  ::close(pipefd[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipefd[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {"cannot run a child", "", ""};
  if (WIFSIGNALED(status))
    return {WTERMSIG(status) == SIGALRM
                ? "create() hung"
                : "create() died of signal " + std::to_string(WTERMSIG(status)),
            "", ""};
  if (WEXITSTATUS(status) == 2) return {"create() threw " + answer, "", ""};
  if (WEXITSTATUS(status) != 0)
    return {"the child exited with " + std::to_string(WEXITSTATUS(status)), "", ""};
  const std::size_t cut = answer.find('\0');
  if (cut == std::string::npos) return {"no answer", "", ""};
  return {"", answer.substr(0, cut), answer.substr(cut + 1)};
}

// A user-dirs.dirs that is no plain file, or one longer than any real one
// (64 KiB), is not read: F12 returns at once with the working directory and
// says why. Before, a fifo blocked F12 for good and a link to /dev/zero read
// until memory ran out. A plain file of up to 64 KiB, through a link or not,
// is read as always.
TEST(screenshot, aUserDirsFileThatIsNoPlainFileOrTooLongIsPassedOver) {
  const std::string setting = "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  // 64 KiB of comment lines, then the setting: the last line that sets it counts.
  const auto padded = [&setting](std::size_t size) {
    std::string text;
    while (text.size() + setting.size() < size) {
      const std::size_t line = std::min<std::size_t>(80, size - setting.size() - text.size());
      if (line > 1) {
        text += '#';
        text.append(line - 2, '-');
      }
      text += '\n';
    }
    return text + setting;
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* problem;  // "" when the pictures folder is used
  } rows[] = {
      {"a fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "a fifo, not a regular file"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "a character device, not a regular file"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       "a directory, not a regular file"},
      {"one byte over 64 KiB", [&](const fs::path& p) { std::ofstream(p) << padded(65537); },
       "longer than 65536 bytes"},
      {"64 KiB", [&](const fs::path& p) { std::ofstream(p) << padded(65536); }, ""},
      {"a link to a plain file",
       [&](const fs::path& p) {
         std::ofstream(p.parent_path() / "dotfile") << setting;
         fs::create_symlink("dotfile", p);
       },
       ""},
  };
  for (const auto& r : rows) {
    testsupport::scratchdir dir;
    const std::string here = fs::current_path().string();
    const userdirsat env(here);
    fs::create_directories("home/Pictures");
    fs::create_directories("config");
    const fs::path userdirs = here + "/config/user-dirs.dirs";
    r.make(userdirs);
    if (std::string(r.name) == "64 KiB") {
      ASSERT_EQ(fs::file_size(userdirs), 65536u);
    }

    const childresult got = createinchild();
    EXPECT_EQ(got.failure, "") << r.name;
    if (!got.failure.empty()) continue;
    if (*r.problem != '\0') {
      EXPECT_EQ(fs::path(got.path).parent_path(), "") << r.name;
      EXPECT_EQ(got.problem, userdirs.string() + ": " + r.problem) << r.name;
    } else {
      EXPECT_EQ(fs::path(got.path).parent_path(), here + "/home/Pictures") << r.name;
      EXPECT_EQ(got.problem, "") << r.name;
    }
    EXPECT_TRUE(fs::is_regular_file(got.path)) << r.name;
  }
}

// A missing user-dirs.dirs, or none that can be found, is no problem worth a
// record: the working directory, silently.
TEST(screenshot, aMissingUserDirsFileIsNoProblem) {
  testsupport::scratchdir dir;
  const std::string here = fs::current_path().string();
  const userdirsat env(here);
  screenshot::newfile f = screenshot::create();
  ASSERT_NE(f.stream, nullptr) << f.error;
  std::fclose(f.stream);
  EXPECT_EQ(fs::path(f.path).parent_path(), "");
  EXPECT_EQ(f.userdirsproblem, "");
  std::ofstream("config") << "a file where the folder should be";
  f = screenshot::create();
  ASSERT_NE(f.stream, nullptr) << f.error;
  std::fclose(f.stream);
  EXPECT_EQ(f.userdirsproblem, "");
}

}  // namespace
