// A PostgreSQL cluster of a test's own, for faults that stop or restart the
// server: the shared test server (scripts/with-postgres.sh) serves tests
// running side by side. Made as that script makes its cluster: in a new
// directory under /tmp, on a Unix socket in that directory only, owned by
// the postgres system user when the test runs as root.
//
// While it exists, the PostgreSQL test installations (DRALUN_TEST_PG_URI,
// _LOGIN, _PASSWORD) are made on it; the variables are put back after.
//
// With `loopbackTcp` it also listens on a free port of 127.0.0.1, where the
// program's login may connect with its password: a connection over TCP,
// for faults that only TCP shows (the system answering for a stopped
// backend).
#pragma once

#include <string>

namespace dralun {

class OwnPostgresServer {
 public:
  explicit OwnPostgresServer(bool loopbackTcp = false);
  ~OwnPostgresServer();
  OwnPostgresServer(const OwnPostgresServer&) = delete;
  OwnPostgresServer& operator=(const OwnPostgresServer&) = delete;

  bool ready() const { return ready_; }
  // The loopback port, 0 without one.
  int tcpPort() const { return tcpPort_; }
  // pg_ctl stop -m immediate: every backend ends at once, as in a crash.
  bool stopImmediately();
  bool start();
  // Makes `path` belong to the server's OS user (a tablespace's directory).
  bool giveToServerUser(const std::string& path) const;
  // Runs SQL as the server's superuser (CREATE TABLESPACE and the like).
  bool executeAsSuperuser(const std::string& sql) const;
  // How often the server logged `text` so far (an error such as a lock
  // timeout is logged once per statement it ended).
  int timesLogged(const std::string& text) const;

 private:
  bool asServerUser(const std::string& command) const;

  std::string binaries_;
  std::string directory_;
  std::string serverUser_;
  int tcpPort_ = 0;
  bool ready_ = false;
  bool running_ = false;
  std::string savedUri_, savedLogin_, savedPassword_;
};

}  // namespace dralun
