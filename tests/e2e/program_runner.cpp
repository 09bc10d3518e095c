#include "program_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/blowfish.h"
#include "settings/settings_key.h"

namespace dralun {

namespace {

// Reads both pipes until they close, and feeds `input` to the child, without
// letting a full pipe on either side stall the other.
void exchange(int inputFd, int outputFd, int errorFd, const std::string& input, ProgramRun& run) {
  std::size_t written = 0;
  if (input.empty()) {
    close(inputFd);
    inputFd = -1;
  }
  while (outputFd >= 0 || errorFd >= 0) {
    pollfd fds[3] = {{outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}, {inputFd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) break;
    const pollfd pipes[2] = {fds[0], fds[1]};
    readReadyPipes(pipes, outputFd, errorFd, run);
    if (inputFd >= 0 && fds[2].revents != 0) {
      const ssize_t put = write(inputFd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put <= 0 || written == input.size()) {
        close(inputFd);
        inputFd = -1;
      }
    }
  }
  if (inputFd >= 0) close(inputFd);
}

}  // namespace

void readReadyPipes(const pollfd (&fds)[2], int& outputFd, int& errorFd, ProgramRun& run) {
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got <= 0) {
      close(fds[i].fd);
      (i == 0 ? outputFd : errorFd) = -1;
    } else {
      (i == 0 ? run.output : run.errors).append(buffer, static_cast<std::size_t>(got));
    }
  }
}

std::string padded(const std::string& schema) {
  return schema + std::string(20 - schema.size(), ' ');
}

std::string sourceRecord(const std::string& date, const std::string& time, const std::string& badge,
                         const std::string& workplace) {
  return date + time + badge + std::string(13 - badge.size(), ' ') + workplace;
}

std::string settingsLines(int number, const std::string& key, const std::string& plain) {
  return "DB;VORANTIUM;\n" + std::to_string(number) + ";" + key + ";" +
         encryptSetting(plain, settingsKey()) + "\n";
}

ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input) {
  ProgramRun run;
  // A child that stops reading its input must not take the test with it.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  exchange(in[1], out[0], err[0], input, run);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dralun
