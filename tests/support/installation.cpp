#include "support/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/backends.h"

namespace dralun {

namespace {

bool runningUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace

// Listed whether or not a server is there, so that a run without one shows
// every PostgreSQL case as skipped instead of leaving it out.
std::vector<std::string> testBackends() {
  return {"sqlite", "postgresql", "odbc-postgresql"};
}

TestCapabilities testBackendCapabilities(const std::string& backend) {
  if (backend == "sqlite") return {false, false, false, true};
  return {true, true, true, false};  // a PostgreSQL server, directly or through ODBC
}

std::vector<std::string> testBackendsWith(bool TestCapabilities::*what) {
  std::vector<std::string> backends;
  for (const std::string& backend : testBackends()) {
    if (testBackendCapabilities(backend).*what) backends.push_back(backend);
  }
  return backends;
}

bool testBackendOnPostgresServer(const std::string& backend) {
  return backend == "postgresql" || backend == "odbc-postgresql";
}

namespace {

// GTEST_SKIP and FAIL return from the function they stand in.
void skipOrFailWithout(const char* what) {
  if (runningUnderCi()) FAIL() << "no " << what << ": run the tests under scripts/with-postgres.sh";
  GTEST_SKIP() << "no " << what << " (DRALUN_TEST_PG_URI; scripts/with-postgres.sh)";
}

void failUnknownBackend(const std::string& backend) {
  FAIL() << "unknown backend " << backend;
}

}  // namespace

std::unique_ptr<TestInstallation> makeTestInstallation(const std::string& backend) {
  if (backend == "sqlite") return makeSqliteInstallation();
  if (backend == "postgresql") {
    if (postgresTestServerConfigured()) return makePostgresInstallation();
    skipOrFailWithout("PostgreSQL test server");
    return nullptr;
  }
  if (backend == "odbc-postgresql") {
    if (postgresTestServerConfigured() && odbcTestDriversInstalled()) {
      return makeOdbcPostgresInstallation();
    }
    skipOrFailWithout("PostgreSQL test server with PostgreSQL's ODBC driver installed");
    return nullptr;
  }
  failUnknownBackend(backend);
  return nullptr;
}

std::string TestInstallation::unreachableService() const {
  const std::string net8 = service();
  const std::size_t query = std::min(net8.find('?'), net8.size());
  return net8.substr(0, query) + "_gone" + net8.substr(query);
}

void alterTestDatabase(TestInstallation& installation, const std::string& change) {
  // `change` goes into a string literal of the block: its quotes are doubled.
  std::string quoted;
  for (const char c : change) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  installation.execute("", "do $$ begin execute format('alter database %I " + quoted +
                               "', current_database()); end $$");
}

std::string testBackendLabel(const std::string& backend) {
  std::string label = backend;
  for (char& c : label) {
    if (c == '-') c = '_';
  }
  return label;
}

}  // namespace dralun
