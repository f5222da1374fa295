// The replay tool, run as its built binary: command line, script errors,
// output directory, the frames it writes and the line it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/errorlog.h"
#include "core/textdraw.h"
#include "testsupport.h"

#ifdef PELLUM_REPLAY

namespace {

namespace fs = std::filesystem;

struct outcome {
  int status = -1;  // exit status; -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  long peakkb = 0;     // highest resident memory (child runs only)
  std::string killed;  // why the test had to kill it, if it did
};

struct picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // (R << 16) | (G << 8) | B

  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[std::size_t{y} * width + x];
  }
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

picture readpng(const fs::path& file) {
  picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return p;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return p;
  }
  p.width = image.width;
  p.height = image.height;
  p.pixels.resize(std::size_t{p.width} * p.height);
  for (std::size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] =
        (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return p;
}

// Splits "frames=N ms_per_frame=X.XXX tracer=T threads=K\n", the whole
// output, into N, X, T and K.
bool lastline(const std::string& out, std::string& frames, std::string& ms, std::string& tracer,
              std::string& threads) {
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view head = "frames=", middle = " ms_per_frame=", tail = " tracer=",
                         count = " threads=";
  const std::size_t gap = out.find(middle);
  const std::size_t last = out.find(tail);
  const std::size_t end = out.find(count);
  if (!out.starts_with(head) || gap == std::string::npos || last == std::string::npos ||
      end == std::string::npos || last < gap || end < last || !out.ends_with('\n'))
    return false;
  frames = out.substr(head.size(), gap - head.size());
  ms = out.substr(gap + middle.size(), last - gap - middle.size());
  tracer = out.substr(last + tail.size(), end - last - tail.size());
  threads = out.substr(end + count.size(), out.size() - 1 - end - count.size());
  const std::size_t point = ms.find('.');
  return digits(frames) && point != std::string::npos && digits(ms.substr(0, point)) &&
         ms.size() - point - 1 == 3 && digits(ms.substr(point + 1)) && !tracer.empty() &&
         tracer.find_first_of(" \n") == std::string::npos && digits(threads);
}

bool lastline(const std::string& out, std::string& frames, std::string& ms, std::string& tracer) {
  std::string threads;
  return lastline(out, frames, ms, tracer, threads);
}

bool lastline(const std::string& out, std::string& frames, std::string& ms) {
  std::string tracer;
  return lastline(out, frames, ms, tracer);
}

// A pellum-replay run in the background in the working directory, for tests
// that act on it while it runs; stdout and stderr go to files as with run().
// It is killed if the test leaves it running.
class child {
 public:
  explicit child(const std::vector<std::string>& args) {
    std::vector<std::string> words{PELLUM_REPLAY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // The tool starts with default signal handling, whatever the test
      // runner was started with (a shell's background job ignores SIGINT).
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~child() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  bool started() const { return pid_ > 0; }

  // False once it has ended.
  bool running() {
    if (!ended_ && ::wait4(pid_, &status_, WNOHANG, &usage_) == pid_) ended_ = true;
    return !ended_;
  }

  // Stops it; true once it is stopped, false if it ended first.
  bool pause() {
    if (ended_) return false;
    ::kill(pid_, SIGSTOP);
    int st = 0;
    if (::wait4(pid_, &st, WUNTRACED, &usage_) != pid_) return false;
    if (WIFSTOPPED(st)) return true;
    status_ = st;
    ended_ = true;
    return false;
  }

  void resume() { ::kill(pid_, SIGCONT); }
  void send(int sig) { ::kill(pid_, sig); }

  // Waits for it to end. It is killed when still running after `seconds`, or
  // when its resident memory passes `rsslimitkb` (0: no limit).
  outcome finish(std::chrono::seconds seconds = std::chrono::seconds(120), long rsslimitkb = 0) {
    outcome o;
    const auto deadline = std::chrono::steady_clock::now() + seconds;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        o.killed = "still running after " + std::to_string(seconds.count()) + " s";
      } else if (rsslimitkb > 0 && residentkb() > rsslimitkb) {
        o.killed = "resident memory passed " + std::to_string(rsslimitkb) + " kB";
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      ::kill(pid_, SIGKILL);
      ::kill(pid_, SIGCONT);
      ::wait4(pid_, &status_, 0, &usage_);
      ended_ = true;
    }
    if (WIFEXITED(status_)) o.status = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) o.signal = WTERMSIG(status_);
    o.peakkb = usage_.ru_maxrss;
    o.out = testsupport::readfile("stdout.txt");
    o.err = testsupport::readfile("stderr.txt");
    return o;
  }

 private:
  long residentkb() const {
    std::ifstream statm("/proc/" + std::to_string(pid_) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  rusage usage_{};
};

class replaytest : public ::testing::Test {
 protected:
  testsupport::scratchdir dir;

  // Runs pellum-replay in the scratch directory; stdout and stderr are
  // caught in files there.
  outcome run(const std::vector<std::string>& args) {
    std::string command = quoted(PELLUM_REPLAY);
    for (const std::string& a : args) {
      command += ' ';
      command += quoted(a);
    }
    command += " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    outcome o;
    if (raw != -1 && WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
    o.out = testsupport::readfile("stdout.txt");
    o.err = testsupport::readfile("stderr.txt");
    return o;
  }

  static void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  // Names in the scratch directory besides the captured output.
  static std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
    names.erase("stdout.txt");
    names.erase("stderr.txt");
    return names;
  }

  // The frames of a run with --out, decoded.
  std::vector<picture> frames(const std::string& script) {
    fs::remove_all("frames");
    write("script.txt", script);
    const outcome o = run({"--out", "frames", "script.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<picture> shown;
    for (int n = 1; fs::exists("frames/" + name(n)); ++n)
      shown.push_back(readpng("frames/" + name(n)));
    EXPECT_TRUE(o.out.starts_with("frames=" + std::to_string(shown.size()) + " ")) << o.out;
    return shown;
  }

  static std::string name(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "frame-%05d.png", n);
    return text;
  }

  // A script of `count` frames, the cursor still and a drop now and then.
  static std::string longscript(int count) {
    std::string script;
    for (int i = 0; i < count; ++i)
      script += std::to_string(i * 16) + " 160 120" + (i % 7 == 1 ? " a\n" : "\n");
    return script;
  }

  // The number of frame files in "frames", counting from frame 1 up to the
  // first gap.
  static int framecount() {
    int n = 0;
    while (fs::exists(fs::symlink_status("frames/" + name(n + 1)))) ++n;
    return n;
  }

  // Stops `run`, a run into "frames", once its first frame is there; returns
  // the number of frames written by then, 0 when the run never got there.
  static int pauseafterfirstframe(child& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists("frames/" + name(1))) {
      if (!run.running() || std::chrono::steady_clock::now() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return run.pause() ? framecount() : 0;
  }

  // Names in "frames" that are not a whole 320x240 frame-N.png for N from 1
  // to framecount(): a part-written or temporary file, or one past a gap.
  // With `lastonly`, only the last frame is decoded.
  static std::vector<std::string> notwholeframes(bool lastonly = false) {
    std::vector<std::string> bad;
    const int count = framecount();
    for (const auto& e : fs::directory_iterator("frames")) {
      const std::string n = e.path().filename();
      int number = 0;
      for (int i = 1; i <= count && number == 0; ++i)
        if (n == name(i)) number = i;
      bool whole = number > 0;
      if (whole && (!lastonly || number == count)) {
        const picture p = readpng(e.path());
        whole = p.width == 320 && p.height == 240;
      }
      if (!whole) bad.push_back(n);
    }
    return bad;
  }
};

TEST_F(replaytest, badScriptLinesAreNamedAndNothingRuns) {
  struct badcase {
    std::string script;
    int line;
    std::string message;
  };
  const std::vector<badcase> cases = {
      {"0 0 0\n-1 0 0\n", 2, "clock -1 is negative"},
      {"-99999999999999999999999 0 0\n", 1, "clock -99999999999999999999999 is negative"},
      {"4294967296 0 0\n", 1, "clock 4294967296 is out of range"},
      {"99999999999999999999999 0 0\n", 1, "clock 99999999999999999999999 is out of range"},
      {"abc 0 0\n", 1, "clock 'abc' is not a whole number"},
      {"1.5 0 0\n", 1, "clock '1.5' is not a whole number"},
      {"+5 0 0\n", 1, "clock '+5' is not a whole number"},
      {"0x10 0 0\n", 1, "clock '0x10' is not a whole number"},
      {"0 2147483648 0\n", 1, "X 2147483648 is out of range"},
      {"0 0 -2147483649\n", 1, "Y -2147483649 is out of range"},
      {"0 1e3 0\n", 1, "X '1e3' is not a whole number"},
      {"0 - 0\n", 1, "X '-' is not a whole number"},
      {"7\n", 1, "missing X and Y"},
      {"7 5\n", 1, "missing Y"},
      {"# warm-up\n\n0 0 0 a\n  \t\n0 0 0 q\n", 5, "unknown key 'q'"},
      {"0 0 0 0\n", 1, "unknown key '0'"},
      {"0 0 0 escape\n", 1, "unknown key 'escape'"},
      {"0 0 0 a,s\n", 1, "unknown key 'a,s'"},
      {"0 0 0 # trailing note\n", 1, "unknown key '#'"},
      {"0 0 0 \x01\n", 1, "unknown key '\\x01'"},
      {std::string("0 0 0 a\0b\n", 10), 1, "unknown key 'a\\x00b'"},
      // Lines past 4096 bytes, their line end not counted, whatever they hold.
      {"0 0 0\n0 0 0" + std::string(4092, ' ') + "\n", 2, "line too long"},
      {"0 0 0" + std::string(4091, ' ') + "\r\n", 1, "line too long"},
      {"#" + std::string(5000, '#') + "\n0 0 0\n", 1, "line too long"},
      {"\n\n" + std::string(10000, '\0'), 3, "line too long"},
  };
  for (const badcase& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove("script.txt");
    write("script.txt", c.script);
    const outcome o = run({"--out", "frames", "script.txt"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: script.txt:" + std::to_string(c.line) + ": " + c.message),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.out, "");
    // No log, no frame directory: the script is checked before the demo runs.
    EXPECT_EQ(entries(), std::set<std::string>{"script.txt"});
  }
}

TEST_F(replaytest, unreadableScriptIsNamed) {
  fs::create_directory("adir");
  for (const std::string script : {"missing.txt", "adir"}) {
    SCOPED_TRACE(script);
    const outcome o = run({"--out", "frames", script});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: " + script + ": cannot read"), std::string::npos) << o.err;
    EXPECT_EQ(entries(), std::set<std::string>{"adir"});
  }
}

TEST_F(replaytest, badUsageGivesTheUsageLine) {
  write("a.txt", "0 0 0\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--out"},
      {"--out", "frames"},
      {"a.txt", "--out"},
      {"--out", "", "a.txt"},
      {"--out", "x", "--out", "y", "a.txt"},
      {"--frames", "a.txt"},
      {"-o", "x", "a.txt"},
      {"a.txt", "a.txt"},
      {"--threads", "0", "a.txt"},
      {"--threads=257", "a.txt"},
      {"--threads", "two", "a.txt"},
      {"--threads", "+2", "a.txt"},
      {"--threads", "", "a.txt"},
      {"--threads", "2", "--threads", "2", "a.txt"},
      {"a.txt", "--threads"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const outcome o = run(args);
    EXPECT_EQ(o.status, 2);
    // One line, ending in the synopsis.
    EXPECT_TRUE(o.err.ends_with(
        "; usage: pellum-replay [--out DIR] [--background FILE] [--threads N] SCRIPT\n"))
        << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(entries(), std::set<std::string>{"a.txt"});
  }
}

TEST_F(replaytest, unusableOutputDirectoryStopsBeforeTheRun) {
  write("script.txt", "0 0 0\n");
  write("plain", "not a directory");
  for (const std::string out : {"plain", "plain/sub"}) {
    SCOPED_TRACE(out);
    const outcome o = run({"--out", out, "script.txt"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: output directory " + out), std::string::npos) << o.err;
    EXPECT_EQ(entries(), (std::set<std::string>{"script.txt", "plain"}));
  }
}

TEST_F(replaytest, frameThatCannotBeWrittenEndsTheRunWithStatusOne) {
  write("script.txt", longscript(120));
  child run({"--out", "frames", "script.txt"});
  ASSERT_TRUE(run.started());
  const int done = pauseafterfirstframe(run);
  ASSERT_GT(done, 0);
  ASSERT_LT(done, 100);
  const int next = done + 1;
  fs::create_directories("frames/" + name(next));  // a directory where the next frame goes
  run.resume();
  const outcome o = run.finish();
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("pellum-replay: cannot write frames/" + name(next)), std::string::npos)
      << o.err;
  EXPECT_TRUE(fs::is_directory("frames/" + name(next)));
  EXPECT_FALSE(fs::exists("frames/" + name(next + 1)));
  // The frames before it are whole, and no temporary file is left.
  fs::remove("frames/" + name(next));
  EXPECT_EQ(framecount(), done);
  EXPECT_EQ(notwholeframes(), std::vector<std::string>{});
  // The demo still ended the ordinary way.
  EXPECT_TRUE(fs::exists(logfilename));
}

TEST_F(replaytest, lastLineGivesFramesAndMeanTime) {
  struct runcase {
    std::string script;
    std::string frames;
  };
  const std::vector<runcase> cases = {
      {"0 160 120\n16 160 120\n33 160 120\n", "3"},
      {"", "0"},
      {"# only a comment\n\n", "0"},
      {"0 0 0 esc\n10 0 0\n", "0"},  // Escape before the first frame
      {"0 0 0\n10 0 0 Esc\n20 0 0\n", "1"},
      // The longest lines taken: 4096 bytes before the line end.
      {"0 0 0" + std::string(4091, ' ') + "\n", "1"},
      {"0 0 0" + std::string(4090, ' ') + "\r\n", "1"},
      {"#" + std::string(4095, '-') + "\n0 0 0" + std::string(4091, '\t'), "1"},
  };
  for (const runcase& c : cases) {
    SCOPED_TRACE(c.script);
    write("script.txt", c.script);
    const outcome o = run({"script.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::string frames, ms;
    ASSERT_TRUE(lastline(o.out, frames, ms)) << o.out;
    EXPECT_EQ(frames, c.frames);
    if (c.frames == "0") {
      EXPECT_EQ(ms, "0.000");
    }
    // The demo ran: its log is there even when no frame was.
    EXPECT_TRUE(fs::exists(logfilename));
  }
}

TEST_F(replaytest, outWritesOnePngPerFrameIntoANewDirectory) {
  write("script.txt", "0 160 120\n16 160 120\n# pause\n33 160 120 9\n50 160 120\n");
  const outcome o = run({"--out", "a/b/frames", "script.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 9), "frames=4 ");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator("a/b/frames")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{name(1), name(2), name(3), name(4)}));
  for (const std::string& n : names) {
    const picture p = readpng("a/b/frames/" + n);
    EXPECT_EQ(p.width, 320u) << n;
    EXPECT_EQ(p.height, 240u) << n;
  }
  // A second run over the same directory is refused and leaves them be.
  const std::string first = testsupport::readfile("a/b/frames/" + name(1));
  fs::remove("a/b/frames/" + name(4));
  EXPECT_EQ(run({"--out", "a/b/frames", "script.txt"}).status, 2);
  EXPECT_EQ(testsupport::readfile("a/b/frames/" + name(1)), first);
  EXPECT_FALSE(fs::exists("a/b/frames/" + name(4)));
}

// --background puts the named picture on the wall in place of background.bmp
// in the working directory, which is then not read at all.
TEST_F(replaytest, backgroundOptionNamesTheWallPicture) {
  write("script.txt", "0 160 120\n16 160 120\n");
  fs::create_directory("pictures");
  fs::copy_file(PELLUM_TESTDATA "/golden/background.bmp", "pictures/wall.bmp");
  const outcome named = run({"--out", "named", "--background", "pictures/wall.bmp", "script.txt"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(testsupport::readfile(logfilename).find("hbm is NULL"), std::string::npos);

  // The same picture as background.bmp gives the same frames; with neither
  // the wall is empty and the frames differ.
  fs::copy_file("pictures/wall.bmp", "background.bmp");
  ASSERT_EQ(run({"--out", "plain", "script.txt"}).status, 0);
  fs::remove("background.bmp");
  ASSERT_EQ(run({"--out", "empty", "script.txt"}).status, 0);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(name(i));
    const std::string frame = testsupport::readfile("named/" + name(i));
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame, testsupport::readfile("plain/" + name(i)));
    EXPECT_NE(frame, testsupport::readfile("empty/" + name(i)));
  }

  // A background.bmp in the working directory is not what is shown.
  write("background.bmp", "not a picture");
  fs::remove_all("named");
  ASSERT_EQ(run({"--out", "named", "--background", "pictures/wall.bmp", "script.txt"}).status, 0);
  EXPECT_EQ(testsupport::readfile("named/" + name(1)), testsupport::readfile("plain/" + name(1)));
}

// Runs pellum-replay with stderr on a pseudo-terminal and stdout in
// "stdout.txt"; gives what the terminal received, and the exit status.
std::string runonterminal(const std::vector<std::string>& args, int& status) {
  std::vector<std::string> words{PELLUM_REPLAY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int master = -1, slave = -1;
  status = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "(no pseudo-terminal)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(slave, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed its end
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
  return got;
}

// On a terminal stderr gets one line, redrawn in place, ending with all
// frames done and the rate; through a pipe or into a file, none. stdout is
// the same either way.
TEST_F(replaytest, progressLineOnATerminalOnly) {
  write("script.txt", longscript(40));
  int status = -1;
  const std::string terminal = runonterminal({"script.txt"}, status);
  ASSERT_EQ(status, 0) << terminal;
  const std::string out = testsupport::readfile("stdout.txt");
  std::string frames, ms;
  ASSERT_TRUE(lastline(out, frames, ms)) << out;
  EXPECT_EQ(frames, "40");

  // Every update starts with a carriage return and clears the rest of the
  // line; the terminal turns the one final newline into "\r\n".
  EXPECT_TRUE(terminal.starts_with("\rframe 1 of 40")) << testing::PrintToString(terminal);
  EXPECT_TRUE(terminal.ends_with(" frames/s\x1b[K\r\n")) << testing::PrintToString(terminal);
  const std::size_t last = terminal.rfind("\rframe ");
  EXPECT_TRUE(terminal.substr(last).starts_with("\rframe 40 of 40, ")) << terminal.substr(last);
  EXPECT_EQ(terminal.find('\n'), terminal.size() - 1);

  // A pipe: no line at all, the same stdout.
  const int raw = std::system(
      ("'" + std::string(PELLUM_REPLAY) + "' script.txt 2>&1 >pipeout.txt | cat >pipeerr.txt")
          .c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(testsupport::readfile("pipeerr.txt"), "");
  std::string pframes;
  ASSERT_TRUE(lastline(testsupport::readfile("pipeout.txt"), pframes, ms));
  EXPECT_EQ(pframes, "40");
}

// The last line names what traced the frames, and the scalar reference,
// chosen from the environment, draws the very same frames as the vector
// kernels do.
TEST_F(replaytest, referenceTracerDrawsTheSameFramesAndSaysSo) {
  fs::copy_file(PELLUM_TESTDATA "/golden/background.bmp", "background.bmp");
  fs::copy_file(PELLUM_TESTDATA "/golden/drops.txt", "script.txt");

  const outcome fast = run({"--out", "fast", "script.txt"});
  ASSERT_EQ(fast.status, 0) << fast.err;
  ::setenv("PELLUM_TRACER", "reference", 1);
  const outcome reference = run({"--out", "reference", "script.txt"});
  ::unsetenv("PELLUM_TRACER");
  ASSERT_EQ(reference.status, 0) << reference.err;

  std::string frames, ms, tracer, rframes, rtracer;
  ASSERT_TRUE(lastline(fast.out, frames, ms, tracer)) << fast.out;
  ASSERT_TRUE(lastline(reference.out, rframes, ms, rtracer)) << reference.out;
  EXPECT_EQ(rtracer, "reference");
  EXPECT_NE(tracer, "") << fast.out;
  ASSERT_EQ(frames, rframes);
  ASSERT_NE(frames, "0");
  for (int i = 1; i <= std::stoi(frames); ++i) {
    SCOPED_TRACE(name(i));
    const std::string a = testsupport::readfile("fast/" + name(i));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, testsupport::readfile("reference/" + name(i)));
  }
}

// The thread count: all cores unless PELLUM_THREADS or --threads (which wins)
// says otherwise; a PELLUM_THREADS that is not a count is named on stderr and
// in the log, and the run goes on with all cores.
TEST_F(replaytest, threadCountComesFromTheOptionOrTheEnvironment) {
  write("script.txt", "0 160 120\n16 160 120\n");
  const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  struct countcase {
    const char* environment;  // PELLUM_THREADS, unset when null
    std::vector<std::string> args;
    std::string threads;
    bool complaint;
  };
  const std::vector<countcase> cases = {
      {nullptr, {}, cores, false},
      {nullptr, {"--threads", "1"}, "1", false},
      {nullptr, {"--threads=3"}, "3", false},
      {"7", {}, "7", false},
      {"256", {}, "256", false},
      {"2", {"--threads", "5"}, "5", false},
      {"many", {}, cores, true},
      {"0", {}, cores, true},
      {"-1", {}, cores, true},
      {" 2", {}, cores, true},
      {"", {}, cores, true},
      {"257", {}, cores, true},
      {"many", {"--threads", "2"}, "2", false},
  };
  for (const countcase& c : cases) {
    SCOPED_TRACE(std::string("PELLUM_THREADS=") + (c.environment ? c.environment : "(unset)"));
    SCOPED_TRACE(::testing::PrintToString(c.args));
    if (c.environment != nullptr) ::setenv("PELLUM_THREADS", c.environment, 1);
    std::vector<std::string> args = c.args;
    args.push_back("script.txt");
    const outcome o = run(args);
    ::unsetenv("PELLUM_THREADS");
    EXPECT_EQ(o.status, 0) << o.err;
    std::string frames, ms, tracer, threads;
    ASSERT_TRUE(lastline(o.out, frames, ms, tracer, threads)) << o.out;
    EXPECT_EQ(frames, "2");
    EXPECT_EQ(threads, c.threads);
    const std::string complaint = c.complaint
                                      ? std::string("PELLUM_THREADS=") + c.environment +
                                            " is not a thread count (1 to 256): using " + cores
                                      : "";
    EXPECT_EQ(o.err, complaint.empty() ? "" : "pellum-replay: " + complaint + "\n");
    const std::string log = testsupport::readfile(logfilename);
    EXPECT_EQ(log.find(complaint.empty() ? "PELLUM_THREADS" : complaint) != std::string::npos,
              c.complaint)
        << log;
  }
}

TEST_F(replaytest, directoryHoldingFramesOfAnEarlierRunIsRefused) {
  write("script.txt", "0 160 120\n16 160 120\n");
  write("victim", "not a picture");
  struct stalecase {
    std::vector<std::string> files;  // in "frames"
    std::string link;                // a link "frames/frame-00002.png" to this, if given
    std::string shown;               // the name in the message
  };
  const std::vector<stalecase> cases = {
      {{name(1)}, "", name(1)},
      {{name(7), name(3), "notes.txt"}, "", name(3)},
      {{"frame-1.png"}, "", "frame-1.png"},
      {{}, "../victim", name(2)},
      {{}, "../nowhere", name(2)},
      {{".frame-00002.png.Qx81zT"}, "", ".frame-00002.png.Qx81zT"},  // left by a killed run
      {{".frame-00002.png.Qx81zT", name(9)}, "", name(9)},
  };
  for (const stalecase& c : cases) {
    SCOPED_TRACE(c.shown);
    fs::remove_all("frames");
    fs::create_directory("frames");
    for (const std::string& f : c.files) write("frames/" + f, "earlier " + f);
    if (!c.link.empty()) fs::create_symlink(c.link, "frames/" + name(2));
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator("frames")) before.insert(e.path().filename());

    const outcome o = run({"--out", "frames", "script.txt"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: output directory frames holds frames of an earlier run (" +
                         c.shown + "); remove them or choose another directory"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.out, "");
    // Nothing written, not even the log: the demo never ran.
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator("frames")) after.insert(e.path().filename());
    EXPECT_EQ(after, before);
    for (const std::string& f : c.files)
      EXPECT_EQ(testsupport::readfile("frames/" + f), "earlier " + f);
    EXPECT_EQ(testsupport::readfile("victim"), "not a picture");
    EXPECT_EQ(entries(), (std::set<std::string>{"script.txt", "victim", "frames"}));
  }

  // Other files are no frames and do not stop the run.
  fs::remove_all("frames");
  fs::create_directory("frames");
  const std::vector<std::string> others = {"notes.txt", "frame-00001.png.bak", "frame-00001.jpg",
                                           ".pellum-probe"};
  for (const std::string& f : others) write("frames/" + f, f);
  const outcome o = run({"--out", "frames", "script.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(framecount(), 2);
  for (const std::string& f : others) EXPECT_EQ(testsupport::readfile("frames/" + f), f);
}

TEST_F(replaytest, linkUnderAFrameNameIsReplacedNotWrittenThrough) {
  write("victim", "not a picture");
  write("script.txt", longscript(120));
  child run({"--out", "frames", "script.txt"});
  ASSERT_TRUE(run.started());
  const int done = pauseafterfirstframe(run);
  ASSERT_GT(done, 0);
  ASSERT_LT(done, 100);
  // Links planted mid-run under the names of the next frames: to a file,
  // and to a name nothing holds.
  fs::create_symlink("../victim", "frames/" + name(done + 1));
  fs::create_symlink("../nowhere", "frames/" + name(done + 2));
  run.resume();
  const outcome o = run.finish();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testsupport::readfile("victim"), "not a picture");
  EXPECT_FALSE(fs::exists(fs::symlink_status("nowhere")));
  for (int n : {done + 1, done + 2}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("frames/" + name(n))));
  }
  EXPECT_EQ(framecount(), 120);
  EXPECT_EQ(notwholeframes(), std::vector<std::string>{});
}

TEST_F(replaytest, signalMidFrameLeavesOnlyWholeFrames) {
  write("script.txt", longscript(100000));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove_all("frames");
    child run({"--out", "frames", "script.txt"});
    ASSERT_TRUE(run.started());
    ASSERT_GT(pauseafterfirstframe(run), 0);
    // Stop it at odd moments until one falls within the writing of a frame,
    // and send the signal there.
    bool midframe = false;
    for (int attempt = 0; attempt < 500 && !midframe; ++attempt) {
      midframe = !notwholeframes(true).empty();
      if (!midframe) {
        run.resume();
        std::this_thread::sleep_for(std::chrono::microseconds(100 + 137 * (attempt % 23)));
        ASSERT_TRUE(run.pause());
      }
    }
    EXPECT_TRUE(midframe) << "never stopped within the writing of a frame";
    const int written = framecount();
    run.send(sig);
    run.resume();
    const outcome o = run.finish();
    EXPECT_EQ(o.signal, sig) << o.err;  // it still dies of the signal
    EXPECT_GE(framecount(), written);
    EXPECT_EQ(notwholeframes(), std::vector<std::string>{});
  }
}

TEST_F(replaytest, endlessLinesAreRefusedInBoundedMemory) {
  // The memory of a run that is refused on its first line, to measure from.
  write("bad.txt", "0 0 0 q\n");
  child small({"bad.txt"});
  ASSERT_TRUE(small.started());
  const outcome base = small.finish();
  ASSERT_EQ(base.status, 2) << base.err;
  const long limitkb = base.peakkb + 64 * 1024;

  // A frame holding 100 million key names: a 200 MB line.
  {
    std::ofstream big("big.txt", std::ios::binary);
    big << "0 0 0";
    const std::string keys = [] {
      std::string k;
      for (int i = 0; i < 1 << 20; ++i) k += " a";
      return k;
    }();
    for (int i = 0; i < 100; ++i) big.write(keys.data(), static_cast<std::streamsize>(keys.size()));
    big << "\n";
  }
  for (const std::string script : {"big.txt", "/dev/zero"}) {
    SCOPED_TRACE(script);
    child run({script});
    ASSERT_TRUE(run.started());
    const outcome o = run.finish(std::chrono::seconds(60), limitkb);
    EXPECT_EQ(o.killed, "");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("pellum-replay: " + script + ":1: line too long"), std::string::npos)
        << o.err;
    EXPECT_LT(o.peakkb, limitkb);
  }
}

// The first frame's camera is not a number: every traced pixel reads texel
// (0, 0) of the wall; the bottom row is never traced and stays black.
TEST_F(replaytest, firstFrameIsTheTopLeftTexelAboveABlackBottomRow) {
  // Without a picture the wall is pure blue.
  std::vector<picture> shown = frames("0 160 120\n");
  ASSERT_EQ(shown.size(), 1u);
  const picture& blue = shown[0];
  ASSERT_EQ(blue.pixels.size(), 320u * 240u);
  for (std::uint32_t y = 0; y < 240; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      ASSERT_EQ(blue.at(x, y), y == 239 ? 0x000000u : 0x0000FFu) << x << "," << y;

  // A 3x2 picture written by ImageMagick: its top-left pixel everywhere.
  ASSERT_EQ(std::system("convert -size 3x2 xc:'#17A5C3' -fill '#FF0000' -draw 'point 1,0' "
                        "-fill '#00FF00' -draw 'point 0,1' -type TrueColor BMP3:background.bmp"),
            0);
  shown = frames("0 160 120\n");
  ASSERT_EQ(shown.size(), 1u);
  const picture& texel = shown[0];
  ASSERT_EQ(texel.pixels.size(), 320u * 240u);
  for (std::uint32_t y = 0; y < 240; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      ASSERT_EQ(texel.at(x, y), y == 239 ? 0x000000u : 0x17A5C3u) << x << "," << y;
}

TEST_F(replaytest, keyNamesInAnyLetterCaseAndCarriageReturns) {
  // The same run written with lower-case keys, with upper-case keys and
  // Windows line ends, and with tabs; it must give the same frames.
  const std::string lower = "0 160 120\n100 160 120 a s\n600 100 140 d 3\n900 100 140 f\n";
  const std::string upper =
      "# upper case\r\n0 160 120\r\n\r\n100 160 120 A S\r\n600 100 140 D 3\r\n900 100 140 F\r\n";
  const std::string tabs = "0\t160\t120\n100\t160\t120\ta\tS\n600 100 140\tD\t3\n900 100 140 f";
  const std::vector<picture> a = frames(lower);
  ASSERT_EQ(a.size(), 4u);
  const std::vector<picture> b = frames(upper);
  const std::vector<picture> c = frames(tabs);
  ASSERT_EQ(b.size(), 4u);
  ASSERT_EQ(c.size(), 4u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].pixels, b[i].pixels) << "frame " << i + 1;
    EXPECT_EQ(a[i].pixels, c[i].pixels) << "frame " << i + 1;
  }

  // And the keys do something: without them the frames differ from frame 2
  // on (the drop made in frame 2 is traced from frame 3).
  const std::vector<picture> none = frames("0 160 120\n100 160 120\n600 100 140\n900 100 140\n");
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[1].pixels, a[1].pixels);
  EXPECT_NE(none[2].pixels, a[2].pixels);
  EXPECT_NE(none[3].pixels, a[3].pixels);

  // The widest values of each field are taken and run.
  write("script.txt", "4294967295 2147483647 -2147483648\n0 -2147483648 2147483647 a\n");
  const outcome o = run({"script.txt"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 9), "frames=2 ");
}

TEST_F(replaytest, frameRateBoxWhileFIsHeld) {
  // The first one-second window closes in frame 3 (clock 1000) after two
  // frames; frame 4 shows fps=2.
  const std::vector<picture> plain = frames("0 160 120\n500 160 120\n1000 160 120\n1500 160 120\n");
  const std::vector<picture> held =
      frames("0 160 120\n500 160 120 F\n1000 160 120\n1500 160 120 f\n");
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(held.size(), 4u);
  const auto withtext = [](picture p, const std::string& text) {
    display::drawtext(p.pixels.data(), 320 * 4, 320, 240, 0, 0, text);
    return p.pixels;
  };
  EXPECT_EQ(held[0].pixels, plain[0].pixels);
  EXPECT_EQ(held[1].pixels, withtext(plain[1], "fps=0"));
  EXPECT_EQ(held[2].pixels, plain[2].pixels);
  EXPECT_EQ(held[3].pixels, withtext(plain[3], "fps=2"));
  // The box is white with black text at the top-left corner.
  EXPECT_EQ(held[3].at(0, 0), 0xFFFFFFu);
  EXPECT_NE(plain[3].at(0, 0), 0xFFFFFFu);
}

}  // namespace

#endif  // PELLUM_REPLAY
