// How the settings reader pairs the lines of a settings file, with each line's
// byte positions, so that the settings tool edits exactly the entries the
// batch program reads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings/settings_reader.h"

namespace dralun {

struct SettingsLine {
  std::size_t start;    // first byte of the line
  std::size_t textEnd;  // where its line end (LF or CR LF) begins, or the piece ends
  std::size_t next;     // first byte after the line end
};

struct SettingsFileEntry {
  SettingsLine header;
  SettingsLine valueLine;
  SettingsEntry fields;  // as the reader splits them; value not deciphered
};

struct SettingsFileLayout {
  std::vector<SettingsFileEntry> entries;
  bool endsWithIncompleteEntry;  // an odd number of lines
  bool endsWithLineEnd;          // false when the last line lacks its line feed
  std::string lineEnd;           // "\r\n" when the file's first line ends so, else "\n"
};

SettingsFileLayout layoutOfSettingsFile(const std::string& content);

// Whether the reader stopped inside this line because of its read limit: the
// line has no line end of its own, yet more of the file follows, which the
// reader takes as a line of its own.
bool isCutByReadLimit(const SettingsLine& line, std::size_t contentSize);

// Whether the batch program's requests (section "", number 0) stop at this
// entry whatever key they ask for.
bool matchesEveryBatchRequest(const SettingsEntry& fields);

}  // namespace dralun
