// Runs a built program of this project as a child process, the way an
// operator's job would, and captures what it writes, byte for byte.
#pragma once

#include <poll.h>

#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace dralun {

struct ProgramRun {
  int exitCode = -1;   // -1 when the program did not exit normally
  std::string output;  // standard output
  std::string errors;  // standard error
};

ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input = "");

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// Reads what the child wrote on the pipes that `fds` (output, then errors)
// found ready; a pipe that has ended is closed and its descriptor set to -1.
void readReadyPipes(const pollfd (&fds)[2], int& outputFd, int& errorFd, ProgramRun& run);

// --- The files of a run ---------------------------------------------------------

// MndSch is a CHAR(20) column: the schema comes back padded with blanks.
std::string padded(const std::string& schema);

// One 32-byte source record; the badge is filled with blanks to 13 bytes.
std::string sourceRecord(const std::string& date, const std::string& time, const std::string& badge,
                         const std::string& workplace);

// One settings entry, its value enciphered with the key the programs use.
std::string settingsLines(int number, const std::string& key, const std::string& plain);

// The names in a directory, sorted; none when it cannot be read.
std::vector<std::string> filesIn(const std::string& directory);

}  // namespace dralun
