// Installations on the PostgreSQL test server that scripts/with-postgres.sh
// starts: each one a database of its own, created for the test and dropped
// after it, so that tests running side by side never meet.
//
// The server's superuser (DRALUN_TEST_PG_URI) creates and drops the
// database; everything in it belongs to the program's login role
// (DRALUN_TEST_PG_LOGIN, DRALUN_TEST_PG_PASSWORD), and the fixture's own
// statements run as that role too, so the program can reach whatever a test
// creates, as with the SQLite files.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/postgresql/postgres_dialect.h"
#include "support/backends.h"

namespace dralun {

namespace {

struct ConnectionDeleter {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string adminUri() {
  return environment("DRALUN_TEST_PG_URI");
}

// The admin URI's server, with `database` in place of its database.
Connection connectAsAdmin(const std::string& database) {
  const std::string uri = adminUri();
  std::vector<const char*> keywords{"dbname"};
  std::vector<const char*> values{uri.c_str()};
  if (!database.empty()) {  // a second dbname is a plain name, not expanded
    keywords.push_back("dbname");
    values.push_back(database.c_str());
  }
  // The program's text is single-byte; so are the fixture's.
  keywords.insert(keywords.end(), {"client_encoding", "options", nullptr});
  values.insert(values.end(),
                {"WIN1252", "-c DateStyle=ISO -c client_min_messages=warning", nullptr});
  Connection connection(PQconnectdbParams(keywords.data(), values.data(), 1));
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    ADD_FAILURE() << "cannot reach the PostgreSQL test server: "
                  << PQerrorMessage(connection.get());
    return nullptr;
  }
  return connection;
}

bool runSql(PGconn* connection, const std::string& sql, std::vector<TestRow>* rows = nullptr) {
  if (connection == nullptr) return false;
  Result result(PQexec(connection, sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    ADD_FAILURE() << "PostgreSQL test installation: " << PQresultErrorMessage(result.get())
                  << "in: " << sql;
    return false;
  }
  if (rows == nullptr) return true;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    TestRow values(static_cast<size_t>(PQnfields(result.get())));
    for (int column = 0; column < PQnfields(result.get()); ++column) {
      if (PQgetisnull(result.get(), row, column)) continue;
      values[static_cast<size_t>(column)].emplace(
          PQgetvalue(result.get(), row, column),
          static_cast<size_t>(PQgetlength(result.get(), row, column)));
    }
    rows->push_back(std::move(values));
  }
  return true;
}

std::string quotedName(PGconn* connection, const std::string& name) {
  char* quoted = PQescapeIdentifier(connection, name.c_str(), name.size());
  if (quoted == nullptr) return "\"\"";
  std::string result = quoted;
  PQfreemem(quoted);
  return result;
}

std::string readScript(const std::string& name) {
  const std::string path = std::string(DRALUN_SOURCE_DIR) + "/sql/postgresql/" + name;
  std::ifstream file(path);
  if (!file) ADD_FAILURE() << "cannot read " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The service URI of `database` on the admin URI's server, without
// credentials; short, since the program takes 100 characters for login,
// password and service together.
std::string serviceUri(PGconn* connection, const std::string& database) {
  const std::string host = PQhost(connection);
  const std::string port = PQport(connection);
  const bool defaultPort = port.empty() || port == "5432";
  if (!host.empty() && host[0] == '/') {
    return "postgresql:///" + database + "?host=" + host + (defaultPort ? "" : "&port=" + port);
  }
  return "postgresql://" + host + (defaultPort ? "" : ":" + port) + "/" + database;
}

class PostgresInstallation : public TestInstallation {
 public:
  PostgresInstallation();
  ~PostgresInstallation() override;

  std::string backendName() const override { return "postgresql"; }
  std::string service() const override { return service_; }
  std::string login() const override { return login_; }
  std::string password() const override { return password_; }
  std::string postgresUri() const override { return service_; }
  // Deferrable constraints; PL/pgSQL raises any SQLSTATE; GRANT and REVOKE.
  TestCapabilities capabilities() const override { return testBackendCapabilities("postgresql"); }

  void createClientSchema(const std::string& name) override;
  void execute(const std::string& schema, const std::string& sql) override;
  std::vector<TestRow> query(const std::string& schema, const std::string& sql) override;

 private:
  void createSchema(const std::string& name, const char* script);
  bool useSchema(const std::string& schema);

  std::string database_;
  std::string service_;
  std::string login_ = environment("DRALUN_TEST_PG_LOGIN");
  std::string password_ = environment("DRALUN_TEST_PG_PASSWORD");
  Connection connection_;  // to database_, as the login role
};

PostgresInstallation::PostgresInstallation() {
  static std::atomic<int> created{0};
  database_ = "dralun_t" + std::to_string(getpid()) + "_" + std::to_string(++created);
  if (login_.empty() || password_.empty()) {
    ADD_FAILURE() << "DRALUN_TEST_PG_LOGIN and DRALUN_TEST_PG_PASSWORD must name the program's "
                     "login role (scripts/with-postgres.sh sets them)";
    return;
  }
  {
    Connection admin = connectAsAdmin("");
    if (!admin) return;
    const std::string name = quotedName(admin.get(), database_);
    runSql(admin.get(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    if (!runSql(admin.get(), "CREATE DATABASE " + name + " OWNER " +
                                 quotedName(admin.get(), login_) + " ENCODING 'UTF8'")) {
      return;
    }
    service_ = serviceUri(admin.get(), database_);
  }
  connection_ = connectAsAdmin(database_);
  if (!connection_) return;
  runSql(connection_.get(), "SET ROLE " + quotedName(connection_.get(), login_));
  createSchema("ZIRODORO", "zirodoro.sql");
}

PostgresInstallation::~PostgresInstallation() {
  connection_.reset();
  Connection admin = connectAsAdmin("");
  // FORCE: a session of the runtime that a test left open must not keep it.
  if (admin)
    runSql(admin.get(),
           "DROP DATABASE IF EXISTS " + quotedName(admin.get(), database_) + " WITH (FORCE)");
}

void PostgresInstallation::createSchema(const std::string& name, const char* script) {
  if (!connection_) return;
  const std::string schema = quotedName(connection_.get(), postgresSchemaName(name));
  if (!runSql(connection_.get(), "CREATE SCHEMA " + schema)) return;
  if (useSchema(name)) runSql(connection_.get(), readScript(script));
}

void PostgresInstallation::createClientSchema(const std::string& name) {
  createSchema(name, "client.sql");
}

bool PostgresInstallation::useSchema(const std::string& schema) {
  if (!connection_) {
    ADD_FAILURE() << "PostgreSQL test installation not set up";
    return false;
  }
  const std::string name = postgresSchemaName(schema);
  if (name.empty()) return runSql(connection_.get(), "RESET search_path");
  return runSql(connection_.get(), "SET search_path TO " + quotedName(connection_.get(), name));
}

void PostgresInstallation::execute(const std::string& schema, const std::string& sql) {
  if (useSchema(schema)) runSql(connection_.get(), sql);
}

std::vector<TestRow> PostgresInstallation::query(const std::string& schema,
                                                 const std::string& sql) {
  std::vector<TestRow> rows;
  if (useSchema(schema)) runSql(connection_.get(), sql, &rows);
  return rows;
}

}  // namespace

bool postgresTestServerConfigured() {
  return !adminUri().empty();
}

std::unique_ptr<TestInstallation> makePostgresInstallation() {
  return std::make_unique<PostgresInstallation>();
}

}  // namespace dralun
