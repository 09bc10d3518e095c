// Per-backend makers behind installation.h.
#pragma once

#include <memory>
#include <string>

#include "support/installation.h"

std::unique_ptr<TestInstallation> makeSqliteInstallation();

// Whether DRALUN_TEST_PG_URI names a test server.
bool postgresTestServerConfigured();
std::unique_ptr<TestInstallation> makePostgresInstallation();
