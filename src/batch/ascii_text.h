// Texts of ASCII letters and digits, which every database the program
// serves compares alike, at most without case: the lookups' shortcuts
// answer only for such texts.
#pragma once

#include <string>

namespace dralun {

bool isAsciiLettersAndDigits(const std::string& text);

// `text` with its ASCII capitals made small, for keys that compare as a
// database without case would.
std::string asciiLowerCase(std::string text);

}  // namespace dralun
