// The settings file reader.
//
// Finds one entry of the installation's settings file (two-line entries with
// fields separated by ';') and hands back its value deciphered. The matching
// rule, the line-length limits and the quirks of findNthChar and copySubstring
// are what existing settings files rely on; keep them as they are.
#pragma once

#include <cstdint>

constexpr int kSettingsFieldWidth = 201;

struct SettingsEntry {
  std::int32_t number;
  char section[kSettingsFieldWidth];
  char key[kSettingsFieldWidth];
  char value[kSettingsFieldWidth];
};

// The result of the last request; copy out what you need before the next one.
extern SettingsEntry settingsEntry;

void readSetting(const char* section, const char* key, std::int32_t number, const char* path);

int findNthChar(const char* text, char character, int n);
void copySubstring(const char* text, int start, int length, char* out, int outWidth);
