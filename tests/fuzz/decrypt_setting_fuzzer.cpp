// Deciphering over arbitrary text. The input up to its first NUL is the hex
// text; what follows that NUL, up to the next one, is the key (the
// installation's key when the input holds no NUL). Checks that the output
// stays within its documented area, that missing digits count as '0', that
// enciphering the plain text gives it back, and that the cipher state is
// cleared after every call.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/blowfish.h"
#include "settings/settings_key.h"

using namespace dralun;

namespace {

constexpr std::size_t kBlockHexDigits = 16;
constexpr std::size_t kBlockBytes = 8;

std::size_t startedBlocks(const std::string& hexText) {
  return (hexText.size() + kBlockHexDigits - 1) / kBlockHexDigits;
}

// Deciphers into an area of exactly the documented size, from a copy of the
// text of exactly its own size, so the sanitizers see any access beyond.
std::string deciphered(const std::string& hexText, const char* key) {
  const std::size_t areaSize = startedBlocks(hexText) * kBlockBytes + 1;
  const std::unique_ptr<char[]> text(new char[hexText.size() + 1]);
  std::memcpy(text.get(), hexText.c_str(), hexText.size() + 1);
  const std::unique_ptr<char[]> out(new char[areaSize]);
  std::memset(out.get(), 0x55, areaSize);
  decryptSetting(text.get(), out.get(), key);
  fuzzCheck(out[areaSize - 1] == '\0', "no terminator after the last block");
  // Every byte of the area, so that a difference behind a zero byte counts.
  return std::string(out.get(), areaSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string hexText = input.substr(0, split);
  const std::string key =
      split == std::string::npos ? settingsKey() : input.substr(split + 1).c_str();

  const std::string area = deciphered(hexText, key.c_str());
  std::string padded = hexText;
  padded.resize(startedBlocks(hexText) * kBlockHexDigits, '0');
  fuzzCheck(deciphered(padded, key.c_str()) == area, "missing digits do not count as '0'");

  const std::string plain = area.c_str();
  fuzzCheck(plain.size() <= startedBlocks(hexText) * kBlockBytes, "plain text too long");
  const std::string again = encryptSetting(plain, key.c_str());
  fuzzCheck(std::string(deciphered(again, key.c_str()).c_str()) == plain,
            "enciphering does not give the plain text back");
  return 0;
}
