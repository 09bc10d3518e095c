/*
 * Forks a program with its output and error streams on pipes and gathers what it prints.
 * waitForOutput and finish both read through readSome into the same run_, so text read while
 * waiting is still in the final result. A negative descriptor stands for a stream that is done.
 * Once finish has reaped the child, kill and the destructor leave its pid alone.
 */
#include "fault_process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace dralun {

namespace {

using Clock = std::chrono::steady_clock;

// Matches do not overlap: "aa" counts twice in "aaaa". The needle must not be empty, as the search
// advances by its length.
int countOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace

RunningProgram::RunningProgram(const std::string& binary, const std::vector<std::string>& arguments,
                               int runAsUser) {
  std::signal(SIGPIPE, SIG_IGN);
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program; the dup2 copies on 1 and 2 lack
  // the flag and survive execv.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  started_ = Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    if (runAsUser >= 0) {
      const auto id = static_cast<uid_t>(runAsUser);
      // Groups go first: once the user id is given up, the process may no longer change them.
      if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0)
        _exit(126);
    }
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the test.
    _exit(127);
  }
  // While the parent held a write end, its reads would never meet end of file.
  close(out[1]);
  close(err[1]);
  outputFd_ = out[0];
  errorFd_ = err[0];
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outputFd_ >= 0) close(outputFd_);
  if (errorFd_ >= 0) close(errorFd_);
}

bool RunningProgram::readSome(std::chrono::milliseconds wait) {
  if (outputFd_ < 0 && errorFd_ < 0) return false;
  pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
  // A timeout also returns true; false means both streams are done. poll skips negative
  // descriptors.
  if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return true;
  readReadyPipes(fds, outputFd_, errorFd_, run_);
  return true;
}

bool RunningProgram::waitForOutput(const std::string& text, int count,
                                   std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  // Counts over all output since the start, not since the previous call.
  while (countOf(run_.output, text) < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || outputFd_ < 0) return false;
    readSome(std::min(left, std::chrono::milliseconds(200)));
  }
  return true;
}

void RunningProgram::kill(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

ProgramRun RunningProgram::finish(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return run_;
  const Clock::time_point until = Clock::now() + limit;
  while (outputFd_ >= 0 || errorFd_ >= 0) {
    if (Clock::now() >= until) {
      ADD_FAILURE() << "the program did not end within " << limit.count() << " ms; killed";
      ::kill(pid_, SIGKILL);
      break;
    }
    readSome(std::chrono::milliseconds(200));
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  // Whatever the pipes still hold after a kill.
  const Clock::time_point drained = Clock::now() + std::chrono::seconds(2);
  // Bounded, since a descendant of the killed program may still hold a pipe open.
  while ((outputFd_ >= 0 || errorFd_ >= 0) && Clock::now() < drained) {
    readSome(std::chrono::milliseconds(100));
  }
  // After death by a signal, exitCode keeps its earlier value.
  if (WIFEXITED(status)) run_.exitCode = WEXITSTATUS(status);
  return run_;
}

bool runningAsRoot() {
  return geteuid() == 0;
}

bool runningUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace dralun
