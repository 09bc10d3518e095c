#include "support/installation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/backends.h"

namespace {

bool runningUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace

std::vector<std::string> testBackends() {
  std::vector<std::string> backends{"sqlite"};
  // Under CI the PostgreSQL tests always run, so that a missing server fails.
  if (postgresTestServerConfigured() || runningUnderCi()) backends.push_back("postgresql");
  // The same server through PostgreSQL's ODBC driver.
  if ((postgresTestServerConfigured() && odbcTestDriversInstalled()) || runningUnderCi()) {
    backends.push_back("odbc-postgresql");
  }
  return backends;
}

std::unique_ptr<TestInstallation> makeTestInstallation(const std::string& backend) {
  if (backend == "sqlite") return makeSqliteInstallation();
  if (backend == "postgresql") {
    if (!postgresTestServerConfigured()) {
      ADD_FAILURE()
          << "no PostgreSQL test server: set DRALUN_TEST_PG_URI (scripts/with-postgres.sh does)";
      return nullptr;
    }
    return makePostgresInstallation();
  }
  if (backend == "odbc-postgresql") {
    if (!postgresTestServerConfigured()) {
      ADD_FAILURE() << "no PostgreSQL test server for ODBC: set DRALUN_TEST_PG_URI "
                       "(scripts/with-postgres.sh does)";
      return nullptr;
    }
    return makeOdbcPostgresInstallation();
  }
  ADD_FAILURE() << "unknown backend " << backend;
  return nullptr;
}

std::string testBackendLabel(const std::string& backend) {
  std::string label = backend;
  for (char& c : label) {
    if (c == '-') c = '_';
  }
  return label;
}
