// The settings tool, run as the real program.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings_key.h"
#include "settings/settings_reader.h"
#include "settings_test_files.h"

// POSIX leaves this declaration to the program. Passing it on lets the tool see the same
// DRALUN_SETTINGS_KEY as the settingsKey() calls in this process, so both sides encipher alike.
extern char** environ;

namespace dralun {

namespace {

// An exitCode of -1 means the program did not end by exiting, for example because a signal killed
// it.
struct ToolRun {
  int exitCode;
  std::string output;
  std::string errors;
};

// Runs the built tool on a settings file in files_ and then looks at the exit code, the two output
// streams and the bytes on disk. The streams are kept in scratch_, so the entry count of files_
// shows whether the tool left a temporary file beside the settings file.
class SettingsToolTest : public ::testing::Test {
 protected:
  ToolRun run(const std::vector<std::string>& arguments, const std::string& input = "") {
    const std::string inputPath = scratch_.file("stdin");
    const std::string outputPath = scratch_.file("stdout");
    const std::string errorsPath = scratch_.file("stderr");
    // Standard input is a file, so the tool meets the end of input right after these bytes, and at
    // once when the string is empty.
    writeFileBytes(inputPath, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens its three streams itself at descriptors 0, 1 and 2. O_TRUNC drops what an
    // earlier run in the same test wrote.
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> words{DRALUN_INI_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must therefore stay unchanged until the
    // child is started. The null pointer after them ends the list.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, DRALUN_INI_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // The output files are read after waitpid has returned, when the child can write no more.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFileBytes(outputPath),
            readFileBytes(errorsPath)};
  }

  // As a keeper of the settings file who is not root; needs root itself.
  ToolRun runAs(uid_t user, gid_t group, const std::vector<std::string>& arguments) {
    const std::string outputPath = scratch_.file("stdout");
    const std::string errorsPath = scratch_.file("stderr");
    std::vector<std::string> words{DRALUN_INI_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Built before the fork, so the child makes nothing but system calls between fork and execve
    // and allocates no memory.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    // A plain fork leaves room to change user and groups in the child before the tool starts.
    const pid_t child = ::fork();
    if (child == 0) {
      // Opened while the child is still root, because mkdtemp makes scratch_ accessible to its
      // owner only. The descriptors stay usable after the change of user.
      const int input = ::open("/dev/null", O_RDONLY);
      const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // The order matters: the supplementary groups and the group go first, because after setuid
      // to an ordinary user the process may no longer change them. A failed step ends the child
      // with 126 and a failed execve with 127, which no test takes for the tool's own 1 or 2.
      // _exit keeps the child from running the exit handlers of the test program.
      if (input < 0 || output < 0 || errors < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
          ::dup2(errors, 2) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 ||
          ::setuid(user) != 0) {
        ::_exit(126);
      }
      ::execve(DRALUN_INI_BINARY, argv.data(), environ);
      ::_exit(127);
    }
    EXPECT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFileBytes(outputPath),
            readFileBytes(errorsPath)};
  }

  // What the batch program would read for `key`.
  std::string batchValue(const std::string& key) {
    SettingsEntry entry{};
    readSetting("", key.c_str(), 0, path().c_str(), entry);
    // The reader stops at the first entry that matches, which may be one with number 0 or an empty
    // section. Comparing the key proves that the wanted entry answered.
    EXPECT_EQ(std::string(entry.key), key);
    return entry.value;
  }

  std::string path() const { return files_.file("VORANTIUM.INI"); }
  mode_t modeOf(const std::string& file) {
    // Zeroed, so a file that cannot be examined yields mode 0 and fails the comparison with an
    // expected mode.
    struct stat status {};
    ::stat(file.c_str(), &status);
    // Drops the file type bits and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
    return status.st_mode & 07777;
  }
  struct stat statusOf(const std::string& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status;
  }

  // Holds the settings file and nothing else, which is why tests expect a count of 1 after a run.
  TemporaryDirectory files_;
  TemporaryDirectory scratch_;
};

// The number is passed as text so that a stored form such as "  7" can be written; lineEnd closes
// both lines.
std::string entry(const std::string& section, const std::string& number, const std::string& key,
                  const std::string& plain, const char* lineEnd = "\n") {
  return ";" + section + ";" + lineEnd + number + ";" + key + ";" + enciphered(plain) + lineEnd;
}

TEST_F(SettingsToolTest, SecretFromStandardInputReadsBackAsTheBatchProgramAsks) {
  // The ';', the blank and the byte outside ASCII would be damaged if the value were split,
  // trimmed or converted on its way.
  const std::string secret = "s3cr;et pw\xF6";
  const ToolRun set = run({"set", path(), "PASS"}, secret + "\n");
  ASSERT_EQ(set.exitCode, 0) << set.errors;
  EXPECT_EQ(batchValue("PASS"), secret);
  // The file did not exist before, so 0600 is the mode the tool gives to a new one.
  EXPECT_EQ(modeOf(path()), 0600u);
  EXPECT_EQ(readFileBytes(path()).find(secret), std::string::npos);
  EXPECT_EQ(set.output.find(secret), std::string::npos);
  EXPECT_EQ(set.errors.find(secret), std::string::npos);
  EXPECT_EQ(directoryEntryCount(files_.path()), 1);

  // A CR LF at the end of standard input counts as the line end and is not stored, unlike a
  // carriage return inside the value, which is refused.
  ASSERT_EQ(run({"set", path(), "LOGIN"}, "batch\r\n").exitCode, 0);
  ASSERT_EQ(run({"set", path(), "NET8", "svc.werk"}).exitCode, 0);
  EXPECT_EQ(batchValue("LOGIN"), "batch");
  EXPECT_EQ(batchValue("NET8"), "svc.werk");
  // Asked again, since adding two entries must not disturb the one stored first.
  EXPECT_EQ(batchValue("PASS"), secret);

  const ToolRun get = run({"get", path(), "PASS"});
  EXPECT_EQ(get.exitCode, 0);
  EXPECT_EQ(get.output, secret + "\n");
}

TEST_F(SettingsToolTest, KeyTheBatchProgramNeverReadsIsStoredWithAWarning) {
  struct Case {
    const char* key;
    const char* warning;  // "" for none
  } cases[] = {
      {"NET8", ""},
      {"NTE8",
       "never reads the key \"NTE8\"; it reads only NET8, SCHEMA, LOGIN and PASS "
       "(exactly so, in capitals). Did you mean NET8? Storing it anyway.\n"},
      {"Login",
       "never reads the key \"Login\"; it reads only NET8, SCHEMA, LOGIN and PASS "
       "(exactly so, in capitals). Did you mean LOGIN? Storing it anyway.\n"},
      {"PRINTER",
       "never reads the key \"PRINTER\"; it reads only NET8, SCHEMA, LOGIN and PASS "
       "(exactly so, in capitals). Storing it anyway.\n"},
  };
  // The cases share one file, which grows by one entry per key. NTE8 has two letters swapped and
  // Login differs in case, so both get a suggestion; PRINTER is close to none of the known keys
  // and gets none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ToolRun set = run({"set", path(), c.key, "value"});
    EXPECT_EQ(set.exitCode, 0);
    if (c.warning[0] == '\0') {
      EXPECT_EQ(set.errors, "");
    } else {
      // Compared as a whole, so a further message on standard error would fail the case.
      EXPECT_EQ(set.errors, std::string("dralun-ini: warning: the batch program ") + c.warning);
    }
    EXPECT_EQ(batchValue(c.key), "value");
  }
}

// The blank is added by set and taken off again by get. It uses up one byte, which is why a schema
// may have 95 bytes where other values may have 96.
TEST_F(SettingsToolTest, SchemaGetsTheBlankTheBatchProgramDrops) {
  ASSERT_EQ(run({"set", path(), "SCHEMA", "WERK_NORD"}).exitCode, 0);
  EXPECT_EQ(batchValue("SCHEMA"), "WERK_NORD ");
  EXPECT_EQ(run({"get", path(), "SCHEMA"}).output, "WERK_NORD\n");
}

TEST_F(SettingsToolTest, ReplacingAValueKeepsEverythingElseByteForByte) {
  // The section in mixed case, the blanks before 7 and the CR LF line ends would be at risk if the
  // tool rebuilt the file from parsed fields.
  const std::string before = entry("DRALUN", "1", "NET8", "svc", "\r\n") +
                             entry("Werk", "  7", "LOGIN", "old", "\r\n") +
                             entry("DRALUN", "3", "PASS", "pw", "\r\n");
  writeFileBytes(path(), before);
  ::chmod(path().c_str(), 0640);

  ASSERT_EQ(run({"set", path(), "LOGIN"}, "new login\n").exitCode, 0);

  std::string expected = before;
  const std::string oldHex = enciphered("old");
  // Exchanges the hex text alone; number, key and line ends around it stay as they were.
  expected.replace(expected.find(oldHex), oldHex.size(), enciphered("new login"));
  EXPECT_EQ(readFileBytes(path()), expected);
  // An existing file keeps its mode; 0600 is for new files only.
  EXPECT_EQ(modeOf(path()), 0640u);
  EXPECT_EQ(batchValue("LOGIN"), "new login");
}

TEST_F(SettingsToolTest, ReplacingTheFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the file another owner";
  writeFileBytes(path(), entry("DRALUN", "1", "NET8", "svc"));
  // Neither id is root's, so a replacement file that kept the ids of its creator would be noticed.
  // chown takes bare numbers, so no such account has to exist.
  ASSERT_EQ(::chown(path().c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(path().c_str(), 0640), 0);

  ASSERT_EQ(run({"set", path(), "PASS"}, "pw\n").exitCode, 0);

  const struct stat after = statusOf(path());
  EXPECT_EQ(after.st_uid, 1234u);
  EXPECT_EQ(after.st_gid, 5678u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(batchValue("PASS"), "pw");
}

TEST_F(SettingsToolTest, RefusesWhenTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the tool as another user";
  const std::string before = entry("DRALUN", "1", "NET8", "svc");
  writeFileBytes(path(), before);
  ASSERT_EQ(::chown(path().c_str(), 4321, 4321), 0);
  // Readable for others, so the keeper can load the file although 4321 owns it, and the run gets
  // as far as the replacement.
  ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
  // The keeper may write in the directory, so only the owner stands in the way.
  ASSERT_EQ(::chown(files_.path().c_str(), 1234, 5678), 0);

  const ToolRun refused = runAs(1234, 5678, {"set", path(), "LOGIN", "batch"});

  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("refused: cannot give the new file the owner and group"),
            std::string::npos)
      << refused.errors;
  // The message must also give the system's own reason, which is EPERM when an ordinary user tries
  // to give a file away.
  EXPECT_NE(refused.errors.find(std::strerror(EPERM)), std::string::npos) << refused.errors;
  EXPECT_EQ(readFileBytes(path()), before);
  EXPECT_EQ(statusOf(path()).st_uid, 4321u);
  // A count of 1 shows that no unfinished replacement file stays behind after the refusal.
  EXPECT_EQ(directoryEntryCount(files_.path()), 1);
}

TEST_F(SettingsToolTest, AppendingKeepsTheFileLineEnds) {
  // Numbering starts at 4 to tell the two apart: the new entry gets 6, one above the 5 before it,
  // and not 3 as a count of the entries would give.
  const std::string before = entry("DRALUN", "4", "NET8", "svc", "\r\n") + ";DRALUN;\r\n5;PASS;" +
                             enciphered("pw");  // last line without its line end
  writeFileBytes(path(), before);
  ASSERT_EQ(run({"set", path(), "LOGIN", "batch"}).exitCode, 0);
  // The open last line is closed first, with CR LF like the rest of the file. Without that the new
  // header would run on in the value of PASS.
  EXPECT_EQ(readFileBytes(path()),
            before + "\r\n;DRALUN;\r\n6;LOGIN;" + enciphered("batch") + "\r\n");
  EXPECT_EQ(batchValue("PASS"), "pw");
}

// A value line of PASS that is `length` characters long without its line end.
std::string passValueLine(std::size_t length) {
  // The length must not be below that of the unpadded line, because the unsigned subtraction for
  // the padding would wrap around.
  std::string line = "2;PASS;" + enciphered("pw");
  line.append(length - line.size(), 'X');
  return line;
}

// When the reader cuts the PASS value line, the rest of it is the header of
// the LOGIN entry; the line after it is LOGIN's value line.
std::string withCutPassLine(std::size_t length, const std::string& lineEnd) {
  // At 420 characters the reader leaves 21 X's and the line end as a header; at 399 it leaves the
  // line end alone. A shorter PASS line would be read whole, the LOGIN line would then be taken as
  // a header, and its value would be lost.
  return entry("DRALUN", "1", "NET8", "svc", lineEnd.c_str()) + ";DRALUN;" + lineEnd +
         passValueLine(length) + lineEnd + "3;LOGIN;" + enciphered("batch") + lineEnd;
}

TEST_F(SettingsToolTest, ReplacesAValueLineThatTheReaderTakesWhole) {
  for (const char* lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    // With its line end this is the longest value line the reader takes in one piece. Nothing
    // spills into the next read, so the line may be shortened.
    const std::string longLine = passValueLine(398);
    const std::string before = entry("DRALUN", "1", "NET8", "svc", lineEnd) + ";DRALUN;" + lineEnd +
                               longLine + lineEnd + entry("DRALUN", "3", "LOGIN", "batch", lineEnd);
    writeFileBytes(path(), before);
    const ToolRun set = run({"set", path(), "PASS"}, "new\n");
    ASSERT_EQ(set.exitCode, 0) << set.errors;

    std::string expected = before;
    // The padding goes along with the old value, since it belongs to the stored text of PASS.
    expected.replace(expected.find(longLine), longLine.size(), "2;PASS;" + enciphered("new"));
    EXPECT_EQ(readFileBytes(path()), expected);
    // Finding LOGIN shows that the lines after the replaced one are still paired as before.
    EXPECT_EQ(batchValue("LOGIN"), "batch");
  }
}

TEST_F(SettingsToolTest, RefusalsLeaveTheFileUntouched) {
  // Valid content that tool and reader agree on, so a case built on it alone is refused because of
  // its arguments or its input.
  const std::string good = entry("DRALUN", "1", "NET8", "svc") + entry("DRALUN", "2", "PASS", "pw");
  // Several cases sit just past a limit. A value of 97 bytes is one over 96, and a schema of 96
  // becomes 97 with its blank. The entry numbered 000000000003 would need 13 + 200 + 1 characters
  // before at least 192 of hex text, 406 in all against the 398 that fit. In the last case the
  // final line has 6 + 393 = 399 characters: it is read whole at the end of the file, but the line
  // end needed before an appended entry would no longer fit.
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> arguments;
    std::string input;
  } cases[] = {
      {"an empty key", good, {"set", path(), "", "v"}, ""},
      {"a key holding ';'", good, {"set", path(), "A;B", "v"}, ""},
      {"a key holding a line break", good, {"set", path(), "A\nB", "v"}, ""},
      {"a value longer than 96 bytes", good, {"set", path(), "PASS"}, std::string(97, 'v') + "\n"},
      {"a schema longer than 95 bytes", good, {"set", path(), "SCHEMA", std::string(96, 's')}, ""},
      {"a value holding a NUL", good, {"set", path(), "PASS"}, std::string("a\0b\n", 4)},
      {"a value holding a carriage return", good, {"set", path(), "PASS"}, "a\rb\n"},
      {"a value holding a line feed", good, {"set", path(), "LOGIN", "a\nb"}, ""},
      {"a password as an argument", good, {"set", path(), "PASS", "pw"}, "pw\n"},
      {"nothing on standard input", good, {"set", path(), "PASS"}, ""},
      {"an earlier entry with number 0",
       entry("DRALUN", "0", "NET8", "svc") + good,
       {"set", path(), "PASS"},
       "new\n"},
      {"an earlier entry with an empty section",
       "Werk;\n1;NET8;" + enciphered("svc") + "\n" + good,
       {"set", path(), "LOGIN", "new"},
       ""},
      {"an incomplete last entry", good + ";DRALUN;\n", {"set", path(), "LOGIN", "new"}, ""},
      {"a key longer than the key field", good, {"set", path(), std::string(201, 'K'), "v"}, ""},
      {"a value line longer than the reader takes",
       good + ";DRALUN;\n000000000003;" + std::string(200, 'K') + ";" + enciphered("v") + "\n",
       {"set", path(), std::string(200, 'K'), std::string(96, 'v')},
       ""},
      {"a value line of 420 characters, cut by the reader",
       withCutPassLine(420, "\n"),
       {"set", path(), "PASS"},
       "new\n"},
      {"a value line of 399 characters whose line feed the reader reads as the next line",
       withCutPassLine(399, "\n"),
       {"set", path(), "PASS"},
       "new\n"},
      {"a value line of 399 characters before CR LF",
       withCutPassLine(399, "\r\n"),
       {"set", path(), "PASS"},
       "new\n"},
      {"an entry to append after a last line that is whole only without its line end",
       good + ";DRALUN;\n3;OLD;" + std::string(393, 'A'),
       {"set", path(), "LOGIN", "new"},
       ""},
  };
  // An earlier entry with number 0 or an empty section is refused because the batch program's
  // request would stop there and not reach the value just written. The file is written anew for
  // each case, so no case depends on the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path(), c.content);
    const ToolRun refused = run(c.arguments, c.input);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("refused"), std::string::npos) << refused.errors;
    EXPECT_EQ(readFileBytes(path()), c.content);
    EXPECT_EQ(directoryEntryCount(files_.path()), 1);
  }
}

TEST_F(SettingsToolTest, RefusesToWriteIntoAMissingDirectory) {
  const std::string nowhere = files_.file("missing/VORANTIUM.INI");
  // The temporary directory exists but its subdirectory does not, and the tool must not create it.
  const ToolRun refused = run({"set", nowhere, "PASS"}, "pw\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_FALSE(refused.errors.empty());
  EXPECT_FALSE(fileExists(nowhere));
}

TEST_F(SettingsToolTest, WrongCallsNameTheProblemBeforeTheShortUsage) {
  // Exit code 2 stands for a wrong call, 1 for a call that was understood but refused or failed.
  const struct {
    std::vector<std::string> call;
    std::string firstLine;
  } cases[] = {
      {{}, "dralun-ini: no command given"},
      {{"list"}, "dralun-ini: no settings file given for list"},
      {{"frob", path()}, "dralun-ini: unknown command 'frob'"},
      {{"chek", path()}, "dralun-ini: unknown command 'chek'"},
      {{"--lsit", path()}, "dralun-ini: unknown option '--lsit'"},
      {{"set", path()}, "dralun-ini: wrong number of arguments for set"},
      {{"get", path(), "PASS", "extra"}, "dralun-ini: wrong number of arguments for get"},
      {{"list", path(), "PASS"}, "dralun-ini: wrong number of arguments for list"},
      {{"check"}, "dralun-ini check: no settings file given"},
      {{"check", path(), "--show-logn"}, "dralun-ini check: unknown option --show-logn"},
      {{"check", path(), "other.ini"}, "dralun-ini check: more than one settings file: other.ini"},
  };
  for (const auto& wrong : cases) {
    SCOPED_TRACE(wrong.firstLine);
    const ToolRun called = run(wrong.call);
    EXPECT_EQ(called.exitCode, 2);
    EXPECT_EQ(called.output, "");
    // Takes the text up to the first line feed, or all of it when there is none.
    EXPECT_EQ(called.errors.substr(0, called.errors.find('\n')), wrong.firstLine);
    // The check command has a usage text of its own; the other calls, including the one without
    // words, get the general one.
    const bool check = !wrong.call.empty() && wrong.call[0] == "check";
    // The leading line feed demands that the usage starts on a new line after the problem.
    const std::string shortUsage =
        check ? "\nUsage: dralun-ini check <settings-file>" : "\nUsage:\n  dralun-ini set ";
    EXPECT_NE(called.errors.find(shortUsage), std::string::npos) << called.errors;
  }
}

TEST_F(SettingsToolTest, HelpGoesToStandardOutputWithExitCodeZero) {
  for (const std::vector<std::string>& call :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"check", "--help"}}) {
    SCOPED_TRACE(call.back());
    const ToolRun help = run(call);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.errors, "");
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // output begins with the word.
    EXPECT_EQ(help.output.rfind("Usage:", 0), 0u) << help.output;
  }
  // The whole text, with what each command does.
  EXPECT_NE(run({"--help"}).output.find("SCHEMA"), std::string::npos);
}

TEST_F(SettingsToolTest, ListShowsEntriesButNoValue) {
  const std::string secret = "very secret";
  writeFileBytes(path(), entry("DRALUN", "0", "NET8", "svc.werk"));
  ASSERT_EQ(run({"set", path(), "PASS"}, secret + "\n").exitCode, 1);  // number 0 comes first
  writeFileBytes(
      path(), entry("DRALUN", "1", "NET8", "svc.werk") + "Werk\n2;OLD;" + enciphered("x") + "\n");
  ASSERT_EQ(run({"set", path(), "PASS"}, secret + "\n").exitCode, 1);  // empty section first
  // Number 1 and a filled section remove both obstacles, so this time the secret is stored and
  // there is something to hide.
  writeFileBytes(path(), entry("DRALUN", "1", "NET8", "svc.werk"));
  ASSERT_EQ(run({"set", path(), "PASS"}, secret + "\n").exitCode, 0);

  const ToolRun list = run({"list", path()});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.output.find("NET8"), std::string::npos);
  EXPECT_NE(list.output.find("PASS"), std::string::npos);
  EXPECT_EQ(list.output.find(secret), std::string::npos);
  EXPECT_EQ(list.output.find("svc.werk"), std::string::npos);
  // The enciphered form must stay out as well, since anyone with the key could turn it back.
  EXPECT_EQ(list.output.find(enciphered(secret)), std::string::npos);
}

TEST_F(SettingsToolTest, ListMarksEntriesThatMatchEveryRequest) {
  writeFileBytes(path(), entry("DRALUN", "0", "NET8", "svc") + entry("DRALUN", "2", "PASS", "pw"));
  const ToolRun list = run({"list", path()});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.output.find("matches every request"), std::string::npos);
  // First and last occurrence are the same, so the mark stands exactly once: at NET8 with number 0
  // and not at PASS.
  EXPECT_EQ(list.output.find("matches every request"), list.output.rfind("matches every request"));
}

TEST_F(SettingsToolTest, GetRefusesWhatTheBatchProgramWouldNotFind) {
  // A request for PASS carries number 0 and therefore stops at NET8. The get command prints
  // nothing in that case and names the entry in the way.
  writeFileBytes(path(), entry("DRALUN", "0", "NET8", "svc") + entry("DRALUN", "2", "PASS", "pw"));
  const ToolRun shadowed = run({"get", path(), "PASS"});
  EXPECT_EQ(shadowed.exitCode, 1);
  EXPECT_EQ(shadowed.output, "");
  EXPECT_NE(shadowed.errors.find("NET8"), std::string::npos);

  // With number 1 nothing stands in the way any more, and PASS is simply absent.
  writeFileBytes(path(), entry("DRALUN", "1", "NET8", "svc"));
  const ToolRun missing = run({"get", path(), "PASS"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "");
  // A settings file that does not exist is a failure with code 1, as the call itself is well
  // formed.
  EXPECT_EQ(run({"get", files_.file("none.ini"), "PASS"}).exitCode, 1);
}

}  // namespace

}  // namespace dralun
