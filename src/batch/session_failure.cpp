/*
 * Tells failures that end the run from others by sqlIsSessionFailure, except after a commit, where
 * a failure of any code gives its status.
 */
#include "batch/session_failure.h"

#include <cstdio>

#include "batch/run_report.h"
#include "db/sql_hlp.h"

namespace dralun {

SessionFailure sessionFailureOf(const SqlSession& session, std::int32_t code) {
  if (!sqlIsSessionFailure(code)) return std::nullopt;
  return session.status();
}

SessionFailure sessionFailureOf(const SqlStatus& status) {
  if (!sqlIsSessionFailure(status.code)) return std::nullopt;
  return status;
}

SessionFailure commitWork(SqlSession& session, RunReport& report) {
  std::fflush(stdout);
  const bool committed = dbCommit(session) == 1;
  // Comes before the return so that failed commits reach the report too.
  report.noteCommit(committed);
  if (committed) return std::nullopt;
  return session.status();
}

}  // namespace dralun
