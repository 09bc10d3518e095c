// Per-backend makers behind installation.h.
#pragma once

#include <memory>
#include <string>

#include "support/installation.h"

namespace dralun {

std::unique_ptr<TestInstallation> makeSqliteInstallation();

// Whether DRALUN_TEST_PG_URI names a test server.
bool postgresTestServerConfigured();
std::unique_ptr<TestInstallation> makePostgresInstallation();

// PostgreSQL's ODBC driver and the SQLite one, as the test configuration
// registers them, and the data source of the PostgreSQL test server.
constexpr const char* kOdbcTestPostgresDriver = "dralun-psqlodbc";
constexpr const char* kOdbcTestSqliteDriver = "dralun-sqliteodbc";
constexpr const char* kOdbcTestPostgresDsn = "dralun-pg";
bool odbcTestDriversInstalled();  // PostgreSQL's
bool odbcTestSqliteDriverInstalled();
// Writes the process's ODBC configuration once (before its first ODBC call),
// its data source again when DRALUN_TEST_PG_URI names another server; false
// when it cannot.
bool prepareOdbcTestConfiguration();
std::unique_ptr<TestInstallation> makeOdbcPostgresInstallation();

}  // namespace dralun
