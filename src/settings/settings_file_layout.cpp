/*
 * Splits a settings file's text into pairs of header and value line with their byte positions,
 * following the same read limits, CR LF and Ctrl-Z handling as readSetting. nextLine finds each
 * line, and copyAsRead rebuilds what the reader's buffer would hold, so that splitSettingsEntry
 * yields the same fields. A change to the reader's line handling has to be repeated here, or the
 * two drift apart.
 */
#include "settings/settings_file_layout.h"

#include <cstring>

namespace dralun {

namespace {

// One line as the reader takes it: at most `maxCharacters`, CR LF counting as
// one character.
SettingsLine nextLine(const std::string& content, std::size_t start, int maxCharacters) {
  SettingsLine line{start, content.size(), content.size()};
  std::size_t position = start;
  // With a limit of 3, "abc\n" stops at position 3 without a line end, and the line feed then
  // forms an empty line of its own.
  for (int count = 0; position < content.size() && count < maxCharacters; ++count) {
    const bool crLf =
        content[position] == '\r' && position + 1 < content.size() && content[position + 1] == '\n';
    if (crLf || content[position] == '\n') {
      line.textEnd = position;
      line.next = position + (crLf ? 2 : 1);
      return line;
    }
    ++position;
  }
  line.textEnd = position;
  line.next = position;
  return line;
}

bool hasLineEnd(const SettingsLine& line) {
  return line.next > line.textEnd;
}

// The line as the reader's buffer holds it: its text and, if it had one, "\n".
void copyAsRead(const std::string& content, const SettingsLine& line, char* buffer, int width) {
  // Leaves room for the line feed and the terminator.
  std::size_t length = line.textEnd - line.start;
  if (length > static_cast<std::size_t>(width - 2)) length = static_cast<std::size_t>(width - 2);
  std::memcpy(buffer, content.data() + line.start, length);
  if (hasLineEnd(line)) buffer[length++] = '\n';
  buffer[length] = '\0';
}

SettingsEntry fieldsOf(const std::string& content, const SettingsLine& header,
                       const SettingsLine& valueLine) {
  char headerText[kSettingsHeaderLineWidth + 1];
  // The extra byte makes room for the line feed that splitSettingsEntry appends to a value line
  // lacking one.
  char valueText[kSettingsValueLineWidth + 1];
  copyAsRead(content, header, headerText, sizeof headerText);
  copyAsRead(content, valueLine, valueText, sizeof valueText);
  SettingsEntry fields{};
  splitSettingsEntry(headerText, valueText, fields);
  return fields;
}

std::string lineEndOf(const std::string& content) {
  const std::size_t firstLineFeed = content.find('\n');
  if (firstLineFeed != std::string::npos && firstLineFeed > 0 &&
      content[firstLineFeed - 1] == '\r') {
    return "\r\n";
  }
  return "\n";
}

}  // namespace

SettingsFileLayout layoutOfSettingsFile(const std::string& fileContent) {
  SettingsFileLayout layout{{}, false, true, lineEndOf(fileContent)};
  // The reader stops at a Ctrl-Z: what follows it is no entry of the file.
  const std::string content = fileContent.substr(0, fileContent.find('\x1A'));
  std::size_t position = 0;
  while (position < content.size()) {
    const SettingsLine header = nextLine(content, position, kSettingsHeaderLineWidth - 1);
    layout.endsWithLineEnd = hasLineEnd(header);
    // No value line follows, so the reader would find no entry here: "a\nb\nc\n" gives one entry
    // and leaves c incomplete.
    if (header.next >= content.size()) {
      layout.endsWithIncompleteEntry = true;
      break;
    }
    const SettingsLine valueLine = nextLine(content, header.next, kSettingsValueLineWidth - 1);
    layout.endsWithLineEnd = hasLineEnd(valueLine);
    layout.entries.push_back({header, valueLine, fieldsOf(content, header, valueLine)});
    position = valueLine.next;
  }
  return layout;
}

bool isCutByReadLimit(const SettingsLine& line, std::size_t contentSize) {
  return !hasLineEnd(line) && line.next < contentSize;
}

bool matchesEveryBatchRequest(const SettingsEntry& fields) {
  // The reader accepts an entry when just one of section, key and number agrees, so either field
  // is enough; a number text without digits reads as 0 and counts too.
  return fields.number == 0 || fields.section[0] == '\0';
}

}  // namespace dralun
