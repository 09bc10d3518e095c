/*
 * Turns a command line into one operation on the settings file: storing a value, listing the
 * entries or printing one value in clear. runSettingsTool checks the arguments and hands on to
 * setValue, listEntries or getValue. setValue builds the whole new content in memory from the
 * layout of the old one, and replaceFileChecked runs two checks that read the temporary file back.
 * getValue and the second check call readSetting with section "" and number 0, the batch program's
 * own request, so they meet the entry it would meet. Clear values are wiped once they are used.
 */
#include "settings/settings_tool.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/secret_wipe.h"
#include "common/text_display.h"
#include "settings/blowfish.h"
#include "settings/settings_file_layout.h"
#include "settings/settings_file_write.h"
#include "settings/settings_key.h"
#include "settings/settings_reader.h"

namespace dralun {

namespace {

// These double as results of helpers such as setValue and getValue, which runSettingsTool returns
// unchanged as the exit code.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kWrongCall = 2;

// The batch program drops the stored SCHEMA value's last character.
constexpr char kSchemaKey[] = "SCHEMA";
// Taken from standard input only: an argument shows in the process list and
// in a shell history.
constexpr char kPasswordKey[] = "PASS";
// The section between the semicolons must not be empty, or the entry would match requests for
// other keys as well.
constexpr char kNewEntryHeader[] = ";DRALUN;";
// One position of the field is taken by the terminator, which leaves 200 digits.
constexpr std::size_t kMaxHexDigits = kSettingsFieldWidth - 1;
// A cipher block is 8 bytes, written as 16 hex digits. 200 / 16 gives 12 whole blocks, and 12 * 8
// = 96 bytes; the 8 digits left over cannot hold a block.
constexpr std::size_t kMaxPlainBytes = kMaxHexDigits / 16 * 8;
// 400 less the terminator and the line feed: 398 characters.
constexpr std::size_t kMaxValueLine = kSettingsValueLineWidth - 2;  // without its line feed

const char kShortUsage[] =
    "Usage:\n"
    "  dralun-ini set  <settings-file> <KEY> [<value>]\n"
    "  dralun-ini set  <settings-file> PASS              (value on standard input)\n"
    "  dralun-ini list <settings-file>\n"
    "  dralun-ini get  <settings-file> <KEY>\n"
    "  dralun-ini check <settings-file> [--show-login] [--source <booking-file>]\n"
    "  dralun-ini --help\n";

// Printed for a help request alone, while a wrong call gets just the short usage. The limits 96
// and 95 are typed into this text and into valueProblem's message, so both must follow when
// kMaxPlainBytes changes.
const char kUsageDetails[] =
    "\n"
    "set   enciphers the value and stores it under KEY: replaces the value of the\n"
    "      first entry with that key (keeping its number and section) or appends a\n"
    "      new entry. Without <value> it reads one line from standard input.\n"
    "      The batch program reads NET8, SCHEMA, LOGIN and PASS; any other key is\n"
    "      stored with a warning.\n"
    "      PASS takes its value from standard input only, so that a password\n"
    "      never shows in the process list or a shell history:\n"
    "        printf '%s' \"$password\" | dralun-ini set <settings-file> PASS\n"
    "list  shows every entry's line, number, section, key and the length of its\n"
    "      enciphered value; never a value in clear.\n"
    "get   deciphers the value the batch program reads for KEY and prints it.\n"
    "check checks the whole installation step by step, one line per check, and\n"
    "      exits 0 when the batch program can run, 1 when not. Writes nothing.\n"
    "      --source <booking-file> also reads that file as the import would and\n"
    "      looks every record up (a dry run): exit 1 when any would not be stored.\n"
    "\n"
    "The batch program drops the last character of the SCHEMA value: \"set ...\n"
    "SCHEMA <schema>\" stores <schema> followed by one blank, and \"get ... SCHEMA\"\n"
    "prints the value as the batch program uses it, without that last character.\n"
    "\n"
    "A value holds at most 96 bytes (95 for SCHEMA), no line break and no NUL;\n"
    "a key is not empty and holds no ';' and no line break. Values are enciphered\n"
    "with DRALUN_SETTINGS_KEY when it is set and not empty, otherwise with the\n"
    "installation's default key.\n";

bool isSchemaKey(const std::string& key) {
  return key == kSchemaKey;
}

// How much of a stored value the batch program uses: a length, not a copy,
// so that no string holds the deciphered value.
std::size_t lengthAsBatchUsesIt(const std::string& key, const char* stored) {
  const std::size_t length = std::strlen(stored);
  // For "KUNDE_NORD " this gives 10 of 11 characters. The test for length > 0 keeps an empty
  // SCHEMA value from wrapping 0 - 1 round to the largest size_t.
  return isSchemaKey(key) && length > 0 ? length - 1 : length;
}

// Returns a fixed text that needs no freeing, or nullptr when the key can be stored; valueProblem
// works the same way.
const char* keyProblem(const std::string& key) {
  if (key.empty()) return "the key is empty";
  if (key.find_first_of(";\r\n") != std::string::npos) {
    return "the key holds a ';' or a line break, which the reader cannot match";
  }
  // A key of 200 characters just fits the reader's field; a longer one would be cut there and no
  // longer equal the request.
  if (key.size() > kSettingsFieldWidth - 1) return "the key is longer than 200 characters";
  return nullptr;
}

// Expects the text as it will be enciphered, with SCHEMA's blank already appended: 96 typed bytes
// for SCHEMA arrive here as 97 and are refused.
const char* valueProblem(const std::string& plain) {
  // The reader hands the value back as a terminated char array, so whatever follows a NUL would be
  // lost.
  if (plain.find('\0') != std::string::npos) return "the value holds a NUL byte";
  if (plain.find_first_of("\r\n") != std::string::npos) return "the value holds a line break";
  if (plain.size() > kMaxPlainBytes) {
    return "the value is too long: the value field holds 12 cipher blocks, 96 bytes "
           "(95 for SCHEMA, which gets a blank appended)";
  }
  return nullptr;
}

// Straight to the descriptor when there is one: the stream's buffer would
// keep the text after it is written, where no wipe reaches it.
bool writeUnbuffered(std::FILE* output, const char* text, std::size_t length) {
  // Text still waiting in the stream has to go out first, or it would appear after what is written
  // here.
  if (std::fflush(output) != 0) return false;
  const int descriptor = ::fileno(output);
  // A stream without a descriptor, such as one in memory, can be written through stdio only.
  if (descriptor < 0) return std::fwrite(text, 1, length, output) == length;
  while (length > 0) {
    const ssize_t written = ::write(descriptor, text, length);
    // A signal that arrives before anything is written is no failure; the same piece is tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since the loop would otherwise repeat without getting any
    // further.
    if (written <= 0) return false;
    // A write may take just part of the text. If 4 of 11 bytes went out, the next round starts at
    // the fifth with 7 to go.
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// What readSetting leaves when no entry matches.
bool isClearedEntry(const SettingsEntry& entry) {
  // The four fields are tested together because a real entry may have some of them empty, for
  // instance a number 0 with a key.
  return entry.key[0] == '\0' && entry.section[0] == '\0' && entry.number == 0 &&
         entry.value[0] == '\0';
}

// Keeps a typed secret off the screen while it is read from a terminal.
class EchoOff {
 public:
  // A descriptor that is no terminal, -1 included, makes tcgetattr fail; the object then changes
  // nothing and restores nothing.
  explicit EchoOff(int descriptor) : descriptor_(descriptor) {
    active_ = ::tcgetattr(descriptor_, &saved_) == 0;
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt. active_ ends up true only if the
    // change was accepted, which is what the destructor goes by.
    active_ = ::tcsetattr(descriptor_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(descriptor_, TCSAFLUSH, &saved_);
  }
  // A copy would restore the terminal a second time, perhaps while the first object still needs
  // echo off.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int descriptor_;
  termios saved_{};
  bool active_ = false;
};

// One line of `input` without its line end; false when there is none at all.
bool readValueLine(std::FILE* input, const std::string& key, std::FILE* errors,
                   std::string& value) {
  // A stream without a descriptor is treated like a pipe: no prompt and no change of echo.
  const int descriptor = ::fileno(input);
  const bool fromTerminal = descriptor >= 0 && ::isatty(descriptor);
  // The prompt goes to the error stream, so it does not mix with regular output.
  if (fromTerminal) std::fprintf(errors, "Value for %s: ", key.c_str());
  // Tells an empty line from no input: "\n" gives an empty value and true, an input that ends at
  // once gives false.
  bool gotAny = false;
  // Growing the string would leave copies of the secret in freed memory: a
  // longer line is cut one byte past the longest value, which is refused.
  value.reserve(kMaxValueLine + 1);
  {
    // Lives in a block of its own so that echo is back on as soon as the line has been read.
    EchoOff echoOff(fromTerminal ? descriptor : -1);
    // An int, because EOF must stay distinct from the byte 0xFF.
    int character;
    while ((character = std::getc(input)) != EOF) {
      gotAny = true;
      if (character == '\n') break;
      // Up to 399 characters are kept. The rest of the line is still read but dropped, and the
      // kept part is far beyond the 96 bytes valueProblem allows.
      if (value.size() <= kMaxValueLine) value += static_cast<char>(character);
    }
  }
  // With echo off the user's Enter did not move the cursor, so the line is ended here.
  if (fromTerminal) std::fputc('\n', errors);
  // Input with CR LF line ends would otherwise store the CR as part of the value.
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return gotAny;
}

// One above the highest number in use: entries 3 and 7 give 8. Starting from 0 means that an empty
// file, or one with negative numbers alone, gives 1, so the result is never 0, which would match
// the batch program's requests.
std::int32_t nextEntryNumber(const SettingsFileLayout& layout) {
  std::int32_t highest = 0;
  for (const SettingsFileEntry& entry : layout.entries) {
    if (entry.fields.number > highest) highest = entry.fields.number;
  }
  // Adding 1 to INT32_MAX would overflow. Falling back to 1 may repeat a number in use, but the
  // batch program asks with number 0 and does not select by it.
  return highest == INT32_MAX ? 1 : highest + 1;
}

// The first one counts because the reader stops at the first match; a later duplicate is left
// alone. The pointer points into `layout`, which must outlive it and keep its entries in place.
const SettingsFileEntry* firstEntryWithKey(const SettingsFileLayout& layout,
                                           const std::string& key) {
  for (const SettingsFileEntry& entry : layout.entries) {
    if (key == entry.fields.key) return &entry;
  }
  return nullptr;
}

// The value line keeps everything before the hex text: its number, exactly as written.
bool replaceValue(const std::string& content, const SettingsFileEntry& entry,
                  const std::string& hexText, std::string& updated, std::FILE* errors) {
  // Only the piece the reader took would be rewritten; a shorter one joins the
  // rest of the line again and shifts the pairing of every later line.
  if (isCutByReadLimit(entry.valueLine, content.size())) {
    std::fprintf(errors,
                 "dralun-ini: refused: the value line of %s (line %d) is longer than the reader "
                 "takes at once (%zu characters and the line end) and its rest is read as a line "
                 "of its own; rewriting it would shift the pairing of every later line. Shorten "
                 "that line first. The file is left unchanged.\n",
                 escapedForDisplay(entry.fields.key, LineEnds::AsNames).c_str(),
                 lineNumberOf(content, entry.valueLine.start), kMaxValueLine);
    return false;
  }
  const std::size_t lineStart = entry.valueLine.start;
  const std::size_t lineLength = entry.valueLine.textEnd - lineStart;
  const std::string line = content.substr(lineStart, lineLength);
  const std::size_t firstSemicolon = line.find(';');
  const std::size_t secondSemicolon = line.find(';', firstSemicolon + 1);
  // Keeps the text up to and including the second ';'. In "7;LOGIN;AB12" the semicolons are at 1
  // and 7, so the first 8 characters, "7;LOGIN;", stay and the new hex text follows.
  const std::string newLine = line.substr(0, secondSemicolon + 1) + hexText;
  // The old line fitted the reader, but the new value may be longer. A line over 398 characters
  // would be read as two.
  if (newLine.size() > kMaxValueLine) {
    std::fprintf(errors,
                 "dralun-ini: refused: the value line would be longer than %zu characters, "
                 "which the reader cannot take whole; use a shorter key\n",
                 kMaxValueLine);
    return false;
  }
  // What follows textEnd, the old line end included, is carried over byte for byte, so the line
  // ends of the file are not changed.
  updated = content.substr(0, lineStart) + newLine + content.substr(entry.valueLine.textEnd);
  return true;
}

bool appendEntry(const std::string& content, const SettingsFileLayout& layout,
                 const std::string& key, const std::string& hexText, std::string& updated,
                 std::FILE* errors) {
  // Lines are read in pairs. With an odd line left over, the new header would become the value
  // line of that entry and the new value line would start another.
  if (layout.endsWithIncompleteEntry) {
    std::fprintf(errors,
                 "dralun-ini: refused: the file ends with an incomplete entry (an odd number "
                 "of lines), so a new entry would be paired wrongly; complete or remove it\n");
    return false;
  }
  const std::string valueLine = std::to_string(nextEntryNumber(layout)) + ";" + key + ";" + hexText;
  if (valueLine.size() > kMaxValueLine) {
    std::fprintf(errors,
                 "dralun-ini: refused: the value line would be longer than %zu characters, "
                 "which the reader cannot take whole; use a shorter key\n",
                 kMaxValueLine);
    return false;
  }
  updated = content;
  // Without this the new header would be glued to the last line of a file that lacks its final
  // line end.
  if (!layout.endsWithLineEnd) updated += layout.lineEnd;
  // Both new lines take the line end the layout reports, so a CR LF file stays uniform.
  updated += kNewEntryHeader + layout.lineEnd + valueLine + layout.lineEnd;
  return true;
}

// The file as it was read, and the entry a change is about (the number of
// entries when the change appends one).
struct SettingsFileBefore {
  // References, not copies: setValue's locals have to live until replaceFileChecked has returned,
  // since its callback uses them.
  const std::string& content;
  const SettingsFileLayout& layout;
  std::size_t changedEntry;
};

// compareValue is false for the entry being changed: its number, section and key must stay the
// same while its value is expected to differ.
bool sameFields(const SettingsEntry& before, const SettingsEntry& after, bool compareValue) {
  return before.number == after.number && std::strcmp(before.section, after.section) == 0 &&
         std::strcmp(before.key, after.key) == 0 &&
         (!compareValue || std::strcmp(before.value, after.value) == 0);
}

// A line that the reader splits differently in the new file shifts the pairing
// of every line after it, which reading back the one value set would not show.
bool otherEntriesReadBackUnchanged(const SettingsFileBefore& before,
                                   const std::string& temporaryPath, std::FILE* errors) {
  // Runs on the temporary file before it takes the place of the old one. It compares the two
  // layouts entry by entry, so values are compared as they are stored and none is deciphered.
  std::string content;
  bool exists = false;
  // readWholeFile reports a missing file through `exists` and not as an error, so both have to be
  // tested.
  if (readWholeFile(temporaryPath, content, exists) != 0 || !exists) {
    std::fprintf(errors, "dralun-ini: refused: cannot read back %s; the file is left unchanged\n",
                 temporaryPath.c_str());
    return false;
  }
  const SettingsFileLayout after = layoutOfSettingsFile(content);
  const std::vector<SettingsFileEntry>& old = before.layout.entries;
  // With 4 old entries, changedEntry 4 stands for an append and 5 entries are expected;
  // changedEntry 2 stands for a replacement and 4 are expected.
  const std::size_t expectedCount = old.size() + (before.changedEntry == old.size() ? 1 : 0);
  // Must come before the loop below, which uses the old indexes on the new entries.
  if (after.entries.size() != expectedCount) {
    std::fprintf(errors,
                 "dralun-ini: refused: the batch program would pair the lines of the new file "
                 "differently (%zu entries instead of %zu); the file is left unchanged\n",
                 after.entries.size(), expectedCount);
    return false;
  }
  if (after.endsWithIncompleteEntry != before.layout.endsWithIncompleteEntry) {
    std::fprintf(errors,
                 "dralun-ini: refused: the batch program would pair the lines of the new file "
                 "differently (%s an incomplete entry at its end); the file is left unchanged\n",
                 after.endsWithIncompleteEntry ? "with" : "without");
    return false;
  }
  // Covers the old entries; an appended one has no counterpart here and is checked by
  // readsBackWhole.
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (sameFields(old[i].fields, after.entries[i].fields, i != before.changedEntry)) continue;
    std::fprintf(errors,
                 "dralun-ini: refused: the batch program would read the entry of line %d (key "
                 "\"%s\") differently from the new file; the file is left unchanged\n",
                 lineNumberOf(before.content, old[i].header.start),
                 escapedForDisplay(old[i].fields.key, LineEnds::AsNames).c_str());
    return false;
  }
  return true;
}

// Reads the value back the way the batch program asks for it.
bool readsBackWhole(const std::string& path, const std::string& key, const std::string& stored,
                    std::FILE* errors) {
  // `stored` is the clear value, with SCHEMA's blank, because readSetting deciphers what it
  // returns.
  SettingsEntry entry{};
  readSetting("", key.c_str(), 0, path.c_str(), entry);
  // The reader also accepts an entry for its number or its section, so a match does not yet mean
  // the right key. Comparing the keys tells the wanted entry from an earlier one that matches
  // everything.
  const bool sameEntry = key == entry.key;
  const bool whole = sameEntry && stored == entry.value;
  if (!sameEntry && isClearedEntry(entry)) {
    std::fprintf(errors,
                 "dralun-ini: refused: the batch program would not find %s in the new "
                 "file; the file is left unchanged\n",
                 key.c_str());
  } else if (!sameEntry) {
    std::fprintf(errors,
                 "dralun-ini: refused: the batch program would take the earlier entry with "
                 "number %d, section \"%s\" and key \"%s\" for %s, because an entry with the "
                 "number 0 or an empty section matches every request; correct that entry "
                 "first. The file is left unchanged.\n",
                 static_cast<int>(entry.number),
                 escapedForDisplay(entry.section, LineEnds::AsNames).c_str(),
                 escapedForDisplay(entry.key, LineEnds::AsNames).c_str(), key.c_str());
  } else if (!whole) {
    std::fprintf(errors,
                 "dralun-ini: refused: the value of %s would not read back whole; the file is "
                 "left unchanged\n",
                 key.c_str());
  }
  // Comes after the messages, which still need the number, section and key. The entry may hold a
  // clear value even when the check fails.
  wipeSecret(&entry, sizeof entry);
  return whole;
}

// A missing file still gives kDone, with `exists` false: setValue then starts from empty content
// and creates the file, while listEntries refuses.
int readSettingsFile(const std::string& path, std::string& content, bool& exists,
                     std::FILE* errors) {
  const int error = readWholeFile(path, content, exists);
  if (error != 0) {
    std::fprintf(errors, "dralun-ini: cannot read %s: %s\n", path.c_str(), std::strerror(error));
    return kRefused;
  }
  return kDone;
}

int setValue(const std::string& path, const std::string& key, const std::string& value,
             std::FILE* errors) {
  // Room for the blank up front, so that appending it leaves no copy behind.
  std::string plain;
  plain.reserve(value.size() + 1);
  plain = value;
  if (isSchemaKey(key)) plain += ' ';
  // Tested before the file is touched, and after the blank was added, so that the blank counts
  // towards the 96 bytes.
  if (const char* problem = valueProblem(plain)) {
    std::fprintf(errors, "dralun-ini: refused: %s\n", problem);
    wipeSecret(plain);
    return kRefused;
  }
  std::string content;
  bool exists = false;
  if (readSettingsFile(path, content, exists, errors) != kDone) {
    wipeSecret(plain);
    return kRefused;
  }
  const SettingsFileLayout layout = layoutOfSettingsFile(content);
  const std::string hexText = encryptSetting(plain, settingsKey());
  std::string updated;
  const SettingsFileEntry* existing = firstEntryWithKey(layout, key);
  // The position of `existing` within the entries tells the later check whose value may differ;
  // the number of entries, one past the last index, marks an append.
  const SettingsFileBefore before{content, layout,
                                  existing != nullptr
                                      ? static_cast<std::size_t>(existing - layout.entries.data())
                                      : layout.entries.size()};
  const bool built = existing != nullptr
                         ? replaceValue(content, *existing, hexText, updated, errors)
                         : appendEntry(content, layout, key, hexText, updated, errors);
  int result = kRefused;
  if (built) {
    // The cheap comparison of the layouts runs first; the value is deciphered for the second check
    // only if the first succeeds. When either returns false, the old file stays.
    const int error = replaceFileChecked(
        path, updated,
        [&](const std::string& temporaryPath) {
          return otherEntriesReadBackUnchanged(before, temporaryPath, errors) &&
                 readsBackWhole(temporaryPath, key, plain, errors);
        },
        errors);
    result = error == 0 ? kDone : kRefused;
  }
  // Has to wait until here, since the callback compares the value read back with `plain`. The
  // earlier returns wipe it themselves.
  wipeSecret(plain);
  return result;
}

int listEntries(const std::string& path, std::FILE* output, std::FILE* errors) {
  std::string content;
  bool exists = false;
  if (readSettingsFile(path, content, exists, errors) != kDone) return kRefused;
  // readWholeFile gave no error for a missing file, so the reason is taken from ENOENT.
  if (!exists) {
    std::fprintf(errors, "dralun-ini: cannot read %s: %s\n", path.c_str(), std::strerror(ENOENT));
    return kRefused;
  }
  const SettingsFileLayout layout = layoutOfSettingsFile(content);
  for (const SettingsFileEntry& entry : layout.entries) {
    // Works on the layout, whose values are still enciphered, so no key is needed. The texts pass
    // through escapedForDisplay because they may hold control characters.
    std::fprintf(output,
                 "line %d: number %d, section \"%s\", key \"%s\", %zu enciphered digits%s\n",
                 lineNumberOf(content, entry.header.start), static_cast<int>(entry.fields.number),
                 escapedForDisplay(entry.fields.section, LineEnds::AsNames).c_str(),
                 escapedForDisplay(entry.fields.key, LineEnds::AsNames).c_str(),
                 std::strlen(entry.fields.value),
                 matchesEveryBatchRequest(entry.fields)
                     ? " (number 0 or empty section: matches every request of the batch program)"
                     : "");
  }
  if (layout.endsWithIncompleteEntry) {
    std::fprintf(output, "the last line is an incomplete entry, which never matches\n");
  }
  return kDone;
}

int getValue(const std::string& path, const std::string& key, std::FILE* output,
             std::FILE* errors) {
  // readSetting leaves a cleared entry both for an unreadable file and for a missing key. Opening
  // the file once beforehand lets the two be reported apart.
  std::FILE* probe = std::fopen(path.c_str(), "r");
  if (probe == nullptr) {
    std::fprintf(errors, "dralun-ini: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return kRefused;
  }
  std::fclose(probe);
  SettingsEntry entry{};
  readSetting("", key.c_str(), 0, path.c_str(), entry);
  int result = kRefused;
  // A filled entry with another key was matched by its number 0 or its empty section. Its value is
  // not printed, as it belongs to something else.
  if (key != entry.key) {
    if (isClearedEntry(entry)) {
      std::fprintf(errors, "dralun-ini: no entry with the key %s\n", key.c_str());
    } else {
      std::fprintf(errors,
                   "dralun-ini: the batch program would take the entry with number %d, section "
                   "\"%s\" and key \"%s\" for %s (number 0 or empty section); correct it first\n",
                   static_cast<int>(entry.number),
                   escapedForDisplay(entry.section, LineEnds::AsNames).c_str(),
                   escapedForDisplay(entry.key, LineEnds::AsNames).c_str(), key.c_str());
    }
  } else {
    // The line feed follows only when the whole value was written; a failure of either gives exit
    // code 1.
    const bool written =
        writeUnbuffered(output, entry.value, lengthAsBatchUsesIt(key, entry.value)) &&
        writeUnbuffered(output, "\n", 1);
    result = written ? kDone : kRefused;
  }
  // Both branches end here, so the deciphered value is cleared whether or not it was printed.
  wipeSecret(&entry, sizeof entry);
  return result;
}

// Compares exactly: "login" is not a batch key, although warnIfBatchNeverReads will suggest LOGIN
// for it.
bool isBatchKey(const std::string& key) {
  for (const char* known : kBatchSettingKeys) {
    if (key == known) return true;
  }
  return false;
}

// Edits (insert, delete, replace or swap two neighbours) between two short keys.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits between the first i characters of a and the first j of b. The
  // extra row and column stand for the empty beginning, which is reached by deleting or inserting
  // alone.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      // Swapped neighbours count as one edit. For "LOGNI" and "LOGIN" the beginnings "LOG" agree,
      // so d[3][3] is 0 and d[5][5] becomes 1, where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Changes a copy and handles ASCII letters alone, so the result does not depend on the locale.
std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Stored all the same: the file may serve other programs too. A misspelt
// key would otherwise leave the batch program with an empty value and a
// connect failure that names nothing.
void warnIfBatchNeverReads(const std::string& key, std::FILE* errors) {
  if (isBatchKey(key)) return;
  std::fprintf(errors,
               "dralun-ini: warning: the batch program never reads the key \"%s\"; it reads "
               "only NET8, SCHEMA, LOGIN and PASS (exactly so, in capitals).",
               escapedForDisplay(key.c_str(), LineEnds::AsNames).c_str());
  for (const char* known : kBatchSettingKeys) {
    // Case is ignored for the hint: "passwd" becomes "PASSWD", two deletions away from PASS, and
    // gets it. "password" is four away and gets none. The first key near enough ends the search.
    if (editDistance(upperCase(key), known) <= 2) {
      std::fprintf(errors, " Did you mean %s?", known);
      break;
    }
  }
  std::fprintf(errors, " Storing it anyway.\n");
}

// One line naming what is wrong, then the short usage.
int wrongCall(std::FILE* errors, const char* problem, const std::string& word) {
  // The two parts are joined without a separator, so callers end `problem` with a blank when a
  // word follows.
  std::fprintf(errors, "dralun-ini: %s%s\n", problem, word.c_str());
  std::fputs(kShortUsage, errors);
  std::fputs("Run 'dralun-ini --help' for what each command does.\n", errors);
  return kWrongCall;
}

bool isHelpRequest(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
         std::strcmp(word, "help") == 0;
}

bool isKnownCommand(const std::string& command) {
  return command == "set" || command == "list" || command == "get" || command == "check";
}

int checkedKey(const std::string& key, std::FILE* errors) {
  if (const char* problem = keyProblem(key)) {
    std::fprintf(errors, "dralun-ini: refused: %s\n", problem);
    return kRefused;
  }
  return kDone;
}

}  // namespace

int runSettingsTool(int argc, const char* const* argv, std::FILE* input, std::FILE* output,
                    std::FILE* errors) {
  // Help counts only as the sole argument. "--help" with more words after it is reported as an
  // unknown option.
  if (argc == 2 && isHelpRequest(argv[1])) {
    std::fputs(kShortUsage, output);
    std::fputs(kUsageDetails, output);
    return kDone;
  }
  if (argc < 2) return wrongCall(errors, "no command given", "");
  const std::string command = argv[1];
  // The test for an empty word comes first; an empty command goes on to be reported as unknown.
  if (!command.empty() && command[0] == '-') {
    return wrongCall(errors, "unknown option ", "'" + command + "'");
  }
  // Tested before the number of arguments, so that a misspelt command is named as such.
  if (!isKnownCommand(command)) return wrongCall(errors, "unknown command ", "'" + command + "'");
  if (argc < 3) return wrongCall(errors, "no settings file given for ", command);
  const std::string path = argv[2];
  // argc counts the program name too: 3 means a file and nothing more, 4 adds the key.
  if (command == "list" && argc == 3) return listEntries(path, output, errors);
  if (command == "get" && argc == 4) {
    if (checkedKey(argv[3], errors) != kDone) return kRefused;
    return getValue(path, argv[3], output, errors);
  }
  if (command == "set" && (argc == 4 || argc == 5)) {
    const std::string key = argv[3];
    if (checkedKey(key, errors) != kDone) return kRefused;
    warnIfBatchNeverReads(key, errors);
    std::string value;
    // Room is made before the value arrives, because a growing string would leave pieces of it in
    // freed memory.
    value.reserve(kMaxValueLine + 1);
    // Refused before the file is read, so nothing is stored.
    if (argc == 5 && key == kPasswordKey) {
      std::fprintf(errors,
                   "dralun-ini: refused: give the value of %s on standard input, not as an "
                   "argument, which shows in the process list and the shell history; the file "
                   "is left unchanged\n",
                   kPasswordKey);
      return kRefused;
    }
    if (argc == 5) {
      value = argv[4];
    } else if (!readValueLine(input, key, errors, value)) {
      std::fprintf(errors, "dralun-ini: refused: no value on standard input\n");
      // No wipe is needed: false means that not one character was read.
      return kRefused;
    }
    const int result = setValue(path, key, value, errors);
    // The string's destructor frees the memory without clearing it.
    wipeSecret(value);
    return result;
  }
  return wrongCall(errors, "wrong number of arguments for ", command);
}

}  // namespace dralun
