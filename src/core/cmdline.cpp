/*
 * Turns the words after a program's name into a parsed<> value for each program, walking them once
 * with a cursor so that an option may take the following word as its value. Each loop step
 * classifies one word, and the first problem found becomes a usage result. --help and --version
 * return at once, dropping options already read. The remaining functions split argv, test a named
 * picture through std::filesystem, and build the version line from the build's PELLUM_VERSION.
 */
#include "core/cmdline.h"

#include <filesystem>
#include <system_error>

#include "core/threadcount.h"

#ifndef PELLUM_VERSION
#error "PELLUM_VERSION must be defined by the build (the project's version)"
#endif

namespace cmdline {
namespace {

// Reads the command line word by word. An option's value is the rest of its
// word after '=' or else the next word.
class reader {
 public:
  explicit reader(std::span<const std::string_view> args) : args_(args) {}

  bool done() const { return at_ >= args_.size(); }
  std::string_view next() { return args_[at_++]; }

  // The option name of `word` ("--out" for "--out=x").
  static std::string_view name(std::string_view word) {
    // Only "--" words are split at '=', so "-h=x" stays whole, matches no option and is reported
    // as unknown.
    if (!word.starts_with("--")) return word;
    // With no '=', find gives npos and substr keeps the whole word: "--out=x" gives "--out", and
    // "--out" stays "--out".
    return word.substr(0, word.find('='));
  }

  // Takes the value of the option in `word` into `into`; "" when it is
  // fine, else what is wrong. `what` names the value for the message.
  std::string value(std::string_view word, std::optional<std::string>& into, const char* what) {
    const std::string option(name(word));
    if (into) return option + " given twice";
    std::string_view v;
    // A word longer than its name can only be name plus '=', so the value starts one past the '='.
    // "--out=" gives an empty value, refused below.
    if (word.size() > option.size()) {
      v = word.substr(option.size() + 1);
    } else if (!done()) {
      // The next word is taken even if it looks like an option: "--out --threads" makes
      // "--threads" the directory.
      v = next();
    } else {
      return option + " needs " + what;
    }
    if (v.empty()) return option + " needs " + what;
    into = std::string(v);
    return "";
  }

 private:
  std::span<const std::string_view> args_;
  std::size_t at_ = 0;
};

// A word that reads as an option: "-x", "--x"; "-" alone is a file name.
bool isoption(std::string_view word) {
  return word.size() > 1 && word.starts_with('-');
}

template <typename options>
parsed<options> usageerror(std::string why) {
  parsed<options> p;
  p.what = action::usage;
  p.error = std::move(why);
  return p;
}

template <typename options>
parsed<options> just(action what) {
  parsed<options> p;
  p.what = what;
  return p;
}

// A flag that takes no value, given as "--name=..." or twice.
std::string flag(std::string_view word, bool& into) {
  const std::string option(reader::name(word));
  // As in value(), extra characters can only be "=...", so even "--window=" is refused.
  if (word.size() > option.size()) return option + " takes no value";
  if (into) return option + " given twice";
  into = true;
  return "";
}

// Takes --threads's value, a count from 1 to threadcount::most, into `into`;
// "" when it is fine, else what is wrong.
std::string threadsvalue(reader& r, std::string_view word, std::optional<unsigned>& into) {
  std::optional<std::string> text;
  if (into) return "--threads given twice";
  // `text` is a fresh local, so value()'s given-twice test never fires here; the test on `into`
  // above does that job.
  if (std::string problem = r.value(word, text, "a thread count"); !problem.empty()) return problem;
  into = threadcount::parse(*text);
  if (!into)
    return "--threads " + *text + ": not a thread count (1 to " +
           std::to_string(threadcount::most) + ")";
  return "";
}

}  // namespace

const char* const pellumusage = "pellum [--window] [--background FILE] [--help] [--version]";
const char* const replayusage =
    "pellum-replay [--out DIR] [--background FILE] [--threads N] SCRIPT";

parsed<pellumoptions> parsepellum(std::span<const std::string_view> args) {
  using result = parsed<pellumoptions>;
  result p;
  reader r(args);
  while (!r.done()) {
    const std::string_view word = r.next();
    const std::string_view name = reader::name(word);
    std::string problem;
    // Matched on the whole word, not the name, so "--help=x" falls through to unknown option.
    if (word == "--help" || word == "-h") {
      return just<pellumoptions>(action::help);
    } else if (word == "--version") {
      return just<pellumoptions>(action::version);
    } else if (name == "--window") {
      problem = flag(word, p.opt.window);
    } else if (name == "--background") {
      problem = r.value(word, p.opt.background, "a picture file");
    } else if (word == "--") {
      // pellum takes no positional argument, so any word after "--" is unexpected. A "--" as the
      // last word is accepted.
      if (!r.done()) problem = "unexpected argument '" + std::string(r.next()) + "'";
    } else if (isoption(word)) {
      problem = "unknown option '" + std::string(word) + "'";
    } else {
      problem = "unexpected argument '" + std::string(word) + "'";
    }
    if (!problem.empty()) return usageerror<pellumoptions>(std::move(problem));
  }
  return p;
}

parsed<replayoptions> parsereplay(std::span<const std::string_view> args) {
  parsed<replayoptions> p;
  reader r(args);
  bool havescript = false;
  bool optionsdone = false;
  while (!r.done()) {
    const std::string_view word = r.next();
    const std::string_view name = reader::name(word);
    std::string problem;
    // Once "--" is seen, every word is treated as the script, even one starting with '-': "--
    // --help" names a script "--help".
    if (!optionsdone && (word == "--help" || word == "-h")) {
      return just<replayoptions>(action::help);
    } else if (!optionsdone && word == "--version") {
      return just<replayoptions>(action::version);
    } else if (!optionsdone && word == "--") {
      optionsdone = true;
    } else if (!optionsdone && name == "--out") {
      problem = r.value(word, p.opt.out, "a directory");
    } else if (!optionsdone && name == "--background") {
      problem = r.value(word, p.opt.background, "a picture file");
    } else if (!optionsdone && name == "--threads") {
      problem = threadsvalue(r, word, p.opt.threads);
    } else if (!optionsdone && isoption(word)) {
      problem = "unknown option '" + std::string(word) + "'";
    } else if (havescript) {
      problem = "more than one script given";
    } else {
      p.opt.script = word;
      havescript = true;
    }
    if (!problem.empty()) return usageerror<replayoptions>(std::move(problem));
  }
  // Checked only after the loop, so --help or --version alone return before it.
  if (!havescript) return usageerror<replayoptions>("no script given");
  return p;
}

std::vector<std::string_view> words(int argc, char** argv) {
  std::vector<std::string_view> out;
  // Starts at 1 to skip the program's name. The views point into argv's strings and are valid only
  // while those are.
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

std::string unusablepicture(const std::string& path) {
  std::error_code error;
  // The error_code overload reports failures in `error` instead of throwing, and its message
  // becomes the reason.
  const auto status = std::filesystem::status(path, error);
  if (error) return error.message();
  // status follows symlinks, so a link to a regular file passes, while directories and devices are
  // refused.
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  return "";
}

std::string versionline(std::string_view name) {
  // Adjacent literals join at compile time, so PELLUM_VERSION must expand to a string literal.
  return std::string(name) + " " PELLUM_VERSION;
}

}  // namespace cmdline
