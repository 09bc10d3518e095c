/*
 * Checks how the settings reader pairs lines into entries, picks one and clears its result when
 * none fits. A case is written to a temporary file as raw bytes, read with readSetting and
 * compared through an entry that the fixture reuses from case to case. The same bytes then go
 * through layoutOfSettingsFile, whose first matching entry must agree with what the reader found.
 * An entry is a header line followed by a value line, and one equal field out of section, key and
 * number is enough to match it. Two last tests cover a character search and a bounded substring
 * copy on their own.
 */
#include "settings/settings_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "settings/blowfish.h"
#include "settings/settings_file_layout.h"
#include "settings/settings_key.h"
#include "settings_test_files.h"

namespace dralun {

namespace {

// What readSetting makes of a stored value text once its entry matched.
std::string decipheredText(const std::string& stored) {
  // Sixteen hex characters give 8 bytes, a partial block is rounded up and one byte is left for
  // the terminator: 1 character needs 9 bytes, 200 characters need 8 * 13 + 1 = 105.
  std::vector<char> out(8 * ((stored.size() + 15) / 16) + 1);
  decryptSetting(stored.c_str(), out.data(), settingsKey());
  return out.data();
}

std::string entry(const std::string& section, const std::string& number, const std::string& key,
                  const std::string& plain, const char* lineEnd = "\n") {
  return ";" + section + ";" + lineEnd + number + ";" + key + ";" + enciphered(plain) + lineEnd;
}

const std::string kCredentials =
    entry("DRALUN", "1", "NET8", "svc") + entry("DRALUN", "2", "SCHEMA", "ZIRO ") +
    entry("DRALUN", "3", "LOGIN", "batch") + entry("DRALUN", "4", "PASS", "pw");

// One equal field is a match, so a request meant to test a single field must fill the other two
// with something no entry holds.
struct Request {
  std::string section;
  std::string key;
  std::int32_t number;
};
// The empty section and the number 0 are compared like other values, not skipped as wildcards: an
// earlier entry with number 0 or an empty section wins over the key PASS.
const Request kBatchPass{"", "PASS", 0};
// Matches by number only.
Request byNumber(std::int32_t number) {
  return {"no such section", "no such key", number};
}
// Matches by key only, as long as no entry has the number 99.
Request byKey(const std::string& key) {
  return {"no such section", key, 99};
}

// The settings tool edits the file by its own scan of the lines, which must
// pair them exactly as the reader does.
const SettingsFileEntry* firstScannedMatch(const SettingsFileLayout& layout,
                                           const Request& request) {
  for (const SettingsFileEntry& entry : layout.entries) {
    if (request.section == entry.fields.section || request.key == entry.fields.key ||
        request.number == entry.fields.number) {
      return &entry;
    }
  }
  return nullptr;
}

struct ReaderCase {
  const char* name;
  std::string content;
  Request request;
  std::int32_t number;
  std::string section;
  std::string key;
  std::string value;
};

class SettingsReaderTest : public ::testing::Test {
 protected:
  // Leaves entry_ as the previous call filled it, so a field that the reader forgets to overwrite
  // or clear shows up in the next case.
  void read(const std::string& content, const Request& request) {
    writeFileBytes(path(), content);
    readSetting(request.section.c_str(), request.key.c_str(), request.number, path().c_str(),
                entry_);
  }
  std::string path() const { return directory_.file("VORANTIUM.INI"); }

  void expectEntry(std::int32_t number, const std::string& section, const std::string& key,
                   const std::string& value) {
    EXPECT_EQ(entry_.number, number);
    EXPECT_EQ(std::string(entry_.section), section);
    EXPECT_EQ(std::string(entry_.key), key);
    EXPECT_EQ(std::string(entry_.value), value);
  }
  void expectCleared() { expectEntry(0, "", "", ""); }

  TemporaryDirectory directory_;
  SettingsEntry entry_{};
};

// The odd fields match the helper rules tested further down. In ";;rest;x" the section between
// positions 0 and 1 has length 0, which means up to the end, so it becomes ";rest;x" with its line
// feed. With a single ';' the second position equals the first, the length is -1 and the field
// stays empty.
TEST_F(SettingsReaderTest, FindsEntriesByTheStoredRules) {
  // A header read takes at most 199 characters. A header this long leaves its line feed behind,
  // which is then taken as the value line, and the pairing of the lines after it shifts by one.
  const std::string line199(199, 'H');
  // A value line of 398 characters, and one of 399, before their line end.
  const std::string valueLine398 = "1;K;" + std::string(394, 'A');
  // A value line read takes at most 399 characters: 398 and a line feed fit, but at 399 the line
  // end is left over and becomes the next header. CR LF counts as one character, since 398 before
  // it are still read whole.
  const std::string valueLine399 = "1;K;" + std::string(395, 'A');
  // Number texts are cut to 11 characters before conversion, so "000000000123" becomes
  // "00000000012" and gives 12; numbers out of range stop at the 32-bit limits. Value texts are
  // cut to 200 characters, so 395 and 400 stored 'A's give the same result.
  const ReaderCase cases[] = {
      {"the wanted key wherever it stands", kCredentials, kBatchPass, 4, "DRALUN", "PASS", "pw"},
      {"keys compare with their case",
       entry("A", "1", "pass", "lower") + entry("B", "2", "PASS", "upper"), byKey("PASS"), 2, "B",
       "PASS", "upper"},
      {"the first of two entries with one key",
       entry("A", "1", "PASS", "first") + entry("B", "2", "PASS", "second"), kBatchPass, 1, "A",
       "PASS", "first"},
      {"an entry with number 0 before the wanted one", entry("S", "0", "OTHER", "x") + kCredentials,
       kBatchPass, 0, "S", "OTHER", "x"},
      {"a header with one ';' before the wanted one",
       "S;\n5;OTHER;" + enciphered("y") + "\n" + kCredentials, kBatchPass, 5, "", "OTHER", "y"},
      {"a value line with one ';'", ";S;\n7;X\n", byNumber(7), 7, "S", "", decipheredText("X")},
      {"a value holding ';'", ";S;\n1;PASS;AB;CD\n", kBatchPass, 1, "S", "PASS",
       decipheredText("AB;CD")},
      {"a last line without its line feed", ";S;\n1;PASS;" + enciphered("pw"), kBatchPass, 1, "S",
       "PASS", "pw"},
      {"a Ctrl-Z right after the last value", ";S;\n1;PASS;" + enciphered("pw") + "\x1A",
       kBatchPass, 1, "S", "PASS", "pw"},
      {"a Ctrl-Z after the wanted entry", kCredentials + "\x1A" + entry("T", "5", "X", "x"),
       kBatchPass, 4, "DRALUN", "PASS", "pw"},
      {"CR LF line ends",
       entry("S", "1", "NET8", "svc", "\r\n") + entry("S", "2", "PASS", "pw", "\r\n"), kBatchPass,
       2, "S", "PASS", "pw"},
      {"a number after blanks", entry("S", "  42", "K", "v"), byNumber(42), 42, "S", "K", "v"},
      {"a negative number", entry("S", "-5", "K", "v"), byNumber(-5), -5, "S", "K", "v"},
      {"a number text beginning with a letter", entry("S", "X1", "K", "v"), byNumber(0), 0, "S",
       "K", "v"},
      {"a number above the 32-bit range", entry("S", "99999999999", "K", "v"), byNumber(INT32_MAX),
       INT32_MAX, "S", "K", "v"},
      {"a number below the 32-bit range", entry("S", "-99999999999", "K", "v"), byNumber(INT32_MIN),
       INT32_MIN, "S", "K", "v"},
      {"a number text cut to 11 characters", entry("S", "000000000123", "K", "v"), byNumber(12), 12,
       "S", "K", "v"},
      {"side by side ';' in the header", ";;rest;x\n3;K;" + enciphered("v") + "\n", byNumber(3), 3,
       ";rest;x\n", "K", "v"},
      {"side by side ';' in the value line", ";S;\n3;;K;v\n", byNumber(3), 3, "S", ";K;v\n",
       decipheredText("K;v")},
      {"a value line beginning with ';'", ";S;\n;PASS;" + enciphered("pw") + "\n", kBatchPass, 0,
       "S", "PASS", "pw"},
      {"a value line without ';'", ";S;\nABCDEF0123456789\n", kBatchPass, 0, "S", "",
       decipheredText("ABCDEF0123456789\n")},
      {"an empty value", ";S;\n1;PASS;\n", kBatchPass, 1, "S", "PASS", decipheredText("\n")},
      {"a header of 199 characters shifts the pairing",
       line199 + "\n;S;\n1;PASS;" + enciphered("pw") + "\n",
       {"x", "PASS", 99},
       1,
       "S",
       "PASS",
       "pw"},
      {"the rest of a longer header is the value line", line199 + "5;K;" + enciphered("v") + "\n",
       byNumber(5), 5, "", "K", "v"},
      {"a value line of 399 characters at the end without line feed",
       ";S;\n1;K;" + std::string(395, 'A'), byNumber(1), 1, "S", "K",
       decipheredText(std::string(200, 'A'))},
      {"a value line of 398 characters before CR LF is read whole",
       ";S;\r\n" + valueLine398 + "\r\n" + entry("T", "2", "PASS", "pw", "\r\n"), byKey("PASS"), 2,
       "T", "PASS", "pw"},
      {"a value line of 399 characters before CR LF leaves its line end as the next header",
       ";S;\r\n" + valueLine399 + "\r\n2;PASS;" + enciphered("pw") + "\r\n", byKey("PASS"), 2, "",
       "PASS", "pw"},
      {"the rest of a longer value line is the next header",
       ";S;\n1;K;" + std::string(400, 'A') + "\n", byNumber(1), 1, "S", "K",
       decipheredText(std::string(200, 'A'))},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    read(c.content, c.request);
    expectEntry(c.number, c.section, c.key, c.value);

    // The scan works on the bytes in memory, so it has to treat CR LF, Ctrl-Z and overlong lines
    // as the reader does.
    const SettingsFileLayout layout = layoutOfSettingsFile(c.content);
    const SettingsFileEntry* scanned = firstScannedMatch(layout, c.request);
    if (scanned == nullptr) {
      ADD_FAILURE() << "the tool's scan finds no matching entry";
      continue;
    }
    EXPECT_EQ(scanned->fields.number, c.number);
    EXPECT_EQ(std::string(scanned->fields.section), c.section);
    EXPECT_EQ(std::string(scanned->fields.key), c.key);
    // The scan keeps the stored text while the reader hands out plain text, so this side is
    // deciphered first.
    EXPECT_EQ(decipheredText(scanned->fields.value), c.value);
  }
}

TEST_F(SettingsReaderTest, FindsNothingWithoutAMatchingEntry) {
  // With its line feed this still fits one header read. The line ";S;" becomes its value line, and
  // the PASS line is left as a header with no value line after it.
  const std::string line198(198, 'H');
  const struct {
    const char* name;
    std::string content;
    Request request;
  } cases[] = {
      {"an empty file", "", kBatchPass},
      {"a file of one line", ";S;\n", kBatchPass},
      {"a key no entry has", kCredentials, {"", "NONE", 0}},
      {"a key that differs only in case", entry("S", "1", "pass", "pw"), byKey("PASS")},
      {"an incomplete last entry", kCredentials + ";S;\n", {"", "NONE", 0}},
      // Text mode on the platform the files come from ends the file there.
      {"an entry after a Ctrl-Z",
       entry("S", "1", "NET8", "svc") + "\x1A" + entry("S", "2", "PASS", "pw"), byKey("PASS")},
      {"an entry after a Ctrl-Z on a line of its own",
       entry("S", "1", "NET8", "svc") + "\x1A\n" + entry("S", "2", "PASS", "pw"), byKey("PASS")},
      {"an entry after a Ctrl-Z following a carriage return",
       entry("S", "1", "NET8", "svc", "\r\n") + "\r\x1A" + entry("S", "2", "PASS", "pw"),
       byKey("PASS")},
      {"a header of 198 characters shifts nothing",
       line198 + "\n;S;\n1;PASS;" + enciphered("pw") + "\n",
       {"x", "PASS", 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read(c.content, c.request);
    expectCleared();
    EXPECT_EQ(firstScannedMatch(layoutOfSettingsFile(c.content), c.request), nullptr);
  }
  // Fills entry_ first, so that the missing file has to clear it and not just leave it alone.
  read(kCredentials, kBatchPass);
  readSetting("", "PASS", 0, directory_.file("missing.ini").c_str(), entry_);
  expectCleared();
}

TEST_F(SettingsReaderTest, ClosesTheFileOnEveryWayOut) {
  // Counting opens a descriptor of its own, but does so both times, so the two numbers stay
  // comparable.
  const int before = directoryEntryCount("/proc/self/fd");
  read(kCredentials, kBatchPass);
  read(kCredentials, {"", "NONE", 0});
  read("", kBatchPass);
  EXPECT_EQ(directoryEntryCount("/proc/self/fd"), before);
}

// Positions count from 0. With fewer than n occurrences the last one is returned, so "a;b;c" with
// n = 3 gives 3, and -1 means there is none.
TEST(FindNthCharTest, FindsTheNthOrTheLastOccurrence) {
  const struct {
    const char* text;
    int n;
    int position;
  } cases[] = {
      {"a;b;c", 1, 1}, {"a;b;c", 2, 3}, {"a;b;c", 3, 3}, {";", 2, 0},
      {"abc", 1, -1},  {"", 1, -1},     {";;", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
    EXPECT_EQ(findNthChar(c.text, ';', c.n), c.position);
  }
}

// The width includes the terminator, so 3 lets only "he" through. A start at or past the end, 5 or
// 9 for "hello", gives an empty string, and an overlong length is cut to the text that is there.
TEST(CopySubstringTest, LengthZeroMeansToTheEndAndNegativeMeansNothing) {
  const struct {
    int start;
    int length;
    int width;
    const char* piece;
  } cases[] = {
      {1, 3, 201, "ell"}, {1, 0, 201, "ello"}, {0, -1, 201, ""}, {2, 10, 201, "llo"},
      {0, 0, 3, "he"},    {5, 0, 201, ""},     {9, 2, 201, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " length " + std::to_string(c.length));
    char out[201];
    // Leaves no zero byte in the buffer, so a piece can match only if copySubstring writes the
    // terminator itself.
    std::memset(out, 'x', sizeof out);
    copySubstring("hello", c.start, c.length, out, c.width);
    EXPECT_STREQ(out, c.piece);
  }
}

}  // namespace

}  // namespace dralun
