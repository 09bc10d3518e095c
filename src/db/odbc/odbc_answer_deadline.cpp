#include "db/odbc/odbc_answer_deadline.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace dralun {

std::set<int> openSockets() {
  std::set<int> sockets;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return sockets;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own || fd < 0 || fd > 1 << 20) continue;
    struct stat status {};
    if (fstat(static_cast<int>(fd), &status) == 0 && S_ISSOCK(status.st_mode)) {
      sockets.insert(static_cast<int>(fd));
    }
  }
  closedir(directory);
  return sockets;
}

OdbcAnswerDeadline::~OdbcAnswerDeadline() {
  stop();
}

void OdbcAnswerDeadline::watch(std::chrono::seconds limit, std::vector<int> sockets) {
  stop();
  limit_ = limit;
  if (limit.count() <= 0 || sockets.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  sockets_ = std::move(sockets);
  stopping_ = waiting_ = expired_ = false;
  watcher_ = std::thread([this] { run(); });
}

void OdbcAnswerDeadline::stop() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  watcher_.join();
  sockets_.clear();
}

// The watcher is woken only where it waits for no deadline: one that waits
// for an earlier wait's deadline finds, when it wakes, that the clock
// started anew. A wake-up per call to the driver would cost the program a
// switch to the watching thread and back each time.
void OdbcAnswerDeadline::begin() {
  if (!watcher_.joinable()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = true;
    since_ = std::chrono::steady_clock::now();
    wake = parked_;
  }
  if (wake) changed_.notify_one();
}

void OdbcAnswerDeadline::end() {
  if (!watcher_.joinable()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_ = false;
}

bool OdbcAnswerDeadline::expired() {
  std::lock_guard<std::mutex> lock(mutex_);
  return expired_;
}

void OdbcAnswerDeadline::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_ && !expired_) {
    if (!waiting_) {
      parked_ = true;
      changed_.wait(lock);
      parked_ = false;
      continue;
    }
    const auto due = since_ + limit_;
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    // Only the driver's own sockets, which stay open until the backend
    // disconnects (after stop()): the driver's next read ends.
    // Reset when closed, so that the server's system drops what it holds
    // unread (a COMMIT among it).
    const linger reset{1, 0};
    for (const int socket : sockets_) {
      setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      shutdown(socket, SHUT_RDWR);
    }
    expired_ = true;
  }
}

}  // namespace dralun
