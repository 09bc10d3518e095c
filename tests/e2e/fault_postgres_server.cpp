/*
 * Sets up a private PostgreSQL server in a temporary directory and points the DRALUN_TEST_PG_*
 * variables at it while the object exists. The constructor works in a fixed order: find the
 * binaries, create and hand over the directory, run initdb, write the configuration, start, create
 * the login role, and only then change the variables and set ready_. A step that fails ends the
 * constructor early with ready_ not set. The server can be stopped as in a crash and started again
 * on the same data, and the destructor puts the saved variables back.
 */
#include "fault_postgres_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace dralun {

namespace {

// The newest server installed.
std::string serverBinaries() {
  std::vector<std::string> found;
  std::error_code ignored;
  // With the error_code overload a missing directory gives an empty loop instead of an exception,
  // so the caller sees "" and reports it.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = entry.path().string() + "/bin";
    if (access((bin + "/initdb").c_str(), X_OK) == 0) found.push_back(bin);
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return found.empty() ? "" : found.back();
}

// Unset and empty both come back as "", which restore() turns into an unset variable.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void restore(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

// A port of 127.0.0.1 that nobody listens on now (0 when none was found).
int freeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // sin_port is still 0 here, so the kernel picks a free port and getsockname reads it back. The
  // probe is closed before returning because the server has to bind the same port.
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

}  // namespace

OwnPostgresServer::OwnPostgresServer(bool loopbackTcp)
    : savedUri_(environment("DRALUN_TEST_PG_URI")),
      savedLogin_(environment("DRALUN_TEST_PG_LOGIN")),
      savedPassword_(environment("DRALUN_TEST_PG_PASSWORD")) {
  binaries_ = serverBinaries();
  if (binaries_.empty()) {
    ADD_FAILURE() << "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb)";
    return;
  }
  // Short: the socket path goes into the program's connect text, which has
  // room for 100 characters with login and password.
  directory_ = makeTempDirectory("/tmp/dfp");
  if (directory_.empty()) return;
  const passwd* self = getpwuid(geteuid());
  // Copied into a string at once: the getpwnam call below may overwrite the record getpwuid
  // returned.
  const std::string invokingUser = self != nullptr ? self->pw_name : "root";
  // initdb and the server refuse to run as root, so root hands both to the postgres system user,
  // who must then own the directory.
  serverUser_ = geteuid() == 0 ? "postgres" : invokingUser;
  if (geteuid() == 0) {
    const passwd* postgres = getpwnam("postgres");
    if (postgres == nullptr || chown(directory_.c_str(), postgres->pw_uid, 0) != 0) {
      ADD_FAILURE() << "cannot give " << directory_ << " to the postgres system user";
      return;
    }
  }
  if (loopbackTcp) {
    tcpPort_ = freeLoopbackPort();
    if (tcpPort_ == 0) {
      ADD_FAILURE() << "no free port on 127.0.0.1";
      return;
    }
  }
  const std::string data = directory_ + "/data";
  if (!asServerUser(binaries_ + "/initdb -D " + data +
                    " -U postgres --encoding=UTF8 --locale=C --auth-local=reject "
                    "--auth-host=reject --no-sync >" +
                    directory_ + "/initdb.log 2>&1")) {
    ADD_FAILURE() << "initdb failed, see " << directory_ << "/initdb.log";
    return;
  }
  // Opening without append replaces the rules initdb wrote, which reject everyone. The first
  // matching line decides: postgres on the socket is checked by system user through the map, other
  // roles by password, and over TCP only dralun gets in.
  std::ofstream(data + "/pg_hba.conf") << "local all postgres peer map=fixtures\n"
                                          "local all all      scram-sha-256\n"
                                          "host  all dralun   127.0.0.1/32 scram-sha-256\n";
  std::ofstream(data + "/pg_ident.conf") << "fixtures " << invokingUser << " postgres\n"
                                         << "fixtures " << serverUser_ << " postgres\n";
  // Appended, since the last value of a setting wins over initdb's. Without TCP, port 5432 only
  // names the socket file inside directory_, so it cannot clash with another server.
  std::ofstream(data + "/postgresql.conf", std::ios::app)
      << "listen_addresses = '" << (loopbackTcp ? "127.0.0.1" : "")
      << "'\nport = " << (loopbackTcp ? tcpPort_ : 5432) << "\nunix_socket_directories = '"
      << directory_
      << "'\nunix_socket_permissions = 0700\npassword_encryption = 'scram-sha-256'\n"
         "lc_messages = 'C'\n"
         // The server is stopped as in a crash: a commit must have written
         // its log before it returns. The system's cache survives that, so
         // no fsync is needed.
         "fsync = off\nsynchronous_commit = on\nfull_page_writes = off\n";
  if (!start()) return;
  // Short, as the socket path.
  const std::string password = "f" + std::to_string(getpid());
  const std::string uri = "postgresql:///postgres?host=" + directory_ + "&user=postgres" +
                          (loopbackTcp ? "&port=" + std::to_string(tcpPort_) : "");
  // Run directly, not through asServerUser(), whose single quotes would clash with those used
  // here. The ident map lets the invoking user in as postgres.
  if (std::system((binaries_ + "/psql -X -q -v ON_ERROR_STOP=1 '" + uri +
                   "' -c \"CREATE ROLE dralun LOGIN PASSWORD '" + password + "'\" >/dev/null")
                      .c_str()) != 0) {
    ADD_FAILURE() << "cannot create the login role";
    return;
  }
  setenv("DRALUN_TEST_PG_URI", uri.c_str(), 1);
  setenv("DRALUN_TEST_PG_LOGIN", "dralun", 1);
  setenv("DRALUN_TEST_PG_PASSWORD", password.c_str(), 1);
  ready_ = true;
}

OwnPostgresServer::~OwnPostgresServer() {
  if (running_) stopImmediately();
  restore("DRALUN_TEST_PG_URI", savedUri_);
  restore("DRALUN_TEST_PG_LOGIN", savedLogin_);
  restore("DRALUN_TEST_PG_PASSWORD", savedPassword_);
  removeDirectory(directory_);
}

// As root the command is wrapped in single quotes, so it must not contain any itself.
bool OwnPostgresServer::asServerUser(const std::string& command) const {
  const std::string full = geteuid() == 0 ? "cd " + directory_ + " && runuser -u " + serverUser_ +
                                                " -- sh -c '" + command + "'"
                                          : "cd " + directory_ + " && " + command;
  return std::system(full.c_str()) == 0;
}

// Waits up to 60 seconds until the server accepts connections. After stopImmediately() it recovers
// from its log first.
bool OwnPostgresServer::start() {
  running_ = asServerUser(binaries_ + "/pg_ctl -D " + directory_ + "/data -l " + directory_ +
                          "/server.log -w -t 60 start >/dev/null");
  if (!running_) ADD_FAILURE() << "the test's own server did not start: " << directory_;
  return running_;
}

// Counts lines, not occurrences: a line holding the text twice adds 1. A log that cannot be opened
// gives 0.
int OwnPostgresServer::timesLogged(const std::string& text) const {
  std::ifstream log(directory_ + "/server.log");
  int times = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(text) != std::string::npos) ++times;
  }
  return times;
}

// Immediate mode skips the shutdown checkpoint. running_ stays true if the stop fails, so the
// destructor tries again.
bool OwnPostgresServer::stopImmediately() {
  const bool stopped =
      asServerUser(binaries_ + "/pg_ctl -D " + directory_ + "/data -m immediate stop >/dev/null");
  if (stopped) running_ = false;
  return stopped;
}

bool OwnPostgresServer::giveToServerUser(const std::string& path) const {
  const passwd* owner = getpwnam(serverUser_.c_str());
  return owner != nullptr && chown(path.c_str(), owner->pw_uid, owner->pw_gid) == 0;
}

bool OwnPostgresServer::executeAsSuperuser(const std::string& sql) const {
  PGconn* connection = PQconnectdb(environment("DRALUN_TEST_PG_URI").c_str());
  PGresult* result = PQexec(connection, sql.c_str());
  // Only statements without a result set pass; a SELECT counts as failed. A failed connection also
  // ends up here, and its message must be read before PQfinish.
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  if (!ok) ADD_FAILURE() << "as the superuser: " << PQerrorMessage(connection) << "in " << sql;
  PQclear(result);
  PQfinish(connection);
  return ok;
}

}  // namespace dralun
