// One run at a time on an installation.
//
// Two runs at once (a scheduler that starts the next before the last has
// ended) would insert every booking twice over, list every day twice, and
// the one whose commit failed would cut the other's lines off the parameter
// file. The run takes the database's own lock right after it connects
// (sqlTakeRunLock); the database lets go of it when the process ends.
#pragma once

#include "batch/run_report.h"
#include "db/runtime.h"

namespace dralun {

// False when another run holds the lock or it cannot be taken: the line
// that says so is printed, and the run ends with exit code 1 before its
// first statement.
bool takeRunLock(SqlSession& session, RunReport& report);

}  // namespace dralun
