// Session-level failures as the passes of a batch run meet them, and the
// commit that can end in one.
#pragma once

#include <cstdint>
#include <optional>

#include "batch/run_report.h"
#include "db/runtime.h"

namespace dralun {

// The status of a failure after which the session cannot be trusted for the
// rest of the run (sqlIsSessionFailure, or any failed commit), or nothing.
// A pass that meets one has reported its record and stops; runBatch then
// ends the run without another commit.
using SessionFailure = std::optional<SqlStatus>;

// The runtime's status of the statement just run when `code` is a
// session-level failure.
SessionFailure sessionFailureOf(const SqlSession& session, std::int32_t code);
// `status` when it is a session-level failure.
SessionFailure sessionFailureOf(const SqlStatus& status);

// Commits the work so far. Standard output is flushed first, so that the
// console never shows less than the database holds. Counted in `report`.
SessionFailure commitWork(SqlSession& session, RunReport& report);

}  // namespace dralun
