/*
 * Escapes control bytes for display and turns an offset into a line number.
 */
#include "common/text_display.h"

#include <cstdio>

namespace dralun {

std::string escapedForDisplay(std::string_view text, LineEnds lineEnds) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative, thus below 0x20, and UTF-8 text
    // would be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (lineEnds == LineEnds::AsNames && byte == '\n') {
      shown += "\\n";
    } else if (lineEnds == LineEnds::AsNames && byte == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

int lineNumberOf(const std::string& content, std::size_t position) {
  int line = 1;
  for (std::size_t i = 0; i < position && i < content.size(); ++i) {
    if (content[i] == '\n') ++line;
  }
  return line;
}

}  // namespace dralun
