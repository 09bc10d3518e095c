/*
 * Checks how initRunLog turns a command line and a module name into the first state of a run log
 * record. The tests go through initFrom, which fills the record with a pattern beforehand, so a
 * field that initRunLog forgets shows up as garbage. The expected values also fix the field
 * widths.
 */
#include "log/run_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace dralun {

namespace {

// The arguments are taken by value, so argv can point to writable strings that live until the call
// is over.
RunLogRecord initFrom(std::vector<std::string> arguments, const char* moduleName = "DRALUN") {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  RunLogRecord record;
  std::memset(&record, 0x5A, sizeof record);  // every field must be set or cleared
  initRunLog(static_cast<int>(arguments.size()), argv.data(), moduleName, record);
  return record;
}

// A slash does not separate names: "C:\a\b/c.exe" gives "b/c.exe", and a path without a backslash
// gives nothing. The long name is cut to 30 characters.
TEST(InitRunLogTest, ProgramNameIsTheTextAfterTheLastBackslash) {
  const char* cases[][2] = {
      {"C:\\tools\\run.exe", "run.exe"},
      {"dralun", ""},
      {"/usr/local/bin/dralun", ""},
      {"C:\\tools\\", ""},
      {"C:\\a\\b/c.exe", "b/c.exe"},
      {"C:\\0123456789012345678901234567890123456789.exe", "012345678901234567890123456789"},
  };
  for (const auto& c : cases) EXPECT_STREQ(initFrom({c[0], "a.ini"}).LogPrg, c[1]) << c[0];
}

TEST(InitRunLogTest, ArgumentsAreJoinedBySingleBlanksAndCut) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // 140 characters, one blank and the first 9 of the second argument fill the field's 150
  // characters. An empty argument still gets its blank.
  const std::string longArgument(140, 'x');
  const Case cases[] = {
      {{"prg", "a.ini", "src.dat", "parm.txt"}, "a.ini src.dat parm.txt"},
      {{"prg", "a.ini", "", "parm.txt"}, "a.ini  parm.txt"},
      {{"prg", "a.ini", "src.dat", "parm.txt", ""}, "a.ini src.dat parm.txt "},
      {{"prg", "my file.ini", "src"}, "my file.ini src"},
      {{"prg"}, ""},
      {{"prg", longArgument, "0123456789abc"}, longArgument + " 012345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(initFrom(c.arguments).LogPrm, c.expected);
}

TEST(InitRunLogTest, FillsStartTimeAndModuleAndClearsTheRest) {
  // The start time must lie between two clock readings; as 14 digits from year to second, the
  // texts sort in time order.
  const std::time_t before = std::time(nullptr);
  const RunLogRecord record = initFrom({"prg", "a.ini", "src.dat", "parm.txt"}, "DRALUN_MODULE");
  const std::time_t after = std::time(nullptr);

  ASSERT_EQ(std::strlen(record.LogStz), 14u);
  for (const char c : std::string(record.LogStz)) EXPECT_TRUE(std::isdigit(c)) << record.LogStz;
  char earliest[15], latest[15];
  std::strftime(earliest, sizeof earliest, "%Y%m%d%H%M%S", std::localtime(&before));
  std::strftime(latest, sizeof latest, "%Y%m%d%H%M%S", std::localtime(&after));
  EXPECT_GE(std::string(record.LogStz), earliest);
  EXPECT_LE(std::string(record.LogStz), latest);

  // The module name is cut to 10 characters.
  EXPECT_STREQ(record.LogMod, "DRALUN_MOD");
  EXPECT_STREQ(record.LogSch, "");
  EXPECT_STREQ(record.LogPnr, "");
  EXPECT_STREQ(record.LogFkt, "");
  EXPECT_STREQ(record.LogTTxt, "");
  EXPECT_STREQ(record.LogSTxt, "");
  EXPECT_STREQ(record.LogMsg, "");
  EXPECT_EQ(record.LogDtm, 0);
  EXPECT_EQ(record.LogTErr, 0);
  EXPECT_EQ(record.LogSErr, 0);
  EXPECT_EQ(record.LogTyp, 0);
}

}  // namespace

}  // namespace dralun
