// The command lines of both programs: the parser as a table of cases, and
// the built programs for what they print and their exit status.
#include "core/cmdline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/errorlog.h"
#include "testsupport.h"

namespace {

using cmdline::action;

// Builds views over the strings without copying them, so the vector of words must outlive whatever
// the parser is given.
std::vector<std::string_view> view(const std::vector<std::string>& words) {
  return {words.begin(), words.end()};
}

// Each row gives the arguments and the expected action. The error text is compared on every row
// and must be empty unless the action is usage. Window and background are compared only on rows
// whose action is run.
TEST(cmdline, pellumCommandLines) {
  const struct {
    std::vector<std::string> args;
    action what;
    bool window;
    const char* background;  // nullptr: none given
    const char* error;       // the whole message for action::usage
  } cases[] = {
      {{}, action::run, false, nullptr, ""},
      {{"--window"}, action::run, true, nullptr, ""},
      {{"--background", "wall.png"}, action::run, false, "wall.png", ""},
      {{"--background=wall.png"}, action::run, false, "wall.png", ""},
      {{"--background", "-"},
       action::run,
       false,
       "-",
       ""},  // a value, though it looks like an option
      {{"--background", "--window"}, action::run, false, "--window", ""},
      {{"--background=a=b"}, action::run, false, "a=b", ""},
      {{"--window", "--background", "x.jpg"}, action::run, true, "x.jpg", ""},
      {{"--background", "x.jpg", "--window"}, action::run, true, "x.jpg", ""},
      {{"--"}, action::run, false, nullptr, ""},
      {{"--help"}, action::help, false, nullptr, ""},
      {{"-h"}, action::help, false, nullptr, ""},
      {{"--window", "--help"}, action::help, false, nullptr, ""},
      {{"--version"}, action::version, false, nullptr, ""},
      {{"--version", "--bogus"}, action::version, false, nullptr, ""},
      // Usage errors: the first one met is named.
      {{"--bogus"}, action::usage, false, nullptr, "unknown option '--bogus'"},
      {{"--bogus", "--help"}, action::usage, false, nullptr, "unknown option '--bogus'"},
      {{"-w"}, action::usage, false, nullptr, "unknown option '-w'"},
      {{"--windows"}, action::usage, false, nullptr, "unknown option '--windows'"},
      {{"--Window"}, action::usage, false, nullptr, "unknown option '--Window'"},
      {{"--help=1"}, action::usage, false, nullptr, "unknown option '--help=1'"},
      {{"--window=yes"}, action::usage, false, nullptr, "--window takes no value"},
      {{"--window", "--window"}, action::usage, false, nullptr, "--window given twice"},
      {{"--background"}, action::usage, false, nullptr, "--background needs a picture file"},
      {{"--background="}, action::usage, false, nullptr, "--background needs a picture file"},
      {{"--background", ""}, action::usage, false, nullptr, "--background needs a picture file"},
      {{"--background", "a", "--background", "b"},
       action::usage,
       false,
       nullptr,
       "--background given twice"},
      {{"wall.png"}, action::usage, false, nullptr, "unexpected argument 'wall.png'"},
      {{"-"}, action::usage, false, nullptr, "unexpected argument '-'"},
      {{"--", "--window"}, action::usage, false, nullptr, "unexpected argument '--window'"},
  };
  // Every row is parsed separately, so a row's outcome cannot depend on rows before it.
  for (const auto& c : cases) {
    // Prints the argument list with any failure, so the failing row can be found.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto p = cmdline::parsepellum(view(c.args));
    EXPECT_EQ(p.what, c.what);
    EXPECT_EQ(p.error, c.error);
    // Help, version and usage rows give no expectation for the options, so only run rows reach the
    // checks below.
    if (c.what != action::run) continue;
    EXPECT_EQ(p.opt.window, c.window);
    // Maps both an absent optional and a nullptr column to the same "(none)" text so both sides
    // compare as strings. For example, the row {"--window"} expects nullptr, the parser leaves the
    // background empty, and both sides read "(none)".
    EXPECT_EQ(p.opt.background.value_or("(none)"),
              c.background != nullptr ? c.background : "(none)");
  }
}

// Same shape as the pellum table, plus the one positional script argument. Rows whose action is
// not run leave out, out and script unchecked.
TEST(cmdline, replayCommandLines) {
  const struct {
    std::vector<std::string> args;
    action what;
    const char* out;         // nullptr: none given
    const char* background;  // nullptr: none given
    // Holds "" on rows that don't run, since it is never compared there.
    const char* script;
    const char* error;
  } cases[] = {
      {{"s.txt"}, action::run, nullptr, nullptr, "s.txt", ""},
      {{"--out", "dir", "s.txt"}, action::run, "dir", nullptr, "s.txt", ""},
      {{"s.txt", "--out", "dir"}, action::run, "dir", nullptr, "s.txt", ""},
      {{"--out=dir", "s.txt"}, action::run, "dir", nullptr, "s.txt", ""},
      {{"--background", "w.png", "s.txt"}, action::run, nullptr, "w.png", "s.txt", ""},
      {{"--background=w.gif", "--out=o", "s.txt"}, action::run, "o", "w.gif", "s.txt", ""},
      {{"-"}, action::run, nullptr, nullptr, "-", ""},
      {{"--", "--out"}, action::run, nullptr, nullptr, "--out", ""},
      {{"--out", "o", "--", "-x"}, action::run, "o", nullptr, "-x", ""},
      {{"--help"}, action::help, nullptr, nullptr, "", ""},
      {{"-h", "s.txt"}, action::help, nullptr, nullptr, "", ""},
      {{"--version"}, action::version, nullptr, nullptr, "", ""},
      {{"s.txt", "--version"}, action::version, nullptr, nullptr, "", ""},
      {{"--", "--help"}, action::run, nullptr, nullptr, "--help", ""},
      // Usage errors.
      {{}, action::usage, nullptr, nullptr, "", "no script given"},
      {{"--out", "dir"}, action::usage, nullptr, nullptr, "", "no script given"},
      {{"--out"}, action::usage, nullptr, nullptr, "", "--out needs a directory"},
      {{"s.txt", "--out"}, action::usage, nullptr, nullptr, "", "--out needs a directory"},
      {{"--out", "", "s.txt"}, action::usage, nullptr, nullptr, "", "--out needs a directory"},
      {{"--out=", "s.txt"}, action::usage, nullptr, nullptr, "", "--out needs a directory"},
      {{"--out", "x", "--out", "y", "s.txt"},
       action::usage,
       nullptr,
       nullptr,
       "",
       "--out given twice"},
      {{"--background", "s.txt"}, action::usage, nullptr, nullptr, "", "no script given"},
      {{"s.txt", "--background"},
       action::usage,
       nullptr,
       nullptr,
       "",
       "--background needs a picture file"},
      {{"--background", "", "s.txt"},
       action::usage,
       nullptr,
       nullptr,
       "",
       "--background needs a picture file"},
      {{"--background=a", "--background=b", "s.txt"},
       action::usage,
       nullptr,
       nullptr,
       "",
       "--background given twice"},
      {{"--frames", "s.txt"}, action::usage, nullptr, nullptr, "", "unknown option '--frames'"},
      {{"-o", "x", "s.txt"}, action::usage, nullptr, nullptr, "", "unknown option '-o'"},
      {{"--window", "s.txt"}, action::usage, nullptr, nullptr, "", "unknown option '--window'"},
      {{"s.txt", "t.txt"}, action::usage, nullptr, nullptr, "", "more than one script given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto p = cmdline::parsereplay(view(c.args));
    EXPECT_EQ(p.what, c.what);
    EXPECT_EQ(p.error, c.error);
    if (c.what != action::run) continue;
    // Uses the same "(none)" sentinel for a missing --out as for a missing background.
    EXPECT_EQ(p.opt.out.value_or("(none)"), c.out != nullptr ? c.out : "(none)");
    EXPECT_EQ(p.opt.background.value_or("(none)"),
              c.background != nullptr ? c.background : "(none)");
    EXPECT_EQ(p.opt.script, c.script);
  }
}

// Expects "" for a usable picture. A failed lookup gives the system's error text, and a path that
// exists but is a directory or a FIFO gives "not a regular file".
TEST(cmdline, pictureNamedOnTheCommandLineMustBeAFile) {
  testsupport::scratchdir dir;
  std::ofstream("picture.png") << "x";
  std::filesystem::create_directory("folder");
  ::mkfifo("pipe", 0600);
  EXPECT_EQ(cmdline::unusablepicture("picture.png"), "");
  EXPECT_EQ(cmdline::unusablepicture("missing.png"), "No such file or directory");
  // The lookup fails because a path component, picture.png, is a file and not a directory.
  EXPECT_EQ(cmdline::unusablepicture("picture.png/x"), "Not a directory");
  EXPECT_EQ(cmdline::unusablepicture("folder"), "not a regular file");
  EXPECT_EQ(cmdline::unusablepicture("pipe"), "not a regular file");
}

// ---------------------------------------------------------------------------
// The programs themselves.

struct ran {
  // Stays -1 when the shell could not be started or the program did not exit normally, for example
  // when a signal killed it.
  int status = -1;
  std::string out;
  std::string err;
};

// The program path is single-quoted, but args is passed to the shell as it stands. The shell
// therefore splits the words and honours quotes, so "--background ''" passes one empty argument.
// Output goes to out.txt and err.txt in the current directory. Stdin comes from /dev/null so a
// program that reads input ends at once.
ran runprogram(const std::string& program, const std::string& args) {
  const std::string command = "'" + program + "' " + args + " >out.txt 2>err.txt </dev/null";
  const int raw = std::system(command.c_str());
  ran r;
  // WEXITSTATUS is only meaningful once WIFEXITED says the child ended through exit.
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = testsupport::readfile("out.txt");
  r.err = testsupport::readfile("err.txt");
  return r;
}

// Counts newline characters, so "a\nb\n" gives 2 and a last line without a newline is not counted.
std::size_t lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(cmdline, programsAnswerVersionHelpAndBadUsage) {
  const struct {
    const char* program;
    const char* name;
    const char* usage;
    // Starts with a space because it is appended straight after "--background missing.png" further
    // down.
    const char* script;  // what the program needs after its options to run
  } programs[] = {
#ifdef PELLUM_PROGRAM
      {PELLUM_PROGRAM, "pellum", cmdline::pellumusage, ""},
#endif
#ifdef PELLUM_REPLAY
      {PELLUM_REPLAY, "pellum-replay", cmdline::replayusage, " x.txt"},
#endif
  };
  // The table is filled only when the build defines both PELLUM_PROGRAM and PELLUM_REPLAY.
  // Requiring two entries makes a build lacking either one fail instead of quietly testing less.
  ASSERT_EQ(std::size(programs), 2u) << "both programs are built with the tests";
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    // Each program runs in its own scratch directory, so a log left by one cannot affect the
    // other's file checks.
    testsupport::scratchdir dir;

    ran r = runprogram(p.program, "--version");
    EXPECT_EQ(r.status, 0);
    // The version goes to stdout as the program's name, a space and 1.0.0, then a newline.
    EXPECT_EQ(r.out, std::string(p.name) + " 1.0.0\n");
    EXPECT_EQ(r.err, "");

    r = runprogram(p.program, "--help");
    EXPECT_EQ(r.status, 0);
    // The synopsis is checked against the same usage constant the command-line module exports, so
    // help text and error messages must agree.
    EXPECT_TRUE(r.out.starts_with(std::string("usage: ") + p.usage + "\n")) << r.out;
    EXPECT_NE(r.out.find("--background FILE"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    // Every entry is a usage error for both programs, though for different reasons on each side.
    // "--window=1 x.txt" is an unknown option for pellum-replay but "takes no value" for pellum.
    // "--background missing.png x.txt" fails the picture check for pellum-replay, while pellum
    // meets x.txt as an unexpected argument.
    for (const char* bad : {"--bogus", "--background", "--background ''",
                            "--background missing.png x.txt", "--window=1 x.txt"}) {
      SCOPED_TRACE(bad);
      r = runprogram(p.program, bad);
      // Exit status 2 marks a usage error, apart from 0 for help and version.
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      // One line: the program's name, what is wrong, and the synopsis.
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      EXPECT_TRUE(r.err.starts_with(std::string(p.name) + ": ")) << r.err;
      EXPECT_TRUE(r.err.ends_with(std::string("; usage: ") + p.usage + "\n")) << r.err;
      // Nothing ran: no log, no frames.
      EXPECT_FALSE(std::filesystem::exists(logfilename));
    }
    // Appends the program's script so parsing succeeds and the picture check is what fails. Only
    // the middle of the message is checked, the part between the program's name and the usage
    // synopsis.
    r = runprogram(p.program, std::string("--background missing.png") + p.script);
    EXPECT_NE(r.err.find(": --background missing.png: No such file or directory;"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
