// Writing the frames on POSIX: files created with O_EXCL under a directory
// descriptor, renamed with renameat, and the end signals caught so that no
// temporary file stays behind.
#include "frameout.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/pngwrite.h"

namespace replay {
namespace {

// The signals that end a run from outside and after which no temporary file
// may stay behind.
constexpr int endsignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file being written, for the signal handler. It is set and
// cleared only while the end signals are held (see heldsignals), so the
// handler never sees it half set.
volatile std::sig_atomic_t partialset = 0;
int partialdir = -1;
char partialname[64];

extern "C" void removepartial(int sig) {
  // unlinkat, sigaction and raise are async-signal-safe.
  if (partialset) ::unlinkat(partialdir, partialname, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Held until the handler returns, then delivered with the default action:
  // the process ends killed by `sig`, as it would have without the handler.
  ::raise(sig);
}

// Holds the end signals for its lifetime.
class heldsignals {
 public:
  heldsignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : endsignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~heldsignals() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int saved = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  heldsignals(const heldsignals&) = delete;
  heldsignals& operator=(const heldsignals&) = delete;

 private:
  sigset_t previous_;
};

void setpartial(int dir, const std::string& name) {
  static_assert(sizeof partialname > 48, "room for a temporary frame name");
  std::snprintf(partialname, sizeof partialname, "%s", name.c_str());
  partialdir = dir;
  partialset = 1;
}

void clearpartial() {
  partialset = 0;
}

std::string errnotext(int err) {
  return std::strerror(err);
}

}  // namespace

std::string probewrite(const std::filesystem::path& dir) {
  const std::filesystem::path probe =
      dir / (".pellum-replay-probe-" + std::to_string(static_cast<long>(::getpid())));
  std::FILE* f = std::fopen(probe.c_str(), "wbx");
  if (f == nullptr) return "cannot be written: " + errnotext(errno);
  std::fclose(f);
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return "";
}

void removepartialonsignal() {
  struct sigaction catcher {};
  catcher.sa_handler = removepartial;
  sigemptyset(&catcher.sa_mask);
  for (int sig : endsignals) sigaddset(&catcher.sa_mask, sig);
  for (int sig : endsignals) {
    // A signal ignored from the start (nohup) stays ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &catcher, nullptr);
  }
}

frameout::frameout(std::filesystem::path dir) : dir_(std::move(dir)) {
  dirfd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd_ < 0) direrrno_ = errno;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  seed_ = (static_cast<std::uint64_t>(::getpid()) << 32) ^
          static_cast<std::uint64_t>(now.tv_sec) * 1000000007u ^
          static_cast<std::uint64_t>(now.tv_nsec);
}

frameout::~frameout() {
  if (dirfd_ >= 0) ::close(dirfd_);
}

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
  if (dirfd_ < 0) return fail("cannot open " + dir_.string() + ": " + errnotext(direrrno_));

  // Create the temporary file under a name nobody holds. Signals are held
  // from its creation until the handler knows its name.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    temp = "." + name + ".";
    for (int i = 0; i < 6; ++i) {
      seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
      temp += letters[(seed_ >> 33) % (sizeof letters - 1)];
    }
    heldsignals held;
    fd = ::openat(dirfd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) setpartial(dirfd_, temp);
    if (fd < 0 && errno != EEXIST) return fail(errnotext(errno));
  }
  if (fd < 0) return fail("no free temporary name");

  // Takes the temporary file away again after a failure.
  const auto discard = [&](const std::string& reason) {
    heldsignals held;
    ::unlinkat(dirfd_, temp.c_str(), 0);
    clearpartial();
    return fail(reason);
  };

  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    const int err = errno;
    ::close(fd);
    return discard(errnotext(err));
  }
  std::string reason;
  bool ok = pngwrite::write(out, picture.data(), width, height, reason);
  if (std::fclose(out) != 0 && ok) {
    reason = errnotext(errno);
    ok = false;
  }
  if (!ok) return discard(reason);

  // Whole: give it its frame name. rename replaces whatever stands under
  // that name, a link included, and never follows it.
  {
    heldsignals held;
    if (::renameat(dirfd_, temp.c_str(), dirfd_, name.c_str()) != 0) {
      const int err = errno;
      ::unlinkat(dirfd_, temp.c_str(), 0);
      clearpartial();
      return fail(errnotext(err));
    }
    clearpartial();
  }
  ++written_;
  return true;
}

}  // namespace replay
