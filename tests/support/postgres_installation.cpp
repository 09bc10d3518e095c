#include <cstdlib>

#include "support/backends.h"

bool postgresTestServerConfigured() {
  const char* uri = std::getenv("DRALUN_TEST_PG_URI");
  return uri != nullptr && *uri != '\0';
}

std::unique_ptr<TestInstallation> makePostgresInstallation() { return nullptr; }
