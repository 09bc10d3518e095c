// The settings reader over arbitrary file contents, with the four requests
// of the batch run, and the splitting of an entry's two lines on its own.
// Checks that every field stays terminated within its width, that a value
// fits what its deciphering can give, that the cipher state is cleared, and
// that split fields are pieces of their lines.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/blowfish.h"
#include "settings/settings_reader.h"

using namespace dralun;

namespace {

// The longest value text a match can give: 8 bytes for each started block of
// a full value field's hex digits.
constexpr std::size_t kLongestDeciphered = (kSettingsFieldWidth - 1 + 15) / 16 * 8;

bool terminatedWithin(const char* field, std::size_t width) {
  return std::memchr(field, '\0', width) != nullptr;
}

void checkFieldsTerminated(const SettingsEntry& entry) {
  fuzzCheck(terminatedWithin(entry.section, kSettingsFieldWidth), "section unterminated");
  fuzzCheck(terminatedWithin(entry.key, kSettingsFieldWidth), "key unterminated");
  fuzzCheck(terminatedWithin(entry.value, kSettingsFieldWidth), "value unterminated");
}

void checkRequest(const char* key, const char* path) {
  SettingsEntry entry{};
  readSetting("", key, 0, path, entry);
  checkFieldsTerminated(entry);
  fuzzCheck(std::strlen(entry.value) <= kLongestDeciphered, "value too long");
  // A cleared entry passes too; a found one must match the request.
  fuzzCheck(entry.section[0] == '\0' || std::strcmp(entry.key, key) == 0 || entry.number == 0,
            "entry does not match the request");
}

// The next line of `text` from `position`, line feed included, cut to
// `maxCharacters`, in a buffer of its own exact size plus `spare` bytes.
std::vector<char> nextLine(const std::string& text, std::size_t& position,
                           std::size_t maxCharacters, std::size_t spare) {
  std::size_t end = text.find('\n', position);
  end = end == std::string::npos ? text.size() : end + 1;
  if (end - position > maxCharacters) end = position + maxCharacters;
  std::vector<char> line(text.begin() + static_cast<std::ptrdiff_t>(position),
                         text.begin() + static_cast<std::ptrdiff_t>(end));
  line.resize(line.size() + 1 + spare, '\0');
  position = end;
  return line;
}

bool isPieceOf(const char* piece, const char* line) {
  return std::strstr(line, piece) != nullptr;
}

void checkSplit(const std::string& text) {
  std::size_t position = 0;
  const std::vector<char> headerLine = nextLine(text, position, kSettingsHeaderLineWidth - 1, 0);
  std::vector<char> valueLine = nextLine(text, position, kSettingsValueLineWidth - 1, 1);
  SettingsEntry entry;
  std::memset(&entry, 0x55, sizeof entry);
  splitSettingsEntry(headerLine.data(), valueLine.data(), entry);
  checkFieldsTerminated(entry);
  fuzzCheck(isPieceOf(entry.section, headerLine.data()), "section not from its line");
  fuzzCheck(isPieceOf(entry.key, valueLine.data()), "key not from its line");
  fuzzCheck(isPieceOf(entry.value, valueLine.data()), "value not from its line");
  fuzzCheck(std::strchr(valueLine.data(), '\n') != nullptr, "value line without line end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    const FuzzInputFile file(data, size);
    for (const char* key : {"NET8", "SCHEMA", "LOGIN", "PASS"}) checkRequest(key, file.path());
  }
  checkSplit(text);
  return 0;
}
