// The settings file reader.
//
// Finds one entry of the installation's settings file (two-line entries with
// fields separated by ';') and hands back its value deciphered. The matching
// rule, the line-length limits and the quirks of findNthChar and copySubstring
// are what existing settings files rely on; keep them as they are.
//
// An entry is a header line ("<any>;<section>;<any>", read up to 199
// characters) and a value line ("<number>;<key>;<hex value>", read up to 399
// characters); the rest of a longer line is read as the next line. CR LF
// counts as LF, and a last line may lack its line feed. An entry matches a
// request when its section OR its key OR its number equals the requested one,
// so entries meant for the batch program's requests (section "", number 0)
// need a non-empty section and a number other than 0.
#pragma once

#include <cstdint>

namespace dralun {

constexpr int kSettingsFieldWidth = 201;
// Read buffers of an entry's two lines, terminator included. Existing files
// were written for these limits; the rest of a longer line is read as the
// next line, and the pairing of the lines after it shifts.
constexpr int kSettingsHeaderLineWidth = 200;
constexpr int kSettingsValueLineWidth = 400;

struct SettingsEntry {
  std::int32_t number;
  char section[kSettingsFieldWidth];
  char key[kSettingsFieldWidth];
  char value[kSettingsFieldWidth];
};

// The keys the batch program asks for, in the order it asks; it reads no other.
constexpr const char* kBatchSettingKeys[] = {"NET8", "SCHEMA", "LOGIN", "PASS"};

// Leaves the first matching entry in `entry`, its value deciphered with
// settingsKey(); a cleared entry when none matches or the file cannot be read.
// The file is open only during the call. A number text beyond the signed
// 32-bit range counts as the nearest end of that range. The value may be a
// password: the caller wipes the entry (wipeSecret) when done with it.
void readSetting(const char* section, const char* key, std::int32_t number, const char* path,
                 SettingsEntry& entry);

// Splits one entry's two lines by the reader's rules, leaving the value as
// stored. `valueLine` must have room for a line feed more, which is appended
// when it has none.
void splitSettingsEntry(const char* headerLine, char* valueLine, SettingsEntry& entry);

// Text helpers

// Position of the n-th `character` (n from 1), of the last one when there are
// fewer, -1 when there is none.
int findNthChar(const char* text, char character, int n);
// The piece of `length` characters from `start`: length 0 means to the end of
// the text, a negative length gives an empty piece. Cut to `outWidth` - 1.
void copySubstring(const char* text, int start, int length, char* out, int outWidth);

}  // namespace dralun
