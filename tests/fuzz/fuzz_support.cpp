/*
 * Supports the fuzz targets with a check that aborts, an input file that lives as long as its
 * object, and byte classes that ignore the locale.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

void fuzzCheck(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

FuzzInputFile::FuzzInputFile(const std::uint8_t* data, std::size_t size) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dralun-fuzz-XXXXXX").string();
  // mkstemp replaces the X characters in place, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  fuzzCheck(descriptor >= 0, "cannot create the input file");
  path_ = name.data();
  std::size_t written = 0;
  // write may take fewer bytes than asked for, so the loop goes on from there; an empty input
  // leaves an empty file.
  while (written < size) {
    const ssize_t count = write(descriptor, data + written, size - written);
    fuzzCheck(count > 0, "cannot write the input file");
    written += static_cast<std::size_t>(count);
  }
  close(descriptor);
}

FuzzInputFile::~FuzzInputFile() {
  std::remove(path_.c_str());
}

bool isAsciiAlnumByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAsciiSpaceByte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
