#include "demo/errorlog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport.h"

namespace {

using testsupport::readfile;
using testsupport::scratchdir;

TEST(errorlog, recordsStartWithALineBreakAndEndWithout) {
  scratchdir dir;
  logerr("first", 12, "src/a.cpp");
  logmsg("second", 3456, "/abs/b.cpp");
  EXPECT_EQ(readfile(logfilename),
            "\nerr: first (l.12, src/a.cpp)\nmss: second (l.3456, /abs/b.cpp)");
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

}  // namespace
