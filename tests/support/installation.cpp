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

// Listed whether or not a server is there, so that a run without one shows
// every PostgreSQL case as skipped instead of leaving it out.
std::vector<std::string> testBackends() {
  return {"sqlite", "postgresql"};
}

namespace {

// GTEST_SKIP and FAIL return from the function they stand in.
void skipOrFailWithoutServer() {
  if (runningUnderCi()) {
    FAIL() << "no PostgreSQL test server: run the tests under scripts/with-postgres.sh";
  }
  GTEST_SKIP() << "no PostgreSQL test server (DRALUN_TEST_PG_URI; scripts/with-postgres.sh)";
}

void failUnknownBackend(const std::string& backend) {
  FAIL() << "unknown backend " << backend;
}

}  // namespace

std::unique_ptr<TestInstallation> makeTestInstallation(const std::string& backend) {
  if (backend == "sqlite") return makeSqliteInstallation();
  if (backend == "postgresql") {
    if (postgresTestServerConfigured()) return makePostgresInstallation();
    skipOrFailWithoutServer();
    return nullptr;
  }
  failUnknownBackend(backend);
  return nullptr;
}
