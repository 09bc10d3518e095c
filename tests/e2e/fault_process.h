// A program of this project started as a child process and watched while it
// runs, for tests that inject a fault at a given point of a run: its
// standard output is read as it comes, so a test can wait for a line, act
// (stop a server, kill the program) and then collect the rest.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_runner.h"

namespace dralun {

class RunningProgram {
 public:
  // Starts `binary`; standard input is /dev/null. With `runAsUser` >= 0 the
  // child takes that user and group id before it runs the program (root only).
  RunningProgram(const std::string& binary, const std::vector<std::string>& arguments,
                 int runAsUser = -1);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& outputSoFar() const { return run_.output; }

  // Reads standard output until it holds `text` `count` times; false when the
  // program ends first or `limit` passes.
  bool waitForOutput(const std::string& text, int count = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
  void kill(int signal);
  // Reads to the end and reaps the program; kills it after `limit`.
  ProgramRun finish(std::chrono::milliseconds limit = std::chrono::seconds(120));
  // How long the program ran, known after finish().
  std::chrono::milliseconds elapsed() const { return elapsed_; }

 private:
  bool readSome(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  ProgramRun run_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::milliseconds elapsed_{0};
  bool reaped_ = false;
};

// Whether the test runs as root; tests that need root skip otherwise, except
// under CI (CI=true), where a missing capability is a failure.
bool runningAsRoot();
bool runningUnderCi();

}  // namespace dralun
