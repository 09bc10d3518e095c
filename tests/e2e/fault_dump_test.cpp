// Both programs keep the password out of core files and away from other
// processes of the same user from their first instruction on: each is
// stopped at its first file (a FIFO nobody writes to) and looked at from
// outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_process.h"

namespace dralun {

namespace {

constexpr int kNobody = 65534;

// The program has opened the FIFO for reading once a writer that does not
// wait gets in. The writer stays open, so the program waits for the file's
// bytes until the test is done with it: a program that had read the end of
// the file could exit, and an ended process's /proc files no longer tell.
class FifoWriter {
 public:
  explicit FifoWriter(const std::string& fifo) {
    for (int attempt = 0; attempt < 200 && fd_ < 0; ++attempt) {
      fd_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~FifoWriter() {
    if (fd_ >= 0) close(fd_);
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  bool opened() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string procFile(pid_t pid, const char* name) {
  return readFileBytes("/proc/" + std::to_string(pid) + "/" + name);
}

// The soft and hard limit of one line of /proc/PID/limits.
std::string limitsLine(const std::string& limits, const std::string& name) {
  std::istringstream lines(limits);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name, 0) != 0) continue;
    std::istringstream fields(line.substr(name.size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

uid_t realUid(const std::string& status) {
  const std::size_t at = status.find("\nUid:");
  return at == std::string::npos ? 0 : static_cast<uid_t>(std::stoul(status.substr(at + 5)));
}

struct Program {
  const char* name;
  std::string binary;
  std::vector<std::string> arguments;  // "FIFO" stands for the FIFO's path
};

TEST(FaultDumpTest, BothProgramsRunWithoutCoreFilesAndNotDumpable) {
  const std::string directory = makeTempDirectory();
  const std::string fifo = directory + "/VORANTIUM.INI";
  // Run as root, the program runs as another user: a process of root's own
  // shows root as the owner of its /proc files whether dumpable or not.
  ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
  const Program programs[] = {
      {"dralun", DRALUN_BINARY, {"FIFO", directory + "/ksw.dat", directory + "/plq.parm"}},
      {"dralun-ini", DRALUN_INI_BINARY, {"get", "FIFO", "NET8"}},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    std::vector<std::string> arguments = program.arguments;
    for (std::string& argument : arguments) {
      if (argument == "FIFO") argument = fifo;
    }
    RunningProgram running(program.binary, arguments, runningAsRoot() ? kNobody : -1);
    const FifoWriter writer(fifo);
    ASSERT_TRUE(writer.opened());

    EXPECT_EQ(limitsLine(procFile(running.pid(), "limits"), "Max core file size"), "0 0");
    // A process that is not dumpable has its /proc files owned by root.
    const std::string statusPath = "/proc/" + std::to_string(running.pid()) + "/status";
    struct stat status;
    ASSERT_EQ(stat(statusPath.c_str(), &status), 0);
    EXPECT_NE(realUid(procFile(running.pid(), "status")), 0u);
    EXPECT_EQ(status.st_uid, 0u) << "the program is dumpable";

    running.kill(SIGKILL);
    running.finish();
  }
  removeDirectory(directory);
}

}  // namespace

}  // namespace dralun
