#include "settings/settings_reader.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/secret_wipe.h"
#include "settings/blowfish.h"
#include "settings/settings_key.h"
#include "settings/stdio_file.h"

namespace dralun {

namespace {

constexpr int kNumberTextWidth = 12;
// Ctrl-Z ends a text file for the runtime the files come from; old editors
// still put one at the end.
constexpr int kEndOfText = 0x1A;
// 8 plain bytes for every started block of 16 hex digits in a full value field.
constexpr int kDecipheredWidth = (kSettingsFieldWidth - 1 + 15) / 16 * 8 + 1;

void clearEntry(SettingsEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
}

// Reads like a text-mode read on the platform the files come from: a carriage
// return right before a line feed is dropped, so CR LF counts as one
// character, and a Ctrl-Z ends the file.
bool readLine(std::FILE* file, char* buffer, int maxCharacters) {
  int count = 0;
  while (count < maxCharacters) {
    int character = std::getc(file);
    if (character == EOF) break;
    if (character == kEndOfText) {
      // Left in the stream, so that every later read ends here too.
      std::ungetc(character, file);
      break;
    }
    if (character == '\r') {
      const int next = std::getc(file);
      if (next == '\n') {
        character = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    buffer[count++] = static_cast<char>(character);
    if (character == '\n') break;
  }
  buffer[count] = '\0';
  return count > 0 && !std::ferror(file);
}

std::int32_t numberFromText(const char* text) {
  const long number = std::strtol(text, nullptr, 10);
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(number);
}

bool entryMatches(const SettingsEntry& entry, const char* section, const char* key,
                  std::int32_t number) {
  return std::strcmp(entry.section, section) == 0 || std::strcmp(entry.key, key) == 0 ||
         entry.number == number;
}

void decipherValue(SettingsEntry& entry) {
  char plain[kDecipheredWidth];
  decryptSetting(entry.value, plain, settingsKey());
  copySubstring(plain, 0, 0, entry.value, kSettingsFieldWidth);
  wipeSecret(plain, sizeof plain);
}

}  // namespace

void readSetting(const char* section, const char* key, std::int32_t number, const char* path,
                 SettingsEntry& entry) {
  clearEntry(entry);
  StdioFile file(std::fopen(path, "r"));
  if (!file) return;

  char headerLine[kSettingsHeaderLineWidth];
  char valueLine[kSettingsValueLineWidth + 1];  // + the line feed a last line may lack
  for (;;) {
    readLine(file.get(), headerLine, kSettingsHeaderLineWidth - 1);
    if (!readLine(file.get(), valueLine, kSettingsValueLineWidth - 1)) return;
    splitSettingsEntry(headerLine, valueLine, entry);
    if (entryMatches(entry, section, key, number)) {
      decipherValue(entry);
      return;
    }
    clearEntry(entry);
  }
}

void splitSettingsEntry(const char* headerLine, char* valueLine, SettingsEntry& entry) {
  const int headerFirst = findNthChar(headerLine, ';', 1);
  const int headerSecond = findNthChar(headerLine, ';', 2);
  copySubstring(headerLine, headerFirst + 1, headerSecond - headerFirst - 1, entry.section,
                kSettingsFieldWidth);

  const int first = findNthChar(valueLine, ';', 1);
  char numberText[kNumberTextWidth];
  copySubstring(valueLine, 0, first, numberText, kNumberTextWidth);
  entry.number = numberFromText(numberText);

  if (std::strchr(valueLine, '\n') == nullptr) std::strcat(valueLine, "\n");

  const int second = findNthChar(valueLine, ';', 2);
  copySubstring(valueLine, first + 1, second - first - 1, entry.key, kSettingsFieldWidth);
  if (first == -1) {
    copySubstring(valueLine, 0, 0, entry.value, kSettingsFieldWidth);
  } else {
    const int lineEnd = findNthChar(valueLine, '\n', 1);
    copySubstring(valueLine, second + 1, lineEnd - second - 1, entry.value, kSettingsFieldWidth);
  }
}

int findNthChar(const char* text, char character, int n) {
  if (n < 1) return -1;
  int found = -1;
  int seen = 0;
  for (int i = 0; text[i] != '\0'; ++i) {
    if (text[i] != character) continue;
    found = i;
    if (++seen == n) break;
  }
  return found;
}

void copySubstring(const char* text, int start, int length, char* out, int outWidth) {
  if (outWidth < 1) return;
  out[0] = '\0';
  if (length < 0 || start < 0) return;
  const std::size_t textLength = std::strlen(text);
  const std::size_t from = static_cast<std::size_t>(start);
  if (from >= textLength) return;
  std::size_t pieceLength = textLength - from;
  if (length > 0 && static_cast<std::size_t>(length) < pieceLength) {
    pieceLength = static_cast<std::size_t>(length);
  }
  const std::size_t room = static_cast<std::size_t>(outWidth - 1);
  if (pieceLength > room) pieceLength = room;
  std::memcpy(out, text + from, pieceLength);
  out[pieceLength] = '\0';
}

}  // namespace dralun
