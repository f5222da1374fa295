// Where F12's pictures go: the pictures folder of user-dirs.dirs, the names,
// and files that are never replaced, against real directories.
#include "core/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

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
  const std::string oldhome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const char* oldconfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedconfig = oldconfig != nullptr ? oldconfig : "";
  ::setenv("HOME", (here + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (here + "/config").c_str(), 1);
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

  ::setenv("HOME", oldhome.c_str(), 1);
  if (oldconfig != nullptr) ::setenv("XDG_CONFIG_HOME", savedconfig.c_str(), 1);
}

}  // namespace
