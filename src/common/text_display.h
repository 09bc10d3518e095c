// Text from files and settings shown on the console: control bytes become
// escapes, so that a value never moves the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dralun {

enum class LineEnds { AsHex, AsNames };

// Every byte below 0x20 and 0x7F as "\xNN"; with LineEnds::AsNames, a line
// feed and a carriage return as "\n" and "\r".
std::string escapedForDisplay(std::string_view text, LineEnds lineEnds = LineEnds::AsHex);

// The 1-based number of the line `position` is on.
int lineNumberOf(const std::string& content, std::size_t position);

}  // namespace dralun
