// Runs a built program of this project as a child process, the way an
// operator's job would, and captures what it writes, byte for byte.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int exitCode = -1;   // -1 when the program did not exit normally
  std::string output;  // standard output
  std::string errors;  // standard error
};

ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input = "");

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// A new empty directory under the test temp directory.
std::string makeTempDirectory();
void removeDirectory(const std::string& path);
