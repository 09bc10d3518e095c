// Throwaway installations for the tests, on every backend.
//
// An installation has the system schema ZIRODORO (Vrs301Asw, Vrs112Mnd,
// Vrs102Whl with the text row for error number 1065, Vrs001Log) and any
// number of client schemas (O1003KSTSTELLE, VRS321BCH), all created from the
// project's schema scripts under sql/<backend>/. Set-up and inspection go
// straight to the database, not through the program's runtime.
//
// Dates are written and read as text 'YYYY-MM-DD HH:MM:SS'; NULL reads as
// std::nullopt.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dralun {

using TestRow = std::vector<std::optional<std::string>>;

// What the database behind an installation can be made to do: a test that
// needs what only some databases do asks here, not by the backend's name.
struct TestCapabilities {
  // A constraint checked only at the COMMIT (deferred).
  bool deferredConstraints = false;
  // A failure after which the session cannot be trusted (a lock not granted),
  // raised by a function or trigger inside any statement.
  bool sessionFailuresFromSql = false;
  // Rights a login can lose (REVOKE).
  bool privileges = false;
  // The service names a directory of database files, a relative one read
  // from the working directory.
  bool filesInADirectory = false;
};

class TestInstallation {
 public:
  virtual ~TestInstallation() = default;

  virtual std::string backendName() const = 0;  // as testBackends() names it
  // The database behind it, whose SQL execute() and query() speak: "sqlite"
  // or "postgresql".
  virtual std::string databaseKind() const { return backendName(); }
  // What the settings file's NET8, LOGIN and PASS hold for this installation.
  virtual std::string service() const = 0;
  virtual std::string login() const = 0;
  virtual std::string password() const = 0;
  // libpq's URI of the installation's database, without credentials, when a
  // PostgreSQL server holds it (directly or behind ODBC); empty otherwise.
  virtual std::string postgresUri() const { return ""; }

  virtual TestCapabilities capabilities() const = 0;
  // A service of this installation's form that names no database, and the
  // start of the failure connecting to it gives: for a server, a database
  // it does not hold.
  virtual std::string unreachableService() const;
  virtual std::string unreachableServiceFailure() const { return "ORA-12514: "; }

  // Creates a client schema (its tables empty) from the client script.
  virtual void createClientSchema(const std::string& name) = 0;
  // Runs SQL in the schema (a test failure when it fails).
  virtual void execute(const std::string& schema, const std::string& sql) = 0;
  virtual std::vector<TestRow> query(const std::string& schema, const std::string& sql) = 0;
};

// "sqlite", "postgresql" and "odbc-postgresql" (the same PostgreSQL server
// through PostgreSQL's ODBC driver), always.
std::vector<std::string> testBackends();

// What the backend's database can be made to do, known before an
// installation is made; and the backends whose database can do `what`,
// for a suite instantiated only where its tests mean something.
TestCapabilities testBackendCapabilities(const std::string& backend);
std::vector<std::string> testBackendsWith(bool TestCapabilities::*what);

// Whether the backend's installations live on the PostgreSQL test server
// (DRALUN_TEST_PG_URI): known before one is made, for a test that starts a
// server of its own for them first.
bool testBackendOnPostgresServer(const std::string& backend);

// A fresh installation, or nullptr when the test cannot have one: without a
// PostgreSQL test server (DRALUN_TEST_PG_URI) the test is marked skipped, or
// failed under CI (CI=true), where a missing server must not pass unseen.
// A fixture's SetUp returns at once on nullptr; the test body then does not run:
//   installation_ = makeTestInstallation(GetParam());
//   if (!installation_) return;
std::unique_ptr<TestInstallation> makeTestInstallation(const std::string& backend);

// The backend's name as a test name part ("odbc-postgresql" is
// odbc_postgresql: test names hold letters, digits and '_' only).
std::string testBackendLabel(const std::string& backend);

// ALTER DATABASE (the PostgreSQL installation's own) `change`, a SET or
// RESET of a setting: for the sessions that start after it.
void alterTestDatabase(TestInstallation& installation, const std::string& change);

}  // namespace dralun
