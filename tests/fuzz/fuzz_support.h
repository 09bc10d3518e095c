// Shared helpers of the fuzz targets.
//
// Each target defines the usual fuzzing entry point. Built with libFuzzer it
// is driven by the fuzzer; otherwise replay_main.cpp feeds it the saved
// inputs of its corpus, so the corpus runs under CTest with any compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Aborts with `what` when `condition` fails: an abort is what both the fuzzer
// and the replay under CTest report as a failed input.
void fuzzCheck(bool condition, const char* what);

// A file holding the input's bytes, for readers that take a path; removed
// when the object goes.
class FuzzInputFile {
 public:
  FuzzInputFile(const std::uint8_t* data, std::size_t size);
  ~FuzzInputFile();
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// ASCII classes as the readers use them: bytes 0x80 to 0xFF are neither.
bool isAsciiAlnumByte(unsigned char c);
bool isAsciiSpaceByte(unsigned char c);
