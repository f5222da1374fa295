#include "core/errorlog.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readfile;
using testsupport::scratchdir;

constexpr const char* stale = "\nerr: stale (l.1, old.cpp)";
constexpr const char* fresh = "\nerr: fresh (l.7, now.cpp)";
constexpr const char* victimtext = "not a log";

// Read and write rights for everyone, so that only the log's own care keeps
// what it must not touch intact, whoever the test runs as.
void letanyonewrite(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read |
                            fs::perms::others_write);
}

void plantfile(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  letanyonewrite(path);
}

// Exit codes of a child that could not set itself up.
enum : int { cannotenter = 10, cannotdrop, stillwritable };

// Runs `body` in a child process working in `dir` and waits for it. The child
// is stopped after 20 seconds, so a log that blocks shows as a failure rather
// than a hung test. With `readonly` the child may not change `dir`: the
// directory is read-only for the run, and a child of root, which may write
// anywhere, first gives up root for the unprivileged id 65534.
// Returns "" when the body ran to its end, "skip: REASON" when the directory
// could not be made read-only for the child, else what went wrong.
std::string inchild(const fs::path& dir, bool readonly, void (*body)()) {
  if (readonly)
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    if (chdir(dir.c_str()) != 0) _exit(cannotenter);
    if (readonly && geteuid() == 0) {
      const gid_t nobodygroup = 65534;
      const uid_t nobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(nobodygroup) != 0 || setuid(nobody) != 0)
        _exit(cannotdrop);
    }
    if (readonly && access(".", W_OK) == 0) _exit(stillwritable);
    body();
    _exit(0);
  }
  int status = 0;
  const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
  if (readonly) fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  if (!waited) return "cannot run a child process";
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM
               ? "the child hung"
               : "the child died of signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case 0:
      return "";
    case cannotenter:
      return "the child cannot enter " + dir.string();
    case cannotdrop:
      return "skip: running as root and cannot change to user id 65534";
    case stillwritable:
      return "skip: cannot make a directory read-only for this user";
    default:
      return "the child exited with " + std::to_string(WEXITSTATUS(status));
  }
}

TEST(errorlog, recordsStartWithALineBreakAndEndWithout) {
  scratchdir dir;
  logerr("first", 12, "src/a.cpp");
  logmsg("second", 3456, "/abs/b.cpp");
  const std::string longmessage(100000, 'm');  // written whole, however long
  logmsg(longmessage.c_str(), 4294967295u, "c.cpp");
  EXPECT_EQ(readfile(logfilename),
            "\nerr: first (l.12, src/a.cpp)\nmss: second (l.3456, /abs/b.cpp)"
            "\nmss: " +
                longmessage + " (l.4294967295, c.cpp)");
}

TEST(errorlog, callSiteFormsTakeTheCallersLineAndFile) {
  scratchdir dir;
  const unsigned line = __LINE__ + 1;
  logerr(std::string("where am I"));
  EXPECT_EQ(readfile(logfilename),
            "\nerr: where am I (l." + std::to_string(line) + ", " + __FILE__ + ")");
}

TEST(errorlog, deleteRemovesAnEarlierRunsLog) {
  scratchdir dir;
  std::ofstream(logfilename) << "\nerr: stale (l.1, old.cpp)";
  logdelete();
  EXPECT_FALSE(std::filesystem::exists(logfilename));
  logdelete();  // nothing left to delete: still quiet
  logmsg("fresh", 1, "x.cpp");
  EXPECT_EQ(readfile(logfilename), "\nmss: fresh (l.1, x.cpp)");
}

TEST(errorlog, logtoSendsRecordsAndTheDeleteToAnotherFile) {
  scratchdir dir;
  fs::create_directory("state");
  const std::string elsewhere = (dir.path() / "state" / logfilename).string();
  std::ofstream(elsewhere) << stale;
  std::ofstream(logfilename) << "not this run's";
  logto(elsewhere);
  EXPECT_EQ(logpath(), elsewhere);
  logdelete();
  logerr("fresh", 7, "now.cpp");
  const std::string written = readfile(elsewhere);
  logto(logfilename);  // back to the working directory for the other tests
  EXPECT_EQ(written, fresh);
  EXPECT_EQ(readfile(logfilename), "not this run's");
  logmsg("here", 1, "x.cpp");
  EXPECT_EQ(readfile(logfilename), "not this run's\nmss: here (l.1, x.cpp)");
}

TEST(errorlog, aLogThatCannotBeOpenedIsDroppedSilently) {
  scratchdir dir;
  // A non-empty directory of the log's name can be neither removed nor opened
  // for appending (whatever the user's rights, root included).
  std::filesystem::create_directory(logfilename);
  std::ofstream(std::filesystem::path(logfilename) / "keep") << "x";
  logdelete();
  logerr("lost", 1, "x.cpp");
  logmsg("lost", 2, "x.cpp");
  EXPECT_TRUE(std::filesystem::is_directory(logfilename));
  EXPECT_EQ(readfile(std::filesystem::path(logfilename) / "keep"), "x");
}

// A log that cannot be deleted (its directory is read-only) is emptied
// instead, so that it never mixes two runs; whatever else bears its name is
// left alone.
TEST(errorlog, anUndeletableLogIsEmptiedOnlyIfItIsAPlainFile) {
  struct row {
    const char* name;
    void (*make)(const fs::path& log);
    fs::file_type type;    // what bears the log's name afterwards
    const char* contents;  // read through the name afterwards (nullptr: a fifo, not read)
  };
  const row rows[] = {
      {"an old log", [](const fs::path& log) { plantfile(log, stale); }, fs::file_type::regular,
       fresh},
      {"an old log it may not write",
       [](const fs::path& log) {
         std::ofstream(log) << stale;
         fs::permissions(log,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       fs::file_type::regular, stale},
      {"a link to another file", [](const fs::path& log) { fs::create_symlink("../victim", log); },
       fs::file_type::symlink, victimtext},
      {"a fifo",
       [](const fs::path& log) {
         ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
         letanyonewrite(log);
       },
       fs::file_type::fifo, nullptr},
  };
  for (const row& r : rows) {
    scratchdir dir;
    // Anyone may pass through the scratch directory to the victim.
    fs::permissions(dir.path(), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    plantfile("victim", victimtext);
    fs::create_directory("ro");
    const fs::path log = fs::path("ro") / logfilename;
    r.make(log);

    const std::string problem = inchild("ro", true, [] {
      logdelete();
      logerr("fresh", 7, "now.cpp");
    });
    if (problem.starts_with("skip: ")) GTEST_SKIP() << problem.substr(6);
    ASSERT_EQ(problem, "") << r.name;

    EXPECT_EQ(fs::symlink_status(log).type(), r.type) << r.name;
    if (r.contents != nullptr) {
      EXPECT_EQ(readfile(log), r.contents) << r.name;
    }
    EXPECT_EQ(readfile("victim"), victimtext) << r.name;
  }
}

TEST(errorlog, recordsAreNeverWrittenThroughALink) {
  struct row {
    const char* name;
    bool beforedelete;   // the link is there when the log is deleted
    const char* target;  // "victim" exists, "absent" does not
  };
  const row rows[] = {
      {"a link made before the delete", true, "victim"},
      {"a link made after the delete", false, "victim"},
      {"a dangling link made after the delete", false, "absent"},
  };
  for (const row& r : rows) {
    scratchdir dir;
    plantfile("victim", victimtext);
    if (r.beforedelete) fs::create_symlink(r.target, logfilename);
    logdelete();
    if (!r.beforedelete) fs::create_symlink(r.target, logfilename);
    logerr("fresh", 7, "now.cpp");
    logmsg("fresh", 8, "now.cpp");

    EXPECT_EQ(readfile("victim"), victimtext) << r.name;
    EXPECT_FALSE(fs::exists("absent")) << r.name;
    if (r.beforedelete) {
      // The delete took the link away; the records went to a file of their own.
      EXPECT_EQ(fs::symlink_status(logfilename).type(), fs::file_type::regular) << r.name;
      EXPECT_EQ(readfile(logfilename), "\nerr: fresh (l.7, now.cpp)\nmss: fresh (l.8, now.cpp)");
    } else {
      EXPECT_EQ(fs::symlink_status(logfilename).type(), fs::file_type::symlink) << r.name;
    }
  }
}

TEST(errorlog, aFifoBearingTheLogsNameGetsNoRecordsAndNeverBlocks) {
  for (const bool reader : {false, true}) {
    const char* name = reader ? "with a reader" : "without a reader";
    scratchdir dir;
    ASSERT_EQ(mkfifo(logfilename, 0666), 0);
    const int fd = reader ? open(logfilename, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (reader) {
      ASSERT_GE(fd, 0);
    }

    const std::string problem = inchild(".", false, [] {
      logerr("lost", 1, "x.cpp");
      logmsg("lost", 2, "x.cpp");
    });
    EXPECT_EQ(problem, "") << name;
    if (reader) {
      char got[64];
      EXPECT_EQ(read(fd, got, sizeof got), 0) << name << ": something was written";
      close(fd);
    }
    EXPECT_EQ(fs::symlink_status(logfilename).type(), fs::file_type::fifo) << name;
  }
}

// Names reach the log inside messages: each record stays one line whatever
// bytes a name holds. Control characters are written as \n, \r, \t or \xNN,
// bytes that are no part of valid UTF-8 (stray, cut short, overlong,
// surrogate or past U+10FFFF) as \xNN, and the C1 controls and the Unicode
// line and paragraph separators as \uNNNN. Valid UTF-8, backslashes and the
// texts of the records that hold no names keep their bytes.
TEST(errorlog, namesAreWrittenOnOneLineWithTheirControlsAndBadBytesEscaped) {
  const struct {
    const char* name;
    const char* message;
    const char* want;
  } rows[] = {
      {"line feed", "wall\n.png", "wall\\n.png"},
      {"carriage return", "wall\r.png", "wall\\r.png"},
      {"tab", "a\tb", "a\\tb"},
      {"escape sequence", "\x1b[2J\x1b]0;title\x07x", "\\x1b[2J\\x1b]0;title\\x07x"},
      {"other controls", "\x01\x0b\x0c\x1f\x7f", "\\x01\\x0b\\x0c\\x1f\\x7f"},
      {"accented names", "Bilder und Fotos/caf\xc3\xa9 \xc3\x9f\xe2\x82\xac\xf0\x9f\x8c\x8a.png",
       "Bilder und Fotos/caf\xc3\xa9 \xc3\x9f\xe2\x82\xac\xf0\x9f\x8c\x8a.png"},
      {"edges of valid UTF-8", "\xc2\xa0 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf",
       "\xc2\xa0 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf"},
      {"stray bytes",
       "a\xff"
       "b\x80"
       "c\xfe",
       "a\\xffb\\x80c\\xfe"},
      {"Latin-1", "caf\xe9.png", "caf\\xe9.png"},
      {"cut short", "\xc3 \xe2\x82 \xf0\x9f\x8c \xe2\x82",
       "\\xc3 \\xe2\\x82 \\xf0\\x9f\\x8c \\xe2\\x82"},
      {"overlong", "\xc0\xaf \xc1\xbf \xe0\x80\xaf \xf0\x80\x80\xaf \xc0\x8a",
       "\\xc0\\xaf \\xc1\\xbf \\xe0\\x80\\xaf \\xf0\\x80\\x80\\xaf \\xc0\\x8a"},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
      {"past U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80\x80\x80",
       "\\xf4\\x90\\x80\\x80 \\xf5\\x80\\x80\\x80"},
      {"C1 controls and line separators",
       "a\xc2\x85"
       "b\xc2\x9b"
       "c\xe2\x80\xa8"
       "d\xe2\x80\xa9",
       "a\\u0085b\\u009bc\\u2028d\\u2029"},
      {"backslashes", "C:\\Users\\ann\\wall.bmp", "C:\\Users\\ann\\wall.bmp"},
      {"a record without names", "Lock failed in gfxout::copy", "Lock failed in gfxout::copy"},
      {"another", "demomain(HWND) called", "demomain(HWND) called"},
      {"a formatted one", "setthreadprior failed: 13", "setthreadprior failed: 13"},
      {"picture refused",
       "background.bmp refused: unknown compression 4 (1%, 100 pixels; \"x\" 'y' # ~ {})",
       "background.bmp refused: unknown compression 4 (1%, 100 pixels; \"x\" 'y' # ~ {})"},
  };
  for (const auto& r : rows) {
    scratchdir dir;
    logerr(r.message, 5, "src/demo/texture.cpp");
    logmsg(r.message, 6, "src/app/main.cpp");
    EXPECT_EQ(readfile(logfilename), std::string("\nerr: ") + r.want +
                                         " (l.5, src/demo/texture.cpp)\nmss: " + r.want +
                                         " (l.6, src/app/main.cpp)")
        << r.name;
  }
  // The source file's path goes through the same rule.
  scratchdir dir;
  logerr("x", 1, "odd\ndir/a\xff.cpp");
  EXPECT_EQ(readfile(logfilename), "\nerr: x (l.1, odd\\ndir/a\\xff.cpp)");
}

// The lines of a log: what lies between its line breaks, the empty one before
// the first record left out.
std::vector<std::string> loglines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    lines.push_back(log.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

TEST(errorlog, aNameCannotForgeARecord) {
  scratchdir dir;
  logerr("wall\nmss: background now FORGED.png\r\nerr: x refused: not a picture", 103,
         "texture.cpp");
  const std::vector<std::string> lines = loglines(readfile(logfilename));
  ASSERT_EQ(lines.size(), 1u) << readfile(logfilename);
  EXPECT_EQ(lines[0],
            "err: wall\\nmss: background now FORGED.png\\r\\nerr: x refused: not a picture "
            "(l.103, texture.cpp)");
}

#ifdef PELLUM_REPLAY
// The real replay tool given a picture whose name holds a line break (and an
// escape sequence), and which it cannot use: the log's records about it are
// one line each, and none of them is the one the name spells.
TEST(errorlog, aPictureNamedWithALineBreakGivesOneLineRecords) {
  scratchdir dir;
  const std::string name = "wall\nmss: background now FORGED.png\x1b[8m";
  std::ofstream(name) << "not a picture at all";
  std::ofstream("frames.txt") << "0 160 120\n";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    unsetenv("XDG_STATE_HOME");
    execl(PELLUM_REPLAY, PELLUM_REPLAY, "--background", name.c_str(), "frames.txt", nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string log = readfile(logfilename);
  const std::vector<std::string> lines = loglines(log);
  ASSERT_EQ(lines.size(), 3u) << log;
  EXPECT_TRUE(lines[0].starts_with("mss: demomain(HWND) called (l.")) << log;
  EXPECT_TRUE(lines[1].starts_with("err: hbm is NULL (l.")) << log;
  EXPECT_TRUE(lines[2].starts_with("err: wall\\nmss: background now FORGED.png\\x1b[8m refused: "))
      << log;
}
#endif

}  // namespace
