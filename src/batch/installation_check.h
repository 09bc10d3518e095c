// The installation doctor behind "dralun-ini check": finds out, step by step,
// whether the batch program could run with a settings file, and if not, why.
//
// It reads the four settings the way the batch program does, connects through
// the same runtime and backends, and asks the database only questions that
// change nothing (queries that find no row), so it may be run at any time, also
// beside a running import. It never shows PASS, and LOGIN only on request.
#pragma once

#include <cstdio>

namespace dralun {

struct InstallationCheckOptions {
  bool showLogin = false;
  // A booking file to try as the import would (dry_run.h); null for none.
  const char* sourcePath = nullptr;
};

// Prints one line per check to `output`: "ok", or "FAIL" with the problem and
// what to do. Returns 0 when the installation can run, 1 otherwise.
int checkInstallation(const char* settingsPath, const InstallationCheckOptions& options,
                      std::FILE* output);

}  // namespace dralun
