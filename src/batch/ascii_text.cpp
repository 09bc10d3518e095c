/*
 * Tests and lowers text byte by byte against fixed ASCII ranges, so the locale has no influence.
 */
#include "batch/ascii_text.h"

namespace dralun {

namespace {

bool isAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool isAsciiLettersAndDigits(const std::string& text) {
  for (const char c : text) {
    if (!isAsciiLetterOrDigit(c)) return false;
  }
  // An empty text also ends here and passes.
  return true;
}

std::string asciiLowerCase(std::string text) {
  for (char& c : text) {
    // 'Q' becomes 'q'; digits and non-ASCII bytes stay unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace dralun
