// Helpers for tests that reach an installation through the program's own
// runtime and session operations.
#pragma once

#include <cstdint>

#include "db/statement.h"
#include "support/installation.h"

namespace dralun {

// The statement taken apart (a test failure when it cannot be).
ParsedStatement parsedStatement(const char* text);

// dbConnect with the installation's service and credentials.
std::int32_t connectTo(const TestInstallation& installation, const char* schema = "ZIRODORO");

// Inserts a cost centre for `workplace` into the current schema.
std::int32_t insertCostCentre(const char* workplace);

}  // namespace dralun
