// The program's own deadline for a server's answer through an ODBC driver.
//
// A driver waits for its server's answer as long as the socket stays open;
// a server process that stopped on a live host keeps it open, and its
// system keeps answering keepalives (PostgreSQL's driver gives a query
// timeout to the server itself, which a stopped process never runs). So the
// backend notes the sockets the driver opened while connecting, and a
// watching thread shuts them down when a call has waited past the deadline:
// the driver then sees its connection lost, and the call returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace dralun {

// The process's open sockets, by descriptor.
std::set<int> openSockets();

class OdbcAnswerDeadline {
 public:
  OdbcAnswerDeadline() = default;
  OdbcAnswerDeadline(const OdbcAnswerDeadline&) = delete;
  OdbcAnswerDeadline& operator=(const OdbcAnswerDeadline&) = delete;
  ~OdbcAnswerDeadline();

  // Watches `sockets` from now on, `limit` per wait (0: no deadline).
  void watch(std::chrono::seconds limit, std::vector<int> sockets);
  // Stops watching; the sockets are not touched again.
  void stop();
  std::chrono::seconds limit() const { return limit_; }

  // A wait for the driver begins (again: the clock starts anew) or ends.
  void begin();
  void end();
  // Whether a wait ran out and the sockets were shut down.
  bool expired();

  // begin() for as long as it lives.
  class Wait {
   public:
    explicit Wait(OdbcAnswerDeadline& deadline) : deadline_(deadline) { deadline_.begin(); }
    ~Wait() { deadline_.end(); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

   private:
    OdbcAnswerDeadline& deadline_;
  };

 private:
  void run();

  std::chrono::seconds limit_{0};
  std::vector<int> sockets_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread watcher_;
  bool waiting_ = false;
  bool parked_ = false;  // the watcher waits for a call to begin
  bool stopping_ = false;
  bool expired_ = false;
  std::chrono::steady_clock::time_point since_;
};

}  // namespace dralun
