#include "batch/session_failure.h"

#include <cstdio>

#include "batch/run_report.h"
#include "db/sql_hlp.h"

SessionFailure sessionFailureOf(std::int32_t code) {
  if (!sqlIsSessionFailure(code)) return std::nullopt;
  return sqlStatus();
}

SessionFailure sessionFailureOf(const SqlStatus& status) {
  if (!sqlIsSessionFailure(status.code)) return std::nullopt;
  return status;
}

SessionFailure commitWork() {
  std::fflush(stdout);
  const bool committed = dbCommit() == 1;
  noteCommit(committed);
  if (committed) return std::nullopt;
  return sqlStatus();
}
