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

using TestRow = std::vector<std::optional<std::string>>;

class TestInstallation {
 public:
  virtual ~TestInstallation() = default;

  virtual std::string backendName() const = 0;  // as testBackends() names it
  // What the settings file's NET8, LOGIN and PASS hold for this installation.
  virtual std::string service() const = 0;
  virtual std::string login() const = 0;
  virtual std::string password() const = 0;

  // Creates a client schema (its tables empty) from the client script.
  virtual void createClientSchema(const std::string& name) = 0;
  // Runs SQL in the schema (a test failure when it fails).
  virtual void execute(const std::string& schema, const std::string& sql) = 0;
  virtual std::vector<TestRow> query(const std::string& schema, const std::string& sql) = 0;
};

// "sqlite" always; "postgresql" when a test server is configured
// (DRALUN_TEST_PG_URI), and "odbc-postgresql" (the same server through
// PostgreSQL's ODBC driver) when the driver is installed too. Under CI (CI=true) a missing server
// is a failure, reported by the first test that asks for it.
std::vector<std::string> testBackends();

std::unique_ptr<TestInstallation> makeTestInstallation(const std::string& backend);

// The backend's name as a test name part ("odbc-postgresql" is
// odbc_postgresql: test names hold letters, digits and '_' only).
std::string testBackendLabel(const std::string& backend);
